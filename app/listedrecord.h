// The record a combo box of names stands for (application layer). A card lists the records of
// a table (categories) by name in stored order when it opens; another window may add, delete
// or rename one before the card is saved, moving the rows. The record is taken at the chosen
// row while it still bears the name shown there, else the first record of that name.
#pragma once

#include <QComboBox>
#include <QString>

#include "namedrecords.h"

// The record of T the combo's chosen item names; null when nothing is chosen or no record
// bears the name any more.
template <class T>
dbReference<T> listedRecord(const QComboBox& combo) {
    const int row = combo.currentIndex();
    if (row < 0) return {};
    const QString name = combo.currentText();
    const dbReference<T> atRow = recordAtRow<T>(row);
    if (!atRow.isNull()) {
        dbCursor<T> records;
        const char* stored = records.at(atRow)->name;
        if (QString::fromUtf8(stored ? stored : "") == name) return atRow;
    }
    return firstRecordNamed<T>(name);
}

// The refusal when the category a combo box shows was deleted by another window meanwhile.
inline QString goneCategoryText(const QComboBox& combo) {
    return QStringLiteral("類別 '") + combo.currentText() + QStringLiteral("' 已不存在, 請重新選擇.");
}
