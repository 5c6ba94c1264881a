// Strict, locale-free text-to-real conversion of the platform layer (see numbertext.h).
#include "numbertext.h"

#include <charconv>
#include <system_error>

ConversionError::ConversionError(std::string_view text)
    : std::invalid_argument("'" + std::string(text) + "' 不是有效的數字."), badText(text) {}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

double textToReal(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);

    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // from_chars also reads "inf" and "nan"; an amount must start with a digit or the point.
    if (t.empty() || !((t.front() >= '0' && t.front() <= '9') || t.front() == '.')) {
        throw ConversionError(text);
    }
    double value = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error != std::errc() || end != t.data() + t.size()) throw ConversionError(text);
    return negative ? -value : value;
}
