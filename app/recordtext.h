// A record's text field as the windows show it (application layer).
#pragma once

#include <QString>

// The stored UTF-8 text; a null QString for a field that holds none.
inline QString fromRecord(const char* text) { return text ? QString::fromUtf8(text) : QString(); }
