// Tests of the date-time field type (engine layer): the query-callable methods over a table of
// stamps at month, year and leap-year edges, before 1899-12-30, near midnight and out of range;
// the calendar over every day of years 1..9999; the stored layout of date fields and the slow
// and fast method trampolines on stored rows; encoding, text forms, setters and the clock.
#include "datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "descriptor.h"
#include "fileformat.h"
#include "symbols.h"

using namespace dbFormat;

namespace {

// A stamp from whole days since 1899-12-30 and a time of day: the time counts forward from
// that day's midnight, also for days before 1899-12-30 (negative stamps).
double stampOf(int days, int h = 0, int m = 0, int s = 0, double ms = 0) {
    double fraction = (((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
    return days < 0 ? days - fraction : days + fraction;
}

struct Expected {
    const char* what;
    double stamp;
    int year, month, day, dayOfYear, dayOfWeek, hour, minute, second;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Day numbers: 1899-12-30 is 0, 2010-01-01 40179, 2023-12-31 45291, 2024-02-29 45351,
// 2024-12-31 45657, 1900-02-28 60, 2000-02-29 36585, 2100-02-28 73109, 1800-01-01 -36522,
// 0001-01-01 -693593, 9999-12-31 2958465.
const std::vector<Expected>& cases() {
    static const std::vector<Expected> table = {
        {"no date", -1.0, 1899, 12, 29, 363, 6, 0, 0, 0},
        {"not set", 0.0, 1899, 12, 30, 364, 7, 0, 0, 0},
        {"Jan 1 06:00", stampOf(40179, 6), 2010, 1, 1, 1, 6, 6, 0, 0},
        {"Jan 1 12:00: 1.5 rounds to 2", stampOf(40179, 12), 2010, 1, 1, 2, 6, 12, 0, 0},
        {"Jan 1 18:00", stampOf(40179, 18), 2010, 1, 1, 2, 6, 18, 0, 0},
        {"Jan 2 12:00: 2.5 rounds to 2", stampOf(40180, 12), 2010, 1, 2, 2, 7, 12, 0, 0},
        {"Jan 3 12:00: 3.5 rounds to 4", stampOf(40181, 12), 2010, 1, 3, 4, 1, 12, 0, 0},
        {"leap day, milliseconds dropped", stampOf(45351, 10, 20, 30, 700), 2024, 2, 29, 60, 5, 10,
         20, 30},
        {"a hair before midnight is midnight", 45351 - 1e-9, 2024, 2, 29, 60, 5, 0, 0, 0},
        {"last second of a year", stampOf(45291, 23, 59, 59), 2023, 12, 31, 366, 1, 23, 59, 59},
        {"23:59:59.9994 stays", stampOf(45291, 23, 59, 59, 999.4), 2023, 12, 31, 366, 1, 23, 59,
         59},
        {"23:59:59.9996 is the next year", stampOf(45291, 23, 59, 59, 999.6), 2024, 1, 1, 1, 2, 0,
         0, 0},
        {"Dec 31 of a leap year", 45657.0, 2024, 12, 31, 366, 3, 0, 0, 0},
        {"1900 is no leap year", 60.0, 1900, 2, 28, 59, 4, 0, 0, 0},
        {"1900-03-01", 61.0, 1900, 3, 1, 60, 5, 0, 0, 0},
        {"2000 is a leap year", 36585.0, 2000, 2, 29, 60, 3, 0, 0, 0},
        {"2100 is no leap year", 73109.0, 2100, 2, 28, 59, 1, 0, 0, 0},
        {"2100-03-01", 73110.0, 2100, 3, 1, 60, 2, 0, 0, 0},
        {"1899-12-29 12:00", stampOf(-1, 12), 1899, 12, 29, 364, 6, 12, 0, 0},
        {"1899-12-29 23:59:59.9996 is 1899-12-30", stampOf(-1, 23, 59, 59, 999.6), 1899, 12, 30,
         364, 7, 0, 0, 0},
        {"-0.5 is 1899-12-30 12:00", -0.5, 1899, 12, 30, 364, 7, 12, 0, 0},
        {"1800-01-01 06:30", stampOf(-36522, 6, 30), 1800, 1, 1, 1, 4, 6, 30, 0},
        {"first day", -693593.0, 1, 1, 1, 1, 2, 0, 0, 0},
        {"last millisecond", stampOf(2958465, 23, 59, 59, 999), 9999, 12, 31, 366, 6, 23, 59, 59},
        // Nothing decodes outside the years 1..9999: every part is 0.
        {"day before the first", -693594.0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"rounds into the year 10000", stampOf(2958465, 23, 59, 59, 999.6), 0, 0, 0, 0, 0, 0, 0, 0},
        {"year 10000", 2958466.0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"huge", 1e300, 0, 0, 0, 0, 0, 0, 0, 0},
        {"huge negative", -1e300, 0, 0, 0, 0, 0, 0, 0, 0},
        {"infinity", inf, 0, 0, 0, 0, 0, 0, 0, 0},
        {"negative infinity", -inf, 0, 0, 0, 0, 0, 0, 0, 0},
        {"NaN", nan, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    return table;
}

TEST(DateTimeMethods, DecodeEveryEdgeOfTheTable) {
    for (const Expected& c : cases()) {
        SCOPED_TRACE(c.what);
        zenkaTDateTime d(c.stamp);
        EXPECT_EQ(d.year(), c.year);
        EXPECT_EQ(d.month(), c.month);
        EXPECT_EQ(d.day(), c.day);
        EXPECT_EQ(d.dayOfYear(), c.dayOfYear);
        EXPECT_EQ(d.dayOfWeek(), c.dayOfWeek);
        EXPECT_EQ(d.hour(), c.hour);
        EXPECT_EQ(d.minute(), c.minute);
        EXPECT_EQ(d.second(), c.second);
    }
    EXPECT_EQ(zenkaTDateTime().stamp, -1.0);
}

// Every day of the years 1..9999 decodes to the date that encodes to it, dates follow each other
// in calendar order and the weekday advances by one.
TEST(DateTimeMethods, EveryDayRoundTripsInCalendarOrder) {
    int prevKey = 0, prevDow = 1;  // 0000-12-31 would have been a Sunday
    for (int n = -693593; n <= 2958465; n++) {
        zenkaTDateTime d{double(n)};
        int y = d.year(), m = d.month(), day = d.day(), dow = d.dayOfWeek();
        int key = (y * 100 + m) * 100 + day;
        double encoded = -1e9;
        try {
            encoded = dbEncodeDate(y, m, day);
        } catch (const std::invalid_argument&) {
        }
        if (encoded != n || key <= prevKey || dow != prevDow % 7 + 1) {
            ADD_FAILURE() << "day " << n << " decodes to " << key << " weekday " << dow;
            break;
        }
        prevKey = key;
        prevDow = dow;
    }
}

// ---------------------------------------------------------------------------------------------
// Date fields in tables

const char* interned(const char* text) {
    dbSymbolTable::addSymbol(text, 0, true);
    return text;
}

#define FIELD(cls, member, flags) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), flags)

std::unique_ptr<dbTableDescriptor> build(const char* name, size_t classSize,
                                         dbDescribeFunc describe) {
    testing::internal::CaptureStderr();
    auto t = std::make_unique<dbTableDescriptor>(name, nullptr, classSize, describe);
    testing::internal::GetCapturedStderr();
    return t;
}

// The record app stored as a whole row over stale bytes, header first.
std::vector<char> storeRow(const dbTableDescriptor& t, const void* app) {
    size_t size = storedRecordSize(t.columns, app, t.fixedSize);
    std::vector<char> row(size, char(0x5A));
    dbRecordHeader header = {uint32_t(size), 0, 0};
    std::memcpy(row.data(), &header, sizeof header);
    storeRecord(t.columns, row.data(), app, t.fixedSize);
    return row;
}

struct TwoDates {
    zenkaTDateTime a;
    int32_t id;
    zenkaTDateTime b;
};

TEST(DateTimeField, StoresEightBytesAlignedToEightFollowedByTheMethods) {
    auto t = build("TwoDates", sizeof(TwoDates), [] {
        return appendFieldRing(appendFieldRing(describeDateTimeField(FIELD(TwoDates, a, 0)),
                                               describeInt4Field(FIELD(TwoDates, id, 0))),
                               describeDateTimeField(FIELD(TwoDates, b, dbHashed)));
    });
    dbFieldDescriptor* a = t->findColumn(interned("a"));
    dbFieldDescriptor* b = t->findColumn(interned("b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->type, tpStructure);
    EXPECT_EQ(a->storedOffset, 16);  // after the 12-byte header, aligned to 8
    EXPECT_EQ(t->findColumn(interned("id"))->storedOffset, 24);
    EXPECT_EQ(b->storedOffset, 32);
    EXPECT_EQ(t->fixedSize, 40u);
    EXPECT_EQ(t->nFields, 5);  // a, a.stamp, id, b, b.stamp: the methods store nothing
    for (dbFieldDescriptor* f : {a, b}) {
        EXPECT_EQ(f->storedSize, 8);
        EXPECT_EQ(f->alignment, 8);
    }

    const char* names[] = {"stamp",     "year", "month",  "day",   "dayOfYear",
                           "dayOfWeek", "hour", "minute", "second"};
    dbFieldDescriptor* c = b->components;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(c->name, interned(name));
        EXPECT_EQ(c->storedOffset, 32);
        if (c == b->components) {
            EXPECT_EQ(c->type, tpReal8);
            EXPECT_STREQ(c->pathName, "b.stamp");
            EXPECT_FALSE(c->isMethod());
        } else {
            EXPECT_EQ(c->type, tpMethodFirst + tpInt4);
            EXPECT_TRUE(c->isMethod());
        }
        c = c->next;
    }
    EXPECT_EQ(c, b->components);
    // The stamp's own index flags give only the kinds the date field asked for.
    EXPECT_EQ(t->hashedFields, b->components);
    EXPECT_EQ(t->hashedFields->nextHashed, nullptr);
    EXPECT_EQ(t->treeIndexedFields, nullptr);
}

struct Dated {  // `when` at 8 in the class, 16 in the row: not 8 + 12, so the slow form
    int32_t id;
    zenkaTDateTime when;
};

dbFieldDescriptor* describeDated() {
    return appendFieldRing(describeInt4Field(FIELD(Dated, id, 0)),
                           describeDateTimeField(FIELD(Dated, when, dbHashed | dbIndexed)));
}

// The class { int32_t id; zenkaTDateTime when; } packed to 4 bytes: `when` at 4 in the record
// object and 16 = 4 + 12 in the row, so the layout installs the fast form. Described by hand
// and filled as bytes, so that no zenkaTDateTime is ever made at the misaligned address.
dbFieldDescriptor* describePackedDated() {
    return appendFieldRing(
        describeInt4Field(new dbFieldDescriptor("id", 0, 4, 0)),
        describeDateTimeField(new dbFieldDescriptor("when", 4, 8, dbHashed | dbIndexed)));
}
constexpr size_t packedDatedSize = 12;

using FastForm = dbMethodFastTrampoline<zenkaTDateTime, int>;

// Calls every method component of the record's date field on the row.
std::vector<int> invokeAll(const dbTableDescriptor& t, std::vector<char>& row) {
    std::vector<int> results;
    dbFieldDescriptor* stamp = t.findColumn(interned("when"))->components;
    for (dbFieldDescriptor* m = stamp->next; m != stamp; m = m->next) {
        int result = -12345;
        m->method->invoke(row.data(), &result);
        results.push_back(result);
    }
    return results;
}

bool allFast(const dbTableDescriptor& t) {
    dbFieldDescriptor* stamp = t.findColumn(interned("when"))->components;
    bool fast = true;
    for (dbFieldDescriptor* m = stamp->next; m != stamp; m = m->next) {
        EXPECT_EQ(m->method->field, m);
        fast = fast && dynamic_cast<FastForm*>(m->method) != nullptr;
    }
    return fast;
}

TEST(DateTimeField, SlowAndFastTrampolinesAgreeWithTheMethodsOnStoredRows) {
    auto slow = build("Dated", sizeof(Dated), describeDated);
    auto fast = build("PackedDated", packedDatedSize, describePackedDated);
    EXPECT_FALSE(allFast(*slow));
    EXPECT_TRUE(allFast(*fast));

    for (const Expected& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<int> expected = {c.year,      c.month, c.day,    c.dayOfYear,
                                           c.dayOfWeek, c.hour,  c.minute, c.second};
        Dated d;
        d.id = 7;
        d.when = c.stamp;
        alignas(8) char packed[packedDatedSize];
        std::memcpy(packed, &d.id, 4);
        std::memcpy(packed + 4, &c.stamp, 8);
        std::vector<char> slowRow = storeRow(*slow, &d);
        std::vector<char> fastRow = storeRow(*fast, packed);
        EXPECT_EQ(invokeAll(*slow, slowRow), expected);
        EXPECT_EQ(invokeAll(*fast, fastRow), expected);
    }

    // A row too short to hold the stamp: both forms refuse it and read nothing beyond it.
    for (auto* t : {slow.get(), fast.get()}) {
        std::vector<char> row(20, char(0x5A));
        dbRecordHeader header = {20, 0, 0};  // ends in the middle of the stamp at 16
        std::memcpy(row.data(), &header, sizeof header);
        int result = 0;
        dbFieldDescriptor* year = t->findColumn(interned("when"))->components->next;
        EXPECT_THROW(year->method->invoke(row.data(), &result), dbException);
    }
}

// ---------------------------------------------------------------------------------------------
// Encoding, text forms, setters and the clock

TEST(DateTimeValue, EncodesDateAndTimeWithTheLastSecondCoveredWhole) {
    EXPECT_EQ(zenkaTDateTime(2010, 3, 7, 23, 59, 59).stamp, 40244 + 86399999 / 86400000.0);
    EXPECT_EQ(zenkaTDateTime(2010, 3, 7, 23, 59, 58).stamp, 40244 + 86398000 / 86400000.0);
    // Before 1899-12-30 the time still counts forward, so the value decodes to what was asked.
    zenkaTDateTime early(1899, 12, 29, 9, 30, 0);
    EXPECT_EQ(early.stamp, -1 - 34200000 / 86400000.0);
    EXPECT_EQ(early.dateText(), "1899/12/29");
    EXPECT_EQ(early.timeText(), "09:30");
    zenkaTDateTime old(1800, 1, 1, 6, 30, 59);
    EXPECT_EQ(old.formatDate(), "1800/01/01");
    EXPECT_EQ(old.second(), 59);

    struct Refused {
        int y, mo, d, h, mi, s;
    };
    for (const Refused& r : std::vector<Refused>{{2023, 2, 29, 0, 0, 0},
                                                 {2024, 4, 31, 0, 0, 0},
                                                 {2024, 13, 1, 0, 0, 0},
                                                 {2024, 0, 1, 0, 0, 0},
                                                 {0, 1, 1, 0, 0, 0},
                                                 {10000, 1, 1, 0, 0, 0},
                                                 {2024, 1, 1, 24, 0, 0},
                                                 {2024, 1, 1, 0, 60, 0},
                                                 {2024, 1, 1, 0, 0, 60},
                                                 {2024, 1, 1, -1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << r.y << "-" << r.mo << "-" << r.d << " " << r.h << ":"
                                        << r.mi << ":" << r.s);
        EXPECT_THROW(zenkaTDateTime(r.y, r.mo, r.d, r.h, r.mi, r.s), std::invalid_argument);
    }
}

TEST(DateTimeValue, DateAndTimeTexts) {
    struct Case {
        double stamp;
        const char* date;
        const char* time;
    };
    for (const Case& c :
         std::vector<Case>{{-1.0, "1899/12/29", "00:00"},
                           {0.0, "1899/12/30", "00:00"},
                           {stampOf(-329016, 9, 5), "999/03/07", "09:05"},
                           {stampOf(40244, 13, 40, 59), "2010/03/07", "13:40"},
                           {stampOf(40244, 23, 59, 59, 999.6), "2010/03/08", "00:00"},
                           {nan, "0/00/00", "00:00"}}) {
        SCOPED_TRACE(c.stamp);
        zenkaTDateTime d(c.stamp);
        EXPECT_EQ(d.formatDate(), c.date);
        EXPECT_EQ(d.dateText(), c.date);
        EXPECT_EQ(d.timeText(), c.time);
    }
}

TEST(DateTimeValue, SettersParseFixedPositionsAndKeepTheValueOnRefusal) {
    zenkaTDateTime d(stampOf(40244, 8, 15));
    d.setIsoDate("2011-02-09T10:00:00");
    EXPECT_EQ(d.stamp, 40583.0);  // 2011-02-09 00:00
    for (const char* bad : {"2011-02-30", "20x1-02-09", "2011-02", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(d.setIsoDate(bad), std::invalid_argument);
        EXPECT_EQ(d.stamp, 40583.0);
    }

    d = stampOf(40244, 8, 15);  // 2010-03-07 08:15
    EXPECT_FALSE(d.setHoursMinutes("9:30"));
    EXPECT_FALSE(d.setHoursMinutes("09:3x"));
    EXPECT_FALSE(d.setHoursMinutes("09"));
    EXPECT_EQ(d.stamp, stampOf(40244, 8, 15));
    EXPECT_THROW(d.setHoursMinutes("25:00"), std::invalid_argument);
    EXPECT_EQ(d.stamp, stampOf(40244, 8, 15));
    EXPECT_TRUE(d.setHoursMinutes("09:30"));
    EXPECT_EQ(d.stamp, stampOf(40244, 9, 30));

    EXPECT_FALSE(d.setIsoTime("9:30:00"));
    EXPECT_FALSE(d.setIsoTime("23:59:5x"));
    EXPECT_FALSE(d.setIsoTime("23-59:59"));
    EXPECT_EQ(d.stamp, stampOf(40244, 9, 30));
    EXPECT_TRUE(d.setIsoTime("23:59:59"));
    EXPECT_EQ(d.stamp, stampOf(40244, 23, 59, 59, 999));
    EXPECT_TRUE(d.setIsoTime("10:20:30"));
    EXPECT_EQ(d.stamp, stampOf(40244, 10, 20, 30));

    // The no-date value keeps its day, 1899-12-29, and gets the time of day.
    zenkaTDateTime none;
    EXPECT_TRUE(none.setHoursMinutes("09:30"));
    EXPECT_EQ(none.formatDate(), "1899/12/29");
    EXPECT_EQ(none.timeText(), "09:30");
}

TEST(DateTimeValue, NowAndTodayComeFromTheClock) {
    zenkaTDateTime::setClock([] { return stampOf(45351, 18, 45, 10, 250); });
    EXPECT_EQ(zenkaTDateTime::now().stamp, stampOf(45351, 18, 45, 10, 250));
    EXPECT_EQ(zenkaTDateTime::today().stamp, 45351.0);
    zenkaTDateTime::setClock(nullptr);
    zenkaTDateTime today = zenkaTDateTime::today();  // first, so midnight cannot come between
    zenkaTDateTime now = zenkaTDateTime::now();
    EXPECT_GE(now.year(), 2024);
    EXPECT_FALSE(today > now);
    EXPECT_EQ(today.stamp, std::trunc(today.stamp));
}

}  // namespace
