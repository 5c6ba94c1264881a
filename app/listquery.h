// The query of a list window's refresh (application layer): the list's filters turned into
// one condition over its table. Terms are joined with " and "; every text the user typed
// reaches the engine as a bound value, never as query text, so a quote, a '%' or
// "' or '1'='1" in a filter is looked for as it stands; numbers typed into a filter are read
// by the shop's number reader and refused with a message when they are not whole numbers.
//
//   ListQuery q;
//   q.dateRange("transDate", fromDate->date(), toDate->date());
//   if (category->currentIndex() > 0) q.equals("category.name", category->currentText());
//   q.contains("name", name->text());                   // nothing when blank
//   if (!q.wholeNumber("id", id, "銷售編號必須是整數.", this)) return;   // message shown
//   q.term().text("(").contains("telephone", t).text(" or ").startsWith("mobile", t).text(")");
//   q.orderByDescending("transDate");
//   cursor.select(q.query());
//
// The ListQuery owns every bound value; keep it alive while its query is used.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "datetime.h"
#include "query.h"
#include "queryhelpers.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

class QLineEdit;
class QWidget;

// The stamps a day range covers: from 00:00:00.000 of first through 23:59:59.999 of last,
// so that a record at 23:59:59.5 of the last day is in it.
zenkaTDateTime rangeStart(const QDate& first);
zenkaTDateTime rangeEnd(const QDate& last);

class ListQuery {
  public:
    ListQuery();
    ListQuery(const ListQuery&) = delete;
    ListQuery& operator=(const ListQuery&) = delete;

    // One term; what is added to it goes inside, the next term() joins with " and ".
    class Term {
      public:
        Term& text(const char* expression);         // query text of the program's own
        Term& value(const QString& typed);          // a bound string value, control characters out
        Term& value(int32_t number);                // a bound integer
        Term& value(double number);                 // a bound real
        template <class T>
        Term& value(dbReference<T> ref) {
            flush();
            // The engine reads the 32-bit id at the address, as it does for a dbReference<T>.
            m_q.m_query.append(dbQueryElement::qVarReference, &m_q.m_references.emplace_back(ref),
                               dbTableOf<T>::descriptor());
            return *this;
        }
        // field like the text anywhere / at its start, matched literally.
        Term& contains(const char* field, const QString& typed);
        Term& startsWith(const char* field, const QString& typed);

      private:
        friend class ListQuery;
        explicit Term(ListQuery& q) : m_q(q) {}
        void flush();
        ListQuery& m_q;
    };

    // Starts a term (joined to the ones before by " and ").
    Term term();
    // Whole terms. Typed texts are searchWord()s (literalpattern.h): control characters out,
    // trimmed; a blank one adds no term.
    void dateRange(const char* field, const QDate& first, const QDate& last);
    // field's stamp from from to to, both included.
    void stampRange(const char* field, zenkaTDateTime from, zenkaTDateTime to);
    // field's stamp strictly later than after.
    void stampAfter(const char* field, zenkaTDateTime after);
    // field (a date) is exactly stamp, as "not set" stamps are looked for.
    void dateEquals(const char* field, const zenkaTDateTime& stamp);
    void equals(const char* field, const QString& typed);         // field = typed, as typed
    void contains(const char* field, const QString& typed);       // anywhere
    void startsWith(const char* field, const QString& typed);
    template <class T>
    void refersTo(const char* field, dbReference<T> ref) {
        term().text(field).text("=").value(ref);
    }
    // A number filter: a blank edit adds no term; a whole number adds field = number; any
    // other text shows message, puts the focus on the edit and returns false (the caller
    // keeps its list as it was).
    bool wholeNumber(const char* field, QLineEdit* edit, const QString& message, QWidget* owner);

    void orderBy(const char* fields);  // " order by " + fields
    // " order by " + firstFields (a list ending in ",", or empty) + the date field.
    void orderByAscending(const char* dateField, const char* firstFields = "");
    void orderByDescending(const char* dateField);

    // The condition built so far; empty (every record) without terms.
    dbQuery& query();
    bool isEmpty() const { return m_terms == 0 && !m_ordered; }

    // The stamp range of the first term when the engine walks it through the field's index
    // and delivers the records in the query's order (ordered by that field, or not at all):
    // its two bounds, which the query reads each time it runs, so that a reader may run it
    // over one part of the range after another. Null bounds otherwise.
    struct WalkedRange {
        const char* field = nullptr;
        zenkaTDateTime* from = nullptr;
        zenkaTDateTime* to = nullptr;
        bool descending = false;
        explicit operator bool() const { return from != nullptr; }
    };
    WalkedRange walkedRange();

  private:
    void flush();

    dbQuery m_query;
    std::string m_pending;  // query text not yet handed to the query
    int m_terms = 0;
    bool m_ordered = false;
    // The field of a stamp range that is the first term, and the order's date field and
    // direction (nullptr: not ordered by a date field).
    const char* m_firstRangeField = nullptr;
    std::pair<zenkaTDateTime*, zenkaTDateTime*> m_firstRange{};  // its two kept bounds
    const char* m_orderDateField = nullptr;
    bool m_orderDescending = false;
    std::deque<std::string> m_texts;
    std::deque<std::string> m_values;
    std::deque<int32_t> m_ints;
    std::deque<double> m_reals;
    std::deque<zenkaTDateTime> m_dates;
    std::deque<dbAnyReference> m_references;
};

// The whole number a filter text holds, read by the shop's number reader; false when the
// text is not one (or does not fit 32 bits).
bool readWholeNumber(const QString& text, int32_t& number);
