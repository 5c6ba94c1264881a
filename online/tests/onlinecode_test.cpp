// The sale screen with the online service's 22-character codes: member cards, joining, the
// member's coupons, presented coupons, a coupon given only once its product is found and the
// service booked its use, a silent service waited on with the screen live, and the code as an
// ordinary barcode while the service is not available.
#include "../../pos/tests/saleslistfixture.h"
#include "onlinefixture.h"

#include <algorithm>

#include <QDateEdit>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QLineEdit>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include "couponform.h"
#include "listform.h"
#include "mainform.h"
#include "onlinecode.h"
#include "pacedkeys.h"
#include "salelineservices.h"
#include "saleservices.h"
#include "ui/waiting.h"
#include "shareddialogs.h"
#include "../../platform/tests/closerequest.h"
#include "../../platform/tests/privateinputmethod.h"

namespace onlineTest {
namespace {

const QString memberCard = QStringLiteral("U1234567890ABCDEFGHIJK");  // 22 characters
const QString couponCode = QStringLiteral("C1234567890ABCDEFGHIJK");

class OnlineSale : public saleTest::SalesList {
  protected:
    void SetUp() override {
        SalesList::SetUp();
        saleScreenServices().onlineCode = readOnlineCode;
        main = std::make_unique<TMainForm>(nullptr);
        ASSERT_NE(main->zenkaForm, nullptr);
        online.service.script("POST", "/api/auth/log-in", {{200, tokens("a1", "r1")}});
        ASSERT_FALSE(main->zenkaForm->logIn("shop@chan.hk", "pw").empty());
        online.service.clearLog();
        saleTest::ProductRow row{"4891234567890", 30};
        row.name = "Mary's 蛋糕";
        cake = addProduct(row);
    }
    void TearDown() override {
        screen.reset();
        main.reset();
        SalesList::TearDown();
    }
    void script(const char* method, const std::string& path, std::vector<Reply> replies) {
        online.service.script(method, path, std::move(replies));
    }
    static std::string coupon(const char* id, const char* title, bool used = false) {
        return nlohmann::json{{"id", id},
                              {"title", title},
                              {"description", "半價"},
                              {"endAt", "2024-05-31T15:59:59Z"},
                              {"usedAt", used ? nlohmann::json("2024-05-01T02:00:00Z") : nlohmann::json()},
                              {"image", ""}}
            .dump();
    }
    // The coupon confirmed with F2 in the editor's use mode.
    void confirmCoupon(const char* title) {
        runner.expect<TCouponForm>([title](TCouponForm& editor) {
            EXPECT_EQ(editor.saveButton->text(), QStringLiteral("使用"));
            EXPECT_EQ(editor.name->text(), QString::fromUtf8(title));
            EXPECT_FALSE(editor.endDate->isEnabled());
            EXPECT_EQ(editor.endDate->date(), QDate(2024, 5, 31));
            EXPECT_FALSE(editor.total->isVisible());
            editor.saveAction->execute();
        });
    }

    FakeOnline online{folder.path()};
    std::unique_ptr<TMainForm> main;
    dbReference<Product> cake;
};

TEST_F(OnlineSale, AMemberCardOfANonMemberJoinsAndUsesAChosenCoupon) {
    addCustomer("ZENKA77", "陳大文");
    script("GET", "/api/qr/users/" + memberCard.toStdString(),
           {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}"}});
    script("GET", "/api/members/77/coupons", {{404, ""}, {200, "[" + coupon("c1", "Mary's 蛋糕") + "]"}});
    script("PUT", "/api/members/77", {{200, "{}"}});
    script("PUT", "/api/members/77/coupons/used/c1", {{200, "{}"}});
    open();
    runner.expectConfirm(QStringLiteral("不是會員, 是否加入成會員?"), true);
    runner.expect<TListForm>([](TListForm& list) {
        EXPECT_EQ(list.title->text(), QStringLiteral("請選擇"));
        EXPECT_EQ(list.grid->rowCount(), 2);
        EXPECT_EQ(list.grid->cell(3, 1), QStringLiteral("2024/05/31"));
        EXPECT_EQ(list.grid->cell(4, 1), QStringLiteral("未用"));
        list.gridClick(1, 1);
    });
    confirmCoupon("Mary's 蛋糕");
    scan(memberCard);
    EXPECT_EQ(screen->customerId->text(), QStringLiteral("ZENKA77"));
    EXPECT_FALSE(screen->customerRef.isNull());
    EXPECT_EQ(screen->lineCount(), 1);
    EXPECT_EQ(lineOf(1).product, cake);
    EXPECT_EQ(online.paths(), (std::vector<std::string>{
                                  "GET /api/qr/users/" + memberCard.toStdString(),
                                  "GET /api/members/77/coupons", "PUT /api/members/77",
                                  "GET /api/members/77/coupons",
                                  "GET /api/coupons/c1",  // the terms, shown with the coupon
                                  "PUT /api/members/77/coupons/used/c1"}));
    EXPECT_EQ(nlohmann::json::parse(online.service.requests()[2].body),
              (nlohmann::json{{"token", memberCard.toStdString()}}));
}

TEST_F(OnlineSale, PresentedCouponsAndRefusals) {
    addCustomer("ZENKA77", "陳大文");
    struct Case {
        const char* name;
        std::vector<Reply> lookup;
        std::vector<Reply> markUsed;
        const char* message;  // nullptr: none
        bool confirms;        // the coupon is shown for confirmation
        int lines;
    } cases[] = {
        {"used coupon",
         {{200, "{\"id\":\"77\",\"couponId\":\"c9\",\"coupon\":" + coupon("c9", "Mary's 蛋糕") + "}"}},
         {{404, ""}},
         "此優惠己使用了, 不能再使用",
         true,
         0},
        {"presented coupon",
         {{200, "{\"id\":\"77\",\"couponId\":\"c9\",\"coupon\":" + coupon("c9", "Mary's 蛋糕") + "}"}},
         {{200, "{}"}},
         nullptr,
         true,
         1},
        {"failed look-up", {{500, ""}}, {}, "C1234567890ABCDEFGHIJK無法使用", false, 0},
        {"not JSON", {{200, "<html>"}}, {}, "C1234567890ABCDEFGHIJK無法使用", false, 0},
    };
    script("GET", "/api/coupons/c9", {{200, "{\"title\":\"Mary's 蛋糕\"}"}});
    for (const Case& c : cases) {
        script("GET", "/api/qr/coupons/" + couponCode.toStdString(), c.lookup);
        script("PUT", "/api/members/77/coupons/used/c9", c.markUsed);
        open();
        if (c.confirms) confirmCoupon("Mary's 蛋糕");
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        scan(couponCode);
        EXPECT_EQ(screen->lineCount(), c.lines) << c.name;
        EXPECT_TRUE(screen->barcode->text().isEmpty()) << c.name;
    }
}

TEST_F(OnlineSale, ACouponIsGivenOnlyWhenItsProductIsFoundAndTheServiceBookedItsUse) {
    addCustomer("ZENKA77", "陳大文");
    enum Road { chosen, presented };
    const std::string cakeName = "Mary's 蛋糕";
    const std::string cakeTitle = "{\"title\":\"Mary's 蛋糕\"}";
    const char* used = "此優惠己使用了, 不能再使用";
    const char* unconfirmed = "網上服務未能回應, 不能確認此優惠, 請稍後再試.";
    const char* noProduct = "沒有貨品 '杏仁餅', 此優惠沒有使用.";
    struct Case {
        const char* name;
        Road road;
        std::string title;              // of the coupon the member holds or presents
        bool listedUsed;                // the member's own list shows it used
        std::vector<Reply> titleLookUp;  // a presented coupon's title, from the service
        std::vector<Reply> marking;      // empty: the coupon must not be marked
        const char* message;             // nullptr: the product is added
    } cases[] = {
        {"chosen and booked", chosen, cakeName, false, {}, {{200, "{}"}}, nullptr},
        {"chosen, used at another till meanwhile", chosen, cakeName, false, {}, {{409, ""}}, used},
        {"chosen, the service cannot serve", chosen, cakeName, false, {}, {{503, ""}}, unconfirmed},
        {"chosen, the member's list shows it used", chosen, cakeName, true, {}, {}, used},
        {"chosen, no product of its title", chosen, "杏仁餅", false, {}, {}, noProduct},
        {"presented and booked", presented, cakeName, false, {{200, cakeTitle}}, {{200, "{}"}}, nullptr},
        {"presented, its title not found", presented, cakeName, false, {{500, ""}}, {},
         "網上服務未能回應, 此優惠沒有使用, 請稍後再試."},
        {"presented, no product of its title", presented, cakeName, false,
         {{200, "{\"title\":\"杏仁餅\"}"}}, {}, noProduct},
        // The service may have booked it: the cashier is not told that it was used before.
        {"presented, the marking not answered in time", presented, cakeName, false, {{200, cakeTitle}},
         {{200, "{}", std::chrono::milliseconds(3000)}}, unconfirmed},
    };
    // A transfer limit that a test may wait out.
    online.hooks.transferTimeoutMs = 1000;
    main->zenkaForm->prepareRequest(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool marks = !c.marking.empty();
        const std::string marking =
            std::string("/api/members/77/coupons/used/") + (c.road == chosen ? "c1" : "c9");
        script("PUT", marking, marks ? c.marking : std::vector<Reply>{{200, "{}"}});
        open();
        if (c.road == chosen) {
            script("GET", "/api/qr/users/" + memberCard.toStdString(),
                   {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}"}});
            script("GET", "/api/members/77/coupons",
                   {{200, "[" + coupon("c1", c.title.c_str(), c.listedUsed) + "]"}});
            script("GET", "/api/coupons/c1", {{404, ""}});
            runner.expect<TListForm>([](TListForm& list) { list.gridClick(1, 1); });
            if (!c.listedUsed) confirmCoupon(c.title.c_str());
        } else {
            script("GET", "/api/qr/coupons/" + couponCode.toStdString(),
                   {{200, "{\"id\":\"77\",\"couponId\":\"c9\",\"coupon\":" +
                              coupon("c9", c.title.c_str()) + "}"}});
            script("GET", "/api/coupons/c9", c.titleLookUp);
            confirmCoupon(c.title.c_str());
        }
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        scan(c.road == chosen ? memberCard : couponCode);
        EXPECT_EQ(screen->lineCount(), c.message ? 0 : 1);
        if (!c.message) EXPECT_EQ(lineOf(1).product, cake);
        EXPECT_TRUE(screen->barcode->text().isEmpty());
        const std::vector<std::string> sent = online.paths();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "PUT " + marking), marks ? 1 : 0);
        online.service.clearLog();
    }
}

// Counts the paint events a window gets.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

TEST_F(OnlineSale, WhileTheServiceIsSilentTheScreenPaintsAndEscOrCancelGivesUpAtOnce) {
    // The program's own limits: the old program held the screen for all of them.
    online.hooks.transferTimeoutMs = 0;
    main->zenkaForm->prepareRequest(false);
    const std::string lookUp = "/api/qr/coupons/" + couponCode.toStdString();
    script("GET", lookUp, {{200, "{}", std::chrono::seconds(60)}});
    enum Way { escOnTheScreen, cancelClicked };
    for (const Way way : {escOnTheScreen, cancelClicked}) {
        SCOPED_TRACE(way == escOnTheScreen ? "Esc on the sale screen" : "取消 clicked");
        open();
        screen->show();
        PaintCounter paints;
        screen->installEventFilter(&paints);
        bool shown = false;
        bool painted = false;
        QElapsedTimer sinceGivingUp;
        setWaitingWindowObserver([&](WaitingWindow& waiting) {
            shown = waiting.isVisible() && !waiting.message->text().isEmpty();
            const int before = paints.count;
            screen->update();
            QElapsedTimer clock;
            clock.start();
            while (paints.count == before && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            painted = paints.count > before;
            sinceGivingUp.start();
            if (way == escOnTheScreen)
                QTest::keyClick(screen->barcode, Qt::Key_Escape);
            else
                QTest::mouseClick(waiting.cancelButton, Qt::LeftButton);
        });
        runner.expectMessage(couponCode + QStringLiteral("無法使用"));
        const qsizetype logged = online.logText().size();
        scan(couponCode);
        setWaitingWindowObserver({});
        EXPECT_TRUE(shown);
        EXPECT_TRUE(painted);
        ASSERT_TRUE(sinceGivingUp.isValid());
        EXPECT_LT(sinceGivingUp.elapsed(), 10'000);  // a generous guard: the service waits 60 s
        EXPECT_EQ(screen->lineCount(), 0);
        EXPECT_EQ(online.paths(), std::vector<std::string>{"GET " + lookUp});
        EXPECT_TRUE(online.logText().mid(logged).contains(QStringLiteral("given up by the user")));
        screen.reset();
        online.service.clearLog();
    }
}

// Keys typed while the program waits were meant for the screen as it was then: they reach it
// when no window has opened since, and then all of them, or else none.
TEST_F(OnlineSale, ACodeScannedDuringAWaitReachesTheScreenWholeOrNotAtAll) {
    const auto slow = std::chrono::milliseconds(1000);
    script("GET", "/api/qr/users/" + memberCard.toStdString(), {{500, "", slow}});
    script("GET", "/api/shop", {{200, "{}", slow}});
    for (const bool windowOpens : {false, true}) {
        SCOPED_TRACE(windowOpens ? "a message opens after the wait" : "no window opens");
        open();
        screen->show();
        bool typed = false;
        const int beepsBefore = env.beeps;
        setWaitingWindowObserver([&](WaitingWindow&) {
            QTest::keyClicks(screen->barcode, QStringLiteral("4891234567890"));
            QTest::keyClick(screen->barcode, Qt::Key_Return);
            typed = true;
        });
        if (windowOpens) {
            runner.expectMessage(memberCard + QStringLiteral("無法使用"));
            scan(memberCard);
        } else {
            // A request of the account window, the sale screen waiting under it.
            main->zenkaForm->getRequest(online.api + "shop");
        }
        setWaitingWindowObserver({});
        ASSERT_TRUE(typed);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->lineCount(), windowOpens ? 0 : 1);
        EXPECT_TRUE(screen->barcode->text().isEmpty());
        EXPECT_EQ(env.beeps - beepsBefore, windowOpens ? 1 : 0) << "the bell says the code was dropped";
        screen.reset();
    }
}

// A question that something else opens while the program waits (a timer's work) takes its
// own keys: the wait does not swallow them.
TEST_F(OnlineSale, AQuestionOpenedInsideAWaitTakesItsOwnKeys) {
    script("GET", "/api/qr/users/" + memberCard.toStdString(), {{500, "", std::chrono::milliseconds(1000)}});
    open();
    screen->show();
    bool answeredByItsKey = false;
    setWaitingWindowObserver([&](WaitingWindow&) {
        QDialog question(screen.get());
        bool guardFired = false;
        QTimer::singleShot(50, &question, [&] { QTest::keyClick(&question, Qt::Key_Escape); });
        QTimer::singleShot(3000, &question, [&] {  // a guard: the question never closed
            guardFired = true;
            question.done(QDialog::Accepted);
        });
        answeredByItsKey = question.exec() == QDialog::Rejected && !guardFired;
    });
    runner.expectMessage(memberCard + QStringLiteral("無法使用"));
    scan(memberCard);
    setWaitingWindowObserver({});
    EXPECT_TRUE(answeredByItsKey);
    // The Esc was the question's: the wait went on to the service's answer.
    EXPECT_FALSE(online.logText().contains(QStringLiteral("given up by the user")));
}

// F4 typed while the member's card is looked up must not save the sale behind the coupon
// list the look-up opens.
TEST_F(OnlineSale, AKeyTypedDuringALookUpDoesNotActBehindTheWindowItOpens) {
    addCustomer("ZENKA77", "陳大文");
    script("GET", "/api/qr/users/" + memberCard.toStdString(),
           {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}",
             std::chrono::milliseconds(1000)}});
    script("GET", "/api/members/77/coupons", {{200, "[" + coupon("c1", "Mary's 蛋糕") + "]"}});
    script("GET", "/api/coupons/c1", {{404, ""}});
    script("PUT", "/api/members/77/coupons/used/c1", {{200, "{}"}});
    addProduct(saleTest::ProductRow{"4897654321098", 12});
    dbCursor<SaleOrder> sales;
    const int before = sales.select();
    open();
    screen->show();
    scan(QStringLiteral("4897654321098"));
    setWaitingWindowObserver([&](WaitingWindow&) { QTest::keyClick(screen->barcode, Qt::Key_F4); });
    int savedBehindTheList = -1;
    runner.expect<TListForm>([&](TListForm& list) {
        QCoreApplication::processEvents();  // as the list's own event loop would
        savedBehindTheList = sales.select() - before;
        list.gridClick(1, 1);
    });
    confirmCoupon("Mary's 蛋糕");
    scan(memberCard);
    setWaitingWindowObserver({});
    QCoreApplication::processEvents();
    EXPECT_EQ(savedBehindTheList, 0);
    EXPECT_EQ(sales.select(), before);
    EXPECT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(screen->customerId->text(), QStringLiteral("ZENKA77"));
}

// A member's card as a scanner sends it: each key pressed and released at once, so the
// card's Return is released while the look-up it began waits. That release is no key the
// cashier typed for the screen: whatever the look-up opens, no bell rings. A key pressed by
// hand meanwhile is, and is dropped behind the window the look-up opens: the bell says so.
TEST_F(OnlineSale, AMemberCardScannedRingsNoBellAKeyDroppedDuringItsLookUpDoes) {
    addCustomer("ZENKA77", "陳大文");
    addProduct(saleTest::ProductRow{"4897654321098", 12});
    const auto slow = std::chrono::milliseconds(300);
    struct Case {
        const char* name;
        bool withCoupons;
        const char* byHand;  // pressed during the look-up
        int beeps;
    };
    const Case cases[] = {
        {"a member without coupons", false, nullptr, 0},
        {"a member with coupons", true, nullptr, 0},
        {"a digit pressed during the look-up", false, "7", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("GET", "/api/qr/users/" + memberCard.toStdString(),
               {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}", slow}});
        if (c.withCoupons) {
            script("GET", "/api/members/77/coupons", {{200, "[" + coupon("c1", "Mary's 蛋糕") + "]", slow}});
            script("GET", "/api/coupons/c1", {{404, ""}});
            script("PUT", "/api/members/77/coupons/used/c1", {{200, "{}", slow}});
            runner.expect<TListForm>([](TListForm& list) { list.gridClick(1, 1); });
            confirmCoupon("Mary's 蛋糕");
        } else {
            script("GET", "/api/members/77/coupons", {{200, "[]", slow}});
            runner.expectMessage(QStringLiteral("沒有可用優惠."));
        }
        open();
        screen->show();
        scan(QStringLiteral("4897654321098"));
        screen->barcode->setFocus();
        const int beepsBefore = env.beeps;
        queueAtPace(screen.get(), memberCard, scannerGapMs);
        if (c.byHand) queueAtPace(screen.get(), QString::fromUtf8(c.byHand), personGapMs, false);
        const int lines = c.withCoupons ? 2 : 1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return screen->customerId->text() == QStringLiteral("ZENKA77") && screen->lineCount() == lines; },
            10000));
        // The keys kept by the waits are handed on, or dropped, from the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(env.beeps - beepsBefore, c.beeps);
        EXPECT_TRUE(screen->barcode->text().isEmpty());
        screen.reset();
        online.service.clearLog();
    }
}

// A close of the screen while the service answers (its close box as the window manager
// sends it, or Esc twice) ends the wait first, as 取消 does; the screen's own close steps run
// after it, and nothing of the request given up reaches the sale, the shop or the service.
TEST_F(OnlineSale, AScreenClosedWhileTheServiceAnswersEndsTheWaitThenCloses) {
    addCustomer("ZENKA77", "陳大文");
    enum How { closeBox, escTwice };
    enum During { lookUp, marking };
    struct Case {
        const char* name;
        How how;
        During during;
        bool withLine;
    };
    const Case cases[] = {
        {"close box during the look-up, with a line", closeBox, lookUp, true},
        {"close box during the look-up, no lines", closeBox, lookUp, false},
        {"Esc twice during the look-up, with a line", escTwice, lookUp, true},
        {"Esc twice during the look-up, no lines", escTwice, lookUp, false},
        {"close box during the coupon's marking", closeBox, marking, false},
        {"Esc twice during the coupon's marking, with a line", escTwice, marking, true},
    };
    const std::string lookUpPath = "/api/qr/users/" + memberCard.toStdString();
    const std::string markingPath = "/api/members/77/coupons/used/c1";
    const auto late = std::chrono::milliseconds(4000);  // cut short when the service goes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("GET", lookUpPath,
               {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}",
                 c.during == lookUp ? late : std::chrono::milliseconds(0)}});
        script("GET", "/api/members/77/coupons", {{200, "[" + coupon("c1", "Mary's 蛋糕") + "]"}});
        script("GET", "/api/coupons/c1", {{404, ""}});
        script("PUT", markingPath, {{200, "{}", late}});
        const double stock = stockOf(cake);
        dbCursor<SaleOrder> sales;
        dbCursor<SaleItem> items;
        const int salesBefore = sales.select();
        const int linesBefore = items.select();
        const qsizetype logged = online.logText().size();
        open();
        bool closedInsideTheWait = true;
        bool closedAfterIt = false;
        qint64 waited = -1;
        runner.expect<TSOForm>([&](TSOForm& form) {
            if (c.withLine) scan(QStringLiteral("4891234567890"));
            setWaitingWindowObserver([&](WaitingWindow&) {
                const int shown = runner.shownCount();
                if (c.how == closeBox) {
                    form.windowHandle()->close();  // the window manager's close
                } else {
                    QTest::keyClick(form.barcode, Qt::Key_Escape);
                    QTest::keyClick(form.barcode, Qt::Key_Escape);
                }
                closedInsideTheWait = !form.isVisible() || runner.shownCount() != shown;
            });
            if (c.during == marking) {
                runner.expect<TListForm>([](TListForm& list) { list.gridClick(1, 1); });
                confirmCoupon("Mary's 蛋糕");
            }
            if (c.withLine) runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
            QElapsedTimer clock;
            clock.start();
            scan(memberCard);
            waited = clock.elapsed();
            setWaitingWindowObserver({});
            QCoreApplication::processEvents();  // as the screen's own event loop would
            closedAfterIt = !form.isVisible();
        });
        EXPECT_EQ(screen->showModal(), mrCancel);
        EXPECT_FALSE(closedInsideTheWait);
        EXPECT_TRUE(closedAfterIt);
        EXPECT_LT(waited, 3000);  // a guard: the service answers after 4 s
        EXPECT_EQ(stockOf(cake), stock);
        EXPECT_EQ(sales.select(), salesBefore);
        EXPECT_EQ(items.select(), linesBefore);
        // Nothing was asked after the request given up.
        const std::vector<std::string> sent = online.paths();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), c.during == lookUp ? "GET " + lookUpPath : "PUT " + markingPath);
        EXPECT_TRUE(online.logText().mid(logged).contains(QStringLiteral("given up by the user")));
        screen.reset();
        online.service.clearLog();
    }
}

// The coupon's marking may have reached the service when the cashier stops waiting for it:
// whether by Esc, or by a close of the screen answered 否 (the sale goes on), the cashier is
// told that the coupon could not be confirmed, and the sale goes on without it.
TEST_F(OnlineSale, AMarkingGivenUpSaysItIsUnconfirmedAlsoAfterACloseAnsweredNo) {
    addCustomer("ZENKA77", "陳大文");
    enum How { esc, closeBox, escTwice };
    const struct {
        const char* name;
        How how;
    } cases[] = {{"Esc", esc}, {"close box, then 否", closeBox}, {"Esc twice, then 否", escTwice}};
    const std::string markingPath = "/api/members/77/coupons/used/c1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script("GET", "/api/qr/users/" + memberCard.toStdString(),
               {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}"}});
        script("GET", "/api/members/77/coupons", {{200, "[" + coupon("c1", "Mary's 蛋糕") + "]"}});
        script("GET", "/api/coupons/c1", {{404, ""}});
        script("PUT", markingPath, {{200, "{}", std::chrono::milliseconds(4000)}});  // cut short
        open();
        runner.expect<TSOForm>([&](TSOForm& form) {
            scan(QStringLiteral("4891234567890"));
            setWaitingWindowObserver([&](WaitingWindow&) {
                if (c.how == closeBox) {
                    form.windowHandle()->close();  // the window manager's close
                } else {
                    QTest::keyClick(form.barcode, Qt::Key_Escape);
                    if (c.how == escTwice) QTest::keyClick(form.barcode, Qt::Key_Escape);
                }
            });
            runner.expect<TListForm>([](TListForm& list) { list.gridClick(1, 1); });
            confirmCoupon("Mary's 蛋糕");
            if (c.how != esc) runner.expectConfirm(QStringLiteral("取消此單嗎?"), false);
            runner.expectMessage(QStringLiteral("網上服務未能回應, 不能確認此優惠, 請稍後再試."));
            scan(memberCard);
            setWaitingWindowObserver({});
            QCoreApplication::processEvents();  // as the screen's own event loop would
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.lineCount(), 1);
            runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
            form.cancelAction->execute();
        });
        EXPECT_EQ(screen->showModal(), mrCancel);
        screen.reset();
        online.service.clearLog();
    }
}

// A click on the screen's own 取消 button while the service answers is a close as well: the
// wait ends first, then the screen's close steps run, and nothing of the sale is stored.
TEST_F(OnlineSale, AClickOnTheScreensCloseCommandDuringAWaitEndsTheWaitThenCloses) {
    script("GET", "/api/qr/users/" + memberCard.toStdString(),
           {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}",
             std::chrono::milliseconds(4000)}});  // cut short when the service goes
    const double stock = stockOf(cake);
    dbCursor<SaleOrder> sales;
    dbCursor<SaleItem> items;
    const int salesBefore = sales.select();
    const int linesBefore = items.select();
    open();
    bool closedAfterIt = false;
    qint64 waited = -1;
    runner.expect<TSOForm>([&](TSOForm& form) {
        scan(QStringLiteral("4891234567890"));
        setWaitingWindowObserver([&](WaitingWindow&) { QTest::mouseClick(form.cancelButton, Qt::LeftButton); });
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        QElapsedTimer clock;
        clock.start();
        scan(memberCard);
        waited = clock.elapsed();
        setWaitingWindowObserver({});
        QCoreApplication::processEvents();  // as the screen's own event loop would
        closedAfterIt = !form.isVisible();
    });
    EXPECT_EQ(screen->showModal(), mrCancel);
    EXPECT_TRUE(closedAfterIt);
    EXPECT_LT(waited, 3000);  // a guard: the service answers after 4 s
    EXPECT_EQ(stockOf(cake), stock);
    EXPECT_EQ(sales.select(), salesBefore);
    EXPECT_EQ(items.select(), linesBefore);
    EXPECT_TRUE(online.logText().contains(QStringLiteral("given up by the user")));
}

TEST_F(OnlineSale, AnotherCustomerChosenIsAskedAbout) {
    enum Outcome { becomesMember, numberHeld, memberInstead };
    struct Case {
        const char* name;
        const char* chosenId;
        bool yes;
        bool memberStored;  // a customer ZENKA77 exists already
        Outcome outcome;
    };
    const Case cases[] = {
        {"yes: the chosen customer becomes the member", "C1", true, false, becomesMember},
        // One number, one customer: a second holder would split the member's points.
        {"yes, but another customer holds the number", "C2", true, true, numberHeld},
        {"no: the member's own record instead", "C3", false, true, memberInstead},
    };
    dbReference<Customer> member;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = addCustomer(c.chosenId, "李小姐");
        if (c.memberStored && member.isNull()) member = addCustomer("ZENKA77", "陳大文");
        script("GET", "/api/qr/users/" + memberCard.toStdString(),
               {{200, "{\"id\":\"\",\"userId\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\"}"}});
        script("GET", "/api/members/77/coupons", {{200, "[]"}});
        open();
        screen->showCustomer(chosen);
        runner.expectConfirm(QStringLiteral("己選了會員編號 %1, 是否把這編號加入在會員咭內?").arg(QLatin1String(c.chosenId)),
                             c.yes);
        if (c.outcome == numberHeld)
            runner.expectMessage(QStringLiteral("會員編號 ZENKA77 已屬於客戶 '陳大文', 不能加入."));
        else
            runner.expectMessage(QStringLiteral("沒有可用優惠."));
        scan(memberCard);
        dbCursor<Customer> customers;
        switch (c.outcome) {
            case becomesMember:
                EXPECT_STREQ(customers.at(chosen)->id, "ZENKA77");
                EXPECT_EQ(screen->customerRef, chosen);
                break;
            case numberHeld:
                EXPECT_STREQ(customers.at(chosen)->id, c.chosenId);
                EXPECT_EQ(screen->customerRef, chosen);
                EXPECT_EQ(screen->customerId->text(), QLatin1String(c.chosenId));
                EXPECT_TRUE(screen->barcode->text().isEmpty());
                break;
            case memberInstead:
                EXPECT_STREQ(customers.at(chosen)->id, c.chosenId);
                EXPECT_EQ(screen->customerRef, member);
                EXPECT_EQ(screen->customerId->text(), QStringLiteral("ZENKA77"));
                break;
        }
        screen.reset();
        database.rollback();
    }
}

TEST_F(OnlineSale, WithoutTheServiceTheCodeIsABarcode) {
    const std::string code = memberCard.toStdString();
    saleTest::ProductRow row{code.c_str(), 5};
    addProduct(row);
    TZenkaForm& account = *main->zenkaForm;
    void* const library = account.curlLibrary;
    for (int way = 0; way < 2; ++way) {
        if (way == 0) MainForm = nullptr;  // no main window, no service
        if (way == 1) account.curlLibrary = nullptr;  // the library never loaded
        open();
        scan(memberCard);
        EXPECT_EQ(screen->lineCount(), 1) << way;
        EXPECT_TRUE(online.service.requests().empty());
        MainForm = main.get();
        account.curlLibrary = library;
        screen.reset();
    }
}

// --- closes on a real display ---
//
// The test program runs offscreen, where no close box exists. Each of these tests starts an X
// server of its own and runs itself once more there: the program's own windows in their own
// event loops (the program's modal runner, not the test's), closed through the X server as a
// window manager's close box closes them, and driven by a script that the event loop runs
// whichever loop it is in (the screen's, a question's, a wait's).

// True in the run on the test's own display.
bool onADisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Steps run in turn from the event loop: each acts once it is ready. An act may block in a
// loop of its own (a scan that waits, a window it opens): the next steps run inside it.
class Script : public QObject {
  public:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // A step not ready within limitMs fails the test and ends every window left open.
    explicit Script(std::vector<Step> steps, int limitMs = 15000) : m_steps(std::move(steps)), m_limitMs(limitMs) {
        pollOnANewTimer();
        m_waited.start();
    }
    // Ends the loops of all windows shown, whatever their own steps would do.
    static void endEveryWindow() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* open = qobject_cast<Form*>(window); open && open->isShownModally()) open->QDialog::done(mrCancel);
    }
    bool finished() const { return m_next == m_steps.size(); }
    size_t done() const { return m_next; }

  private:
    void poll() {
        if (m_next >= m_steps.size()) return;
        Step& step = m_steps[m_next];
        if (!step.ready()) {
            if (m_waited.elapsed() < m_limitMs) return;
            ADD_FAILURE() << "never ready: " << step.what;
            m_next = m_steps.size();
            endEveryWindow();
            return;
        }
        ++m_next;
        m_waited.restart();
        // Qt fires no timer inside its own timeout: the next steps poll on another.
        m_timers.back()->stop();
        pollOnANewTimer();
        step.act();
    }
    void pollOnANewTimer() {
        m_timers.push_back(std::make_unique<QTimer>());
        connect(m_timers.back().get(), &QTimer::timeout, this, [this] { poll(); });
        m_timers.back()->start(20);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_limitMs;
    std::vector<std::unique_ptr<QTimer>> m_timers;
    QElapsedTimer m_waited;
};

template <class F>
F* shownWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<F*>(window); form && form->isVisible()) return form;
    return nullptr;
}

TYesNoForm* shownQuestion(const QString& text) {
    TYesNoForm* question = shownWindow<TYesNoForm>();
    return question && question->msg->text() == text ? question : nullptr;
}

// When KORVEL_CLOSE_SHOTS names a folder: a picture of the whole screen there, for a person
// to look at.
void screenShot(const char* name) {
    const QString folder = qEnvironmentVariable("KORVEL_CLOSE_SHOTS");
    if (folder.isEmpty()) return;
    QTest::qWait(300);  // the X server shows what the last paint drew
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/close-own-" + name + ".png");
}

class OnlineSaleOnADisplay : public OnlineSale {
  protected:
    void SetUp() override {
        if (!onADisplay()) return;
        OnlineSale::SetUp();
        saleTest::ProductRow row{"4710202406116", 65};
        row.name = "台灣阿里山高山烏龍茶葉禮盒裝特級手工烘焙三百克";
        tea = addProduct(row);
        // The program's own runner: every window runs its own event loop.
        setModalRunner(nullptr);
    }
    void TearDown() override {
        if (!onADisplay()) return;
        setModalRunner(&runner);
        OnlineSale::TearDown();
    }
    // Runs this test again on an X server of its own: without a window manager, then under
    // xfwm4.
    void runOnADisplay() { runCurrentTestOnBothDesktops(); }
    bool showing(const QWidget& window) {
        return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
    }

    dbReference<Product> tea;
};

// A close of the screen during a look-up ends the wait and asks 取消此單嗎?; a second close
// meanwhile (0.3 s after the first, or with the question already showing) is the question's.
// After 否 the sale goes on: the screen is back with its line, keys typed reach it, and a save
// stores it.
TEST_F(OnlineSaleOnADisplay, ASecondCloseWhileTheScreenAsksIsTheQuestionsAndNoGoesOnWithTheSale) {
    if (!onADisplay()) return runOnADisplay();
    script("GET", "/api/qr/users/" + memberCard.toStdString(),
           {{200, "{\"id\":\"77\",\"name\":\"陳大文\",\"couponId\":\"0\",\"coupon\":null}",
             std::chrono::milliseconds(6000)}});  // cut short when the service goes
    const QString question = QStringLiteral("取消此單嗎?");
    for (const bool questionShowing : {false, true}) {
        SCOPED_TRACE(questionShowing ? "the second close with the question showing" : "the second close 0.3 s after the first");
        dbCursor<SaleOrder> sales;
        dbCursor<SaleItem> items;
        const int salesBefore = sales.select();
        const int linesBefore = items.select();
        TSOForm& form = open();
        QElapsedTimer sinceClose;
        bool backAfterNo = false;
        int linesAfterTyping = 0;
        bool saved = false;
        Script steps({
            {"the screen shows", [&] { return showing(form); },
             [&] {
                 form.id->setText(QString::number(1001 + int(questionShowing)));  // as the program numbers it
                 scan(QStringLiteral("4710202406116"));
                 scan(memberCard);
             }},
            {"the look-up waits", [&] { return shownWindow<WaitingWindow>() != nullptr; },
             [&] {
                 EXPECT_TRUE(requestCloseAsTheCloseBoxDoes(form));
                 sinceClose.start();
             }},
            {"the second close is due",
             [&] { return questionShowing ? shownQuestion(question) != nullptr : sinceClose.elapsed() >= 300; },
             [&] {
                 EXPECT_TRUE(requestCloseAsTheCloseBoxDoes(form));
                 sinceClose.start();
             }},
            {"the question shows", [&] { return shownQuestion(question) && sinceClose.elapsed() >= 500; },
             [&] { QTest::keyClick(shownQuestion(question), Qt::Key_Escape); }},  // 否
            {"the question is gone", [&] { return !shownWindow<TYesNoForm>(); },
             [&] {
                 backAfterNo = showing(form) && form.lineCount() == 1;
                 PrivateInputMethod::focus(form.winId());
                 form.barcode->setFocus(Qt::OtherFocusReason);
                 PrivateInputMethod::typeKeys(QStringLiteral("4891234567890\n"));
             }},
            {"the code typed reaches the screen", [&] { return form.lineCount() == 2; },
             [&] {
                 linesAfterTyping = form.lineCount();
                 screenShot(questionShowing ? "second-close-question" : "second-close-0.3s");
                 saved = form.saveActionExecute();
                 form.cancelAction->execute();
             }},
        });
        EXPECT_EQ(form.showModal(), mrCancel);
        EXPECT_TRUE(steps.finished());
        EXPECT_TRUE(backAfterNo);
        EXPECT_EQ(linesAfterTyping, 2);
        EXPECT_TRUE(saved);
        database.rollback();
        EXPECT_EQ(sales.select(), salesBefore + 1);
        EXPECT_EQ(items.select(), linesBefore + 2);
        screen.reset();
    }
}

// The sale closed while its coupon window waits for the coupon's terms takes the window with
// it, as the window's 取消 would: nothing the window still offers adds a line, takes stock or
// marks the coupon used at the service. An empty sale closes at once; one with a line asks
// 取消此單嗎? and 是 closes it.
TEST_F(OnlineSaleOnADisplay, ASaleClosedWhileItsCouponWindowWaitsTakesTheWindowWithIt) {
    if (!onADisplay()) return runOnADisplay();
    addCustomer("ZENKA77", "陳大文");
    const std::string marking = "/api/members/77/coupons/used/c9";
    for (const bool withLine : {false, true}) {
        SCOPED_TRACE(withLine ? "a sale with a line, 是 to 取消此單嗎?" : "an empty sale");
        script("GET", "/api/qr/coupons/" + couponCode.toStdString(),
               {{200, "{\"id\":\"77\",\"couponId\":\"c9\",\"coupon\":" + coupon("c9", "Mary's 蛋糕") + "}"}});
        // The terms after 3 s (cut short when the service goes), then the title.
        script("GET", "/api/coupons/c9",
               {{200, "{\"terms\":[\"每人一張\"]}", std::chrono::milliseconds(3000)},
                {200, "{\"title\":\"Mary's 蛋糕\"}"}});
        script("PUT", marking, {{200, "{}"}});
        const double cakeStock = stockOf(cake);
        const double teaStock = stockOf(tea);
        dbCursor<SaleItem> items;
        const int linesBefore = items.select();
        TSOForm& form = open();
        bool couponOutlivedTheSale = false;
        std::vector<Script::Step> script{
            {"the screen shows", [&] { return showing(form); },
             [&] {
                 if (withLine) scan(QStringLiteral("4710202406116"));
                 scan(couponCode);
             }},
            {"the coupon window waits", [&] { return shownWindow<WaitingWindow>() != nullptr; },
             [&] { EXPECT_TRUE(requestCloseAsTheCloseBoxDoes(form)); }},
        };
        if (withLine)
            script.push_back({"取消此單嗎? shows", [&] { return shownQuestion(QStringLiteral("取消此單嗎?")) != nullptr; },
                              [&] {
                                  screenShot("coupon-window-closed-first");
                                  QTest::keyClick(shownQuestion(QStringLiteral("取消此單嗎?")), Qt::Key_F4);  // 是
                              }});
        // Only while a window the sale opened outlives it: the sale's loop runs inside its.
        const size_t toTheClose = script.size();
        script.push_back({"a window outlives the closed sale", [&] { return !form.isVisible(); },
                          [&] {
                              // Whatever the user could still press.
                              if (auto* coupon = shownWindow<TCouponForm>()) {
                                  couponOutlivedTheSale = true;
                                  QTest::mouseClick(coupon->saveButton, Qt::LeftButton);  // 使用
                              }
                          }});
        Script steps(std::move(script));
        EXPECT_EQ(form.showModal(), mrCancel);
        QTest::qWait(100);  // as the program's event loop would run on
        EXPECT_GE(steps.done(), toTheClose);
        EXPECT_FALSE(couponOutlivedTheSale);
        EXPECT_EQ(shownWindow<TCouponForm>(), nullptr);
        database.commit();  // the next commit, whoever makes it
        EXPECT_EQ(items.select(), linesBefore);
        EXPECT_EQ(stockOf(cake), cakeStock);
        EXPECT_EQ(stockOf(tea), teaStock);
        const std::vector<std::string> sent = online.paths();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "PUT " + marking), 0);
        screen.reset();
        online.service.clearLog();
    }
}

// F4 (儲存) or F2 (加) pressed while the coupon window gets ready (it waits for the coupon's
// terms, behind 請稍候, before it shows) was meant for no window the cashier saw: it reaches
// neither the sale screen under the coupon window nor the coupon window. 使用 then puts the
// coupon's product on the same sale, the member's, and the sale is saved once, whole.
TEST_F(OnlineSaleOnADisplay, AKeyPressedWhileTheCouponWindowGetsReadyActsOnNoWindowUnderIt) {
    if (!onADisplay()) return runOnADisplay();
    installSaleLineServices();  // 加 F2 opens the line window, as in the program
    const dbReference<Customer> member = addCustomer("ZENKA77", "陳大文");
    const std::string marking = "/api/members/77/coupons/used/c9";
    const std::string terms = "/api/coupons/c9";
    struct Case {
        const char* name;
        const char* key;  // its X name
        bool behindTheWaitWindow;  // pressed once 請稍候 shows, else as the terms are asked for
        const char* shot;  // a picture of the coupon window over the sale, when named
    } cases[] = {
        {"F4 as the terms are asked for", "F4", false, nullptr},
        {"F4 behind 請稍候", "F4", true, "79-kept-f4-coupon-window"},
        {"F2 behind 請稍候", "F2", true, "79-kept-f2-coupon-window"},
    };
    int32_t number = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        script("GET", "/api/qr/coupons/" + couponCode.toStdString(),
               {{200, "{\"id\":\"77\",\"couponId\":\"c9\",\"coupon\":" + coupon("c9", "Mary's 蛋糕") + "}"}});
        // The terms after 3 s, then the title.
        script("GET", terms,
               {{200, "{\"terms\":[\"每人一張\"]}", std::chrono::milliseconds(3000)},
                {200, "{\"title\":\"Mary's 蛋糕\"}"}});
        script("PUT", marking, {{200, "{}"}});
        dbCursor<SaleOrder> sales;
        const int salesBefore = sales.select();
        TSOForm& form = open();
        QElapsedTimer couponShown;
        int savedUnderTheCoupon = -1;
        int linesUnderTheCoupon = -1;
        QString windowsOverTheCoupon;
        bool saved = false;
        Script steps({
            {"the screen shows", [&] { return showing(form); },
             [&] {
                 form.id->setText(QString::number(number));  // as the program numbers it
                 PrivateInputMethod::focus(form.winId());
                 form.barcode->setFocus(Qt::OtherFocusReason);
                 scan(QStringLiteral("4710202406116"));
                 scan(couponCode);
             }},
            {"the coupon window gets ready",
             [&] {
                 if (c.behindTheWaitWindow) return shownWindow<WaitingWindow>() != nullptr;
                 const std::vector<std::string> sent = online.paths();
                 return std::count(sent.begin(), sent.end(), "GET " + terms) > 0;
             },
             [&] { EXPECT_TRUE(PrivateInputMethod::pressKeys({QString::fromLatin1(c.key)})); }},
            {"the coupon window shows",
             [&] {
                 TCouponForm* coupon = shownWindow<TCouponForm>();
                 if (!coupon || !showing(*coupon) || shownWindow<WaitingWindow>()) return false;
                 if (!couponShown.isValid()) couponShown.start();
                 return couponShown.elapsed() >= 500;  // time for anything kept to act
             },
             [&] {
                 savedUnderTheCoupon = sales.select() - salesBefore;
                 linesUnderTheCoupon = form.lineCount();
                 for (QWidget* window : QApplication::topLevelWidgets())
                     if (auto* other = qobject_cast<Form*>(window);
                         other && other->isVisible() && other != &form && !qobject_cast<TCouponForm*>(other))
                         windowsOverTheCoupon += other->windowTitle() + QLatin1Char(' ');
                 if (c.shot) screenShot(c.shot);
                 if (!windowsOverTheCoupon.isEmpty()) {
                     // Said at once: a window that opens another as it shows may outlive the end.
                     ADD_FAILURE() << "over the coupon window: " << windowsOverTheCoupon.toStdString();
                     Script::endEveryWindow();
                     return;
                 }
                 QTest::mouseClick(shownWindow<TCouponForm>()->saveButton, Qt::LeftButton);  // 使用
             }},
            {"the coupon is on the sale", [&] { return !shownWindow<TCouponForm>() && form.lineCount() == 2; },
             [&] {
                 if (c.shot) screenShot((QByteArray(c.shot) + "-used").constData());
                 saved = form.saveActionExecute();
                 form.cancelAction->execute();
             }},
        });
        form.showModal();
        EXPECT_TRUE(steps.finished());
        EXPECT_EQ(savedUnderTheCoupon, 0);
        EXPECT_EQ(linesUnderTheCoupon, 1);
        EXPECT_TRUE(saved);
        database.rollback();
        // One sale: the tea and the coupon's cake, the member's.
        ASSERT_EQ(sales.select(), salesBefore + 1);
        dbQuery numbered("id=");
        numbered.add(number);
        dbCursor<SaleOrder> sale;
        ASSERT_EQ(sale.select(numbered), 1);
        EXPECT_EQ(sale.get()->customer, member);
        EXPECT_EQ(sale.get()->saleItems.length(), 2u);
        const std::vector<std::string> sent = online.paths();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "PUT " + marking), 1);
        screen.reset();
        online.service.clearLog();
    }
}

// 關閉 clicked in the coupon list while 更改 waits for the coupon's picture is a close: the
// wait ends at once, the list closes, and no coupon window opens.
TEST_F(OnlineSaleOnADisplay, CloseInTheCouponListDuringAChangesWaitClosesItAtOnce) {
    if (!onADisplay()) return runOnADisplay();
    script("GET", "/api/coupons",
           {{200, "[{\"id\":\"c1\",\"title\":\"台灣阿里山高山烏龍茶葉禮盒裝特級手工烘焙三百克\",\"description\":\"半價\","
                  "\"endAt\":\"2024-05-31T15:59:59Z\",\"quota\":100,\"takenCount\":7,\"usedCount\":2,"
                  "\"image\":\"i1\"}]"}});
    script("GET", "/images/coupons/i1.jpg",
           {{200, jpegOf(pictureOf(1000, 1000)), std::chrono::milliseconds(3000), "image/jpeg"}});
    script("GET", "/api/coupons/c1", {{200, "{\"terms\":[\"每人一張\"]}"}});
    TCouponListForm list(nullptr, *main->zenkaForm);
    QPushButton* close = nullptr;
    for (QPushButton* button : list.findChildren<QPushButton*>())
        if (button->property("boundAction").value<QObject*>() == list.closeAction) close = button;
    ASSERT_NE(close, nullptr);
    bool editorOpened = false;
    Script steps({
        {"the list shows", [&] { return showing(list) && list.cells().rowCount() == 2; },
         [&] {
             list.cells().setRow(1);
             list.updateAction->execute();  // 更改 F3
         }},
        {"the picture is waited for", [&] { return shownWindow<WaitingWindow>() != nullptr; },
         [&] {
             screenShot("coupon-list-wait");
             const QPoint middle = close->mapToGlobal(close->rect().center());
             EXPECT_TRUE(PrivateInputMethod::clickAt(middle.x(), middle.y()));
         }},
        // Only when the click was lost: the list stays, and its wait opens the editor.
        {"an editor opens", [&] { return shownWindow<TCouponForm>() != nullptr; },
         [&] {
             editorOpened = true;
             Script::endEveryWindow();
         }},
    });
    list.showModal();
    screenShot("coupon-list-closed");
    EXPECT_EQ(steps.done(), 2u);  // the list closed by the click, before anything else
    EXPECT_FALSE(editorOpened);
    EXPECT_TRUE(online.logText().contains(QStringLiteral("given up by the user")));
}

}  // namespace
}  // namespace onlineTest
