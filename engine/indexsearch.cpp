// Key conversion for index searches and the default condition hook of a search sink (see
// indexsearch.h).
#include "indexsearch.h"

#include <cmath>
#include <cstring>

#include "exception.h"

using namespace dbFormat;

bool dbSearchSink::conditionHolds(const dbExprNode*, oid_t) {
    dbAssert(false);  // a search with a condition needs a sink that evaluates it
    return false;
}

namespace {

// Bool counts as an integer type, so a bool key is read as 0 or 1 and a bool field accepts only
// integer keys 0 or 1.
bool isIntegerType(int t) { return t == tpBool || (t >= tpInt1 && t <= tpInt8); }
bool isRealType(int t) { return t == tpReal4 || t == tpReal8; }

// Keys may be unaligned, so each width goes through memcpy; any type not listed, in practice
// tpInt8, reads 8 bytes.
int64_t readInteger(int t, const void* p) {
    switch (t) {
        case tpBool: return *static_cast<const uint8_t*>(p) != 0;
        case tpInt1: return *static_cast<const int8_t*>(p);
        case tpInt2: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case tpInt4: { int32_t v; std::memcpy(&v, p, 4); return v; }
        default: { int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

double readReal(int t, const void* p) {
    if (t == tpReal4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// 2^63 is exact in a double, so the check below admits -2^63 but rejects 2^63 and above, which
// would overflow int64_t.
constexpr double twoTo63 = 9223372036854775808.0;

// The integer a real stands for exactly, if any.
bool realToInteger(double d, int64_t& v) {
    // Examples: 3.5 fails the trunc test, 1e19 fails the range test, and NaN or infinity fail
    // isfinite.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -twoTo63 || d >= twoTo63) return false;
    v = int64_t(d);
    return true;
}

bool storeInteger(int64_t v, int fieldType, void* out) {
    switch (fieldType) {
        case tpBool:
            if (v != 0 && v != 1) return false;
            *static_cast<uint8_t*>(out) = uint8_t(v);
            return true;
        case tpInt1:
            if (v < INT8_MIN || v > INT8_MAX) return false;
            *static_cast<int8_t*>(out) = int8_t(v);
            return true;
        case tpInt2: {
            if (v < INT16_MIN || v > INT16_MAX) return false;
            int16_t w = int16_t(v);
            std::memcpy(out, &w, 2);
            return true;
        }
        case tpInt4: {
            if (v < INT32_MIN || v > INT32_MAX) return false;
            int32_t w = int32_t(v);
            std::memcpy(out, &w, 4);
            return true;
        }
        case tpInt8:
            std::memcpy(out, &v, 8);
            return true;
        case tpReal4: {
            // A round trip through float finds integers it cannot hold: 16,777,217 (2^24 + 1)
            // becomes 16,777,216.0f, back differs, and the key is rejected as equal to no stored
            // value.
            float f = float(v);
            int64_t back;
            if (!realToInteger(f, back) || back != v) return false;
            std::memcpy(out, &f, 4);
            return true;
        }
        case tpReal8: {
            double d = double(v);
            int64_t back;
            if (!realToInteger(d, back) || back != v) return false;
            std::memcpy(out, &d, 8);
            return true;
        }
    }
    return false;
}

bool storeReal(double d, int fieldType, void* out) {
    if (std::isnan(d)) return false;  // NaN equals nothing
    if (fieldType == tpReal4) {
        float f = float(d);
        // A double key is usable for a float field only if the float holds it exactly: 0.5 passes,
        // while 0.1 rounds and is rejected.
        if (double(f) != d) return false;
        std::memcpy(out, &f, 4);
        return true;
    }
    if (fieldType == tpReal8) {
        std::memcpy(out, &d, 8);
        return true;
    }
    // For an integer or bool field, a real key must be a whole number in range: 2.0 becomes 2, and
    // 2.5 fails.
    int64_t v;
    return realToInteger(d, v) && storeInteger(v, fieldType, out);
}

}  // namespace

// Writes the key in the field's stored form to out; false means no stored value can equal the key,
// which callers treat as an empty result rather than an error.
bool dbConvertSearchKey(int keyType, const void* key, int keySize, int fieldType, int fieldSize,
                        void* out) {
    // A negative keyType means the key is already in the field's form; for a string field nothing
    // is copied.
    if (keyType < 0) {
        if (fieldType != tpString) std::memcpy(out, key, size_t(fieldSize));
        return true;
    }
    switch (fieldType) {
        case tpString:
            return keyType == tpString;
        case tpRawBinary:
            // Raw binary keys match only at exactly the field's size.
            if (keyType != tpRawBinary || keySize != fieldSize) return false;
            std::memcpy(out, key, size_t(fieldSize));
            return true;
        case tpReference:
            if (keyType != tpReference) return false;
            std::memcpy(out, key, sizeof(oid_t));
            return true;
        default:
            if (!isIntegerType(fieldType) && !isRealType(fieldType)) return false;
            if (isIntegerType(keyType)) {
                return storeInteger(readInteger(keyType, key), fieldType, out);
            }
            if (isRealType(keyType)) return storeReal(readReal(keyType, key), fieldType, out);
            return false;
    }
}
