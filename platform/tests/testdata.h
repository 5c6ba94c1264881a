// Files kept beside a layer's tests, in its tests/testdata/ folder: workbooks that other
// programs wrote, whose bytes this program's own writer would never make. A test program
// knows the source tree through KORVEL_FUZZ_DIR, its fuzz/ folder.
#pragma once

#include <QDir>
#include <QString>

namespace testdata {

// The path of name in layer's tests/testdata/ ("inventory", "pos", ...).
inline QString file(const char* layer, const char* name) {
    return QDir::cleanPath(QStringLiteral(KORVEL_FUZZ_DIR "/../") + QString::fromUtf8(layer) +
                           QStringLiteral("/tests/testdata/") + QString::fromUtf8(name));
}

}  // namespace testdata
