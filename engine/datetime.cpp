// The date-time field type: calendar decoding and encoding of stamps, the query-callable
// methods, text forms and setters, the clock, and the type's describe ring (engine layer).
#include "datetime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

// Milliseconds in one day; stamps count days as the integer part and the time of day as the
// fraction, so this scales between the two.
constexpr int64_t msPerDay = 86400000;
constexpr int64_t firstDay = -693593;  // 0001-01-01
constexpr int64_t lastDay = 2958465;   // 9999-12-31
constexpr int64_t daysTo1970 = 25569;  // 1899-12-30 .. 1970-01-01

// Division rounded toward negative infinity instead of toward zero, e.g. floorDiv(-1, 7) is -1 and
// floorMod(-1, 7) is 6; the calendar math relies on this for dates before the era starts.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1899-12-30 of a proleptic Gregorian date (400-year eras, March-based years).
int64_t daysFromCivil(int64_t y, int m, int d) {
    // January and February count as months 11 and 12 of the previous year, so a leap day falls at
    // the end of the shifted year.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Day within the March-based year: March 1 gives 0, and January (shifted month 10) starts at
    // (1530 + 2) / 5 = 306.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 719468 gives days since 1970-01-01, and adding daysTo1970 moves the origin to
    // 1899-12-30; for 1899-12-30 the terms sum to 693899 - 719468 + 25569 = 0.
    return era * 146097 + doe - 719468 + daysTo1970;
}

struct Civil {
    int year, month, day;
};

Civil civilFromDays(int64_t days) {
    // Inverse of daysFromCivil: shifts back to a March-based count so whole 400-year eras can be
    // split off.
    const int64_t z = days - daysTo1970 + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Year of era in 0..399, corrected for the leap days that the 4-, 100- and 400-year rules add.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 belong to the next civil year, which undoes the shift in daysFromCivil.
    return {int(yoe + era * 400 + (m <= 2)), m, d};
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// A stamp taken apart; all zero when it does not decode.
struct Decoded {
    int year = 0, month = 0, day = 0, dayOfWeek = 0;
    int hour = 0, minute = 0, second = 0;
    int dayOfYear = 0;
};

Decoded decode(double stamp) {
    Decoded r;
    // Bounds a little wider than the decodable range, so that the conversions below never see
    // a value an int64_t cannot hold; the exact limits are checked on the whole days.
    if (!std::isfinite(stamp) || stamp < double(firstDay - 2) || stamp > double(lastDay + 2)) {
        return r;
    }
    // The time elapsed since 1899-12-30 00:00: the same as the stamp from that day on; before
    // it the fraction counts forward from the day the integer part names.
    const double whole = std::trunc(stamp);
    const double linear = whole + std::fabs(stamp - whole);
    // Rounded to the nearest millisecond; for stamp -1.25, linear is -0.75, so days becomes -1 and
    // timeMs six hours: 1899-12-29 06:00.
    const auto ms = int64_t(std::nearbyint(linear * double(msPerDay)));
    const int64_t days = floorDiv(ms, msPerDay);
    // The exact range check is on whole days, so a time late on 9999-12-31 still decodes.
    if (days < firstDay || days > lastDay) return r;
    const int64_t timeMs = ms - days * msPerDay;

    const Civil c = civilFromDays(days);
    r.year = c.year;
    r.month = c.month;
    r.day = c.day;
    // Day 0 gives floorMod(6, 7) + 1 = 7, so the numbering runs 1 for Sunday to 7 for Saturday.
    r.dayOfWeek = int(floorMod(days + 6, 7)) + 1;  // 1899-12-30 was a Saturday
    r.hour = int(timeMs / 3600000);
    r.minute = int(timeMs / 60000 % 60);
    r.second = int(timeMs / 1000 % 60);
    // Unrounded, so the time of day counts as in the stamp itself; the result lies in 1..367.
    // nearbyint in the default rounding mode: halves go to the even number.
    const double jan1 = double(daysFromCivil(c.year, 1, 1));
    // For example, January 1 at 18:00 gives 1.75, which rounds to 2; a late hour on December 31 of
    // a leap year reaches 367.
    r.dayOfYear = int(std::nearbyint(linear - jan1 + 1.0));
    return r;
}

// Decimal integer text: optional leading blanks, optional sign, digits, nothing else.
bool parseInt(std::string_view text, int& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') i++;
    if (i < text.size() && text[i] == '+') i++;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    // A single '+' is consumed by hand because from_chars rejects it; a second '+' or an empty
    // rest fails here.
    if (begin == end || *begin == '+') return false;
    auto [p, ec] = std::from_chars(begin, end, value);
    // Fails on overflow of int, on trailing characters and on text that holds only a '-'.
    return ec == std::errc() && p == end;
}

// Characters from..from+count-1 (counted from 1), cut short at the end of the text.
std::string_view slice(std::string_view text, size_t from, size_t count) {
    // from of 0 wraps to the largest size_t and yields an empty view, as does a start past the
    // end; substr clamps count to what remains.
    return from - 1 < text.size() ? text.substr(from - 1, count) : std::string_view();
}

int toInt(std::string_view text) {
    int value;
    if (!parseInt(text, value)) {
        throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
    }
    return value;
}

// Local time: the one place that reads the time zone.
double systemClock() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    const double date =
        double(daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    // A leap second reported as 60 is held at 59, because dbEncodeTime rejects 60.
    const double time = dbEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                                     int(ts.tv_nsec / 1000000));
    return dbCombineDateTime(date, time);
}

// Shared by now() and today(); setClock swaps it, for example to give tests a fixed time.
double (*currentClock)() = systemClock;

}  // namespace

// Throws for a day the month lacks, such as February 29 in a year that is not leap.
double dbEncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month)) {
        throw std::invalid_argument("Invalid argument to date encode");
    }
    return double(daysFromCivil(year, month, day));
}

double dbEncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        millisecond < 0 || millisecond >= 1000) {
        throw std::invalid_argument("Invalid argument to time encode");
    }
    // Fraction of a day in [0, 1), e.g. 12:00:00.000 gives 0.5.
    return double(((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond) /
           double(msPerDay);
}

// Before day 0 the time is subtracted, matching decode: date -1 with time 0.25 gives -1.25, which
// decodes as 1899-12-29 06:00.
double dbCombineDateTime(double date, double time) { return date < 0 ? date - time : date + time; }

// ---------------------------------------------------------------------------------------------

zenkaTDateTime::zenkaTDateTime(int year, int month, int day, int hour, int minute, int second)
    : stamp(dbCombineDateTime(dbEncodeDate(year, month, day),
                              dbEncodeTime(hour, minute, second, second == 59 ? 999 : 0))) {}

zenkaTDateTime zenkaTDateTime::now() { return zenkaTDateTime(currentClock()); }

// The time of day is dropped; if the clock returns a stamp that does not decode, the zero year
// makes dbEncodeDate throw.
zenkaTDateTime zenkaTDateTime::today() {
    Decoded d = decode(currentClock());
    return zenkaTDateTime(dbEncodeDate(d.year, d.month, d.day));
}

void zenkaTDateTime::setClock(double (*clock)()) {
    // Passing null restores the system clock.
    currentClock = clock != nullptr ? clock : systemClock;
}

// Each accessor decodes the whole stamp again and returns 0 for a stamp outside the decodable
// range.
int zenkaTDateTime::year() const { return decode(stamp).year; }
int zenkaTDateTime::month() const { return decode(stamp).month; }
int zenkaTDateTime::day() const { return decode(stamp).day; }
int zenkaTDateTime::dayOfYear() const { return decode(stamp).dayOfYear; }
int zenkaTDateTime::dayOfWeek() const { return decode(stamp).dayOfWeek; }
int zenkaTDateTime::hour() const { return decode(stamp).hour; }
int zenkaTDateTime::minute() const { return decode(stamp).minute; }
int zenkaTDateTime::second() const { return decode(stamp).second; }

std::string zenkaTDateTime::formatDate() const {
    const Decoded d = decode(stamp);
    char text[32];
    // Gives for example 2024/05/07, or 0/00/00 when the stamp does not decode.
    std::snprintf(text, sizeof text, "%d/%02d/%02d", d.year, d.month, d.day);
    return text;
}

std::string zenkaTDateTime::timeText() const {
    const Decoded d = decode(stamp);
    char text[16];
    // Hours and minutes only, e.g. 07:30; seconds are not shown.
    std::snprintf(text, sizeof text, "%02d:%02d", d.hour, d.minute);
    return text;
}

void zenkaTDateTime::setIsoDate(std::string_view text) {
    // Fields are read at fixed positions 1-4, 6-7 and 9-10; the separators between them are not
    // checked, and short or non-numeric text makes toInt throw.
    const int y = toInt(slice(text, 1, 4));
    const int m = toInt(slice(text, 6, 2));
    const int d = toInt(slice(text, 9, 2));
    // The whole stamp is replaced, so any time of day is lost.
    stamp = dbEncodeDate(y, m, d);
}

bool zenkaTDateTime::setHoursMinutes(std::string_view text) {
    int h, m;
    // Only the colon at the third character is checked; characters after the two minute digits are
    // ignored.
    if (text.size() < 3 || text[2] != ':') return false;
    if (!parseInt(slice(text, 1, 2), h) || !parseInt(slice(text, 4, 2), m)) return false;
    const Decoded d = decode(stamp);
    // Seconds become 0; an hour or minute out of range throws from the constructor instead of
    // returning false.
    stamp = zenkaTDateTime(d.year, d.month, d.day, h, m, 0).stamp;
    return true;
}

bool zenkaTDateTime::setIsoTime(std::string_view text) {
    int h, m, s;
    // Exactly HH:MM:SS; as in the constructor, a second of 59 is stored with 999 milliseconds
    // added.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    if (!parseInt(slice(text, 1, 2), h) || !parseInt(slice(text, 4, 2), m) ||
        !parseInt(slice(text, 7, 2), s)) {
        return false;
    }
    const Decoded d = decode(stamp);
    stamp = zenkaTDateTime(d.year, d.month, d.day, h, m, s).stamp;
    return true;
}

// ---------------------------------------------------------------------------------------------

dbFieldDescriptor* zenkaTDateTime::describeComponents() {
    using Trampoline = dbMethodTrampoline<zenkaTDateTime, int>;
    // The int accessors exposed by name as method fields alongside the stored stamp.
    static const struct {
        const char* name;
        Trampoline::Method method;
    } methods[] = {
        {"year", &zenkaTDateTime::year},
        {"month", &zenkaTDateTime::month},
        {"day", &zenkaTDateTime::day},
        {"dayOfYear", &zenkaTDateTime::dayOfYear},
        {"dayOfWeek", &zenkaTDateTime::dayOfWeek},
        {"hour", &zenkaTDateTime::hour},
        {"minute", &zenkaTDateTime::minute},
        {"second", &zenkaTDateTime::second},
    };
    // The ring starts with the stored stamp as an 8-byte real field, hashed and indexed; each
    // method field is appended after it.
    dbFieldDescriptor* ring = describeReal8Field(new dbFieldDescriptor(
        "stamp", offsetof(zenkaTDateTime, stamp), sizeof(double), dbHashed | dbIndexed));
    for (const auto& m : methods) {
        appendFieldRing(ring, describeMethodField(new dbFieldDescriptor(m.name), dbFormat::tpInt4,
                                                  new Trampoline(nullptr, m.method)));
    }
    return ring;
}

dbFieldDescriptor* describeDateTimeField(dbFieldDescriptor* fd) {
    // The field's application size must equal the size of zenkaTDateTime before its components are
    // described as a structure.
    dbAssert(fd->appSize == int(sizeof(zenkaTDateTime)));
    return describeStructureField(fd, zenkaTDateTime::describeComponents());
}
