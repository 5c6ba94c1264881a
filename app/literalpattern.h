// The LIKE pattern of a typed filter (inventory): finds the text anywhere, with the pattern's
// own characters escaped by '\\', so that what the user typed is matched literally. Bind the
// result as a query value and follow it with the expression " escape '\\'".
#pragma once

#include <QString>
#include <string>

inline std::string literalContainsPattern(const QString& text) {
    std::string pattern = "%";
    for (char c : text.toStdString()) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}
