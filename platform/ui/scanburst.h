// A keyboard-wedge scanner's burst of keys (platform layer, on Qt Widgets).
//
// A barcode scanner plugged in as a keyboard types the code it read as key presses and ends
// it with Return, wherever the keyboard happens to be. At the counter that is not always the
// barcode box: a line's cell clicked to look at it, a question on the screen. There the keys
// would act as typed: the code would become the line's quantity, its leading 4 would answer
// 是. ScanBurst tells such a burst from keys a person presses by their pace, so that a window
// can take the burst as the scan it is, or let it do nothing.
//
// The pace is read from the times the window system stamps on the key presses, not from when
// the program gets round to them: keys queued behind a slow redraw or an input method's round
// trip keep their pace. A key without a time (one the program sent itself) is never part of
// a burst.
#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <utility>

class QKeyEvent;
class QWidget;

class ScanBurst {
  public:
    // The longest gap, in milliseconds, between two keys of a scan. A wedge scanner sends a
    // character as a press and a release within one or two polls of the USB keyboard (1 to
    // 8 ms each), so its keys come a few milliseconds apart, and 20 to 30 ms even where a
    // slow inter-character delay is set for an old till. A person leaves about 100 ms between
    // keys at 120 words a minute, and more between the digits of a number read off a label;
    // two keys rolled over come closer now and then, a run of them never does.
    static constexpr quint32 scanKeyGapMs = 50;
    // The shortest code a scan is taken for: characters before its Return. Fewer keys at that
    // pace can be two or three rolled over by a fast hand.
    static constexpr int shortestScan = 4;
    // How long after a key that acts alone (a question's 4 or 6) a character key still makes
    // it part of a code, measured between the keys' own times. A scanner may be set to wait
    // between its keys, for a slow host or an old till: 60 or 80 ms are usual settings, and
    // the wait leaves room beyond them for the keyboard's polling and a busy window system.
    // A scanner set to 200 ms a key would take nearly three seconds over a 13-digit code, far
    // slower than a counter puts up with. A person pressing the key alone sees it act 0.2 s
    // after pressing it, about when the finger comes back up: no lag anyone notices.
    static constexpr int loneKeyWaitMs = 200;

    enum class Key {
        // A key that starts a run of keys, or that a person pressed: no sign of a scanner.
        alone,
        // A key that follows the one before at a scanner's pace: part of a burst, a Return
        // that ends one too short to be a code included.
        following,
        // The Return that ends a burst of at least shortestScan characters: code() holds them.
        scan,
    };

    // Takes a key press (modifier keys alone, such as the Shift a scanner sends before a
    // letter, count for the pace only) and says what it is. A key held down repeats at a
    // scanner's pace: its repeats are never part of a burst, and the run ends there.
    Key press(const QKeyEvent& event);
    // Ends the run of keys so far: the next key starts afresh.
    void forget();
    // The key types a character of a code: printable, no command's modifier held (a code may
    // hold letters, which a scanner sends with Shift).
    static bool typesCharacter(const QKeyEvent& event);
    // A modifier key alone (Shift, Control, Alt, ...): no character, no command.
    static bool isModifier(const QKeyEvent& event);
    // The characters of the burst the last scan ended.
    const QString& code() const { return m_code; }

  private:
    quint32 m_last = 0;
    bool m_lastTimed = false;
    bool m_held = false;  // the last key was a held key's repeat
    QString m_run;  // the characters typed at a scanner's pace so far
    QString m_code;
};

// Takes a scanner's bursts as scans for code that sees every key press a widget gets before
// the widget does (a form's key steps, which get the Return before anything else of the
// program could take it). What a burst typed is no value of where it landed: a cell editor
// closes without taking what it holds, so the cell keeps its value, and a text box (a combo
// box's or spin box's line edit included) shows again the text it had before the burst's
// first key.
class ScanTaker {
  public:
    explicit ScanTaker(std::function<void(const QString& code)> onScan) : m_onScan(std::move(onScan)) {}
    // Looks at a key press that widget is about to get: true when it is the Return that ends
    // a scan (onScan has run with the code; the Return is for no one else), false for every
    // other key, which goes on as before. A key looked at already (one that a widget leaves
    // to its parent, or that a view hands on to the cell editor it opened) is not looked at
    // again.
    bool take(QWidget* widget, const QKeyEvent& event);
    // Notes a key press that widget gets and that is no part of a scan, whatever its pace
    // (a box that takes codes as typed): the run of keys before it ends there.
    void pass(QWidget* widget, const QKeyEvent& event);

  private:
    // True when event is the key last looked at, on its way to another widget.
    bool seen(QWidget* widget, const QKeyEvent& event);

    std::function<void(const QString&)> m_onScan;
    ScanBurst m_burst;
    // The box the run of keys began in, and what it held then.
    QPointer<QWidget> m_box;
    QString m_boxText;
    int m_boxCursor = 0;
    // The key looked at last: Qt makes its key events in the same place each time, and a
    // scanner may send two of the same key within a millisecond, so the event's address alone
    // does not tell one key from the next.
    const QKeyEvent* m_lastEvent = nullptr;
    quint64 m_lastTime = 0;
    int m_lastKey = 0;
    QPointer<QWidget> m_lastReceiver;
};
