// The program's own message, confirmation and input boxes (application layer), shown in
// place of the platform's message boxes from nearly every window: showMessageBox (a message
// with one button), confirmBox (a yes/no question) and inputBox (a line of text), and the
// two forms that carry them, TYesNoForm (which some windows also create directly) and
// TInputForm.
//
// They are keyboard-driven for the counter: F4 answers yes and Esc no; the yes/no form also
// takes the digit keys 4 (yes) and 6 (no), of the main keyboard and of the numeric keypad,
// when they are pressed alone: a code scanned while the question is open, at whatever pace
// the scanner sends its keys, answers nothing and leaves the question open. All three go
// through the modal runner, and are prompts that tests answer by their text.
#pragma once

#include <QString>

#include "ui/action.h"
#include "ui/form.h"
#include "ui/numbergate.h"
#include "ui/prompt.h"
#include "ui/scanburst.h"

class QLabel;
class QTimer;
class QLineEdit;
class QWidget;
class QPushButton;

// "信息": a message and two buttons. Windows that create it directly set msg's text, may
// hide or re-caption the buttons, show it modally and read the modal result (mrOk for yes,
// mrCancel for no).
//
// The text is in the windows' normal 16-pixel font, and the form takes the size of its
// text when it is shown: a short message in a small box, a long one wrapped over as many
// lines as it needs, never wider than 600 pixels of text; the buttons shown sit centred
// under it.
class TYesNoForm : public Form, public Prompt {
    Q_OBJECT
  public:
    explicit TYesNoForm(QWidget* owner);

    QLabel* msg;
    QPushButton* NoButton;
    QPushButton* YesButton;
    Action* YesAction;
    Action* NoAction;

    void YesActionExecute();
    void NoActionExecute();
    // The key handler of both buttons: 4 answers yes and 6 no when pressed alone.
    //
    // Keys come in runs: each key of a run is pressed within ScanBurst::loneKeyWaitMs of the
    // one before, by the times the window system stamped on them (so keys handed over late
    // keep their pace), or while the run's 4 or 6 is still held down. A 4 or 6 answers once
    // its run is over and the key is up, and only when the run is that digit alone, pressed
    // once or twice (a held key's repeats are the same press), possibly followed by Return,
    // which answers at once. Any other key in the run (a code's next digit or letter, at a
    // scanner's pace however slow it is set, or its Tab) makes the run a code: it answers
    // nothing, the question stays, the rest of its keys go nowhere, and the bell rings once.
    // F4 and Esc answer as they always do, a digit still waiting dropped.
    bool NoButtonKeyPress(QKeyEvent& event);

    // A message when the no button is hidden, a confirmation otherwise.
    PromptKind promptKind() const override;
    QString promptText() const override;
    void answerPrompt(bool yes, const QString& text) override;

    void setVisible(bool visible) override;

  protected:
    // A release of the run's digit: the key is up, and its answer may come.
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    // Sizes the label to msg's text and the form round it, the shown buttons centred below.
    void fitToText();
    // The first key of a run.
    bool startRun(const QKeyEvent& event, ScanBurst::Key pace);
    // event is of the key of the digit held back.
    bool isHeldKey(const QKeyEvent& event) const;
    // Answers with the digit held back, if there is one.
    void answerHeldKey();
    // Answers with the digit held back when its run is over and its key is up.
    void answerIfAlone();
    // The run is a code: nothing of it answers, the bell rings (once a run).
    void refuseRun();
    // Ends the run: the next key starts afresh, and no digit is held back.
    void forgetRun();

    ScanBurst m_keys;
    QTimer* m_loneKeyWait;
    // The run of keys going on.
    bool m_inRun = false;
    quint32 m_runLast = 0;  // the time of its last key
    bool m_runRefused = false;
    // Its 4 or 6, while it may still be a key pressed alone: the answer, the key (to know its
    // release) and how often it was pressed.
    Action* m_heldAnswer = nullptr;
    QString m_heldDigit;
    int m_heldKey = 0;
    quint32 m_heldScanCode = 0;
    int m_heldPresses = 0;
    bool m_heldDown = false;
    quint32 m_heldUpAt = 0;  // the time of its last release
};

// "輸入字串": a prompt and a line of text. Yes and Enter close it only with a non-blank entry.
class TInputForm : public Form, public Prompt {
    Q_OBJECT
  public:
    explicit TInputForm(QWidget* owner);

    QLabel* msg;
    QLineEdit* inputText;
    QPushButton* NoButton;
    QPushButton* YesButton;
    Action* YesAction;
    Action* NoAction;

    void YesActionExecute();
    void NoActionExecute();
    bool inputTextKeyDown(QKeyEvent& event);

    PromptKind promptKind() const override { return PromptKind::input; }
    QString promptText() const override;
    void answerPrompt(bool yes, const QString& text) override;
};

// Shows text with one button; returns when the box closes.
void showMessageBox(const QString& text, QWidget* owner = nullptr);

// What a scan where a window takes no code says (see Form::setCodeBox).
extern const char* const scanRefusedText;
// Gives the platform's windows the program's dialogs where they need one: a scan in a window
// that takes no code is refused with scanRefusedText over it. Called once where the program
// sets up its services, and by the test fixtures that stand in for it.
void installSharedDialogs();

// The message of a text box whose entry held control characters, which it took out (see
// ui/textentry.h): the box's name, when it has one, and what happened.
QString controlCharactersNotice(const QWidget& box);
// The message of a code or number box whose entry held characters no code holds (zhuyin,
// full-width punctuation), which it took out.
QString notInCodeNotice(const QWidget& box);

// Opens the help page fileName of the help folder under baseFolder (the database's base
// folder when empty). A shop without that page is told so, with the file looked for named,
// rather than left wondering why F1 did nothing.
void showHelpPage(const QString& fileName, QWidget* owner, const QString& baseFolder = {});

// Asks the question text; true when the user answered yes.
bool confirmBox(const QString& text, QWidget* owner = nullptr);

// Asks for a line of text under prompt, starting from text. True when the user confirmed a
// non-blank entry, which is then returned in text as typed (blanks kept). The text
// "PASSWORD" asks for a password instead: the entry is masked and starts empty, and text is
// emptied at once, so it stays empty when the user cancels.
bool inputBox(const QString& prompt, QString& text, QWidget* owner = nullptr);
// The same for a number of kind (ui/numbergate.h): one beyond the kind's bound, or bound when
// given, is asked about before the box closes ("採購數量是否20000嗎?" under "請輸入採購數量:").
bool inputNumber(const QString& prompt, QString& text, NumberKind kind, QWidget* owner = nullptr,
                 NumberBound bound = {});
