// Workbooks as other programs save them (platform test kit).
#include "sheetfile.h"

#include <zip.h>

#include <string>
#include <utility>

namespace testkit {

namespace {

// Escapes only the three characters that matter in element text; quotes pass through unchanged,
// since every caller puts the result between tags, never in an attribute.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Column numbers count from 1 with no zero digit: 28 gives (27 % 26) = 1, "B", then column (27 /
// 26) = 1 gives "A", so "AB"; 26 gives "Z" alone; 0 gives an empty name.
std::string columnName(int column) {
    std::string name;
    for (; column > 0; column = (column - 1) / 26) name.insert(name.begin(), char('A' + (column - 1) % 26));
    return name;
}

std::string sheetXml(const std::vector<SheetRow>& rows) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    // Every row gets a row element numbered from 1, even when all its cells are left out, so later
    // rows keep their numbers.
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string row = std::to_string(r + 1);
        xml += "<row r=\"" + row + "\">";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::string text = rows[r][c];
            // A left-out cell still uses up its column, so the next cell keeps its letter: {"x",
            // "", "y"} fills A and C.
            if (text.empty()) continue;
            // Row index 0 and column index 2 give the reference C1.
            const std::string at = " r=\"" + columnName(int(c) + 1) + row + "\"";
            // The leading '=' is dropped and no value element follows the formula, so the cell
            // carries no result.
            if (text[0] == '=') {
                xml += "<c" + at + " t=\"e\"><f>" + escaped(text.substr(1)) + "</f></c>";
            } else if (text[0] == '#') {
                // The error value is written with its '#', as the whole text.
                xml += "<c" + at + " t=\"e\"><v>" + escaped(text) + "</v></c>";
            } else {
                xml += "<c" + at + " t=\"inlineStr\"><is><t>" + escaped(text) + "</t></is></c>";
            }
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

}  // namespace

// All five package parts are built in memory first, then added to a new archive.
bool writeSheetFile(const QString& path, const std::vector<SheetRow>& rows) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
         R"(</Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(</Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheetXml(rows)},
    };
    int error = 0;
    // ZIP_TRUNCATE empties a file already at path rather than adding to it.
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, data] : entries) {
        // A freep of 0 leaves the buffer owned by entries.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            // A part that cannot be added discards the whole archive, so no partial package is
            // written.
            zip_discard(archive);
            return false;
        }
    }
    // libzip reads the buffers when the archive closes: entries lives until then.
    return zip_close(archive) == 0;
}

}  // namespace testkit
