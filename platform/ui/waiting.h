// Waiting on something outside the program, such as a web service (platform layer, on Qt
// Widgets). The program's windows keep painting and its timers keep running while it waits;
// after a moment a small window says what the program waits for, and Esc or its 取消 button
// gives up at once. Meanwhile no key or click reaches the program's other windows: Esc gives
// up wherever it is pressed, and the other keys are handed on in their order once a wait
// ends by itself, so a code scanned meanwhile is not lost; they reach the window they were
// typed into only when no other window has opened since and, when the wait has ended, that
// window is the one on top with no window it opened open or on its way; else none of them
// does (the bell says so when a key was pressed among them: a key's release types nothing).
// While no other window of the program shows (the program ends), the small window takes the
// keyboard itself, so Esc still reaches it. A close of a window during a wait (its close
// box, Esc pressed a second time, or one of its own close commands clicked or keyed) ends
// the wait as 取消 does; the window's own close steps run after the wait has ended. A window
// opened inside a wait (by a timer's work) takes its own input.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;
class Action;

class WaitingWindow : public QDialog {
    Q_OBJECT
  public:
    explicit WaitingWindow(const QString& text);

    QLabel* message;
    QPushButton* cancelButton;  // "取消 Esc"

    // The user gave up (Esc, 取消 or the close box).
    bool gaveUp() const { return m_gaveUp; }
    void giveUp();

    // Shown as the window that has the keyboard: for a wait with no other window on screen,
    // where nothing else would take the Esc its button names. Called before it shows.
    void takeKeyboard();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool m_gaveUp = false;
};

// Calls step(waitMs) until it returns true. step does a piece of the work and may block for
// at most waitMs milliseconds doing so. text says what the program waits for. Returns false
// when the user gave up before the work ended; the caller then abandons the work. A wait
// asked for inside another wait (a timer's work) runs on its own, under the same rules. An
// exception thrown by step ends the wait and goes on to the caller.
bool waitWhile(const QString& text, const std::function<bool(int waitMs)>& step);

// What the innermost wait in progress says it waits for, from now on (a count that moves).
void setWaitingText(const QString& text);

// How long a wait runs before its window shows, in milliseconds (a quick answer shows no
// window at all).
inline constexpr int waitingWindowDelayMs = 400;

// Tests: called on the window's thread each time a waiting window has been shown, inside the
// wait. An empty function removes it.
void setWaitingWindowObserver(std::function<void(WaitingWindow&)> observer);

// True from the end of a wait that a close of window (or of the window holding it) ended
// until that window's close steps run: the work that waited stops without a word, and any
// wait it asks for ends at once, given up.
bool windowClosingAfterWait(const QWidget* window);

// What the work for window has to tell its user after a wait: told now, unless a close of
// window ended the wait; then told only if the window's close steps leave it open (its
// question answered 否), once they have run. For what the user must not miss either way.
void tellUnlessClosed(QWidget& window, std::function<void()> tell);

// Marks a window's own close command (its 取消, 關閉 or 退出): a click on its buttons, or
// its key, during a wait counts as a close of the window. The wait ends as 取消 does and the
// command runs once it has ended. (Esc always gives up first and closes only when pressed
// again.) A form's action on Esc is its close command without a mark.
void markCloseCommand(Action& action);
void markCloseCommand(QAbstractButton& button);

// Asks for window's close again once the event loop runs (again does it, as the close first
// asked did); until then windowClosingAfterWait(window) holds, so the work still running for
// the window stops without a word. For a close that must wait until the windows opened above
// window have ended.
void closeWindowLater(QWidget& window, std::function<void()> again);

// For the application object: true when a wait in progress takes this event (input meant
// for another window than the waiting one, or a window's close). Called before any other
// handling of an event.
bool waitTakesEvent(QObject* receiver, QEvent* event);
