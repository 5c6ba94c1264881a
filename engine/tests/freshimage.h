// Test helper (engine tests): the bytes of a newly laid-out database file, built by hand.
//
// Written from the file format's constants, not with the engine, so it states the new-file
// layout independently: the consistency check must accept it, and the engine's own new file
// must equal it byte for byte. Program settings: 65,536 index entries, a 1 MB file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fileformat.h"

namespace freshImage {

constexpr uint32_t fileSize = 1048576;
constexpr uint32_t indexEntries = 65536;
constexpr uint32_t index0Pos = 4096;       // root 0's array
constexpr uint32_t index1Pos = 266240;     // root 1's array
constexpr uint32_t bitmapRunPos = 528384;  // bitmap page id 2; id 3 follows
constexpr uint32_t bitmapPageCount = 2;
constexpr uint32_t usedSize = 536576;
constexpr uint32_t metatablePos = 536576;  // first quantum after the bitmap pages
// 48 + 16 * 44 + "Metatable\0" + the 16 names with their two empty strings.
constexpr uint32_t metatableSize = 985;
constexpr uint32_t firstFreePos = metatablePos + 992;  // the Metatable rounded to 16

inline void putWord(std::vector<uint8_t>& image, uint64_t pos, uint32_t value) {
    std::memcpy(image.data() + pos, &value, 4);
}

inline uint32_t getWord(const std::vector<uint8_t>& image, uint64_t pos) {
    uint32_t value;
    std::memcpy(&value, image.data() + pos, 4);
    return value;
}

struct FieldText {
    std::string name;
    int32_t type;
    uint32_t offset;
    uint32_t size;
};

// A table description record (a Metatable row): fixed part, field entries, then the table's
// name and, per field, its name and empty tableName and inverse strings. Links and row list
// are zero; the size word holds the unrounded size.
inline std::vector<uint8_t> makeTableRecord(const std::string& tableName,
                                            const std::vector<FieldText>& fields,
                                            uint32_t fixedSize, uint32_t nColumns) {
    using namespace dbFormat;
    uint32_t strings = uint32_t(tableName.size()) + 1;
    for (const FieldText& f : fields) strings += uint32_t(f.name.size()) + 3;
    uint32_t entriesEnd = uint32_t(sizeof(dbStoredTable) + fields.size() * sizeof(dbStoredField));
    uint32_t size = entriesEnd + strings;
    std::vector<uint8_t> rec(size, 0);

    dbStoredTable table{};
    table.header.size = size;
    table.name = {uint32_t(tableName.size()) + 1, entriesEnd};
    table.fields = {uint32_t(fields.size()), uint32_t(sizeof(dbStoredTable))};
    table.fixedSize = fixedSize;
    table.nColumns = nColumns;
    std::memcpy(rec.data(), &table, sizeof table);

    uint32_t at = entriesEnd;
    std::memcpy(rec.data() + at, tableName.c_str(), tableName.size() + 1);
    at += uint32_t(tableName.size()) + 1;
    for (size_t i = 0; i < fields.size(); i++) {
        uint32_t entryPos = uint32_t(sizeof(dbStoredTable) + i * sizeof(dbStoredField));
        dbStoredField field{};
        uint32_t nameBytes = uint32_t(fields[i].name.size()) + 1;
        field.name = {nameBytes, at - entryPos};
        std::memcpy(rec.data() + at, fields[i].name.c_str(), nameBytes);
        at += nameBytes;
        field.tableName = {1, at++ - entryPos};
        field.inverse = {1, at++ - entryPos};
        field.type = fields[i].type;
        field.offset = fields[i].offset;
        field.size = fields[i].size;
        std::memcpy(rec.data() + entryPos, &field, sizeof field);
    }
    return rec;
}

inline std::vector<uint8_t> makeMetatableRecord() {
    std::vector<FieldText> fields;
    for (const auto& f : dbFormat::metatableFields) {
        fields.push_back({f.name, f.type, f.offset, f.size});
    }
    return makeTableRecord("Metatable", fields, sizeof(dbFormat::dbStoredTable),
                           dbFormat::metatableColumns);
}

// Marks [pos, pos + bytes) in the bitmap of a fresh image (its two pages lie back to back,
// so bit q of the run stands for quantum q).
inline void markFresh(std::vector<uint8_t>& image, uint64_t pos, uint64_t bytes) {
    for (uint64_t q = pos / 16; q < (pos + bytes + 15) / 16; q++) {
        image[bitmapRunPos + q / 8] |= uint8_t(1u << (q % 8));
    }
}

}  // namespace freshImage

// The new file as the engine lays it out. dirty is 1 while the creating process has it open
// and 0, with the close seal, after that process's normal close (the default).
inline std::vector<uint8_t> makeFreshImage(uint32_t dirty = 0) {
    using namespace freshImage;
    using namespace dbFormat;
    std::vector<uint8_t> image(fileSize, 0);

    dbFileHeader header{};
    header.fileSize = fileSize;
    header.currentRoot = 0;
    header.dirty = int32_t(dirty);
    header.initialized = 1;
    header.roots[0] = {index0Pos, index1Pos, indexEntries, indexEntries, firstUserId, 0};
    header.roots[1] = {index1Pos, index0Pos, indexEntries, indexEntries, firstUserId, 0};
    header.majorVersion = 2;
    header.minorVersion = 86;
    header.usedSize = usedSize;
    std::memcpy(image.data(), &header, sizeof header);

    // Everything below the end of the bitmap pages is in use: (u + 4096 * p) / 128 bytes.
    std::memset(image.data() + bitmapRunPos, 0xFF, (bitmapRunPos + 4096 * bitmapPageCount) / 128);

    std::vector<uint8_t> metatable = makeMetatableRecord();
    std::memcpy(image.data() + metatablePos, metatable.data(), metatable.size());
    markFresh(image, metatablePos, metatable.size());

    for (uint32_t arrayPos : {index0Pos, index1Pos}) {
        putWord(image, arrayPos + 4 * 0, freeIdMark);
        putWord(image, arrayPos + 4 * metatableId, metatablePos);
        for (oid_t id = firstBitmapId; id <= lastBitmapId; id++) {
            uint32_t page = id - firstBitmapId;
            putWord(image, arrayPos + 4 * id,
                    page < bitmapPageCount ? bitmapRunPos + page * 4096 + kindPage : freeIdMark);
        }
    }
    // A normal close seals what it leaves (fileformat.h, dbCloseSeal).
    if (dirty == 0) writeCloseSeal(image.data());
    return image;
}
