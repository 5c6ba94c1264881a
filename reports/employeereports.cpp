// One employee's sale detail and sales by product (see reportdefinitions.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <unordered_map>

#include "recordtext.h"
#include "salecommission.h"
#include "slottable.h"

namespace {

// Columns of the detail rows. colId comes before the sale number and is given no cell here;
// setRecord ties each sale's first row to the sale instead.
enum DetailCol {
    colId,
    colNumber,
    colDate,
    colCustomer,
    colProductId,
    colProductName,
    colPrice,
    colListPrice,
    colDiscountRate,
    colQuantity,
    colAmount,
    colCommission,
};

// The employee's sales of the range that are not voided.
void employeeSales(ListQuery& q, const ReportRun& run, dbReference<Employee> employee) {
    run.addRange(q);
    q.refersTo("employee", employee);
    q.term().text("cancel=false");
}

// How far below the list price of today the line was sold, in percent; no figure for a
// product without a list price.
QString discountRateText(double listPrice, double price) {
    // Zero, negative or NaN list prices fail this test and give NA. For example, a list price of
    // 100 sold at 80 gives (100 - 80) x 100 / 100 = 20.
    if (!(listPrice > 0)) return QStringLiteral("NA");
    return quotientText((listPrice - price) * 100, listPrice, false);
}

// Writes each sale as a block of rows. The first row carries the sale number, date and customer
// together with the first line. Each further line gets its own row, followed by a row with the
// sale's totals and a blank row. A sale of two lines therefore takes four rows, and a sale with no
// readable line puts its totals on its first row. Payment-method totals and overall totals follow
// the last sale.
void saleDetail(ReportRun& run, dbReference<Employee> employee) {
    const SaleCategories categories;
    std::vector<MoneySum> categoryAmounts(categories.size());
    double totalQuantity = 0;
    MoneySum totalAmount, totalCommission;

    ListQuery q;
    employeeSales(q, run, employee);
    q.orderByAscending("transDate");
    RecordTexts<Customer> customerNames([](const Customer& c) { return fromRecord(c.name); });
    zenkaCursor<Employee> employees;
    zenkaCursor<Product> products;
    zenkaCursor<SaleItem> lines;
    // The sales arrive in date order, so firstId and lastId are the ids of the earliest and latest
    // dated sales, not necessarily the lowest and highest ids.
    bool any = false;
    int32_t firstId = 0, lastId = 0;
    run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder> ref, const SaleOrder& o) {
        if (!any) firstId = o.id;
        any = true;
        lastId = o.id;
        int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, colNumber, QString::number(o.id));
        run.setCell(r, colDate, QString::fromStdString(o.transDate.dateText()));
        run.setCell(r, colCustomer, o.customer.isNull() ? QStringLiteral("非客戶") : customerNames(o.customer));
        const Employee* seller = recordAt(employees, o.employee);
        // A seller that cannot be read counts as a commission of zero percent.
        const int percent = seller ? seller->commission : 0;
        // A negative place means the sale's category is not among the payment methods. Its lines
        // are then left out of the per-method totals but still count in the overall total.
        const int category = categories.placeOf(o.category);
        double quantity = 0;
        MoneySum amount, commission;
        for (size_t k = 0; k < o.saleItems.length(); ++k) {
            const SaleItem* line = recordAt(lines, dbReference<SaleItem>(o.saleItems[k]));
            // A line that cannot be read gets no row and adds nothing to the totals.
            if (line == nullptr) continue;
            const Product* p = recordAt(products, line->product);
            const double lineAmount = ::lineAmount(*line);
            const double lineCommission = employeeCommission(percent, lineAmount) +
                                          (p ? productCommission(p->commission, *line) : 0);
            if (p != nullptr) {
                run.setCell(r, colProductId, fromRecord(p->id));
                run.setCell(r, colProductName, fromRecord(p->name));
                run.setCell(r, colListPrice, moneyText(p->salePrice));
            }
            run.setCell(r, colPrice, moneyText(line->price));
            // Without the product, the list price passed is 0, so the discount shows NA.
            run.setCell(r, colDiscountRate, discountRateText(p ? p->salePrice : 0, line->price));
            run.setCell(r, colQuantity, quantityText(line->quantity));
            run.setCell(r, colAmount, moneyText(lineAmount));
            run.setCell(r, colCommission, moneyText(lineCommission));
            // The next line, or the sale's totals row, goes on a fresh row.
            r = run.appendRow();
            quantity += line->quantity;
            amount.add(lineAmount);
            commission.add(lineCommission);
            if (category >= 0) categoryAmounts[size_t(category)].add(lineAmount);
        }
        run.setCell(r, colDiscountRate, QStringLiteral("總數"));
        run.setCell(r, colQuantity, quantityText(quantity));
        run.setCell(r, colAmount, moneyText(amount.value()));
        run.setCell(r, colCommission, moneyText(commission.value()));
        // The blank row separates this sale from the next.
        run.appendRow();
        totalQuantity += quantity;
        totalAmount += amount;
        totalCommission += commission;
    });
    // With no sale in the range, the run is refused with the no-data message.
    if (!any) run.refuse(QStringLiteral("沒有資料."));

    run.appendRow();
    // One row per payment method, in the order SaleCategories gives, each holding the amount of
    // the lines of that method's sales.
    for (size_t c = 0; c < categories.size(); ++c) {
        const int r = run.appendRow();
        run.setCell(r, colProductId, QStringLiteral("收款方式:"));
        run.setCell(r, colProductName, categories.payMethod(c));
        run.setCell(r, colAmount, QStringLiteral("總額: "));
        run.setCell(r, colCommission, moneyText(categoryAmounts[c].value()));
    }
    run.appendRow();
    const auto summary = [&](const QString& label, const QString& value) {
        const int r = run.appendRow();
        run.setCell(r, colAmount, label);
        run.setCell(r, colCommission, value);
        return r;
    };
    summary(QStringLiteral("總金額: "), moneyText(totalAmount.value()));
    summary(QStringLiteral("總佣金: "), moneyText(totalCommission.value()));
    // The sale number range is written on the quantity row, which is the last summary row.
    writeSaleNumberRange(run, summary(QStringLiteral("總數量: "), quantityText(totalQuantity)), firstId, lastId);
}

// Sums each product's sold lines into a slot per product, then writes a row per product through
// writeSoldProducts.
void salesByProduct(ReportRun& run, dbReference<Employee> employee) {
    SlotTable<Sold> productSlots;
    // Without any product to make slots for, the run is refused.
    if (!productSlots.build<Product>()) run.refuse(QStringLiteral("沒有資料."));
    ListQuery q;
    employeeSales(q, run, employee);
    forEachLineOf(run, q, [&](const SaleOrder&, const SaleItem& line) {
        // A line whose product has no slot is skipped.
        if (Sold* s = productSlots.find(line.product.objectId())) s->add(line);
    });
    RecordTexts<ProductCategory> categoryNames([](const ProductCategory& c) { return fromRecord(c.name); });
    writeSoldProducts(run, productSlots, [&](int r, const Product& p, const Sold& s) {
        // A product without a category shows none.
        run.setCell(r, 1, categoryNames(p.category));
        run.setCell(r, 2, fromRecord(p.name));
        run.setCell(r, 3, moneyText(p.salePrice));
        // Averages divide the sums by the quantity sold: a cost of 300 over 4 pieces shows 75.
        run.setCell(r, 4, quotientText(s.cost.value(), s.quantity));
        run.setCell(r, 5, quotientText(s.amount.value(), s.quantity));
        run.setCell(r, 6, quantityText(s.quantity));
        run.setCell(r, 7, moneyText(s.amount.value()));
        run.setCell(r, 8, moneyText(s.profit().value()));
    });
}

}  // namespace

ReportDefinition employeeDetailReport(dbReference<Employee> employee) {
    ReportDefinition d;
    d.title = QStringLiteral("員工銷售詳表");
    d.kind = reportKinds::employeeDetail;
    d.columns = {
        // Within the window's 800 px: a whole date, a 13-digit code, a long name.
        {QStringLiteral("銷售編號"), 60},
        {QStringLiteral("日期"), 76},
        {QStringLiteral("客戶"), 80},
        {QStringLiteral("貨號"), 106},
        {QStringLiteral("貨名"), 150},
        {QStringLiteral("單價"), 50, ColumnFormat::money},
        {QStringLiteral("原價"), 50, ColumnFormat::money},
        {QStringLiteral("折率"), 45, ColumnFormat::money},
        {QStringLiteral("數量"), 40, ColumnFormat::quantity},
        {QStringLiteral("金額"), 60, ColumnFormat::money},
        {QStringLiteral("佣金"), 60, ColumnFormat::money},
    };
    // Columns up to the product name hold text; the rest are figures.
    d.lastTextCol = 5;
    d.dateField = "transDate";
    // No total row is added, because saleDetail writes its own totals per sale and at the end.
    d.totalRow = TotalRowKind::none;
    // Its rows belong to multi-row sales.
    d.sortable = false;
    d.body = [employee](ReportRun& run) { saleDetail(run, employee); };
    return d;
}

ReportDefinition employeeSummaryReport(dbReference<Employee> employee, bool showCost) {
    ReportDefinition d;
    d.title = QStringLiteral("員工銷售總表");
    d.kind = reportKinds::employeeSummary;
    // Without the right to see costs the cost and profit columns take no room; they are still
    // filled and summed.
    const int costWidth = showCost ? 70 : 0;
    d.columns = {
        {QStringLiteral("貨品類別"), 120},
        {QStringLiteral("貨品名稱"), 250},
        {QStringLiteral("原價"), 70, ColumnFormat::money},
        {QStringLiteral("平均成本"), costWidth, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("平均售價"), 70, ColumnFormat::money},
        {QStringLiteral("數量"), 50, ColumnFormat::quantity, ColumnTotal::shownMoney},
        {QStringLiteral("總售價"), 70, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("銷利潤"), costWidth, ColumnFormat::money, ColumnTotal::shownMoney, costColumn},
    };
    d.lastTextCol = 2;
    d.dateField = "transDate";
    d.sortsAnyCount = true;
    d.body = [employee](ReportRun& run) { salesByProduct(run, employee); };
    return d;
}
