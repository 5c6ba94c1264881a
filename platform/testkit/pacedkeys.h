// Keys typed at a pace, as a keyboard-wedge scanner or a person types them (platform test
// kit): key presses and releases stamped with the times the window system would give them,
// so that a window tells a scanner's burst from a person's keys (ui/scanburst.h) as it does
// at the counter, without the test waiting between keys.
#pragma once

#include <QString>

class Form;
class QWidget;

// Gaps between keys, in milliseconds: a scanner's and a person's.
constexpr int scannerGapMs = 5;
constexpr int personGapMs = 250;

// Types text into window (each character as a press and a release, to the widget that has
// the focus in window at that key: a key that opens a cell editor moves it), then Return
// when withReturn, each key gapMs after the one before. A call starts well after the last
// key of the one before, so two calls are never one burst.
void typeAtPace(QWidget* window, const QString& text, int gapMs, bool withReturn = true);

// What a scanner sends after its code: Return, Tab (set to fill forms), or nothing.
enum class KeySuffix { returnKey, tab, none };
// The same, ended by suffix.
void typeAtPace(QWidget* window, const QString& text, int gapMs, KeySuffix suffix);

// The same keys as the window system hands them over: each press and each release arrives on
// its own from the event loop, so a key whose work waits (a look-up of an outside service)
// finds the keys after it arriving meanwhile, as a scanner's do. Returns at once; the keys
// arrive as the test processes events.
void queueAtPace(QWidget* window, const QString& text, int gapMs, bool withReturn = true);

// Keys for an open question as at the counter: scanned, when given, arrives as a scanner's
// burst and must leave the question open and unanswered; then alone is pressed by hand, and
// must answer it.
void scanThenAnswer(Form* question, const char* scanned, const char* alone);
