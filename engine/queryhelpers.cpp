// The date fragments of zenkaTDateTime and dbTimeStamp (see queryhelpers.h).
//
// Every word of a fragment is its own element: the query scanner ends a token at the end of
// each element, so "transDate" "." "stamp" "between" read as four tokens with no spaces.
#include "queryhelpers.h"

#include <ctime>

namespace {

dbQueryFragment stampPath(const char* field) {
    dbQueryFragment fragment;
    fragment.setPath(dbFieldPath(field, "stamp"));
    return fragment;
}

// append is used instead of add: after expression text, add would turn the next word into a string
// value.
dbQueryFragment& addWord(dbQueryFragment& fragment, const char* word) {
    return fragment.append(dbQueryElement::qExpression, word);
}

dbQueryFragment& addStamp(dbQueryFragment& fragment, const zenkaTDateTime& value) {
    // Only the address of value.stamp is bound. It is read at every evaluation, so the value must
    // outlive the query's use.
    return fragment.append(dbQueryElement::qVarReal8, &value.stamp);
}

}  // namespace

dbQueryFragment zenkaTDateTime::queryAscending(const char* field) {
    return stampPath(field);
}

dbQueryFragment zenkaTDateTime::queryDescending(const char* field) {
    dbQueryFragment fragment = stampPath(field);
    // The elements are "field" "." "stamp" "desc", four tokens.
    addWord(fragment, "desc");
    return fragment;
}

dbQueryFragment zenkaTDateTime::queryGreater(const char* field) const& {
    dbQueryFragment fragment = stampPath(field);
    addStamp(addWord(fragment, ">"), *this);
    return fragment;
}

dbQueryFragment zenkaTDateTime::queryEqual(const char* field) const& {
    dbQueryFragment fragment = stampPath(field);
    addStamp(addWord(fragment, "="), *this);
    return fragment;
}

dbQueryFragment zenkaTDateTime::queryBetween(const char* field, const zenkaTDateTime& from,
                                             const zenkaTDateTime& to) {
    dbQueryFragment fragment = stampPath(field);
    // The addresses of both from and to are bound, between expression words, as "between" value
    // "and" value.
    addStamp(addWord(fragment, "between"), from);
    addStamp(addWord(fragment, "and"), to);
    return fragment;
}

// ---------------------------------------------------------------------------------------------
// dbTimeStamp

dbTimeStamp::dbTimeStamp(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = {};
    // Years above 1900 are made relative to 1900: 2024 becomes 124. Smaller years are taken as
    // already relative, so 99 stands for 1999.
    t.tm_year = year > 1900 ? year - 1900 : year;
    // tm_mon counts from zero, so January (month 1) becomes 0.
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A value of -1 lets mktime decide itself whether daylight saving time applies.
    t.tm_isdst = -1;
    // mktime reads the fields as local time and normalises values out of range, so day 32 of
    // January becomes February 1.
    seconds = int64_t(std::mktime(&t));
}

dbTimeStamp dbTimeStamp::current() {
    return dbTimeStamp(int64_t(std::time(nullptr)));
}

namespace {

std::tm localFields(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm fields = {};
    // localtime_r fills the caller's struct, not a shared static one.
    localtime_r(&t, &fields);
    return fields;
}

}  // namespace

int dbTimeStamp::year() const {
    // tm_year counts from 1900, so 124 gives 2024.
    return localFields(seconds).tm_year + 1900;
}

int dbTimeStamp::month() const {
    return localFields(seconds).tm_mon + 1;
}
