// The query of a list window's refresh (see listquery.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "listquery.h"

#include <QLineEdit>
#include <cmath>
#include <cstring>
#include <limits>

#include "datestamp.h"
#include "literalpattern.h"
#include "numbertext.h"
#include "shareddialogs.h"

namespace {
// The last millisecond of a day, in days.
constexpr double lastMillisecond = (86400000.0 - 1.0) / 86400000.0;
}  // namespace

zenkaTDateTime rangeStart(const QDate& first) { return stampOf(first); }

zenkaTDateTime rangeEnd(const QDate& last) { return zenkaTDateTime(stampOf(last).stamp + lastMillisecond); }

// Reads the trimmed text through textToReal and turns a ConversionError into false; number is
// written only on success. For example, "12" gives 12, while "12.5" and "3000000000" (above
// 2147483647) give false.
bool readWholeNumber(const QString& text, int32_t& number) {
    double value = 0;
    try {
        value = textToReal(text.trimmed().toStdString());
    } catch (const ConversionError&) {
        return false;
    }
    // The range test is made on the double, before the cast below, because casting a value outside
    // int32_t is undefined.
    if (value != std::floor(value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        return false;
    number = int32_t(value);
    return true;
}

ListQuery::ListQuery() = default;

// The deque keeps each stored string at a stable address, so the c_str pointer handed to the query
// stays valid while the ListQuery lives. An empty pending text adds no expression element.
void ListQuery::flush() {
    if (m_pending.empty()) return;
    m_query.append(dbQueryElement::qExpression, m_texts.emplace_back(std::move(m_pending)).c_str());
    // Clearing after the move leaves m_pending known to be empty for the next text.
    m_pending.clear();
}

void ListQuery::Term::flush() { m_q.flush(); }

// Only appends to the pending text, so text calls in a row reach the query as one expression
// element.
ListQuery::Term& ListQuery::Term::text(const char* expression) {
    m_q.m_pending += expression;
    return *this;
}

// Flushing first keeps the order: the text written so far goes in before the bound value. The
// value lives in m_values, whose address the query holds.
ListQuery::Term& ListQuery::Term::value(const QString& typed) {
    flush();
    m_q.m_query.append(dbQueryElement::qVarString,
                       m_q.m_values.emplace_back(withoutControlCharacters(typed).toStdString()).c_str());
    return *this;
}

// The engine reads the integer at the stored element's address; the deque keeps that address
// stable.
ListQuery::Term& ListQuery::Term::value(int32_t number) {
    flush();
    m_q.m_query.append(dbQueryElement::qVarInt4, &m_q.m_ints.emplace_back(number));
    return *this;
}

ListQuery::Term& ListQuery::Term::value(double number) {
    flush();
    m_q.m_query.append(dbQueryElement::qVarReal8, &m_q.m_reals.emplace_back(number));
    return *this;
}

// Emits field like, then the pattern from literalContainsPattern as a bound value, then an escape
// clause naming the backslash, so the characters the pattern escapes match literally.
ListQuery::Term& ListQuery::Term::contains(const char* field, const QString& typed) {
    text(field).text(" like");
    flush();
    m_q.m_query.append(dbQueryElement::qVarString,
                       m_q.m_values.emplace_back(literalContainsPattern(typed)).c_str());
    return text(" escape '\\'");
}

ListQuery::Term& ListQuery::Term::startsWith(const char* field, const QString& typed) {
    text(field).text(" like");
    flush();
    m_q.m_query.append(dbQueryElement::qVarString,
                       m_q.m_values.emplace_back(literalStartsPattern(typed)).c_str());
    return text(" escape '\\'");
}

// The first call finds m_terms at 0 and adds no joiner; from the second on, " and " goes into the
// pending text before the term's own text.
ListQuery::Term ListQuery::term() {
    if (m_terms++ > 0) m_pending += " and ";
    return Term(*this);
}

void ListQuery::dateRange(const char* field, const QDate& first, const QDate& last) {
    stampRange(field, rangeStart(first), rangeEnd(last));
}

// term() adds any " and ", and flush() hands it over before the fragment. Both bounds are kept in
// m_dates because the fragment reads them at run time; when this is the first term, their
// addresses are remembered for walkedRange.
void ListQuery::stampRange(const char* field, zenkaTDateTime from, zenkaTDateTime to) {
    term();
    flush();
    zenkaTDateTime& keptFrom = m_dates.emplace_back(from);
    zenkaTDateTime& keptTo = m_dates.emplace_back(to);
    if (m_terms == 1) {
        m_firstRangeField = field;
        m_firstRange = {&keptFrom, &keptTo};
    }
    m_query.addFragment(zenkaTDateTime::queryBetween(field, keptFrom, keptTo));
}

void ListQuery::stampAfter(const char* field, zenkaTDateTime after) {
    term();
    flush();
    m_query.addFragment(m_dates.emplace_back(after).queryGreater(field));
}

void ListQuery::dateEquals(const char* field, const zenkaTDateTime& stamp) {
    term();
    flush();
    m_query.addFragment(m_dates.emplace_back(stamp).queryEqual(field));
}

// searchWord is used only to test for blank. The bound value is the typed text without control
// characters but not trimmed, so " a" is compared with its space.
void ListQuery::equals(const char* field, const QString& typed) {
    if (searchWord(typed).isEmpty()) return;
    term().text(field).text("=").value(typed);
}

void ListQuery::contains(const char* field, const QString& typed) {
    const QString word = searchWord(typed);
    if (word.isEmpty()) return;
    term().contains(field, word);
}

void ListQuery::startsWith(const char* field, const QString& typed) {
    const QString word = searchWord(typed);
    if (word.isEmpty()) return;
    term().startsWith(field, word);
}

// A trimmed blank edit adds nothing and returns true. On bad text nothing is added to the query.
bool ListQuery::wholeNumber(const char* field, QLineEdit* edit, const QString& message, QWidget* owner) {
    const QString typed = edit->text().trimmed();
    if (typed.isEmpty()) return true;
    int32_t number = 0;
    if (!readWholeNumber(typed, number)) {
        showMessageBox(message, owner);
        edit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    term().text(field).text("=").value(number);
    return true;
}

// Only appends to the pending text, which reaches the query at the next flush (query() included).
// m_ordered makes walkedRange refuse a range, since the order is not by a date field it knows.
void ListQuery::orderBy(const char* fields) {
    m_ordered = true;
    m_pending += " order by ";
    m_pending += fields;
}

// The date field counts as the order's field only when there are no leading fields; with leading
// fields m_orderDateField stays null, so walkedRange returns nothing.
void ListQuery::orderByAscending(const char* dateField, const char* firstFields) {
    m_ordered = true;
    if (*firstFields == '\0') m_orderDateField = dateField;
    m_pending += " order by ";
    m_pending += firstFields;
    flush();
    m_query.addFragment(zenkaTDateTime::queryAscending(dateField));
}

void ListQuery::orderByDescending(const char* dateField) {
    m_ordered = true;
    m_orderDateField = dateField;
    m_orderDescending = true;
    m_pending += " order by";
    flush();
    m_query.addFragment(zenkaTDateTime::queryDescending(dateField));
}

ListQuery::WalkedRange ListQuery::walkedRange() {
    if (!m_firstRangeField) return {};
    // A top-level " or " would make the range one alternative instead of the walked term.
    if (m_pending.find(" or ") != std::string::npos) return {};
    for (const std::string& text : m_texts)
        if (text.find(" or ") != std::string::npos) return {};
    // With a date order, it must name the range's field (compared as text). Without one, only an
    // unordered query qualifies.
    const bool sameOrder = m_orderDateField ? std::strcmp(m_orderDateField, m_firstRangeField) == 0 : !m_ordered;
    if (!sameOrder) return {};
    return {m_firstRangeField, m_firstRange.first, m_firstRange.second, m_orderDescending};
}

// Flushes first so that trailing text, such as order by fields, is in the query that is returned.
dbQuery& ListQuery::query() {
    flush();
    return m_query;
}
