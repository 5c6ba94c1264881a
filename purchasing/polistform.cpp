// The purchase-order list (see polistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "polistform.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>

#include "drawerbalance.h"
#include "globals.h"
#include "listquery.h"
#include "mainform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "poform.h"
#include "purchaseorders.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"

namespace {

// Shown when a number is found taken, either before the save by refusedNumber or when the store
// itself reports it.
const char* const numberTaken = "採購編號已存在";

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// True, after "採購編號已存在", when the number the editor shows is another order's. A text
// that is no number is left to the editor's own check.
bool refusedNumber(TPOForm& editor, dbReference<PurchaseOrder> self, QWidget* owner) {
    int32_t number = 0;
    // self leaves the edited order out of the search, so it may keep its own number. An insert
    // passes a null reference, so any order with that number counts.
    if (!readWholeNumber(editor.id->text(), number) || !purchaseNumberTaken(number, self)) return false;
    showMessageBox(QString::fromUtf8(numberTaken), owner);
    return true;
}

// Why the stored order ref, opened for a change with its sale link linkShown, can no longer
// take the editor's save; empty when it can.
QString storedOrderRefusal(dbReference<PurchaseOrder> ref, dbReference<SaleOrder> linkShown) {
    // The checks run in order: purged first, then voided, then a changed sale link. Each one
    // returns its own message.
    if (!isLiveRecordOf(ref)) return QStringLiteral("這採購單已被刪除, 不能儲存.");
    PurchaseOrder stored;
    {
        dbCursor<PurchaseOrder> orders;
        stored = *orders.at(ref);
    }
    if (stored.cancel) return QStringLiteral("不能更改已注銷的採購記錄.");
    // If another window clears or replaces the order's sale link, the stored reference no longer
    // equals the one the editor opened with.
    if (stored.so != linkShown) return QStringLiteral("這採購單連結的銷售已注銷或清除, 不能儲存.");
    return QString();
}

}  // namespace

// The strings come in the order of the list's columns, from 日期 to 己注銷. The quantity totals cover
// only live lines, and an order whose supplier is gone shows "非供應商".
QStringList purchaseOrderRowTexts(const PurchaseOrder& order) {
    // The sums are kept in long double so that adding many float quantities loses less to rounding
    // before the two-decimal text is made.
    long double ordered = 0;
    long double received = 0;
    const dbArray<dbReference<PurchaseItem>> items = order.purchaseItems;
    dbCursor<PurchaseItem> lines;
    for (size_t i = 0; i < items.length(); ++i) {
        if (!isLiveRecordOf(items[i])) continue;
        const PurchaseItem* line = lines.at(items[i]);
        ordered += line->ordered;
        received += line->quantity;
    }
    QString supplierName = QStringLiteral("非供應商");
    if (isLiveRecordOf(order.supplier)) {
        dbCursor<Supplier> suppliers;
        supplierName = fromRecord(suppliers.at(order.supplier)->name);
    }
    return {fromStd(order.transDate.dateText()),
            recordNameOf(order.category),
            QString::number(order.id),
            supplierName,
            fromStd(formatMoney2dp(double(ordered))),
            fromStd(formatMoney2dp(double(received))),
            fromStd(formatReal(purchaseOrderAmount(items), -1)),
            order.cancel ? QStringLiteral("是") : QStringLiteral("否")};
}

TPOListForm::TPOListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("採購貨品列表"),
                             gridPurchaseOrderList,
                             {{QStringLiteral("日期"), 100},
                              {QStringLiteral("類別"), 80},
                              {QStringLiteral("編號"), 80},
                              {QStringLiteral("供應商名稱"), 180},
                              {QStringLiteral("採購數量"), 80},
                              {QStringLiteral("存入數量"), 80},
                              {QStringLiteral("總金額"), 80},
                              {QStringLiteral("己注銷"), 80}},
                             colSupplier,
                             colSupplier,
                             QStringLiteral("purchase.htm")}) {
    deleteAction->setCaption(QStringLiteral("注銷 F4"));
    setHint(deleteAction, QStringLiteral("注銷或恢復採購單"));
    exportAction->setCaption(QStringLiteral("輸出 F5"));

    // By default the date filter covers the thirty days up to today, as environment().now() gives
    // it.
    const QDate today = environment().now().date();
    category = addFilterCombo(QStringLiteral("類別:"));
    id = addFilterEdit(QStringLiteral("採購單編號:"));
    setUpperCase(id);
    setNumberKind(id, NumberKind::code);
    fromDate = addFilterDate(QStringLiteral("日期由:"), today.addDays(-30));
    toDate = addFilterDate(QStringLiteral("至"), today);
    remark = addFilterEdit(QStringLiteral("採購單備註:"));
    setUpperCase(remark);
    cancel = addFilterCombo(QStringLiteral("顯示:"), {QStringLiteral("所有"), QStringLiteral("未注銷"),
                                                    QStringLiteral("已注銷"), QStringLiteral("未存入")});
    // Filters are added in display order. finishFilters closes that set before the status bar goes
    // below it.
    finishFilters();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);
    layout()->addWidget(StatusBar1);

    // Categories are loaded and the filter set to all before the first query, so the list opens
    // already filled.
    loadCategories();
    cancel->setCurrentIndex(showAll);
    queryOrders();
}

void TPOListForm::loadCategories(int position) {
    // The blocker stops the clear and refill from firing the combo's change handling midway. Row 0
    // is "所有", so a category's list row is its editor row plus one.
    const QSignalBlocker quiet(category);
    category->clear();
    category->addItem(QStringLiteral("所有"));
    dbCursor<PurchaseOrderCategory> categories;
    if (categories.select() > 0)
        for (PurchaseOrderCategory* c = categories.first(); c; c = categories.next())
            category->addItem(fromRecord(c->name));
    // A position past the end falls back to row 0, "所有".
    category->setCurrentIndex(position < category->count() ? position : 0);
}

bool TPOListForm::queryOrders() {
    ListQuery query;
    // The not-received view ignores every other filter, including the date range.
    if (cancel->currentIndex() == showNotReceived) {
        // Every order still short of something (not voided), whatever the range and the other
        // filters.
        query.term().text(purchaseOrderShortCondition);
    } else {
        query.dateRange("transDate", fromDate->date(), toDate->date());
        if (category->currentIndex() > 0)
            query.term().text("category!=null and category.name=").value(category->currentText());
        // A non-numeric order number stops the query with its message and returns false, leaving
        // the grid unchanged. This is the only false return.
        if (!query.wholeNumber("id", id, QStringLiteral("採購單編號必須是整數."), this)) return false;
        query.contains("remark", remark->text());
        if (cancel->currentIndex() == showValid) query.term().text("cancel=false");
        if (cancel->currentIndex() == showVoided) query.term().text("cancel=true");
    }
    // Newest orders come first, and the status bar shows how many rows fillGrid added.
    query.orderByDescending("transDate");
    const int found = fillGrid<PurchaseOrder>(
        query, [](dbReference<PurchaseOrder>, const PurchaseOrder& order) { return purchaseOrderRowTexts(order); });
    statusPanel->setText(QStringLiteral("顯示貨品數量: ") + QString::number(found));
    return true;
}

void TPOListForm::followEditorCategories(const TPOForm& editor) {
    // The +1 maps the editor's row to the list's, which has "所有" in front. For example, editor row
    // 2 becomes list row 3.
    if (editor.categoriesChanged) loadCategories(editor.category->currentIndex() + 1);
}

void TPOListForm::insertActionExecute() {
    if (isPicker() || !insertAction->isEnabled()) return;
    bool stored = false;
    {
        TPOForm editor(this);
        // The list's chosen category is carried into the editor one row lower, because the editor
        // has no "所有" row.
        if (category->currentIndex() > 0) editor.category->setCurrentIndex(category->currentIndex() - 1);
        {
            dbCursor<Setting> settings;
            // The proposed number comes from the first Setting record's poID. With no settings,
            // the box stays as the editor left it.
            if (settings.select() > 0) editor.id->setText(QString::number(settings.get()->poID));
        }
        // This commit closes earlier work, so a later rollback undoes only what this editor posts,
        // such as lines and added suppliers.
        database.commit();
        // Each refusal clears editor.saved and shows the same editor again. Closing it any way
        // other than OK ends the loop with stored false.
        while (!stored && editor.showModal() == mrOk) {
            if (refusedNumber(editor, {}, this)) {
                editor.saved = false;
                continue;
            }
            PurchaseOrder order;
            if (!editor.readPurchaseOrder(order)) {
                editor.saved = false;
                continue;
            }
            // A null order means the number was taken by the time the insert ran.
            const PurchaseOrderStored result = insertPurchaseOrder(order);
            if (result.order.isNull()) {
                showMessageBox(QString::fromUtf8(numberTaken), this);
                editor.saved = false;
                continue;
            }
            // The drawer opens only on a committed order: money out with no record of it
            // would leave the drawer short of its balance.
            database.commit();
            if (result.openDrawer) openShopDrawer();
            followEditorCategories(editor);
            queryOrders();
            stored = true;
        }
    }
    // The editor's scope has ended before this runs. A cancelled editor rolls back the lines it
    // already posted.
    if (stored)
        database.commit();
    else
        database.rollback();
}

void TPOListForm::updateActionExecute() {
    if (isPicker() || !updateAction->isEnabled()) return;
    const int row = selectedRow();
    const dbReference<PurchaseOrder> ref = selectedRecord<PurchaseOrder>();
    if (ref.isNull()) return;
    bool stored = false;
    {
        // The editor changes this record's lines while it is open.
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder& record = *orders.at(ref);
        if (record.cancel) {
            showMessageBox(QStringLiteral("不能更改已注銷的採購記錄."), this);
            return;
        }
        TPOForm editor(this);
        editor.showPurchaseOrder(record);
        // What the order takes from the drawer before anything in it changes.
        const double shareBefore = purchaseDrawerShare(record);
        const dbReference<SaleOrder> linkShown = record.so;
        while (!stored && editor.showModal() == mrOk) {
            // Another window may have voided or purged the order, or voided or purged the sale
            // it was bought for, while this one was open: the save would bring back what that
            // window took away, so it is refused with the reason and nothing is written.
            if (const QString refusal = storedOrderRefusal(ref, linkShown); !refusal.isEmpty()) {
                showMessageBox(refusal, this);
                break;
            }
            // Passing ref lets the order keep its own number.
            if (refusedNumber(editor, ref, this) || !editor.readPurchaseOrder(record)) {
                editor.saved = false;
                continue;
            }
            // A copy of the saved values feeds both the store and the rewritten row.
            const PurchaseOrder changed = record;
            const PurchaseOrderStored result = changePurchaseOrder(ref, changed, shareBefore);
            if (result.order.isNull()) {
                showMessageBox(QString::fromUtf8(numberTaken), this);
                editor.saved = false;
                continue;
            }
            database.commit();
            if (result.openDrawer) openShopDrawer();
            followEditorCategories(editor);
            // The row is rewritten, not the list refreshed: it stays even when the change
            // takes it out of the filters.
            QStringList cells = purchaseOrderRowTexts(changed);
            // The row's cells begin with the record's object id, ahead of the eight column texts.
            cells.prepend(QString::number(ref.objectId()));
            this->cells().setRowCells(row, cells);
            stored = true;
        }
    }
    if (stored)
        database.commit();
    else
        database.rollback();
}

void TPOListForm::deleteActionExecute() {
    if (isPicker() || !deleteAction->isEnabled()) return;
    const dbReference<PurchaseOrder> ref = selectedRecord<PurchaseOrder>();
    if (ref.isNull()) return;
    PurchaseOrder order;
    {
        dbCursor<PurchaseOrder> orders;
        order = *orders.at(ref);
    }
    const QString number = QString::number(order.id);
    bool openDrawer = false;
    // Delete toggles the void: a voided order is restored, and a live one is voided after
    // confirmation.
    if (order.cancel) {
        if (!confirmBox(QStringLiteral("採購編號 '") + number + QStringLiteral("'已注銷, 取消注銷嗎?."), this))
            return;
        openDrawer = unvoidPurchaseOrder(ref);
    } else {
        if (!confirmBox(QStringLiteral("注銷採購編號 '") + number + QStringLiteral("' 嗎?"), this)) return;
        // A live linked sale asks for a second confirmation, because voiding drops the link.
        if (isLiveRecordOf(order.so)) {
            dbCursor<SaleOrder> sales;
            const QString sale = QString::number(sales.at(order.so)->id);
            if (!confirmBox(QStringLiteral("這採購編號 '") + number + QStringLiteral("' 有銷售編號 '") + sale +
                                QStringLiteral("' 連結, 注銷後會刪除這連結, 注銷嗎?"),
                            this))
                return;
        }
        openDrawer = voidPurchaseOrder(ref);
    }
    // The commit comes before the drawer opens. Then the list is requeried and committed again.
    database.commit();
    if (openDrawer) openShopDrawer();
    queryOrders();
    database.commit();
}

GridReport TPOListForm::printReport() {
    const StringGrid& g = cells();
    double ordered = 0;
    double amount = 0;
    // The totals add up what the grid shows, so they follow the current filters. A cell that
    // cannot be parsed as money is skipped rather than stopping the report.
    for (int row = 1; row < g.rowCount(); ++row) {
        try {
            ordered += parseMoney(g.cell(colOrdered, row).toStdString());
            amount += parseMoney(g.cell(colAmount, row).toStdString());
        } catch (const ConversionError&) {
        }
    }
    GridReport report = ListWindowForm::printReport();
    report.subtitle2 = QStringLiteral("由 ") + dateText(fromDate->date()) + QStringLiteral(" 至 ") +
                       dateText(toDate->date()) + QStringLiteral("   總數量: ") +
                       fromStd(formatMoney2dp(ordered)) + QStringLiteral("   總金額: ") +
                       fromStd(formatReal(amount, -1));
    report.y = 150;
    return report;
}

void openPurchaseOrderList(TMainForm& main) {
    TPOListForm list(&main);
    // The rights set which actions are enabled, and each execute method returns early on a
    // disabled action.
    applyListRights(main, ListWindow::purchaseOrders, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's purchase window when
// the program loads.
namespace {
// The comma expression calls setMenuWindowOpener during static initialisation and yields true, so
// it can initialise a const bool.
const bool purchaseOrderListRegistered =
    (setMenuWindowOpener(MenuWindow::purchaseOrders, [](TMainForm& main) { openPurchaseOrderList(main); }),
     true);
}  // namespace
