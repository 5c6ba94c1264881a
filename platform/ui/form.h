// The form base of every window of the program (platform layer, on Qt Widgets), and the one
// modal runner through which every modal window and prompt is shown.
//
// A window derives from Form, builds its controls in its constructor, adds its actions and
// is shown with showModal(). The runner decides what "showing" means: in the program the
// form runs its own event loop (QDialog::exec); in tests a scripted runner hands the
// constructed form to a handler that presses its keys and buttons, without any nested event
// loop, and showModal() then returns the modal result the handler left.
//
// Keys reach a form in this order (the Application routes every key press here first); a key
// sent to a form behind another window (see windowBehindAnother) reaches none of them:
//   0. the form's scan watch: the Return that ends a scanner's burst (ui/scanburst.h) typed
//      anywhere but in one of the form's code boxes is a scan, never a value of where it
//      landed: that box or cell keeps its value and the code goes to the form's scan handler
//      (refused with a message where the form has none);
//   1. the first enabled and visible action of the form whose shortcut matches the key;
//   2. the key handler registered for the control that has the key;
//   3. with setEnterMovesFocus on, Enter in a line edit, combo box or spin box moves the
//      focus to the next control in tab order;
//   4. the control itself.
// Actions come first so that a command's shortcut works whichever control has the focus.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QAbstractButton;
class QKeyEvent;
class QLineEdit;
class Action;
class ScanTaker;

// Why a modal form closed. The values are those of the Windows dialog results.
enum ModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
};

// A control's own key handling, run before the control sees the key; true swallows it.
using KeyHandler = std::function<bool(QKeyEvent& event)>;

class Form : public QDialog {
    Q_OBJECT
  public:
    // owner: the window this one belongs to (centred over it, closed with it); may be null.
    explicit Form(QWidget* owner = nullptr);
    ~Form() override;

    // Shows the form modally through the modal runner and returns its modal result, which
    // modalResult() also keeps afterwards. The result starts at mrNone on every call. A form
    // set to show maximised is shown as a window of its own above its owner, with a
    // maximise button (see becomeMaximizableWindow).
    ModalResult showModal();

    ModalResult modalResult() const { return m_modalResult; }
    // A result other than mrNone closes a form shown by showModal(), unless FormClose keeps
    // it open, in which case the result goes back to mrNone. On a form that is not shown
    // modally the result is only kept. A form that has closed ignores further results.
    void setModalResult(ModalResult result);

    // The check of a card's entry, run when the form is about to close with mrOk while it is
    // still shown, so the message of a refusal shows over the card, which stays where it
    // is. True lets the form close; false keeps it open with the result back at mrNone (the
    // check has told the user why). A card whose check stores the entry is then simply
    // shown once: showModal() returns mrOk only for an entry taken.
    void setOkCheck(std::function<bool()> check) { m_okCheck = std::move(check); }
    // How many times the check has refused an entry since the form was made.
    int refusedEntries() const { return m_refusedEntries; }

    // A click on button sets the modal result (the button's "modal result" property).
    void bindModalResult(QAbstractButton* button, ModalResult result);

    // Enter in a line edit, combo box or spin box moves the focus to the next control.
    void setEnterMovesFocus(bool on) { m_enterMovesFocus = on; }
    bool enterMovesFocus() const { return m_enterMovesFocus; }

    // Registers the key handler of control (one per control; an empty handler removes it).
    // It also receives the keys of the inner line edit of a combo box or spin box.
    void setKeyHandler(QWidget* control, KeyHandler handler);

    // Scans. A scanner types a code as keys wherever the keyboard is. In a code box (a
    // barcode box, a box where a product's, member's or employee's code is looked up) its
    // burst arrives as typed, Return and all, and the box does with it what it does with a
    // code typed by hand. Anywhere else in the form the burst's Return is the scan: the box or
    // cell the keys went to keeps its value, and the code goes to the scan handler, which a
    // window that takes codes sets to its barcode road. A form without one refuses the scan
    // through the program's refusal (setScanRefusal). Keys a person types reach every box as
    // before.
    void setCodeBox(QWidget* box);
    bool isCodeBox(const QWidget* widget) const;
    void setScanHandler(std::function<void(const QString& code)> handler) { m_scanHandler = std::move(handler); }
    // The scan handler of a window with one road for codes: box, a code box, gets the focus
    // and the code, and then a Return, as if the code had been scanned there.
    void setScansGoTo(QLineEdit* box);
    // A form that tells scans from keys in its own way (a question whose digits answer only
    // when pressed alone) sees every key as it comes: no scan watch.
    void setWatchesScans(bool on) { m_watchesScans = on; }

    // Moves the focus to the next control in tab order after the one that has it.
    void focusNextControl();

    // The form's actions, in the order they were created.
    std::vector<Action*> actions() const;

    // Runs the key steps 0 to 3 above for a key press that receiver got; true when one of
    // them took the key. Called by Application for every key press inside a form.
    bool dispatchKey(QWidget* receiver, QKeyEvent& event);

    // The form is shown by showModal() right now.
    bool isShownModally() const { return m_inModal; }

  protected:
    // Called each time the form is shown, before the focus goes to the first control in tab
    // order when no control has been given the focus yet.
    virtual void FormShow() {}
    // Called when the form is about to close (a modal result, the close box, close()); a
    // window sets keepOpen to stay open.
    virtual void FormClose(bool& keepOpen) {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Shows or hides the form. A modal form is marked as belonging above the window it is
    // opened from, so the window manager keeps it there whatever the user does with it (see
    // windowstacking.h).
    void setVisible(bool visible) override;

  public slots:
    // QDialog's own accept/reject paths go through the modal result like everything else.
    void accept() override;
    void reject() override;

  private:
    bool tryClose();
    // Windows opened above this one (shown modally after it) still run: they close first, each
    // as its own 取消 would, and this window's close is asked again once they have ended (by
    // again). True when the close is put off or, with one of them kept open, dropped.
    bool closeWindowsAboveFirst(std::function<void()> again);
    friend bool closeTakenByCloseSteps(QObject* receiver, QEvent* event);
    friend bool windowBehindAnother(const QWidget& window);
    // Makes the form a top-level window of its owner, with title, maximise and close buttons,
    // keeping its window state: a window manager maximises such a window and lets the user
    // restore and maximise it again, where it leaves a dialog at its size.
    void becomeMaximizableWindow();
    // The window this one is opened from, when one is shown: the last form shown modally before
    // it, else its owner's window.
    QWidget* openedFrom() const;

    ModalResult m_modalResult = mrNone;
    bool m_inModal = false;
    bool m_closed = false;
    // The form's own close steps (FormClose, the OK check) run: a close asked meanwhile is the
    // question's to take, never a second close of the form under its own loop.
    bool m_inCloseSteps = false;
    // Where the form stood when it last closed: a card shown again after a refused entry
    // comes back there instead of being placed anew by the dialog's own centring.
    std::optional<QPoint> m_closedAt;
    std::function<bool()> m_okCheck;
    int m_refusedEntries = 0;
    bool m_enterMovesFocus = false;
    std::unordered_map<QWidget*, KeyHandler> m_keyHandlers;
    // Step 0 of dispatchKey: true when the key was the Return of a scan, taken.
    bool takeScan(QWidget* receiver, QKeyEvent& event);
    std::vector<QPointer<QWidget>> m_codeBoxes;
    std::function<void(const QString&)> m_scanHandler;
    bool m_watchesScans = true;
    std::unique_ptr<ScanTaker> m_scans;
};

// What a form without a scan handler does with a scan: the program tells the user that no
// code is taken there (installed once, where the program sets up its shared dialogs). Without
// one the scan is simply dropped. Returns the one it replaces.
using ScanRefusal = std::function<void(Form& form, const QString& code)>;
ScanRefusal setScanRefusal(ScanRefusal refusal);

// For the application object: true when event is a close of a form whose close steps run
// (say, its question 取消此單嗎? is open). The close is dropped and the question comes to
// the front: the form is never closed under its own loop, and 否 goes back to it as it was.
bool closeTakenByCloseSteps(QObject* receiver, QEvent* event);

// True when the window holding window is not the one the user sees on top: another window
// is shown modally above it, or a window it opened is open or on its way (shown modally and
// still getting ready, say waiting for what it will show). Its keys and commands would act
// behind that window: none of them runs (Form::dispatchKey, the keys kept through a wait).
bool windowBehindAnother(const QWidget& window);

// Moves window to the middle of the screen it is on (dialogs that belong to the counter's
// screen rather than to the window that opened them). Call it when the window is shown.
void centreOnScreen(QWidget& window);

// Maximizes window when the screen it opens on leaves no more than 1024x768 for windows: a
// window that needs that much room (the layout windows) then has all of it.
void maximizeOnSmallScreen(QWidget& window);

// Shows forms modally. The program's runner runs the form's own event loop; tests install a
// scripted one (platform/testkit) that answers each form without an event loop.
class ModalRunner {
  public:
    virtual ~ModalRunner() = default;
    // Shows form until it closes and returns its modal result. The form has been reset to
    // mrNone and marked as shown modally by Form::showModal().
    virtual ModalResult run(Form& form) = 0;
};

// The runner in use: the program's unless a test installed another. nullptr restores the
// program's; the caller keeps ownership of what it installs.
ModalRunner& modalRunner();
void setModalRunner(ModalRunner* runner);
