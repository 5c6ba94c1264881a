// Keys typed at a pace (platform test kit).
#include "pacedkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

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
    keyClock += 10000;
    for (const QChar c : text) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
        sendKey(window, key, QString(c));
        keyClock += gapMs;
    }
    if (withReturn) sendKey(window, Qt::Key_Return, QStringLiteral("\r"));
}
