// Query-building helpers of the typed layer (engine layer): the reference parameter of a
// dbQuery, the date fragments of zenkaTDateTime (declared in datetime.h, defined in
// queryhelpers.cpp), and dbTimeStamp, a C-library time value in seconds since 1970.
//
// Include this header wherever a query takes a dbReference<T> parameter: the template needs
// T's table descriptor, which query.h does not know.
//
// A typical date-range list with a sort by date:
//     dbQuery q;
//     q = zenkaTDateTime::queryBetween("transDate", from, to);   // ( transDate . stamp
//     q.add("and customer=").add(customer);                       //   between ‹from› and ‹to› )
//     q.add("order by").add(zenkaTDateTime::queryDescending("transDate"));
// from, to and customer are bound by address and must outlive the last select of q.
#pragma once

#include <cstdint>
#include <ctime>

#include "datetime.h"
#include "descriptor.h"
#include "query.h"
#include "reference.h"

template <class T>
dbQuery& dbQuery::addReference(dbReference<T>& ref) {
    return append(dbQueryElement::qVarReference, &ref, dbTableOf<T>::descriptor());
}

// Seconds since 1970-01-01 00:00 UTC. Kept as the C library's 64-bit time value, so that
// dates after January 2038 (a purge cutoff, a report's year) stay right.
class dbTimeStamp {
  public:
    explicit dbTimeStamp(int64_t seconds = 0) : seconds(seconds) {}
    // Local time, converted by mktime with daylight saving left to the library. A year above
    // 1900 is counted from 0 A.D., a smaller one as years since 1900 (110 is 2010); month is
    // 1..12. Fields out of range are normalised as mktime does (month 13 is January of the
    // next year).
    dbTimeStamp(int year, int month, int day, int hour, int minute, int second);

    static dbTimeStamp current();

    // Calendar year and month 1..12 of the value in local time.
    int year() const;
    int month() const;

    int64_t value() const { return seconds; }
    bool operator==(const dbTimeStamp& other) const { return seconds == other.seconds; }
    bool operator<(const dbTimeStamp& other) const { return seconds < other.seconds; }

  private:
    int64_t seconds;
};
