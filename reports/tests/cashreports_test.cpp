// The income statement with its cash flow, and the purchase payment and sale receipt reports,
// on small shops; the drawer's past balances (statement and daily brief) against a drawer
// replayed over a seeded series of sales, returns, purchases, deliveries, expenses and cash
// records.
#include "cashreportfixture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

#include "deliveries.h"
#include "drawerhistory.h"
#include "drawermoves.h"
#include "profitform.h"
#include "purchaseorders.h"
#include "reportform.h"
#include "reportprogress.h"
#include "salerecords.h"
#include "salereturns.h"
#include "ui/stringgridview.h"

using namespace reportTest;

namespace {

// The range of the statements below: 2026-03-01 00:00 to 03-05 through its last millisecond.
const QDate firstDay(2026, 3, 1);
const QDate lastDay(2026, 3, 5);

double shownNumber(const QString& text) { return parseMoney(text.toStdString()); }

// The cash-flow rows of a statement: opening + every row between (signed as shown) must give
// the closing balance.
void expectCashFlowAddsUp(const QStringList& rows, const std::string& name) {
    const qsizetype first = rows.indexOf(QRegularExpression(QStringLiteral("^\\|期初現金結餘:.*")));
    const qsizetype last = rows.indexOf(QRegularExpression(QStringLiteral("^\\|= 現金結餘:.*")));
    ASSERT_GE(first, 0) << name;
    ASSERT_GT(last, first) << name;
    double sum = 0;
    for (qsizetype r = first; r < last; ++r) sum += shownNumber(rows[r].section('|', 2, 2));
    EXPECT_NEAR(sum, shownNumber(rows[last].section('|', 2, 2)), 0.005 * double(last - first)) << name;
}

struct StatementCase {
    const char* name;
    std::function<void(CashReportFixture&, const zenkaTDateTime& end)> build;
    QStringList present;  // rows that must be there, as rowsOf gives them
    QStringList absent;   // labels (column 1 or 2) that must not be
};

void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.name; }

class IncomeStatement : public CashReportFixture, public ::testing::WithParamInterface<StatementCase> {
  protected:
    QStringList statement() {
        TReportForm form(nullptr);
        form.fromDate->setValue(at(2026, 3, 1));
        form.toDate->setDate(lastDay);
        end = form.toDate->value();
        GetParam().build(*this, end);
        setDrawer(1000);
        database.commit();
        form.expenseAction->execute();
        EXPECT_EQ(form.reportKind(), 14);
        EXPECT_EQ(form.windowTitle(), "收支報表");
        EXPECT_EQ(form.lastTextCol(), 1);
        EXPECT_EQ(form.cells().cell(1, 0), "銷售收入:");
        EXPECT_FALSE(form.gridCanSort(3));
        return rowsOf(form.cells());
    }
    zenkaTDateTime end;
};

// Every always-present row of an empty range, with the drawer as stored.
const QStringList emptyStatement = {
    "|銷售類別",
    "|銷售總收入:|0",
    "",
    "採購支出",
    "|採購類別",
    "|採購總支出:|0",
    "",
    "雜項支出",
    "|支出類別",
    "|雜項總支出:|0",
    "",
    "|毛利:|0",
    "",
    "現金流",
    "|期初現金結餘:|1000.00",
    "|+ 銷售現金收入:|0",
    "|= 現金結餘:|1000.00",
};

TEST_P(IncomeStatement, RowsAndACashFlowThatAddsUp) {
    const StatementCase& c = GetParam();
    const QStringList rows = statement();
    if (std::string(c.name) == "empty") EXPECT_EQ(rows, emptyStatement);
    for (const QString& row : c.present) EXPECT_TRUE(rows.contains(row)) << c.name << ": " << row.toStdString()
                                                                           << "\n" << rows.join('\n').toStdString();
    for (const QString& label : c.absent)
        for (const QString& row : rows)
            EXPECT_FALSE(row.section('|', 0, 1).contains(label)) << c.name << ": " << row.toStdString();
    expectCashFlowAddsUp(rows, c.name);
}

zenkaTDateTime day(int d, int hour = 12) { return CashReportFixture::at(2026, 3, d, hour); }

const StatementCase statementCases[] = {
    {"empty", [](CashReportFixture&, const zenkaTDateTime&) {}, {}, {}},
    {"a category summing to exactly 0 has no row; another one has",
     [](CashReportFixture& f, const zenkaTDateTime&) {
         f.sale(1, day(2), {{f.tea, 1, 80, 60}}, f.cardSales);
         f.sale(2, day(3), {{f.tea, -1, 80, 60}}, f.cardSales);
         f.sale(3, day(3), {{f.tea, 2, 25, 60}}, f.cashSales);
     },
     {"|現金|50.00", "|銷售總收入:|50.00", "|+ 銷售現金收入:|50.00", "|期初現金結餘:|950.00"},
     {"信用卡分期付款附加手續費", "退貨支出", "- 退貨現金支出:"}},
    {"a cash sale with a deposit, its cash delivery completed inside the range",
     [](CashReportFixture& f, const zenkaTDateTime&) {
         const auto s = f.sale(1, day(2), {{f.tea, 3, 100, 60}}, f.cashSales);
         f.delivery(s, 100, 200, f.cashDelivery, day(4).stamp);
     },
     {"|現金|300.00", "|+ 銷售現金收入:|100.00", "|- + 送貨現金收入:|200.00", "|期初現金結餘:|700.00",
      "|= 現金結餘:|1000.00"},
     {}},
    {"the same delivery completed after the range",
     [](CashReportFixture& f, const zenkaTDateTime&) {
         const auto s = f.sale(1, day(2), {{f.tea, 3, 100, 60}}, f.cashSales);
         f.delivery(s, 100, 200, f.cashDelivery, day(6).stamp);
     },
     {"|+ 銷售現金收入:|100.00", "|期初現金結餘:|700.00", "|= 現金結餘:|800.00"},
     {"送貨現金收入"}},
    {"a delivery of a non-cash category completed inside the range",
     [](CashReportFixture& f, const zenkaTDateTime&) {
         const auto s = f.sale(1, day(2), {{f.tea, 3, 100, 60}}, f.cashSales);
         f.delivery(s, 100, 200, f.transferDelivery, day(4).stamp);
     },
     {"|+ 銷售現金收入:|100.00", "|期初現金結餘:|900.00", "|= 現金結餘:|1000.00"},
     {"送貨現金收入"}},
    {"a voided sale and its completed delivery count nowhere",
     [](CashReportFixture& f, const zenkaTDateTime&) {
         const auto s = f.sale(1, day(2), {{f.tea, 3, 100, 60}}, f.cashSales, {}, {}, "", true);
         f.delivery(s, 100, 200, f.cashDelivery, day(6).stamp);
     },
     {"|+ 銷售現金收入:|0", "|= 現金結餘:|1000.00", "|期初現金結餘:|1000.00"},
     {"送貨現金收入"}},
    {"a cash expense exactly at the range's end belongs to it",
     [](CashReportFixture& f, const zenkaTDateTime& end) { f.expense(end, 20, true, f.rent); },
     {"|店面租金及管理費|20.00", "|雜項總支出:|20.00", "|- 雜項支出:|-20.00", "|期初現金結餘:|1020.00",
      "|= 現金結餘:|1000.00"},
     {}},
    // The record moved the drawer by its amount rounded to cents: the row shows that cent, so
    // that the flow still reaches the drawer's balance.
    {"a cash record of -0.005 moved the drawer by -0.01",
     [](CashReportFixture& f, const zenkaTDateTime&) { f.cashRecord(day(2), -0.005); },
     {"|- 現金管理更改:|-0.01", "|期初現金結餘:|1000.01"},
     {}},
    {"a cash record of -0.02 shows",
     [](CashReportFixture& f, const zenkaTDateTime&) { f.cashRecord(day(2), -0.02); },
     {"|- 現金管理更改:|-0.02", "|期初現金結餘:|1000.02"},
     {}},
    {"two returns after the range both come back into the closing balance",
     [](CashReportFixture& f, const zenkaTDateTime&) {
         const auto s = f.sale(1, day(2), {{f.tea, 3, 100, 60}}, f.cardSales);
         f.saleReturn(s, day(6), {{f.tea, 1, 30, 60}});
         f.saleReturn(s, day(7), {{f.tea, 1, 20, 60}});
     },
     {"|= 現金結餘:|1050.00", "|期初現金結餘:|1050.00"},
     {"退貨支出", "- 退貨現金支出:"}},
    {"a return, cash and credit purchases in the range",
     [](CashReportFixture& f, const zenkaTDateTime&) {
         const auto s = f.sale(1, day(2), {{f.tea, 3, 100, 60}}, f.cardSales);
         f.saleReturn(s, day(3), {{f.tea, 1, 100, 60}});
         f.purchaseOf(1, day(3), f.cashPurchases, {{f.tea, 4, 10, 10}}, 1);
         f.purchaseOf(2, day(3), f.creditPurchases, {{f.tea, 5, 10, 10}});
         f.purchaseOf(3, day(3), f.cashPurchases, {{f.tea, 5, 10, 10}}, -1, true);
     },
     {"退貨支出|支出現金|100.00", "|現金採購|40.00", "|月結採購|50.00", "|採購總支出:|90.00",
      "|毛利:|110.00", "|- 退貨現金支出:|-100.00", "|- 採購現金支出:|-40.00", "|期初現金結餘:|1140.00"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, IncomeStatement, ::testing::ValuesIn(statementCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// --- payments and receipts ---

class PaymentReports : public CashReportFixture {
  protected:
    QStringList run(bool receipts, const QString& refusal = {}) {
        TReportForm form(nullptr);
        form.fromDate->setValue(at(2026, 3, 1));
        form.toDate->setDate(lastDay);
        if (!refusal.isEmpty()) runner.expectMessage(refusal);
        (receipts ? form.salePaymentAction : form.purhcasePaymentAction)->execute();
        EXPECT_EQ(form.reportKind(), receipts ? 10 : 9);
        EXPECT_EQ(form.windowTitle(), receipts ? "銷售收款報表" : "採購付款報表");
        kind = form.reportKind();
        // "查詢" runs it again.
        form.queryButtonClick();
        return rowsOf(form.cells(), true);
    }
    int kind = 0;
};

TEST_F(PaymentReports, SaleReceiptsByCategoryWithTheBalanceToCollect) {
    const auto third = saleCategory("禮券");
    const auto a = sale(1, day(2), {{tea, 1, 100, 60}}, cashSales);
    delivery(a, 70, 30, cashDelivery);
    sale(2, day(3), {{tea, 2, 10, 60}}, cardSales);
    sale(3, day(3), {}, third);  // no lines
    sale(4, day(3), {{tea, 9, 10, 60}}, third, {}, {}, "", true);
    sale(5, day(9), {{tea, 9, 10, 60}}, third);
    database.commit();
    const QString c1 = QString::number(cashSales.objectId()), c2 = QString::number(cardSales.objectId()),
                  c3 = QString::number(third.objectId());
    const QStringList expected = {
        c1 + "|現金|現金|是|1|100.00|70.00|30.00",
        c2 + "|信用卡分期付款附加手續費|信用卡分期付款附加手續費|否|2|20.00|20.00|0",
        c3 + "|禮券|禮券|否|0|0|0|0",
        "||總數:|3|3.00|120.00|90.00|30.00",
    };
    EXPECT_EQ(run(true), expected);
    // Completing the delivery changes nothing: the balance was to be collected on it.
    completeDelivery(dbReference<Delivery>([&] {
                         dbCursor<SaleOrder> s;
                         return s.at(a)->delivery;
                     }()),
                     day(4));
    database.commit();
    EXPECT_EQ(run(true), expected);
}

TEST_F(PaymentReports, PurchasePaymentsWithoutAQuantityTotalAndACategoryMissing) {
    purchaseOf(1, day(2), cashPurchases, {{tea, 4, 10, 10}}, 1);
    purchaseOf(2, day(3), creditPurchases, {{tea, 5, 2.5, 10}});
    purchaseOf(3, day(3), creditPurchases, {});
    purchase(4, day(3), {{tea, 1, 7, 7}});  // no category
    database.commit();
    const QStringList expected = {
        "0||||1|7.00",
        QString::number(cashPurchases.objectId()) + "|現金採購|現金採購|是|4|40.00",
        QString::number(creditPurchases.objectId()) + "|月結採購|月結採購|否|5|12.50",
        "||總數:|3||59.50",
    };
    EXPECT_EQ(run(false), expected);
}

TEST_F(PaymentReports, OnlyVoidedOrdersGiveNoData) {
    sale(1, day(2), {{tea, 1, 100, 60}}, cashSales, {}, {}, "", true);
    purchaseOf(1, day(2), cashPurchases, {{tea, 4, 10, 10}}, -1, true);
    database.commit();
    runner.expectMessage(QStringLiteral("沒有資料."));
    EXPECT_EQ(run(true, QStringLiteral("沒有資料.")), QStringList());
    runner.expectMessage(QStringLiteral("沒有資料."));
    EXPECT_EQ(run(false, QStringLiteral("沒有資料.")), QStringList());
}

// --- the drawer replayed ---

// A seeded series through the functions the windows call; each step's effect on the drawer
// kept in a ledger by the document it belongs to, so that a void takes its document's moves
// out of the past as well (voided documents never count). The balance the reports derive for
// a moment must be the ledger's sum up to it.
class DrawerReplay : public CashReportFixture {
  protected:
    struct Move {
        double when;
        double amount;
        int document;
    };
    double replayedTo(double moment) const {
        double sum = opening;
        for (const Move& m : ledger)
            if (m.when <= moment) sum += m.amount;
        return sum;
    }
    void forget(int document) {
        std::erase_if(ledger, [&](const Move& m) { return m.document == document; });
    }
    std::vector<Move> ledger;
    double opening = 500;
};

TEST_F(DrawerReplay, PastBalancesEqualTheDrawerReplayed) {
    // DRAWER_SEED replays a printed seed.
    const char* given = std::getenv("DRAWER_SEED");
    const uint64_t seed = given != nullptr ? std::strtoull(given, nullptr, 10) : std::random_device{}();
    std::printf("drawer replay seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    auto pick = [&](int n) { return int(random() % uint64_t(n)); };
    setDrawer(opening);
    // A sale that moves no drawer, so that every brief below has one.
    sale(9999, at(2026, 3, 1), {{tea, 1, 1, 1}}, cardSales);
    database.commit();

    struct SaleDoc {
        dbReference<SaleOrder> ref;
        dbReference<Delivery> delivery;
        int document;
        bool returned = false, voided = false;
    };
    std::vector<SaleDoc> sales;
    std::vector<std::pair<dbReference<PurchaseOrder>, int>> purchases;
    const dbReference<SaleOrderCategory> saleCats[] = {cashSales, cardSales};
    const dbReference<DeliveryCategory> deliveryCats[] = {cashDelivery, transferDelivery};
    const dbReference<PurchaseOrderCategory> purchaseCats[] = {cashPurchases, creditPurchases};
    double clock = at(2026, 3, 1, 8).stamp;
    int32_t saleNo = 1, purchaseNo = 1, deliveryNo = 1;
    int lastDocument = 0;
    std::vector<double> moments;
    for (int step = 0; step < 160; ++step) {
        clock += (1 + pick(240)) / 1440.0;
        const zenkaTDateTime when(clock);
        const double before = drawerBalance();
        // The document the step's move belongs to: a new one, unless it says otherwise.
        int document = ++lastDocument;
        switch (pick(7)) {
        case 0:
        case 1: {  // a sale, sometimes with a delivery note
            const float quantity = 0.5f * float(1 + pick(6));
            const float price = float(100 + pick(5000)) / 100.0f;
            SaleItem line;
            line.product = tea;
            line.quantity = quantity;
            line.price = price;
            SaleOrder o;
            o.id = saleNo++;
            o.transDate = when;
            o.category = saleCats[pick(2)];
            o.saleItems.append(insert(line));
            const double amount = double(quantity) * price;
            SaleDoc doc{{}, {}, document};
            if (pick(3) == 0) {
                Delivery d;
                d.id = deliveryNo++;
                d.transDate = when;
                d.completeDate = zenkaTDateTime(deliveryNotCompleted);
                d.deposit = float(int(amount / 2));
                d.cash = float(amount - d.deposit);
                d.category = deliveryCats[pick(2)];
                doc.ref = storeSale(o, &d).sale;
                dbCursor<SaleOrder> s;
                doc.delivery = s.at(doc.ref)->delivery;
            } else {
                doc.ref = storeSale(o, nullptr).sale;
            }
            sales.push_back(doc);
            break;
        }
        case 2: {  // complete a delivery, return from a sale, or void one
            if (sales.empty()) break;
            SaleDoc& s = sales[size_t(pick(int(sales.size())))];
            if (s.voided) break;
            if (!s.delivery.isNull() && saleDeliveryOpen(s.ref)) {
                completeDelivery(s.delivery, when);
                document = s.document;  // the completion goes with its sale
            } else if (!s.returned && pick(2) == 0) {
                dbCursor<SaleOrder> cursor;
                const dbReference<SaleItem> line = cursor.at(s.ref)->saleItems[0];
                SaleReturn r;
                r.transDate = when;
                r.so = s.ref;
                r.remark = texts.add("");
                r.returnItems.append(addReturnLine(line, 0.5f));
                storeReturn(r);
                s.returned = true;
            } else if (!s.returned) {
                voidStoredSale(s.ref);
                s.voided = true;
                forget(s.document);
                database.commit();
                continue;
            }
            break;
        }
        case 3: {  // a purchase order, or a void of one
            if (!purchases.empty() && pick(4) == 0) {
                const auto [ref, doc] = purchases[size_t(pick(int(purchases.size())))];
                voidPurchaseOrder(ref);
                forget(doc);
                database.commit();
                continue;
            }
            PurchaseItem line;
            line.product = tea;
            line.ordered = 0.5f * float(1 + pick(8));
            line.quantity = pick(2) == 0 ? line.ordered : 0;
            line.price = float(100 + pick(3000)) / 100.0f;
            PurchaseOrder o;
            o.id = purchaseNo++;
            o.transDate = when;
            o.category = purchaseCats[pick(2)];
            o.remark = texts.add("");
            o.purchaseItems.append(insert(line));
            purchases.emplace_back(insertPurchaseOrder(o).order, document);
            break;
        }
        case 4: {
            Expense e;
            e.id = nextExpenseNumber();
            e.name = texts.add("");
            e.category = rent;
            e.cost = float(pick(10000)) / 100.0f;
            e.transDate = when;
            e.cash = pick(2) == 0;
            insertExpense(e);
            break;
        }
        default: {
            Cash c;
            c.transDate = when;
            c.amount = double(int(pick(40001)) - 20000) / 1000.0;  // thousandths: cents rounded
            c.remark = texts.add("");
            insertCash(c);
            break;
        }
        }
        database.commit();
        const double moved = drawerBalance() - before;
        if (moved != 0) ledger.push_back({clock, moved, document});
        if (pick(10) == 0) moments.push_back(clock);
    }
    ASSERT_NEAR(drawerBalance(), replayedTo(clock), 0.005) << "seed " << seed;
    moments.push_back(at(2026, 3, 1).stamp);
    for (const double moment : moments) {
        const double replayed = replayedTo(moment);
        EXPECT_NEAR(drawerBalanceAt(zenkaTDateTime(moment)), replayed, 0.005) << "seed " << seed;
        // The statement of a range ending at the moment closes on it.
        TReportForm form(nullptr);
        form.fromDate->setValue(at(2026, 3, 1));
        form.toDate->setValue(zenkaTDateTime(moment));
        form.expenseAction->execute();
        const QStringList rows = rowsOf(form.cells());
        // Lines of half a unit at an odd cent put the true balance on a half cent, where the
        // last bit of two sums of the same moves decides the rounding: the figure shown is the
        // replayed one within half a cent, no further.
        auto shows = [&](const QString& shown) {
            EXPECT_NEAR(parseMoney(shown.toStdString()), replayed, 0.0051) << "seed " << seed;
        };
        ASSERT_TRUE(rows.last().startsWith("|= 現金結餘:|"));
        shows(rows.last().mid(QStringLiteral("|= 現金結餘:|").size()));
        expectCashFlowAddsUp(rows, "seed " + std::to_string(seed));
        // The brief of a period ending at the moment shows it as its "現金結餘".
        TProfitForm brief(nullptr);
        brief.fromDate->setValue(at(2026, 3, 1));
        brief.fromTime->setText("00:00");
        brief.toDate->setValue(zenkaTDateTime(moment));
        brief.toTime->setText("");  // the picker's own time: the moment itself
        brief.YesAction->execute();
        const StringGrid& g = brief.cells();
        EXPECT_EQ(g.cell(1, g.rowCount() - 1), "現金結餘");
        shows(g.cell(2, g.rowCount() - 1));
    }
}

}  // namespace

// --- what a past balance counts ---

// The stored records keep no moment of a void or a change: a past balance shows the drawer as
// if every document had always stood as it stands now.
TEST_F(DrawerReplay, APastBalanceTakesTheDocumentsAsTheyStandNow) {
    setDrawer(1000);
    database.commit();
    SaleItem line;
    line.product = tea;
    line.quantity = 1;
    line.price = 50;
    SaleOrder o;
    o.id = 1;
    o.transDate = at(2026, 3, 1, 9);
    o.category = cashSales;
    o.saleItems.append(insert(line));
    const dbReference<SaleOrder> voidedLater = storeSale(o, nullptr).sale;
    Expense e;
    e.id = nextExpenseNumber();
    e.name = texts.add("");
    e.category = rent;
    e.cost = 20;
    e.transDate = at(2026, 3, 1, 10);
    e.cash = true;
    dbReference<Expense> changedLater;
    insertExpense(e, &changedLater);
    database.commit();
    const zenkaTDateTime between = at(2026, 3, 2);
    EXPECT_NEAR(drawerBalanceAt(between), 1030, 0.005) << "the drawer as it stood";

    // On 03-03 the sale is voided and the expense raised to 35: the drawer is now 965.
    voidStoredSale(voidedLater);
    e.cost = 35;
    changeExpense(changedLater, e);
    database.commit();
    ASSERT_NEAR(drawerBalance(), 965, 0.005);
    struct Case {
        zenkaTDateTime moment;
        double balance;
    };
    const Case cases[] = {
        // Without the voided sale, with the expense at its cost of now.
        {between, 965},
        {at(2026, 3, 1, 9, 30), 965 + 35},
        {at(2026, 3, 1, 8), 1000},
    };
    for (const Case& c : cases) EXPECT_NEAR(drawerBalanceAt(c.moment), c.balance, 0.005) << c.moment.timeText();
}

// --- years back ---

// Years of documents are read a part at a time: a record on the edge of a part, or just past
// it, counts once, and one dated after today (a date typed wrong) still counts.
TEST_F(DrawerReplay, APastBalanceYearsBackCountsEveryRecordOnce) {
    const double moment = at(2025, 1, 1, 12).stamp;
    struct Record {
        double when, amount;
    };
    std::vector<Record> records;
    // Amounts 1, 2, 3...: a record missed or counted twice shows in the sum.
    auto add = [&](double when) {
        const double amount = double(records.size() + 1);
        cashRecord(zenkaTDateTime(when), amount);
        records.push_back({when, amount});
    };
    add(moment);
    // Every day from the moment, on the hour and next to it, for two years: a part's edge
    // falls on one of them whatever length the parts have in whole days.
    for (int day = 1; day <= 730; ++day)
        for (const double when : {moment + day, std::nextafter(moment + day, HUGE_VAL), moment + day - 0.5})
            add(when);
    add(at(2027, 6, 1).stamp);  // after the shop's today (2026-03-05)
    setDrawer(100000);
    database.commit();
    auto sumWhere = [&](auto&& counted) {
        double sum = 0;
        for (const Record& r : records)
            if (counted(r.when)) sum += r.amount;
        return sum;
    };
    for (const double probe : {moment, moment - 1, moment + 90, moment + 92, std::nextafter(moment + 92, HUGE_VAL),
                               at(2026, 3, 5).stamp, at(2026, 12, 31).stamp}) {
        const double after = sumWhere([&](double when) { return when > probe; });
        EXPECT_EQ(drawerBalanceAt(zenkaTDateTime(probe)), 100000 - after) << zenkaTDateTime(probe).timeText();
    }
    for (const double days : {30.0, 92.0, 93.0, 400.0}) {
        const double to = moment + days;
        const double within = sumWhere([&](double when) { return when >= moment && when <= to; });
        EXPECT_EQ(drawerMovesBetween(zenkaTDateTime(moment), zenkaTDateTime(to)).cashRecords, within) << days;
    }
}

// --- a reused id ---

// A sale line removed, its id given to a record of another table: the brief, the statement
// and the drawer's past read that line as gone.
TEST_F(DrawerReplay, ALineWhoseIdNamesARecordOfAnotherTableCountsNothing) {
    sale(1, at(2026, 3, 2, 9), {{tea, 2, 100, 60}, {tea, 1, 30, 60}}, cashSales);
    sale(2, at(2026, 3, 7, 9), {{tea, 1, 40, 60}, {tea, 1, 5, 60}}, cashSales);
    // Long before: no figure below moves with the cash records. This one gives their date
    // index its first page, so that the two below take nothing but the freed ids.
    cashRecord(at(2020, 1, 1), 7);
    database.commit();
    // The second line of each sale goes; the next records inserted take their ids.
    std::vector<uint32_t> freed;
    {
        dbCursor<SaleOrder> sales;
        dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
        for (SaleOrder* o = sales.select() > 0 ? sales.get() : nullptr; o != nullptr; o = sales.next()) {
            freed.push_back(o->saleItems[1].objectId());
            lines.at(o->saleItems[1]);
            lines.remove();
        }
    }
    database.commit();
    std::vector<uint32_t> taken;
    for (int i = 0; i < 2; ++i) {
        Cash c;
        c.transDate = at(2020, 1, 1);
        c.amount = 7;
        c.remark = texts.add("");
        taken.push_back(insert(c).objectId());
    }
    setDrawer(1000);
    database.commit();
    std::sort(freed.begin(), freed.end());
    std::sort(taken.begin(), taken.end());
    ASSERT_EQ(taken, freed) << "the freed ids go to the cash records";

    // The sale after 03-05 took 40 into the drawer, not 45.
    EXPECT_NEAR(drawerBalanceAt(at(2026, 3, 5, 23, 59)), 960, 0.005);
    TReportForm statement(nullptr);
    statement.fromDate->setValue(at(2026, 3, 1));
    statement.toDate->setDate(lastDay);
    statement.expenseAction->execute();
    const QStringList rows = rowsOf(statement.cells());
    for (const char* row : {"|現金|200.00", "|銷售總收入:|200.00", "|+ 銷售現金收入:|200.00", "|= 現金結餘:|960.00"})
        EXPECT_TRUE(rows.contains(row)) << row;
    TProfitForm brief(nullptr);
    brief.fromDate->setValue(at(2026, 3, 2));
    brief.toDate->setValue(at(2026, 3, 2));
    brief.YesAction->execute();
    const QStringList briefRows = rowsOf(brief.cells());
    for (const char* row : {"總銷售量|2", "總銷售額|200.00", "現金結餘|960.00"})
        EXPECT_TRUE(briefRows.contains(row)) << row;
}

// --- runs stopped ---

// Stops a run at its stopAt-th progress step (never when stopAt is 0).
class StoppingHost : public ReportHost {
  public:
    explicit StoppingHost(int stopAt) : stopAt(stopAt) {}
    bool progressStep(int, int) override { return ++steps != stopAt; }
    bool confirm(const QString&) override { return true; }
    void message(const QString&) override {}
    int stopAt;
    int steps = 0;
};

// Stopped at any of its steps, the brief and the statement leave the grid as it was; let run
// to the end they show the same rows as the window.
TEST_F(DrawerReplay, TheBriefAndTheStatementStoppedAtAnyStepLeaveTheGridAsItWas) {
    sale(1, at(2026, 3, 2, 9), {{tea, 2, 100, 60}}, cashSales);
    sale(2, at(2026, 3, 7, 9), {{tea, 1, 40, 60}}, cashSales);
    purchaseOf(1, at(2026, 3, 3), cashPurchases, {{tea, 4, 10, 10}});
    expense(at(2026, 3, 4), 20, true, rent);
    expense(at(2026, 3, 8), 5, true, rent);
    cashRecord(at(2026, 3, 9), 30);
    setDrawer(1000);
    database.commit();
    const ReportRange range{at(2026, 3, 1), zenkaTDateTime(at(2026, 3, 5).stamp + lastMillisecond)};
    struct Case {
        const char* name;
        ReportDefinition definition;
        QString lastRow;
    };
    const Case cases[] = {
        {"brief", salesBriefReport({}, QStringLiteral("所有"), QStringLiteral("2026/03/01")), "現金結餘|935.00"},
        {"statement", incomeStatementReport(QStringLiteral("收支報表")), "|= 現金結餘:|935.00"},
    };
    for (const Case& c : cases) {
        int stops = 0;
        for (int stopAt = 1;; ++stopAt) {
            StringGrid grid;
            grid.setColCount(2);
            grid.setRowCount(2);
            grid.setCell(1, 1, QStringLiteral("before"));
            StoppingHost host(stopAt);
            const RunOutcome outcome = runReport(c.definition, range, grid, host, [] { database.commit(); });
            if (outcome == RunOutcome::completed) {
                EXPECT_EQ(rowsOf(grid).last(), c.lastRow) << c.name;
                break;
            }
            ASSERT_EQ(outcome, RunOutcome::cancelled) << c.name << " step " << stopAt;
            EXPECT_EQ(grid.rowCount(), 2) << c.name << " step " << stopAt;
            EXPECT_EQ(grid.cell(1, 1), "before") << c.name << " step " << stopAt;
            ++stops;
            ASSERT_LT(stopAt, 100) << c.name;
        }
        // Each of the drawer's twelve passes (six kinds over the range, six after it) starts
        // with a step of its own, so a run is stopped inside them too, however few records
        // they read.
        EXPECT_GE(stops, 14) << c.name;
    }
}

// Presses Esc in form as the user does, at the next step of the run it is about to start.
void pressEscWhenRunning(ReportFrame& form, bool& pressed) {
    QTimer::singleShot(0, &form, [&form, &pressed] {
        if (!form.isRunning()) return pressEscWhenRunning(form, pressed);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        form.dispatchKey(form.grid, esc);
        pressed = true;
    });
}

// Esc while the brief or the statement runs: the grid keeps the rows it had, the window's
// commands come back, and the next run completes.
TEST_F(DrawerReplay, EscStopsTheBriefAndTheStatementInTheirWindows) {
    sale(1, at(2026, 3, 2, 9), {{tea, 2, 100, 60}}, cashSales);
    sale(2, at(2026, 3, 3, 9), {{tea, 1, 40, 60}}, cashSales);
    setDrawer(1000);
    database.commit();
    {
        TProfitForm brief(nullptr);
        brief.fromDate->setValue(at(2026, 3, 2));
        brief.toDate->setValue(at(2026, 3, 2));
        brief.YesAction->execute();
        const QStringList before = rowsOf(brief.cells());
        ASSERT_TRUE(before.contains("總銷售額|200.00"));
        brief.toDate->setValue(at(2026, 3, 3));
        bool pressed = false;
        pressEscWhenRunning(brief, pressed);
        brief.YesAction->execute();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(rowsOf(brief.cells()), before);
        EXPECT_TRUE(brief.NoAction->isEnabled());
        EXPECT_TRUE(brief.queryButton->isEnabled());
        EXPECT_TRUE(brief.progress->isHidden());
        brief.YesAction->execute();
        EXPECT_TRUE(rowsOf(brief.cells()).contains("總銷售額|240.00"));
    }
    {
        TReportForm statement(nullptr);
        statement.fromDate->setValue(at(2026, 3, 1));
        statement.toDate->setDate(lastDay);
        bool pressed = false;
        pressEscWhenRunning(statement, pressed);
        statement.expenseAction->execute();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(statement.cells().rowCount(), 1);
        EXPECT_TRUE(statement.closeAction->isEnabled());
        statement.expenseAction->execute();
        EXPECT_TRUE(rowsOf(statement.cells()).contains("|銷售總收入:|240.00"));
    }
}
