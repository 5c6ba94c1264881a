// The .xlsx package of an opened workbook (see workbookpackage.h). Sheets and shared
// strings are read with a streaming reader, since an imported list can be long; a sheet
// is parsed into a tree only when cells written into it must be applied to its XML.
//
// What a write changes, and why:
// 1. The sheets that were written to: each written cell is rewritten in place (keeping
//    its position and style attribute) or inserted in row and column order, as the file
//    format requires; the rows touched lose their optional "spans" hint, and the sheet's
//    dimension grows to cover the new cells.
// 2. The workbook part, once anything was written: calcPr gets fullCalcOnLoad="1", so a
//    template's formulas over the filled cells are computed afresh when the file is
//    opened or printed instead of showing the values cached from before.
// 3. When a formula cell was overwritten: the calculation chain part, its relationship
//    and its content type go, since a chain that names a cell without a formula makes
//    Excel report the file as damaged (Excel rebuilds the chain). A shared formula whose
//    anchor cell was overwritten leaves the other cells of the group their cached values.
// Every other part is written back byte for byte.
#include "workbookpackage.h"

#include <zip.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <set>

#include "workbookformat.h"
#include "workbookxml.h"

// Per-sheet data kept from read so later writes can find a sheet's zip entry and give new cells
// the style of their row or column; sheetParts is filled in the same order as the sheet models, so
// index i of both refers to the same sheet.
struct XlsxPackage::SheetPart {
    std::string part;                 // zip entry of the sheet; empty when it has none
    std::map<int, int> rowStyles;     // row -> style of rows formatted as a whole
    // An inclusive range of columns from a col element's min and max; styleForNewCell takes the
    // first range that holds the column.
    struct Columns {
        int first, last, style;
    };
    std::vector<Columns> columnStyles;  // ranges of columns formatted as a whole
};

namespace {

// Internal targets are already resolved by resolveTarget to entry names, for example
// "xl/worksheets/sheet1.xml"; external targets keep the text as written.
struct Relationship {
    std::string id, type, target;  // target resolved to an entry name
    bool external = false;
};

bool endsWith(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// Namespace processing is off in the streaming readers, so names arrive with any prefix: "x:row"
// gives "row", "row" stays "row".
QStringView localName(QStringView name) {
    qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.mid(colon + 1);
}

// "xl/workbook.xml" gives "xl/"; a part at the package root gives "", so its targets resolve from
// the root.
std::string folderOf(const std::string& part) {
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// The entry a relationship target names, relative to the folder of its source part (or
// from the package root when it starts with '/'), with "." and ".." resolved.
std::string resolveTarget(const std::string& sourceFolder, const std::string& target) {
    // From folder "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml"; from
    // "xl/drawings/", "../media/a.png" gives "xl/media/a.png"; "/xl/styles.xml" ignores the folder
    // and gives "xl/styles.xml".
    std::string joined = target.starts_with('/') ? target.substr(1) : sourceFolder + target;
    std::vector<std::string> segments;
    size_t start = 0;
    // The loop runs while start <= size so the text after the last slash (or the whole text when
    // there is none) is taken as a segment; empty segments from doubled or trailing slashes are
    // skipped.
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        std::string segment = joined.substr(start, slash - start);
        if (segment == "..") {
            // A ".." with no segment left to remove is dropped, so the result never climbs above
            // the package root.
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments) resolved += (resolved.empty() ? "" : "/") + segment;
    return resolved;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part with no folder gives
// "_rels/<name>.rels".
std::string relationshipsOf(const std::string& part) {
    size_t slash = part.rfind('/');
    std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

// A missing part or malformed XML gives an empty list, so callers fall back to their defaults;
// only Relationship elements directly under the root are read, and attributes that are absent stay
// empty.
std::vector<Relationship> parseRelationships(const std::string* bytes, const std::string& sourceFolder) {
    std::vector<Relationship> relationships;
    if (!bytes) return relationships;
    std::optional<XmlDocument> document = parseXml(*bytes);
    if (!document) return relationships;
    for (const XmlNode& node : document->root.children) {
        if (!node.is("Relationship")) continue;
        Relationship relationship;
        if (const std::string* id = node.attribute("Id")) relationship.id = *id;
        if (const std::string* type = node.attribute("Type")) relationship.type = *type;
        const std::string* mode = node.attribute("TargetMode");
        relationship.external = mode && *mode == "External";
        if (const std::string* target = node.attribute("Target")) {
            relationship.target =
                relationship.external ? *target : resolveTarget(sourceFolder, *target);
        }
        relationships.push_back(std::move(relationship));
    }
    return relationships;
}

// Encodes one code point as one to four UTF-8 bytes: 0x0D gives the single byte 0x0D, 0xE9 gives
// 0xC3 0xA9 (0xC0 | 3, 0x80 | 0x29).
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// True when exactly seven characters "_x", four hex digits and "_" start at position at: "_x000D_"
// matches, "_x00G0_" and "_x12_" do not.
bool isEscape(std::string_view text, size_t at) {
    if (text.size() - at < 7 || text.compare(at, 2, "_x") != 0 || text[at + 6] != '_') return false;
    return std::all_of(text.begin() + long(at) + 2, text.begin() + long(at) + 6,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Spreadsheet texts carry characters that XML cannot hold (and carriage returns, which XML
// readers turn into line feeds) as "_xHHHH_"; a literal "_x" that looks like one has its
// underscore written as "_x005F_".
std::string decodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each escape is replaced by its character; i += 6 plus the loop's ++i moves past all seven
    // characters. stoul cannot fail here since isEscape has checked the four hex digits.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && isEscape(text, i)) {
            // Decoding the encoded form of a literal "_x000D_", which is "_x005F_x000D_", turns
            // "_x005F_" into "_" and copies "x000D_" unchanged, giving back "_x000D_".
            appendUtf8(out, char32_t(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16)));
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Works byte by byte: bytes of multibyte UTF-8 characters (0x80 and up) pass unchanged, while
// control bytes other than tab and line feed, and DEL, become "_xHHHH_", so a carriage return is
// written as "_x000D_".
std::string encodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char escape[8];
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            // Eight bytes hold the seven characters of "_x%04X_" and its terminating zero, since c
            // is below 0x100.
            std::snprintf(escape, sizeof escape, "_x%04X_", c);
            out += escape;
        } else if (c == '_' && isEscape(text, i)) {
            out += "_x005F_";
        } else {
            out += char(c);
        }
    }
    return out;
}

// to_chars without a format gives the shortest text that reads back to the same double, for
// example 0.1 as "0.1" and 1e21 as "1e+21"; 32 bytes cover the longest such text.
std::string numberText(double value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// Surrounding spaces are trimmed; an absent attribute (empty view) or text that is not an integer
// gives fallback.
int parseInt(QStringView text, int fallback) {
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The two spellings of true in XML booleans; "0", "false" and an absent attribute are false.
bool isTrue(QStringView text) { return text == u"1" || text == u"true"; }

// The text of a shared string item or an inline string: its runs, without the phonetic
// guides that some East Asian files carry beside them.
std::string readStringItem(QXmlStreamReader& reader) {
    // Called just after the start tag of an si or is element. readElementText and
    // skipCurrentElement consume their own end tags, so depth drops to 0 only at this item's end
    // tag; the t texts of every run are joined in document order and decoded once at the end.
    std::string text;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            QStringView name = localName(reader.qualifiedName());
            if (name == u"rPh" || name == u"phoneticPr") {
                reader.skipCurrentElement();
            } else if (name == u"t") {
                text += reader.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
            } else {
                ++depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return decodeText(text);
}

// The position of each si is the index that cells of type "s" refer to. A missing part gives no
// strings; when the XML is malformed, atEnd turns true at the error and the strings read before it
// are kept.
std::vector<std::string> readSharedStrings(const std::string* bytes) {
    std::vector<std::string> strings;
    if (!bytes) return strings;
    // fromRawData does not copy, so bytes must outlive the reader; here the reader is local.
    QXmlStreamReader reader(QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size())));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            localName(reader.qualifiedName()) == u"si") {
            strings.push_back(readStringItem(reader));
        }
    }
    return strings;
}

// The result is indexed by the position of each xf in cellXfs, which is the style number a cell's
// s attribute carries. A custom numFmt overrides a built-in one with the same id; an id with no
// code, or a missing numFmtId (read as 0), ends up as "General".
std::vector<std::string> readFormats(const std::string* bytes) {
    std::vector<std::string> formats;
    if (!bytes) return formats;
    std::optional<XmlDocument> document = parseXml(*bytes);
    if (!document) return formats;
    std::map<int, std::string> custom;
    if (const XmlNode* numFmts = document->root.child("numFmts")) {
        for (const XmlNode& node : numFmts->children) {
            const std::string* id = node.attribute("numFmtId");
            const std::string* code = node.attribute("formatCode");
            if (node.is("numFmt") && id && code) custom[std::atoi(id->c_str())] = *code;
        }
    }
    if (const XmlNode* xfs = document->root.child("cellXfs")) {
        for (const XmlNode& node : xfs->children) {
            if (!node.is("xf")) continue;
            const std::string* idText = node.attribute("numFmtId");
            int id = idText ? std::atoi(idText->c_str()) : 0;
            auto found = custom.find(id);
            std::string code = found != custom.end() ? found->second : builtInNumberFormat(id);
            formats.push_back(code.empty() ? "General" : code);
        }
    }
    return formats;
}

// Reads the cells of one worksheet. Rows and cells without a reference follow the one
// before them, as the format allows. False when the XML is not well-formed.
bool readSheet(const std::string& bytes, const std::vector<std::string>& sharedStrings,
               SheetModel& model, std::map<int, int>& rowStyles,
               std::vector<std::tuple<int, int, int>>& columnStyles) {
    // As with shared strings, the reader views bytes without copying them.
    QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    reader.setNamespaceProcessing(false);
    // row and column hold the position of the last row and cell seen, so those without a reference
    // follow them: rows r="3" then one without r give row 4, and column starts again at 0 in each
    // row.
    int row = 0, column = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        QStringView name = localName(reader.qualifiedName());
        QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"row") {
            row = parseInt(attributes.value("r"), row + 1);
            column = 0;
            // Only rows marked customFormat with a positive style are recorded; style 0 is the
            // default and needs no entry.
            if (isTrue(attributes.value("customFormat")) && attributes.hasAttribute("s")) {
                int style = parseInt(attributes.value("s"), 0);
                if (style > 0) rowStyles[row] = style;
            }
        } else if (name == u"col") {
            int style = parseInt(attributes.value("style"), 0);
            if (style > 0) {
                // A col element without min or max gets 0 there, a range that never contains a
                // column of 1 or more.
                columnStyles.emplace_back(parseInt(attributes.value("min"), 0),
                                          parseInt(attributes.value("max"), 0), style);
            }
        } else if (name == u"c") {
            int cellColumn = column + 1, cellRow = row;
            std::string reference = attributes.value("r").toString().toStdString();
            // When the reference is present but unreadable, both positions are set back to the
            // implied ones rather than relying on what the failed call left in its out arguments.
            if (!reference.empty() && !parseCellReference(reference, cellColumn, cellRow)) {
                cellColumn = column + 1, cellRow = row;
            }
            column = cellColumn;
            std::string type = attributes.value("t").toString().toStdString();
            StoredCell cell;
            // -1 marks a cell with no s attribute, keeping it apart from an explicit style 0.
            cell.style = parseInt(attributes.value("s"), -1);
            std::string value, formula;
            bool hasValue = false, hasInline = false, hasFormula = false;
            std::string inlineText;
            // Runs until the end tag of this c element: v, is and f are read, and anything else,
            // such as an extension list, is skipped whole so its end tags do not touch depth.
            int depth = 1;
            while (depth > 0 && !reader.atEnd()) {
                QXmlStreamReader::TokenType token = reader.readNext();
                if (token == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (token == QXmlStreamReader::StartElement) {
                    QStringView part = localName(reader.qualifiedName());
                    if (part == u"v") {
                        value = reader.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
                        hasValue = true;
                    } else if (part == u"is") {
                        inlineText = readStringItem(reader);
                        hasInline = true;
                    } else if (part == u"f") {
                        formula = reader.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
                        hasFormula = true;
                    } else {
                        reader.skipCurrentElement();
                    }
                }
            }
            WorkbookCell& v = cell.value;
            // An inline string cell takes its text only from is; a v child is ignored.
            if (type == "inlineStr") {
                if (hasInline) v = {WorkbookCell::Kind::Text, inlineText, 0};
            } else if (hasFormula && (!hasValue || (value.empty() && type != "str"))) {
                // A formula saved without its result (by a program that does not calculate, or
                // an =NA() never computed): its value is unknown, and reading it as an empty
                // cell would make a price of it 0. Such writers leave the result out or save it
                // empty; only a text result may be empty (="" gives one). It shows as its
                // formula, an error; a cell of a shared formula that does not carry the
                // formula's text as "#N/A".
                v = {WorkbookCell::Kind::Error, formula.empty() ? "#N/A" : "=" + formula, 0};
            } else if (!hasValue) {
                // A cell that carries only a style.
            } else if (type == "s") {
                // An index outside the shared strings (including negative text, which wraps to a
                // huge size_t) leaves the cell empty.
                size_t index = size_t(std::atoll(value.c_str()));
                if (index < sharedStrings.size()) v = {WorkbookCell::Kind::Text, sharedStrings[index], 0};
            } else if (type == "str" || type == "d") {
                // A "d" cell keeps its date text as text, not a serial number.
                v = {WorkbookCell::Kind::Text, decodeText(value), 0};
            } else if (type == "b") {
                bool set = value == "1" || value == "true";
                // A Boolean is kept as the number 1 or 0 with the Boolean kind; only "1" and
                // "true" count as set.
                v = {WorkbookCell::Kind::Boolean, "", set ? 1.0 : 0.0};
            } else if (type == "e") {
                v = {WorkbookCell::Kind::Error, value, 0};
            } else {
                // from_chars accepts neither spaces nor a leading '+', so they are stripped first:
                // " +12.5 " gives 12.5 and "1E3" gives 1000. Text that does not parse to its end,
                // such as "1,5", keeps the original value as text.
                std::string_view digits = value;
                while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
                while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
                if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
                double number = 0;
                auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
                if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
                    v = {WorkbookCell::Kind::Number, "", number};
                } else {
                    v = {WorkbookCell::Kind::Text, value, 0};
                }
            }
            // An empty text, such as the result of ="", counts as an empty cell.
            if (v.kind == WorkbookCell::Kind::Text && v.text.empty()) v = {};
            // Cells outside the workbook's row and column limits are dropped; an empty cell is
            // kept only when it has an s attribute, so the model still knows its style.
            if (cellRow >= 1 && cellRow <= Workbook::maxRows && cellColumn >= 1 &&
                cellColumn <= Workbook::maxColumns &&
                (v.kind != WorkbookCell::Kind::Empty || cell.style >= 0)) {
                model.cells[{cellRow, cellColumn}] = std::move(cell);
            }
        }
    }
    // Reading stops at the first XML error, and hasError then reports the sheet as malformed.
    return !reader.hasError();
}

// "x:worksheet" gives "x:" and "worksheet" gives "", so elements created later carry the same
// prefix, and the same namespace, as the element they go into.
std::string prefixOf(const XmlNode& node) {
    return node.name.substr(0, node.name.size() - node.localName().size());
}

// Inserts node into parent after the last child named in predecessors (their order in the
// schema comes before node's), or first when there is none.
XmlNode& insertAfterLast(XmlNode& parent, XmlNode node, std::initializer_list<std::string_view> predecessors) {
    // The last child matching any predecessor wins: in [sheetPr, dimension, cols, mergeCells] with
    // cols among the predecessors, node goes at index 3, before mergeCells. The returned reference
    // lasts only until parent's children change again.
    size_t at = 0;
    for (size_t i = 0; i < parent.children.size(); ++i) {
        for (std::string_view name : predecessors) {
            if (parent.children[i].is(name)) at = i + 1;
        }
    }
    return *parent.children.insert(parent.children.begin() + long(at), std::move(node));
}

// Callers pass a c element with no children. An empty value adds nothing, leaving a blank cell
// that keeps its r and s; text is written as an inline string, so the shared strings part never
// has to change; a number gets no t attribute, the default number type.
void fillCell(XmlNode& c, const WorkbookCell& value, const std::string& prefix) {
    auto child = [&](const char* name, std::string text) {
        XmlNode node = XmlNode::element(prefix + name);
        node.children.push_back(XmlNode::textNode(std::move(text)));
        return node;
    };
    switch (value.kind) {
        case WorkbookCell::Kind::Empty:
            return;
        case WorkbookCell::Kind::Text: {
            c.setAttribute("t", "inlineStr");
            XmlNode t = child("t", encodeText(value.text));
            const std::string& text = value.text;
            // Leading or trailing spaces, tabs and line breaks are marked to be preserved so
            // readers do not trim or normalise them; the check is on the raw text even though
            // encodeText already escapes carriage returns.
            if (text.front() == ' ' || text.back() == ' ' || text.find_first_of("\t\n\r") != std::string::npos) {
                t.setAttribute("xml:space", "preserve");
            }
            XmlNode is = XmlNode::element(prefix + "is");
            is.children.push_back(std::move(t));
            c.children.push_back(std::move(is));
            return;
        }
        case WorkbookCell::Kind::Number:
            c.children.push_back(child("v", numberText(value.number)));
            return;
        case WorkbookCell::Kind::Boolean:
            c.setAttribute("t", "b");
            c.children.push_back(child("v", value.number != 0 ? "1" : "0"));
            return;
        case WorkbookCell::Kind::Error:
            c.setAttribute("t", "e");
            c.children.push_back(child("v", value.text));
            return;
    }
}

// Reads every file entry, in archive order, into memory; directory entries (names ending in '/')
// are skipped. The source buffer is not owned by the source (freep 0), so bytes must outlive the
// archive, which is discarded before returning.
bool unzip(const std::string& bytes, std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return false;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // When opening fails the source is not yet owned by an archive and must be freed here; after a
    // successful open the archive owns it.
    if (!archive) {
        zip_source_free(source);
        return false;
    }
    bool ok = true;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            ok = false;
            break;
        }
        std::string name = stat.name;
        if (name.ends_with('/')) continue;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            ok = false;
            break;
        }
        std::string data;
        char buffer[65536];
        zip_int64_t got;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) data.append(buffer, size_t(got));
        // zip_fread returns 0 at the end of an entry and -1 on a read error; after an error the
        // entry is still appended, but false is returned and the loop stops.
        ok = got == 0;
        zip_fclose(file);
        entries.emplace_back(std::move(name), std::move(data));
    }
    zip_discard(archive);  // also frees the source
    return ok;
}

// Writes entries as a new archive at path, replacing any file there. libzip writes the data only
// at zip_close, and zip_source_buffer with freep 0 reads straight from the strings, so entries
// must stay unchanged until this returns.
bool writeZip(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& path,
              std::string& reason) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return false;
    }
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        // ZIP_FL_OVERWRITE makes a later entry with the same name replace the earlier one instead
        // of failing.
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (source) zip_source_free(source);
            reason = zip_strerror(archive);
            // zip_discard abandons the archive without writing it, and on failure reason holds
            // libzip's message.
            zip_discard(archive);
            return false;
        }
    }
    // zip_close leaves the archive open when it fails, so it is discarded here.
    if (zip_close(archive) < 0) {
        reason = zip_strerror(archive);
        zip_discard(archive);
        return false;
    }
    return true;
}

}  // namespace

// Puts "_x005F" before the underscore of each escape-like run, so "_x000D_" becomes
// "_x005F_x000D_", which decodeText turns back into the literal; unlike encodeText it leaves
// control characters alone.
std::string protectEscapeLikeRuns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && isEscape(text, i)) out += "_x005F";
        out += text[i];
    }
    return out;
}

// Used when the package has no readable workbook part; damagedWorkbookMessage is used when the
// zip, a sheet or the sheet list cannot be read. Both append the path to their text.
std::string notWorkbookMessage(const std::string& path) { return "不是 Excel 活頁簿檔: " + path; }

std::string damagedWorkbookMessage(const std::string& path) {
    return "Excel 檔已損壞, 無法讀取: " + path;
}

XlsxPackage::XlsxPackage() = default;
XlsxPackage::~XlsxPackage() = default;

// An exact match is tried first, then a case-insensitive one, comparing byte by byte; the first
// match wins. The returned pointer points into entries and is invalid once entries grows or loses
// an item.
std::string* XlsxPackage::entry(const std::string& name) {
    for (auto& [entryName, data] : entries) {
        if (entryName == name) return &data;
    }
    // Part names are case-insensitive in a package.
    for (auto& [entryName, data] : entries) {
        if (std::equal(entryName.begin(), entryName.end(), name.begin(), name.end(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return &data;
        }
    }
    return nullptr;
}

// Only exact names are removed, every entry with that name.
void XlsxPackage::removeEntry(const std::string& name) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == name; });
}

// Reads in dependency order: the package relationships name the workbook part, whose relationships
// name the shared strings, the styles and each sheet. unzip copies every entry, so bytes is not
// needed afterwards. sheets is replaced only when the whole read succeeds; any failure throws
// WorkbookError.
std::unique_ptr<XlsxPackage> XlsxPackage::read(std::string bytes, const std::string& path,
                                               std::vector<SheetModel>& sheets) {
    std::unique_ptr<XlsxPackage> package(new XlsxPackage);
    if (!unzip(bytes, package->entries)) throw WorkbookError(damagedWorkbookMessage(path));

    // Used when the package relationships name no main part; relationship types are matched by
    // their ending so any namespace URI that ends in the type name is accepted, and the last match
    // wins.
    std::string main = "xl/workbook.xml";
    for (const Relationship& r : parseRelationships(package->entry("_rels/.rels"), "")) {
        if (endsWith(r.type, "/officeDocument") && !r.external) main = r.target;
    }
    const std::string* workbookBytes = package->entry(main);
    if (!workbookBytes) throw WorkbookError(notWorkbookMessage(path));
    std::optional<XmlDocument> workbook = parseXml(*workbookBytes);
    if (!workbook || !workbook->root.is("workbook")) throw WorkbookError(notWorkbookMessage(path));
    package->workbookPart = main;
    package->workbookRelsPart = relationshipsOf(main);

    std::vector<Relationship> relationships =
        parseRelationships(package->entry(package->workbookRelsPart), folderOf(main));
    std::vector<std::string> sharedStrings;
    // Shared strings must be read before the sheets, since cells of type "s" refer to them by
    // index.
    for (const Relationship& r : relationships) {
        if (r.external) continue;
        if (endsWith(r.type, "/sharedStrings")) sharedStrings = readSharedStrings(package->entry(r.target));
        if (endsWith(r.type, "/styles")) package->formats = readFormats(package->entry(r.target));
    }
    // dates1904 keeps its initial value when workbookPr is absent.
    if (const XmlNode* properties = workbook->root.child("workbookPr")) {
        const std::string* date1904 = properties->attribute("date1904");
        package->dates1904 = date1904 && (*date1904 == "1" || *date1904 == "true");
    }

    std::vector<SheetModel> read;
    if (const XmlNode* list = workbook->root.child("sheets")) {
        for (const XmlNode& node : list->children) {
            if (!node.is("sheet")) continue;
            SheetModel model;
            SheetPart part;
            if (const std::string* name = node.attribute("name")) model.name = *name;
            const std::string* id = node.prefixedAttribute("id");
            // A sheet whose relationship is not a worksheet, or has no matching relationship,
            // still becomes a model in its place, only without cells.
            model.holdsCells = false;
            for (const Relationship& r : relationships) {
                if (id && r.id == *id && !r.external) {
                    model.holdsCells = endsWith(r.type, "/worksheet");
                    part.part = r.target;
                }
            }
            const std::string* sheetBytes = part.part.empty() ? nullptr : package->entry(part.part);
            // A worksheet relationship whose entry is missing is treated as a sheet without cells;
            // part.part keeps the name, and applyEdits then finds no entry and changes nothing.
            if (model.holdsCells && !sheetBytes) model.holdsCells = false;
            if (model.holdsCells) {
                std::vector<std::tuple<int, int, int>> columns;
                // A single malformed sheet fails the whole open rather than giving a partial list.
                if (!readSheet(*sheetBytes, sharedStrings, model, part.rowStyles, columns)) {
                    throw WorkbookError(damagedWorkbookMessage(path));
                }
                for (auto [first, last, style] : columns) part.columnStyles.push_back({first, last, style});
            }
            // A SheetPart is pushed for every sheet, with cells or not, so the indices of sheets
            // and sheetParts stay aligned.
            read.push_back(std::move(model));
            package->sheetParts.push_back(std::move(part));
        }
    }
    // A workbook with no sheet elements is reported as damaged.
    if (read.empty()) throw WorkbookError(damagedWorkbookMessage(path));
    sheets = std::move(read);
    return package;
}

// style is a position in cellXfs; -1 (no s attribute) or a position beyond the list gives
// "General".
std::string XlsxPackage::numberFormat(int style) const {
    if (style < 0 || size_t(style) >= formats.size()) return "General";
    return formats[size_t(style)];
}

// A whole-row style wins over a column style. With rowStyles {5: 3} and a range {2, 4, 7}: row 5,
// column 3 gives 3; row 6, column 3 gives 7; row 6, column 9 gives -1, which means no s attribute
// is written.
int XlsxPackage::styleForNewCell(int sheet, int row, int column) const {
    if (sheet < 0 || size_t(sheet) >= sheetParts.size()) return -1;
    const SheetPart& part = sheetParts[size_t(sheet)];
    auto found = part.rowStyles.find(row);
    if (found != part.rowStyles.end()) return found->second;
    for (const SheetPart::Columns& columns : part.columnStyles) {
        if (column >= columns.first && column <= columns.last) return columns.style;
    }
    return -1;
}

// Consumes the sheet's edits and rewrites its XML: the part is parsed into a tree, edits are
// merged in row and column order, shared-formula followers of overwritten anchors lose their
// formula, the dimension grows, and the tree is serialised back into the entry. sheet must index
// sheetParts, as write ensures.
void XlsxPackage::applyEdits(int sheet, SheetModel& model) {
    std::map<CellKey, WorkbookCell> edits = std::move(model.edits);
    // A moved-from map's contents are unspecified, so it is cleared explicitly; the edits are gone
    // from the model even when nothing is written.
    model.edits.clear();
    std::string* bytes = edits.empty() ? nullptr : entry(sheetParts[size_t(sheet)].part);
    if (!bytes) return;
    std::optional<XmlDocument> document = parseXml(*bytes);
    if (!document) return;  // read at open, so it cannot be malformed
    XmlNode& worksheet = document->root;
    std::string prefix = prefixOf(worksheet);
    XmlNode* sheetData = worksheet.child("sheetData");
    // A sheet without sheetData gets one, placed after the elements the schema puts before it.
    if (!sheetData) {
        sheetData = &insertAfterLast(worksheet, XmlNode::element(prefix + "sheetData"),
                                     {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols"});
    }

    // edits is ordered by row then column, so byRow lists rows in ascending order and each row's
    // columns in ascending order; the merges below rely on that order.
    std::map<int, std::vector<std::pair<int, const WorkbookCell*>>> byRow;
    for (const auto& [key, value] : edits) byRow[key.first].emplace_back(key.second, &value);
    std::set<std::string> orphanedGroups;  // shared formulas whose anchor was overwritten

    // A new cell takes the style of its row or column, so a value written into a formatted area
    // shows with that formatting.
    auto newCell = [&](int row, int column, const WorkbookCell& value) {
        XmlNode c = XmlNode::element(prefix + "c");
        c.setAttribute("r", cellReference(column, row));
        int style = styleForNewCell(sheet, row, column);
        if (style >= 0) c.setAttribute("s", std::to_string(style));
        fillCell(c, value, prefix);
        return c;
    };
    // Keeps the cell's r and s and replaces its content. Any formula sets formulaOverwritten for
    // write; a shared formula's anchor (t="shared" with si and ref) has its group recorded so the
    // other cells of the group lose their formula below.
    auto overwrite = [&](XmlNode& c, const WorkbookCell& value) {
        if (const XmlNode* formula = c.child("f")) {
            formulaOverwritten = true;
            const std::string* type = formula->attribute("t");
            const std::string* group = formula->attribute("si");
            if (type && *type == "shared" && group && formula->attribute("ref")) orphanedGroups.insert(*group);
        }
        // Attributes tied to the old value are dropped, leaving fillCell's t as the only one.
        for (const char* name : {"t", "cm", "vm", "ph"}) c.removeAttribute(name);
        c.children.clear();
        fillCell(c, value, prefix);
    };
    auto newRow = [&](int row, const std::vector<std::pair<int, const WorkbookCell*>>& cells) {
        XmlNode r = XmlNode::element(prefix + "row");
        r.setAttribute("r", std::to_string(row));
        for (auto [column, value] : cells) r.children.push_back(newCell(row, column, *value));
        return r;
    };
    // One pass over the row's existing children: edits for columns before a cell are inserted
    // ahead of it, an edit at the same column overwrites it, and the rest are appended. With cells
    // C1 and E1 and edits at columns 1, 3 and 6: A1 is new, C1 is overwritten, E1 is kept and F1
    // is appended.
    auto mergeRow = [&](XmlNode& r, int row, const std::vector<std::pair<int, const WorkbookCell*>>& cells) {
        std::vector<XmlNode> merged;
        int column = 0;
        auto next = cells.begin();
        for (XmlNode& c : r.children) {
            if (!c.is("c")) {
                merged.push_back(std::move(c));
                continue;
            }
            int at = column + 1, atRow = row;
            const std::string* reference = c.attribute("r");
            if (!reference || !parseCellReference(*reference, at, atRow)) {
                at = column + 1;
                // A cell without a readable reference gets an explicit one, since the cells
                // inserted around it would otherwise shift its implied position.
                c.setAttribute("r", cellReference(at, row));
            }
            column = at;
            for (; next != cells.end() && next->first < at; ++next) {
                merged.push_back(newCell(row, next->first, *next->second));
            }
            if (next != cells.end() && next->first == at) {
                overwrite(c, *next->second);
                ++next;
            }
            merged.push_back(std::move(c));
        }
        for (; next != cells.end(); ++next) merged.push_back(newCell(row, next->first, *next->second));
        r.children = std::move(merged);
        // spans is only a hint and may no longer cover the new columns, so it is removed.
        r.removeAttribute("spans");
    };

    std::vector<XmlNode> rows;
    // The same merge at row level: rows without a number are numbered after the previous one and
    // given r, new rows are inserted before the first existing row with a higher number, and edits
    // beyond the last row are appended.
    int rowNumber = 0;
    auto next = byRow.begin();
    for (XmlNode& r : sheetData->children) {
        if (!r.is("row")) {
            rows.push_back(std::move(r));
            continue;
        }
        const std::string* reference = r.attribute("r");
        int number = reference ? std::atoi(reference->c_str()) : 0;
        if (number <= 0) {
            number = rowNumber + 1;
            r.setAttribute("r", std::to_string(number));
        }
        rowNumber = number;
        for (; next != byRow.end() && next->first < number; ++next) rows.push_back(newRow(next->first, next->second));
        if (next != byRow.end() && next->first == number) {
            mergeRow(r, number, next->second);
            ++next;
        }
        rows.push_back(std::move(r));
    }
    for (; next != byRow.end(); ++next) rows.push_back(newRow(next->first, next->second));
    sheetData->children = std::move(rows);

    // The follower cells of a recorded group carry an f with that si and no ref; removing it
    // leaves their cached v. With anchor B2 (ref "B2:B5", si "0") overwritten, B3 to B5 keep only
    // their values.
    if (!orphanedGroups.empty()) {
        for (XmlNode& r : sheetData->children) {
            for (XmlNode& c : r.children) {
                if (!c.is("c")) continue;
                std::erase_if(c.children, [&](const XmlNode& f) {
                    const std::string* group = f.attribute("si");
                    return f.is("f") && group && orphanedGroups.count(*group) && !f.attribute("ref");
                });
            }
        }
    }

    // Only an existing dimension is updated, and only grown to cover non-empty edits: ref "A1:D10"
    // and an edit at row 12, column 6 give "A1:F12". An absent or unreadable ref starts from the
    // first such edit; a single cell is written without a colon.
    if (XmlNode* dimension = worksheet.child("dimension")) {
        const std::string* reference = dimension->attribute("ref");
        int firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
        bool known = false;
        if (reference) {
            std::string text = *reference;
            size_t colon = text.find(':');
            std::string first = text.substr(0, colon);
            std::string last = colon == std::string::npos ? first : text.substr(colon + 1);
            known = parseCellReference(first, firstColumn, firstRow) &&
                    parseCellReference(last, lastColumn, lastRow);
        }
        for (const auto& [key, value] : edits) {
            if (value.kind == WorkbookCell::Kind::Empty) continue;
            if (!known) {
                firstRow = lastRow = key.first;
                firstColumn = lastColumn = key.second;
                known = true;
            }
            firstRow = std::min(firstRow, key.first), lastRow = std::max(lastRow, key.first);
            firstColumn = std::min(firstColumn, key.second), lastColumn = std::max(lastColumn, key.second);
        }
        if (known) {
            std::string first = cellReference(firstColumn, firstRow), last = cellReference(lastColumn, lastRow);
            dimension->setAttribute("ref", first == last ? first : first + ":" + last);
        }
    }
    *bytes = writeXml(*document);
}

// When fullCalcOnLoad is already set, the part is left untouched; otherwise calcPr is created
// after the elements the schema puts before it, or the existing one gets the attribute.
void XlsxPackage::markForRecalculation() {
    std::string* bytes = entry(workbookPart);
    std::optional<XmlDocument> document = bytes ? parseXml(*bytes) : std::nullopt;
    if (!document) return;
    XmlNode* calculation = document->root.child("calcPr");
    if (calculation) {
        const std::string* full = calculation->attribute("fullCalcOnLoad");
        if (full && (*full == "1" || *full == "true")) return;
    } else {
        calculation = &insertAfterLast(document->root, XmlNode::element(prefixOf(document->root) + "calcPr"),
                                       {"fileVersion", "fileSharing", "workbookPr", "workbookProtection",
                                        "bookViews", "sheets", "functionGroups", "externalReferences",
                                        "definedNames"});
    }
    calculation->setAttribute("fullCalcOnLoad", "1");
    *bytes = writeXml(*document);
}

// Removes the calculation chain in three places: its relationship in the workbook's relationships,
// its entry, and its Override in the content types. Without such a relationship, chain stays empty
// and nothing changes.
void XlsxPackage::dropCalculationChain() {
    std::string* rels = entry(workbookRelsPart);
    std::optional<XmlDocument> document = rels ? parseXml(*rels) : std::nullopt;
    if (!document) return;
    std::string chain;
    std::erase_if(document->root.children, [&](const XmlNode& node) {
        const std::string* type = node.attribute("Type");
        const std::string* target = node.attribute("Target");
        if (!node.is("Relationship") || !type || !target || !endsWith(*type, "/calcChain")) return false;
        chain = resolveTarget(folderOf(workbookPart), *target);
        return true;
    });
    if (chain.empty()) return;
    *rels = writeXml(*document);
    removeEntry(chain);
    if (std::string* types = entry("[Content_Types].xml")) {
        if (std::optional<XmlDocument> list = parseXml(*types)) {
            std::erase_if(list->root.children, [&](const XmlNode& node) {
                const std::string* name = node.attribute("PartName");
                // PartName is an absolute name such as "/xl/calcChain.xml"; resolving it from the
                // root gives "xl/calcChain.xml" to compare with chain.
                return node.is("Override") && name && resolveTarget("", *name) == chain;
            });
            *types = writeXml(*list);
        }
    }
}

// sheet counts from 1 among the sheet elements. Every other sheet is hidden, except that very
// hidden ones stay so, and the chosen one loses any state, which makes it visible. Without a
// workbook part the result is empty; when it cannot be parsed, its bytes are returned unchanged.
std::string XlsxPackage::workbookShowingOnly(int sheet) const {
    const std::string* bytes = const_cast<XlsxPackage*>(this)->entry(workbookPart);
    std::optional<XmlDocument> document = bytes ? parseXml(*bytes) : std::nullopt;
    if (!document) return bytes ? *bytes : "";
    if (XmlNode* list = document->root.child("sheets")) {
        int index = 0;
        for (XmlNode& node : list->children) {
            if (!node.is("sheet")) continue;
            if (++index == sheet) {
                node.removeAttribute("state");
            } else {
                const std::string* state = node.attribute("state");
                if (!state || *state != "veryHidden") node.setAttribute("state", "hidden");
            }
        }
    }
    // A hidden sheet cannot be the one shown when the file opens.
    if (XmlNode* views = document->root.child("bookViews")) {
        for (XmlNode& view : views->children) {
            if (!view.is("workbookView")) continue;
            // activeTab counts from 0, hence sheet - 1; firstSheet is removed, leaving its
            // default.
            view.setAttribute("activeTab", std::to_string(sheet - 1));
            view.removeAttribute("firstSheet");
        }
    }
    return writeXml(*document);
}

// applyEdits must run before dropCalculationChain, since overwriting sets formulaOverwritten,
// which is reset once the chain is gone. Edits are applied to the package's entries even when
// writing the zip fails, so a later write carries them. Sheets beyond sheetParts are ignored.
bool XlsxPackage::write(std::vector<SheetModel>& sheets, const std::string& path, int showOnly,
                        std::string& reason) {
    bool edited = false;
    for (size_t i = 0; i < sheets.size() && i < sheetParts.size(); ++i) {
        if (sheets[i].edits.empty()) continue;
        edited = true;
        applyEdits(int(i), sheets[i]);
    }
    if (edited) markForRecalculation();
    if (formulaOverwritten) {
        dropCalculationChain();
        formulaOverwritten = false;
    }
    if (showOnly <= 0) return writeZip(entries, path, reason);
    // For showOnly the changed workbook part goes only into a copy that lives until writeZip
    // returns, so the package keeps every sheet visible for later writes.
    std::vector<std::pair<std::string, std::string>> copy = entries;
    for (auto& [name, data] : copy) {
        if (name == workbookPart) data = workbookShowingOnly(showOnly);
    }
    return writeZip(copy, path, reason);
}
