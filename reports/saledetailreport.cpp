// The sale detail report (see reportdefinitions.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <algorithm>
#include <unordered_map>

#include "linesums.h"
#include "recordtext.h"
#include "slottable.h"

namespace {

// Each value is a grid column; colNumber to colReceivable line up, in order, with the thirteen
// columns saleDetailReport lists, so colProduct is 9, the report's lastTextCol, and colId, 0, is
// not among the listed columns.
enum Col {
    colId,
    colNumber,
    colDate,
    colCustomerId,
    colCustomerCategory,
    colCustomerName,
    colTelephone,
    colEmployee,
    colCategory,
    colProduct,
    colQuantity,
    colCost,
    colAmount,
    colReceivable,
};

// The date alone, as the engine writes a stamp's date, with no time of day.
QString dateText(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }


// One run of the report: cursors and name lookups reused for every sale, the sums per sale
// category and for the whole range, the returns of each sale and the one answer about listing
// returns; a run builds it fresh and calls make once.
class SaleDetail {
  public:
    explicit SaleDetail(ReportRun& run) : run(run) {}

    // Returns are gathered before the sales are read, because listOrder looks each sale up in
    // returnsOf as it writes it; the summary rows come after every sale so that they use the
    // finished sums.
    void make(bool byEmployee) {
        // One zero sum per sale category, indexed by the slot placeOf gives, so a second make
        // would not carry sums over.
        categorySales.assign(categories.size(), MoneySum());
        categoryReceivable.assign(categories.size(), MoneySum());
        gatherReturns();
        ListQuery q;
        run.addRange(q);
        q.term().text("cancel=false");
        q.orderByAscending("transDate", byEmployee ? "employee," : "");
        bool any = false;
        int32_t firstId = 0, lastId = 0;
        run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder> ref, const SaleOrder& o) {
            // The first and last sale in the order read, not the smallest and largest ids; with
            // byEmployee the order read is not the date order alone.
            if (!any) firstId = o.id;
            any = true;
            lastId = o.id;
            listOrder(ref, o);
        });
        if (!any) run.refuse(QStringLiteral("沒有資料."));

        run.appendRow();
        // A row per sale category: the receivable sits in the cost column and the received amount,
        // sales minus receivable, in the amount column; sales of 1000 with 300 receivable show 300
        // and 700.
        for (size_t c = 0; c < categories.size(); ++c) {
            const int r = run.appendRow();
            run.setCell(r, colCategory, QStringLiteral("收款方式:"));
            run.setCell(r, colProduct, categories.payMethod(c));
            run.setCell(r, colQuantity, QStringLiteral("應收/己收: "));
            run.setCell(r, colCost, moneyText(categoryReceivable[c].value()));
            run.setCell(r, colAmount, moneyText((categorySales[c] - categoryReceivable[c]).value()));
        }
        run.appendRow();
        int r = run.appendRow();
        run.setCell(r, colEmployee, QStringLiteral("己收金額: "));
        // Received is the total amount less what undelivered sales still owe: 5000 sold with 800
        // receivable gives 4200.
        run.setCell(r, colProduct, moneyText((total.amount - totalReceivable).value()));
        summary(QStringLiteral("應收金額: "), moneyText(totalReceivable.value()));
        summary(QStringLiteral("總金額: "), moneyText(total.amount.value()));
        if (run.showsCosts()) {
            summary(QStringLiteral("總成本: "), moneyText(total.cost.value()));
            summary(QStringLiteral("總利潤: "), moneyText(total.profit().value()));
        }
        // Return totals appear only when the user agreed to list returns; when no listed sale had
        // a return the question was never asked and the row is left out.
        if (returnsAnswer == Answer::yes) {
            r = summary(QStringLiteral("總退貨數量: "), quantityText(returned.quantity));
            run.setCell(r, colTelephone, QStringLiteral("總退貨金額: "));
            run.setCell(r, colCategory, moneyText(returned.amount.value()));
        }
        // The last summary row also takes the span of sale numbers.
        r = summary(QStringLiteral("總數量: "), quantityText(total.quantity));
        writeSaleNumberRange(run, r, firstId, lastId);
    }

  private:
    // The question about returns is asked at most once, at the first listed sale that has a
    // return, and its answer holds for the rest of the run.
    enum class Answer { notAsked, yes, no };

    // Label in the quantity column and value in the amount column; the row is returned so a caller
    // can add cells to it.
    int summary(const QString& label, const QString& value) {
        const int r = run.appendRow();
        run.setCell(r, colQuantity, label);
        run.setCell(r, colAmount, value);
        return r;
    }

    // Every return by the sale it was made against, each sale's in ascending date, read in
    // one pass before the sales. A return counts whatever its own date.
    void gatherReturns() {
        // Every return in the database, whatever its date; one not made against a sale is left
        // out. The stable sort keeps returns of the same stamp in the order they were read.
        ListQuery all;
        run.forEach<SaleReturn>(all, [&](dbReference<SaleReturn> ref, const SaleReturn& r) {
            if (!r.so.isNull()) returnsOf[r.so.objectId()].push_back({r.transDate.stamp, ref});
        });
        for (auto& [so, list] : returnsOf)
            std::stable_sort(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // Writes a line's cells into row r and gives its figures; a line whose product is gone
    // shows no category and name but counts.
    template <class Line>
    void writeLine(int r, const Line& line, LineSums& figures) {
        // The figures start over from this line alone; the caller adds them to its own sums.
        figures = LineSums().add(line);
        const Product* p = recordAt(products, line.product);
        if (p != nullptr) {
            run.setCell(r, colCategory, productCategoryNames(p->category));
            run.setCell(r, colProduct, fromRecord(p->name));
        }
        writeFigures(r, figures);
    }

    void writeFigures(int r, const LineSums& s) {
        run.setCell(r, colQuantity, quantityText(s.quantity));
        if (run.showsCosts()) run.setCell(r, colCost, moneyText(s.cost.value()));
        run.setCell(r, colAmount, moneyText(s.amount.value()));
    }

    void writeSums(int r, const LineSums& s) {
        run.setCell(r, colProduct, QStringLiteral("總數"));
        writeFigures(r, s);
    }

    // A sale's rows: the first line shares the sale's own row and each line appends the next row,
    // so the sale's total lands in the row after its last line, or in the sale's own row when no
    // line could be read.
    void listOrder(dbReference<SaleOrder> ref, const SaleOrder& o) {
        int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, colNumber, QString::number(o.id));
        run.setCell(r, colDate, dateText(o.transDate));
        const Customer* c = recordAt(customers, o.customer);
        if (c == nullptr) {
            run.setCell(r, colCustomerId, QStringLiteral("非客戶"));
        } else {
            run.setCell(r, colCustomerId, fromRecord(c->id));
            run.setCell(r, colCustomerCategory, customerCategoryNames(c->category));
            run.setCell(r, colCustomerName, fromRecord(c->name));
            run.setCell(r, colTelephone, fromRecord(c->telephone));
        }
        run.setCell(r, colEmployee, employeeNames(o.employee));
        // -1 when the sale's category has no place; such a sale still counts in the totals but in
        // no category row.
        const int slot = categories.placeOf(o.category);

        LineSums order;
        for (size_t k = 0; k < o.saleItems.length(); ++k) {
            const SaleItem* item = recordAt(saleItems, dbReference<SaleItem>(o.saleItems[k]));
            // A line that cannot be read adds nothing and takes no row.
            if (item == nullptr) continue;
            LineSums f;
            writeLine(r, *item, f);
            order += f;
            total += f;
            if (slot >= 0) categorySales[size_t(slot)] += f.amount;
            r = run.appendRow();
        }
        writeSums(r, order);

        r = run.appendRow();
        run.setCell(r, colNumber, QStringLiteral("備註:"));
        run.setCell(r, colDate, fromRecord(o.remark));
        // The cost column also holds what was received; the cost, the profit and the margin
        // only for an employee who may see costs.
        if (run.showsCosts()) {
            run.setCell(r, colQuantity, QStringLiteral("毛利:"));
            run.setCell(r, colCost, moneyText(order.profit().value()));
            run.setCell(r, colAmount, QStringLiteral("毛利率:"));
            // The margin is written only for a positive amount, which keeps out a division by
            // zero: a profit of 25 on 100 reads 25%.
            if (order.amount.units() > 0)
                run.setCell(r, colReceivable,
                            moneyText(order.profit().value() / order.amount.value() * 100) + "%");
        }

        r = run.appendRow();
        const Delivery* d = recordAt(deliveries, o.delivery);
        // Only a delivery not yet completed owes money: its deposit shows as received, and its
        // cash as receivable, added to the total and to the sale's category.
        if (d != nullptr && d->completeDate.stamp == deliveryNotCompleted) {
            run.setCell(r, colQuantity, QStringLiteral("已收:"));
            run.setCell(r, colCost, moneyText(d->deposit));
            run.setCell(r, colAmount, QStringLiteral("應收:"));
            run.setCell(r, colReceivable, moneyText(d->cash));
            totalReceivable.add(d->cash);
            if (slot >= 0) categoryReceivable[size_t(slot)].add(d->cash);
            run.appendRow();
        }

        // A sale with no return ends here without the blank row that follows its returns.
        const auto returns = returnsOf.find(ref.objectId());
        if (returns == returnsOf.end() || returns->second.empty()) return;
        if (returnsAnswer == Answer::notAsked)
            returnsAnswer = run.confirm(QStringLiteral("列出退貨資料嗎?")) ? Answer::yes : Answer::no;
        if (returnsAnswer == Answer::no) return;
        LineSums back;
        const auto& list = returns->second;
        // Each return takes its own row and its lines follow it, the last return's total going
        // into the row after its last line; back sums every return of this sale.
        for (size_t i = 0; i < list.size(); ++i) {
            const SaleReturn* ret = recordAt(saleReturns, list[i].second);
            if (ret == nullptr) continue;
            r = run.appendRow();
            run.setRecord(r, list[i].second.objectId());
            run.setCell(r, colNumber, QStringLiteral("退貨"));
            run.setCell(r, colDate, dateText(ret->transDate));
            // The lines are read before the next return moves the cursor.
            std::vector<dbReference<ReturnItem>> lines;
            for (size_t k = 0; k < ret->returnItems.length(); ++k) lines.push_back(ret->returnItems[k]);
            for (const auto& lineRef : lines) {
                const ReturnItem* line = recordAt(returnItems, lineRef);
                if (line == nullptr) continue;
                LineSums f;
                writeLine(r, *line, f);
                back += f;
                r = run.appendRow();
            }
            // A return without lines has its total in its own row, as a sale has.
            if (i + 1 == list.size()) writeSums(r, back);
        }
        // Added to the report's return totals only once the user has agreed to list returns.
        returned += back;
        run.appendRow();
    }

    ReportRun& run;
    zenkaCursor<SaleItem> saleItems;
    zenkaCursor<ReturnItem> returnItems;
    zenkaCursor<SaleReturn> saleReturns;
    zenkaCursor<Product> products;
    zenkaCursor<Customer> customers;
    zenkaCursor<Delivery> deliveries;
    // The names of the category, customer category and employee, each read from its record through
    // the lookup that is given.
    RecordTexts<ProductCategory> productCategoryNames{[](const ProductCategory& c) { return fromRecord(c.name); }};
    RecordTexts<CustomerCategory> customerCategoryNames{[](const CustomerCategory& c) { return fromRecord(c.name); }};
    RecordTexts<Employee> employeeNames{[](const Employee& e) { return fromRecord(e.name); }};

    SaleCategories categories;
    std::vector<MoneySum> categorySales, categoryReceivable;
    // By the sale's object id: the date stamp and reference of each return made against it.
    std::unordered_map<uint32_t, std::vector<std::pair<double, dbReference<SaleReturn>>>> returnsOf;

    LineSums total, returned;
    MoneySum totalReceivable;
    Answer returnsAnswer = Answer::notAsked;
};

// The rows of the range's sales, counted through the date index without reading a sale: a
// sale's lines at the shop's average, its total, profit and blank rows, a delivery row at
// most, and every return (each listed at most once, in two rows a line).
double estimateRows(ReportRun& run) {
    // Only the count comes from the range; the lines per sale are the shop's whole average and
    // every return line in the database is counted, whatever its date.
    ListQuery q;
    run.addRange(q);
    dbCursor<SaleOrder> sales;
    const double inRange = sales.count(q.query());
    dbCursor<SaleOrder> allSales;
    dbCursor<SaleItem> allLines;
    dbCursor<ReturnItem> returnLines;
    const double saleCount = allSales.select(), lineCount = allLines.select();
    // With no sale at all the average is 0, and max lifts it to 1: each sale in range counts at
    // least one line row plus three. For example, 100 sales in range, 2.5 lines a sale and 40
    // return lines give 100 × 5.5 + 80 = 630.
    const double linesPerSale = saleCount > 0 ? lineCount / saleCount : 0;
    return inRange * (std::max(linesPerSale, 1.0) + 3) + 2 * double(returnLines.select());
}

}  // namespace

// The title comes from the caller; byEmployee changes only the order in which the sales are read.
ReportDefinition saleDetailReport(const QString& title, bool byEmployee) {
    ReportDefinition d;
    d.title = title;
    d.kind = reportKinds::saleDetail;
    d.columns = {
        {QStringLiteral("銷售編號"), 80, ColumnFormat::integer},
        // Wide enough for a whole date, a 13-digit customer number, a long name and the
        // summary labels at the grid's font.
        {QStringLiteral("日期"), 80},
        {QStringLiteral("客戶編號"), 100},
        {QStringLiteral("客戶類別"), 70},
        {QStringLiteral("客戶名稱"), 140},
        {QStringLiteral("客戶電話"), 80},
        {QStringLiteral("員工"), 70},
        {QStringLiteral("貨品類別"), 90},
        {QStringLiteral("貨名"), 250},
        {QStringLiteral("數量"), 85, ColumnFormat::quantity},  // also the summary labels
        {QStringLiteral("總成本"), 70, ColumnFormat::money},
        {QStringLiteral("總售價"), 70, ColumnFormat::money},
        {QStringLiteral("應收金額"), 70, ColumnFormat::money},
    };
    // Columns through colProduct hold text; those after it hold numbers.
    d.lastTextCol = 9;
    d.dateField = "transDate";
    d.totalRow = TotalRowKind::none;
    // Its rows belong to multi-row groups: no sorting, no re-query, no drill-down.
    d.sortable = false;
    // A new SaleDetail for each run, so no sum or returns answer outlives the run.
    d.body = [byEmployee](ReportRun& run) { SaleDetail(run).make(byEmployee); };
    d.estimateRows = estimateRows;
    return d;
}
