// The formula cells of an .xls workbook (platform layer; see xlsformulas.h). The file is a
// compound file (sectors chained through an allocation table) holding the "Workbook" stream
// of BIFF8 records: the globals, whose BOUNDSHEET records name each sheet and where its
// records start, then each sheet's records from its BOF to its EOF. A FORMULA record carries
// the cell, and its last result in eight bytes: a real, or, marked by FFFF in the last two,
// a text (in the STRING record that follows), a boolean, an error or an empty text. The
// globals' FORMAT records give the number format codes by number and the XF records the cell
// formats, each naming its number format; every cell record names its XF.
#include "xlsformulas.h"

#include <QString>
#include <unordered_map>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "workbookformat.h"

namespace {

uint16_t u16(std::string_view b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, size_t at) { return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16; }

constexpr uint32_t endOfChain = 0xFFFFFFFE;

class CompoundFile {
  public:
    explicit CompoundFile(std::string_view file) : file(file) {}

    // The bytes of the workbook stream ("Workbook", or "Book" in older files), or none.
    std::optional<std::string> workbookStream() {
        if (file.size() < 512 || file.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            return std::nullopt;
        const uint16_t shift = u16(file, 0x1E), miniShift = u16(file, 0x20);
        if (shift != 9 && shift != 12) return std::nullopt;
        if (miniShift != 6) return std::nullopt;
        sectorSize = size_t(1) << shift;
        miniSectorSize = size_t(1) << miniShift;
        if (!readAllocationTable()) return std::nullopt;
        const std::optional<std::string> directory = chain(u32(file, 0x30));
        if (!directory) return std::nullopt;
        const uint32_t miniCutoff = u32(file, 0x38);
        std::optional<std::string> miniStream;
        for (size_t at = 0; at + 128 <= directory->size(); at += 128) {
            const std::string_view entry(directory->data() + at, 128);
            const uint16_t nameBytes = u16(entry, 0x40);
            const uint8_t type = uint8_t(entry[0x42]);
            const uint32_t start = u32(entry, 0x74);
            const uint32_t size = u32(entry, 0x78);  // streams past 4 GB are no workbooks
            if (type == 5 && at == 0) {
                miniStream = chain(start);
                continue;
            }
            if (type != 2 || nameBytes < 2 || nameBytes > 64) continue;
            std::u16string name;
            for (size_t i = 0; i + 2 < nameBytes; i += 2) name += char16_t(u16(entry, i));
            if (name != u"Workbook" && name != u"Book") continue;
            std::optional<std::string> bytes;
            // A small stream lives in the small-sector stream; some writers keep it in full
            // sectors all the same, as a file without small sectors shows.
            if (size < miniCutoff && miniStream && !miniStream->empty()) {
                const std::optional<std::vector<uint32_t>> miniTable = table(u32(file, 0x3C));
                if (!miniTable) return std::nullopt;
                bytes = chainIn(*miniStream, miniSectorSize, *miniTable, start);
            } else {
                bytes = chain(start);
            }
            if (!bytes || bytes->size() < size) return std::nullopt;
            bytes->resize(size);
            return bytes;
        }
        return std::nullopt;
    }

  private:
    // The sector n of the file, or an empty view past its end.
    std::string_view sector(uint32_t n) const {
        const size_t at = (size_t(n) + 1) * sectorSize;
        if (at + sectorSize > file.size()) return {};
        return file.substr(at, sectorSize);
    }

    bool readAllocationTable() {
        std::vector<uint32_t> tableSectors;
        for (size_t i = 0; i < 109; ++i) {
            const uint32_t n = u32(file, 0x4C + i * 4);
            if (n >= endOfChain) break;
            tableSectors.push_back(n);
        }
        std::set<uint32_t> seen;
        for (uint32_t next = u32(file, 0x44); next < endOfChain;) {
            if (!seen.insert(next).second) return false;
            const std::string_view s = sector(next);
            if (s.empty()) return false;
            for (size_t i = 0; i + 4 < sectorSize; i += 4) {
                const uint32_t n = u32(s, i);
                if (n < endOfChain) tableSectors.push_back(n);
            }
            next = u32(s, sectorSize - 4);
        }
        // More table sectors than the file has sectors is a made-up file.
        if (tableSectors.size() > file.size() / sectorSize) return false;
        for (uint32_t n : tableSectors) {
            const std::string_view s = sector(n);
            if (s.empty()) return false;
            for (size_t i = 0; i < sectorSize; i += 4) allocation.push_back(u32(s, i));
        }
        return true;
    }

    // The sectors of the chain from start joined, or none for a chain that loops or leaves the
    // file.
    std::optional<std::string> chain(uint32_t start) const {
        std::string bytes;
        std::set<uint32_t> seen;
        for (uint32_t n = start; n != endOfChain;) {
            if (n >= allocation.size() || !seen.insert(n).second) return std::nullopt;
            const std::string_view s = sector(n);
            if (s.empty()) return std::nullopt;
            bytes.append(s);
            n = allocation[n];
        }
        return bytes;
    }

    // The chain of the small-stream table from start, as entries.
    std::optional<std::vector<uint32_t>> table(uint32_t start) const {
        const std::optional<std::string> bytes = chain(start);
        if (!bytes) return std::nullopt;
        std::vector<uint32_t> entries;
        for (size_t i = 0; i + 4 <= bytes->size(); i += 4) entries.push_back(u32(*bytes, i));
        return entries;
    }

    static std::optional<std::string> chainIn(const std::string& container, size_t size,
                                              const std::vector<uint32_t>& next, uint32_t start) {
        std::string bytes;
        std::set<uint32_t> seen;
        for (uint32_t n = start; n != endOfChain;) {
            if (n >= next.size() || !seen.insert(n).second) return std::nullopt;
            const size_t at = size_t(n) * size;
            if (at + size > container.size()) return std::nullopt;
            bytes.append(container, at, size);
            n = next[n];
        }
        return bytes;
    }

    std::string_view file;
    size_t sectorSize = 512, miniSectorSize = 64;
    std::vector<uint32_t> allocation;
};

struct Record {
    uint16_t type;
    std::string_view data;
};

// The record at at in stream, or none past its end.
std::optional<Record> recordAt(std::string_view stream, size_t at) {
    if (at + 4 > stream.size()) return std::nullopt;
    const uint16_t length = u16(stream, at + 2);
    if (at + 4 + length > stream.size()) return std::nullopt;
    return Record{u16(stream, at), stream.substr(at + 4, length)};
}

// A BIFF8 text of count characters at at in data: one byte a character, or two when the
// flags say so; none when it runs past data.
std::optional<std::string> biffText(std::string_view data, size_t at, size_t count) {
    if (at >= data.size()) return std::nullopt;
    const uint8_t flags = uint8_t(data[at++]);
    if (flags & 0x08) at += 2;  // rich text: a run count
    if (flags & 0x04) at += 4;  // phonetic text: its size
    const bool wide = flags & 0x01;
    if (at + count * (wide ? 2 : 1) > data.size()) return std::nullopt;
    QString text;
    for (size_t i = 0; i < count; ++i)
        text += QChar(wide ? u16(data, at + 2 * i) : uint16_t(uint8_t(data[at + i])));
    return text.toStdString();
}

// The shared strings of a workbook: the SST record's texts, which run on into the CONTINUE
// records after it (a text's characters may break there, and go on behind a flags byte of
// their own). Only the texts holding a NUL are kept, by their index: freexl ends a text at
// one, so a cell would read cut there ("綠" for "綠\0茶") and its NUL would go unsaid. As many
// as read before any damage.
std::map<uint32_t, std::string> sharedTextsWithNul(const std::vector<std::string_view>& parts) {
    std::map<uint32_t, std::string> found;
    size_t part = 0, at = 8;  // past the counts of the SST record
    const auto exhausted = [&] {
        while (part < parts.size() && at >= parts[part].size()) {
            ++part;
            at = 0;
        }
        return part >= parts.size();
    };
    const auto byte = [&](uint8_t& b) {
        if (exhausted()) return false;
        b = uint8_t(parts[part][at++]);
        return true;
    };
    const auto skip = [&](size_t n) {
        while (n > 0) {
            if (exhausted()) return false;
            const size_t step = std::min(n, parts[part].size() - at);
            at += step;
            n -= step;
        }
        return true;
    };
    for (uint32_t index = 0; !parts.empty(); ++index) {
        uint8_t low = 0, high = 0, flags = 0;
        if (!byte(low) || !byte(high) || !byte(flags)) break;
        const size_t count = size_t(low) | size_t(high) << 8;
        size_t runs = 0, phonetic = 0;
        if (flags & 0x08) {
            uint8_t a = 0, b = 0;
            if (!byte(a) || !byte(b)) break;
            runs = size_t(a) | size_t(b) << 8;
        }
        if (flags & 0x04) {
            uint8_t b[4] = {};
            if (!byte(b[0]) || !byte(b[1]) || !byte(b[2]) || !byte(b[3])) break;
            phonetic = size_t(b[0]) | size_t(b[1]) << 8 | size_t(b[2]) << 16 | size_t(b[3]) << 24;
        }
        bool wide = flags & 0x01, ok = true, nul = false;
        std::u16string text;
        for (size_t i = 0; i < count && ok; ++i) {
            // Characters that break into the next record go on behind a flags byte there.
            if (part < parts.size() && at >= parts[part].size()) {
                uint8_t next = 0;
                ok = byte(next);
                wide = next & 0x01;
                if (!ok) break;
            }
            uint8_t a = 0, b = 0;
            ok = byte(a) && (!wide || byte(b));
            const char16_t c = char16_t(a | b << 8);
            nul = nul || c == 0;
            text += c;
        }
        if (!ok || !skip(runs * 4) || !skip(phonetic)) break;
        if (nul) found[index] = QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString();
    }
    return found;
}

const char* errorText(uint8_t code) {
    switch (code) {
        case 0x00: return "#NULL!";
        case 0x07: return "#DIV/0!";
        case 0x0F: return "#VALUE!";
        case 0x17: return "#REF!";
        case 0x1D: return "#NAME?";
        case 0x24: return "#NUM!";
        default: return "#N/A";
    }
}

// The formula cells and cell formats of the sheet whose BOF is at start. budget counts down
// the records read in all sheets: sheets of a made-up file that all point into one long run
// of records are not read again and again.
void readSheet(std::string_view stream, size_t start, size_t& budget, const std::map<uint32_t, std::string>& textsWithNul,
               XlsFormulaSheet& sheet) {
    std::map<std::pair<int, int>, WorkbookCell>& cells = sheet.cells;
    const std::optional<Record> bof = recordAt(stream, start);
    if (!bof || bof->type != 0x0809) return;
    std::optional<std::pair<int, int>> textPending;  // a formula whose text comes next
    int depth = 0;  // a chart inside the sheet has a BOF and EOF of its own
    for (size_t next = start; const std::optional<Record> record = recordAt(stream, next);) {
        next += 4 + record->data.size();
        if (budget == 0) break;
        --budget;
        if (record->type == 0x0809) {
            ++depth;
        } else if (record->type == 0x000A) {
            if (--depth <= 0) break;
        } else if (depth == 1 && (record->type == 0x0203 || record->type == 0x027E) && record->data.size() >= 6) {
            // NUMBER and RK: a number and its cell format.
            const std::string_view d = record->data;
            sheet.formats[{u16(d, 0) + 1, u16(d, 2) + 1}] = u16(d, 4);
        } else if (depth == 1 && record->type == 0x00BD && record->data.size() >= 12) {
            // MULRK: numbers in a run of columns, each with its cell format.
            const std::string_view d = record->data;
            const int row = u16(d, 0) + 1, first = u16(d, 2) + 1;
            for (size_t i = 0; 4 + i * 6 + 6 <= d.size() - 2; ++i)
                sheet.formats[{row, first + int(i)}] = u16(d, 4 + i * 6);
        } else if (depth == 1 && record->type == 0x0006 && record->data.size() >= 20) {
            const std::string_view d = record->data;
            const std::pair<int, int> cell{u16(d, 0) + 1, u16(d, 2) + 1};
            sheet.formats[cell] = u16(d, 4);
            textPending.reset();
            if (u16(d, 12) != 0xFFFF) {
                double value;
                std::memcpy(&value, d.data() + 6, sizeof value);
                cells[cell] = std::isfinite(value) ? WorkbookCell{WorkbookCell::Kind::Number, "", value}
                                                   : WorkbookCell{WorkbookCell::Kind::Error, "#NUM!", 0};
                continue;
            }
            switch (uint8_t(d[6])) {
                case 0:
                    textPending = cell;
                    // Until its STRING record is read, the cell holds no value it could show.
                    cells[cell] = {WorkbookCell::Kind::Error, "#N/A", 0};
                    break;
                case 1:
                    cells[cell] = {WorkbookCell::Kind::Boolean, "", d[8] ? 1.0 : 0.0};
                    break;
                case 2:
                    cells[cell] = {WorkbookCell::Kind::Error, errorText(uint8_t(d[8])), 0};
                    break;
                default:
                    break;  // an empty text
            }
        } else if (depth == 1 && record->type == 0x00FD && record->data.size() >= 10) {
            // LABELSST: a shared text; one holding a NUL is read whole here.
            const std::string_view d = record->data;
            const auto text = textsWithNul.find(u32(d, 6));
            if (text != textsWithNul.end()) cells[{u16(d, 0) + 1, u16(d, 2) + 1}] = {WorkbookCell::Kind::Text, text->second, 0};
        } else if (depth == 1 && record->type == 0x0207 && textPending && record->data.size() >= 3) {
            const std::optional<std::string> text = biffText(record->data, 2, u16(record->data, 0));
            if (text && !text->empty()) {
                cells[*textPending] = {WorkbookCell::Kind::Text, *text, 0};
            } else if (text) {
                cells.erase(*textPending);
            }
            textPending.reset();
        }
    }
    const auto outside = [](const auto& cell) {
        return cell.first.first > Workbook::maxRows || cell.first.second > Workbook::maxColumns;
    };
    std::erase_if(cells, outside);
    std::erase_if(sheet.formats, outside);
}

}  // namespace

XlsRecords readXlsRecords(std::string_view file) {
    const std::optional<std::string> stream = CompoundFile(file).workbookStream();
    if (!stream) return {};
    const std::optional<Record> first = recordAt(*stream, 0);
    // BIFF8 only: older files keep their sheet names in a code page.
    if (!first || first->type != 0x0809 || first->data.size() < 4 || u16(first->data, 0) != 0x0600) return {};
    XlsRecords read;
    std::unordered_map<int, std::string> codes;  // the workbook's own number formats by number
    std::vector<int> formatOfXf;
    std::vector<std::pair<size_t, std::string>> sheetStarts;
    std::vector<std::string_view> sharedTexts;  // the SST record and its CONTINUE records
    bool inSharedTexts = false;
    for (size_t next = 0; const std::optional<Record> record = recordAt(*stream, next);) {
        next += 4 + record->data.size();
        const std::string_view d = record->data;
        if (record->type == 0x000A) break;  // the end of the globals
        inSharedTexts = (record->type == 0x00FC && sharedTexts.empty()) || (inSharedTexts && record->type == 0x003C);
        if (inSharedTexts) sharedTexts.push_back(d);
        if (record->type == 0x041E && d.size() >= 5) {
            if (const std::optional<std::string> code = biffText(d, 4, u16(d, 2))) codes[u16(d, 0)] = *code;
        } else if (record->type == 0x00E0 && d.size() >= 4) {
            formatOfXf.push_back(u16(d, 2));
        } else if (record->type == 0x0022 && d.size() >= 2) {
            read.date1904 = u16(d, 0) == 1;
        } else if (record->type == 0x0085 && d.size() >= 8) {
            if (uint8_t(d[5]) != 0) continue;  // a chart, macro or dialog sheet
            const std::optional<std::string> name = biffText(d, 7, uint8_t(d[6]));
            if (name) sheetStarts.emplace_back(u32(d, 0), *name);
        }
    }
    for (int id : formatOfXf) {
        const auto own = codes.find(id);
        std::string code = own != codes.end() ? own->second : builtInNumberFormat(id);
        read.numberFormats.push_back(code.empty() ? "General" : code);
    }
    const std::map<uint32_t, std::string> textsWithNul = sharedTextsWithNul(sharedTexts);
    size_t budget = stream->size() / 4;  // every record of the stream, once
    for (auto& [start, name] : sheetStarts) {
        XlsFormulaSheet sheet;
        sheet.name = std::move(name);
        readSheet(*stream, start, budget, textsWithNul, sheet);
        read.sheets.push_back(std::move(sheet));
    }
    return read;
}
