// Look-ups of a record by its name or its code, shared by the windows (application layer).
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "typedcursor.h"

#include <QByteArray>
#include <QString>
#include <string>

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

// The first record of table T whose name is exactly name; null when there is none.
template <class T>
dbReference<T> firstRecordNamed(const QString& name) {
    return firstRecordWith<T>("name", name);
}

// True when table T holds a record whose name is exactly name.
template <class T>
bool recordNameTaken(const QString& name) {
    return !firstRecordNamed<T>(name).isNull();
}
