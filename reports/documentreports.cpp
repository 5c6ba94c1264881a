// The line-by-line lists of the report window (see reportdefinitions.h): purchase detail,
// ordered but not received, return detail, deliveries, a customer's monthly statement and
// the expiry list. Each lists documents as groups of rows: a document row carrying its
// first line, a row per further line, a subtotal, a blank row; the summary rows follow the
// last group. A reference that is null or names a removed record shows as empty cells and
// still counts.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include "linesums.h"
#include "recordtext.h"

namespace {

// Converts the engine's date text of stamp into a QString for a cell.
QString dateText(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }

// Fills the cells of a row of run from a list of (column, text).
void put(ReportRun& run, int row, std::initializer_list<std::pair<int, QString>> cells) {
    for (const auto& [col, text] : cells) run.setCell(row, col, text);
}

// The summary rows under the groups: one row per label, its label in labelCol and its
// value in valueCol.
int summaryRow(ReportRun& run, int labelCol, const QString& label, int valueCol, const QString& value) {
    // Returns the row so that a caller can add more cells to it, as purchaseDetail does with its
    // count and range rows.
    const int r = run.appendRow();
    run.setCell(r, labelCol, label);
    run.setCell(r, valueCol, value);
    return r;
}

// --- purchase detail ---

enum PurchaseCol { pId, pDate, pNumber, pSupplier, pProductId, pProductName, pPrice, pOrdered, pReceived, pAmount };

// Lists the orders in the range that are not cancelled, in date order; with bySupplier the query
// is also given "supplier," alongside its date order.
void purchaseDetail(ReportRun& run, bool bySupplier) {
    ListQuery q;
    run.addRange(q);
    q.term().text("cancel=false");
    q.orderByAscending("transDate", bySupplier ? "supplier," : "");
    RecordTexts<Supplier> supplierNames([](const Supplier& s) { return fromRecord(s.name); });
    zenkaCursor<PurchaseItem> items;
    zenkaCursor<Product> products;
    double orderedTotal = 0, receivedTotal = 0;
    MoneySum amountTotal;
    bool any = false;
    // The first and last order numbers in the order the query visits the orders, which is by date
    // and not by id; they fill the "由 ... 至" row at the end.
    int32_t firstId = 0, lastId = 0;
    run.forEach<PurchaseOrder>(q, [&](dbReference<PurchaseOrder> ref, const PurchaseOrder& o) {
        if (!any) firstId = o.id;
        any = true;
        lastId = o.id;
        int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        put(run, r,
            {{pDate, dateText(o.transDate)},
             {pNumber, QString::number(o.id)},
             {pSupplier, o.supplier.isNull() ? QStringLiteral("非供應商") : supplierNames(o.supplier)}});
        double ordered = 0, received = 0;
        MoneySum amount;
        for (size_t k = 0; k < o.purchaseItems.length(); ++k) {
            const PurchaseItem* line = recordAt(items, dbReference<PurchaseItem>(o.purchaseItems[k]));
            if (line == nullptr) continue;
            // As the purchase order itself reckons its amount.
            const double lineAmount = ::lineAmount(line->ordered, line->price);
            // A removed product leaves the product cells empty, but its quantities and amount are
            // still written and counted.
            if (const Product* p = recordAt(products, line->product))
                put(run, r, {{pProductId, fromRecord(p->id)}, {pProductName, fromRecord(p->name)}});
            put(run, r, {{pOrdered, quantityText(line->ordered)}, {pReceived, quantityText(line->quantity)}});
            // A purchase price is what the product cost.
            if (run.showsCosts()) put(run, r, {{pPrice, moneyText(line->price)}, {pAmount, moneyText(lineAmount)}});
            // The totals take every line, including the amount that is left unshown when costs are
            // hidden.
            ordered += line->ordered;
            received += line->quantity;
            amount.add(lineAmount);
            r = run.appendRow();
        }
        orderedTotal += ordered;
        receivedTotal += received;
        amountTotal += amount;
        put(run, r,
            {{pPrice, QStringLiteral("總數")}, {pOrdered, quantityText(ordered)}, {pReceived, quantityText(received)}});
        if (run.showsCosts()) run.setCell(r, pAmount, moneyText(amount.value()));
        // The blank row that closes the group.
        run.appendRow();
    });
    // Tested on the any flag after the loop: an order without lines still counts as data.
    if (!any) run.refuse(QStringLiteral("沒有資料."));
    // Two blank rows part the last group from the summary.
    run.appendRow();
    run.appendRow();
    if (run.showsCosts()) summaryRow(run, pReceived, QStringLiteral("總金額: "), pAmount, moneyText(amountTotal.value()));
    // This row also carries the "採購編號:" label in the date column, and the last row carries the
    // range of order numbers.
    const int count = summaryRow(run, pReceived, QStringLiteral("總數量: "), pAmount, moneyText(orderedTotal));
    const int last = summaryRow(run, pReceived, QStringLiteral("總存入: "), pAmount, moneyText(receivedTotal));
    run.setCell(count, pDate, QStringLiteral("採購編號:"));
    put(run, last,
        {{pDate, QStringLiteral("由:")},
         {pNumber, QString::number(firstId)},
         {pSupplier, QStringLiteral("至")},
         {pProductId, QString::number(lastId)}});
}

// --- ordered but not received ---

enum ShortCol { sId, sDate, sNumber, sProductId, sProductName, sOrdered, sShort };

// Takes no date range: every order the short condition selects is read, and this matches
// printsRange being false in the definition.
void orderedNotReceived(ReportRun& run) {
    ListQuery q;
    q.term().text(purchaseOrderShortCondition);
    zenkaCursor<PurchaseItem> items;
    zenkaCursor<Product> products;
    run.forEach<PurchaseOrder>(q, [&](dbReference<PurchaseOrder> ref, const PurchaseOrder& o) {
        int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        put(run, r, {{sDate, dateText(o.transDate)}, {sNumber, QString::number(o.id)}});
        bool first = true;
        for (size_t k = 0; k < o.purchaseItems.length(); ++k) {
            const PurchaseItem* line = recordAt(items, dbReference<PurchaseItem>(o.purchaseItems[k]));
            // Only lines with less received than ordered are listed; written as a negated
            // comparison, so values that do not compare are skipped too.
            if (line == nullptr || !(line->ordered > line->quantity)) continue;
            // Further short lines get rows of their own that still point at the order, so each of
            // them opens it. An order whose lines are all skipped keeps its document row with only
            // the date and number.
            if (!first) {
                r = run.appendRow();
                run.setRecord(r, ref.objectId());
            }
            first = false;
            if (const Product* p = recordAt(products, line->product))
                put(run, r, {{sProductId, fromRecord(p->id)}, {sProductName, fromRecord(p->name)}});
            put(run, r,
                {{sOrdered, quantityText(line->ordered)},
                 {sShort, quantityText(double(line->ordered) - line->quantity)}});
        }
    });
    // No rows means the query found no order at all.
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
}

// --- return detail ---

enum ReturnCol { rId, rSale, rCustomer, rProductId, rProductName, rQuantity, rCost, rProfit, rAmount };

// Ranges the returns but does not filter on cancel; the sale number and customer come from the
// return's sale and stay empty if that sale is gone.
void returnDetail(ReportRun& run) {
    ListQuery q;
    run.addRange(q);
    zenkaCursor<SaleOrder> sales;
    zenkaCursor<ReturnItem> items;
    zenkaCursor<Product> products;
    RecordTexts<Customer> customerNames([](const Customer& c) { return fromRecord(c.name); });
    LineSums total;
    run.forEach<SaleReturn>(q, [&](dbReference<SaleReturn> ref, const SaleReturn& ret) {
        int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        if (const SaleOrder* so = recordAt(sales, ret.so)) {
            put(run, r,
                {{rSale, QString::number(so->id)},
                 {rCustomer, so->customer.isNull() ? QStringLiteral("非客戶") : customerNames(so->customer)}});
        }
        // Writes the four figures of a line or subtotal, then blanks the cost when costs are
        // hidden; the profit column is marked with atCost in the definition.
        const auto figures = [&](int row, const LineSums& s) {
            put(run, row,
                {{rQuantity, quantityText(s.quantity)},
                 {rCost, moneyText(s.cost.value())},
                 {rProfit, moneyText(s.profit().value())},
                 {rAmount, moneyText(s.amount.value())}});
            if (!run.showsCosts()) run.setCell(row, rCost, QString());
        };
        LineSums sums;
        for (size_t k = 0; k < ret.returnItems.length(); ++k) {
            const ReturnItem* line = recordAt(items, dbReference<ReturnItem>(ret.returnItems[k]));
            if (line == nullptr) continue;
            if (const Product* p = recordAt(products, line->product))
                put(run, r, {{rProductId, fromRecord(p->id)}, {rProductName, fromRecord(p->name)}});
            // Each line's own figures come from a fresh LineSums, while sums gathers the
            // document's subtotal.
            figures(r, LineSums().add(*line));
            sums.add(*line);
            r = run.appendRow();
        }
        total += sums;
        // The subtotal row, labelled in the product name column.
        put(run, r, {{rProductName, QStringLiteral("總數")}});
        figures(r, sums);
        run.appendRow();
    });
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
    run.appendRow();
    // The cost column also carries the summary's labels: only the cost and profit leave it.
    if (run.showsCosts()) {
        summaryRow(run, rCost, QStringLiteral("總成本: "), rAmount, moneyText(total.cost.value()));
        summaryRow(run, rCost, QStringLiteral("總利潤: "), rAmount, moneyText(total.profit().value()));
    }
    // The amount and quantity rows are shown whether or not costs are.
    summaryRow(run, rCost, QStringLiteral("總金額: "), rAmount, moneyText(total.amount.value()));
    summaryRow(run, rCost, QStringLiteral("總數量: "), rAmount, quantityText(total.quantity));
}

// --- deliveries ---

enum DeliveryCol {
    dId, dCompleted, dDelivered, dSold, dNumber, dCategory, dQuantity, dDeposit, dCash, dNonCash, dTotal
};

// One row per delivery in the range, closed by one total row; the quantity is that of the lines of
// the delivery's sale.
void deliveries(ReportRun& run) {
    ListQuery q;
    run.addRange(q);
    zenkaCursor<SaleOrder> sales;
    zenkaCursor<SaleItem> items;
    zenkaCursor<DeliveryCategory> categories;
    double quantityTotal = 0;
    MoneySum depositTotal, cashTotal, nonCashTotal;
    run.forEach<Delivery>(q, [&](dbReference<Delivery> ref, const Delivery& d) {
        // A voided sale's delivery is no delivery of the shop's: its money went back. The
        // sale is tested here, not in the query, so a delivery without a sale still counts.
        const SaleOrder* so = recordAt(sales, d.so);
        if (so != nullptr && so->cancel) return;
        double quantity = 0;
        // A delivery without a sale shows a quantity of 0 and an empty sale date.
        if (so != nullptr)
            for (size_t k = 0; k < so->saleItems.length(); ++k)
                if (const SaleItem* line = recordAt(items, dbReference<SaleItem>(so->saleItems[k])))
                    quantity += line->quantity;
        const DeliveryCategory* category = recordAt(categories, d.category);
        // A delivery whose category is missing counts its cash as non-cash.
        const bool cash = category != nullptr && category->cash;
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        put(run, r,
            {{dCompleted, dateText(d.completeDate)},
             {dDelivered, dateText(d.transDate)},
             {dSold, so != nullptr ? dateText(so->transDate) : QString()},
             {dNumber, QString::number(d.id)},
             {dCategory, category != nullptr ? fromRecord(category->name) : QString()},
             {dQuantity, quantityText(quantity)},
             {dDeposit, moneyText(d.deposit)},
             {dCash, cash ? moneyText(d.cash) : QStringLiteral("0")},
             {dNonCash, cash ? QStringLiteral("0") : moneyText(d.cash)},
             {dTotal, moneyText((MoneySum().add(d.cash) + MoneySum().add(d.deposit)).value())}});
        quantityTotal += quantity;
        depositTotal.add(d.deposit);
        (cash ? cashTotal : nonCashTotal).add(d.cash);
    });
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
    // The total column adds the three totals, so it equals the sum of the rows' totals.
    const int r = run.appendRow();
    put(run, r,
        {{dCategory, QStringLiteral("總數: ")},
         {dQuantity, quantityText(quantityTotal)},
         {dDeposit, moneyText(depositTotal.value())},
         {dCash, moneyText(cashTotal.value())},
         {dNonCash, moneyText(nonCashTotal.value())},
         {dTotal, moneyText((depositTotal + cashTotal + nonCashTotal).value())}});
}

// --- a customer's monthly statement ---

enum StatementCol { mId, mNumber, mDate, mProductId, mProductName, mPrice, mQuantity, mAmount };

// The customer's sales in the range that are not cancelled, by date, each as a group of rows as in
// the purchase detail.
void customerStatement(ReportRun& run, dbReference<Customer> customer) {
    ListQuery q;
    run.addRange(q);
    q.term().text("cancel=false");
    q.refersTo("customer", customer);
    q.orderByAscending("transDate");
    zenkaCursor<SaleItem> items;
    zenkaCursor<Product> products;
    double quantityTotal = 0;
    MoneySum amountTotal;
    run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder> ref, const SaleOrder& o) {
        int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        put(run, r, {{mNumber, QString::number(o.id)}, {mDate, dateText(o.transDate)}});
        double quantity = 0;
        MoneySum amount;
        for (size_t k = 0; k < o.saleItems.length(); ++k) {
            const SaleItem* line = recordAt(items, dbReference<SaleItem>(o.saleItems[k]));
            if (line == nullptr) continue;
            // The line's charged amount comes from chargedAmount rather than from price times
            // quantity.
            const double lineAmount = chargedAmount(*line);
            if (const Product* p = recordAt(products, line->product))
                put(run, r, {{mProductId, fromRecord(p->id)}, {mProductName, fromRecord(p->name)}});
            put(run, r,
                {{mPrice, moneyText(line->price)},
                 {mQuantity, quantityText(line->quantity)},
                 {mAmount, moneyText(lineAmount)}});
            quantity += line->quantity;
            amount.add(lineAmount);
            r = run.appendRow();
        }
        quantityTotal += quantity;
        amountTotal += amount;
        put(run, r,
            {{mPrice, QStringLiteral("總數:")},
             {mQuantity, quantityText(quantity)},
             {mAmount, moneyText(amount.value())}});
        run.appendRow();
    });
    // No rows means no sale matched; the summary row is appended only once data exists.
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
    const int r = run.appendRow();
    put(run, r,
        {{mProductId, QStringLiteral("總數量: ")},
         {mProductName, quantityText(quantityTotal)},
         {mQuantity, QStringLiteral("總金額: ")},
         {mAmount, moneyText(amountTotal.value())}});
}

// --- the expiry list ---

void customerExpiry(ReportRun& run) {
    // One row per customer whose expiry date is in the range, earliest first.
    ListQuery q;
    run.addRange(q);
    q.orderByAscending("expireDate");
    RecordTexts<CustomerCategory> categoryNames([](const CustomerCategory& c) { return fromRecord(c.name); });
    // A customer without a category shows whatever categoryNames gives for that reference.
    run.forEach<Customer>(q, [&](dbReference<Customer> ref, const Customer& c) {
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        put(run, r,
            {{1, fromRecord(c.name)},
             {2, categoryNames(c.category)},
             {3, dateText(c.expireDate)},
             {4, fromRecord(c.telephone)}});
    });
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
}

// Column makers: the titles are UTF-8 literals, read with fromUtf8.
ReportColumn money(const char* title, int width) { return {QString::fromUtf8(title), width, ColumnFormat::money}; }
ReportColumn quantity(const char* title, int width) {
    return {QString::fromUtf8(title), width, ColumnFormat::quantity};
}
ReportColumn text(const char* title, int width) { return {QString::fromUtf8(title), width}; }

}  // namespace

ReportDefinition purchaseDetailReport(bool bySupplier) {
    ReportDefinition d;
    d.title = QStringLiteral("採購詳表");
    d.kind = reportKinds::purchaseDetail;
    // The titles follow PurchaseCol from pDate on.
    d.columns = {text("日期", 80),      text("採購編號", 70), text("供應商", 100),
                 text("貨號", 100),     text("貨名", 200),    money("單價", 70),
                 quantity("採購數量", 70), quantity("存入數量", 70), money("總金額", 80)};
    // Column 5 is pProductName: the columns up to it hold text.
    d.lastTextCol = 5;
    d.dateField = "transDate";
    // No total row from the frame: the body writes its own summary rows.
    d.totalRow = TotalRowKind::none;
    // Unsortable: a sort would scatter each document's group of rows.
    d.sortable = false;
    d.body = [bySupplier](ReportRun& run) { purchaseDetail(run, bySupplier); };
    return d;
}

ReportDefinition orderedNotReceivedReport() {
    ReportDefinition d;
    d.title = QStringLiteral("採購未存報表");
    d.kind = reportKinds::orderedNotReceived;
    d.columns = {text("採購日期", 80),  text("採購編號", 90), text("貨品編號", 100), text("貨品名稱", 290),
                 {QStringLiteral("採購數量"), 70, ColumnFormat::quantity, ColumnTotal::shownQuantity},
                 {QStringLiteral("未存數量"), 70, ColumnFormat::quantity, ColumnTotal::shownQuantity}};
    // Column 4 is sProductName.
    d.lastTextCol = 4;
    // The frame's count and totals of the two quantity columns make the summary, since the body
    // writes none.
    d.totalRow = TotalRowKind::countColumn;
    d.sortable = false;
    d.printsRange = false;  // over every order, whatever the range
    d.body = orderedNotReceived;
    return d;
}

ReportDefinition returnDetailReport() {
    ReportDefinition d;
    d.title = QStringLiteral("退貨詳表");
    d.kind = reportKinds::returnDetail;
    d.columns = {text("銷售編號", 80), text("客戶", 100),   text("貨號", 100),    text("貨名", 189),
                 quantity("數量", 70), money("總成本", 80), atCost(money("總利潤", 80)), money("總金額", 80)};
    // Column 4 is rProductName.
    d.lastTextCol = 4;
    d.dateField = "transDate";
    d.totalRow = TotalRowKind::none;
    d.sortable = false;
    d.body = returnDetail;
    return d;
}

ReportDefinition deliveryReport() {
    ReportDefinition d;
    d.title = QStringLiteral("送貨報表");
    d.kind = reportKinds::deliveries;
    d.columns = {text("完成日期", 80), text("送貨日期", 80),  text("銷售日期", 80), text("送貨編號", 80),
                 text("送貨類別", 80), quantity("數量", 49), money("定金", 70),     money("現金", 70),
                 money("非現金", 70),  money("總金額", 80)};
    d.lastTextCol = 5;
    // Ranged on the completion date, though each row also shows the delivery and sale dates.
    d.dateField = "completeDate";
    d.totalRow = TotalRowKind::none;
    // Left sortable: each delivery is a single row.
    d.body = deliveries;
    return d;
}

ReportDefinition customerStatementReport(dbReference<Customer> customer, const QString& title) {
    ReportDefinition d;
    d.title = title;
    d.kind = reportKinds::saleDetail;
    d.columns = {text("銷售編號", 80), text("日期", 80),   text("貨號", 100),   text("貨名", 250),
                 money("單價", 70),    quantity("數量", 70), money("金額", 80)};
    // Column 4 is mProductName.
    d.lastTextCol = 4;
    d.dateField = "transDate";
    d.totalRow = TotalRowKind::none;
    d.sortable = false;
    d.body = [customer](ReportRun& run) { customerStatement(run, customer); };
    return d;
}

ReportDefinition customerExpiryReport(const QString& title) {
    ReportDefinition d;
    d.title = title;
    d.kind = reportKinds::customerExpiry;
    d.columns = {text("客戶名稱", 300), text("客戶類別", 100), text("到期日期", 80), text("電話", 100)};
    d.lastTextCol = 5;
    // Ranged on expireDate, the same field the body orders by.
    d.dateField = "expireDate";
    d.totalRow = TotalRowKind::none;
    d.sortable = false;
    d.body = customerExpiry;
    return d;
}
