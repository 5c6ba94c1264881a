// Windows that block their owner stay above it (see windowstacking.h).
#include "ui/windowstacking.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

xcb_connection_t* x11Connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    static std::map<std::string, xcb_atom_t> known;
    if (auto found = known.find(name); found != known.end()) return found->second;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    if (value != XCB_ATOM_NONE) known[name] = value;
    return value;
}

// The X window of a top-level widget that has one; 0 for one not made yet (never makes one).
xcb_window_t xWindowOf(const QWidget& widget) {
    const QWindow* handle = widget.windowHandle();
    return handle && handle->handle() ? xcb_window_t(handle->winId()) : 0;
}

// A request to the window manager about window, as the window-manager hints define them: a
// client message to the root window.
void askWindowManager(xcb_connection_t* c, xcb_window_t window, const char* request,
                      const std::array<uint32_t, 5>& data) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return;
    const xcb_window_t root = tree->root;
    std::free(tree);
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, request);
    std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

// Asks the window manager to unroll window (rolled up to its title bar, it shows no field: a
// key or a scan typed into it is lost); source as the window-manager hints number requests.
void unroll(xcb_connection_t* c, xcb_window_t window, uint32_t source) {
    constexpr uint32_t removeState = 0;
    askWindowManager(c, window, "_NET_WM_STATE", {removeState, atom(c, "_NET_WM_STATE_SHADED"), 0, source, 0});
}

// The 32-bit words of window's property name, of any type; none when it is not set.
std::vector<uint32_t> propertyWords(xcb_connection_t* c, xcb_window_t window, const char* name) {
    std::vector<uint32_t> words;
    xcb_get_property_reply_t* value = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (value && value->format == 32) {
        const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(value));
        words.assign(first, first + xcb_get_property_value_length(value) / 4);
    }
    std::free(value);
    return words;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

bool hasState(xcb_connection_t* c, xcb_window_t window, const char* state) {
    const std::vector<uint32_t> states = propertyWords(c, window, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), atom(c, state)) != states.end();
}

// Where the window manager keeps a window of the program, and what is needed to show it where
// the user is.
struct WindowPlace {
    // On a virtual desktop other than the one shown (not on all of them).
    bool elsewhere = false;
    // Rolled up to its title bar.
    bool rolledUp = false;
    // Minimised (iconic, or hidden as the window-manager hints say), or not mapped at all while
    // the program shows it; a window manager also unmaps the windows of a desktop not shown and
    // may unmap a rolled-up one's contents, which says nothing of their being minimised.
    bool minimised = false;
};

WindowPlace whereKept(xcb_connection_t* c, xcb_window_t window, const std::vector<uint32_t>& desktopShown) {
    constexpr uint32_t iconicState = 3, everyDesktop = 0xFFFFFFFF;
    WindowPlace place;
    const std::vector<uint32_t> desktop = propertyWords(c, window, "_NET_WM_DESKTOP");
    place.elsewhere = !desktopShown.empty() && !desktop.empty() && desktop.front() != everyDesktop &&
                      desktop.front() != desktopShown.front();
    place.rolledUp = hasState(c, window, "_NET_WM_STATE_SHADED");
    const std::vector<uint32_t> wmState = propertyWords(c, window, "WM_STATE");
    place.minimised = (!wmState.empty() && wmState.front() == iconicState) || hasState(c, window, "_NET_WM_STATE_HIDDEN");
    if (!place.minimised && !place.elsewhere && !place.rolledUp) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        place.minimised = attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
    }
    return place;
}

// The event codes of the X input extension, through which Qt takes the mouse.
constexpr uint8_t xcbGenericEvent = 35;
constexpr uint16_t xiKeyPress = 2;
constexpr uint16_t xiButtonPress = 4;
constexpr uint16_t xiTouchBegin = 18;

// Watches the windows blocked by a modal window (Qt tells each when it becomes blocked and
// unblocked) and what reaches them from the X server: Qt drops a blocked window's clicks and
// keys without a trace, so they are seen here, before Qt, with the focus given to one.
class BlockedWindows : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit BlockedWindows(xcb_connection_t* c) : connection(c) {
        const char name[] = "XInputExtension";
        xcb_query_extension_reply_t* input =
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
        if (input && input->present) inputOpcode = input->major_opcode;
        std::free(input);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!receiver->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(receiver);
        switch (event->type()) {
            case QEvent::WindowBlocked:
                if (blocked.insert(window).second)
                    connect(window, &QObject::destroyed, this, [this, window] { blocked.erase(window); });
                break;
            case QEvent::WindowUnblocked:
                if (blocked.erase(window)) disconnect(window, &QObject::destroyed, this, nullptr);
                break;
            default:
                break;
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (blocked.empty() || type != "xcb_generic_event_t") return false;
        const auto* bytes = static_cast<const uint8_t*>(message);
        auto word = [bytes](int offset) {
            uint32_t value;
            std::memcpy(&value, bytes + offset, sizeof value);
            return value;
        };
        xcb_window_t target = 0;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        switch (bytes[0] & 0x7f) {
            case XCB_KEY_PRESS:
            case XCB_BUTTON_PRESS:
                time = word(4);
                target = word(12);
                break;
            case XCB_FOCUS_IN:
                // The focus given to the blocked window itself (a window manager that focuses
                // what is clicked or pointed at, Alt+Tab): Qt hands it on to the modal window
                // only while that one is shown, not rolled up or minimised. The focus moving
                // inside the window or with the pointer, and grabs, are no user's doing.
                if (bytes[1] != XCB_NOTIFY_DETAIL_INFERIOR && bytes[1] < XCB_NOTIFY_DETAIL_POINTER &&
                    (bytes[8] == XCB_NOTIFY_MODE_NORMAL || bytes[8] == XCB_NOTIFY_MODE_WHILE_GRABBED))
                    target = word(4);
                break;
            case xcbGenericEvent: {
                uint16_t inputEvent;
                std::memcpy(&inputEvent, bytes + 8, sizeof inputEvent);
                if (inputOpcode && bytes[1] == inputOpcode &&
                    (inputEvent == xiKeyPress || inputEvent == xiButtonPress || inputEvent == xiTouchBegin)) {
                    time = word(12);
                    target = word(24);
                }
                break;
            }
            default:
                break;
        }
        if (target == 0) return false;
        for (QWindow* window : blocked) {
            if (window->handle() && xcb_window_t(window->winId()) == target) {
                bringForwardSoon(window, time);
                break;
            }
        }
        // Qt goes on to drop it: on a blocked window a click or a key only brings the windows
        // blocking it forward.
        return false;
    }

  private:
    // Out of the X event's handling: what is brought forward asks the window manager.
    void bringForwardSoon(QWindow* window, xcb_timestamp_t time) {
        if (pending) return;
        pending = true;
        QMetaObject::invokeMethod(
            this,
            [this, reached = QPointer<QWindow>(window), time] {
                pending = false;
                if (reached) bringForward(reached, time);
            },
            Qt::QueuedConnection);
    }

    // Brings forward the modal window that blocks reached, and the modal windows under it
    // down to reached's own window: a rolled-up one is unrolled, and the top one is activated,
    // which the window manager answers by raising it (and showing it again when minimised).
    void bringForward(QWindow* reached, xcb_timestamp_t time) {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !blocked.count(reached)) return;
        std::vector<QWidget*> blocking;
        for (QWidget* w = top; w && w->windowHandle() != reached; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
            if (w->isVisible() && xWindowOf(*w)) blocking.push_back(w);
        if (blocking.empty()) return;
        constexpr uint32_t fromApplication = 1;
        for (QWidget* w : blocking) unroll(connection, xWindowOf(*w), fromApplication);
        askWindowManager(connection, xWindowOf(*blocking.front()), "_NET_ACTIVE_WINDOW",
                         {fromApplication, time, xcb_window_t(reached->winId()), 0, 0});
        xcb_flush(connection);
    }

    xcb_connection_t* connection;
    uint8_t inputOpcode = 0;
    std::set<QWindow*> blocked;
    bool pending = false;
};

}  // namespace

void showAbove(QWidget& window, const QWidget& opener) {
    if (!x11Connection() || !window.isWindow() || &window == opener.window()) return;
    window.winId();  // makes the native window, which the mark is kept with
    QWindow* handle = window.windowHandle();
    QWindow* below = opener.window()->windowHandle();
    if (handle && below && handle->transientParent() != below) handle->setTransientParent(below);
}

void keepAboveOwner(QWidget& window) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window.isWindow() || !window.windowHandle()) return;
    const QWindow* owner = window.windowHandle()->transientParent();
    if (!owner || !owner->isVisible() || !owner->handle()) return;
    const xcb_window_t self = xWindowOf(window);
    const xcb_window_t ownerWindow = xcb_window_t(owner->winId());
    if (!self || !ownerWindow) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &ownerWindow);
    xcb_flush(c);
}

void bringProgramBack(QWidget* fallback) {
    // The program's own windows that it shows: not the windows it hid itself (the login window
    // behind the main window), nor menus and tips.
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) windows.push_back(w);
    }
    QWidget* top = QApplication::activeModalWidget();
    if (!top || !top->isVisible()) top = fallback && fallback->isVisible() ? fallback : nullptr;
    if (!top && !windows.empty()) top = windows.back();
    if (!top) return;

    xcb_connection_t* c = x11Connection();
    if (!c) {
        for (QWidget* w : windows)
            if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        top->raise();
        top->activateWindow();
        return;
    }
    const xcb_window_t root = rootOf(c);
    // Bottom to top as the window manager last stacked them, the top window last: each one
    // shown again goes above the ones before it.
    const std::vector<uint32_t> stacking = propertyWords(c, root, "_NET_CLIENT_LIST_STACKING");
    auto placeOf = [&](QWidget* w) {
        if (w == top) return stacking.size() + 1;
        const auto at = std::find(stacking.begin(), stacking.end(), xWindowOf(*w));
        return at == stacking.end() ? stacking.size() : size_t(at - stacking.begin());
    };
    std::stable_sort(windows.begin(), windows.end(), [&](QWidget* a, QWidget* b) { return placeOf(a) < placeOf(b); });

    constexpr uint32_t fromPager = 2;  // the user's own request, as a task bar's is
    const std::vector<uint32_t> showingDesktop = propertyWords(c, root, "_NET_SHOWING_DESKTOP");
    if (!showingDesktop.empty() && showingDesktop.front() != 0)
        askWindowManager(c, root, "_NET_SHOWING_DESKTOP", {0, 0, 0, 0, 0});
    // The windows come to the user, on the desktop shown, all of them: the top one alone would
    // stand there without the windows it belongs over, which the user returns to once it closes.
    // The window manager takes the requests in the order they are made, bottom to top, each
    // window moved before it is shown again.
    const std::vector<uint32_t> desktopShown = propertyWords(c, root, "_NET_CURRENT_DESKTOP");
    for (QWidget* w : windows) {
        const xcb_window_t id = xWindowOf(*w);
        if (!id) continue;
        const WindowPlace place = whereKept(c, id, desktopShown);
        if (place.elsewhere) askWindowManager(c, id, "_NET_WM_DESKTOP", {desktopShown.front(), fromPager, 0, 0, 0});
        if (place.rolledUp) unroll(c, id, fromPager);
        // Mapped again, a minimised window is shown in the state it had (a maximised one
        // maximised): the window-manager hints' way to restore one.
        if (place.minimised) xcb_map_window(c, id);
    }
    if (const xcb_window_t id = xWindowOf(*top))
        askWindowManager(c, id, "_NET_ACTIVE_WINDOW", {fromPager, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(c);
}

void bringBlockingWindowsForward() {
    xcb_connection_t* c = x11Connection();
    if (!c) return;
    // Lives as long as the application, which owns it.
    auto* watch = new BlockedWindows(c);
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
    QCoreApplication::instance()->installNativeEventFilter(watch);
}
