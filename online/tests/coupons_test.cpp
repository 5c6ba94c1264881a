// The coupon list and editor against the fake service, and the service's times in the shop's
// time zone.
#include "onlinefixture.h"

#include <QBuffer>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "couponform.h"
#include "pacedkeys.h"
#include "servicetime.h"
#include "ui/stringgrid.h"

namespace onlineTest {
namespace {

// The zone's real rules decide the day: Kolkata is UTC+5:30, so 18:30:00Z is already local
// midnight, and London in July is UTC+1, so 23:30Z is 00:30 on 2 July while in January it stays 1
// January.
TEST(ServiceTime, ReadAndWrittenWithTheZonesOwnRules) {
    struct Case {
        const char* zone;
        const char* serviceTime;
        QDate local;
    } reads[] = {
        {"Asia/Hong_Kong", "2024-05-31T15:59:59Z", QDate(2024, 5, 31)},
        {"UTC", "2024-05-31T15:59:59Z", QDate(2024, 5, 31)},
        {"Asia/Hong_Kong", "2024-05-31T20:00:00Z", QDate(2024, 6, 1)},  // across midnight
        {"UTC", "2024-05-31T20:00:00Z", QDate(2024, 5, 31)},
        {"Asia/Kolkata", "2024-05-31T18:29:59Z", QDate(2024, 5, 31)},  // half an hour matters
        {"Asia/Kolkata", "2024-05-31T18:30:00Z", QDate(2024, 6, 1)},
        {"Europe/London", "2024-07-01T23:30:00Z", QDate(2024, 7, 2)},  // summer time
        {"Europe/London", "2024-01-01T23:30:00Z", QDate(2024, 1, 1)},
        {"Asia/Hong_Kong", "2024-05-31", QDate(2024, 5, 31)},  // no time of day: midnight
        {"Asia/Hong_Kong", "not a time", QDate()},
    };
    // Each case names its zone and text on failure, so one broken case does not hide the others.
    for (const Case& c : reads)
        EXPECT_EQ(localDateOfServiceTime(c.serviceTime, QTimeZone(c.zone)), c.local)
            << c.zone << " " << c.serviceTime;

    // The reverse direction: local 23:59:59 of the day in UTC, e.g. London in July 23:59:59 minus
    // one hour gives 22:59:59Z.
    struct End {
        const char* zone;
        QDate day;
        const char* serviceTime;
    } ends[] = {
        {"Asia/Hong_Kong", QDate(2024, 5, 31), "2024-05-31T15:59:59Z"},
        {"UTC", QDate(2024, 5, 31), "2024-05-31T23:59:59Z"},
        {"Asia/Kolkata", QDate(2024, 5, 31), "2024-05-31T18:29:59Z"},
        {"Europe/London", QDate(2024, 7, 1), "2024-07-01T22:59:59Z"},
        {"Europe/London", QDate(2024, 1, 1), "2024-01-01T23:59:59Z"},
    };
    for (const End& e : ends)
        EXPECT_EQ(serviceEndOfDay(e.day, QTimeZone(e.zone)), e.serviceTime) << e.zone;
}

// Each test starts logged in with access token "a1", so every later request is expected to carry
// "Bearer a1"; the log is cleared so a test sees only its own requests.
class Coupons : public OnlineShop {
  protected:
    void SetUp() override {
        OnlineShop::SetUp();
        service.script("POST", "/api/auth/log-in", {{200, tokens("a1", "r1")}});
        // A fatal failure here stops the fixture, so no test body runs without a log-in.
        ASSERT_FALSE(account.logIn("shop@chan.hk", "pw").empty());
        service.clearLog();
    }
    // The counts are numbers in c1 and strings in c2, and c3's endAt has no time of day, so the
    // list must read both kinds and date-only texts.
    static std::string threeCoupons() {
        return nlohmann::json::array(
                   {{{"id", "c1"}, {"title", "Mary's 蛋糕"}, {"description", "半價"},
                     {"endAt", "2024-05-31T15:59:59Z"}, {"quota", 100}, {"takenCount", 7},
                     {"usedCount", 2}, {"image", "i1"}},
                    {{"id", "c2"}, {"title", "咖啡"}, {"description", "買一送一"},
                     {"endAt", "2024-05-31T20:00:00Z"}, {"quota", "50"}, {"takenCount", "0"},
                     {"usedCount", "0"}, {"image", ""}},
                    {{"id", "c3"}, {"title", "茶"}, {"description", ""}, {"endAt", "2024-12-31"},
                     {"quota", 5}, {"takenCount", 5}, {"usedCount", 5}, {"image", "i3"}}})
            .dump();
    }
    static QStringList rowOf(const StringGrid& grid, int row) {
        QStringList cells;
        for (int c = 0; c < grid.colCount(); ++c) cells << grid.cell(c, row);
        return cells;
    }

    // An account window with no owner, logged in by SetUp and shared by the list and editor under
    // test.
    TZenkaForm account{nullptr};
};

// An empty list, a non-list value, an empty 404 reply and unparsable text each leave only the
// header row; the three coupons give four rows, and row 0 always holds the titles.
TEST_F(Coupons, TheListShowsWhatTheServiceHas) {
    struct Case {
        std::string reply;
        int rows;
    } cases[] = {{"[]", 1}, {"0", 1}, {"", 1}, {"not json", 1}, {threeCoupons(), 4}};
    for (const Case& c : cases) {
        // An empty reply is scripted as a 404, so it stands for a failed request rather than an
        // empty body.
        service.script("GET", "/api/coupons", {{c.reply.empty() ? 404 : 200, c.reply}});
        TCouponListForm list(nullptr, account);
        list.loadCoupons();
        EXPECT_EQ(list.cells().rowCount(), c.rows) << c.reply;
        EXPECT_EQ(list.cells().cell(TCouponListForm::colTitle, 0), QStringLiteral("名稱"));
    }
    // The last case's script, the three coupons, is still the service's answer here.
    TCouponListForm list(nullptr, account);
    list.loadCoupons();
    // Numbers and numeric strings show alike ("100", "50"), and c2's end at 20:00Z shows as the
    // next local day, 2024/06/01.
    EXPECT_EQ(rowOf(list.cells(), 1),
              (QStringList{"c1", "Mary's 蛋糕", "半價", "2024/05/31", "100", "7", "2", "i1"}));
    EXPECT_EQ(rowOf(list.cells(), 2),
              (QStringList{"c2", "咖啡", "買一送一", "2024/06/01", "50", "0", "0", ""}));
    // A date-only endAt is read as midnight UTC and keeps its own date.
    EXPECT_EQ(list.cells().cell(TCouponListForm::colEndDate, 3), QStringLiteral("2024/12/31"));
    // Shown, the list asks the service once.
    service.clearLog();
    // Setting the result closes the modal window, so showModal below returns; the log then holds
    // exactly one GET.
    runner.expect<TCouponListForm>([](TCouponListForm& shown) {
        EXPECT_EQ(shown.cells().rowCount(), 4);
        shown.setModalResult(mrCancel);
    });
    list.showModal();
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/coupons"}));
}

// Any square picture goes out as a 1000x1000 JPEG, whether shrunk or enlarged; a non-square one is
// refused with its size, and no picture is refused too; a refusal sends nothing and leaves the
// editor open.
TEST_F(Coupons, ANewCouponIsPostedWithItsPartsAndASquarePictureOf1000) {
    struct Case {
        QImage picture;
        const char* refusal;  // nullptr: sent
        QSize sent;
    } cases[] = {
        {pictureOf(1500, 1500), nullptr, QSize(1000, 1000)},
        {pictureOf(1000, 1000), nullptr, QSize(1000, 1000)},
        {pictureOf(800, 800), nullptr, QSize(1000, 1000)},
        {pictureOf(800, 600), "請選擇一張長闊一樣的圖, 現在是800X600", {}},
        {QImage(), "請有貨品選擇圖案.", {}},
    };
    service.script("POST", "/api/coupons", {{200, "{\"id\":\"c9\"}"}});
    for (const Case& c : cases) {
        service.clearLog();
        TCouponForm editor(nullptr, account);
        editor.name->setText(QStringLiteral("Mary's 蛋糕"));
        editor.description->setText(QStringLiteral("半價"));
        // The typed line break goes out as "\r\n" (checked below).
        editor.term->setPlainText(QStringLiteral("每人一張\n不設找續"));
        editor.endDate->setDate(QDate(2024, 5, 31));
        editor.total->setText(QStringLiteral("100"));
        editor.setPicture(c.picture);
        // The expected message is registered before the save, so the runner can answer the box it
        // raises.
        if (c.refusal) runner.expectMessage(QString::fromUtf8(c.refusal));
        editor.saveActionExecute();
        if (c.refusal) {
            EXPECT_TRUE(service.requests().empty()) << c.refusal;
            EXPECT_EQ(editor.modalResult(), mrNone);
            continue;
        }
        ASSERT_EQ(paths(), (std::vector<std::string>{"POST /api/coupons"}));
        const LoggedRequest sent = service.requests()[0];
        EXPECT_EQ(sent.authorization, "Bearer a1");
        EXPECT_EQ(sent.parts.at("title").content, "Mary's 蛋糕");
        EXPECT_EQ(sent.parts.at("description").content, "半價");
        EXPECT_EQ(sent.parts.at("terms").content, "每人一張\r\n不設找續");
        // The chosen end date goes out as the last second of that local day, the same text the
        // ServiceTime test expects for Hong Kong.
        EXPECT_EQ(sent.parts.at("endAt").content, "2024-05-31T15:59:59Z");
        EXPECT_EQ(sent.parts.at("quota").content, "100");
        // The image part is decoded as a JPEG only to compare its size.
        EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(sent.parts.at("image").content), "JPG").size(),
                  c.sent);
        EXPECT_EQ(editor.modalResult(), mrOk);
    }
    // The upload leaves no "data.jpg" behind in the working directory.
    EXPECT_FALSE(QFile::exists(QStringLiteral("data.jpg")));
}

// A scanner set to a slower pace, or to end its code with Tab or with nothing, lands its code
// in the coupon's 數量 as a number: it is asked about before the coupon goes out, and 否
// sends nothing and leaves the box as it was; a quota typed by hand is sent without a word.
TEST_F(Coupons, ACodeInTheQuotaIsAskedAboutAndNoSendsNothing) {
    service.script("POST", "/api/coupons", {{200, "{\"id\":\"c9\"}"}});
    const struct {
        const char* what;
        int gapMs;
        KeySuffix suffix;
    } scans[] = {
        {"60 ms, Return", 60, KeySuffix::returnKey},
        {"80 ms, Tab", 80, KeySuffix::tab},
        {"60 ms, unended, F2", 60, KeySuffix::none},
        {"80 ms, unended, F2", 80, KeySuffix::none},
    };
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.what);
        service.clearLog();
        TCouponForm editor(nullptr, account);
        editor.show();
        editor.name->setText(QStringLiteral("手工鳳梨酥禮盒（十二入）"));
        editor.setPicture(pictureOf(1000, 1000));
        editor.total->setFocus(Qt::TabFocusReason);
        editor.total->selectAll();
        // The scanned number raises this question, answered 否.
        runner.expectConfirm(QStringLiteral("數量是否47110001嗎?"), false);
        typeAtPace(&editor, QStringLiteral("47110001"), scan.gapMs, scan.suffix);
        // Unended, the save key takes it.
        if (scan.suffix == KeySuffix::none) QTest::keyClick(editor.focusWidget(), Qt::Key_F2);
        EXPECT_TRUE(service.requests().empty());
        // After 否 the box is back to the 100 it showed before the scan.
        EXPECT_EQ(editor.total->text(), "100");
        EXPECT_EQ(editor.modalResult(), mrNone);
        // Saved now, the coupon goes out with the quota it showed.
        QTest::keyClick(editor.focusWidget(), Qt::Key_F2);
        ASSERT_EQ(paths(), (std::vector<std::string>{"POST /api/coupons"}));
        EXPECT_EQ(service.requests()[0].parts.at("quota").content, "100");
    }

    service.clearLog();
    TCouponForm editor(nullptr, account);
    editor.show();
    editor.name->setText(QStringLiteral("手工鳳梨酥禮盒（十二入）"));
    editor.setPicture(pictureOf(1000, 1000));
    editor.total->setFocus(Qt::TabFocusReason);
    editor.total->selectAll();
    // Typed at a person's pace, no question is registered, and the 9999 goes out as typed.
    typeAtPace(&editor, QStringLiteral("9999"), personGapMs, KeySuffix::none);
    QTest::keyClick(editor.focusWidget(), Qt::Key_F2);
    ASSERT_EQ(paths(), (std::vector<std::string>{"POST /api/coupons"}));
    EXPECT_EQ(service.requests()[0].parts.at("quota").content, "9999");
}

// A 500 with an empty body shows "無法修改"; the editor stays open with its typed name, so nothing has
// to be typed again.
TEST_F(Coupons, AnUploadThatFailsSaysSoAndKeepsTheEditorOpen) {
    service.script("POST", "/api/coupons", {{500, ""}});
    TCouponForm editor(nullptr, account);
    editor.name->setText(QStringLiteral("咖啡"));
    editor.setPicture(pictureOf(1000, 1000));
    runner.expectMessage(QStringLiteral("無法修改"));
    editor.saveActionExecute();
    EXPECT_EQ(editor.modalResult(), mrNone);
    EXPECT_EQ(editor.name->text(), QStringLiteral("咖啡"));
}

// The block first checks that an edit with an empty list only says "沒有選擇資料."; it then puts back
// the three coupons for the list below.
TEST_F(Coupons, AnEditFromTheListLoadsItAndPutsItBack) {
    service.script("GET", "/api/coupons", {{200, threeCoupons()}});
    service.script("GET", "/images/coupons/i1.jpg", {{200, jpegOf(pictureOf(1000, 1000)), {}, "image/jpeg"}});
    service.script("GET", "/api/coupons/c1", {{200, "{\"terms\":[\"每人一張\",\"不設找續\"]}"}});
    service.script("PUT", "/api/coupons/c1", {{200, "{}"}});
    {
        service.script("GET", "/api/coupons", {{200, "[]"}});
        TCouponListForm empty(nullptr, account);
        empty.loadCoupons();
        runner.expectMessage(QStringLiteral("沒有選擇資料."));
        empty.updateActionExecute();
        service.script("GET", "/api/coupons", {{200, threeCoupons()}});
    }
    TCouponListForm list(nullptr, account);
    list.loadCoupons();
    list.cells().setRow(1);
    // Row 1 is c1: the editor gets its picture from /images/coupons/i1.jpg and its terms from the
    // array of GET /api/coupons/c1, joined as lines; the end date and quota are locked and the
    // select button is hidden.
    runner.expect<TCouponForm>([](TCouponForm& editor) {
        EXPECT_EQ(editor.couponId, QStringLiteral("c1"));
        EXPECT_EQ(editor.picture().size(), QSize(1000, 1000));
        EXPECT_EQ(editor.term->toPlainText(), QStringLiteral("每人一張\n不設找續"));
        EXPECT_FALSE(editor.endDate->isEnabled());
        EXPECT_EQ(editor.endDate->date(), QDate(2024, 5, 31));
        EXPECT_FALSE(editor.total->isEnabled());
        EXPECT_FALSE(editor.selectButton->isVisible());
        editor.description->setText(QStringLiteral("七折"));
        editor.saveAction->execute();
    });
    list.updateActionExecute();
    // Saving puts the coupon back with a PUT to its own id, and the list's row shows the new
    // description without a reload.
    const auto log = paths();
    EXPECT_EQ(log.back(), "PUT /api/coupons/c1");
    EXPECT_EQ(service.requests().back().parts.at("description").content, "七折");
    EXPECT_EQ(list.cells().cell(TCouponListForm::colDescription, 1), QStringLiteral("七折"));
}

// With the caption 使用, as confirmCoupon in onlinecode.cpp sets it, saving only closes with OK: no
// checks and no request.
TEST_F(Coupons, InUseModeF2ClosesWithOkAndSendsNothing) {
    TCouponForm editor(nullptr, account);
    editor.saveButton->setText(QStringLiteral("使用"));
    editor.saveActionExecute();  // no picture: no matter in use mode
    EXPECT_EQ(editor.modalResult(), mrOk);
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace onlineTest
