// Waiting on something outside the program (see waiting.h).
#include "ui/waiting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "ui/action.h"
#include "ui/environment.h"
#include "ui/form.h"

namespace {

// The dynamic property that marks a close command.
constexpr const char* closeCommandMark = "closesItsWindow";

struct KeptKey {
    QPointer<QWidget> receiver;
    std::unique_ptr<QKeyEvent> event;
    // How many windows had opened when it was typed: a key typed before another window
    // opened was meant for what the screen showed then, not for what it shows now.
    unsigned openedBefore = 0;
};

// A window whose close ended a wait: once the wait has ended, its own close steps run (the
// close again, the key that asked for it, or the close command clicked).
struct Closing {
    QPointer<QWidget> window;
    QPointer<QWidget> keyReceiver;
    std::unique_ptr<QKeyEvent> key;  // null: a close event or a click
    QPointer<QAbstractButton> command = nullptr;  // the close command clicked
    std::function<void()> again = {};  // a close put off until the windows above it ended
    // What the window's work has to tell its user if the close leaves it open.
    std::vector<std::function<void()>> tells = {};
};

struct Wait {
    QString text;                     // what the wait says it waits for
    WaitingWindow* window = nullptr;  // null until it shows
    QPointer<QWidget> modalAtStart;   // the modal window the wait began in
    bool gaveUp = false;
    std::vector<KeptKey> keys;
    std::unique_ptr<Closing> closing;
};

// The waits in progress, the innermost last.
std::vector<Wait*>& waits() {
    static std::vector<Wait*> list;
    return list;
}

// Keys of ended waits, handed on to their windows from the event loop.
std::vector<KeptKey>& keysToHandOn() {
    static std::vector<KeptKey> list;
    return list;
}

std::vector<Closing>& closings() {
    static std::vector<Closing> list;
    return list;
}

// Windows opened (shown) since the program started.
unsigned windowsOpened = 0;

std::function<void(WaitingWindow&)>& observer() {
    static std::function<void(WaitingWindow&)> hook;
    return hook;
}

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

// Over the window the user works in, else in the middle of the screen.
void place(WaitingWindow& window) {
    window.adjustSize();
    QRect area;
    if (QWidget* active = QApplication::activeWindow(); active && active != &window)
        area = active->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) window.move(area.center() - window.rect().center());
}

}  // namespace

WaitingWindow::WaitingWindow(const QString& text) {
    setWindowTitle(QStringLiteral("請稍候"));
    // The window the user works in keeps the keyboard: Esc pressed there gives up too, and
    // every other key waits for the end of the wait.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A frame of its own: the window stands out over the screen it covers, with or without a
    // window manager's frame.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(2);
    message = new QLabel(text, frame);
    message->setWordWrap(true);
    message->setMinimumWidth(320);
    QFont large = message->font();
    large.setPointSizeF(large.pointSizeF() * 1.25);
    message->setFont(large);
    // Moves as long as the window is live: the program has not frozen.
    auto* busy = new QProgressBar(frame);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    cancelButton = new QPushButton(QStringLiteral("取消 Esc"), frame);
    cancelButton->setAutoDefault(false);
    cancelButton->setFocusPolicy(Qt::NoFocus);
    connect(cancelButton, &QPushButton::clicked, this, [this] { giveUp(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(16, 14, 16, 12);
    inner->setSpacing(12);
    inner->addWidget(message);
    inner->addWidget(busy);
    inner->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

void WaitingWindow::giveUp() { m_gaveUp = true; }

void WaitingWindow::takeKeyboard() {
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void WaitingWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) giveUp();
    event->accept();
}

void WaitingWindow::closeEvent(QCloseEvent* event) {
    giveUp();
    event->ignore();  // the wait closes it
}

namespace {

// A window of its own (not a menu, a tooltip or a control), which the user can close.
bool isOwnWindow(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

bool marked(const QObject& object) { return object.property(closeCommandMark).toBool(); }

// A close command: marked as one, or a form's action on Esc (every window's Esc closes it).
bool isCloseCommand(const QObject& object) {
    if (marked(object)) return true;
    const auto* action = qobject_cast<const Action*>(&object);
    return action && (action->key() == QKeyCombination(Qt::Key_Escape) ||
                      action->secondKey() == QKeyCombination(Qt::Key_Escape));
}

// The window's close command that a click on widget presses; null when it is none.
QAbstractButton* closeCommandAt(QWidget* widget) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || !button->isEnabled()) return nullptr;
    if (marked(*button)) return button;
    // A button bound to a close command (Action::bind names it).
    const QObject* action = button->property("boundAction").value<QObject*>();
    if (action && isCloseCommand(*action)) return button;
    return nullptr;
}

// True when key runs one of the window's close commands.
bool isCloseKey(QWidget* window, const QKeyEvent& key) {
    auto* form = qobject_cast<Form*>(window);
    if (!form) return false;
    const std::vector<Action*> actions = form->actions();
    // The form runs the first action whose key matches.
    const auto match = std::find_if(actions.begin(), actions.end(), [&key](const Action* action) {
        return action->isEnabled() && action->isVisible() && action->matches(key);
    });
    return match != actions.end() && isCloseCommand(**match);
}

void later(void (*work)()) { QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::QueuedConnection); }

// True when a window of the program other than the waits' own shows: one that has, or can
// be given, the keyboard.
bool anotherWindowShows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() && isOwnWindow(window) && !qobject_cast<const WaitingWindow*>(window);
    });
}

bool isPress(const KeptKey& kept) { return kept.event->type() == QEvent::KeyPress; }

// The same key of the keyboard: its press and its release.
bool sameKey(const QKeyEvent& one, const QKeyEvent& other) {
    if (one.nativeScanCode() != 0 && other.nativeScanCode() != 0)
        return one.nativeScanCode() == other.nativeScanCode();
    return one.key() == other.key();
}

// Hands the keys of ended waits on to the controls they were typed into: all of them when
// no window has opened since they were typed and theirs is still shown, on top, with no
// window it opened open or on its way (the wait may have been that window's getting ready);
// otherwise none (the bell says so). A scanned code is thus never cut in two.
void handOnKeys() {
    if (keysToHandOn().empty()) return;
    if (!waits().empty()) {
        // A wait that a timer's work began: they wait with it, ahead of the keys typed now.
        std::vector<KeptKey>& kept = waits().back()->keys;
        std::vector<KeptKey> earlier = std::exchange(keysToHandOn(), {});
        kept.insert(kept.begin(), std::make_move_iterator(earlier.begin()),
                    std::make_move_iterator(earlier.end()));
        return;
    }
    const std::vector<KeptKey> keys = std::exchange(keysToHandOn(), {});
    // The presses dropped: from the first one on, all of them (the bell rings once).
    std::vector<const QKeyEvent*> dropped;
    for (const KeptKey& kept : keys) {
        // A key that was handed on may open a window: the keys after it were typed for the
        // screen before it.
        const bool reaches = kept.receiver && kept.openedBefore == windowsOpened &&
                             kept.receiver->window()->isVisible() &&
                             !windowBehindAnother(*kept.receiver);
        const QKeyEvent& key = *kept.event;
        if (isPress(kept)) {
            if (reaches && dropped.empty()) {
                QCoreApplication::sendEvent(kept.receiver, kept.event.get());
                continue;
            }
            if (dropped.empty()) environment().beep();
            dropped.push_back(&key);
            continue;
        }
        // A release types nothing: it is no key kept for the screen, so it never rings, nor
        // keeps the presses after it from their controls (a scanner's Return that began the
        // wait is released during it, and the work that waited may well open a window). It
        // follows its press, so that a control sees the keys pressed in it released: never
        // after a press dropped here, and, like a press, never to a control gone or under a
        // window opened since.
        const bool itsPressDropped =
            std::any_of(dropped.begin(), dropped.end(),
                        [&key](const QKeyEvent* press) { return sameKey(*press, key); });
        if (reaches && !itsPressDropped)
            QCoreApplication::sendEvent(kept.receiver, kept.event.get());
    }
}

// The close steps of the windows whose close ended a wait.
void runClosings() {
    if (closings().empty()) return;
    if (!waits().empty()) {
        // Asked inside another wait: that one ends first, as for a close asked there.
        Wait& wait = *waits().back();
        wait.gaveUp = true;
        if (!wait.closing) wait.closing = std::make_unique<Closing>(std::move(closings().front()));
        closings().clear();
        return;
    }
    std::vector<Closing> list = std::exchange(closings(), {});
    for (Closing& closing : list) {
        if (!closing.window || !closing.window->isVisible()) continue;
        if (closing.again) {
            closing.again();
        } else if (windowBehindAnother(*closing.window)) {
            // A window it opened is open or on its way: its key or command would not act
            // there; a close of the window closes that one first.
            closing.window->close();
        } else if (closing.command) {
            if (closing.command->isEnabled() && closing.command->isVisible()) closing.command->click();
        } else if (closing.key) {
            if (closing.keyReceiver) QCoreApplication::sendEvent(closing.keyReceiver, closing.key.get());
        } else {
            closing.window->close();
        }
        if (closing.tells.empty() || !closing.window || !closing.window->isVisible()) continue;
        // Put off again until the windows above it have ended: what it has to tell waits too.
        const auto putOff = std::find_if(closings().begin(), closings().end(),
                                        [&closing](const Closing& next) { return next.window == closing.window; });
        if (putOff != closings().end()) {
            std::move(closing.tells.begin(), closing.tells.end(), std::back_inserter(putOff->tells));
            continue;
        }
        // Its close was answered 否: the window goes on, and its user is told.
        for (const std::function<void()>& tell : closing.tells) tell();
    }
}

}  // namespace

bool waitTakesEvent(QObject* receiver, QEvent* event) {
    if (!receiver->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(receiver);
    if (event->type() == QEvent::Show) {
        if (!event->spontaneous() && isOwnWindow(widget) && !qobject_cast<WaitingWindow*>(widget))
            ++windowsOpened;
        return false;
    }
    if (waits().empty()) return false;
    Wait& wait = *waits().back();
    QWidget* window = widget->window();
    if (wait.window && window == wait.window) return false;
    // A window opened inside the wait (by a timer's work) answers its own input and closes.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal != wait.modalAtStart && window == modal)
        return false;
    if (event->type() == QEvent::Close) {
        // A close (the close box, Alt+F4, a close() of the program) ends the wait as 取消
        // does; the window's own close steps run once the wait has ended, never inside it,
        // where a question they ask could take no key.
        if (widget != window || !isOwnWindow(window)) return false;
        wait.gaveUp = true;
        if (!wait.closing) wait.closing = std::make_unique<Closing>(Closing{window, nullptr, nullptr});
        event->ignore();
        return true;
    }
    if (!isInput(event->type())) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        // A click on the window's own close command: a close, as the close box is.
        auto* mouse = static_cast<QMouseEvent*>(event);
        QAbstractButton* command = closeCommandAt(widget);
        if (command && mouse->button() == Qt::LeftButton && command->rect().contains(mouse->position().toPoint())) {
            wait.gaveUp = true;
            if (!wait.closing) wait.closing = std::make_unique<Closing>(Closing{window, nullptr, nullptr, command});
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (event->type() != QEvent::KeyPress) return true;
            if (!wait.gaveUp && !(wait.window && wait.window->gaveUp())) {
                wait.gaveUp = true;
            } else if (!wait.closing) {
                // Esc again: the window's own Esc, which closes it, once the wait has ended.
                wait.closing = std::make_unique<Closing>(
                    Closing{window, widget, std::unique_ptr<QKeyEvent>(key->clone())});
            }
        } else if (event->type() == QEvent::KeyPress && isCloseKey(window, *key)) {
            // The key of the window's close command: a close, which the key runs once the
            // wait has ended.
            wait.gaveUp = true;
            if (!wait.closing)
                wait.closing = std::make_unique<Closing>(
                    Closing{window, widget, std::unique_ptr<QKeyEvent>(key->clone())});
        } else {
            wait.keys.push_back({widget, std::unique_ptr<QKeyEvent>(key->clone()), windowsOpened});
        }
    }
    return true;
}

bool windowClosingAfterWait(const QWidget* window) {
    if (!window) return false;
    const QWidget* own = window->window();
    return std::any_of(closings().begin(), closings().end(),
                       [own](const Closing& closing) { return closing.window == own; });
}

void tellUnlessClosed(QWidget& window, std::function<void()> tell) {
    const QWidget* own = window.window();
    const auto closing = std::find_if(closings().begin(), closings().end(),
                                      [own](const Closing& entry) { return entry.window == own; });
    if (closing == closings().end()) {
        tell();
        return;
    }
    closing->tells.push_back(std::move(tell));
}

void markCloseCommand(Action& action) { action.setProperty(closeCommandMark, true); }

void markCloseCommand(QAbstractButton& button) { button.setProperty(closeCommandMark, true); }

void closeWindowLater(QWidget& window, std::function<void()> again) {
    closings().push_back(Closing{&window, nullptr, nullptr, nullptr, std::move(again)});
    later(runClosings);
}

void setWaitingText(const QString& text) {
    if (waits().empty()) return;
    Wait& wait = *waits().back();
    if (wait.text == text) return;
    wait.text = text;
    if (wait.window) wait.window->message->setText(text);
}

void setWaitingWindowObserver(std::function<void(WaitingWindow&)> hook) { observer() = std::move(hook); }

bool waitWhile(const QString& text, const std::function<bool(int waitMs)>& step) {
    // A window was closed during a wait whose work still runs: that work stops here rather
    // than ask the outside anything more.
    if (std::any_of(closings().begin(), closings().end(), [](const Closing& closing) {
            return closing.window && closing.window->isVisible();
        }))
        return false;
    const bool withWindows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    Wait wait;
    wait.text = text;
    if (withWindows) wait.modalAtStart = QApplication::activeModalWidget();
    // The keys of a wait that has just ended, not yet handed on, stay ahead of those typed now.
    wait.keys = std::exchange(keysToHandOn(), {});
    waits().push_back(&wait);
    std::unique_ptr<WaitingWindow> window;
    // Work that throws leaves the wait as one given up: the list of waits never keeps this
    // one's place after it has gone.
    struct Leave {
        Wait* wait;
        std::unique_ptr<WaitingWindow>& window;
        bool left = false;
        ~Leave() {
            if (left) return;
            if (!waits().empty() && waits().back() == wait) waits().pop_back();
            window.reset();
        }
    } leave{&wait, window};
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    while (!(done = step(15))) {
        if (withWindows && !window && clock.elapsed() >= waitingWindowDelayMs) {
            window = std::make_unique<WaitingWindow>(wait.text);
            wait.window = window.get();
            // Nothing else on screen to type into (the program ends): Esc must reach it.
            const bool alone = !anotherWindowShows();
            if (alone) window->takeKeyboard();
            place(*window);
            window->show();
            if (alone) window->activateWindow();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (observer()) observer()(*window);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window && window->gaveUp()) wait.gaveUp = true;
        if (wait.gaveUp) break;
    }
    waits().pop_back();
    window.reset();
    leave.left = true;
    if (wait.closing) {
        closings().push_back(std::move(*wait.closing));
        later(runClosings);
    }
    if (done) {
        // The keys typed meanwhile go on to their controls from the event loop, in their order.
        for (KeptKey& kept : wait.keys) keysToHandOn().push_back(std::move(kept));
        if (!keysToHandOn().empty()) later(handOnKeys);
    } else if (std::any_of(wait.keys.begin(), wait.keys.end(), isPress)) {
        // Given up: the keys typed meanwhile are dropped. The release of a key pressed
        // before the wait (the Return that began it) drops nothing the user typed.
        environment().beep();
    }
    return done;
}
