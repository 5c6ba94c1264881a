// The form base and the program's modal runner (platform layer).
#include "ui/form.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QApplication>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ui/action.h"
#include "ui/controls.h"
#include "ui/numbergate.h"
#include "ui/scanburst.h"
#include "ui/stringgridview.h"
#include "ui/application.h"
#include "ui/waiting.h"
#include "ui/windowstacking.h"

namespace {

// The program's runner: the form's own event loop, as QDialog::exec runs it.
class ExecRunner : public ModalRunner {
  public:
    ModalResult run(Form& form) override {
        form.exec();
        return form.modalResult();
    }
};

ExecRunner execRunner;
ModalRunner* installedRunner = nullptr;

ScanRefusal& scanRefusal() {
    static ScanRefusal refusal;
    return refusal;
}

// The forms shown modally right now, in the order they were shown: each one's loop runs
// inside the one before it.
std::vector<QPointer<Form>>& modalForms() {
    static std::vector<QPointer<Form>> list;
    return list;
}

// The control that owns w's keys: w itself, or the combo box or spin box whose inner line
// edit w is (those edits hand their focus to the control around them).
QWidget* keyOwner(QWidget* w) {
    while (w->parentWidget() && w->focusProxy() == w->parentWidget()) w = w->parentWidget();
    return w;
}

bool isInsideItemView(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<QAbstractItemView*>(p)) return true;
    }
    return false;
}

// What became of a cell editor when a command's key was pressed in it.
enum class CellEditor { none, taken, refused, dropped };

// A cell editor that w is (or is inside) settles before a command's key runs the command, as
// a click on the command's button would settle it by taking the focus: what was typed is
// taken (or refused) first, so the command works on what the cells show. Escape drops what
// was typed instead, as it does in the editor itself.
CellEditor settleCellEditor(QWidget* w, const QKeyEvent& event) {
    for (QWidget* editor = w; editor; editor = editor->parentWidget()) {
        QWidget* viewport = editor->parentWidget();
        auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
        if (!view || view->viewport() != viewport) continue;
        const QModelIndex current = view->currentIndex();
        if (!current.isValid() || view->indexWidget(current) != editor) return CellEditor::none;
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(current);
        if (!delegate) return CellEditor::none;
        const bool drop = event.key() == Qt::Key_Escape;
        if (!drop) emit delegate->commitData(editor);
        const bool refused = !drop && cellEditRefused(editor);
        emit delegate->closeEditor(editor, drop ? QAbstractItemDelegate::RevertModelCache
                                                : QAbstractItemDelegate::NoHint);
        return drop ? CellEditor::dropped : refused ? CellEditor::refused : CellEditor::taken;
    }
    return CellEditor::none;
}

bool isTakingKey(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true;
        default:
            return false;
    }
}

bool isEnterKey(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

ModalRunner& modalRunner() { return installedRunner ? *installedRunner : execRunner; }

void setModalRunner(ModalRunner* runner) { installedRunner = runner; }

void maximizeOnSmallScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QSize room = screen->availableSize();
    if (room.width() <= 1024 || room.height() <= 768)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

Form::Form(QWidget* owner) : QDialog(owner) {
    // Without it no shortcut and no key handler would ever run, silently.
    if (!qobject_cast<Application*>(QCoreApplication::instance())) {
        throw std::logic_error("Form needs the program's Application object");
    }
}

Form::~Form() {
    // QWidget's destructor deletes the controls after this one has run, and a control's
    // destroyed signal would then reach the key-handler watch of a form whose members are
    // gone: the controls' connections to the form end here.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

ModalResult Form::showModal() {
    if (windowState() & Qt::WindowMaximized) becomeMaximizableWindow();
    m_modalResult = mrNone;
    m_closed = false;
    m_inModal = true;
    if (m_closedAt) move(*m_closedAt);
    modalForms().push_back(this);
    // Off the list however the run ends (null entries are of forms deleted inside it).
    struct Shown {
        Form* form;
        ~Shown() {
            auto& list = modalForms();
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [this](const QPointer<Form>& f) { return !f || f == form; }),
                       list.end());
            form->m_inModal = false;
        }
    };
    ModalResult result;
    {
        Shown shown{this};
        result = modalRunner().run(*this);
    }
    m_modalResult = result;
    return result;
}

void Form::becomeMaximizableWindow() {
    if (windowType() == Qt::Window) return;
    // A window manager maximises no dialog: a window of its own (modal, of its owner's window
    // group, which keeps it above the owner) fills the screen and can be restored and
    // maximised again.
    const Qt::WindowStates state = windowState();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowState(state);
}

QWidget* Form::openedFrom() const {
    // The window shown modally last before this one: the user was at it, and this one blocks it.
    QWidget* from = nullptr;
    for (const QPointer<Form>& form : modalForms()) {
        if (form == this) break;
        if (form && form->isVisible()) from = form;
    }
    if (from) return from;
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    return owner && owner->isVisible() ? owner : nullptr;
}

void Form::setVisible(bool visible) {
    // Belongs above the window it is opened from, not above its owner's window when that is
    // hidden (a window manager takes a dialog transient for a window it does not show as one
    // over the whole program, its own windows included).
    const bool showing = visible && isModal() && isWindow() && !isVisible();
    if (showing) {
        if (const QWidget* from = openedFrom()) showAbove(*this, *from);
    }
    QDialog::setVisible(visible);
    // After the window system's show, which clears the mark on a window of this kind: the
    // window manager takes it from then on. A dialog has it from Qt already.
    if (showing && isVisible() && windowType() == Qt::Window) keepAboveOwner(*this);
}

void Form::setModalResult(ModalResult result) {
    if (m_closed) return;
    m_modalResult = result;
    if (result != mrNone && m_inModal && !tryClose()) m_modalResult = mrNone;
}

bool Form::tryClose() {
    const ModalResult asked = m_modalResult;
    if (closeWindowsAboveFirst([this, asked] { setModalResult(asked); })) return false;
    {
        const QScopedValueRollback<bool> steps(m_inCloseSteps, true);
        bool keepOpen = false;
        FormClose(keepOpen);
        if (keepOpen) return false;
        if (m_modalResult == mrOk && m_okCheck) {
            // Open while the check runs: its messages show over the form.
            m_modalResult = mrNone;
            if (!m_okCheck()) {
                ++m_refusedEntries;
                return false;
            }
            m_modalResult = mrOk;
        }
    }
    m_closed = true;
    if (isVisible()) m_closedAt = pos();
    // done() hides the form and leaves exec()'s loop when there is one.
    QDialog::done(m_modalResult);
    return true;
}

bool Form::closeWindowsAboveFirst(std::function<void()> again) {
    std::vector<QPointer<Form>> above;
    bool seen = false;
    for (const QPointer<Form>& form : modalForms()) {
        if (seen && form) above.push_back(form);
        if (form == this) seen = true;
    }
    if (above.empty()) return false;
    // The last shown first: its loop runs inside the others'.
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        if (*it && (*it)->isVisible() && !windowClosingAfterWait(*it)) (*it)->close();
    // One kept open (its own question answered 否): so is this one.
    for (const QPointer<Form>& form : above)
        if (form && form->isVisible() && !windowClosingAfterWait(form)) return true;
    // Their loops end once the event loop runs again; this close is asked once they have.
    closeWindowLater(*this, std::move(again));
    return true;
}

bool windowBehindAnother(const QWidget& window) {
    const QWidget* own = window.window();
    // Opened by own: owned by it, directly or through the windows in between.
    auto openedBy = [own](const QWidget* other) {
        for (const QWidget* w = other->parentWidget(); w; w = w->parentWidget())
            if (w->window() == own) return true;
        return false;
    };
    bool shownAfterOwn = false;
    for (const QPointer<Form>& form : modalForms()) {
        if (!form) continue;
        if (form == own) {
            shownAfterOwn = true;
            continue;
        }
        // From the start of its showModal, before it shows, until it has closed.
        if (!form->m_closed && (shownAfterOwn || openedBy(form))) return true;
    }
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != own;
}

bool closeTakenByCloseSteps(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::Close) return false;
    // The close reaches the form's native window before the form: Qt takes a close of a
    // window already closing as done, and would take the window off the screen for good.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.begin(), windows.end(), [receiver](QWidget* window) {
        auto* form = qobject_cast<Form*>(window);
        return form && form->m_inCloseSteps && (receiver == form || receiver == static_cast<QObject*>(form->windowHandle()));
    });
    if (found == windows.end()) return false;
    QWidget* closing = *found;
    event->ignore();
    if (QWidget* question = QApplication::activeModalWidget(); question && question != closing) {
        question->raise();
        question->activateWindow();
    }
    return true;
}

void Form::bindModalResult(QAbstractButton* button, ModalResult result) {
    connect(button, &QAbstractButton::clicked, this, [this, result] {
        try {
            setModalResult(result);
        } catch (...) {
            Application::reportException(std::current_exception());
        }
    });
}

void Form::setKeyHandler(QWidget* control, KeyHandler handler) {
    if (!handler) {
        m_keyHandlers.erase(control);
        return;
    }
    if (m_keyHandlers.find(control) == m_keyHandlers.end()) {
        connect(control, &QObject::destroyed, this,
                [this, control] { m_keyHandlers.erase(control); });
    }
    m_keyHandlers[control] = std::move(handler);
}

void Form::focusNextControl() { focusNextPrevChild(true); }

std::vector<Action*> Form::actions() const {
    const QList<Action*> list = findChildren<Action*>(Qt::FindDirectChildrenOnly);
    return {list.begin(), list.end()};
}

ScanRefusal setScanRefusal(ScanRefusal refusal) { return std::exchange(scanRefusal(), std::move(refusal)); }

void Form::setCodeBox(QWidget* box) { m_codeBoxes.emplace_back(box); }

bool Form::isCodeBox(const QWidget* widget) const {
    return std::any_of(m_codeBoxes.begin(), m_codeBoxes.end(), [widget](const QPointer<QWidget>& box) {
        return box && (box == widget || box->isAncestorOf(widget));
    });
}

void Form::setScansGoTo(QLineEdit* box) {
    setCodeBox(box);
    setScanHandler([this, box = QPointer<QLineEdit>(box)](const QString& code) {
        if (!box) return;
        // A number typed where the scan landed is judged first: on 否 it is put back and the
        // code waits in the box, not taken, to be taken again.
        if (!windowNumbersPass(this)) {
            box->setText(code);
            box->setFocus(Qt::OtherFocusReason);
            return;
        }
        box->setFocus(Qt::OtherFocusReason);
        box->setText(code);
        // Without a time, as the program's own keys are: never part of a burst.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
    });
}

bool Form::takeScan(QWidget* receiver, QKeyEvent& event) {
    if (!m_watchesScans) return false;
    if (!m_scans) {
        m_scans = std::make_unique<ScanTaker>([this](const QString& code) {
            if (m_scanHandler) {
                // Copied: the handler may replace itself or close the form.
                const auto handler = m_scanHandler;
                handler(code);
            } else if (const ScanRefusal refusal = scanRefusal()) {
                refusal(*this, code);
            }
        });
    }
    if (isCodeBox(receiver)) {
        m_scans->pass(receiver, event);
        return false;
    }
    return m_scans->take(receiver, event);
}

bool Form::dispatchKey(QWidget* receiver, QKeyEvent& event) {
    // Only a key sent to it can reach a form under another window (Qt blocks the user's):
    // a command would run where the user does not look.
    if (windowBehindAnother(*this)) return true;
    // Before the actions: a scan's Return is no command's Enter.
    if (takeScan(receiver, event)) return true;
    // Return and Tab take what a box holds: a number beyond its kind is asked about first,
    // and a no keeps the key from going on (commands ask in Action::execute).
    if (isTakingKey(event) && !numberGatePasses(keyOwner(receiver))) return true;

    for (Action* action : actions()) {
        if (action->isEnabled() && action->isVisible() && action->matches(event)) {
            // Escape in a cell editor ends the edit and no more; a command whose cell edit
            // was refused stops there, the refusal said.
            const CellEditor editor = settleCellEditor(receiver, event);
            if (editor == CellEditor::dropped || editor == CellEditor::refused) return true;
            action->execute();
            return true;
        }
    }

    for (QWidget* w = receiver;; w = w->parentWidget()) {
        auto found = m_keyHandlers.find(w);
        if (found != m_keyHandlers.end()) {
            // Copied: the handler may replace itself or close the form.
            KeyHandler handler = found->second;
            if (handler(event)) return true;
            break;
        }
        if (!w->parentWidget() || w->focusProxy() != w->parentWidget()) break;
    }

    if (m_enterMovesFocus && isEnterKey(event) && !isInsideItemView(receiver)) {
        QWidget* owner = keyOwner(receiver);
        if (qobject_cast<QLineEdit*>(owner) || qobject_cast<QComboBox*>(owner) ||
            qobject_cast<QAbstractSpinBox*>(owner)) {
            if (focusWidget() != owner) owner->setFocus(Qt::OtherFocusReason);
            focusNextControl();
            return true;
        }
    }
    return false;
}

void Form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    FormShow();
    pairLabelsWithBoxes(*this);
    // The window system would do this when the window becomes active; tests never activate
    // a window, and the runner's handler must find the focus where the user would.
    if (!focusWidget()) focusNextPrevChild(true);
}

void Form::closeEvent(QCloseEvent* event) {
    if (m_inCloseSteps) {
        event->ignore();
        return;
    }
    if (!m_inModal || m_closed) {
        bool keepOpen = false;
        if (!m_closed) {
            const QScopedValueRollback<bool> steps(m_inCloseSteps, true);
            FormClose(keepOpen);
        }
        if (keepOpen) {
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    // The close box of a modal form: Cancel, unless a result was already chosen.
    if (m_modalResult == mrNone) m_modalResult = mrCancel;
    if (!tryClose()) {
        m_modalResult = mrNone;
        event->ignore();
        return;
    }
    event->accept();
}

void Form::keyPressEvent(QKeyEvent* event) {
    // Not QDialog's: Esc and Enter do only what the form's actions and buttons say.
    QWidget::keyPressEvent(event);
}

void Form::accept() { setModalResult(mrOk); }

void Form::reject() { setModalResult(mrCancel); }
