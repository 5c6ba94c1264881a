// A code landing in a number box of an inventory window as a scanner set another way sends it
// (inventory tests): at a person's pace (60 or 80 ms a key), so that it is never seen to burst,
// or at a scanner's pace ended by Tab or by nothing; the keys that end it, or the window's F4
// when nothing does.
#pragma once

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include "pacedkeys.h"

namespace pacedEntry {

struct Ending {
    const char* what;
    int gapMs;
    KeySuffix suffix;  // none: the window's F4 takes the box
};

// Every way a code reaches a number box unseen as a scan: each is asked about.
inline const Ending slowScans[] = {
    {"60 ms, Return", 60, KeySuffix::returnKey},
    {"80 ms, Return", 80, KeySuffix::returnKey},
    {"60 ms, Tab", 60, KeySuffix::tab},
    {"80 ms, Tab", 80, KeySuffix::tab},
    {"60 ms, unended, F4", 60, KeySuffix::none},
    {"80 ms, unended, F4", 80, KeySuffix::none},
    {"a scanner's pace, Tab", scannerGapMs, KeySuffix::tab},
    {"a scanner's pace, unended, F4", scannerGapMs, KeySuffix::none},
};

// F4 pressed where the keyboard is in window.
inline void pressF4(QWidget& window) {
    QWidget* at = QApplication::focusWidget();
    if (!at || at->window() != &window) at = window.focusWidget();
    QTest::keyClick(at ? at : &window, Qt::Key_F4);
}

// text typed where the keyboard is in window as ending sends it; unended, then F4.
inline void typeEnded(QWidget& window, const QString& text, const Ending& ending) {
    typeAtPace(&window, text, ending.gapMs, ending.suffix);
    if (ending.suffix == KeySuffix::none) pressF4(window);
}

// text typed by hand, then Return.
inline void typeByHand(QWidget& window, const QString& text, KeySuffix suffix = KeySuffix::returnKey) {
    typeAtPace(&window, text, personGapMs, suffix);
}

}  // namespace pacedEntry
