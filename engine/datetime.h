// The date-time field type of the records, zenkaTDateTime, and the method trampolines through
// which queries call its methods on stored rows (engine layer).
//
// A date-time is one real8 `stamp`: whole days since 1899-12-30 00:00, the time of day as the
// fraction of a day. Dates before 1899-12-30 have negative stamps whose integer part names the
// day and whose fraction, taken without its sign, is still the time counted forward from that
// day's midnight: -1.25 is 1899-12-29 06:00, -0.5 is 1899-12-30 12:00. -1.0 (1899-12-29 00:00)
// is the program's mark for "no date"; some tables use 0 (1899-12-30) for "not set".
//
// Decoding first rounds the value to whole milliseconds, so date and time always agree: a
// stamp at 23:59:59.9996 is the next day 00:00:00.000. Decodable values lie from 0001-01-01
// 00:00:00.000 to 9999-12-31 23:59:59.999 after that rounding. Any other stamp (NaN, an
// infinity, a date outside those years) decodes to 0 in every part: year, month, day,
// dayOfYear, dayOfWeek, hour, minute and second are all 0, formatDate gives "0/00/00" and
// timeText "00:00". No result depends on the user's locale; only now() and today() read the
// local time zone, through one clock function.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "descriptor.h"
#include "exception.h"
#include "fileformat.h"

// The method R T::method() const of a structure type T, called on a stored row. The slow form
// fetches the structure's stored components into a default-constructed T through the
// descriptor layer; the field's stored offset is that of the structure's first component.
template <class T, class R>
class dbMethodTrampoline : public dbAnyMethodTrampoline {
  public:
    using Method = R (T::*)() const;

    dbMethodTrampoline(dbFieldDescriptor* field, Method method)
        : dbAnyMethodTrampoline(field), method(method) {}

    void invoke(char* row, void* result) override {
        T value;
        fetchRecord(field->components, &value, row);
        R r = (value.*method)();
        std::memcpy(result, &r, sizeof r);
    }

    // Replaces this trampoline (which it deletes) by the form that reads the stored bytes.
    dbAnyMethodTrampoline* makeFast() override;

  protected:
    Method method;
};

// The form the layout installs when T's stored layout equals its class layout: the method runs
// on the bytes of the structure as they lie in the row, with no fetch. The bytes are copied
// into a T rather than used through a cast, since a row need not be aligned for T; T must be
// trivially copyable and end with its last stored component. Like a fetch, it reads nothing
// beyond the size word of the row's header (dbException(0) for a row too short).
template <class T, class R>
class dbMethodFastTrampoline : public dbMethodTrampoline<T, R> {
  public:
    static_assert(std::is_trivially_copyable_v<T>);
    using dbMethodTrampoline<T, R>::dbMethodTrampoline;

    void invoke(char* row, void* result) override {
        dbFormat::dbRecordHeader header;
        std::memcpy(&header, row, sizeof header);
        uint64_t offset = uint64_t(this->field->storedOffset);
        if (offset + sizeof(T) > header.size) throw dbException(0);
        T value;
        std::memcpy(static_cast<void*>(&value), row + offset, sizeof(T));
        R r = (value.*(this->method))();
        std::memcpy(result, &r, sizeof r);
    }
};

template <class T, class R>
dbAnyMethodTrampoline* dbMethodTrampoline<T, R>::makeFast() {
    auto* fast = new dbMethodFastTrampoline<T, R>(field, method);
    delete this;
    return fast;
}

class dbQueryFragment;

class zenkaTDateTime {
  public:
    double stamp;

    // No date.
    zenkaTDateTime() : stamp(-1.0) {}
    zenkaTDateTime(double value) : stamp(value) {}
    // The date at the time of day. A second of 59 carries 999 milliseconds, so that an end of
    // range at hh:mm:59 covers its whole last second; other seconds carry none. Throws
    // std::invalid_argument for a date outside 0001-01-01..9999-12-31 or a time outside
    // 00:00:00..23:59:59.
    zenkaTDateTime(int year, int month, int day, int hour, int minute, int second);

    // The current local date and time, to the millisecond; today() is its 00:00.
    static zenkaTDateTime now();
    static zenkaTDateTime today();
    // Replaces the clock behind now() and today() (a function returning a stamp of local
    // time); null restores the system clock.
    static void setClock(double (*clock)());

    zenkaTDateTime& operator=(double value) {
        stamp = value;
        return *this;
    }
    // Explicit, since with the implicit construction from a real d == 0.0 would be ambiguous.
    explicit operator double() const { return stamp; }
    // The stamp shifted back by a number of days, as a plain real.
    double operator-(double days) const { return stamp - days; }
    bool operator>(const zenkaTDateTime& other) const { return stamp > other.stamp; }
    bool operator<(const zenkaTDateTime& other) const { return stamp < other.stamp; }
    bool operator==(const zenkaTDateTime& other) const { return stamp == other.stamp; }
    bool operator!=(const zenkaTDateTime& other) const { return stamp != other.stamp; }

    // The query-callable methods (see the file comment for stamps that do not decode).
    int year() const;
    int month() const;  // 1..12
    int day() const;    // 1..31
    // The days since January 1 00:00 of the stamp's year plus 1, rounded to the nearest whole
    // number with halves to even: the time of day counts, so January 1 at 06:00 gives 1, at
    // 12:00 and 18:00 2, and December 31 after 12:00 gives 366 (367 in a leap year).
    int dayOfYear() const;
    int dayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
    int hour() const;       // 0..23
    int minute() const;     // 0..59
    int second() const;     // 0..59, milliseconds dropped

    // "YYYY/MM/DD", the year without padding (999/03/07); dateText is the same text.
    std::string formatDate() const;
    std::string dateText() const { return formatDate(); }
    // "hh:mm", 24-hour clock.
    std::string timeText() const;

    // The date of "YYYY?MM?DD..." (characters 1-4, 6-7, 9-10; the rest is not looked at) at
    // 00:00. A number that does not convert or an impossible date throws
    // std::invalid_argument and leaves the value unchanged.
    void setIsoDate(std::string_view text);
    // The time "hh:mm..." (characters 1-2 and 4-5) with second 0 on the same date. False, value
    // unchanged, when the third character is not ':' or a number does not convert; a number
    // that converts but is no time of day (25:00) throws std::invalid_argument.
    bool setHoursMinutes(std::string_view text);
    // The time "hh:mm:ss", exactly 8 characters, on the same date (second 59 with 999
    // milliseconds). Refusals as setHoursMinutes.
    bool setIsoTime(std::string_view text);

    // Query fragments over the date member `field` of the queried record, for dbQuery::add
    // and dbQuery::operator= (defined in queryhelpers.cpp; include queryhelpers.h). The sort
    // keys read "field . stamp" [desc]; the conditions bind the stamp of this value (of from
    // and to) by address, so the values must outlive the query's last select: binding a
    // temporary does not compile.
    static dbQueryFragment queryAscending(const char* field);
    static dbQueryFragment queryDescending(const char* field);
    dbQueryFragment queryGreater(const char* field) const&;
    dbQueryFragment queryGreater(const char* field) const&& = delete;
    dbQueryFragment queryEqual(const char* field) const&;
    dbQueryFragment queryEqual(const char* field) const&& = delete;
    static dbQueryFragment queryBetween(const char* field, const zenkaTDateTime& from,
                                        const zenkaTDateTime& to);
    static dbQueryFragment queryBetween(const char*, const zenkaTDateTime&&,
                                        const zenkaTDateTime&) = delete;
    static dbQueryFragment queryBetween(const char*, const zenkaTDateTime&,
                                        const zenkaTDateTime&&) = delete;
    static dbQueryFragment queryBetween(const char*, const zenkaTDateTime&&,
                                        const zenkaTDateTime&&) = delete;

    // The describe ring of the type: `stamp` (real8, hashed and T-tree, which a table only
    // keeps for the index kinds its date field asks for), then the methods year, month, day,
    // dayOfYear, dayOfWeek, hour, minute and second, each of type int4 with its trampoline.
    // Rows keep a stamp at a multiple of 8 after a 12-byte header, so a date member at its
    // natural alignment never lies where the layout wants it for the fast form: ordinary
    // record classes get the slow form; only a class packed to 4 bytes gets the fast one.
    static dbFieldDescriptor* describeComponents();
};

static_assert(sizeof(zenkaTDateTime) == 8 && alignof(zenkaTDateTime) == 8);
static_assert(std::is_trivially_copyable_v<zenkaTDateTime>);

// A zenkaTDateTime member: a structure with the components of describeComponents.
dbFieldDescriptor* describeDateTimeField(dbFieldDescriptor* fd);

// --- the calendar behind the type: proleptic Gregorian, stamps as above ---

// The stamp of a date at 00:00; std::invalid_argument ("Invalid argument to date encode")
// outside 0001-01-01..9999-12-31 or for a day the month does not have.
double dbEncodeDate(int year, int month, int day);
// The fraction of a day; std::invalid_argument ("Invalid argument to time encode") unless
// hour < 24, minute < 60, second < 60 and millisecond < 1000, all not negative.
double dbEncodeTime(int hour, int minute, int second, int millisecond);
// An encoded date and time of day combined so that they decode again: added to a date on or
// after 1899-12-30, taken away from an earlier (negative) one.
double dbCombineDateTime(double date, double time);
