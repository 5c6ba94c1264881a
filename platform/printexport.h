// Exports of a table of texts to files people open elsewhere, in the platform layer: a
// spreadsheet (.xlsx), comma-separated text (.csv), an HTML page (.htm, .html) and a
// word-processor document (.odt, OpenDocument text, which LibreOffice and Word open). The
// print preview exports the grid it prints through these.
//
// Every export writes a temporary file beside the target and renames it over the target
// only when the whole file is written, so a failed export leaves an old file of the name as
// it was. Text is UTF-8 in every format.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct ExportTable {
    QString title;                  // kept in the file's properties, not as a cell
    std::vector<QStringList> rows;  // the cells, row by row
    int headerRows = 0;             // the leading rows that are column captions
};

enum class ExportFormat { workbook, csv, html, document };

// The format a file name asks for, by its ending (case-blind): .xlsx, .csv, .htm or .html,
// .odt. Nothing for any other ending, the old binary .xls and .doc included, which are not
// written.
std::optional<ExportFormat> exportFormatForFile(const QString& path);

// Writes table in format to path, replacing a file of that name. Returns an empty text when
// the file was written, or else the reason in words for the user.
QString exportTable(const QString& path, ExportFormat format, const ExportTable& table);

// The comma-separated form: fields holding a comma, a quote or a line break are quoted with
// quotes doubled; lines end in CR LF; the text starts with a UTF-8 byte order mark, which
// tells spreadsheet programs the encoding.
QByteArray csvText(const ExportTable& table);
// The HTML form: a complete page holding the table alone, caption rows as header cells.
QByteArray htmlText(const ExportTable& table);
