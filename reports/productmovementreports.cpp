// One product's movements over a range (see reportdefinitions.h): the in/out report with its
// running stock, and the lists of its purchases, sales, stock corrections and returns.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include "moneytext.h"
#include "numbertext.h"
#include "recordtext.h"
#include "stockeffect.h"

namespace {

QString dateText(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }
QString dateTimeText(const zenkaTDateTime& stamp) {
    return dateText(stamp) + QLatin1Char(' ') + QString::fromStdString(stamp.timeText());
}
// The stamp as the key column holds it, and the key read back from it.
QString stampText(const zenkaTDateTime& stamp) { return QString::number(stamp.stamp, 'g', 15); }

// A remark on one line: the line breaks a memo keeps become blanks.
QString remarkText(const char* remark) {
    // Only CR LF pairs become a blank, so "a\r\nb" shows as "a b", while a lone "\n" or "\r" stays
    // in the text.
    return fromRecord(remark).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

template <class Party>
QString partyText(const Party& p) {
    // The party shown as its name with its id in brackets, e.g. name N and id S01 give "N (S01)";
    // the purchases list uses it for suppliers and the sales and returns lists for customers.
    return fromRecord(p.name) + QStringLiteral(" (") + fromRecord(p.id) + QStringLiteral(")");
}

// A shown number read back; a text that is no number counts 0.
double shownValue(const QString& text) {
    // Used to read back the key column and the quantity column, both written as text; a cell that
    // fails to parse gives 0, so its row sorts with key 0 or adds nothing to the running balance.
    try {
        return parseMoney(text.toStdString());
    } catch (const ConversionError&) {
        return 0;
    }
}

// Builds the fields all five movement reports share; each caller then adds its body and, for the
// in/out report, its total row kind.
ReportDefinition movementDefinition(const QString& title, int kind, int lastTextCol,
                                    std::vector<ReportColumn> columns) {
    ReportDefinition d;
    d.title = title;
    d.kind = kind;
    d.columns = std::move(columns);
    d.lastTextCol = lastTextCol;
    d.dateField = "transDate";
    // The rows keep their order: the in/out balance runs down them, the lists follow time.
    d.sortable = false;
    return d;
}

// The four lists end with "總數" in labelCol and the row count next to it; no data row, no
// total row.
void listTotal(ReportRun& run, int labelCol) {
    // An empty list gets no total row at all rather than a count of 0.
    if (run.rowCount() == 0) {
        run.dropTotalRow();
        return;
    }
    // Columns 1 and 2 of the total row are blanked; the label and the count then go to labelCol
    // and the column after it.
    run.setTotal(1, QString());
    run.setTotal(2, QString());
    run.setTotal(labelCol, QStringLiteral("總數"));
    // The count of data rows, e.g. three matching lines give 3 beside "總數".
    run.setTotal(labelCol + 1, quantityText(run.rowCount()));
}

// The lines of one product in a document's line array, in their stored order.
template <class Line>
void forLinesOf(const dbArray<dbReference<Line>>& lines, dbReference<Product> product, zenkaCursor<Line>& cursor,
                const std::function<void(dbReference<Line>, const Line&)>& visit) {
    // A line whose record recordAt cannot give (nullptr) is skipped; the product test compares
    // references, so only lines of this very product are visited.
    for (size_t k = 0; k < lines.length(); ++k) {
        const dbReference<Line> ref(lines[k]);
        const Line* line = recordAt(cursor, ref);
        if (line != nullptr && line->product == product) visit(ref, *line);
    }
}

// --- in/out ---

enum InOutCol { ioStamp, ioDate, ioKind, ioNumber, ioRemark, ioQuantity, ioValue, ioBalance };

// The exchange sort of the in/out rows by their key column: rows of equal keys are never
// exchanged with each other, so their order is what the appending order gives through the
// exchanges with third rows.
void exchangeSort(std::vector<QStringList>& rows) {
    // Each key is parsed once and swapped together with its row, so keys[k] always belongs to
    // rows[k]; e.g. keys 3,1,2 become 1,3,2 at i=0 and 1,2,3 at i=1.
    std::vector<double> keys;
    keys.reserve(rows.size());
    for (const QStringList& row : rows) keys.push_back(shownValue(row.value(ioStamp)));
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (keys[i] > keys[j]) {
                std::swap(rows[i], rows[j]);
                std::swap(keys[i], keys[j]);
            }
}

// The stock at the end of the range: today's stock with every later movement undone, each
// by what it put into or took out of the stock, as the rows show them.
double stockAtEnd(dbReference<Product> product, const ReportRange& range) {
    // A product whose record cannot be read gives an end stock of 0, and the later movements are
    // then not read at all.
    double stock = 0;
    {
        zenkaCursor<Product> products;
        const Product* p = recordAt(products, product);
        if (p == nullptr) return 0;
        stock = p->totalQuantity;
    }
    // Only movements stamped after the range's end are undone, e.g. today's stock 10 and one later
    // movement whose effect is -3 give 10 - (-3) = 13 at the end of the range.
    auto later = [&](ListQuery& q) { q.stampAfter("transDate", range.to); };
    {
        ListQuery q;
        later(q);
        // Cancelled purchases are left out here just as the in/out rows leave them out, so the
        // balance and the rows count the same movements.
        q.term().text("cancel=false");
        dbCursor<PurchaseOrder> orders;
        zenkaCursor<PurchaseItem> items;
        // select returns the number of matches; with none the loop starts on nullptr and does
        // nothing, otherwise get() gives the first order and next() the rest.
        for (PurchaseOrder* o = orders.select(q.query()) > 0 ? orders.get() : nullptr; o; o = orders.next())
            forLinesOf<PurchaseItem>(o->purchaseItems, product, items, [&](auto, const PurchaseItem& line) {
                stock -= stockEffect(*o, line).quantity;
            });
    }
    {
        ListQuery q;
        later(q);
        q.term().text("cancel=false");
        dbCursor<SaleOrder> sales;
        zenkaCursor<SaleItem> items;
        for (SaleOrder* s = sales.select(q.query()) > 0 ? sales.get() : nullptr; s; s = sales.next())
            forLinesOf<SaleItem>(s->saleItems, product, items,
                                 [&](auto, const SaleItem& line) { stock -= stockEffect(line).quantity; });
    }
    {
        ListQuery q;
        later(q);
        dbCursor<SaleReturn> returns;
        zenkaCursor<ReturnItem> items;
        for (SaleReturn* r = returns.select(q.query()) > 0 ? returns.get() : nullptr; r; r = returns.next())
            forLinesOf<ReturnItem>(r->returnItems, product, items,
                                   [&](auto, const ReturnItem& line) { stock -= stockEffect(line).quantity; });
    }
    {
        // Corrections are filtered by product in the query itself, while purchases, sales and
        // returns are read whole and their lines filtered by forLinesOf.
        ListQuery q;
        later(q);
        q.refersTo("product", product);
        dbCursor<Stock> corrections;
        for (Stock* s = corrections.select(q.query()) > 0 ? corrections.get() : nullptr; s; s = corrections.next())
            stock -= stockEffect(*s).quantity;
    }
    return stock;
}

// The rows are first collected as texts, then sorted and given their balances, and only then
// appended to the run, because the balance of a row depends on every row after it.
void inOut(ReportRun& run, dbReference<Product> product) {
    if (product.isNull()) return;
    std::vector<QStringList> rows;
    auto row = [&](const zenkaTDateTime& stamp, const QString& kind, const QString& number, const char* remark,
                   double quantity, double value) {
        // The balance cell starts as "0" and is overwritten by the pass that walks the sorted rows
        // from the last one upward.
        rows.push_back({stampText(stamp), dateTimeText(stamp), kind, number, remarkText(remark),
                        quantityText(quantity), moneyText(value), QStringLiteral("0")});
    };
    {
        ListQuery q;
        // addRange limits each of the four queries to the run's date range.
        run.addRange(q);
        q.term().text("cancel=false");
        zenkaCursor<PurchaseItem> items;
        run.forEach<PurchaseOrder>(q, [&](dbReference<PurchaseOrder>, const PurchaseOrder& o) {
            forLinesOf<PurchaseItem>(o.purchaseItems, product, items, [&](auto, const PurchaseItem& line) {
                // A purchase line's quantity is its stock effect, which depends on the order as
                // well as on the line; its value is the line's purchase price.
                row(o.transDate, QStringLiteral("採購單"), QString::number(o.id), o.remark,
                    stockEffect(o, line).quantity, line.price);
            });
        });
    }
    {
        ListQuery q;
        run.addRange(q);
        q.term().text("cancel=false");
        zenkaCursor<SaleItem> items;
        run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& s) {
            forLinesOf<SaleItem>(s.saleItems, product, items, [&](auto, const SaleItem& line) {
                // A sale line is valued at its averagePrice, so like every row of this report it
                // shows the movement at cost.
                row(s.transDate, QStringLiteral("銷售單"), QString::number(s.id), s.remark,
                    stockEffect(line).quantity, line.averagePrice);
            });
        });
    }
    {
        ListQuery q;
        run.addRange(q);
        zenkaCursor<ReturnItem> items;
        zenkaCursor<SaleOrder> sales;
        run.forEach<SaleReturn>(q, [&](dbReference<SaleReturn>, const SaleReturn& r) {
            // The sale order is looked up once per return, before its lines; a missing sale leaves
            // the number column empty.
            const SaleOrder* sale = recordAt(sales, r.so);
            const QString number = sale ? QString::number(sale->id) : QString();
            forLinesOf<ReturnItem>(r.returnItems, product, items, [&](auto, const ReturnItem& line) {
                row(r.transDate, QStringLiteral("退貨單"), number, r.remark, stockEffect(line).quantity,
                    line.averagePrice);
            });
        });
    }
    {
        ListQuery q;
        run.addRange(q);
        q.refersTo("product", product);
        run.forEach<Stock>(q, [&](dbReference<Stock>, const Stock& s) {
            // A correction has no document number, so its number cell stays empty.
            row(s.transDate, QStringLiteral("存貨更正"), QString(), s.remark, stockEffect(s).quantity, s.averagePrice);
        });
    }
    // With no rows the end stock is never computed and nothing is appended.
    if (rows.empty()) return;
    exchangeSort(rows);
    // Upward from the stock at the end of the range, by the quantities as shown.
    double balance = stockAtEnd(product, run.range());
    // k-- > 0 runs k from size-1 down to 0 without the unsigned index wrapping past zero.
    for (size_t k = rows.size(); k-- > 0;) {
        rows[k][ioBalance] = quantityText(balance);
        balance -= shownValue(rows[k][ioQuantity]);
    }
    for (const QStringList& cells : rows) {
        const int r = run.appendRow();
        for (int c = 0; c < cells.size(); ++c) run.setCell(r, c, cells[c]);
    }
}

// --- the lists ---

void purchases(ReportRun& run, dbReference<Product> product) {
    // listTotal still runs when the product is null; with no rows it only drops the total row.
    if (!product.isNull()) {
        ListQuery q;
        run.addRange(q);
        q.term().text("cancel=false");
        q.orderByAscending("transDate");
        zenkaCursor<PurchaseItem> items;
        zenkaCursor<SaleOrder> sales;
        // The supplier cell is formed by partyText through RecordTexts from the order's supplier
        // reference.
        RecordTexts<Supplier> suppliers([](const Supplier& s) { return partyText(s); });
        run.forEach<PurchaseOrder>(q, [&](dbReference<PurchaseOrder>, const PurchaseOrder& o) {
            forLinesOf<PurchaseItem>(o.purchaseItems, product, items, [&](auto, const PurchaseItem& line) {
                const int r = run.appendRow();
                // o.so is the sale order linked to the purchase; when it has one, column 3 shows
                // that sale's id.
                const SaleOrder* sale = recordAt(sales, o.so);
                run.setCell(r, 0, stampText(o.transDate));
                run.setCell(r, 1, dateText(o.transDate));
                run.setCell(r, 2, QString::number(o.id));
                run.setCell(r, 3, sale ? QString::number(sale->id) : QString());
                run.setCell(r, 4, suppliers(o.supplier));
                run.setCell(r, 5, moneyText(line.price));
                run.setCell(r, 6, quantityText(line.quantity));
                run.setCell(r, 7, moneyText(lineAmount(line.quantity, line.price)));
            });
        });
    }
    // Label in column 4 (the supplier column), count in column 5.
    listTotal(run, 4);
}

// The sales and returns lists share their columns; column 0 of a sale row is its line's id.
void saleRow(ReportRun& run, const QString& key, const zenkaTDateTime& date, const SaleOrder* sale,
             RecordTexts<Customer>& customers, double cost, double price, double quantity) {
    // The definition's columns fill grid columns 1 onward, and column 0 holds the row's key; for
    // sales that key is the line's object id, which the report window reads back to find the line
    // whose cost is edited.
    const int r = run.appendRow();
    run.setCell(r, 0, key);
    run.setCell(r, 1, dateText(date));
    // A return whose sale order is gone keeps its sale number and customer cells empty.
    if (sale != nullptr) {
        run.setCell(r, 2, QString::number(sale->id));
        run.setCell(r, 3, customers(sale->customer));
    }
    run.setCell(r, 4, moneyText(cost));
    run.setCell(r, 5, moneyText(price));
    run.setCell(r, 6, quantityText(quantity));
    // As the sale charged the line: its amount and its cost each to the cent.
    run.setCell(r, 7, moneyText(lineAmount(quantity, price)));
    run.setCell(r, 8, moneyText(lineAmount(quantity, price) - lineAmount(quantity, cost)));
}

// A null product gives no rows, so listTotal only drops the total row.
void sales(ReportRun& run, dbReference<Product> product) {
    if (!product.isNull()) {
        ListQuery q;
        run.addRange(q);
        q.term().text("cancel=false");
        q.orderByAscending("transDate");
        zenkaCursor<SaleItem> items;
        RecordTexts<Customer> customers([](const Customer& c) { return partyText(c); });
        run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& s) {
            // The line reference is taken from the visit, because column 0 of a sale row must
            // carry the SaleItem's object id.
            forLinesOf<SaleItem>(s.saleItems, product, items, [&](dbReference<SaleItem> ref, const SaleItem& line) {
                saleRow(run, QString::number(ref.objectId()), s.transDate, &s, customers, line.averagePrice,
                        line.price, line.quantity);
            });
        });
    }
    listTotal(run, 4);
}

void returns(ReportRun& run, dbReference<Product> product) {
    if (!product.isNull()) {
        ListQuery q;
        run.addRange(q);
        q.orderByAscending("transDate");
        zenkaCursor<ReturnItem> items;
        zenkaCursor<SaleOrder> saleOrders;
        RecordTexts<Customer> customers([](const Customer& c) { return partyText(c); });
        run.forEach<SaleReturn>(q, [&](dbReference<SaleReturn>, const SaleReturn& r) {
            const SaleOrder* sale = recordAt(saleOrders, r.so);
            forLinesOf<ReturnItem>(r.returnItems, product, items, [&](auto, const ReturnItem& line) {
                // A return row's key is its stamp, not a line id, so its row cannot be mapped back
                // to a line.
                saleRow(run, stampText(r.transDate), r.transDate, sale, customers,
                        line.averagePrice, line.price, line.quantity);
            });
        });
    }
    listTotal(run, 4);
}

void corrections(ReportRun& run, dbReference<Product> product) {
    if (!product.isNull()) {
        ListQuery q;
        run.addRange(q);
        q.refersTo("product", product);
        q.orderByAscending("transDate");
        // The query already orders by date, so, unlike the in/out report, these rows are appended
        // as they come.
        run.forEach<Stock>(q, [&](dbReference<Stock>, const Stock& s) {
            const int r = run.appendRow();
            run.setCell(r, 0, stampText(s.transDate));
            run.setCell(r, 1, dateTimeText(s.transDate));
            run.setCell(r, 2, remarkText(s.remark));
            run.setCell(r, 3, moneyText(s.averagePrice));
            run.setCell(r, 4, quantityText(s.quantity));
            // The amount is the quantity times the average price, computed in double, and not
            // passed through lineAmount as in the other lists.
            run.setCell(r, 5, moneyText(double(s.quantity) * s.averagePrice));
        });
    }
    // Label in column 2 (the remark column), count in column 3.
    listTotal(run, 2);
}

// A date and time shown whole at the grid's font; the remark beside it gives up the room, so
// the reports still print upright.
constexpr int dateTimeWidth = 115;

// The sales and returns lists differ only in the date heading; both callers pass
// ColumnTotal::shownQuantity for the amount column.
std::vector<ReportColumn> saleColumns(const QString& dateTitle, ColumnTotal amountTotal) {
    return {{dateTitle, 80},
            {QStringLiteral("銷售編號"), 60},
            {QStringLiteral("客戶"), 229},
            {QStringLiteral("成本"), 70, ColumnFormat::money, ColumnTotal::none, costColumn},
            {QStringLiteral("單價"), 70, ColumnFormat::money},
            {QStringLiteral("數量"), 50, ColumnFormat::quantity, ColumnTotal::shownQuantity},
            {QStringLiteral("金額"), 70, ColumnFormat::money, amountTotal},
            {QStringLiteral("利潤"), 70, ColumnFormat::money, ColumnTotal::shownMoney, costColumn}};
}

}  // namespace

double stockIntoStore(const PurchaseOrder& order, const PurchaseItem& line) {
    // A line that stands for a sale line, its sale still there or purged, brought the sold
    // units (its ordered quantity) back.
    return order.so.isNull() && !line.linkedToPurgedSale ? line.quantity : line.ordered;
}

ReportDefinition productInOutReport(dbReference<Product> product) {
    // lastTextCol 4 is the remark column, the last text column before the numeric ones.
    ReportDefinition d = movementDefinition(QStringLiteral("貨品進銷存報表"), productReportKinds::inOut, 4,
                                            {{QStringLiteral("日期"), dateTimeWidth},
                                             {QStringLiteral("交易類別"), 69},
                                             {QStringLiteral("交易編號"), 60},
                                             {QStringLiteral("備註"), 400 - dateTimeWidth},
                                             {QStringLiteral("數量"), 50, ColumnFormat::quantity},
                                             // Every movement at its cost.
                                             {QStringLiteral("金額"), 70, ColumnFormat::money, ColumnTotal::none,
                                              costColumn},
                                             {QStringLiteral("結餘數量"), 50, ColumnFormat::quantity}});
    // The in/out body never calls listTotal, and the definition has no total row; the balance
    // column carries the running figure instead.
    d.totalRow = TotalRowKind::none;
    // The product is captured by value, so the body can run later with the reference the
    // definition was built for.
    d.body = [product](ReportRun& run) { inOut(run, product); };
    return d;
}

ReportDefinition productPurchaseListReport(dbReference<Product> product) {
    ReportDefinition d = movementDefinition(QStringLiteral("貨品採購報表"), productReportKinds::purchases, 4,
                                            {{QStringLiteral("日期"), 80},
                                             {QStringLiteral("採購編號"), 60},
                                             {QStringLiteral("銷售編號"), 60},
                                             {QStringLiteral("供應商"), 290},
                                             {QStringLiteral("單價"), 70, ColumnFormat::money, ColumnTotal::none,
                                              costColumn},
                                             {QStringLiteral("數量"), 50, ColumnFormat::quantity,
                                              ColumnTotal::shownQuantity},
                                             {QStringLiteral("金額"), 70, ColumnFormat::money,
                                              ColumnTotal::shownMoney, costColumn}});
    d.body = [product](ReportRun& run) { purchases(run, product); };
    return d;
}

ReportDefinition productSaleListReport(dbReference<Product> product) {
    // lastTextCol 3 is the customer column, the same for returns.
    ReportDefinition d = movementDefinition(QStringLiteral("貨品銷售報表"), productReportKinds::sales, 3,
                                            saleColumns(QStringLiteral("日期"), ColumnTotal::shownQuantity));
    d.body = [product](ReportRun& run) { sales(run, product); };
    return d;
}

ReportDefinition productCorrectionListReport(dbReference<Product> product) {
    ReportDefinition d = movementDefinition(QStringLiteral("貨品存貨更正報表"), productReportKinds::corrections, 2,
                                            {{QStringLiteral("日期"), dateTimeWidth},
                                             {QStringLiteral("備註"), 490 - dateTimeWidth},
                                             {QStringLiteral("單價"), 70, ColumnFormat::money, ColumnTotal::none,
                                              costColumn},
                                             {QStringLiteral("數量"), 60, ColumnFormat::quantity,
                                              ColumnTotal::shownQuantity},
                                             {QStringLiteral("金額"), 70, ColumnFormat::money,
                                              ColumnTotal::shownQuantity, costColumn}});
    d.body = [product](ReportRun& run) { corrections(run, product); };
    return d;
}

ReportDefinition productReturnListReport(dbReference<Product> product) {
    ReportDefinition d = movementDefinition(QStringLiteral("貨品退貨報表"), productReportKinds::returns, 3,
                                            saleColumns(QStringLiteral("退貨日期"), ColumnTotal::shownQuantity));
    d.body = [product](ReportRun& run) { returns(run, product); };
    return d;
}
