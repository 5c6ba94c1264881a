// The sale screen under a real Chinese input method, chewing switched on as it is after a
// name was typed: a scanner's codes, the keypad commands and the numbers typed on the main
// key row arrive as typed, and names typed through chewing keep what chewing committed. A
// number typed over a line's cell arrives as typed too, and what the line then shows is what
// the stored sale holds and charges.
//
// The test program runs offscreen, where no input method can be reached. Each test therefore
// starts a desktop of its own (X server, session bus, input method daemon) and runs itself
// once more on it, where it types at the X level and checks the screen.
#include "salefixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <vector>

#include "../../platform/tests/privateinputmethod.h"
#include "../../platform/tests/pseudoterminal.h"
#include "pacedkeys.h"
#include "ui/stringgridview.h"

namespace {

using namespace saleTest;

// True in the run on the test's own desktop.
bool onTheDesktop() {
    return QGuiApplication::platformName() == QLatin1String("xcb") && qEnvironmentVariableIsSet("QT_IM_MODULE");
}

class SaleUnderInputMethod : public SaleShop, public ::testing::WithParamInterface<PrivateInputMethod::Kind> {
  protected:
    // Runs this test again on a desktop with the input method; false when it cannot run here.
    void runOnDesktop() {
        PrivateInputMethod desktop(GetParam());
        if (!desktop.start()) {
            if (desktop.unavailable()) GTEST_SKIP() << desktop.name().toStdString() << " cannot run here: " << desktop.failure().toStdString();
            FAIL() << desktop.name().toStdString() << " did not start: " << desktop.failure().toStdString();
        }
        desktop.runCurrentTest();
    }

    // Types text at the X level into box, gapMs between keys (a scanner's pace unless given),
    // and waits until done holds (the input method answers over the bus, so what was typed
    // may land a little after the last key).
    template <class Done>
    bool type(QLineEdit* box, const QString& text, Done done, int gapMs = 8) {
        if (!box->hasFocus()) {
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
        }
        // The input method hears of the new focus over the bus before the first key.
        QTest::qWait(100);
        return PrivateInputMethod::typeKeys(text, gapMs) && QTest::qWaitFor(done, 30000);
    }

    // Types the first key of a chewing syllable into box until the input method composes it
    // (it takes a moment to make its context for a new window: keys typed before pass by).
    bool startComposing(QLineEdit* box, const QString& key) {
        struct Preedit : QObject {
            bool seen = false;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::InputMethod &&
                    !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty())
                    seen = true;
                return false;
            }
        } preedit;
        box->installEventFilter(&preedit);
        for (int attempt = 0; attempt < 20 && !preedit.seen; ++attempt) {
            box->clear();
            box->setFocus(Qt::OtherFocusReason);
            if (!PrivateInputMethod::typeKeys(key)) break;
            QTest::qWaitFor([&] { return preedit.seen; }, 500);
        }
        box->removeEventFilter(&preedit);
        return preedit.seen;
    }

    // Shows the sale screen maximised with the X input focus, as the cashier has it.
    bool showActive(TSOForm& form) {
        if (!form.isVisible()) form.showMaximized();
        form.activateWindow();
        if (QTest::qWaitForWindowActive(&form, 3000)) return true;
        return PrivateInputMethod::focus(form.winId()) && QTest::qWaitForWindowActive(&form, 3000);
    }

    // The editor open on the line grid's current cell, or nullptr.
    static QLineEdit* cellEditor(TSOForm& form) {
        return qobject_cast<QLineEdit*>(form.itemListView->indexWidget(form.itemListView->currentIndex()));
    }

    // Puts the line grid's focus on the cell of line row in grid column col, as a click on it
    // does, and types keys over it at the X level.
    bool typeOverCell(TSOForm& form, int row, int col, const QString& keys) {
        if (!showActive(form)) return false;
        StringGridView& view = *form.itemListView;
        view.setFocus(Qt::OtherFocusReason);
        view.setCurrentIndex(view.model()->index(row - form.itemList->fixedRows(), col - form.itemList->fixedCols()));
        // The input method hears of the focus over the bus before the first key.
        QTest::qWait(100);
        return PrivateInputMethod::typeKeys(keys);
    }
};

TEST_P(SaleUnderInputMethod, CodesAndNumbersArriveAsTypedAndNamesAsComposed) {
    if (!onTheDesktop()) return runOnDesktop();

    PseudoTerminal drawer;
    ASSERT_TRUE(drawer.ready());
    setDevicePath("COM1", drawer.slavePath());
    changeSetting([](Setting& s) {
        s.cashier_port = drawerCom1;
        s.displayDrawer = true;
    });
    addProduct({"4710202406116", 65, 100, 0, 0, {}, 0, 0, 0, "測試綠茶"});
    addProduct({"ZQ12AB", 30});
    TSOForm& form = open();
    form.showMaximized();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form, 3000)) {
        ASSERT_TRUE(PrivateInputMethod::focus(form.winId()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
    }

    // The sale's name typed first through chewing (ㄘㄜˋ ㄕˋ, committed by Return) is kept as
    // committed, and leaves chewing on, as a cashier leaves it.
    form.PageControl1->setCurrentIndex(TSOForm::pageSale);
    ASSERT_TRUE(startComposing(form.name, "h")) << "chewing never composed";
    EXPECT_TRUE(type(form.name, "k4g4\n", [&] { return form.name->text() == QStringLiteral("測試"); }))
        << "銷售名稱 holds " << form.name->text().toStdString();

    // Scans at scanner speed, each ended by Return: a 13-digit code and one with letters
    // (looked up in capitals).
    EXPECT_TRUE(type(form.barcode, "4710202406116\n", [&] { return form.lineCount() == 1; }))
        << "barcode box holds " << form.barcode->text().toStdString();
    EXPECT_TRUE(type(form.barcode, "zq12ab\n", [&] { return form.lineCount() == 2; }))
        << "barcode box holds " << form.barcode->text().toStdString();
    // A picture of the whole screen for a person to look at, when asked for.
    if (const QByteArray shot = qgetenv("KORVEL_INPUT_METHOD_SHOT"); !shot.isEmpty()) {
        QTest::qWait(300);  // the X server shows what the last paint drew
        form.screen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
    }

    // The keypad command 7 typed on the main row opens the drawer.
    EXPECT_TRUE(type(form.barcode, "7\n", [&] { return drawer.written() == "\x07"; }))
        << "barcode box holds " << form.barcode->text().toStdString();

    // Digits on the main row arrive in 數量 and in 收取, whose Return takes the payment (typed
    // by hand: at a scanner's pace it would be a scan).
    EXPECT_TRUE(type(form.quantity, "3", [&] { return form.quantity->text() == "3"; }))
        << "數量 holds " << form.quantity->text().toStdString();
    EXPECT_TRUE(type(form.receive, "2000\n", [&] { return form.change->text() == "1905.00"; }, personGapMs))
        << "收取 holds " << form.receive->text().toStdString();
}

TEST_P(SaleUnderInputMethod, ANumberTypedOverALineIsWhatTheSaleStoresAndCharges) {
    if (!onTheDesktop()) return runOnDesktop();

    // Stock is checked, as a shop that never sells below zero has it.
    changeSetting([](Setting& s) { s.allowNegative = false; });
    const std::vector<dbReference<Product>> products = {
        addProduct({"4710202406116", 65, 100, 0, 0, {}, 0, 0, 0, "台灣高山金萱烏龍茶葉禮盒裝特級手採春茶"}),
        addProduct({"4710202406123", 30}),
        addProduct({"4710202406130", 10, 2}),
        addProduct({"4710202406147", 20}),
        addProduct({"4710202406154", 12}),
    };
    TSOForm& form = open();
    form.id->setText(QStringLiteral("1001"));
    ASSERT_TRUE(showActive(form));
    // Chewing on, as the sale's name leaves it.
    form.PageControl1->setCurrentIndex(TSOForm::pageSale);
    ASSERT_TRUE(startComposing(form.name, "h")) << "chewing never composed";
    ASSERT_TRUE(type(form.name, "k4g4\n", [&] { return form.name->text() == QStringLiteral("測試"); }));
    for (const char* code : {"4710202406116", "4710202406123", "4710202406130", "4710202406147", "4710202406154"})
        scan(QString::fromLatin1(code));
    ASSERT_EQ(form.lineCount(), 5);
    ASSERT_EQ(total(), QStringLiteral("137.00"));

    enum class Leave { byReturn, byTab, byClickOnAnotherLine };
    struct Case {
        const char* what;
        int row;
        int col;
        const char* keys;
        Leave leave;
        const char* message;  // the refusal; none when the number becomes the line's
        const char* quantity;  // the line's 數量 and 實收 afterwards, and the sale's totals
        const char* net;
        const char* totalCount;
        const char* totalAmount;
    };
    const Case cases[] = {
        {"數量 3 (chewing's ˇ)", 1, TSOForm::colQuantity, "3", Leave::byReturn, nullptr, "3", "195.00", "7", "267.00"},
        {"單價 25", 2, TSOForm::colPrice, "25", Leave::byTab, nullptr, "1", "25.00", "7", "262.00"},
        {"實收 50", 4, TSOForm::colNet, "50", Leave::byClickOnAnotherLine, nullptr, "1", "50.00", "7", "292.00"},
        {"總金額 130 over 3 units", 1, TSOForm::colAmount, "130", Leave::byReturn, nullptr, "3", "130.00", "7", "227.00"},
        {"數量 beyond the stock", 3, TSOForm::colQuantity, "5", Leave::byReturn, "這貨品沒有足夠庫存, 不能銷售.", "1", "10.00", "7", "227.00"},
        {"letters in 數量", 5, TSOForm::colQuantity, "ab", Leave::byReturn, "數量錯誤", "1", "12.00", "7", "227.00"},
        {"negative 數量", 5, TSOForm::colQuantity, "-2", Leave::byReturn, "數量必須是正數.", "1", "12.00", "7", "227.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int shown = runner.shownCount();
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        const QString keys = QString::fromUtf8(c.keys);
        if (c.leave == Leave::byReturn) {
            ASSERT_TRUE(typeOverCell(form, c.row, c.col, keys + "\n"));
        } else {
            ASSERT_TRUE(typeOverCell(form, c.row, c.col, keys));
            ASSERT_TRUE(QTest::qWaitFor([&] { return cellEditor(form) && cellEditor(form)->text() == keys; }, 5000))
                << "the cell's editor holds " << (cellEditor(form) ? cellEditor(form)->text().toStdString() : "nothing");
            if (c.leave == Leave::byTab) {
                QTest::keyClick(cellEditor(form), Qt::Key_Tab);
            } else {
                const QModelIndex other = form.itemListView->model()->index(0, TSOForm::colName - 1);
                QTest::mouseClick(form.itemListView->viewport(), Qt::LeftButton, {},
                                  form.itemListView->visualRect(other).center());
            }
        }
        const bool settled = QTest::qWaitFor(
            [&] {
                return runner.shownCount() == shown + (c.message ? 1 : 0) && cell(TSOForm::colNet, c.row) == c.net &&
                       total() == c.totalAmount;
            },
            5000);
        EXPECT_TRUE(settled) << "the line shows " << cell(TSOForm::colQuantity, c.row).toStdString() << " x "
                             << cell(TSOForm::colPrice, c.row).toStdString() << " = "
                             << cell(TSOForm::colNet, c.row).toStdString() << ", the total " << total().toStdString();
        EXPECT_EQ(cell(TSOForm::colQuantity, c.row), QString::fromUtf8(c.quantity));
        EXPECT_EQ(form.totalCount->text(), QString::fromUtf8(c.totalCount));
        if (c.row == 1 && c.col == TSOForm::colQuantity) {
            // A picture of the screen for a person to look at, when asked for.
            if (const QByteArray shot = qgetenv("KORVEL_TYPEOVER_SHOT"); !shot.isEmpty()) {
                QTest::qWait(300);  // the X server shows what the last paint drew
                form.screen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
            }
        }
    }

    // F4 while a number typed over a line is still in its cell: the line takes it first, and
    // the sale stores what the screen showed.
    ASSERT_TRUE(typeOverCell(form, 5, TSOForm::colQuantity, "4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellEditor(form) && cellEditor(form)->text() == "4"; }, 5000));
    QTest::keyClick(cellEditor(form), Qt::Key_F4);
    ASSERT_EQ(countOf<SaleOrder>(), 1) << "the sale was not saved";
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(), 1);
    const SaleOrder sale = *sales.get();
    struct Stored {
        float quantity;
        const char* amount;
        double stock;
    };
    const Stored stored[] = {{3, "130.00", 97}, {1, "25.00", 99}, {1, "10.00", 1}, {1, "50.00", 99}, {4, "48.00", 96}};
    ASSERT_EQ(sale.saleItems.length(), std::size(stored));
    MoneySum sum;
    for (size_t i = 0; i < std::size(stored); ++i) {
        SCOPED_TRACE(i + 1);
        dbCursor<SaleItem> lines;
        const SaleItem line = *lines.at(sale.saleItems[i]);
        EXPECT_EQ(line.product, products[i]);
        EXPECT_FLOAT_EQ(line.quantity, stored[i].quantity);
        EXPECT_EQ(formatReal(lineAmount(line.quantity, line.price)), stored[i].amount);
        EXPECT_DOUBLE_EQ(stockOf(products[i]), stored[i].stock);
        sum.addLine(line.quantity, line.price);
    }
    EXPECT_EQ(formatReal(sum.value()), "263.00");
    EXPECT_EQ(formatReal(sale.receive), "263.00");
}

INSTANTIATE_TEST_SUITE_P(Chewing, SaleUnderInputMethod,
                         ::testing::Values(PrivateInputMethod::ibus, PrivateInputMethod::fcitx5),
                         [](const ::testing::TestParamInfo<PrivateInputMethod::Kind>& kind) {
                             return kind.param == PrivateInputMethod::ibus ? "ibus" : "fcitx5";
                         });

}  // namespace
