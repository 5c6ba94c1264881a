// Name look-ups shared by the windows that keep a table of named records (application layer).
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "typedcursor.h"

#include <QByteArray>
#include <QString>

// The first record of table T whose name is exactly name; null when there is none. The name
// is a bound value, never part of the query's text, so a quote in it is just a character.
template <class T>
dbReference<T> firstRecordNamed(const QString& name) {
    const QByteArray text = name.toUtf8();
    dbQuery query("name=");
    query.add(text.constData());
    dbCursor<T> records;
    if (records.select(query) == 0) return {};
    return records.currentRef();
}

// True when table T holds a record whose name is exactly name.
template <class T>
bool recordNameTaken(const QString& name) {
    return !firstRecordNamed<T>(name).isNull();
}
