// A window shown over another opens on top of the window manager's stacking order and active,
// and stays there after a click on the window it was opened from, whatever kinds the two are
// (a dialog over a window of its own, a window of its own over a dialog, maximised or not).
// Judged by what the window manager says (the root window's _NET_CLIENT_LIST_STACKING and
// _NET_ACTIVE_WINDOW), under xfwm4 on an X server of the test's own, over the walk of every
// window (windowwalk.h): each window shown as the program shows it, modally.
//
// The settings window is a modal dialog whose owner, the login window, is hidden behind the
// main window; the layouts and lists it opens are maximised windows of their own. Each of them
// is also clicked at: the settings window's title bar and body, and the settings window
// brought forward by the window manager (as Alt+Tab does).

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "windowwalk.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../platform/tests/privatedesktop.h"
#include "settingform.h"

namespace windowStackingTest {

// What the window manager says about the program's windows, read on the program's own
// connection to the X server.
class WindowManagerSays {
  public:
    WindowManagerSays() {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        c = x11 ? x11->connection() : nullptr;
        if (c) root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }

    // The managed windows, bottom to top.
    std::vector<xcb_window_t> stacking() { return windows("_NET_CLIENT_LIST_STACKING"); }
    std::vector<xcb_window_t> managed() { return windows("_NET_CLIENT_LIST"); }
    xcb_window_t active() {
        const std::vector<xcb_window_t> w = windows("_NET_ACTIVE_WINDOW");
        return w.empty() ? 0 : w.front();
    }

  private:
    std::vector<xcb_window_t> windows(const char* name) {
        std::vector<xcb_window_t> found;
        if (!c) return found;
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
        if (!atom) return found;
        xcb_get_property_reply_t* value = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        std::free(atom);
        if (value && value->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(value));
            found.assign(ids, ids + xcb_get_property_value_length(value) / 4);
        }
        std::free(value);
        return found;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

QString titleOf(const QWidget& window) {
    return window.windowTitle().trimmed() + QStringLiteral(" (") + formClassName(static_cast<const Form&>(window)) + ")";
}

// Presses the mouse's first button at point on the screen, as the user does.
void clickAt(const QPoint& point) {
    QProcess::execute(QStringLiteral("xdotool"),
                      {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

// A point of window's body where a click presses nothing, whatever window is there on the
// screen: a click on the window opened above it must not press that window's buttons or open
// its lists either (a click on a grid's row only chooses the row).
std::optional<QPoint> quietPointOf(const QWidget& window) {
    const QRect body = window.geometry();
    for (int row = 1; row <= 7; ++row) {
        for (int column = 1; column <= 7; ++column) {
            const QPoint point(body.left() + body.width() * column / 8, body.top() + body.height() * row / 8);
            const QWidget* there = QApplication::widgetAt(point);
            if (!there) continue;
            bool pressable = false;
            for (const QWidget* w = there; w && !pressable; w = w->parentWidget())
                pressable = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
                            qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabBar*>(w);
            if (!pressable) return point;
        }
    }
    return std::nullopt;
}

// Holds the end of a window's show (Qt tells the window it is shown to its parent once it has
// asked for it to be mapped) until the window manager lists the window as one it manages.
class TakenOnceShown : public QObject {
  public:
    TakenOnceShown(Form& form, WindowManagerSays& wm) : form(form), wm(wm) { form.installEventFilter(this); }
    ~TakenOnceShown() override { form.removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (receiver != &form || event->type() != QEvent::ShowToParent || !form.isWindow()) return false;
        const xcb_window_t self = xcb_window_t(form.winId());
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 2000) {
            const std::vector<xcb_window_t> managed = wm.managed();
            if (std::find(managed.begin(), managed.end(), self) != managed.end()) break;
            QThread::msleep(2);
        }
        return false;
    }

  private:
    Form& form;
    WindowManagerSays& wm;
};

class StackingWalk : public windowWalk::WindowWalk {
  public:
    std::vector<std::string> problems;
    // The windows the settings window opened, by title, each checked.
    std::set<QString> overSettings;

    void loginShown(Form& login) override {
        // Taken by the window manager before it goes, as the user sees it: a window hidden
        // before the window manager has shown it may stay on the screen. (A window manager
        // that manages one window alone may list no stacking order.)
        QElapsedTimer waited;
        waited.start();
        while (wm.active() != xcb_window_t(login.winId()) && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        if (wm.active() != xcb_window_t(login.winId())) problems.push_back("the login window did not show");
    }

  protected:
    void show(Form& form) override {
        // As the program shows it (QDialog::exec): modal. The window manager takes the window
        // before the program's show has ended, as on a busy machine or under a quicker window
        // manager: where the window ends up must not hang on that race.
        form.setAttribute(Qt::WA_ShowModal, true);
        TakenOnceShown taken(form, wm);
        form.show();
    }

    void shown(Form& form, Form* from, bool firstOnRoad) override {
        const bool overTheSettings = from && qobject_cast<TSettingForm*>(from);
        // Once on each road, a window over another: that is what may differ.
        if (!from || (!firstOnRoad && !overTheSettings)) return;
        const QString road = titleOf(form) + QStringLiteral(" over ") + titleOf(*from);
        std::string why;
        if (!onTopAndActive(form, why, overTheSettings)) problems.push_back(road.toStdString() + ", opened: " + why);
        if (!overTheSettings) return;
        overSettings.insert(form.windowTitle().trimmed());
        // The settings window's title bar: above its body by half its frame's top.
        const QRect frame = from->frameGeometry();
        const QRect body = from->geometry();
        clickAt(QPoint(frame.center().x(), (frame.top() + body.top()) / 2));
        if (!onTopAndActive(form, why))
            problems.push_back(road.toStdString() + ", the settings window's title bar clicked: " + why);
        if (const std::optional<QPoint> quiet = quietPointOf(*from)) {
            clickAt(*quiet);
            if (!onTopAndActive(form, why))
                problems.push_back(road.toStdString() + ", the settings window's body clicked: " + why);
        } else {
            problems.push_back(road.toStdString() + ": no quiet point of the settings window to click at");
        }
        QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", QString::number(from->winId())});
        if (!onTopAndActive(form, why))
            problems.push_back(road.toStdString() + ", the settings window brought forward: " + why);
    }

  private:
    // Waits until form is the top of the window manager's stacking order and the active
    // window, and still is a moment later (a window manager may restack it once more; a longer
    // moment for the windows looked at closely); false, with why, when it is not within a few
    // seconds.
    bool onTopAndActive(Form& form, std::string& why, bool closely = true) {
        const int moment = closely ? 150 : 40;
        const xcb_window_t self = xcb_window_t(form.winId());
        QElapsedTimer waited, held;
        waited.start();
        bool holding = false;
        std::vector<xcb_window_t> stack;
        xcb_window_t active = 0;
        while (waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            stack = wm.stacking();
            active = wm.active();
            const bool there = !stack.empty() && stack.back() == self && active == self;
            if (there && !holding) held.start();
            holding = there;
            if (holding && held.elapsed() >= moment) return true;
            QThread::msleep(5);
        }
        why = "the stacking order, bottom to top:";
        for (const xcb_window_t w : stack) why += " " + nameOf(w);
        why += "; active: " + nameOf(active);
        return false;
    }

    std::string nameOf(xcb_window_t window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->internalWinId() && xcb_window_t(w->internalWinId()) == window) return w->windowTitle().trimmed().toStdString();
        return std::to_string(window);
    }

    WindowManagerSays wm;
};

class WindowStacking : public windowWalk::WalkFromLogin {};

TEST_F(WindowStacking, AWindowOpensAndStaysOnTopOfTheWindowItWasOpenedFrom) {
    if (!onAnXDisplay()) return runCurrentTestUnderAWindowManager();
    StackingWalk walker;
    walkFromLogin(walker);

    // Every window the settings window opens was checked (by title).
    for (const char* title : {"收據設定", "零售列印機收據設定", "送貨單設定", "採購訂單設定", "報價單設定",
                              "貨品價格列表", "組合折扣列表", "Excel 格式設定", "ZenkaForm"}) {
        EXPECT_TRUE(walker.overSettings.count(QString::fromUtf8(title))) << title << " not opened from the settings window";
    }
    std::string opened;
    for (const QString& title : walker.overSettings) opened += " " + title.toStdString();
    std::printf("opened from the settings window:%s\n", opened.c_str());
    std::string problems;
    for (const std::string& p : walker.problems) problems += p + "\n";
    EXPECT_TRUE(walker.problems.empty()) << walker.problems.size() << " windows not on top:\n" << problems;
}

}  // namespace windowStackingTest
