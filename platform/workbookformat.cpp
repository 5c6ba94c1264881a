// Cell references and number formats of the platform's workbooks (see workbookformat.h).
// A format code has up to four sections separated by ';' (positive, negative, zero, text);
// each section is cut into tokens (literal text, date and time parts, digit placeholders)
// and the number is rendered through the tokens of the section that applies to it.
#include "workbookformat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// These mirror Workbook::maxColumns and maxRows; parseCellReference refuses any reference past
// them, so "XFD1048576" is the last one accepted.
constexpr int maxColumns = 16384;
constexpr int maxRows = 1048576;

// One piece of a format section: Date tokens hold the lower-cased run of one letter (or
// "[h]"-style elapsed code), Digits a run of placeholders, points and commas.
struct Token {
    enum class Kind { Literal, Date, AmPm, Digits, Percent, General, Scientific };
    Kind kind;
    std::string text;  // literal text, lower-case date code, AM/PM style or digit pattern
};

// The cast to unsigned char keeps bytes of UTF-8 text, negative as char, inside the range
// std::tolower accepts.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Callers pass at no greater than text.size(), so the subtraction cannot wrap; the match ignores
// ASCII case, so "GENERAL" and "General" both match.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[at + i]) != lower(prefix[i])) return false;
    }
    return true;
}

// Length of the UTF-8 sequence that starts with byte c (1 for a stray continuation byte).
size_t sequenceLength(unsigned char c) {
    // Only the lead byte is looked at: 0xF0 and up starts four bytes, 0xE0 three, 0xC0 two; the
    // caller clamps or cuts at the section's end.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Quoted text, escaped or padding characters and bracketed parts are copied whole, so a ';' inside
// them never splits; "\"a;b\"0;-0" gives two sections.
std::vector<std::string> splitSections(std::string_view code) {
    // Starts with one empty section, so an empty code yields one empty section and formatNumber
    // falls back to general text.
    std::vector<std::string> sections(1);
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '"') {
            size_t end = code.find('"', i + 1);
            // An unclosed quote runs to the end of the code.
            if (end == std::string_view::npos) end = code.size() - 1;
            sections.back() += code.substr(i, end - i + 1);
            i = end;
        } else if ((c == '\\' || c == '_' || c == '*') && i + 1 < code.size()) {
            // The marker and the whole UTF-8 character after it are copied together, so a
            // multi-byte character that follows '\\' stays in one piece.
            sections.back() += code.substr(i, 1 + sequenceLength(code[i + 1]));
            i += sequenceLength(code[i + 1]);
        } else if (c == '[') {
            size_t end = code.find(']', i);
            if (end == std::string_view::npos) end = code.size() - 1;
            sections.back() += code.substr(i, end - i + 1);
            i = end;
        } else if (c == ';') {
            sections.emplace_back();
        } else {
            sections.back() += c;
        }
    }
    return sections;
}

// Cuts one section into tokens. roc is set when the section asks for the Taiwanese locale,
// whose year code 'e' counts the years of the Republic.
std::vector<Token> tokenize(std::string_view section, bool& roc) {
    std::vector<Token> tokens;
    auto literal = [&](std::string_view text) {
        if (!tokens.empty() && tokens.back().kind == Token::Kind::Literal) {
            tokens.back().text += text;
        } else {
            tokens.push_back({Token::Kind::Literal, std::string(text)});
        }
    };
    // Branch order matters: "general" and "am/pm" are tried before the single date letters, and
    // "e+" / "e-" before the era year 'e', or their letters would be read as dates.
    for (size_t i = 0; i < section.size();) {
        char c = section[i];
        char lc = lower(c);
        // Quotes are dropped and the text between them kept; adjacent literals merge into one
        // token through the literal helper.
        if (c == '"') {
            size_t end = section.find('"', i + 1);
            if (end == std::string_view::npos) end = section.size();
            literal(section.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\\' && i + 1 < section.size()) {
            size_t length = sequenceLength(section[i + 1]);
            literal(section.substr(i + 1, length));
            i += 1 + length;
        } else if (c == '_' && i + 1 < section.size()) {
            literal(" ");  // room as wide as the next character
            i += 1 + sequenceLength(section[i + 1]);
        } else if (c == '*' && i + 1 < section.size()) {
            i += 1 + sequenceLength(section[i + 1]);  // fill: depends on the column's width
        } else if (c == '[') {
            size_t end = section.find(']', i);
            if (end == std::string_view::npos) end = section.size();
            std::string inside(section.substr(i + 1, end - i - 1));
            // Only a non-empty bracket made solely of h, m and s letters is an elapsed-time code,
            // as in "[h]" or "[mm]"; it is kept lower-cased with its brackets.
            bool elapsed = !inside.empty();
            for (char k : inside) elapsed = elapsed && std::string_view("hmsHMS").find(k) != std::string_view::npos;
            if (elapsed) {
                std::string code;
                for (char k : inside) code += lower(k);
                tokens.push_back({Token::Kind::Date, "[" + code + "]"});
            } else if (!inside.empty() && inside[0] == '$') {
                size_t dash = inside.find('-');
                literal(std::string_view(inside).substr(1, dash == std::string::npos ? std::string::npos : dash - 1));
                if (dash != std::string::npos && inside.find("404", dash) != std::string::npos) roc = true;
            }
            // Colours, conditions and other locale options change nothing in the text.
            i = end + 1;
        } else if (startsWithNoCase(section, i, "general")) {
            tokens.push_back({Token::Kind::General, ""});
            i += 7;
        } else if (startsWithNoCase(section, i, "am/pm")) {
            tokens.push_back({Token::Kind::AmPm, "AM/PM"});
            i += 5;
        } else if (startsWithNoCase(section, i, "a/p")) {
            tokens.push_back({Token::Kind::AmPm, "A/P"});
            i += 3;
        } else if (section.substr(i).starts_with("上午/下午")) {
            tokens.push_back({Token::Kind::AmPm, "上午/下午"});
            i += std::string_view("上午/下午").size();
        } else if (lc == 'e' && i + 1 < section.size() &&
                   (section[i + 1] == '+' || section[i + 1] == '-')) {
            tokens.push_back({Token::Kind::Scientific, ""});
            i += 2;
        } else if (std::string_view("ymdhseg").find(lc) != std::string_view::npos) {
            size_t end = i;
            while (end < section.size() && lower(section[end]) == lc) ++end;
            tokens.push_back({Token::Kind::Date, std::string(end - i, lc)});
            i = end;
        } else if (std::string_view("0#?.,").find(c) != std::string_view::npos) {
            size_t end = i;
            while (end < section.size() && std::string_view("0#?.,").find(section[end]) != std::string_view::npos) ++end;
            tokens.push_back({Token::Kind::Digits, std::string(section.substr(i, end - i))});
            i = end;
        } else if (c == '%') {
            tokens.push_back({Token::Kind::Percent, "%"});
            ++i;
        } else if (c == '@') {
            tokens.push_back({Token::Kind::General, ""});
            ++i;
        } else {
            // Any other character is copied as literal with its full UTF-8 sequence, clamped so a
            // truncated sequence at the end cannot read past the section.
            size_t length = std::min(sequenceLength(c), section.size() - i);
            literal(section.substr(i, length));
            i += length;
        }
    }
    return tokens;
}

// Left-pads with zeros up to width and never cuts: padded(7, 2) is "07", padded(2026, 2) stays
// "2026".
std::string padded(long long value, int width) {
    std::string text = std::to_string(value);
    if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), '0');
    return text;
}

// Days from 1970-01-01 to a civil date, and back (proleptic Gregorian calendar).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts years from March so the leap day falls at the end; 1970-01-01 gives 0, the difference
    // of 719468 days from the era base.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil: civilFromDays(0) gives 1970, 1, 1.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = (long long)yoe + era * 400 + (m <= 2);
}

const char* const monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const dayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};

// Matches both a plain code ("hh") and an elapsed one ("[h]"), whose letter sits after the
// bracket.
bool isDateCode(const Token& token, char letter) {
    return token.kind == Token::Kind::Date &&
           (token.text[0] == letter || (token.text[0] == '[' && token.text[1] == letter));
}

// Renders the serial value through a date section: the whole part is the day, the fraction the
// time of day.
std::string renderDate(double value, std::vector<Token>& tokens, bool date1904, bool roc) {
    // 'm' is the minute right after an hour or right before a second, the month otherwise.
    std::vector<bool> minute(tokens.size(), false);
    // For "h:mm" and "mm:ss" the m is a minute (nearest date token before is an hour, or after is
    // a second); in "yyyy/mm/dd" it is the month.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Kind::Date || tokens[i].text[0] != 'm' || tokens[i].text.size() > 2) continue;
        for (size_t j = i; j-- > 0;) {
            if (tokens[j].kind == Token::Kind::Date) {
                minute[i] = isDateCode(tokens[j], 'h');
                break;
            }
        }
        for (size_t j = i + 1; j < tokens.size() && !minute[i]; ++j) {
            if (tokens[j].kind == Token::Kind::Date) {
                minute[i] = isDateCode(tokens[j], 's');
                break;
            }
        }
    }
    // twelveHour comes from any AM/PM token; fraction is set when a run like ".0" follows a
    // seconds code, as in "mm:ss.0".
    bool twelveHour = false, fraction = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::AmPm) twelveHour = true;
        if (tokens[i].kind == Token::Kind::Digits && tokens[i].text[0] == '.' && i > 0 &&
            isDateCode(tokens[i - 1], 's')) {
            fraction = true;
        }
    }

    // A spreadsheet's calendar ends on 9999-12-31 (serial 2,958,465, or 2,957,003 counted from
    // 1904); a later serial, a 13-digit barcode in a date column for one, is shown as a
    // spreadsheet shows it, before its milliseconds could outgrow a 64-bit count.
    const double lastSerial = date1904 ? 2957003 : 2958465;
    const std::string pastTheCalendar = "########";
    // Comparing with < keeps a 13-digit barcode such as 4710000000000 out of the millisecond
    // arithmetic below.
    if (!(value < lastSerial + 1)) return pastTheCalendar;

    // Without a fraction of a second the time is rounded to the second.
    long long ms = fraction ? std::llround(value * 86400000.0) : std::llround(value * 86400.0) * 1000;
    long long days = ms / 86400000;
    long long msOfDay = ms % 86400000;
    // A value just under the day after the last one can round up past it, hence the second check
    // on the whole days.
    if (days > lastSerial) return pastTheCalendar;  // rounded up into 10000-01-01
    long long year;
    unsigned month, day;
    long long serialDays = days;
    // In the 1904 system serial 0 is 1904-01-01.
    if (date1904) {
        civilFromDays(daysFromCivil(1904, 1, 1) + days, year, month, day);
    } else if (days == 60) {
        // The 1900 system keeps Lotus 1-2-3's 29 February 1900, a day that never was.
        year = 1900, month = 2, day = 29;
    } else {
        // Serial 1 is 1900-01-01; from serial 61 one day is taken back for the fictitious leap
        // day, so 61 is 1900-03-01.
        civilFromDays(daysFromCivil(1899, 12, 31) + days - (days > 60 ? 1 : 0), year, month, day);
    }
    // Weekdays count from 1899-12-30, which gives serial 61, 1900-03-01, its true Thursday.
    long long epochDays = date1904 ? daysFromCivil(1904, 1, 1) + serialDays
                                   : daysFromCivil(1899, 12, 30) + serialDays;
    // Adding 11 before the last modulo keeps negative remainders for dates before 1970 in 0 to 6:
    // epoch day 0 gives 4, Thursday.
    int weekday = int(((epochDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    long long hour = msOfDay / 3600000, minuteOfHour = msOfDay / 60000 % 60, second = msOfDay / 1000 % 60;

    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        const std::string& code = token.text;
        int width = int(code.size());
        switch (token.kind) {
            case Token::Kind::Literal:
            case Token::Kind::Percent:
                out += code;
                break;
            case Token::Kind::General:
            case Token::Kind::Scientific:
                break;
            case Token::Kind::AmPm: {
                bool pm = hour >= 12;
                if (code == "AM/PM") {
                    out += pm ? "PM" : "AM";
                } else if (code == "A/P") {
                    out += pm ? "P" : "A";
                } else {
                    out += pm ? "下午" : "上午";
                }
                break;
            }
            case Token::Kind::Digits:
                // The fraction of a second is cut, not rounded again, to the number of
                // placeholders, at most three: 250 ms under ".0" shows ".2".
                if (code[0] == '.' && i > 0 && isDateCode(tokens[i - 1], 's')) {
                    int digits = int(code.size()) - 1;
                    long long part = msOfDay % 1000;
                    std::string thousandths = padded(part, 3);
                    out += "." + thousandths.substr(0, size_t(std::min(digits, 3)));
                } else {
                    out += code;
                }
                break;
            case Token::Kind::Date:
                if (code[0] == '[') {
                    // Elapsed codes count the full span, days included: 1.5 under "[h]" shows 36;
                    // width less the two brackets is the zero padding.
                    long long total = code[1] == 'h'   ? days * 24 + hour
                                      : code[1] == 'm' ? (days * 24 + hour) * 60 + minuteOfHour
                                                       : ((days * 24 + hour) * 60 + minuteOfHour) * 60 + second;
                    out += padded(total, width - 2);
                } else if (code[0] == 'y') {
                    // "yy" shows two digits (2026 as 26); "yyy" and longer show four.
                    out += width <= 2 ? padded(year % 100, 2) : padded(year, 4);
                } else if (code[0] == 'e') {
                    // In the Taiwanese locale 'e' counts from 1911, so 2026 shows 115; otherwise
                    // it is the plain year.
                    out += std::to_string(roc ? year - 1911 : year);
                } else if (code[0] == 'g') {
                    if (roc) out += "民國";
                } else if (code[0] == 'm' && minute[i]) {
                    out += padded(minuteOfHour, width);
                } else if (code[0] == 'm') {
                    // Month width picks the form: "m" 4, "mm" 04, "mmm" Apr, "mmmm" April, five or
                    // more letters the initial only.
                    if (width <= 2) {
                        out += padded(month, width);
                    } else if (width == 3) {
                        out += std::string(monthNames[month - 1]).substr(0, 3);
                    } else if (width == 4) {
                        out += monthNames[month - 1];
                    } else {
                        out += monthNames[month - 1][0];
                    }
                } else if (code[0] == 'd') {
                    // "ddd" is the weekday's three-letter name and "dddd" or longer its full name;
                    // one or two letters are the day number.
                    if (width <= 2) {
                        out += padded(day, width);
                    } else if (width == 3) {
                        out += std::string(dayNames[weekday]).substr(0, 3);
                    } else {
                        out += dayNames[weekday];
                    }
                } else if (code[0] == 'h') {
                    // On a twelve-hour clock 0 and 12 both show as 12; hours and seconds pad to at
                    // most two digits whatever the run's length.
                    long long shown = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
                    out += padded(shown, std::min(width, 2));
                } else if (code[0] == 's') {
                    out += padded(second, std::min(width, 2));
                }
                break;
        }
    }
    return out;
}

// The decimal digits of a magnitude, as a spreadsheet keeps a number: 15 significant digits,
// the rest rounded half away from zero. exponent is the power of ten of the first digit. The
// digits are taken from far more of the binary value than 15, so 1.005 (stored as
// 1.00499999999999989...) is 1.00500000000000 here, as the sheet shows it.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// Rounds the digits string to keep digits, half away from zero; a carry out of the first
// digit puts a "1" in front (one digit more) and raises exponent.
void roundDigitsAway(std::string& digits, size_t keep, int& exponent) {
    // Only the first dropped digit decides: "12345" kept to 4 is "1235"; "9995" kept to 3 carries
    // to "1000", and exponent rises by one.
    if (digits.size() <= keep) return;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return;
    for (size_t i = keep; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    ++exponent;
}

// "%.24e" prints one digit, a point and 24 more, which the string joins into 25 significant digits
// before rounding to 15.
Decimal decimalOf(double magnitude) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.24e", magnitude);
    Decimal d;
    d.digits = std::string(1, buffer[0]) + std::string(buffer + 2, 24);
    // The exponent follows the 'e' with its sign, so "e-03" parses as -3.
    d.exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    roundDigitsAway(d.digits, 15, d.exponent);
    return d;
}

// A finite magnitude with decimals digits after the point ("10.13" for 10.125 with 2):
// its 15 significant digits rounded half away from zero, as a spreadsheet shows it, not
// the binary value rounded half to even as printf does (10.12).
std::string fixedText(double magnitude, int decimals) {
    // Example: 10.125 with 2 gives digits "101250000000000", exponent 1, so whole "10" and
    // fraction "1250000000000".
    const size_t places = size_t(std::max(decimals, 0));
    std::string whole = "0", fraction;
    if (magnitude != 0) {
        const Decimal d = decimalOf(magnitude);
        if (d.exponent >= 0) {
            whole.clear();
            for (int i = 0; i <= d.exponent; ++i) whole += size_t(i) < d.digits.size() ? d.digits[size_t(i)] : '0';
            if (d.digits.size() > size_t(d.exponent) + 1) fraction = d.digits.substr(size_t(d.exponent) + 1);
        } else {
            // Below 1 the zeros after the point come from the exponent: 0.05 (exponent -2) gives
            // fraction "0" then the digits.
            fraction = std::string(size_t(-d.exponent - 1), '0') + d.digits;
        }
    }
    if (fraction.size() > places) {
        // The whole part and the kept fraction rounded as one run of digits.
        std::string all = whole + fraction;
        int carried = 0;
        // carried takes the extra leading digit's exponent change, which is not needed since whole
        // is cut from the front by the kept length.
        roundDigitsAway(all, whole.size() + places, carried);
        whole = all.substr(0, all.size() - places);
        fraction = all.substr(all.size() - places);
    }
    // Short fractions are padded with zeros to exactly places digits; zero places gives the whole
    // part alone.
    fraction.append(places - fraction.size(), '0');
    return places ? whole + "." + fraction : whole;
}

void groupThousands(std::string& digits) {
    // Inserts from the right every three digits: "1234567" becomes "1,234,567".
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
}

// Renders value (already made positive where the section carries its own sign) through
// the digit placeholders of a number section.
std::string renderNumber(double value, const std::vector<Token>& tokens, bool minus) {
    // Only the first Digits run with a real placeholder shapes the number; later runs such as the
    // exponent digits after "E+" are dropped.
    const Token* pattern = nullptr;
    int percents = 0;
    bool general = false, scientific = false;
    for (const Token& token : tokens) {
        if (token.kind == Token::Kind::Digits && !pattern &&
            token.text.find_first_of("0#?") != std::string::npos) {
            pattern = &token;
        }
        percents += token.kind == Token::Kind::Percent;
        general = general || token.kind == Token::Kind::General;
        scientific = scientific || token.kind == Token::Kind::Scientific;
    }
    // Each '%' in the section multiplies by 100 once: 0.125 under "0%" becomes 12.5, shown as 13.
    for (int i = 0; i < percents; ++i) value *= 100;

    std::string number;
    // Scientific sections and General without placeholders show the general text of the value in
    // place of the first placeholder.
    if (scientific || (general && !pattern)) {
        number = generalNumberText(value);
    } else if (pattern) {
        const std::string& code = pattern->text;
        size_t point = code.find('.');
        std::string whole = code.substr(0, point);
        std::string fraction = point == std::string::npos ? "" : code.substr(point + 1);
        // Commas after the last placeholder divide by a thousand each.
        size_t lastPlaceholder = code.find_last_of("0#?");
        // "#,##0," shows 1234567 as 1,235: each comma after the last placeholder divides by 1000
        // before rounding.
        for (size_t i = lastPlaceholder + 1; i < code.size(); ++i) {
            if (code[i] == ',') value /= 1000;
        }
        // Grouping applies only when a comma sits before the last whole placeholder, so a trailing
        // scaling comma does not also group.
        bool thousands = whole.find(',') != std::string::npos &&
                         whole.find(',') < whole.find_last_of("0#?");
        int minimumWhole = int(std::count(whole.begin(), whole.end(), '0'));
        // Fraction placeholders stop at the first other character; '0' among them are required,
        // '#' and '?' drop trailing zeros.
        int fractionDigits = int(fraction.find_first_not_of("0#?") == std::string::npos
                                     ? fraction.size()
                                     : fraction.find_first_not_of("0#?"));
        int requiredDigits = int(std::count(fraction.begin(), fraction.begin() + fractionDigits, '0'));

        std::string text = fixedText(value, fractionDigits);
        size_t dot = text.find('.');
        std::string wholeDigits = text.substr(0, dot);
        std::string fractionText = dot == std::string::npos ? "" : text.substr(dot + 1);
        while (int(fractionText.size()) > requiredDigits && fractionText.back() == '0') fractionText.pop_back();
        // With no required whole digit, as in "#.##", 0.5 shows as ".5".
        if (wholeDigits == "0" && minimumWhole == 0) wholeDigits.clear();
        if (int(wholeDigits.size()) < minimumWhole) wholeDigits.insert(0, size_t(minimumWhole) - wholeDigits.size(), '0');
        if (thousands) groupThousands(wholeDigits);
        number = wholeDigits;
        if (point != std::string::npos) number += "." + fractionText;
    }

    // The minus goes before everything, literals included, and only when the section does not
    // carry its own sign.
    std::string out = minus ? "-" : "";
    bool placed = false;
    for (const Token& token : tokens) {
        switch (token.kind) {
            case Token::Kind::Literal:
            case Token::Kind::Percent:
                out += token.text;
                break;
            case Token::Kind::Digits:
                if (&token == pattern) {
                    out += number;
                    placed = true;
                } else if (!pattern) {
                    out += token.text;
                }
                break;
            case Token::Kind::General:
            case Token::Kind::Scientific:
                if (!placed) {
                    out += number;
                    placed = true;
                }
                break;
            case Token::Kind::Date:
            case Token::Kind::AmPm:
                break;
        }
    }
    return out;
}

}  // namespace

// Bijective base 26 without a zero digit: 1 is "A", 26 "Z", 28 "AB"; zero or a negative column
// gives an empty name.
std::string columnName(int column) {
    std::string name;
    while (column > 0) {
        --column;
        name.insert(name.begin(), char('A' + column % 26));
        column /= 26;
    }
    return name;
}

std::string cellReference(int column, int row) { return columnName(column) + std::to_string(row); }

// Accepts an optional '$' before letters and digits ("$B$3"), letters in any case, at most three
// letters and seven digits; anything trailing fails.
bool parseCellReference(std::string_view reference, int& column, int& row) {
    size_t i = 0;
    if (i < reference.size() && reference[i] == '$') ++i;
    long long letters = 0, c = 0;
    while (i < reference.size() && std::isalpha(static_cast<unsigned char>(reference[i]))) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(reference[i])) - 'A' + 1);
        if (++letters > 3) return false;
        ++i;
    }
    if (i < reference.size() && reference[i] == '$') ++i;
    long long r = 0, digits = 0;
    while (i < reference.size() && std::isdigit(static_cast<unsigned char>(reference[i]))) {
        r = r * 10 + (reference[i] - '0');
        if (++digits > 7) return false;
        ++i;
    }
    // Both parts must be present, so "A" or "12" alone is refused, and column and row are only
    // written on success.
    if (i != reference.size() || letters == 0 || digits == 0) return false;
    if (c < 1 || c > maxColumns || r < 1 || r > maxRows) return false;
    column = int(c);
    row = int(r);
    return true;
}

std::string builtInNumberFormat(int id) {
    static const char* const byId[] = {
        "General", "0", "0.00", "#,##0", "#,##0.00",                                     // 0-4
        "\"$\"#,##0_);\\(\"$\"#,##0\\)", "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)",            // 5-6
        "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)",  // 7-8
        "0%", "0.00%", "0.00E+00", "# ?/?", "# ?\?/?\?",                                  // 9-13
        // 14 and 22 follow the system's short date, which in Taiwan is year/month/day.
        "yyyy/m/d", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM",         // 14-19
        "h:mm", "h:mm:ss", "yyyy/m/d h:mm", "", "", "", "", "",                           // 20-26
        "[$-404]e/m/d", "[$-404]e\"年\"m\"月\"d\"日\"", "[$-404]e\"年\"m\"月\"d\"日\"",  // 27-29
        "m/d/yy", "yyyy\"年\"m\"月\"d\"日\"", "hh\"時\"mm\"分\"", "hh\"時\"mm\"分\"ss\"秒\"",  // 30-33
        "上午/下午hh\"時\"mm\"分\"", "上午/下午hh\"時\"mm\"分\"ss\"秒\"", "[$-404]e/m/d",  // 34-36
        "#,##0 ;(#,##0)", "#,##0 ;[Red](#,##0)", "#,##0.00;(#,##0.00)",                   // 37-39
        "#,##0.00;[Red](#,##0.00)", "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",      // 40-41
        "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",                    // 42
        "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",                           // 43
        "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)",            // 44
        "mm:ss", "[h]:mm:ss", "mm:ss.0", "##0.0E+0", "@",                                 // 45-49
        "[$-404]e/m/d", "[$-404]e\"年\"m\"月\"d\"日\"", "上午/下午hh\"時\"mm\"分\"",         // 50-52
        "上午/下午hh\"時\"mm\"分\"ss\"秒\"", "[$-404]e\"年\"m\"月\"d\"日\"",                 // 53-54
        "上午/下午hh\"時\"mm\"分\"", "上午/下午hh\"時\"mm\"分\"ss\"秒\"", "[$-404]e/m/d",  // 55-57
        "[$-404]e\"年\"m\"月\"d\"日\"",                                                   // 58
    };
    // Ids past the table, and the empty entries inside it, give an empty code.
    if (id < 0 || id >= int(std::size(byId))) return "";
    return byId[id];
}

// Sections choose by sign: negative values take the second when there is one, zero the third when
// there are three; the fourth, for text, is never chosen.
std::string formatNumber(double value, std::string_view formatCode, bool date1904) {
    if (!std::isfinite(value)) return "#NUM!";
    std::vector<std::string> sections = splitSections(formatCode);
    size_t index = 0;
    bool ownSign = false;
    if (value < 0 && sections.size() >= 2) {
        index = 1;
        ownSign = true;
    } else if (value == 0 && sections.size() >= 3) {
        index = 2;
    }
    bool roc = false;
    std::vector<Token> tokens = tokenize(sections[index], roc);
    // An empty first section shows general text, but an empty negative or zero section shows
    // nothing, as "0;;" hides negatives and zeros.
    if (tokens.empty()) return index == 0 ? generalNumberText(value) : "";

    bool date = false;
    for (const Token& token : tokens) {
        date = date || token.kind == Token::Kind::Date || token.kind == Token::Kind::AmPm;
        roc = roc || (token.kind == Token::Kind::Date && token.text[0] == 'g');
    }
    if (date) {
        // Dates before the first day of the calendar cannot be shown as dates.
        if (value < 0) return generalNumberText(value);
        return renderDate(value, tokens, date1904, roc);
    }
    bool minus = value < 0 && !ownSign;
    return renderNumber(std::fabs(value), tokens, minus);
}

// Looks at the first section only; "h:mm" alone is not a date, while "mm/dd" or "mmm" are.
bool showsDate(std::string_view formatCode) {
    bool roc = false;
    for (const Token& token : tokenize(splitSections(formatCode)[0], roc)) {
        if (token.kind != Token::Kind::Date) continue;
        const char letter = token.text[0];
        // "m" and "mm" may be minutes; "mmm" and longer are always a month's name.
        if (letter == 'y' || letter == 'd' || letter == 'e' || letter == 'g' ||
            (letter == 'm' && token.text.size() >= 3))
            return true;
    }
    return false;
}

std::string generalNumberText(double value) {
    if (!std::isfinite(value)) return "#NUM!";
    if (value == 0) return "0";
    double magnitude = std::fabs(value);
    char buffer[64];
    // Whole numbers below 10^15 are exact in a double and print without a point: 42 gives "42".
    if (magnitude < 1e15 && value == std::trunc(value)) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    const std::string sign = value < 0 ? "-" : "";
    if (magnitude >= 1e-9 && magnitude < 1e15) {
        // Fifteen significant digits in all: 1/3 has 0 whole digits, so 15 decimals,
        // "0.333333333333333"; 0.0123 has -1 and 16 decimals, stripped to "0.0123".
        int wholeDigits = int(std::floor(std::log10(magnitude))) + 1;
        std::string text = fixedText(magnitude, std::max(0, 15 - wholeDigits));
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        return sign + text;
    }
    // Outside 1e-9 to 1e15 the text is scientific with trailing zeros removed: 1e20 gives "1E+20",
    // 1e-10 "1E-10".
    const Decimal d = decimalOf(magnitude);
    std::string mantissa = d.digits.substr(0, 1) + "." + d.digits.substr(1);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    std::snprintf(buffer, sizeof buffer, "E%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
    return sign + mantissa + buffer;
}
