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
//
// A later start of the program brings back every window the running one shows, after a task
// bar minimised them, the desktop was shown, another virtual desktop was shown or a window was
// rolled up: judged by the same readings (and the desktop each window is on, its being rolled
// up), under xfwm4, metacity and openbox, with the later start a real second process of the
// program.

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "windowwalk.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <typeindex>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../platform/tests/privatedesktop.h"
#include "../../engine/tests/testutil.h"
#include "mainform.h"
#include "programstart.h"
#include "receiptform.h"
#include "screengrab.h"
#include "settingform.h"
#include "soform.h"
#include "singleinstance.h"
#include "ui/windowstacking.h"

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

    // The window manager's name, as it gives it.
    std::string name() {
        const std::vector<uint32_t> check = words(root, "_NET_SUPPORTING_WM_CHECK");
        if (check.empty()) return "no window manager";
        xcb_get_property_reply_t* value = xcb_get_property_reply(
            c, xcb_get_property(c, 0, check.front(), atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string said;
        if (value) said.assign(static_cast<const char*>(xcb_get_property_value(value)), xcb_get_property_value_length(value));
        std::free(value);
        return said;
    }

    // The desktop is in "show desktop" mode.
    bool showingDesktop() {
        const std::vector<uint32_t> on = words(root, "_NET_SHOWING_DESKTOP");
        return !on.empty() && on.front() != 0;
    }
    // The window manager shows window: mapped, in the normal state (not iconic) and not hidden.
    bool showing(xcb_window_t window) {
        const std::vector<uint32_t> wmState = words(window, "WM_STATE");
        if (wmState.empty() || wmState.front() != 1) return false;
        if (hasState(window, "_NET_WM_STATE_HIDDEN")) return false;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }
    bool maximised(xcb_window_t window) {
        return hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") && hasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    bool rolledUp(xcb_window_t window) { return hasState(window, "_NET_WM_STATE_SHADED"); }
    // The virtual desktop shown, and the one window is on (all of them: 0xFFFFFFFF).
    uint32_t currentDesktop() {
        const std::vector<uint32_t> current = words(root, "_NET_CURRENT_DESKTOP");
        return current.empty() ? 0 : current.front();
    }
    uint32_t desktopOf(xcb_window_t window) {
        const std::vector<uint32_t> desktop = words(window, "_NET_WM_DESKTOP");
        return desktop.empty() ? 0 : desktop.front();
    }
    bool onTheDesktopShown(xcb_window_t window) {
        const uint32_t desktop = desktopOf(window);
        return desktop == 0xFFFFFFFF || desktop == currentDesktop();
    }

    // Asks the window manager as a task bar or a panel does: window minimised, the desktop shown.
    void minimise(xcb_window_t window) {
        constexpr uint32_t iconicState = 3;
        tell(window, "WM_CHANGE_STATE", iconicState);
    }
    void showDesktop() { tell(root, "_NET_SHOWING_DESKTOP", 1); }
    // As a pager does: the second virtual desktop shown (made first, when there is one alone).
    void showSecondDesktop() {
        const std::vector<uint32_t> count = words(root, "_NET_NUMBER_OF_DESKTOPS");
        if (count.empty() || count.front() < 2) tell(root, "_NET_NUMBER_OF_DESKTOPS", 2);
        tell(root, "_NET_CURRENT_DESKTOP", 1);
    }
    // As a title bar's double click does.
    void rollUp(xcb_window_t window) {
        constexpr uint32_t addState = 1;
        tell(window, "_NET_WM_STATE", addState, atom("_NET_WM_STATE_SHADED"));
    }

    // Waits until form is the top of the window manager's stacking order and the active window,
    // and still is a moment later (a window manager may restack it once more); false, with why,
    // when it is not within a few seconds. also, when given, must hold as well.
    bool onTopAndActive(const QWidget& form, std::string& why, int momentMs = 150,
                        const std::function<bool(std::string&)>& also = {}) {
        const xcb_window_t self = xcb_window_t(form.winId());
        QElapsedTimer waited, held;
        waited.start();
        bool holding = false;
        std::vector<xcb_window_t> stack;
        xcb_window_t activeOne = 0;
        std::string alsoWhy;
        while (waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            stack = stacking();
            activeOne = active();
            alsoWhy.clear();
            const bool alsoHolds = !also || also(alsoWhy);
            // A window manager that manages one window alone may list no stacking order.
            const bool there = (stack.empty() || stack.back() == self) && activeOne == self && alsoHolds;
            if (there && !holding) held.start();
            holding = there;
            if (holding && held.elapsed() >= momentMs) return true;
            QThread::msleep(5);
        }
        why = "the stacking order, bottom to top:";
        for (const xcb_window_t w : stack) why += " " + nameOf(w);
        why += "; active: " + nameOf(activeOne);
        if (!alsoWhy.empty()) why += "; " + alsoWhy;
        return false;
    }

    std::string nameOf(xcb_window_t window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->internalWinId() && xcb_window_t(w->internalWinId()) == window) return w->windowTitle().trimmed().toStdString();
        return std::to_string(window);
    }

  private:
    std::vector<xcb_window_t> windows(const char* name) { return words(root, name); }

    std::vector<uint32_t> words(xcb_window_t window, const char* name) {
        std::vector<uint32_t> found;
        if (!c) return found;
        xcb_get_property_reply_t* value = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        if (value && value->format == 32) {
            const auto* ids = static_cast<const uint32_t*>(xcb_get_property_value(value));
            found.assign(ids, ids + xcb_get_property_value_length(value) / 4);
        }
        std::free(value);
        return found;
    }
    bool hasState(xcb_window_t window, const char* state) {
        const std::vector<uint32_t> states = words(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    // A client message to the root window about window, as the window-manager hints define them.
    void tell(xcb_window_t window, const char* message, uint32_t value, uint32_t second = 0) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(message);
        event.data.data32[0] = value;
        event.data.data32[1] = second;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c);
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
    bool onTopAndActive(Form& form, std::string& why, bool closely = true) {
        return wm.onTopAndActive(form, why, closely ? 150 : 40);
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


// The program's windows, each shown as the program shows it (modal) and taken by the window
// manager, then handed to the step the test gave its class; every other window is cancelled.
class Steps : public ModalRunner {
  public:
    explicit Steps(WindowManagerSays& wm) : wm(wm) {}

    template <class F>
    void at(std::function<void(F&)> step) {
        steps[std::type_index(typeid(F))] = [step](Form& form) { step(static_cast<F&>(form)); };
    }

    ModalResult run(Form& form) override {
        form.setAttribute(Qt::WA_ShowModal, true);
        {
            TakenOnceShown taken(form, wm);
            form.show();
        }
        const auto step = steps.find(std::type_index(typeid(form)));
        if (step != steps.end()) {
            step->second(form);
        } else {
            ADD_FAILURE() << "a window the test did not expect: " << titleOf(form).toStdString();
        }
        if (form.isVisible()) form.hide();
        return mrCancel;
    }

  private:
    WindowManagerSays& wm;
    std::map<std::type_index, std::function<void(Form&)>> steps;
};

// Waits until done() holds, this program answering its events meanwhile (the window manager's
// and the windows' own); false when it does not within ms.
bool answeringUntil(const std::function<bool()>& done, int ms = korvelTest::stepTimeoutMs) {
    return korvelTest::waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }, ms);
}

class ProgramBack : public startTest::ShopStart {
  protected:
    // A later start of the program, as the user makes it: the program itself in a process of
    // its own, which finds this one running and hands it the request. This process answers
    // from its event loop, as the running program does.
    void startAgain() {
        const int before = requests;
        QTemporaryDir elsewhere;
        QProcess second;
        startInSession(second, QStringLiteral(KORVEL_PROGRAM), runFolder.path(), elsewhere.path());
        ASSERT_TRUE(answeringUntil([&] { return second.waitForFinished(10) || second.state() == QProcess::NotRunning; },
                                   60000))
            << "the second start did not end";
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "the second start wrote a file";
        // The request is answered before the second start hears the answer.
        QCoreApplication::processEvents();
        ASSERT_EQ(requests, before + 1) << "the running program did not hear the second start";
    }

    // Every one of windows (bottom to top) is shown by the window manager, in that order in its
    // stacking, and the last is the top window and active, maximised when it is one.
    void expectBack(const std::vector<const QWidget*>& windows, const std::string& when) {
        const QWidget& top = *windows.back();
        std::string why;
        const bool back = wm.onTopAndActive(top, why, 300, [&](std::string& whyNot) {
            const std::vector<xcb_window_t> stack = wm.stacking();
            long below = -1;
            for (const QWidget* w : windows) {
                const xcb_window_t id = xcb_window_t(w->winId());
                if (!wm.showing(id)) whyNot += wm.nameOf(id) + " not shown; ";
                if (!wm.onTheDesktopShown(id))
                    whyNot += wm.nameOf(id) + " on desktop " + std::to_string(wm.desktopOf(id)) + " of " +
                              std::to_string(wm.currentDesktop()) + "; ";
                if (wm.rolledUp(id)) whyNot += wm.nameOf(id) + " rolled up; ";
                const auto at = std::find(stack.begin(), stack.end(), id);
                const long place = at == stack.end() ? -1 : long(at - stack.begin());
                if (windows.size() > 1 && place <= below) whyNot += wm.nameOf(id) + " out of its place; ";
                below = place;
            }
            if (top.windowType() == Qt::Window && !wm.maximised(xcb_window_t(top.winId())))
                whyNot += wm.nameOf(xcb_window_t(top.winId())) + " not maximised; ";
            if (wm.showingDesktop()) whyNot += "the desktop still shown; ";
            return whyNot.empty();
        });
        EXPECT_TRUE(back) << "under " << wm.name() << ", " << when << ": " << why;
        grabScreen(const_cast<QWidget&>(top), (wm.name() + " " + when + ".png").c_str());
    }

    QTemporaryDir runFolder;
    WindowManagerSays wm;
    int requests = 0;  // later starts heard
};

// The main window minimised from a task bar (which minimises the windows over it with it), the
// desktop shown, or another virtual desktop shown, with 系統設定 and its A4 receipt layout
// open: a later start brings each window back in its place on the desktop shown, the layout on
// top, maximised and active; once the layout is closed, 系統設定 is on top and active. Before
// the login, the login window minimised comes back the same way; after it, the sale screen
// rolled up comes back unrolled, and a scan then reaches it. Judged under three window
// managers, which each hide and restore windows their own way.
TEST_F(ProgramBack, ASecondStartBringsEveryWindowBackWithTheTopOneActive) {
    if (!onAnXDisplay()) return runCurrentTestUnderEachWindowManager({"xfwm4", "metacity", "openbox"});
    makeShop([] { startTest::insertEmployee({90001, "1234", "E90001", 0x1ffff, false, "店長陳大文", -1, -1, -1}); });
    startLogin();
    SingleInstance instance(QStringLiteral("Korvel2010"), runFolder.path());
    ASSERT_TRUE(instance.claim());
    QObject::connect(&instance, &SingleInstance::showRequested, [this] {
        ++requests;
        bringProgramBack(login.get());
    });

    // Before the login: the login window is the one brought back.
    {
        // A window manager just started may take a while on a busy machine to take the first
        // window.
        ASSERT_TRUE(answeringUntil([&] { return wm.showing(xcb_window_t(login->winId())); }, 60000))
            << "the login window did not show";
        wm.minimise(xcb_window_t(login->winId()));
        ASSERT_TRUE(answeringUntil([&] { return !wm.showing(xcb_window_t(login->winId())); }))
            << "the window manager did not minimise the login window";
        ASSERT_NO_FATAL_FAILURE(startAgain());
        expectBack({login.get()}, "the login window minimised, started again");
    }

    Steps steps(wm);
    setModalRunner(&steps);
    TMainForm* main = nullptr;
    TSettingForm* settings = nullptr;
    const struct {
        const char* name;
        std::function<void()> hide;
    } rounds[] = {
        {"the main window minimised", [&] { wm.minimise(xcb_window_t(main->winId())); }},
        {"the desktop shown", [&] { wm.showDesktop(); }},
        {"another desktop shown", [&] { wm.showSecondDesktop(); }},
    };
    int round = 0;
    bool saleScreenChecked = false;
    steps.at<TMainForm>([&](TMainForm& form) {
        main = &form;
        form.systemAction->execute();
        form.quickSaleAction->execute();
    });
    // The sale screen rolled up: a later start unrolls it, and the next scan reaches it.
    steps.at<TSOForm>([&](TSOForm& screen) {
        saleScreenChecked = true;
        std::string why;
        ASSERT_TRUE(wm.onTopAndActive(screen, why)) << "the sale screen did not open on top: " << why;
        screen.barcode->setFocus();
        screen.barcode->clear();
        wm.rollUp(xcb_window_t(screen.winId()));
        ASSERT_TRUE(answeringUntil([&] { return wm.rolledUp(xcb_window_t(screen.winId())); }))
            << "the window manager did not roll the sale screen up";
        grabScreen(screen, (wm.name() + " the sale screen rolled up.png").c_str());
        ASSERT_NO_FATAL_FAILURE(startAgain());
        expectBack({main, &screen}, "the sale screen rolled up, started again");
        QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", "4710012345678"});
        EXPECT_TRUE(answeringUntil([&] { return screen.barcode->text() == QLatin1String("4710012345678"); }))
            << "the scan reached the sale screen as \"" << screen.barcode->text().toStdString() << "\"";
        grabScreen(screen, (wm.name() + " the sale screen rolled up, started again, scanned.png").c_str());
    });
    steps.at<TSettingForm>([&](TSettingForm& form) {
        settings = &form;
        form.PageControl1->setCurrentIndex(3);  // 收據
        for (round = 0; round < int(std::size(rounds)); ++round) {
            form.a4Button->click();
            expectBack({main, settings}, std::string(rounds[round].name) + ", the layout closed");
        }
    });
    steps.at<TReceiptForm>([&](TReceiptForm& layout) {
        SCOPED_TRACE(rounds[round].name);
        std::string why;
        ASSERT_TRUE(wm.onTopAndActive(layout, why)) << "the layout did not open on top: " << why;
        rounds[round].hide();
        ASSERT_TRUE(answeringUntil([&] {
            return !wm.showing(xcb_window_t(main->winId())) && !wm.showing(xcb_window_t(layout.winId()));
        })) << "the window manager did not hide the windows";
        grabScreen(layout, (wm.name() + " " + rounds[round].name + ".png").c_str());
        ASSERT_NO_FATAL_FAILURE(startAgain());
        expectBack({main, settings, &layout}, std::string(rounds[round].name) + ", started again");
        // The next key reaches the layout: its 退出 key closes it.
        const QString exitKey = QKeySequence(layout.exitAction->key()).toString();
        QProcess::execute(QStringLiteral("xdotool"), {"key", exitKey});
        EXPECT_TRUE(answeringUntil([&] { return !layout.isVisible(); }))
            << exitKey.toStdString() << " did not reach the layout";
    });
    login->barcode->setText("E90001");
    QTest::keyClick(login->barcode, Qt::Key_Return);
    setModalRunner(&runner);
    EXPECT_EQ(round, int(std::size(rounds))) << "the settings window did not open the layout each time";
    EXPECT_TRUE(saleScreenChecked) << "the sale screen did not open";
}

}  // namespace windowStackingTest
