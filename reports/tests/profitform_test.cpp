// The daily sales brief: its period and business hours, its rows on small shops, the drawer
// at the period's end where the brief's own undo once went wrong, the roll print, and its
// openers.
#include "cashreportfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "deliveries.h"
#include "drawerhistory.h"
#include "employeereportform.h"
#include "loginform.h"
#include "printoutput.h"
#include "profitform.h"
#include "reportframe.h"
#include "saleservices.h"

using namespace reportTest;

namespace {

// Receipt printers that keep what they were given and write it as a PDF.
class RollPrinter : public PagePrinter {
  public:
    explicit RollPrinter(std::string folder) : folder(std::move(folder)) { setPagePrinter(this); }
    ~RollPrinter() override { setPagePrinter(nullptr); }
    QStringList printerNames() override { return {"Receipt", "Office"}; }
    int defaultPrinterIndex() override { return 1; }
    QString print(const PrintDocument& document, int printerIndex, int, int) override {
        printedOn = printerIndex;
        ops = document.pageOps(0);
        pdf = QString::fromStdString(folder) + "/brief.pdf";
        return writePdf(document, pdf);
    }
    std::string folder;
    int printedOn = -1;
    std::vector<PrintOp> ops;
    QString pdf;
};

class SalesBrief : public CashReportFixture {
  protected:
    void setHours(const char* from, const char* to) {
        BusinessTime h;
        h.from = at(2026, 1, 10);
        h.to = at(2026, 1, 10);
        ASSERT_TRUE(setTimeOfDay(h.from, from));
        ASSERT_TRUE(setTimeOfDay(h.to, to));
        insert(h);
        database.commit();
    }
    // The brief of 2026-03-05 (00:00 to 23:59) for the employee at index, its rows
    // "label|value".
    QStringList brief(int employeeIndex = 0, const QString& refusal = {}) {
        TProfitForm form(nullptr);
        form.fromDate->setValue(at(2026, 3, 5));
        form.toDate->setValue(at(2026, 3, 5));
        form.fromTime->setText("00:00");
        form.toTime->setText("23:59");
        form.employee->setCurrentIndex(employeeIndex);
        if (!refusal.isEmpty()) runner.expectMessage(refusal);
        form.YesAction->execute();
        return rowsOf(form.cells());
    }
    static QString valueOf(const QStringList& rows, const QString& label) {
        for (const QString& r : rows)
            if (r.section('|', 0, 0) == label) return r.section('|', 1);
        return QStringLiteral("(none)");
    }
};

TEST_F(SalesBrief, OpeningDatesFollowTheBusinessHours) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        QTime now;
        QDate fromDay, toDay;
    };
    const Case cases[] = {
        {"18:00-02:00 opened at 01:00", "18:00", "02:00", QTime(1, 0), QDate(2026, 3, 4), QDate(2026, 3, 5)},
        {"18:00-02:00 opened at 20:00", "18:00", "02:00", QTime(20, 0), QDate(2026, 3, 5), QDate(2026, 3, 6)},
        {"09:00-21:00 opened at 20:00", "09:00", "21:00", QTime(20, 0), QDate(2026, 3, 5), QDate(2026, 3, 5)},
    };
    for (const Case& c : cases) {
        {
            dbCursor<BusinessTime> all(dbAnyCursor::dbCursorForUpdate);
            if (all.select() > 0) all.removeSelection();
        }
        setHours(c.from, c.to);
        env.clock = QDateTime(QDate(2026, 3, 5), c.now);
        TProfitForm form(nullptr);
        EXPECT_EQ(form.fromTime->text(), c.from) << c.name;
        EXPECT_EQ(form.toTime->text(), c.to) << c.name;
        EXPECT_EQ(form.fromDate->date(), c.fromDay) << c.name;
        EXPECT_EQ(form.toDate->date(), c.toDay) << c.name;
    }
}

TEST_F(SalesBrief, APeriodAcrossMidnightAndTimesThatAreNone) {
    TProfitForm form(nullptr);
    form.fromDate->setValue(at(2026, 3, 5, 14, 30));
    form.toDate->setValue(at(2026, 3, 5, 14, 30));
    struct Case {
        const char* from;
        const char* to;
        zenkaTDateTime start, end;
    };
    const double lastMs = 59999.0 / 86400000.0;
    const Case cases[] = {
        {"18:00", "02:00", at(2026, 3, 5, 18), zenkaTDateTime(at(2026, 3, 6, 2).stamp + lastMs)},
        {"00:00", "23:59", at(2026, 3, 5), zenkaTDateTime(at(2026, 3, 5, 23, 59).stamp + lastMs)},
        // Times that are none keep the pickers' own (14:30).
        {"25:00", "12:75", at(2026, 3, 5, 14, 30), at(2026, 3, 5, 14, 30)},
        {"8點", "", at(2026, 3, 5, 14, 30), at(2026, 3, 5, 14, 30)},
    };
    for (const Case& c : cases) {
        form.fromTime->setText(c.from);
        form.toTime->setText(c.to);
        EXPECT_NEAR(form.periodStart().stamp, c.start.stamp, 1e-9) << c.from;
        EXPECT_NEAR(form.periodEnd().stamp, c.end.stamp, 1e-9) << c.to;
    }
}

TEST_F(SalesBrief, TheFirstOpeningsHoursLastOnlyThroughEsc) {
    {
        TProfitForm form(nullptr);
        EXPECT_EQ(form.fromTime->text(), "00:00");
        EXPECT_EQ(form.toTime->text(), "23:59");
        dbCursor<BusinessTime> hours;
        EXPECT_EQ(hours.select(), 1);
    }
    database.rollback();
    {
        dbCursor<BusinessTime> hours;
        EXPECT_EQ(hours.select(), 0);
    }
    {
        TProfitForm form(nullptr);
        form.fromTime->setText("18:00");
        form.toTime->setText("25:00");  // no time: the stored one stays
        form.NoAction->execute();
    }
    database.rollback();
    dbCursor<BusinessTime> hours;
    ASSERT_EQ(hours.select(), 1);
    EXPECT_EQ(hours.get()->from.timeText(), "18:00");
    EXPECT_EQ(hours.get()->to.timeText(), "23:59");
}

TEST_F(SalesBrief, CategoriesTheBalanceToCollectAndTheDeliveryRow) {
    const auto wang = employee(7, "王大明");
    const auto s1 = sale(1, at(2026, 3, 5, 9, 15), {{tea, 2, 100, 60}}, cashSales, wang);
    delivery(s1, 100, 100, cashDelivery);
    sale(2, at(2026, 3, 5, 18, 40), {{tea, 1.5, 20, 60}}, cardSales);
    sale(3, at(2026, 3, 5, 20), {{tea, 9, 20, 60}}, cardSales, {}, {}, "", true);
    setDrawer(1000);
    database.commit();
    const QStringList all = brief();
    const QStringList expected = {
        "報表日期|2026/03/05",
        "員工|所有",
        "開始時間|09:15",
        "結束時間|18:40",
        "發票數量|2",
        "現金 銷售量|2",
        "現金 銷售額|100.00",
        "信用卡分期付款附加手續費 銷售量|1.50",
        "信用卡分期付款附加手續費 銷售額|30.00",
        "應收金額|100.00",
        "總銷售量|3.50",
        "總銷售額|230.00",
        "現金結餘|1,000.00",
    };
    EXPECT_EQ(all, expected);

    // A delivery of a cash category completed in the period with nothing to collect: "0".
    const auto s4 = sale(4, at(2026, 3, 4), {{tea, 1, 10, 60}}, cardSales);
    completeDelivery(delivery(s4, 10, 0, cashDelivery), at(2026, 3, 5, 10));
    database.commit();
    EXPECT_EQ(valueOf(brief(), "送貨現金存入"), "0");

    // One employee: the sales rows are that employee's; the drawer's rows as for all.
    const QStringList one = brief(1);
    EXPECT_EQ(valueOf(one, "員工"), "王大明");
    EXPECT_EQ(valueOf(one, "發票數量"), "1");
    EXPECT_EQ(valueOf(one, "總銷售額"), "200.00");
    EXPECT_EQ(valueOf(one, "信用卡分期付款附加手續費 銷售額"), "0");
    EXPECT_EQ(valueOf(one, "送貨現金存入"), valueOf(brief(), "送貨現金存入"));
    EXPECT_EQ(valueOf(one, "現金結餘"), valueOf(brief(), "現金結餘"));
}

TEST_F(SalesBrief, NoSaleInThePeriodGivesNoData) {
    sale(1, at(2026, 3, 6), {{tea, 1, 10, 60}}, cashSales);
    database.commit();
    EXPECT_EQ(brief(0, QStringLiteral("沒有資料.")), QStringList());
}

// The drawer at the period's end undoes what moved it after: each case is one the brief's
// former undo got wrong (it counted only the first cash category, received quantities, no
// returns and every completed delivery).
TEST_F(SalesBrief, TheCashBalanceUndoesEveryMoveAfterThePeriod) {
    const auto giftCards = saleCategory("禮券現金");
    setCash(giftCards);
    const auto early = sale(1, at(2026, 3, 5, 9), {{tea, 1, 10, 60}}, cardSales);
    database.commit();
    // Each case adds moves after the period; the stored drawer took them, so the drawer at
    // the period's end stays 1000.
    struct Case {
        const char* name;
        std::function<void()> after;
        double moved;
    };
    const Case cases[] = {
        {"nothing after", [] {}, 0},
        {"a sale of the second cash category", [&] { sale(2, at(2026, 3, 6), {{tea, 1, 50, 60}}, giftCards); }, 50},
        {"a return", [&] { saleReturn(early, at(2026, 3, 6), {{tea, 1, 10, 60}}); }, -10},
        {"a non-cash delivery completed",
         [&] {
             const auto s = sale(3, at(2026, 3, 4), {{tea, 1, 70, 60}}, cardSales);
             completeDelivery(delivery(s, 0, 70, transferDelivery), at(2026, 3, 6));
         },
         0},
        {"a cash delivery completed",
         [&] {
             const auto s = sale(4, at(2026, 3, 4), {{tea, 1, 70, 60}}, cardSales);
             completeDelivery(delivery(s, 0, 70, cashDelivery), at(2026, 3, 6));
         },
         70},
        {"a cash purchase ordered 4, received 1",
         [&] { purchaseOf(1, at(2026, 3, 6), cashPurchases, {{tea, 4, 10, 10}}, 1); }, -40},
        {"a cash expense and a cash record",
         [&] {
             expense(at(2026, 3, 7), 20, true, rent);
             cashRecord(at(2026, 3, 7), 30);
         },
         10},
    };
    double moved = 0;
    for (const Case& c : cases) {
        c.after();
        moved += c.moved;
        setDrawer(1000 + moved);
        database.commit();
        EXPECT_EQ(valueOf(brief(), "現金結餘"), "1,000.00") << c.name;
    }
}

TEST_F(SalesBrief, TheRollPrintPlacesLabelsByPaperWidthAndGrowsWithTheRows) {
    sale(1, at(2026, 3, 5, 9), {{tea, 1, 10, 60}}, cashSales);
    POSReceiptSetup setup;
    setup.pageWidth = 58;
    insert(setup);
    database.commit();
    RollPrinter roll(folder.folder());
    for (const float width : {58.0f, 80.0f}) {
        {
            dbCursor<POSReceiptSetup> s(dbAnyCursor::dbCursorForUpdate);
            s.select();
            s.get()->pageWidth = width;
            s.update();
        }
        TProfitForm form(nullptr);
        form.fromDate->setValue(at(2026, 3, 5));
        form.toDate->setValue(at(2026, 3, 5));
        form.YesAction->execute();
        // Ten rows with the header: cut the brief's rows to nine.
        form.cells().setRowCount(10);
        form.printer->setCurrentIndex(0);
        form.printAction->execute();
        EXPECT_EQ(roll.printedOn, 0);
        const double left = width > 58 ? 12 : 2;
        int labels = 0;
        for (const PrintOp& op : roll.ops)
            if (op.text == "報表日期" || op.text == "負責人:" || op.text == "核準人:") {
                EXPECT_DOUBLE_EQ(op.rect.left(), left) << width << " " << op.text.toStdString();
                ++labels;
            }
        EXPECT_EQ(labels, 3);
        QProcess info;
        info.start("pdfinfo", {roll.pdf});
        ASSERT_TRUE(info.waitForFinished(60000));
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        // 96 mm = 272.13 pt.
        const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
        const auto m = size.match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), width / 25.4 * 72, 0.5);
        EXPECT_NEAR(m.captured(2).toDouble(), 96 / 25.4 * 72, 0.5);
    }
}

// The login window's "銷售簡報" opens the brief, whose query runs on the report frame and
// shows the day; a query stopped with Esc leaves the rows, and Esc afterwards closes it.
TEST_F(SalesBrief, TheLoginWindowOpensTheBriefOnTheReportFrame) {
    sale(1, at(2026, 3, 5, 9), {{tea, 2, 100, 60}}, cashSales);
    employee(7, "王大明");  // someone can log in: the login window, not the first main window
    database.commit();
    // The login window opens the shop's file itself.
    database.close();
    TLoginForm login;
    bool shown = false;
    runner.expect<TProfitForm>([&](TProfitForm& brief) {
        shown = true;
        EXPECT_EQ(brief.windowTitle(), "銷售簡報");
        brief.fromDate->setValue(at(2026, 3, 5));
        brief.toDate->setValue(at(2026, 3, 5));
        QTest::keyClick(&brief, Qt::Key_F4);
        const QStringList rows = rowsOf(brief.cells());
        EXPECT_TRUE(rows.contains("發票數量|1"));
        EXPECT_TRUE(rows.last().startsWith("現金結餘|"));
        QTimer::singleShot(0, &brief, [&brief] { QTest::keyClick(&brief, Qt::Key_Escape); });
        brief.YesAction->execute();
        EXPECT_EQ(rowsOf(brief.cells()), rows);
        EXPECT_EQ(brief.modalResult(), mrNone);
        QTest::keyClick(&brief, Qt::Key_Escape);
        EXPECT_EQ(brief.modalResult(), mrCancel);
    });
    login.reportAction->execute();
    EXPECT_TRUE(shown);
}

// Before anyone logs in, the brief shows money with the shop's decimals, as every window after
// a login does: the shop's settings are read when the login window opens the shop.
TEST_F(SalesBrief, BeforeAnyLoginMoneyShowsTheShopsDecimals) {
    struct Case {
        int16_t decimals;
        const char* total;
    } cases[] = {{0, "501,995"}, {1, "501,995.2"}, {2, "501,995.19"}};
    employee(7, "王大明");
    sale(1, at(2026, 3, 5, 9), {{tea, 1, 501995.19f, 60}}, cashSales);
    {
        // A shop of the program's data version: no data step runs at the start.
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->version = currentDataVersion;
        config.update();
    }
    database.commit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimals);
        shopSetting([&](Setting& s) { s.dec_len = c.decimals; });
        database.commit();
        database.close();
        decimalLength = -1;  // a new start of the program: nothing has read the settings
        TLoginForm login;
        QString total;
        runner.expect<TProfitForm>([&](TProfitForm& brief) {
            brief.fromDate->setValue(at(2026, 3, 5));
            brief.toDate->setValue(at(2026, 3, 5));
            QTest::keyClick(&brief, Qt::Key_F4);
            total = valueOf(rowsOf(brief.cells()), "總銷售額");
            QTest::keyClick(&brief, Qt::Key_Escape);
        });
        login.reportAction->execute();
        EXPECT_EQ(total, QString::fromUtf8(c.total));
    }
}

TEST_F(SalesBrief, OpenedByTheSaleScreenAndOpeningTheEmployeeReport) {
    ASSERT_TRUE(saleScreenServices().showSalesReport);
    const auto wang = employee(7, "王大明");
    database.commit();
    currentEmployee = wang;
    TProfitForm form(nullptr);
    runner.expect<TEmployeeReportForm>([&](TEmployeeReportForm& r) {
        EXPECT_EQ(r.reportEmployee(), wang);
        EXPECT_TRUE(r.selectEmployeeButton->isHidden());
        r.closeAction->execute();
    });
    runner.expectMessage(QStringLiteral("沒有資料."));
    form.empReportButton->click();
    currentEmployee = dbReference<Employee>();
    form.empReportButton->click();  // nobody logged in: nothing opens
}

}  // namespace
