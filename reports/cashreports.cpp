// The income statement with its cash flow, and the purchase payment and sale receipt reports
// (see reportdefinitions.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "drawerhistory.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "purchaseorders.h"
#include "recordtext.h"
#include "salerecords.h"

namespace {

// The totals of a run by category, one per stored category in stored order. A record whose
// category is null or gone counts in the grand total and in no category.
template <class Category>
class CategoryTotals {
  public:
    CategoryTotals() {
        zenkaCursor<Category> categories;
        if (categories.select() == 0) return;
        do {
            m_index[categories.currentRef().objectId()] = m_names.size();
            m_names.push_back(fromRecord(categories.get()->name));
            m_totals.emplace_back();
        } while (categories.next() != nullptr);
    }
    void add(dbReference<Category> category, double amount) {
        const MoneySum shown = MoneySum().add(amount);
        total += shown;
        const auto it = m_index.find(category.objectId());
        if (!category.isNull() && it != m_index.end()) m_totals[it->second] += shown;
    }
    // The heading row, a row per category whose total is not exactly 0, the total row.
    void writeRows(ReportRun& run, const QString& heading, const QString& totalLabel) const {
        int r = run.appendRow();
        run.setCell(r, 2, heading);
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (m_totals[i].units() == 0) continue;
            r = run.appendRow();
            run.setCell(r, 2, m_names[i]);
            run.setCell(r, 3, moneyText(m_totals[i].value()));
        }
        r = run.appendRow();
        run.setCell(r, 2, totalLabel);
        run.setCell(r, 3, moneyText(total.value()));
    }
    MoneySum total;

  private:
    std::unordered_map<uint32_t, size_t> m_index;
    std::vector<QString> m_names;
    std::vector<MoneySum> m_totals;
};

void labelled(ReportRun& run, int col, const QString& label, const QString& amount = {}) {
    const int r = run.appendRow();
    run.setCell(r, col, label);
    if (!amount.isNull()) run.setCell(r, 3, amount);
}

void incomeStatement(ReportRun& run) {
    const ReportRange range = run.range();

    CategoryTotals<SaleOrderCategory> sales;
    {
        // Selected by date alone, the voided ones passed over here: the selection then takes
        // no time of its own, however long the range, and the run's progress covers it all.
        ListQuery q;
        run.addRange(q);
        dbCursor<SaleItem> lines;
        run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& o) {
            if (!o.cancel) sales.add(o.category, saleLinesAmount(o, lines));
        });
    }
    sales.writeRows(run, QStringLiteral("銷售類別"), QStringLiteral("銷售總收入:"));

    // The movements of the range give the returns and the cash flow; those after it the
    // closing balance.
    const DrawerProgress progress = progressOfRun(run);
    const DrawerMoves inRange = drawerMovesBetween(range.from, range.to, progress);
    const double closing = drawerBalanceAt(range.to, progress);
    if (inRange.anyReturn) {
        run.appendRow();
        const int r = run.appendRow();
        run.setCell(r, 1, QStringLiteral("退貨支出"));
        run.setCell(r, 2, QStringLiteral("支出現金"));
        run.setCell(r, 3, moneyText(inRange.returns));
    }

    run.appendRow();
    labelled(run, 1, QStringLiteral("採購支出"));
    CategoryTotals<PurchaseOrderCategory> purchases;
    {
        ListQuery q;
        run.addRange(q);
        run.forEach<PurchaseOrder>(q, [&](dbReference<PurchaseOrder>, const PurchaseOrder& o) {
            if (!o.cancel) purchases.add(o.category, purchaseOrderAmount(o.purchaseItems));
        });
    }
    purchases.writeRows(run, QStringLiteral("採購類別"), QStringLiteral("採購總支出:"));

    run.appendRow();
    labelled(run, 1, QStringLiteral("雜項支出"));
    CategoryTotals<ExpenseCategory> expenses;
    {
        ListQuery q;
        run.addRange(q);
        run.forEach<Expense>(q, [&](dbReference<Expense>, const Expense& e) { expenses.add(e.category, e.cost); });
    }
    expenses.writeRows(run, QStringLiteral("支出類別"), QStringLiteral("雜項總支出:"));

    run.appendRow();
    labelled(run, 2, QStringLiteral("毛利:"),
             moneyText((sales.total - purchases.total - expenses.total - MoneySum().add(inRange.returns)).value()));

    run.appendRow();
    labelled(run, 1, QStringLiteral("現金流"));
    labelled(run, 2, QStringLiteral("期初現金結餘:"), moneyText(closing - inRange.net()));
    labelled(run, 2, QStringLiteral("+ 銷售現金收入:"), moneyText(inRange.cashSales));
    auto unlessNothing = [&](const QString& label, double amount) {
        if (!sameMoney(amount, 0)) labelled(run, 2, label, moneyText(amount));
    };
    unlessNothing(QStringLiteral("- + 送貨現金收入:"), inRange.deliveryCash);
    unlessNothing(QStringLiteral("- 退貨現金支出:"), -inRange.returns);
    unlessNothing(QStringLiteral("- 採購現金支出:"), -inRange.cashPurchases);
    unlessNothing(QStringLiteral("- 雜項支出:"), -inRange.cashExpenses);
    unlessNothing(QStringLiteral("- 現金管理更改:"), inRange.cashRecords);
    labelled(run, 2, QStringLiteral("= 現金結餘:"), moneyText(closing));
}

struct PaymentGroup {
    uint32_t category = 0;  // 0: no category, or one that is gone
    double quantity = 0;
    MoneySum amount, receivable;
};

template <class Category>
void writePaymentRow(ReportRun& run, const PaymentGroup& g, bool receipts) {
    zenkaCursor<Category> categories;
    const Category* c = recordAt(categories, dbReference<Category>(g.category));
    const int r = run.appendRow();
    run.setRecord(r, g.category);
    if (c != nullptr) {
        run.setCell(r, 1, fromRecord(c->name));
        run.setCell(r, 2, fromRecord(c->payMethod));
        run.setCell(r, 3, c->cash ? QStringLiteral("是") : QStringLiteral("否"));
    }
    run.setCell(r, 4, quantityText(g.quantity));
    run.setCell(r, 5, moneyText(g.amount.value()));
    if (receipts) {
        run.setCell(r, 6, moneyText((g.amount - g.receivable).value()));
        run.setCell(r, 7, moneyText(g.receivable.value()));
    }
}

// One row per payment category of the orders of the range that are not voided, in ascending
// category order; orders without a category, or whose category is gone, make one row of id 0
// with an empty name. addLines adds an order's lines to its group.
template <class Order, class Category, class Lines>
void payments(ReportRun& run, bool receipts, Lines&& addLines) {
    ListQuery q;
    run.addRange(q);
    q.term().text("cancel=false");
    q.orderBy("category");
    std::vector<PaymentGroup> groups;
    std::unordered_map<uint32_t, size_t> groupOf;
    zenkaCursor<Delivery> deliveries;
    run.forEach<Order>(q, [&](dbReference<Order>, const Order& o) {
        const uint32_t id = isLiveRecordOf(o.category) ? o.category.objectId() : 0;
        auto it = groupOf.find(id);
        if (it == groupOf.end()) {
            it = groupOf.emplace(id, groups.size()).first;
            groups.push_back(PaymentGroup{id});
        }
        PaymentGroup& g = groups[it->second];
        addLines(o, g);
        // The balance to collect on delivery, whether or not the delivery is completed.
        if constexpr (requires { o.delivery; }) {
            if (const Delivery* d = recordAt(deliveries, o.delivery)) g.receivable.add(d->cash);
        }
    });
    if (groups.empty()) run.refuse(QStringLiteral("沒有資料."));
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PaymentGroup& a, const PaymentGroup& b) { return a.category < b.category; });
    for (const PaymentGroup& g : groups) writePaymentRow<Category>(run, g, receipts);
    run.setTotal(1, QString());
    run.setTotal(2, QStringLiteral("總數:"));
    run.setTotal(3, QString::number(run.rowCount()));
}

}  // namespace

ReportDefinition incomeStatementReport(const QString& title) {
    ReportDefinition d;
    d.title = title;
    d.kind = reportKinds::incomeStatement;
    // The statement's rows are its own: the title row holds only the first heading.
    d.columns = {
        {QStringLiteral("銷售收入:"), 150},
        {QString(), 200},
        {QString(), 100, ColumnFormat::money},
    };
    d.lastTextCol = 1;
    d.dateField = "transDate";
    d.totalRow = TotalRowKind::none;
    d.sortable = false;
    // Printed as a statement: its first row is an ordinary row, not repeated per page.
    d.printsHeadingRow = false;
    d.body = incomeStatement;
    return d;
}

ReportDefinition purchasePaymentReport() {
    ReportDefinition d;
    d.title = QStringLiteral("採購付款報表");
    d.kind = reportKinds::purchasePayments;
    d.columns = {
        {QStringLiteral("採購類別"), 200},  // long category names whole
        {QStringLiteral("付款方式"), 200},
        {QStringLiteral("現金"), 50},
        {QStringLiteral("採購數量"), 80, ColumnFormat::quantity},
        {QStringLiteral("採購金額"), 80, ColumnFormat::money, ColumnTotal::shownMoney},
    };
    d.lastTextCol = 3;
    d.dateField = "transDate";
    d.rerunsOnQuery = true;
    d.body = [](ReportRun& run) {
        zenkaCursor<PurchaseItem> lines;
        payments<PurchaseOrder, PurchaseOrderCategory>(run, false, [&](const PurchaseOrder& o, PaymentGroup& g) {
            for (size_t k = 0; k < o.purchaseItems.length(); ++k) {
                const PurchaseItem* line = recordAt(lines, dbReference<PurchaseItem>(o.purchaseItems[k]));
                if (line == nullptr) continue;
                g.quantity += line->ordered;
                g.amount.addLine(line->ordered, line->price);
            }
        });
    };
    return d;
}

ReportDefinition saleReceiptReport() {
    ReportDefinition d;
    d.title = QStringLiteral("銷售收款報表");
    d.kind = reportKinds::saleReceipts;
    d.columns = {
        {QStringLiteral("銷售類別"), 200},  // long category names whole
        {QStringLiteral("收款方式"), 200},
        {QStringLiteral("現金"), 50},
        {QStringLiteral("銷售數量"), 80, ColumnFormat::quantity, ColumnTotal::shownMoney},
        {QStringLiteral("銷售金額"), 80, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("己收金額"), 80, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("應收金額"), 80, ColumnFormat::money, ColumnTotal::shownMoney},
    };
    d.lastTextCol = 4;
    d.dateField = "transDate";
    d.rerunsOnQuery = true;
    d.body = [](ReportRun& run) {
        zenkaCursor<SaleItem> lines;
        payments<SaleOrder, SaleOrderCategory>(run, true, [&](const SaleOrder& o, PaymentGroup& g) {
            for (size_t k = 0; k < o.saleItems.length(); ++k) {
                const SaleItem* line = recordAt(lines, dbReference<SaleItem>(o.saleItems[k]));
                if (line == nullptr) continue;
                g.quantity += line->quantity;
                g.amount.addLine(line->quantity, line->price);
            }
        });
    };
    return d;
}
