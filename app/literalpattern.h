// The LIKE patterns of typed filters (application layer): the text found anywhere, or at
// the start, with the pattern's own characters escaped by '\\', so that what the user typed
// is matched literally. Bind the result as a query value and follow it with the expression
// " escape '\\'" (ListQuery in listquery.h does both).
#pragma once

#include <QString>
#include <string>

#include "ui/textentry.h"

// The word a filter box holds, as a list looks for it: blanks at either end trimmed, and
// no control characters, as in every entry (ui/textentry.h). A NUL would end the bound
// value there, and a word cut down to nothing lists every record.
inline QString searchWord(const QString& typed) { return withoutControlCharacters(typed).trimmed(); }

// The typed text with '%', '_' and '\\' escaped, without control characters.
inline std::string literalPatternText(const QString& text) {
    std::string pattern;
    for (char c : withoutControlCharacters(text).toStdString()) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

inline std::string literalContainsPattern(const QString& text) { return '%' + literalPatternText(text) + '%'; }

inline std::string literalStartsPattern(const QString& text) { return literalPatternText(text) + '%'; }
