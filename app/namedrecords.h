// Name look-ups shared by the windows that keep a table of named records (application layer).
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "typedcursor.h"

#include <QByteArray>
#include <QString>

// True when table T holds a record whose name is exactly name. The name is a bound value,
// never part of the query's text, so a quote in it is just a character.
template <class T>
bool recordNameTaken(const QString& name) {
    const QByteArray text = name.toUtf8();
    dbQuery query("name=");
    query.add(text.constData());
    dbCursor<T> records;
    return records.select(query) > 0;
}
