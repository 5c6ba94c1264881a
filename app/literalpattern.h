// The LIKE patterns of typed filters (application layer): the text found anywhere, or at
// the start, with the pattern's own characters escaped by '\\', so that what the user typed
// is matched literally. Bind the result as a query value and follow it with the expression
// " escape '\\'" (ListQuery in listquery.h does both).
#pragma once

#include <QString>
#include <string>

// The typed text with '%', '_' and '\\' escaped.
inline std::string literalPatternText(const QString& text) {
    std::string pattern;
    for (char c : text.toStdString()) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

inline std::string literalContainsPattern(const QString& text) { return '%' + literalPatternText(text) + '%'; }

inline std::string literalStartsPattern(const QString& text) { return literalPatternText(text) + '%'; }
