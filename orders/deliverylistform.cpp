// The delivery list (see deliverylistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "deliverylistform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <map>

#include "datestamp.h"
#include "deliveries.h"
#include "deliveryform.h"
#include "globals.h"
#include "listform.h"
#include "mainform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

const QString notAvailable = QStringLiteral("NA");

QString stampDate(const zenkaTDateTime& stamp) { return dateText(momentOf(stamp).date()); }

QString amountText(double amount) { return QString::fromStdString(formatReal(amount, -1)); }

template <class T>
void fillFilter(QComboBox& combo) {
    combo.blockSignals(true);
    combo.clear();
    combo.addItem(QStringLiteral("所有"));
    dbCursor<T> records;
    if (records.select() > 0)
        for (const T* r = records.first(); r; r = records.next()) combo.addItem(fromRecord(r->name));
    combo.setCurrentIndex(0);
    combo.blockSignals(false);
}

Setting storedSetting() {
    dbCursor<Setting> settings;
    return settings.select() > 0 ? *settings.get() : Setting();
}

// The cells of a listed delivery, columns 1 and up.
QStringList deliveryRow(const Delivery& d) {
    QString saleDate, saleNumber, customerId = notAvailable, customerName = notAvailable;
    if (isLiveRecordOf(d.so)) {
        dbCursor<SaleOrder> sales;
        const SaleOrder* sale = sales.at(d.so);
        saleDate = stampDate(sale->transDate);
        saleNumber = QString::number(sale->id);
        if (isLiveRecordOf(sale->customer)) {
            dbCursor<Customer> customers;
            const Customer* c = customers.at(sale->customer);
            customerId = fromRecord(c->id);
            customerName = fromRecord(c->name);
        }
    }
    const bool done = d.completeDate.stamp > 0;
    const QString categoryName = isLiveRecordOf(d.category) ? recordNameOf(d.category) : notAvailable;
    const QString periodName = isLiveRecordOf(d.period) ? recordNameOf(d.period) : notAvailable;
    return {stampDate(d.transDate),
            QString::number(d.id),
            saleDate,
            saleNumber,
            categoryName,
            customerId,
            customerName,
            done ? QStringLiteral("是") : QStringLiteral("否"),
            periodName,
            done ? stampDate(d.completeDate) : QString(),
            d.completeDate.stamp == deliveryNotCompleted ? amountText(d.cash) : QStringLiteral("0")};
}

// Why the note ref, opened in the editor to be completed (completing) or only looked at,
// can no longer be saved as the editor closed with OK; empty when it can.
QString completionRefusal(dbReference<Delivery> ref, bool completing) {
    if (!isLiveRecordOf(ref)) return QStringLiteral("這送貨單已被刪除, 不能儲存.");
    if (!completing) return QString();
    Delivery note;
    {
        dbCursor<Delivery> deliveries;
        note = *deliveries.at(ref);
    }
    if (note.completeDate.stamp != deliveryNotCompleted) return QStringLiteral("這送貨單已完成送貨, 不能再完成.");
    if (!isLiveRecordOf(note.so)) return QStringLiteral("這送貨單的銷售記錄已不存在, 不能完成送貨.");
    if (!deliverySaleStands(note)) return QStringLiteral("這送貨單的銷售已注銷, 不能完成送貨.");
    return QString();
}

}  // namespace

TDeliveryListForm::TDeliveryListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("送貨單列表"),
                             gridDeliveryList,
                             // The number columns hold a ten-digit number, 客戶編號 a
                             // 13-digit code, 客戶名稱 a long Chinese name, all within a
                             // 1024-pixel screen.
                             {{QStringLiteral("送貨日期"), 80},
                              {QStringLiteral("送貨編號"), 80},
                              {QStringLiteral("銷售日期"), 80},
                              {QStringLiteral("銷售編號"), 80},
                              {QStringLiteral("送貨類別"), 70},
                              {QStringLiteral("客戶編號"), 105},
                              {QStringLiteral("客戶名稱"), 185},
                              {QStringLiteral("完成"), 40},
                              {QStringLiteral("送貨時段"), 80},
                              {QStringLiteral("完成日期"), 80},
                              {QStringLiteral("應收"), 80}},
                             colBalance,  // every column drawn left-aligned
                             -1,          // and printed left-aligned
                             QStringLiteral("delivery.htm")}) {
    // 2.
    const Setting setting = storedSetting();
    const QDate last = environment().today().addDays(setting.deliveryDay);
    id = addFilterEdit(QStringLiteral("編號:"));
    setUpperCase(id);
    setNumberKind(id, NumberKind::code);
    id->setMinimumWidth(110);
    fromDate = addFilterDate(QStringLiteral("日期由:"), last.addDays(-30));
    toDate = addFilterDate(QStringLiteral("至"), last);
    notComplete = new QCheckBox(QStringLiteral("只列出未完成"), filterPanel);
    notComplete->setChecked(true);
    addFilter(QString(), notComplete);
    newFilterLine();
    // 3.
    category = addFilterCombo(QStringLiteral("送貨類別:"));
    period = addFilterCombo(QStringLiteral("送貨時段:"));
    fillFilter<DeliveryCategory>(*category);
    fillFilter<DeliveryPeriod>(*period);
    customer = addFilterEdit(QStringLiteral("客戶編號:"));
    setUpperCase(customer);
    setNumberKind(customer, NumberKind::code);
    customer->setMinimumWidth(110);
    finishFilters();
    // The total on a line of its own: beside the filters it pushed an 800-pixel window wider
    // than the screen, and a long total would be cut.
    totalAR = new QLabel(QStringLiteral("應收金額: 0"), filterPanel);
    addFilterBox()->addWidget(totalAR);
    connect(notComplete, &QCheckBox::clicked, this, [this] { notCompleteClick(); });

    // The frame's actions as this list names them; no insert, no delete.
    insertAction->setVisible(false);
    deleteAction->setVisible(false);
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    setHint(printAction, QStringLiteral("列印輸出"));
    addAction(QStringLiteral("列印收據"), {}, [this] { bathPrintButtonClick(); }, QStringLiteral("列印輸出"));
    bathPrintButton = lastAddedButton();
    addAction(QStringLiteral("貨品訂貨報表"), {}, [this] { reportButtonClick(); });
    reportButton = lastAddedButton();
    // The export has no title row: the first delivery goes to the sheet's first row.
    exportFirstRow = 1;

    enableRowMarks();
    // 4.
    refreshGrid();
}

void TDeliveryListForm::loadCategories() { fillFilter<DeliveryCategory>(*category); }

void TDeliveryListForm::refreshGrid() {
    ListQuery q;
    // 1, 2. A note whose sale is gone has no sale date to be listed by.
    q.term().text("so!=null");
    q.dateRange("so.transDate", fromDate->date(), toDate->date());
    q.term().text("so.cancel=false");
    if (notComplete->isChecked()) {
        zenkaTDateTime notCompleted;
        notCompleted.stamp = deliveryNotCompleted;
        q.dateEquals("completeDate", notCompleted);
    }
    // 3. The number over the category over the period.
    if (!id->text().trimmed().isEmpty()) {
        if (!q.wholeNumber("id", id, QStringLiteral("送貨單編號必須是整數."), this)) return;
    } else if (category->currentIndex() > 0) {
        // A note without one is not followed: the engine refuses a path through null.
        q.term().text("category!=null");
        q.equals("category.name", category->currentText());
    } else if (period->currentIndex() > 0) {
        q.term().text("period!=null");
        q.equals("period.name", period->currentText());
    }
    // 4.
    if (!customer->text().trimmed().isEmpty()) {
        q.term().text("so.customer!=null");
        q.equals("so.customer.id", customer->text());
    }
    // 5.
    q.orderBy("id");

    double total = 0;
    // The rows ask about each note's sale and customer: sales are the longest table.
    prepareRecordSets<SaleOrder, Customer>();
    fillGrid<Delivery>(q, [](dbReference<Delivery>, const Delivery& d) { return deliveryRow(d); },
                       [&total](dbReference<Delivery>, const Delivery& d) {
                           if (d.completeDate.stamp == deliveryNotCompleted) total += d.cash;
                       });
    totalAR->setText(QStringLiteral("應收金額: ") + amountText(total));
    database.commit();
}

void TDeliveryListForm::notCompleteClick() { refreshGrid(); }

void TDeliveryListForm::loadDelivery(TDeliveryForm& editor, dbReference<Delivery> ref) {
    const Setting setting = storedSetting();
    Delivery d;
    {
        dbCursor<Delivery> deliveries;
        d = *deliveries.at(ref);
    }
    // 1, 2.
    SaleOrder sale;
    if (isLiveRecordOf(d.so)) {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(d.so);
    }
    editor.saleRef = d.so;
    editor.saleDate->setDateTime(momentOf(sale.transDate));
    if (setting.useDeliveryID)
        editor.invoicePanel->hide();
    else
        editor.invoice->setText(QString::number(sale.id));
    // 3.
    editor.showDelivery(&d, sale.customer);
    // 4.
    StringGrid& lines = *editor.itemList;
    const bool byBarcode = lines.cell(TDeliveryForm::colCode, 0) == QStringLiteral("貨品條碼");
    lines.setRowCount(int(sale.saleItems.length()) + 1);
    double count = 0;
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const int row = int(i) + 1;
        const dbReference<SaleItem> itemRef = sale.saleItems[i];
        if (!isLiveRecordOf(itemRef)) {
            lines.setRowCells(row, {});
            continue;
        }
        dbCursor<SaleItem> items;
        const SaleItem item = *items.at(itemRef);
        Product product;
        QString unitName;
        if (isLiveRecordOf(item.product)) {
            dbCursor<Product> products;
            product = *products.at(item.product);
            unitName = recordNameOf(product.unit);
        }
        const double quantity = item.quantity;
        const double price = setting.priceDisplay != 0 ? double(item.price) : double(product.salePrice);
        const QString charged = amountText(quantity * item.price);
        lines.setRowCells(row, {QString::number(itemRef.objectId()),
                                fromRecord(byBarcode ? product.barcode : product.id), fromRecord(product.name),
                                unitName, QString::fromStdString(formatMoney2dp(quantity)), amountText(price),
                                amountText(quantity * price), charged, charged});
        count += quantity;
    }
    // 5.
    lines.setFixedRows(1);
    editor.totalCount->setText(QString::fromStdString(formatMoney2dp(count)));
}

void TDeliveryListForm::updateActionExecute() {
    // 1.
    if (!updateAction->isEnabled()) return;
    const dbReference<Delivery> ref = selectedRecord<Delivery>();
    if (ref.isNull() || !isLiveRecordOf(ref)) return;
    // 2 .. 4.
    Delivery stored;
    {
        dbCursor<Delivery> deliveries;
        stored = *deliveries.at(ref);
    }
    const bool open = stored.completeDate.stamp == deliveryNotCompleted;
    const bool saleGone = !isLiveRecordOf(stored.so);
    // A note whose sale is gone is shown as it stands: no sale is left to take its balance for.
    if (open && saleGone) showMessageBox(QStringLiteral("這送貨單的銷售記錄已不存在, 不能完成送貨."), this);
    TDeliveryForm editor(this);
    loadDelivery(editor, ref);
    editor.deposit->setEnabled(false);
    const bool completing = open && deliverySaleStands(stored);
    if (completing) {
        editor.completeDate->setDateTime(environment().now());
        editor.deliveryPanel->show();
        editor.saveAction->setCaption(QStringLiteral("完成送貨"));
    } else {
        editor.saveAction->setEnabled(false);
    }
    // 5 .. 7.
    while (editor.showModal() == mrOk) {
        // Another window may have voided the sale, completed the note or removed either while
        // this one was open: the note is read again, and a completion that can no longer be
        // made is said, with nothing written.
        if (const QString refusal = completionRefusal(ref, completing); !refusal.isEmpty()) {
            showMessageBox(refusal, &editor);
            if (editor.categoriesChanged) loadCategories();
            refreshGrid();
            break;
        }
        {
            dbCursor<Delivery> deliveries;
            stored = *deliveries.at(ref);
        }
        int32_t number = 0;
        if (readWholeNumber(editor.id->text(), number) && number != stored.id &&
            deliveryNumberTaken(number, ref)) {
            showMessageBox(QStringLiteral("送貨單編號已存在"), &editor);
            continue;
        }
        Delivery changed = stored;
        if (!editor.fillDeliveryFromForm(changed)) continue;
        // What the user changed is written; the completion itself, with the drawer balance
        // moved by the stored balance, is completeDelivery's.
        const zenkaTDateTime completedAt = changed.completeDate;
        changed.completeDate = stored.completeDate;
        changed.so = stored.so;
        {
            dbCursor<Delivery> deliveries(dbAnyCursor::dbCursorForUpdate);
            *deliveries.at(ref) = changed;
            deliveries.update();
        }
        if (completing) completeDelivery(ref, completedAt);
        if (editor.categoriesChanged) loadCategories();
        refreshGrid();
        break;
    }
    // 8.
    database.commit();
}

void TDeliveryListForm::bathPrintButtonClick() {
    std::vector<int> rows = markedRows();
    // 1.
    if (rows.empty()) {
        if (!confirmBox(QStringLiteral("列印全部嗎?"), this)) return;
        for (int row = 1; row <= recordRowCount(); ++row) rows.push_back(row);
    }
    // 2, 3. One window for every note; each note's controls are set afresh by loadDelivery.
    {
        TDeliveryForm editor(this);
        for (int row : rows) {
            const dbReference<Delivery> ref(recordIdAt(row));
            if (!isLiveRecordOf(ref)) continue;
            loadDelivery(editor, ref);
            editor.printActionExecute();
        }
    }
    // 4.
    database.commit();
}

void TDeliveryListForm::reportButtonClick() {
    // 1, 2.
    TListForm report(this);
    report.setWindowTitle(QStringLiteral("貨品訂貨報表"));
    report.title->setText(QStringLiteral("時段: ") + period->currentText());
    report.subTtitle->setText(QStringLiteral("由") + dateText(fromDate->date()) + QStringLiteral("至") +
                              dateText(toDate->date()));
    StringGrid& g = *report.grid;
    g.setColCount(4);
    g.setRowCount(1);
    const std::pair<QString, int> columns[] = {{QStringLiteral("ID"), 1},
                                               {QStringLiteral("貨品名稱"), 400},
                                               {QStringLiteral("編號"), 100},
                                               {QStringLiteral("數量"), 100}};
    for (int c = 0; c < 4; ++c) {
        g.setCell(c, 0, columns[c].first);
        g.setColWidth(c, columns[c].second);
    }
    // 3 .. 7.
    if (!fillProductOrderReport(g)) {
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }
    // 8.
    database.commit();
    g.setFixedRows(1);
    report.lastTextCol = 2;
    report.showModal();
}

bool TDeliveryListForm::fillProductOrderReport(StringGrid& g) {
    // 3.
    {
        dbCursor<Product> products;
        if (products.select() == 0) return false;
    }
    // 4, 5. Quantities per product, in ascending object identifier order; each note, sale and
    // line read once through its reference. The rows' own texts are not made: over a long
    // range that would read every note's sale and customer again.
    std::map<uint32_t, double> ordered;
    prepareRecordSets<Delivery, SaleOrder, SaleItem, Product>();
    dbCursor<Delivery> deliveries;
    dbCursor<SaleOrder> sales;
    dbCursor<SaleItem> items;
    for (int row = 1; row <= recordRowCount(); ++row) {
        const dbReference<Delivery> ref(recordIdAt(row));
        if (!isLiveRecordOf(ref)) continue;
        const dbReference<SaleOrder> saleRef = deliveries.at(ref)->so;
        if (!isLiveRecordOf(saleRef)) continue;
        const dbArray<dbReference<SaleItem>> lines = sales.at(saleRef)->saleItems;
        for (size_t i = 0; i < lines.length(); ++i) {
            if (!isLiveRecordOf(lines[i])) continue;
            const SaleItem* item = items.at(lines[i]);
            if (!isLiveRecordOf(item->product)) continue;
            ordered[item->product.objectId()] += item->quantity;
        }
    }
    // 6.
    int productRows = 0;
    double total = 0;
    dbCursor<Product> products;
    for (const auto& [productId, quantity] : ordered) {
        if (!(quantity > 0)) continue;
        const Product* p = products.at(dbReference<Product>(productId));
        const QString text = QString::fromStdString(formatMoney2dp(quantity));
        g.appendRow({QString::number(productId), fromRecord(p->name), fromRecord(p->id), text});
        total += parseMoney(text.toStdString());
        ++productRows;
    }
    // 7.
    g.appendRow({QString(), QStringLiteral("總數:"), QString::number(productRows),
                 QString::fromStdString(formatMoney2dp(total))});
    return true;
}

GridReport TDeliveryListForm::printReport() {
    GridReport report = ListWindowForm::printReport();
    report.subtitle2 = QStringLiteral("由") + dateText(fromDate->date()) + QStringLiteral("至") + dateText(toDate->date());
    report.x = 50;
    report.y = 150;
    report.lastTextCol = -1;
    return report;
}

void openDeliveryList(TMainForm& main) {
    TDeliveryListForm list(&main);
    applyListRights(main, ListWindow::deliveries, nullptr, list.updateAction, nullptr);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's delivery window
// when the program loads.
namespace {
const bool deliveryListRegistered =
    (setMenuWindowOpener(MenuWindow::deliveries, [](TMainForm& main) { openDeliveryList(main); }), true);
}  // namespace
