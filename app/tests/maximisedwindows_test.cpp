// The program under a real window manager (xfwm4 on an X server of the test's own,
// privatedesktop.h). The windows it shows maximised (the lists, 報表, 貨品列表) fill the screen,
// can be restored and maximised again (a double click on the title bar), and stay above the
// main window; a window over the main window stays above it when rolled up, and a click on
// the main window then brings it forward to take the keys and scans. The program runs as the
// user starts it (a shop without employees opens the main window directly) and is driven with
// its own keys through xdotool. Skipped, with the reason, where Xvfb, xfwm4 or xdotool are
// missing; a window manager that is installed but does not start fails the test, saying why.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/tests/privatedesktop.h"
#include "firstrun.h"
#include "globals.h"
#include "migrations.h"
#include "shopfile.h"

namespace {

struct Geometry {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class WindowManagerDesktop : public ::testing::Test {
  protected:
    // The desktop with its window manager, at width x height; the test is skipped or fails,
    // saying why, when it cannot run.
    void startDesktop(int width, int height) {
        screenWidth = width;
        screenHeight = height;
        desktop = std::make_unique<PrivateDesktop>(QStringLiteral("%1x%2x24").arg(width).arg(height));
        if (desktop->start() && desktop->startWindowManager()) return;
        if (desktop->unavailable()) GTEST_SKIP() << "the window manager cannot run here: " << desktop->failure().toStdString();
        FAIL() << desktop->failure().toStdString();
    }

    // The program as the user starts it, in the shop folder.
    void startProgram() {
        program = &desktop->startProgram(KORVEL_PROGRAM, {}, shopFolder());
        ASSERT_TRUE(program->waitForStarted(PrivateDesktop::startTimeoutMs)) << desktop->endOf(*program).toStdString();
    }
    QString shopFolder() const {
        QDir(root.path()).mkpath("shop");
        return root.path() + "/shop";
    }

    QString run(const QString& tool, const QStringList& arguments) { return desktop->run(tool, arguments); }
    // Long enough for a window manager on a machine busy with other work; only a failure
    // waits it out.
    static bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
        return PrivateDesktop::waitFor(condition, ms);
    }

    // The window that has the focus, and where its contents are on the screen.
    Geometry active() {
        Geometry g;
        const QString out = run("xdotool", {"getactivewindow", "getwindowgeometry", "--shell"});
        if (out.isEmpty()) return g;
        auto value = [&](const char* name) {
            const QRegularExpression line(QStringLiteral("^%1=(\\d+)$").arg(QLatin1String(name)),
                                          QRegularExpression::MultilineOption);
            return line.match(out).captured(1).toULong();
        };
        g.window = value("WINDOW");
        g.width = int(value("WIDTH"));
        g.height = int(value("HEIGHT"));
        // Where the contents stand on the screen (the frame's title bar is above them).
        const QString info = run("xwininfo", {"-id", QString::number(g.window)});
        auto absolute = [&](const char* axis) {
            const QRegularExpression line(QStringLiteral("Absolute upper-left %1:\\s+(-?\\d+)").arg(QLatin1String(axis)));
            return line.match(info).captured(1).toInt();
        };
        g.x = absolute("X");
        g.y = absolute("Y");
        return g;
    }
    QString property(unsigned long window, const char* name) {
        return run("xprop", {"-id", QString::number(window), name});
    }
    void key(const QString& keys) { run("xdotool", {"key", "--clearmodifiers", keys}); }
    // The managed windows from the bottom of the stack to its top.
    std::vector<unsigned long> stacking() {
        std::vector<unsigned long> windows;
        const QString out = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
        static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
        for (auto match = id.globalMatch(out.mid(out.indexOf('#'))); match.hasNext();)
            windows.push_back(match.next().captured().toULong(nullptr, 16));
        return windows;
    }

    bool rolledUp(unsigned long window) { return property(window, "_NET_WM_STATE").contains("_NET_WM_STATE_SHADED"); }
    bool above(unsigned long window, unsigned long other) {
        const std::vector<unsigned long> stack = stacking();
        const auto at = std::find(stack.begin(), stack.end(), window);
        const auto otherAt = std::find(stack.begin(), stack.end(), other);
        return at != stack.end() && otherAt != stack.end() && at > otherAt;
    }
    // Presses the keys of a scan, a character every few milliseconds as a scanner types, and Return.
    void scan(const QString& code) {
        QStringList keys{"key", "--delay", "8"};
        for (const QChar c : code) keys << QString(c);
        run("xdotool", keys << "Return");
    }

    void TearDown() override {
        // The program ends with its desktop, killed: its shop file's named objects stay and
        // would be taken for those of a later file given the same inode.
        desktop.reset();
        dbSharedObjects::removeObjectsOfFilesIn(shopFolder().toStdString());
    }

    QTemporaryDir root;
    std::unique_ptr<PrivateDesktop> desktop;
    QProcess* program = nullptr;
    int screenWidth = 0;
    int screenHeight = 0;
};

TEST_F(WindowManagerDesktop, WindowsShownMaximisedFillTheScreenAboveTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(1366, 768));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // A new shop: the main window comes first, without a login.
    Geometry main;
    ASSERT_TRUE(waitFor([&] { return (main = active()).window != 0 && main.width > 0; })) << "no main window";

    struct Opened {
        const char* keys;
        const char* window;
    };
    const std::vector<Opened> windows = {
        {"F4", "採購貨品列表"},   {"F5", "存貨更正列表"}, {"F6", "客戶列表"},
        {"F7", "供應商列表"},     {"F8", "貨品列表"},       {"F9", "員工列表"},     {"F10", "報表"},
        {"ctrl+e", "雜項支出列表"}, {"ctrl+h", "現金管理列表"}, {"ctrl+r", "退貨列表"}, {"ctrl+q", "報價單列表"},
    };
    for (const Opened& w : windows) {
        SCOPED_TRACE(w.window);
        key(w.keys);
        Geometry g;
        // Maximised by the window manager: as wide as the screen, as high as it less the
        // title bar.
        const bool filled = waitFor(
            [&] {
                g = active();
                return g.window != 0 && g.window != main.window && g.width == screenWidth &&
                       g.height > screenHeight - 60;
            });
        EXPECT_TRUE(filled) << "the window stands at " << g.x << "," << g.y << " " << g.width << "x" << g.height;
        if (g.window == 0 || g.window == main.window) continue;
        EXPECT_TRUE(property(g.window, "WM_NAME").contains(QString::fromUtf8(w.window)))
            << qPrintable(property(g.window, "WM_NAME"));
        // Above the main window, even once the main window is raised, and the user may
        // maximise it again after restoring it.
        EXPECT_TRUE(property(g.window, "_NET_WM_ALLOWED_ACTIONS").contains("_NET_WM_ACTION_MAXIMIZE_HORZ"));
        run("xdotool", {"windowactivate", QString::number(main.window)});
        run("xdotool", {"windowraise", QString::number(main.window)});
        QThread::msleep(300);
        const std::vector<unsigned long> stack = stacking();
        EXPECT_TRUE(!stack.empty() && stack.back() == g.window);
        // A double click on the title bar restores it, another maximises it again.
        auto doubleClickTitle = [&] {
            run("xdotool", {"mousemove", QString::number(g.x + g.width / 2), QString::number(std::max(g.y - 8, 1)),
                            "click", "--repeat", "2", "--delay", "60", "1"});
        };
        doubleClickTitle();
        Geometry restored;
        EXPECT_TRUE(waitFor([&] { return (restored = active()).width < screenWidth; })) << "not restored";
        g.x = restored.x;
        g.y = restored.y;
        g.width = restored.width;
        doubleClickTitle();
        EXPECT_TRUE(waitFor([&] { return active().width == screenWidth; })) << "not maximised again";
        key("Escape");
        EXPECT_TRUE(waitFor([&] { return active().window == main.window; })) << "not closed";
    }
}

// A shop without employees (the program opens the main window directly) that sells one
// product.
void makeShop(const QString& folder, const char* barcode, const char* name) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    database.baseFolder.clear();
    ASSERT_TRUE(database.open("Korvel"));
    writeFirstRunRecords(database);
    runDataMigrations(database);
    zenkaBuffer texts;
    Unit unit;
    unit.name = texts.add("盒");
    ProductCategory category;
    category.name = texts.add("茶葉");
    category.initString = texts.add("");
    Product product;
    product.id = product.barcode = texts.add(barcode);
    product.name = texts.add(name);
    product.description = product.remark = texts.add("");
    product.salePrice = 1280;
    product.totalQuantity = 50;
    product.canSale = true;
    product.unit = insert(unit);
    product.category = insert(category);
    insert(product);
    database.commit();
    database.close();
    database.baseFolder.clear();
    QDir::setCurrent(previous);
}

TEST_F(WindowManagerDesktop, ARolledUpWindowOverTheMainWindowComesBackWhenTheMainWindowIsClicked) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(1024, 768));
    if (IsSkipped()) return;
    const char* barcode = "4710088412345";
    ASSERT_NO_FATAL_FAILURE(makeShop(shopFolder(), barcode, "阿里山高山烏龍茶特級手採春茶禮盒裝（附提袋）"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    Geometry main;
    ASSERT_TRUE(waitFor([&] { return (main = active()).window != 0 && main.width > 0; })) << "no main window";
    // Pictures of the screen for a person to look at, when asked for: files starting so.
    const QString shots = qEnvironmentVariable("KORVEL_DESKTOP_SHOTS");

    struct Case {
        const char* keys;
        const char* window;
        const char* scanned;  // a code scanned into the window once it is back, or none
        // The main window clicked, or given the focus without a click (as a window manager
        // that focuses the window under the mouse, or Alt+Tab, does).
        bool clicked = true;
    };
    const Case cases[] = {
        {"F8", "貨品列表", nullptr},
        {"F2", "銷售貨品表格", barcode},
        {"F8", "貨品列表", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + (c.clicked ? ", the main window clicked" : ", the main window focused"));
        const QString shot = shots + "-" + c.keys + (c.clicked ? "" : "-focus");
        key(c.keys);
        Geometry g;
        ASSERT_TRUE(waitFor([&] {
            g = active();
            return g.window != 0 && g.window != main.window && property(g.window, "WM_NAME").contains(QString::fromUtf8(c.window));
        })) << "not opened";
        // Rolled up by the mouse wheel on its title bar.
        run("xdotool", {"mousemove", QString::number(g.x + g.width / 2), QString::number(std::max(g.y - 8, 1)), "click", "4"});
        ASSERT_TRUE(waitFor([&] { return rolledUp(g.window); })) << "not rolled up";
        if (!shots.isEmpty()) desktop->saveScreen(shot + "-rolled-up.png");
        // A click on the main window, away from its buttons, or the focus there brings it
        // back, above the main window and with the focus.
        if (c.clicked) {
            run("xdotool", {"mousemove", "60", QString::number(screenHeight / 2), "click", "1"});
        } else {
            run("xdotool", {"windowfocus", QString::number(main.window)});
        }
        ASSERT_TRUE(waitFor([&] { return !rolledUp(g.window) && active().window == g.window; }))
            << "still rolled up: " << rolledUp(g.window) << ", the focus on " << active().window << " (the main window is " << main.window << ")";
        EXPECT_TRUE(above(g.window, main.window)) << "under the main window";
        if (!shots.isEmpty()) {
            QThread::msleep(1000);  // for the picture only: the window painted
            desktop->saveScreen(shot + ".png");
        }
        if (c.scanned) {
            // The scan reaches the sale, which F4 saves.
            scan(QString::fromLatin1(c.scanned));
            if (!shots.isEmpty()) {
                QThread::msleep(1000);
                desktop->saveScreen(shot + "-scanned.png");
            }
            key("F4");
        }
        // Esc reaches it too and closes it.
        key("Escape");
        EXPECT_TRUE(waitFor([&] { return active().window == main.window && !above(g.window, main.window); }))
            << "not closed";
    }
    // F12 on the main window ends the program, after the window about the program (Esc);
    // the sale holds the line of the scan.
    key("F12");
    ASSERT_TRUE(waitFor([&] { return property(active().window, "WM_NAME").contains(QStringLiteral("關於我們")); }))
        << "the main window did not close";
    key("Escape");
    ASSERT_TRUE(program->waitForFinished(PrivateDesktop::startTimeoutMs)) << desktop->endOf(*program).toStdString();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(shopFolder()));
    database.baseFolder.clear();
    const bool opened = database.open("Korvel");
    if (opened) {
        EXPECT_EQ(shopTest::countOf<SaleOrder>(), 1);
        EXPECT_EQ(shopTest::countOf<SaleItem>(), 1);
        database.close();
    }
    database.baseFolder.clear();
    QDir::setCurrent(previous);
    EXPECT_TRUE(opened);
}

}  // namespace
