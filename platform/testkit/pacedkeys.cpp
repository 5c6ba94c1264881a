// Keys typed at a pace (platform test kit).
#include "pacedkeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "ui/form.h"
#include "ui/scanburst.h"

namespace {

// The window system's clock of the keys typed here, in milliseconds (never 0: a key without a
// time is one the program sent itself).
quint64 keyClock = 1000000;

void sendKey(QWidget* window, int key, const QString& text) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != window) target = window->focusWidget();
        if (!target) target = window;
        QKeyEvent event(type, key, Qt::NoModifier, text);
        event.setTimestamp(keyClock);
        QApplication::sendEvent(target, &event);
    }
}

}  // namespace

void typeAtPace(QWidget* window, const QString& text, int gapMs, bool withReturn) {
    typeAtPace(window, text, gapMs, withReturn ? KeySuffix::returnKey : KeySuffix::none);
}

void typeAtPace(QWidget* window, const QString& text, int gapMs, KeySuffix suffix) {
    keyClock += 10000;
    for (const QChar c : text) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
        sendKey(window, key, QString(c));
        keyClock += gapMs;
    }
    if (suffix == KeySuffix::returnKey) sendKey(window, Qt::Key_Return, QStringLiteral("\r"));
    if (suffix == KeySuffix::tab) sendKey(window, Qt::Key_Tab, QStringLiteral("\t"));
}

void scanThenAnswer(Form* question, const char* scanned, const char* alone) {
    if (scanned) {
        typeAtPace(question, QString::fromUtf8(scanned), scannerGapMs);
        // Long enough for a digit held back to answer, were it taken as pressed alone.
        QTest::qWait(ScanBurst::loneKeyWaitMs * 2);
        EXPECT_EQ(question->modalResult(), mrNone) << "the scan answered";
        EXPECT_TRUE(question->isVisible());
    }
    typeAtPace(question, QString::fromUtf8(alone), personGapMs, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return question->modalResult() != mrNone; }, 10000));
}
