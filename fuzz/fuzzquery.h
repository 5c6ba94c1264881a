// A query built from fuzz input: the pieces of expression text and the typed parameters of a
// dbQuery, for the compile and the query-running targets and their regression test.
//
// The input is cut at its zero bytes. The pieces alternate: expression text, parameter,
// expression text, parameter, ... (at most maxParameters parameters; what follows the last one
// is dropped). A parameter piece starts with its type byte: the low bits pick the element type
// ((byte & 0x7f) % 13 + 1: bool, int1, int2, int4, int8, real4, real8, string, string pointer,
// reference, array of references, pointer to one, raw bytes) and bit 7 the referenced table of
// a reference (item instead of category). The rest of the piece is the value: the bytes of a
// number (little-endian, zero-filled), the characters of a string, the raw bytes, or one byte
// per reference that picks one of the table's rows or null. References only ever name live
// rows of their table, as a program's would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fuzztables.h"
#include "query.h"

namespace korvelFuzz {

// The rows a reference parameter may name, by table; an empty list leaves only null.
struct ReferenceTargets {
    dbTableDescriptor* categoryTable = nullptr;
    dbTableDescriptor* itemTable = nullptr;
    std::vector<dbFormat::oid_t> categories;
    std::vector<dbFormat::oid_t> items;
};

class FuzzQuery {
  public:
    static constexpr size_t maxParameters = 4;
    static constexpr size_t maxArrayReferences = 8;

    FuzzQuery(const uint8_t* data, size_t size, const ReferenceTargets& targets) {
        std::string_view input(reinterpret_cast<const char*>(data), size);
        size_t piece = 0;
        for (size_t start = 0; start <= input.size(); piece++) {
            size_t end = input.find('\0', start);
            if (end == std::string_view::npos) end = input.size();
            std::string_view part = input.substr(start, end - start);
            start = end + 1;
            if (piece % 2 == 0) {
                texts.emplace_back(part);
                query.append(dbQueryElement::qExpression, texts.back().c_str());
            } else {
                if (parameters.size() == maxParameters) break;
                addParameter(part, targets);
            }
        }
    }
    FuzzQuery(const FuzzQuery&) = delete;
    FuzzQuery& operator=(const FuzzQuery&) = delete;

  private:
    // One bound variable; the element points at the member its type uses.
    struct Parameter {
        union {
            bool b;
            int8_t i1;
            int16_t i2;
            int32_t i4;
            int64_t i8;
            float r4;
            double r8;
            dbFormat::oid_t ref;
            unsigned char raw[16];
        };
        std::string text;
        const char* textPointer = nullptr;
        dbArray<dbReference<Category>> references;
        dbAnyArray* referencesPointer = nullptr;

        Parameter() { std::memset(raw, 0, sizeof raw); }
    };

    static dbFormat::oid_t pick(const std::vector<dbFormat::oid_t>& ids, uint8_t choice) {
        size_t n = ids.size() + 1;  // the last choice is null
        size_t i = choice % n;
        return i < ids.size() ? ids[i] : 0;
    }

    void addParameter(std::string_view part, const ReferenceTargets& targets) {
        uint8_t selector = part.empty() ? 0 : uint8_t(part[0]);
        std::string_view value = part.empty() ? part : part.substr(1);
        int type = (selector & 0x7f) % 13 + 1;
        bool itemTable = (selector & 0x80) != 0;
        dbTableDescriptor* table = itemTable ? targets.itemTable : targets.categoryTable;
        const std::vector<dbFormat::oid_t>& ids = itemTable ? targets.items : targets.categories;

        Parameter& p = parameters.emplace_back();
        std::memcpy(p.raw, value.data(), value.size() < sizeof p.raw ? value.size() : sizeof p.raw);
        const void* address = p.raw;  // numbers and raw bytes read the union's first bytes
        switch (type) {
            case dbQueryElement::qVarBool:
                p.b = (p.raw[0] & 1) != 0;
                address = &p.b;
                break;
            case dbQueryElement::qVarString:
                p.text = std::string(value);
                address = p.text.c_str();
                break;
            case dbQueryElement::qVarStringPtr:
                p.text = std::string(value);
                p.textPointer = p.text.c_str();
                address = &p.textPointer;
                break;
            case dbQueryElement::qVarReference:
                p.ref = pick(ids, value.empty() ? 0 : uint8_t(value[0]));
                address = &p.ref;
                break;
            case dbQueryElement::qVarArrayOfRef:
            case dbQueryElement::qVarArrayOfRefPtr: {
                size_t n = value.size() < maxArrayReferences ? value.size() : maxArrayReferences;
                dbArray<dbReference<Category>>::arrayAllocator(&p.references, nullptr, n);
                for (size_t i = 0; i < n; i++) {
                    p.references.elements()[i] = pick(ids, uint8_t(value[i]));
                }
                p.referencesPointer = &p.references;
                address = type == dbQueryElement::qVarArrayOfRef
                              ? static_cast<const void*>(&p.references)
                              : static_cast<const void*>(&p.referencesPointer);
                break;
            }
            default:
                break;
        }
        bool reference = type == dbQueryElement::qVarReference ||
                         type == dbQueryElement::qVarArrayOfRef ||
                         type == dbQueryElement::qVarArrayOfRefPtr;
        query.append(type, address, reference ? table : nullptr);
    }

    // Declared before the query, so that the query (which points into them) goes first.
    std::deque<std::string> texts;
    std::deque<Parameter> parameters;

  public:
    dbQuery query;
};

}  // namespace korvelFuzz
