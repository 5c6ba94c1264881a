// A code scanned while the keyboard is not in the barcode box: on a line's cell (clicked to
// look at it, or typed over) or in a number box the scan adds its product and no line's
// number, amount or discount changes; while
// 取消此單嗎? asks, a scan answers nothing. A quantity above the one a sale takes without a
// word is asked about on every road that sets a line's quantity.
#include "salefixture.h"

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "../../platform/tests/privateinputmethod.h"
#include "pacedkeys.h"
#include "screengrab.h"
#include "salelineservices.h"
#include "shareddialogs.h"
#include "siform.h"
#include "ui/scanburst.h"
#include "ui/stringgridview.h"

using namespace saleTest;

namespace {

// An 8-digit code (an EAN-8, or a shop's own short code) and two products with 13-digit ones.
constexpr const char* shortCode = "47110001";

class SaleScan : public SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        installSaleLineServices();
        tea = addProduct({"4710000000011", 215, 100, 0, 0, {}, 0, 0, 0, "特級台灣阿里山高山烏龍茶葉禮盒裝（半斤裝）"});
        cakes = addProduct({"4710000000028", 30, 100, 0, 0, {}, 0, 0, 0, "手工鳳梨酥"});
        shortCoded = addProduct({shortCode, 12.5, 50, 0, 0, {}, 0, 0, 0, "短碼貨品：古早味花生糖"});
    }

    // The sale screen shown with the two 13-digit products scanned.
    void ringUp() {
        open();
        screen->resize(1024, 768);
        screen->show();
        // Active, as the cashier's window is: the keyboard goes where the focus is, and the
        // grid takes it back from a cell editor that closes.
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        scan(QStringLiteral("4710000000011"));
        scan(QStringLiteral("4710000000028"));
    }

    // A click on the cell of line row in column col, as the mouse makes it.
    void clickCell(int col, int row) {
        StringGridView& view = *screen->itemListView;
        const QModelIndex index =
            view.model()->index(row - screen->itemList->fixedRows(), col - screen->itemList->fixedCols());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
        view.setFocus(Qt::MouseFocusReason);
    }

    dbReference<Product> tea, cakes, shortCoded;
};

// Keys made at the X level, as a keyboard and a wedge scanner make them, so that the times on
// them are the X server's own.
struct XKeys {
    // A scanner's code and its Return, handed to the X server at once: it stamps them as it
    // takes them, a scanner's pace on any machine however busy.
    static bool scan(const QString& code) { return PrivateInputMethod::typeKeys(code + '\n', 0); }
    // Keys pressed by hand: each a good while after the one before.
    static bool byHand(const QString& keys) {
        for (const QChar key : keys) {
            QTest::qWait(personGapMs * 2);
            if (!PrivateInputMethod::typeKeys(QString(key))) return false;
        }
        return true;
    }
    // Gives window the X input focus, as a click on it does.
    static bool activate(QWidget& window) {
        return PrivateInputMethod::focus(window.winId()) &&
               QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 30000);
    }
};

TEST_F(SaleScan, AScanOnALinesCellAddsItsProductAndChangesNoLine) {
    struct Case {
        const char* what;
        int col;
        const char* typedOver;  // typed over the cell by hand, then Return, before the scan
        const char* code;
        const char* message;    // what the scan says, if anything
        const char* teaQuantity;
        const char* total;
    };
    const Case cases[] = {
        {"a click on 數量", TSOForm::colQuantity, nullptr, shortCode, nullptr, "1", "257.50"},
        {"a click on 單價", TSOForm::colPrice, nullptr, shortCode, nullptr, "1", "257.50"},
        {"數量 typed over, Return, the grid keeps the keyboard", TSOForm::colQuantity, "3", shortCode, nullptr, "3",
         "687.50"},
        {"單價 typed over, Return", TSOForm::colPrice, "200", shortCode, nullptr, "1", "242.50"},
        {"a code of no product", TSOForm::colQuantity, nullptr, "47119999", "貨品條碼錯誤.", "1", "245.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ringUp();
        clickCell(c.col, 1);
        if (c.typedOver) {
            typeAtPace(screen.get(), QString::fromUtf8(c.typedOver), personGapMs);
            QCoreApplication::processEvents();  // the editor hands its text over after the key
            ASSERT_EQ(cell(TSOForm::colQuantity, 1), QString::fromUtf8(c.teaQuantity));
            ASSERT_TRUE(screen->itemListView->hasFocus());
        }
        const SaleItem teaBefore = lineOf(1);
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        typeAtPace(screen.get(), QString::fromUtf8(c.code), scannerGapMs);
        QCoreApplication::processEvents();

        const bool added = !c.message;
        ASSERT_EQ(screen->lineCount(), added ? 3 : 2);
        const SaleItem teaAfter = lineOf(1);
        EXPECT_EQ(teaAfter.quantity, teaBefore.quantity);
        EXPECT_EQ(teaAfter.price, teaBefore.price);
        EXPECT_EQ(cell(TSOForm::colQuantity, 1), QString::fromUtf8(c.teaQuantity));
        EXPECT_EQ(cell(TSOForm::colQuantity, 2), QStringLiteral("1"));
        EXPECT_DOUBLE_EQ(stockOf(tea), 100 - teaAfter.quantity);
        EXPECT_DOUBLE_EQ(stockOf(cakes), 99);
        if (added) {
            EXPECT_EQ(cell(TSOForm::colCode, 3), QString::fromUtf8(shortCode));
            EXPECT_EQ(cell(TSOForm::colQuantity, 3), QStringLiteral("1"));
            EXPECT_EQ(cell(TSOForm::colNet, 3), QStringLiteral("12.50"));
        }
        EXPECT_DOUBLE_EQ(stockOf(shortCoded), added ? 49 : 50);
        EXPECT_EQ(total(), QString::fromUtf8(c.total));
        EXPECT_EQ(screen->receive->text(), total());
        // The next scan lands in the barcode box.
        EXPECT_EQ(screen->focusWidget(), screen->barcode);
        screen.reset();
        database.rollback();
    }
}

TEST_F(SaleScan, AScanWhileTheSaleIsToBeDroppedAnswersNothing) {
    struct Case {
        const char* what;
        const char* keys;  // typed at a scanner's pace, with Return
        const char* alone;  // then pressed alone
        bool dropped;
    };
    const Case cases[] = {
        {"a code starting with 4, then 6 alone", shortCode, "6", false},
        {"a code starting with 6, then 4 alone", "69000001", "4", true},
        {"no scan, 4 alone", nullptr, "4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ringUp();
        runner.expect<TSOForm>([&](TSOForm& form) {
            runner.expect<TYesNoForm>([&](TYesNoForm& question) {
                EXPECT_EQ(question.msg->text(), QStringLiteral("取消此單嗎?"));
                scanThenAnswer(&question, c.keys, c.alone);
            });
            form.cancelActionExecute();
            if (!c.dropped) {
                EXPECT_EQ(form.lineCount(), 2);
                EXPECT_DOUBLE_EQ(stockOf(tea), 99);
                runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
                form.cancelActionExecute();
            }
        });
        EXPECT_EQ(screen->showModal(), mrCancel);
        EXPECT_DOUBLE_EQ(stockOf(tea), 100);
        EXPECT_EQ(countOf<SaleItem>(), 0);
        screen.reset();
    }
}

// The same on an X display, the clicks and keys made at the X level (a scan in 收取 too): the
// window system's own key times tell the scan from the keys typed by hand.
TEST_F(SaleScan, OnADisplayAScanIsAScanOnALinesCellAndNoAnswerToTheQuestion) {
    if (!onAnXDisplay()) return runCurrentTestOnADesktop();
    TSOForm& form = open();
    form.id->setText(QStringLiteral("1001"));
    form.showMaximized();
    ASSERT_TRUE(XKeys::activate(form));
    scan(QStringLiteral("4710000000011"));
    scan(QStringLiteral("4710000000028"));
    StringGridView& view = *form.itemListView;
    auto clickCell = [&](int col, int row) {
        const QModelIndex index = view.model()->index(row - form.itemList->fixedRows(), col - form.itemList->fixedCols());
        const QPoint at = view.viewport()->mapToGlobal(view.visualRect(index).center());
        // Apart from the click before: two clicks on a line open its line dialog.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        return PrivateInputMethod::clickAt(at.x(), at.y()) &&
               QTest::qWaitFor([&] { return view.hasFocus() && view.currentIndex() == index; }, 30000);
    };

    // A click on line 1's 數量, then the scan: the product added, line 1 as it was.
    ASSERT_TRUE(clickCell(TSOForm::colQuantity, 1));
    ASSERT_TRUE(XKeys::scan(QString::fromUtf8(shortCode)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.lineCount() == 3; }, 30000)) << "the scan added nothing";
    EXPECT_EQ(lineOf(1).quantity, 1);
    EXPECT_EQ(total(), QStringLiteral("257.50"));
    grabScreen(form, "scan-on-a-cell.png");

    // 3 typed over line 1's 數量 by hand and Return: the grid keeps the keyboard, and the next
    // scan adds one more of the short-coded product.
    ASSERT_TRUE(clickCell(TSOForm::colQuantity, 1));
    ASSERT_TRUE(XKeys::byHand(QStringLiteral("3\n")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(TSOForm::colQuantity, 1) == QStringLiteral("3"); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }, 30000));
    ASSERT_TRUE(XKeys::scan(QString::fromUtf8(shortCode)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(TSOForm::colQuantity, 3) == QStringLiteral("2"); }, 30000));
    EXPECT_EQ(lineOf(1).quantity, 3);
    EXPECT_EQ(total(), QStringLiteral("700.00"));
    EXPECT_DOUBLE_EQ(stockOf(shortCoded), 48);
    grabScreen(form, "scan-after-a-type-over.png");

    // A click into 收取, then the scan: one more of the product, 收取 the new total.
    const QPoint inReceive = form.receive->mapToGlobal(form.receive->rect().center());
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    ASSERT_TRUE(PrivateInputMethod::clickAt(inReceive.x(), inReceive.y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.receive->hasFocus(); }, 30000));
    ASSERT_TRUE(XKeys::scan(QString::fromUtf8(shortCode)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(TSOForm::colQuantity, 3) == QStringLiteral("3"); }, 30000));
    EXPECT_EQ(total(), QStringLiteral("712.50"));
    EXPECT_EQ(form.receive->text(), total());
    EXPECT_EQ(form.change->text(), QStringLiteral("0"));
    grabScreen(form, "scan-in-receive.png");

    // The scan while 取消此單嗎? asks answers nothing; 6 pressed alone answers 否.
    runner.expect<TSOForm>([&](TSOForm& shown) {
        runner.expect<TYesNoForm>([&](TYesNoForm& question) {
            ASSERT_TRUE(XKeys::activate(question));
            ASSERT_TRUE(XKeys::scan(QString::fromUtf8(shortCode)));
            QTest::qWait(1000);
            EXPECT_EQ(question.modalResult(), mrNone) << "the scan answered";
            grabScreen(shown, "scan-in-a-question.png");
            ASSERT_TRUE(XKeys::byHand(QStringLiteral("6")));
            EXPECT_TRUE(QTest::qWaitFor([&] { return question.modalResult() != mrNone; }, 30000));
        });
        shown.cancelActionExecute();
        EXPECT_EQ(shown.lineCount(), 3);
        EXPECT_EQ(total(), QStringLiteral("712.50"));
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        shown.cancelActionExecute();
    });
    EXPECT_EQ(form.showModal(), mrCancel);
}

// Keys at the X level, sent by xdotool (arguments) while the program goes on with its events,
// as a keyboard or a scanner sends them to a program that runs: each key is taken as it comes.
struct KeysUnderWay {
    explicit KeysUnderWay(const QStringList& arguments) {
        xdotool.setProcessChannelMode(QProcess::MergedChannels);
        xdotool.start(QStringLiteral("xdotool"), arguments);
        started = xdotool.waitForStarted(20000);
    }
    ~KeysUnderWay() {
        if (xdotool.state() == QProcess::NotRunning) return;
        xdotool.kill();
        xdotool.waitForFinished(2000);
    }
    bool sent() const { return started && xdotool.state() == QProcess::NotRunning; }
    // Waits until all were sent, taking them meanwhile; true when they were.
    bool waitUntilSent() {
        return started && QTest::qWaitFor([&] { return sent(); }, 30000) &&
               xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    }

    QProcess xdotool;
    bool started = false;
};

// On an X display under a window manager, which gives the keyboard back to the sale screen
// when the question closes, the keys made at the X level: 2000 typed over line 1's 數量 asks
// 數量是否2000嗎?, and while it is open a scanner set to 60 or 80 ms a key scans the next
// product's code: the question stays and the code adds nothing; 6 by hand then keeps the line.
// 4 held down (the X server repeats it after a while) answers once and types nothing into the
// sale, and so does 4 then Return.
TEST_F(SaleScan, OnADisplayASlowScanIsNoAnswerAndA4AnswersOnce) {
    if (!onAnXDisplay()) return runCurrentTestUnderAWindowManager();
    changeSetting([](Setting& s) { s.allowNegative = true; });
    TSOForm& form = open();
    form.id->setText(QStringLiteral("1001"));
    form.showMaximized();
    ASSERT_TRUE(XKeys::activate(form));
    scan(QStringLiteral("4710000000011"));
    scan(QStringLiteral("4710000000028"));
    StringGridView& view = *form.itemListView;
    auto clickQuantity = [&] {
        const QModelIndex index =
            view.model()->index(1 - form.itemList->fixedRows(), TSOForm::colQuantity - form.itemList->fixedCols());
        const QPoint at = view.viewport()->mapToGlobal(view.visualRect(index).center());
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        return PrivateInputMethod::clickAt(at.x(), at.y()) &&
               QTest::qWaitFor([&] { return view.hasFocus() && view.currentIndex() == index; }, 30000);
    };
    auto code = [](int gapMs) {
        return QStringList{"key", "--delay", QString::number(gapMs), "4", "7", "1", "1", "0", "0", "0", "1", "Return"};
    };
    struct Case {
        const char* what;
        QStringList scan;      // xdotool's, while the question is open; empty: none
        QStringList answer;    // xdotool's, by hand afterwards
        bool yes;
        const char* picture;
    };
    const Case cases[] = {
        {"a scan at 60 ms a key, then 6", code(60), {"key", "6"}, false, "slow-scan-in-a-question.png"},
        {"a scan at 80 ms a key, then 6", code(80), {"key", "6"}, false, nullptr},
        {"4 held down", {}, {"keydown", "4", "sleep", "1.5", "keyup", "4"}, true, nullptr},
        {"4 then Return", {}, {"key", "--delay", "120", "4", "Return"}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int bellsBefore = env.beeps;
        // Kept by the handler: it may run in a later case, should this one fail before it.
        auto asked = std::make_shared<bool>(false);
        auto underWay = std::make_shared<std::vector<std::unique_ptr<KeysUnderWay>>>();
        runner.expect<TYesNoForm>([&form, &env = env, c, bellsBefore, asked, underWay](TYesNoForm& question) {
            *asked = true;
            EXPECT_EQ(question.msg->text(), QStringLiteral("數量是否2000嗎?"));
            ASSERT_TRUE(XKeys::activate(question));
            // The question goes as soon as it is answered, and the keys still to come reach
            // whatever has the keyboard then, as at the counter.
            if (!c.scan.isEmpty()) {
                KeysUnderWay& scanned = *underWay->emplace_back(std::make_unique<KeysUnderWay>(c.scan));
                ASSERT_TRUE(QTest::qWaitFor([&] { return scanned.sent() || question.modalResult() != mrNone; }, 30000));
                if (question.modalResult() != mrNone) {
                    ADD_FAILURE() << "the scan answered";
                    return;
                }
                QTest::qWait(1000);
                EXPECT_EQ(question.modalResult(), mrNone) << "the scan answered";
                EXPECT_EQ(env.beeps - bellsBefore, 1) << "the bell for the code's keys";
                if (c.picture) grabScreen(form, c.picture);
            }
            underWay->push_back(std::make_unique<KeysUnderWay>(c.answer));
            EXPECT_TRUE(QTest::qWaitFor([&] { return question.modalResult() != mrNone; }, 30000));
        });
        if (cell(TSOForm::colQuantity, 1) != QStringLiteral("1")) {
            // Back to 1 by hand, below any question.
            ASSERT_TRUE(clickQuantity());
            ASSERT_TRUE(XKeys::byHand(QStringLiteral("1\n")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return cell(TSOForm::colQuantity, 1) == QStringLiteral("1"); }, 30000));
        }
        ASSERT_TRUE(clickQuantity());
        ASSERT_TRUE(XKeys::byHand(QStringLiteral("2000\n")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked; }, 30000)) << "not asked";
        for (const auto& keys : *underWay) ASSERT_TRUE(keys->waitUntilSent());
        // Whatever the keys did beneath the question has come by now.
        QTest::qWait(1000);
        const double quantity = c.yes ? 2000 : 1;
        EXPECT_EQ(form.lineCount(), 2) << "the scanned code added a line";
        EXPECT_EQ(lineOf(1).quantity, quantity);
        EXPECT_EQ(cell(TSOForm::colQuantity, 1), QString::number(quantity));
        EXPECT_FALSE(view.indexWidget(view.currentIndex())) << "a key went on into a cell";
        EXPECT_DOUBLE_EQ(stockOf(tea), 100 - quantity);
        EXPECT_DOUBLE_EQ(stockOf(shortCoded), 50);
        EXPECT_EQ(env.beeps - bellsBefore, c.scan.isEmpty() ? 0 : 1);
    }
}

// A scan while the keyboard is in a number box of the screen (a box clicked, read-only ones
// included): the product added, or 貨品條碼錯誤., and the box keeps what it showed.
TEST_F(SaleScan, AScanInANumberBoxAddsItsProductAndChangesNoNumber) {
    struct Case {
        const char* what;
        QLineEdit* TSOForm::*box;
        TSOForm::Page page;
        const char* code;
        const char* message;  // what the scan says, if anything
    };
    const Case cases[] = {
        {"數量", &TSOForm::quantity, TSOForm::pageSale, shortCode, nullptr},
        {"現存量", &TSOForm::remain, TSOForm::pageSale, shortCode, nullptr},
        {"收取", &TSOForm::receive, TSOForm::pageSale, shortCode, nullptr},
        {"找贖", &TSOForm::change, TSOForm::pageSale, shortCode, nullptr},
        {"總額", &TSOForm::totalAmount, TSOForm::pageSale, shortCode, nullptr},
        {"總值分", &TSOForm::mark, TSOForm::pageCustomer, shortCode, nullptr},
        {"折扣金額", &TSOForm::discountPrice, TSOForm::pageOther, shortCode, nullptr},
        {"折扣比例", &TSOForm::discount, TSOForm::pageOther, shortCode, nullptr},
        {"退貨數量", &TSOForm::returnCount, TSOForm::pageReturns, shortCode, nullptr},
        {"退貨金額", &TSOForm::returnAmount, TSOForm::pageReturns, shortCode, nullptr},
        {"折扣比例, a code of no product", &TSOForm::discount, TSOForm::pageOther, "47119999", "貨品條碼錯誤."},
        {"收取, a code of no product", &TSOForm::receive, TSOForm::pageSale, "47119999", "貨品條碼錯誤."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ringUp();
        QLineEdit* box = (*screen).*c.box;
        screen->PageControl1->setCurrentIndex(c.page);
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_TRUE(box->hasFocus());
        const QString before = box->text();
        const SaleItem teaBefore = lineOf(1);
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        typeAtPace(screen.get(), QString::fromUtf8(c.code), scannerGapMs);
        QCoreApplication::processEvents();

        const bool added = !c.message;
        EXPECT_EQ(screen->lineCount(), added ? 3 : 2);
        if (added) {
            EXPECT_EQ(cell(TSOForm::colCode, 3), QString::fromUtf8(shortCode));
            EXPECT_EQ(cell(TSOForm::colQuantity, 3), QStringLiteral("1"));
            EXPECT_EQ(cell(TSOForm::colNet, 3), QStringLiteral("12.50"));
        }
        EXPECT_DOUBLE_EQ(stockOf(shortCoded), added ? 49 : 50);
        EXPECT_EQ(lineOf(1).quantity, teaBefore.quantity);
        EXPECT_EQ(lineOf(1).price, teaBefore.price);
        EXPECT_EQ(cell(TSOForm::colNet, 2), QStringLiteral("30.00"));
        // The money boxes show the total of the lines, as after a scan in the barcode box.
        EXPECT_EQ(total(), added ? QStringLiteral("257.50") : QStringLiteral("245.00"));
        EXPECT_EQ(screen->receive->text(), total());
        EXPECT_EQ(screen->change->text(), QStringLiteral("0"));
        // 總額, 收取 and 現存量 show what the added line makes them; every other box what it showed.
        const bool shownByTheLine = box == screen->receive || box == screen->totalAmount || box == screen->remain;
        if (!shownByTheLine) EXPECT_EQ(box->text(), before);
        EXPECT_EQ(screen->quantity->text(), QStringLiteral("1"));
        EXPECT_EQ(screen->discount->text(), QStringLiteral("0"));
        EXPECT_EQ(screen->discountPrice->text(), QStringLiteral("0"));
        EXPECT_EQ(screen->mark->text(), QStringLiteral("0"));
        // The next scan lands in the barcode box.
        EXPECT_EQ(screen->focusWidget(), screen->barcode);
        screen.reset();
        database.rollback();
    }
}

// A quantity typed into 數量 and then a scan, there instead of in the barcode box: the product
// comes with that quantity, as it would from the barcode box.
TEST_F(SaleScan, AScanAfterAQuantityTypedInItsBoxAddsThatMany) {
    ringUp();
    screen->quantity->setFocus(Qt::TabFocusReason);  // the "1" selected, as a Tab leaves it
    typeAtPace(screen.get(), QStringLiteral("3"), personGapMs, false);
    ASSERT_EQ(screen->quantity->text(), QStringLiteral("3"));
    typeAtPace(screen.get(), QString::fromUtf8(shortCode), scannerGapMs);
    QCoreApplication::processEvents();

    ASSERT_EQ(screen->lineCount(), 3);
    EXPECT_EQ(cell(TSOForm::colQuantity, 3), QStringLiteral("3"));
    EXPECT_EQ(cell(TSOForm::colNet, 3), QStringLiteral("37.50"));
    EXPECT_DOUBLE_EQ(stockOf(shortCoded), 47);
    EXPECT_EQ(total(), QStringLiteral("282.50"));
    EXPECT_EQ(screen->quantity->text(), QStringLiteral("1"));
    EXPECT_EQ(screen->focusWidget(), screen->barcode);
}

// An amount typed by hand into 收取 and Return is taken, before a scan there and after it.
TEST_F(SaleScan, AnAmountTypedInReceiveIsTakenBeforeAndAfterAScan) {
    ringUp();
    auto pay = [this](const char* typed) {
        screen->receive->setFocus(Qt::TabFocusReason);
        typeAtPace(screen.get(), QString::fromUtf8(typed), personGapMs);
    };
    pay("300");
    EXPECT_EQ(screen->receive->text(), QStringLiteral("300.00"));
    EXPECT_EQ(screen->change->text(), QStringLiteral("55.00"));
    EXPECT_EQ(screen->focusWidget(), screen->saveButton);

    screen->receive->setFocus(Qt::TabFocusReason);
    typeAtPace(screen.get(), QString::fromUtf8(shortCode), scannerGapMs);
    QCoreApplication::processEvents();
    ASSERT_EQ(screen->lineCount(), 3);
    EXPECT_EQ(total(), QStringLiteral("257.50"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("257.50"));
    EXPECT_EQ(screen->change->text(), QStringLiteral("0"));

    pay("300");
    EXPECT_EQ(screen->receive->text(), QStringLiteral("300.00"));
    EXPECT_EQ(screen->change->text(), QStringLiteral("42.50"));
    EXPECT_EQ(screen->lineCount(), 3);
}

// The barcode box asks about a quantity above 1000; so do a number typed over a line's 數量
// and the line dialog's 數量, and a No there leaves the line as it was.
TEST_F(SaleScan, EveryRoadThatSetsALinesQuantityAsksAboveTheSameLimit) {
    struct Case {
        const char* what;
        std::function<void()> set;  // sets line 1's quantity to 1500
        bool yes;
    };
    auto overTheCell = [this] { screen->itemList->editCell(TSOForm::colQuantity, 1, QStringLiteral("1500")); };
    auto throughTheDialog = [this] {
        screen->itemList->setRow(1);
        runner.expect<TSIForm>([](TSIForm& dialog) {
            dialog.quantity->setText(QStringLiteral("1500"));
            dialog.YesAction->execute();
        });
        screen->updateItemButtonClick();
    };
    const Case cases[] = {
        {"typed over 數量, no", overTheCell, false},
        {"typed over 數量, yes", overTheCell, true},
        {"改, no", throughTheDialog, false},
        {"改, yes", throughTheDialog, true},
    };
    changeSetting([](Setting& s) { s.allowNegative = true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ringUp();
        runner.expectConfirm(QStringLiteral("數量是否1500嗎?"), c.yes);
        c.set();
        EXPECT_EQ(lineOf(1).quantity, c.yes ? 1500 : 1);
        EXPECT_EQ(cell(TSOForm::colQuantity, 1), c.yes ? QStringLiteral("1500") : QStringLiteral("1"));
        EXPECT_DOUBLE_EQ(stockOf(tea), c.yes ? 100 - 1500 : 99);
        screen.reset();
        database.rollback();
    }
}

// F4 pressed where the keyboard is in window.
void pressF4(QWidget& window) {
    QWidget* at = QApplication::focusWidget();
    if (!at || at->window() != &window) at = window.focusWidget();
    QTest::keyClick(at ? at : &window, Qt::Key_F4);
}

// A scanner set to a slower pace, or to end its code with Tab or with nothing, is never seen
// to burst: its code lands in 單價 or 收取 as a number. A number no sale can mean is asked
// about, and 否 stores nothing of it, wherever the keys end (Return, Tab, F4).
TEST_F(SaleScan, ACodeFromAScannerSetAnotherWayIsAskedAboutAndNoStoresNothing) {
    struct Case {
        const char* what;
        bool inPrice;  // line 1's 單價 cell, else 收取
        int gapMs;
        KeySuffix suffix;
        bool thenF4;          // the code taken by the save's F4
        const char* picture;  // of the question, when pictures are taken
    };
    const Case cases[] = {
        {"單價, 60 ms, Return", true, 60, KeySuffix::returnKey, false, "price-question.png"},
        {"單價, 80 ms, Return", true, 80, KeySuffix::returnKey, false, nullptr},
        {"單價, a scanner's pace, Tab", true, scannerGapMs, KeySuffix::tab, false, nullptr},
        {"單價, a scanner's pace, no suffix, F4", true, scannerGapMs, KeySuffix::none, true, nullptr},
        {"收取, 60 ms, Return", false, 60, KeySuffix::returnKey, false, "received-question.png"},
        {"收取, 80 ms, Return", false, 80, KeySuffix::returnKey, false, nullptr},
        {"收取, a scanner's pace, Tab, F4", false, scannerGapMs, KeySuffix::tab, true, nullptr},
        {"收取, a scanner's pace, no suffix, F4", false, scannerGapMs, KeySuffix::none, true, nullptr},
    };
    int32_t saleNo = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double teaStock = stockOf(tea);
        const int salesBefore = countOf<SaleOrder>();
        ringUp();
        screen->id->setText(QString::number(++saleNo));
        if (c.inPrice) {
            clickCell(TSOForm::colPrice, 1);
        } else {
            screen->receive->setFocus(Qt::TabFocusReason);  // 245.00 selected, typed over
        }
        const QString caption = c.inPrice ? QStringLiteral("單價") : QStringLiteral("收取");
        runner.expectConfirm(caption + QStringLiteral("是否47110001嗎?"), false, c.picture);
        typeAtPace(screen.get(), QString::fromUtf8(shortCode), c.gapMs, c.suffix);
        if (c.thenF4) pressF4(*screen);
        QCoreApplication::processEvents();

        EXPECT_EQ(countOf<SaleOrder>(), salesBefore) << "the F4 after 否 saved";
        EXPECT_EQ(screen->lineCount(), 2);
        EXPECT_EQ(lineOf(1).price, 215);
        EXPECT_EQ(cell(TSOForm::colPrice, 1), QStringLiteral("215.00"));
        EXPECT_EQ(cell(TSOForm::colNet, 1), QStringLiteral("215.00"));
        EXPECT_EQ(total(), QStringLiteral("245.00"));
        EXPECT_EQ(screen->receive->text(), QStringLiteral("245.00"));
        EXPECT_EQ(screen->change->text(), QStringLiteral("0"));

        // Saved now, the sale is what the screen showed before the code.
        pressF4(*screen);
        ASSERT_EQ(countOf<SaleOrder>(), salesBefore + 1) << "the sale was not saved";
        dbQuery query("id=");
        query.add(saleNo);
        dbCursor<SaleOrder> sales;
        ASSERT_EQ(sales.select(query), 1);
        const SaleOrder sale = *sales.get();
        EXPECT_EQ(sale.receive, 245.0f);
        ASSERT_EQ(sale.saleItems.length(), 2u);
        dbCursor<SaleItem> lines;
        EXPECT_EQ(lines.at(sale.saleItems[0])->price, 215.0f);
        EXPECT_EQ(lines.at(sale.saleItems[0])->quantity, 1.0f);
        EXPECT_EQ(lines.at(sale.saleItems[1])->price, 30.0f);
        EXPECT_DOUBLE_EQ(stockOf(tea), teaStock - 1);
        EXPECT_DOUBLE_EQ(stockOf(shortCoded), 50);
        screen.reset();
    }
}

// 2000 typed over line 1's 數量 asks 數量是否2000嗎?. The next product's code scanned while it
// is open, by a scanner set to wait 60 or 80 ms between keys, answers nothing: the question
// stays, the code adds nothing (the bell says it went nowhere), and 6 pressed alone then keeps
// the line as it was; the sale saved is what the screen showed. 4 or 6 pressed alone, 4 then
// Return and 4 twice answer as ever.
TEST_F(SaleScan, ACodeScannedSlowlyWhileAQuantityIsAskedAboutAnswersNothing) {
    struct Case {
        const char* what;
        const char* scanned;  // while the question is open, gapMs a key, then Return; none: nothing
        int gapMs;
        const char* alone;  // then by hand
        KeySuffix after;    // what the hand presses 120 ms after it
        bool yes;
    };
    const Case cases[] = {
        {"a scan at 60 ms a key, then 6", shortCode, 60, "6", KeySuffix::none, false},
        {"a scan at 80 ms a key, then 6", shortCode, 80, "6", KeySuffix::none, false},
        {"a scan at 80 ms a key, then 4", shortCode, 80, "4", KeySuffix::none, true},
        {"4 alone", nullptr, 0, "4", KeySuffix::none, true},
        {"6 alone", nullptr, 0, "6", KeySuffix::none, false},
        {"4 then Return", nullptr, 0, "4", KeySuffix::returnKey, true},
        {"4 pressed twice", nullptr, 0, "44", KeySuffix::none, true},
    };
    changeSetting([](Setting& s) { s.allowNegative = true; });
    int32_t saleNo = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int salesBefore = countOf<SaleOrder>();
        const double teaStock = stockOf(tea);
        ringUp();
        screen->id->setText(QString::number(++saleNo));
        const int bellsBefore = env.beeps;
        runner.expect<TYesNoForm>([&](TYesNoForm& question) {
            EXPECT_EQ(question.msg->text(), QStringLiteral("數量是否2000嗎?"));
            if (c.scanned) {
                typeAtPace(&question, QString::fromUtf8(c.scanned), c.gapMs);
                // Long enough for a digit held back to answer, were it taken as pressed alone.
                QTest::qWait(ScanBurst::loneKeyWaitMs * 2);
                EXPECT_EQ(question.modalResult(), mrNone) << "the scan answered";
                EXPECT_TRUE(question.isVisible());
                EXPECT_EQ(env.beeps - bellsBefore, 1) << "the bell for the code's keys";
            }
            typeAtPace(&question, QString::fromUtf8(c.alone), 120, c.after);
            EXPECT_TRUE(QTest::qWaitFor([&] { return question.modalResult() != mrNone; }, 10000));
        });
        clickCell(TSOForm::colQuantity, 1);
        typeAtPace(screen.get(), QStringLiteral("2000"), personGapMs);
        QCoreApplication::processEvents();

        const float quantity = c.yes ? 2000 : 1;
        ASSERT_EQ(screen->lineCount(), 2) << "the scanned code added a line";
        EXPECT_EQ(lineOf(1).quantity, quantity);
        EXPECT_EQ(cell(TSOForm::colQuantity, 1), QString::number(quantity));
        EXPECT_DOUBLE_EQ(stockOf(shortCoded), 50);
        EXPECT_EQ(env.beeps - bellsBefore, c.scanned ? 1 : 0);

        pressF4(*screen);
        ASSERT_EQ(countOf<SaleOrder>(), salesBefore + 1) << "the sale was not saved";
        dbQuery query("id=");
        query.add(saleNo);
        dbCursor<SaleOrder> sales;
        ASSERT_EQ(sales.select(query), 1);
        const SaleOrder sale = *sales.get();
        ASSERT_EQ(sale.saleItems.length(), 2u);
        dbCursor<SaleItem> lines;
        EXPECT_EQ(lines.at(sale.saleItems[0])->quantity, quantity);
        EXPECT_DOUBLE_EQ(stockOf(tea), teaStock - quantity);
        EXPECT_DOUBLE_EQ(stockOf(shortCoded), 50);
        screen.reset();
    }
}

// Numbers typed by hand up to a bound are taken as typed without a word (a question there
// would be unexpected and fail the test); a little above it they are asked about, and 是
// takes them.
TEST_F(SaleScan, AHandTypedNumberUpToItsBoundIsTakenAndAboveItAsked) {
    // Ten times its price lies above 10,000: its own bound.
    addProduct({"4710000000035", 1500, 10, 900, 0, {}, 0, 0, 0, "頂級年節禮盒（附提袋）"});
    auto typeInCell = [this](int col) {
        return [this, col](int row, const QString& typed) {
            clickCell(col, row);
            typeAtPace(screen.get(), typed, personGapMs);
            QCoreApplication::processEvents();
        };
    };
    auto typeInDialog = [this](QLineEdit* TSIForm::*box, KeySuffix suffix) {
        return [this, box, suffix](int row, const QString& typed) {
            screen->itemList->setRow(row);
            runner.expect<TSIForm>([&](TSIForm& dialog) {
                (dialog.*box)->setFocus(Qt::TabFocusReason);
                (dialog.*box)->selectAll();
                typeAtPace(&dialog, typed, personGapMs, suffix);
                dialog.YesAction->execute();
            });
            screen->updateItemButtonClick();
        };
    };
    auto linePrice = [this](int row) { return double(lineOf(row).price); };
    struct Road {
        const char* what;
        const char* caption;
        int row;
        std::function<void()> before;  // after the two scans
        std::function<void(int row, const QString&)> type;
        std::function<double(int row)> taken;
        const char* below;
        double belowTaken;
        const char* above;
        double aboveTaken;
        const char* picture = nullptr;  // of the question above, when pictures are taken
    };
    const Road roads[] = {
        {"單價 of a 215.00 product: 10,000", "單價", 1, [] {}, typeInCell(TSOForm::colPrice), linePrice, "10000",
         10000, "10000.01", 10000.01},
        {"單價 of a 1,500.00 product: ten times it", "單價", 3,
         [this] { scan(QStringLiteral("4710000000035")); }, typeInCell(TSOForm::colPrice), linePrice, "15000", 15000,
         "15001", 15001},
        {"總金額 of 3 at 215.00: 3 x 10,000", "總金額", 1,
         [this] { screen->itemList->editCell(TSOForm::colQuantity, 1, QStringLiteral("3")); },
         typeInCell(TSOForm::colAmount), linePrice, "30000", 10000, "30003", 10001, "amount-question.png"},
        {"收取 of 245.00: one note more", "收取", 0, [] {},
         [this](int, const QString& typed) {
             screen->receive->setFocus(Qt::TabFocusReason);
             typeAtPace(screen.get(), typed, personGapMs);
         },
         [this](int) { return parseMoney(screen->receive->text().toStdString()); }, "2245", 2245, "2245.1",
         2245.1},
        {"the line dialog's 售價", "售價", 1, [] {}, typeInDialog(&TSIForm::price, KeySuffix::none), linePrice,
         "10000", 10000, "10001", 10001, "dialog-price-question.png"},
        {"the line dialog's 折扣金額 off 215.00", "折扣金額", 1, [] {},
         typeInDialog(&TSIForm::discountAmount, KeySuffix::returnKey), linePrice, "215", 0, "215.5", -0.5,
         "discount-question.png"},
    };
    for (const Road& road : roads) {
        for (const bool above : {false, true}) {
            SCOPED_TRACE(std::string(road.what) + (above ? ", above" : ", below"));
            ringUp();
            road.before();
            const QString typed = QString::fromUtf8(above ? road.above : road.below);
            if (above)
                runner.expectConfirm(QString::fromUtf8(road.caption) + QStringLiteral("是否") + typed + QStringLiteral("嗎?"),
                                     true, road.picture);
            road.type(road.row, typed);
            EXPECT_FLOAT_EQ(float(road.taken(road.row)), float(above ? road.aboveTaken : road.belowTaken));
            screen.reset();
            database.rollback();
        }
    }
}

}  // namespace
