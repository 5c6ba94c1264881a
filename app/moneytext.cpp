// Money and number text (see moneytext.h).
#include "moneytext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

int decimalLength = -1;

namespace {

// The digits of a whole, non-negative, finite amount. The whole part is kept as a double
// rather than a 32-bit integer, so amounts of any size keep their digits.
std::string wholeText(double whole) {
    char buffer[400];  // the largest double has 309 digits
    auto result = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

// True when a formatted amount is a zero ("0", "0.0", "0.00"): it then takes no sign, so a
// tiny negative amount never shows as "-0.00".
bool showsZero(std::string_view text) {
    return text.find_first_not_of("0.") == std::string_view::npos;
}

std::string withSign(std::string magnitude) {
    return showsZero(magnitude) ? magnitude : "-" + magnitude;
}

std::string withoutSeparators(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (char c : text) {
        if (c != ',') plain += c;
    }
    return plain;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

// Reads an amount's text with its separators removed; with specials, also the "Nan", "Inf"
// and "-Inf" that formatReal makes, so its texts always read back. A ConversionError names
// the text as it was given.
double readAmount(std::string_view text, bool specials) {
    std::string plain = withoutSeparators(text);
    if (specials) {
        std::string_view word = plain;
        bool negative = !word.empty() && word.front() == '-';
        if (negative || (!word.empty() && word.front() == '+')) word.remove_prefix(1);
        if (equalsIgnoringCase(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
        if (equalsIgnoringCase(word, "inf")) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
    }
    try {
        return textToReal(plain);
    } catch (const ConversionError&) {
        throw ConversionError(text);
    }
}

}  // namespace

std::string formatThousands(std::string_view digits) {
    std::string grouped;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        grouped += digits.front();
        digits.remove_prefix(1);
    }
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string formatReal(double amount, int decimals) {
    if (amount > -0.001 && amount < 0.001) return "0";
    if (std::isnan(amount)) return "Nan";
    if (amount < 0) return withSign(formatReal(-amount, decimals));
    if (std::isinf(amount)) return "Inf";
    if (decimals == -1) decimals = decimalLength == -1 ? 2 : decimalLength;

    double whole = std::trunc(amount);
    int thousandths = static_cast<int>((amount - whole) * 1000);  // 0 to 999
    switch (decimals) {
        case 2: {
            int g = thousandths + 5;
            if (g < 10) return wholeText(whole) + ".00";
            if (g < 100) return wholeText(whole) + ".0" + std::to_string(g / 10);
            if (g < 1000) return wholeText(whole) + "." + std::to_string(g / 10);
            return wholeText(whole + 1) + ".00";
        }
        case 1: {
            int g = thousandths + 50;
            if (g < 100) return wholeText(whole) + ".0";
            if (g < 1000) return wholeText(whole) + "." + std::to_string(g / 100);
            return wholeText(whole + 1) + ".0";
        }
        case 0:
            return wholeText(thousandths + 500 > 999 ? whole + 1 : whole);
        default:
            return "0";
    }
}

std::string formatMoney(std::string_view amountText) {
    double amount = readAmount(amountText, true);
    if (amount > -0.001 && amount < 0.001) return "0";
    // A negative amount is its magnitude's text with a sign in front, so the separators
    // never count the sign as a digit.
    std::string text = formatReal(std::fabs(amount), -1);
    std::size_t point = text.find('.');
    std::string grouped =
        point == std::string::npos
            ? formatThousands(text)
            : formatThousands(std::string_view(text).substr(0, point)) + text.substr(point);
    return amount < 0 ? withSign(grouped) : grouped;
}

double roundReal(double amount) { return readAmount(formatReal(amount, -1), true); }

double parseMoney(std::string_view text) {
    if (text.empty()) return 0;
    return readAmount(text, false);
}

std::string formatMoney2dp(double amount) {
    if (amount > -0.01 && amount < 0.01) return "0";
    if (std::isnan(amount)) return "Nan";
    std::string sign;
    if (amount < 0) {
        sign = "-";
        amount = -amount;
    }
    if (std::isinf(amount)) return sign + "Inf";

    double whole = std::trunc(amount);
    int e = static_cast<int>((amount + 0.0001 - whole) * 1000) + 5;
    if (e < 10) return sign + wholeText(whole);
    if (e < 100) return sign + wholeText(whole) + ".0" + std::to_string(e / 10);
    if (e < 1000) return sign + wholeText(whole) + "." + std::to_string(e / 10);
    return sign + wholeText(whole + 1);
}

bool moneyEqual(double a, double b) { return b - 0.01 < a && a - 0.01 < b; }

namespace {

int shopDecimals() {
    const int decimals = decimalLength == -1 ? 2 : decimalLength;
    return decimals >= 0 && decimals <= 2 ? decimals : 2;
}

constexpr int64_t unitsPerWhole[] = {1, 10, 100};

}  // namespace

int64_t moneyUnits(double amount) {
    // The steps of formatReal on numbers: cut to thousandths, then half up on that digit.
    if (!std::isfinite(amount) || (amount > -0.001 && amount < 0.001)) return 0;
    if (amount < 0) return -moneyUnits(-amount);
    const int decimals = shopDecimals();
    // Far beyond any amount of a shop, and within what the units' integer holds.
    const double whole = std::min(std::trunc(amount), 1e15);
    const int thousandths = static_cast<int>((amount - std::trunc(amount)) * 1000);  // 0 to 999
    const int step = 1000 / int(unitsPerWhole[decimals]);                // thousandths a unit
    return static_cast<int64_t>(whole) * unitsPerWhole[decimals] + (thousandths + step / 2) / step;
}

double fromMoneyUnits(int64_t units) { return double(units) / double(unitsPerWhole[shopDecimals()]); }

double shownAmount(double amount) { return fromMoneyUnits(moneyUnits(amount)); }

bool sameMoney(double a, double b) { return moneyUnits(a) == moneyUnits(b); }

int64_t lineUnits(double quantity, double price) { return moneyUnits(quantity * price); }

double lineAmount(double quantity, double price) { return fromMoneyUnits(lineUnits(quantity, price)); }

std::optional<float> real4Field(double value) {
    const float stored = static_cast<float>(value);
    if (!std::isfinite(stored) || std::fabs(stored) >= largestReal4Value) return std::nullopt;
    return stored;
}
