// Look-ups of a record by its name or its code, shared by the windows (application layer).
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "typed.h"
#include "typedcursor.h"

#include "globals.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <unordered_map>

// The first record of table T whose field (a string field, such as "id" or "barcode") is
// exactly value; null when there is none. The value is a bound value, never part of the
// query's text, so a quote in it is just a character.
template <class T>
dbReference<T> firstRecordWith(const char* field, const QString& value) {
    const QByteArray text = value.toUtf8();
    const std::string condition = std::string(field) + "=";
    dbQuery query(condition.c_str());
    query.add(text.constData());
    dbCursor<T> records;
    if (records.select(query) == 0) return {};
    return records.currentRef();
}

// True when a record of table T refers to ref through field (a reference field, such as
// "category"). The search stops at the first such record: a category in use is told at
// once, however long the history.
template <class T, class R>
bool anyRecordRefersTo(const char* field, dbReference<R> ref) {
    const std::string condition = std::string(field) + "=";
    dbQuery query(condition.c_str());
    query.add(ref);
    dbCursor<T> records;
    records.setLimit(1);
    return records.select(query) > 0;
}

// The first record of table T whose name is exactly name; null when there is none.
template <class T>
dbReference<T> firstRecordNamed(const QString& name) {
    return firstRecordWith<T>("name", name);
}

// firstRecordNamed for a road that looks up a name per row of many (an import): names have
// no index, so each query would read the whole table; this reads it once, at the first
// look-up, and answers the same (the first record of each name in the table's order). Valid
// while no record of T is inserted, removed or renamed.
template <class T>
class RecordsByName {
  public:
    dbReference<T> find(const QString& name) {
        if (!m_byName) {
            m_byName.emplace();
            dbCursor<T> records;
            if (records.select() > 0) {
                do m_byName->try_emplace(records.get()->name ? records.get()->name : "", records.currentRef());
                while (records.next());
            }
        }
        const auto found = m_byName->find(name.toStdString());
        return found == m_byName->end() ? dbReference<T>() : found->second;
    }

  private:
    std::optional<std::unordered_map<std::string, dbReference<T>>> m_byName;
};

// True when table T holds a record whose name is exactly name.
template <class T>
bool recordNameTaken(const QString& name) {
    return !firstRecordNamed<T>(name).isNull();
}

// The records of table T in stored order, the order of a select-all: a combo box listing them
// has each record's row in that selection as its item index.
//
// The row-th record (from 0); null when there is none.
template <class T>
dbReference<T> recordAtRow(int row) {
    if (row < 0) return {};
    zenkaCursor<T> records;
    if (records.select() <= row || !records.moveTo(row)) return {};
    return records.currentRef();
}

// The row of ref; -1 when it is not there.
template <class T>
int rowOfRecord(dbReference<T> ref) {
    if (ref.isNull()) return -1;
    dbCursor<T> records;
    if (records.select() == 0) return -1;
    int row = 0;
    do {
        if (records.currentRef() == ref) return row;
        ++row;
    } while (records.next());
    return -1;
}

// True when ref names a live record of table T. The identifier of a removed record is given
// to the next record inserted, of whatever table, so a reference kept since (an order's
// link to a deleted sale) may name a live record of another table, which the liveness of the
// identifier alone would take for one of T. O(1): the engine keeps which table holds each
// record (only the first question about T after the open, or after another process changed
// the file, walks T's records once), so it may be asked for every row of a window.
template <class T>
bool isLiveRecordOf(dbReference<T> ref) {
    return !ref.isNull() && database.isLiveRecordId(ref.objectId()) && dbIsLiveRecordOf(ref);
}

// The name of the record ref names in table T (a category); empty when it is null or gone.
template <class T>
QString recordNameOf(dbReference<T> ref) {
    if (!isLiveRecordOf(ref)) return {};
    dbCursor<T> records;
    const char* name = records.at(ref)->name;
    return name ? QString::fromUtf8(name) : QString();
}
