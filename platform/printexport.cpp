// Table exports (see printexport.h). Every format is built in memory or in a private
// temporary folder first and reaches the target through QSaveFile, which writes beside the
// target and renames over it on commit: the one place that decides whether the old file is
// replaced. A link at the target is replaced too, never written through.
#include "printexport.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cstring>
#include <map>

#include "newfile.h"

namespace {

QString writeFailure(const QString& path) {
    // Every failure of every format returns this message, naming the target path in the platform's
    // separators.
    return QStringLiteral("無法寫入檔案 %1.").arg(QDir::toNativeSeparators(path));
}

QString saveBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The link at the target is removed before the save file opens, so the committed file replaces
    // it instead of the file it points to.
    if (!removeLink(path) || !file.open(QIODevice::WriteOnly)) return writeFailure(path);
    if (file.write(bytes) != bytes.size()) {
        // A short write discards the temporary file and leaves the target as it was; only commit
        // renames over the target.
        file.cancelWriting();
        return writeFailure(path);
    }
    return file.commit() ? QString() : writeFailure(path);
}

QString csvField(const QString& text) {
    static const QRegularExpression special(QStringLiteral("[,\"\r\n]"));
    // Only a field holding a comma, quote, carriage return or line feed is quoted, with inner
    // quotes doubled: a"b,c becomes "a""b,c".
    if (!text.contains(special)) return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A cell that reads as a plain decimal number goes into the sheet as a number, shown with
// as many decimals as its text has, so sums work in the spreadsheet. Codes with leading
// zeros ("0001") and numbers with separators stay text, as they were shown.
bool plainNumber(const QString& text, double& value, int& decimals) {
    // Accepts an optional minus, an integer part of 0 or 1 to 15 digits with no leading zero, and
    // an optional fraction of 1 to 10 digits. The second capture includes the dot. "-0.5" matches;
    // "0001", "1,000", "+5" and ".5" stay text. Integers of at most 15 digits are held exactly by
    // a double.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]{0,14})(\\.[0-9]{1,10})?$"));
    QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return false;
    bool ok = false;
    value = text.toDouble(&ok);
    // "12.50" captures ".50", so decimals is 2 and the value is 12.5; the cell then shows 12.50 as
    // typed.
    decimals = match.capturedLength(2) > 0 ? match.capturedLength(2) - 1 : 0;
    return ok;
}

// Column widths in the spreadsheet's character units; a Chinese character takes two.
double displayWidth(const QString& text) {
    double width = 0;
    // Counts per UTF-16 code unit, and any unit at or above U+1100 counts as two: "AB中文" is 6
    // wide.
    for (QChar ch : text) width += ch.unicode() >= 0x1100 ? 2 : 1;
    return width;
}

QString writeWorkbook(const QString& path, const ExportTable& table) {
    QTemporaryDir folder;
    if (!folder.isValid()) return writeFailure(path);
    // The library writes a file of its own in a private temporary folder that also serves as its
    // scratch folder. QTemporaryDir removes the folder when the function returns.
    QByteArray temporary = QFile::encodeName(folder.filePath(QStringLiteral("export.xlsx")));
    QByteArray tmpdir = QFile::encodeName(folder.path());
    lxw_workbook_options options{};
    // Options point into tmpdir and temporary, which live until the function returns, past
    // workbook_close.
    options.tmpdir = tmpdir.data();
    lxw_workbook* workbook = workbook_new_opt(temporary.constData(), &options);
    if (!workbook) return writeFailure(path);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* caption = workbook_add_format(workbook);
    format_set_bold(caption);
    std::map<int, lxw_format*> numberFormats;
    // One number format per count of decimals, made on first use and reused: 2 gives "0.00", 0
    // gives "0".
    auto numberFormat = [&](int decimals) {
        auto found = numberFormats.find(decimals);
        if (found != numberFormats.end()) return found->second;
        lxw_format* format = workbook_add_format(workbook);
        QByteArray pattern =
            decimals > 0 ? "0." + QByteArray(decimals, '0') : QByteArray("0");
        format_set_num_format(format, pattern.constData());
        return numberFormats[decimals] = format;
    };

    std::vector<double> widths;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const QStringList& cells = table.rows[r];
        // Rows before headerRows are bold captions and are always written as text, never as
        // numbers.
        bool isCaption = static_cast<int>(r) < table.headerRows;
        // Rows may differ in length; widths grows to the longest row seen.
        if (widths.size() < static_cast<std::size_t>(cells.size())) widths.resize(cells.size(), 0);
        for (int c = 0; c < cells.size(); ++c) {
            const QString& text = cells[c];
            widths[c] = std::max(widths[c], displayWidth(text));
            // An empty cell is left out of the sheet entirely rather than written as an empty
            // string.
            if (text.isEmpty()) continue;
            double value = 0;
            int decimals = 0;
            if (!isCaption && plainNumber(text, value, decimals)) {
                worksheet_write_number(sheet, r, c, value, numberFormat(decimals));
            } else {
                QByteArray utf8 = text.toUtf8();
                worksheet_write_string(sheet, r, c, utf8.constData(),
                                       isCaption ? caption : nullptr);
            }
        }
    }
    for (std::size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, c, c, std::clamp(widths[c] + 2, 8.43, 60.0), nullptr);
    if (!table.title.isEmpty()) {
        QByteArray title = table.title.toUtf8();
        lxw_doc_properties properties{};
        // The title's bytes stay alive until workbook_close, which is when the properties are
        // written.
        properties.title = title.data();
        workbook_set_properties(workbook, &properties);
    }
    // workbook_close writes the file and frees the workbook; on failure the target is not touched.
    if (workbook_close(workbook) != LXW_NO_ERROR) return writeFailure(path);

    // The finished file is read back whole so that it reaches the target only through saveBytes.
    QFile written(QFile::decodeName(temporary));
    if (!written.open(QIODevice::ReadOnly)) return writeFailure(path);
    return saveBytes(path, written.readAll());
}

// OpenDocument text, written here rather than through Qt's writer, which spills the lines
// of a multi-line cell into the cells after it and names no East Asian font. The package is
// the least a word processor needs: the mimetype first and uncompressed, the manifest, the
// metadata with the title, a default style in a Traditional Chinese face, and the content.
namespace odf {

// Namespace URIs of the document's vocabularies. startDocument declares all but the manifest one
// on each part's root; manifestXml declares that one alone.
constexpr const char* office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* style = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr const char* text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char* table = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* fo = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
constexpr const char* dc = "http://purl.org/dc/elements/1.1/";
constexpr const char* meta = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
constexpr const char* svg = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";
constexpr const char* manifest = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
constexpr const char* mimeType = "application/vnd.oasis.opendocument.text";

void startDocument(QXmlStreamWriter& xml, const char* root) {
    // Auto formatting is off, so the writer adds no indentation of its own inside paragraphs.
    xml.setAutoFormatting(false);
    xml.writeStartDocument();
    for (auto [prefix, uri] : {std::pair{"office", office}, {"style", style}, {"text", text},
                               {"table", table}, {"fo", fo}, {"svg", svg}, {"dc", dc},
                               {"meta", meta}})
        xml.writeNamespace(QLatin1String(uri), QLatin1String(prefix));
    xml.writeStartElement(QLatin1String(office), QLatin1String(root));
    // Every part but the manifest opens with a root in the office namespace carrying version 1.2;
    // writeEndDocument later closes every element still open.
    xml.writeAttribute(QLatin1String(office), QStringLiteral("version"), QStringLiteral("1.2"));
}

void attribute(QXmlStreamWriter& xml, const char* ns, const char* name, const QString& value) {
    xml.writeAttribute(QLatin1String(ns), QLatin1String(name), value);
}

// Paragraph text: spaces after the first of a run, tabs and line breaks are elements, as
// ODF collapses white space in plain text.
void writeText(QXmlStreamWriter& xml, const QString& value) {
    QString run;
    auto flush = [&] {
        if (!run.isEmpty()) xml.writeCharacters(run);
        run.clear();
    };
    for (int i = 0; i < value.size(); ++i) {
        QChar ch = value[i];
        if (ch == QLatin1Char('\n')) {
            flush();
            xml.writeEmptyElement(QLatin1String(text), QStringLiteral("line-break"));
        } else if (ch == QLatin1Char('\t')) {
            flush();
            xml.writeEmptyElement(QLatin1String(text), QStringLiteral("tab"));
        } else if (ch == QLatin1Char(' ') && (i == 0 || value[i - 1] == QLatin1Char(' ') ||
                                              i + 1 == value.size())) {
            int count = 1;
            while (i + count < value.size() && value[i + count] == QLatin1Char(' ')) ++count;
            flush();
            xml.writeEmptyElement(QLatin1String(text), QStringLiteral("s"));
            attribute(xml, text, "c", QString::number(count));
            // Skips the rest of the run just counted.
            i += count - 1;
        } else if (ch != QLatin1Char('\r')) {
            run += ch;
        }
    }
    flush();
}

// The manifest lists the package root with the document's media type and the three XML parts; the
// manifest itself is not listed.
QByteArray manifestXml() {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(QLatin1String(manifest), QStringLiteral("manifest"));
    xml.writeStartElement(QLatin1String(manifest), QStringLiteral("manifest"));
    attribute(xml, manifest, "version", QStringLiteral("1.2"));
    auto entry = [&](const char* path, const char* type) {
        xml.writeEmptyElement(QLatin1String(manifest), QStringLiteral("file-entry"));
        attribute(xml, manifest, "full-path", QLatin1String(path));
        attribute(xml, manifest, "media-type", QLatin1String(type));
    };
    entry("/", mimeType);
    entry("content.xml", "text/xml");
    entry("styles.xml", "text/xml");
    entry("meta.xml", "text/xml");
    xml.writeEndDocument();
    return bytes;
}

QByteArray metaXml(const QString& title) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml, "document-meta");
    xml.writeStartElement(QLatin1String(office), QStringLiteral("meta"));
    // A fixed generator name; the title follows only when the table has one.
    xml.writeTextElement(QLatin1String(meta), QStringLiteral("generator"), QStringLiteral("Korvel"));
    if (!title.isEmpty()) xml.writeTextElement(QLatin1String(dc), QStringLiteral("title"), title);
    xml.writeEndDocument();
    return bytes;
}

// Declares the Chinese face by name; styles.xml and content.xml each carry this declaration, and
// their font-name attributes refer to it.
void fontFaces(QXmlStreamWriter& xml) {
    xml.writeStartElement(QLatin1String(office), QStringLiteral("font-face-decls"));
    xml.writeEmptyElement(QLatin1String(style), QStringLiteral("font-face"));
    attribute(xml, style, "name", QStringLiteral("Noto Sans CJK TC"));
    attribute(xml, svg, "font-family", QStringLiteral("'Noto Sans CJK TC'"));
    xml.writeEndElement();
}

QByteArray stylesXml() {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml, "document-styles");
    fontFaces(xml);
    xml.writeStartElement(QLatin1String(office), QStringLiteral("styles"));
    // The default paragraph style sets the face and a 10 pt size for both Western and Asian text,
    // and marks Asian text as Chinese of Taiwan.
    xml.writeStartElement(QLatin1String(style), QStringLiteral("default-style"));
    attribute(xml, style, "family", QStringLiteral("paragraph"));
    xml.writeEmptyElement(QLatin1String(style), QStringLiteral("text-properties"));
    attribute(xml, style, "font-name", QStringLiteral("Noto Sans CJK TC"));
    attribute(xml, style, "font-name-asian", QStringLiteral("Noto Sans CJK TC"));
    attribute(xml, fo, "font-size", QStringLiteral("10pt"));
    attribute(xml, style, "font-size-asian", QStringLiteral("10pt"));
    attribute(xml, style, "language-asian", QStringLiteral("zh"));
    attribute(xml, style, "country-asian", QStringLiteral("TW"));
    xml.writeEndDocument();
    return bytes;
}

QByteArray contentXml(const ExportTable& data) {
    int columns = 0;
    // The widest row fixes the column count; cells.value(c) pads shorter rows with empty cells, so
    // every row has the same number of cells.
    for (const QStringList& cells : data.rows) columns = std::max(columns, int(cells.size()));
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml, "document-content");
    fontFaces(xml);
    xml.writeStartElement(QLatin1String(office), QStringLiteral("automatic-styles"));
    xml.writeStartElement(QLatin1String(style), QStringLiteral("style"));
    attribute(xml, style, "name", QStringLiteral("Cell"));
    attribute(xml, style, "family", QStringLiteral("table-cell"));
    xml.writeEmptyElement(QLatin1String(style), QStringLiteral("table-cell-properties"));
    attribute(xml, fo, "border", QStringLiteral("0.5pt solid #000000"));
    attribute(xml, fo, "padding", QStringLiteral("0.5mm"));
    xml.writeEndElement();
    xml.writeStartElement(QLatin1String(style), QStringLiteral("style"));
    attribute(xml, style, "name", QStringLiteral("Caption"));
    attribute(xml, style, "family", QStringLiteral("paragraph"));
    xml.writeEmptyElement(QLatin1String(style), QStringLiteral("text-properties"));
    attribute(xml, fo, "font-weight", QStringLiteral("bold"));
    attribute(xml, style, "font-weight-asian", QStringLiteral("bold"));
    xml.writeEndElement();
    xml.writeEndElement();  // automatic-styles

    xml.writeStartElement(QLatin1String(office), QStringLiteral("body"));
    xml.writeStartElement(QLatin1String(office), QStringLiteral("text"));
    if (columns > 0) {
        xml.writeStartElement(QLatin1String(table), QStringLiteral("table"));
        attribute(xml, table, "name", QStringLiteral("Table1"));
        xml.writeEmptyElement(QLatin1String(table), QStringLiteral("table-column"));
        attribute(xml, table, "number-columns-repeated", QString::number(columns));
        // Clamped so a negative or oversized header count still opens and closes the header group
        // in matching order.
        const int headerRows = std::clamp(data.headerRows, 0, int(data.rows.size()));
        for (int r = 0; r < int(data.rows.size()); ++r) {
            // With two header rows, the group opens before row 0 and closes after row 1.
            if (r == 0 && headerRows > 0)
                xml.writeStartElement(QLatin1String(table), QStringLiteral("table-header-rows"));
            xml.writeStartElement(QLatin1String(table), QStringLiteral("table-row"));
            const QStringList& cells = data.rows[r];
            for (int c = 0; c < columns; ++c) {
                xml.writeStartElement(QLatin1String(table), QStringLiteral("table-cell"));
                attribute(xml, table, "style-name", QStringLiteral("Cell"));
                // Every cell is typed as a string, unlike the workbook, which turns plain numbers
                // into numbers.
                attribute(xml, office, "value-type", QStringLiteral("string"));
                xml.writeStartElement(QLatin1String(text), QStringLiteral("p"));
                if (r < headerRows) attribute(xml, text, "style-name", QStringLiteral("Caption"));
                writeText(xml, cells.value(c));
                xml.writeEndElement();  // p
                xml.writeEndElement();  // table-cell
            }
            xml.writeEndElement();  // table-row
            if (r + 1 == headerRows) xml.writeEndElement();  // table-header-rows
        }
        xml.writeEndElement();  // table
    } else {
        // With no columns (no rows, or only empty rows), the body holds one empty paragraph
        // instead of a table.
        xml.writeEmptyElement(QLatin1String(text), QStringLiteral("p"));
    }
    xml.writeEndDocument();
    return bytes;
}

}  // namespace odf

QString writeDocument(const QString& path, const ExportTable& table) {
    QTemporaryDir folder;
    if (!folder.isValid()) return writeFailure(path);
    QByteArray temporary = QFile::encodeName(folder.filePath(QStringLiteral("export.odt")));
    // Every part is built in memory before the archive opens, and mimetype comes first, as the
    // package requires.
    const std::vector<std::pair<const char*, QByteArray>> parts = {
        {"mimetype", QByteArray(odf::mimeType)},
        {"META-INF/manifest.xml", odf::manifestXml()},
        {"meta.xml", odf::metaXml(table.title)},
        {"styles.xml", odf::stylesXml()},
        {"content.xml", odf::contentXml(table)},
    };
    zip_t* zip = zip_open(temporary.constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    if (!zip) return writeFailure(path);
    for (const auto& [name, bytes] : parts) {
        // The buffers outlive zip_close, which is when libzip reads them.
        zip_source_t* source = zip_source_buffer(zip, bytes.constData(), bytes.size(), 0);
        zip_int64_t index = source ? zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source not yet added to the archive is freed here; zip_discard then drops the
            // archive without writing it.
            if (source) zip_source_free(source);
            zip_discard(zip);
            return writeFailure(path);
        }
        // The mimetype entry is stored uncompressed.
        if (std::strcmp(name, "mimetype") == 0) zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
    }
    // On failure zip_close leaves the archive open, so it is discarded to free it.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return writeFailure(path);
    }
    QFile written(QFile::decodeName(temporary));
    if (!written.open(QIODevice::ReadOnly)) return writeFailure(path);
    return saveBytes(path, written.readAll());
}

}  // namespace

std::optional<ExportFormat> exportFormatForFile(const QString& path) {
    // The suffix is compared in lower case, so "Report.HTML" counts as HTML; an unknown or missing
    // suffix gives no format.
    QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx")) return ExportFormat::workbook;
    if (suffix == QLatin1String("csv")) return ExportFormat::csv;
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return ExportFormat::html;
    if (suffix == QLatin1String("odt")) return ExportFormat::document;
    return std::nullopt;
}

QByteArray csvText(const ExportTable& table) {
    QString text;
    for (const QStringList& cells : table.rows) {
        QStringList fields;
        for (const QString& cell : cells) fields << csvField(cell);
        // Every row, the last included, ends with CR LF. Rows keep their own length and are not
        // padded.
        text += fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    // Three fixed bytes go before the UTF-8 text.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray htmlText(const ExportTable& table) {
    QString html = QStringLiteral(
                       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>%1</title>\n"
                       // Cell text is kept as it was: runs of spaces, tabs and blanks at
                       // either end, which HTML would otherwise fold into one space.
                       "<style>td, th { white-space: pre-wrap; }</style>\n"
                       "</head>\n<body>\n")
                       .arg(table.title.toHtmlEscaped());
    html += QLatin1String("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n");
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        bool isCaption = static_cast<int>(r) < table.headerRows;
        // Rows before headerRows become header cells.
        const char* tag = isCaption ? "th" : "td";
        html += QLatin1String("<tr>");
        for (const QString& cell : table.rows[r])
            html += QStringLiteral("<%1>%2</%1>")
                        .arg(QLatin1String(tag), cell.toHtmlEscaped().replace(
                                                     QLatin1Char('\n'), QLatin1String("<br>")));
        html += QLatin1String("</tr>\n");
    }
    html += QLatin1String("</table>\n</body>\n</html>\n");
    return html.toUtf8();
}

QString exportTable(const QString& path, ExportFormat format, const ExportTable& table) {
    // CSV and HTML are built in memory and saved directly; the workbook and the document go
    // through a temporary file first. Each returns an empty text on success.
    switch (format) {
        case ExportFormat::workbook:
            return writeWorkbook(path, table);
        case ExportFormat::csv:
            return saveBytes(path, csvText(table));
        case ExportFormat::html:
            return saveBytes(path, htmlText(table));
        case ExportFormat::document:
            return writeDocument(path, table);
    }
    // Reached only for a value outside the enumeration, which is reported as a write failure.
    return writeFailure(path);
}
