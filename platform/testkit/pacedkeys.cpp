// Keys typed at a pace (platform test kit).
#include "pacedkeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <vector>

#include "ui/form.h"
#include "ui/scanburst.h"

namespace {

// The window system's clock of the keys typed here, in milliseconds (never 0: a key without a
// time is one the program sent itself).
quint64 keyClock = 1000000;

struct PacedKey {
    int key;
    QString text;
    quint64 time;
};

// The keys of text, then the suffix, each gapMs after the one before.
std::vector<PacedKey> pacedKeys(const QString& text, int gapMs, KeySuffix suffix) {
    keyClock += 10000;
    std::vector<PacedKey> keys;
    for (const QChar c : text) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
        keys.push_back({key, QString(c), keyClock});
        keyClock += gapMs;
    }
    if (suffix == KeySuffix::returnKey) keys.push_back({Qt::Key_Return, QStringLiteral("\r"), keyClock});
    if (suffix == KeySuffix::tab) keys.push_back({Qt::Key_Tab, QStringLiteral("\t"), keyClock});
    return keys;
}

void sendKey(QWidget* window, QEvent::Type type, const PacedKey& key) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != window) target = window->focusWidget();
    if (!target) target = window;
    QKeyEvent event(type, key.key, Qt::NoModifier, key.text);
    event.setTimestamp(key.time);
    QApplication::sendEvent(target, &event);
}

KeySuffix suffixOf(bool withReturn) { return withReturn ? KeySuffix::returnKey : KeySuffix::none; }

}  // namespace

void typeAtPace(QWidget* window, const QString& text, int gapMs, bool withReturn) {
    typeAtPace(window, text, gapMs, suffixOf(withReturn));
}

void typeAtPace(QWidget* window, const QString& text, int gapMs, KeySuffix suffix) {
    for (const PacedKey& key : pacedKeys(text, gapMs, suffix))
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) sendKey(window, type, key);
}

void queueAtPace(QWidget* window, const QString& text, int gapMs, bool withReturn) {
    const QPointer<QWidget> to(window);
    for (const PacedKey& key : pacedKeys(text, gapMs, suffixOf(withReturn)))
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [to, type, key] { if (to) sendKey(to, type, key); },
                Qt::QueuedConnection);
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
