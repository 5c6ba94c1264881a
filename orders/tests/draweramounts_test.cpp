// The amounts that move the drawer by hand: a cash record's 金額 and an expense paid from the
// drawer's 支出. A scanner set to a slow pace, or to end its code with Tab or with nothing, is
// never seen to burst: its code lands in the box as a number of millions. Such an amount is
// asked about on every road that takes it, and 否 moves no money; amounts a shop types are
// taken without a word. The drawer balance Config.cash is checked to the cent against the
// test's own ledger.
#include "drawershop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <functional>

#include "cashform.h"
#include "cashlistform.h"
#include "drawermoves.h"
#include "expenseform.h"
#include "expenselistform.h"
#include "pacedkeys.h"

namespace {

using saleTest::countOf;

// An 8-digit code, which an amount box would read as 47,110,001.
constexpr const char* shortCode = "47110001";

class DrawerAmounts : public DrawerShop {
  protected:
    void SetUp() override {
        DrawerShop::SetUp();
        ExpenseCategory c;
        c.name = texts.add("店舖雜項開支（清潔用品及茶水）");
        insert(c);
        database.commit();
        setDrawer(183354.40);
        ledgerCents = 18335440;
        currentEmployee = addEmployee(7, "陳大文會計部收銀主任兼店舖經理");
    }

    // The two windows, each opened from its list as the main menu opens it.
    enum class Window { cash, expense };
    static const char* captionOf(Window w) { return w == Window::cash ? "金額" : "支出"; }
    // What an amount moves the drawer by, in cents: a cash record puts it in, an expense paid
    // from the drawer takes it out.
    static long long centsMoved(Window w, double amount) {
        const long long cents = std::llround(amount * 100);
        return w == Window::cash ? cents : -cents;
    }

    // A new record of window from its list; keys types into its amount box, which holds 0
    // with the keyboard in it, and leaves the dialog stored or cancelled.
    void enterNew(Window w, const std::function<void(Form& dialog, QLineEdit* box)>& keys) {
        if (w == Window::cash) {
            TCashListForm list(nullptr);
            runner.expect<TCashForm>([&](TCashForm& dialog) {
                dialog.remark->setText(QStringLiteral("退回供應商按金 4710000000011 特級台灣阿里山高山烏龍茶葉禮盒"));
                dialog.amount->setFocus(Qt::TabFocusReason);
                dialog.amount->selectAll();
                keys(dialog, dialog.amount);
            });
            list.insertActionExecute();
        } else {
            TExpenseListForm list(nullptr);
            runner.expect<TExpenseForm>([&](TExpenseForm& dialog) {
                dialog.category->setCurrentIndex(0);
                EXPECT_TRUE(dialog.cash->isChecked()) << "paid from the drawer";
                dialog.name->setText(QStringLiteral("清潔用品 4710000000011 特級台灣阿里山高山烏龍茶葉禮盒"));
                dialog.cost->setFocus(Qt::TabFocusReason);
                dialog.cost->selectAll();
                keys(dialog, dialog.cost);
            });
            list.insertActionExecute();
        }
    }
    static void pressF4(Form& dialog) {
        QWidget* at = dialog.focusWidget();
        QTest::keyClick(at ? at : &dialog, Qt::Key_F4);
    }
    // The amounts stored of window, in the order stored.
    static std::vector<double> stored(Window w) {
        std::vector<double> amounts;
        if (w == Window::cash) {
            dbCursor<Cash> records;
            if (records.select() > 0)
                do amounts.push_back(records.get()->amount);
                while (records.next());
        } else {
            dbCursor<Expense> records;
            if (records.select() > 0)
                do amounts.push_back(records.get()->cost);
                while (records.next());
        }
        return amounts;
    }
    void expectDrawerAtLedger() {
        EXPECT_EQ(std::llround(drawerBalance() * 100), ledgerCents)
            << "the drawer holds " << QString::number(drawerBalance(), 'f', 2).toStdString();
    }

    long long ledgerCents = 0;
};

// The code at a 60 and an 80 ms gap (never a burst) and at a scanner's pace ended by Tab or by
// nothing, taken by Return, Tab or the save key: asked, and 否 puts the box back to 0 and
// stores nothing of it. The amount then typed by hand is stored, and moves the drawer by
// itself alone.
TEST_F(DrawerAmounts, ACodeInAnAmountIsAskedAboutAndNoMovesNoMoney) {
    struct Road {
        const char* what;
        int gapMs;
        KeySuffix suffix;
        bool thenF4;
    };
    const Road roads[] = {
        {"60 ms, Return", 60, KeySuffix::returnKey, false},
        {"80 ms, Return", 80, KeySuffix::returnKey, false},
        {"60 ms, Tab", 60, KeySuffix::tab, false},
        {"80 ms, Tab", 80, KeySuffix::tab, false},
        {"60 ms, no suffix, F4", 60, KeySuffix::none, true},
        {"80 ms, no suffix, F4", 80, KeySuffix::none, true},
        {"a scanner's pace, Tab", scannerGapMs, KeySuffix::tab, false},
        {"a scanner's pace, no suffix, F4", scannerGapMs, KeySuffix::none, true},
    };
    for (const Window w : {Window::cash, Window::expense}) {
        const double byHand = w == Window::cash ? 1500 : 350.50;
        std::vector<double> amounts;
        bool pictured = false;
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(captionOf(w)) + ", " + road.what);
            const QString question = QString::fromUtf8(captionOf(w)) + QStringLiteral("是否47110001嗎?");
            enterNew(w, [&](Form& dialog, QLineEdit* box) {
                runner.expectConfirm(question, false,
                                     pictured ? nullptr : w == Window::cash ? "cash-amount-question.png" : "expense-question.png");
                pictured = true;
                const int shown = runner.shownCount();
                typeAtPace(&dialog, QString::fromUtf8(shortCode), road.gapMs, road.suffix);
                if (road.thenF4) pressF4(dialog);
                QCoreApplication::processEvents();
                EXPECT_EQ(runner.shownCount() - shown, 1) << "asked once";
                EXPECT_EQ(box->text(), QStringLiteral("0"));
                EXPECT_EQ(dialog.focusWidget(), box) << "the keyboard is not back in the box";
                EXPECT_EQ(dialog.modalResult(), mrNone);
                EXPECT_EQ(stored(w), amounts) << "stored before the save";
                // The amount meant, typed over it by hand.
                typeAtPace(&dialog, QString::number(byHand, 'f', 2), personGapMs, KeySuffix::none);
                pressF4(dialog);
            });
            amounts.push_back(byHand);
            ledgerCents += centsMoved(w, byHand);
            EXPECT_EQ(stored(w), amounts);
            expectDrawerAtLedger();
        }
    }
    EXPECT_EQ(ledgerCents, 18335440 + 8 * 150000 - 8 * 35050);
}

// Amounts typed by hand up to a million, either way, are taken without a word (a question
// would be unexpected and fail the test); above it they are asked about, and 是 stores them.
TEST_F(DrawerAmounts, AnAmountTypedByHandUpToAMillionIsTakenAndAboveItAsked) {
    struct Case {
        Window window;
        const char* typed;
        bool asked;
        double amount;  // stored
    };
    const Case cases[] = {
        {Window::cash, "1000000", false, 1000000},
        {Window::cash, "-1000000", false, -1000000},
        {Window::cash, "-2500.75", false, -2500.75},
        {Window::cash, "1000000.01", true, 1000000.01},
        {Window::expense, "1000000", false, 1000000},
        {Window::expense, "999999.5", false, 999999.5},
        {Window::expense, "1000000.5", true, 1000000.5},
    };
    int cashRecords = 0, expenses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(captionOf(c.window)) + " " + c.typed);
        enterNew(c.window, [&](Form& dialog, QLineEdit*) {
            if (c.asked)
                runner.expectConfirm(QString::fromUtf8(captionOf(c.window)) + QStringLiteral("是否") +
                                         QString::fromUtf8(c.typed) + QStringLiteral("嗎?"),
                                     true);
            typeAtPace(&dialog, QString::fromUtf8(c.typed), personGapMs, KeySuffix::none);
            pressF4(dialog);
        });
        (c.window == Window::cash ? cashRecords : expenses)++;
        const std::vector<double> amounts = stored(c.window);
        ASSERT_EQ(int(amounts.size()), c.window == Window::cash ? cashRecords : expenses);
        EXPECT_DOUBLE_EQ(amounts.back(), c.window == Window::cash ? c.amount : double(float(c.amount)));
        ledgerCents += centsMoved(c.window, c.amount);
        expectDrawerAtLedger();
    }
}

}  // namespace
