// Pictures of what a test shows (platform test kit).
#include "screengrab.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

void grabScreen(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("KORVEL_GRAB_DIR");
    if (folder.isEmpty()) return;
    QTest::qWait(300);  // the X server shows what the last paint drew
    EXPECT_TRUE(window.screen()->grabWindow(0).save(QDir(folder).filePath(QString::fromLatin1(name))));
}
