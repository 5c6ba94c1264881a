// Waiting on something outside the program (see waiting.h).
#include "ui/waiting.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct KeptKey {
    QPointer<QObject> receiver;
    std::unique_ptr<QKeyEvent> event;
};

struct Wait {
    WaitingWindow* window = nullptr;  // null until it shows
    bool gaveUp = false;
    std::vector<KeptKey> keys;
};

// The waits in progress, the innermost last.
std::vector<Wait*>& waits() {
    static std::vector<Wait*> list;
    return list;
}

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

void WaitingWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) giveUp();
    event->accept();
}

void WaitingWindow::closeEvent(QCloseEvent* event) {
    giveUp();
    event->ignore();  // the wait closes it
}

bool waitTakesEvent(QObject* receiver, QEvent* event) {
    if (waits().empty() || !isInput(event->type()) || !receiver->isWidgetType()) return false;
    Wait& wait = *waits().back();
    auto* widget = static_cast<QWidget*>(receiver);
    if (wait.window && widget->window() == wait.window) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (event->type() == QEvent::KeyPress) wait.gaveUp = true;
        } else {
            wait.keys.push_back({receiver, std::unique_ptr<QKeyEvent>(key->clone())});
        }
    }
    return true;
}

void setWaitingWindowObserver(std::function<void(WaitingWindow&)> hook) { observer() = std::move(hook); }

bool waitWhile(const QString& text, const std::function<bool(int waitMs)>& step) {
    const bool withWindows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    Wait wait;
    waits().push_back(&wait);
    std::unique_ptr<WaitingWindow> window;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    while (!(done = step(15))) {
        if (withWindows && !window && clock.elapsed() >= waitingWindowDelayMs) {
            window = std::make_unique<WaitingWindow>(text);
            wait.window = window.get();
            place(*window);
            window->show();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (observer()) observer()(*window);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window && window->gaveUp()) wait.gaveUp = true;
        if (wait.gaveUp) break;
    }
    waits().pop_back();
    window.reset();
    if (done) {
        // The keys typed meanwhile reach their controls now, in their order.
        for (KeptKey& kept : wait.keys)
            if (kept.receiver) QCoreApplication::postEvent(kept.receiver, kept.event.release());
    }
    return done;
}
