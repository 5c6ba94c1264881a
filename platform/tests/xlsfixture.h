// A small .xls file written byte by byte for the tests of the workbook reader: BIFF8
// records (globals with the shared string table and sheet list, then each sheet with its
// cells) in the "Workbook" stream of a compound file with 512-byte sectors. Nothing here
// comes from a spreadsheet program, so what the reader finds can only be what the test put.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xlsfixture {

struct Cell {
    // LABELSST, NUMBER, RK, and FORMULA: its stored result is an error when text starts with
    // '#' ("#N/A", "#DIV/0!"), a text (in a STRING record) when text is another, else number.
    enum class Kind { Text, Number, Integer, Formula };
    int row, column;                            // from 0, as BIFF counts
    Kind kind;
    std::u16string text;
    double number = 0;
};

struct Sheet {
    std::u16string name;
    std::vector<Cell> cells;
};

inline void put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}
inline void put64(std::string& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

inline void record(std::string& out, uint16_t type, const std::string& data) {
    put16(out, type);
    put16(out, uint16_t(data.size()));
    out += data;
}

// An XLUnicodeString (16-bit length) or ShortXLUnicodeString (8-bit), in UTF-16LE.
inline std::string unicodeString(const std::u16string& text, bool shortLength) {
    std::string out;
    if (shortLength) {
        out += char(text.size());
    } else {
        put16(out, uint16_t(text.size()));
    }
    out += char(1);
    for (char16_t c : text) put16(out, uint16_t(c));
    return out;
}

inline std::string beginningOfFile(uint16_t substream) {
    std::string d;
    put16(d, 0x0600);  // BIFF8
    put16(d, substream);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 0x06);
    return d;
}

inline std::string workbookStream(const std::vector<Sheet>& sheets) {
    std::vector<std::u16string> strings;
    for (const Sheet& sheet : sheets) {
        for (const Cell& cell : sheet.cells) {
            if (cell.kind == Cell::Kind::Text) strings.push_back(cell.text);
        }
    }
    std::string stream;
    record(stream, 0x0809, beginningOfFile(0x0005));
    std::string codePage;
    put16(codePage, 1200);  // UTF-16
    record(stream, 0x0042, codePage);
    record(stream, 0x0022, std::string(2, '\0'));  // dates from 1900
    for (int i = 0; i < 16; ++i) {                  // style formats, then one cell format
        std::string format(20, '\0');
        format[4] = char(0xF5);
        format[5] = char(0xFF);
        record(stream, 0x00E0, format);
    }
    record(stream, 0x00E0, std::string(20, '\0'));
    std::string table;
    put32(table, uint32_t(strings.size()));
    put32(table, uint32_t(strings.size()));
    for (const std::u16string& text : strings) table += unicodeString(text, false);
    record(stream, 0x00FC, table);
    std::vector<size_t> offsets;
    for (const Sheet& sheet : sheets) {
        offsets.push_back(stream.size() + 4);
        std::string entry;
        put32(entry, 0);  // patched below with the position of the sheet's BOF
        entry += '\0';    // visible
        entry += '\0';    // worksheet
        entry += unicodeString(sheet.name, true);
        record(stream, 0x0085, entry);
    }
    record(stream, 0x000A, "");

    uint32_t nextString = 0;
    for (size_t i = 0; i < sheets.size(); ++i) {
        uint32_t at = uint32_t(stream.size());
        for (int b = 0; b < 4; ++b) stream[offsets[i] + size_t(b)] = char((at >> (8 * b)) & 0xFF);
        record(stream, 0x0809, beginningOfFile(0x0010));
        int rows = 0, columns = 0;
        for (const Cell& cell : sheets[i].cells) {
            rows = std::max(rows, cell.row + 1);
            columns = std::max(columns, cell.column + 1);
        }
        std::string dimensions;
        put32(dimensions, 0);
        put32(dimensions, uint32_t(rows));
        put16(dimensions, 0);
        put16(dimensions, uint16_t(columns));
        put16(dimensions, 0);
        record(stream, 0x0200, dimensions);
        for (const Cell& cell : sheets[i].cells) {
            std::string d;
            put16(d, uint16_t(cell.row));
            put16(d, uint16_t(cell.column));
            put16(d, 16);  // the cell format after the 16 style formats
            if (cell.kind == Cell::Kind::Text) {
                put32(d, nextString++);
                record(stream, 0x00FD, d);
            } else if (cell.kind == Cell::Kind::Number) {
                uint64_t bits;
                std::memcpy(&bits, &cell.number, 8);
                put64(d, bits);
                record(stream, 0x0203, d);
            } else if (cell.kind == Cell::Kind::Integer) {
                put32(d, (uint32_t(int32_t(cell.number)) << 2) | 2);  // RK: a 30-bit integer
                record(stream, 0x027E, d);
            } else {
                std::string result(8, '\0');
                if (cell.text.empty()) {
                    std::memcpy(result.data(), &cell.number, 8);
                } else if (cell.text[0] == u'#') {
                    result[0] = 2;
                    result[2] = char(cell.text == u"#DIV/0!" ? 0x07 : 0x2A);
                    result[6] = result[7] = char(0xFF);
                } else {
                    result[6] = result[7] = char(0xFF);
                }
                d += result;
                put16(d, 0);                              // flags
                put32(d, 0);                              // no chain
                d += std::string("\x03\x00\x21\x0A\x00", 5);  // NA()
                record(stream, 0x0006, d);
                if (!cell.text.empty() && cell.text[0] != u'#') record(stream, 0x0207, unicodeString(cell.text, false));
            }
        }
        record(stream, 0x000A, "");
    }
    return stream;
}

// The stream as "Workbook" in a compound file: header, one FAT sector, the stream (padded
// to 4096 bytes so it lies in regular sectors rather than the mini stream), the directory.
inline std::string compoundFile(std::string stream) {
    const uint32_t endOfChain = 0xFFFFFFFE, freeSector = 0xFFFFFFFF, fatSector = 0xFFFFFFFD;
    uint32_t size = uint32_t(stream.size());
    stream.resize(std::max<size_t>(stream.size(), 4096), '\0');
    stream.resize((stream.size() + 511) / 512 * 512, '\0');
    uint32_t streamSectors = uint32_t(stream.size() / 512);
    uint32_t directorySector = 1 + streamSectors;

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    put16(header, 9);  // 512-byte sectors
    put16(header, 6);  // 64-byte mini sectors
    header += std::string(6, '\0');
    put32(header, 0);
    put32(header, 1);  // one FAT sector
    put32(header, directorySector);
    put32(header, 0);
    put32(header, 4096);
    put32(header, endOfChain);
    put32(header, 0);
    put32(header, endOfChain);
    put32(header, 0);
    put32(header, 0);  // the FAT is sector 0
    for (int i = 1; i < 109; ++i) put32(header, freeSector);

    std::string fat;
    put32(fat, fatSector);
    for (uint32_t i = 1; i <= streamSectors; ++i) put32(fat, i == streamSectors ? endOfChain : i + 1);
    put32(fat, endOfChain);
    while (fat.size() < 512) put32(fat, freeSector);

    auto entry = [](const std::u16string& name, uint8_t type, uint32_t child, uint32_t start, uint32_t bytes) {
        std::string e;
        for (char16_t c : name) put16(e, uint16_t(c));
        e.resize(64, '\0');
        put16(e, name.empty() ? 0 : uint16_t((name.size() + 1) * 2));
        e += char(type);
        e += char(1);  // black
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e += std::string(36, '\0');
        put32(e, start);
        put64(e, bytes);
        return e;
    };
    std::string directory = entry(u"Root Entry", 5, 1, endOfChain, 0) +
                            entry(u"Workbook", 2, 0xFFFFFFFF, 1, size) +
                            entry(u"", 0, 0xFFFFFFFF, 0, 0) + entry(u"", 0, 0xFFFFFFFF, 0, 0);
    return header + fat + stream + directory;
}

inline std::string xlsFile(const std::vector<Sheet>& sheets) { return compoundFile(workbookStream(sheets)); }

}  // namespace xlsfixture
