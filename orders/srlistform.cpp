// The sale return list (see srlistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "srlistform.h"

#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStatusBar>

#include "datestamp.h"
#include "drawerbalance.h"
#include "globals.h"
#include "mainform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "salereturns.h"
#include "shareddialogs.h"
#include "srform.h"
#include "ui/controls.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"

namespace {


// Builds the seven cell texts of one return. When r.so is not a live sale, the sale date, category
// and number stay empty and the customer reads "非客戶"; a live sale without a live customer also
// keeps "非客戶".
QStringList returnRowTexts(const SaleReturn& r) {
    QString saleDate, categoryName, saleNumber, customerName = QStringLiteral("非客戶");
    if (isLiveRecordOf(r.so)) {
        SaleOrder sale;
        {
            dbCursor<SaleOrder> sales;
            sale = *sales.at(r.so);
        }
        saleDate = dateText(momentOf(sale.transDate).date());
        saleNumber = QString::number(sale.id);
        categoryName = recordNameOf(sale.category);
        if (isLiveRecordOf(sale.customer)) {
            dbCursor<Customer> customers;
            customerName = fromRecord(customers.at(sale.customer)->name);
        }
    }
    // Counts and amounts come from the stored return lines, the same sums queryReturns adds up for
    // the print's subtitle.
    const std::vector<ReturnItem> lines = returnLines(lineRefsOf(r));
    return {dateText(momentOf(r.transDate).date()),
            saleDate,
            categoryName,
            saleNumber,
            customerName,
            QString::fromStdString(formatMoney2dp(linesQuantity(lines))),
            QString::fromStdString(formatReal(linesAmount(lines), -1))};
}

}  // namespace

TSRListForm::TSRListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("退貨列表"),
                             gridSaleReturnList,
                             {{QStringLiteral("退貨日期"), 100},
                              {QStringLiteral("銷售日期"), 100},
                              {QStringLiteral("銷售類別"), 80},
                              {QStringLiteral("銷售編號"), 80},
                              {QStringLiteral("客戶名稱"), 179},
                              {QStringLiteral("總數量"), 80},
                              {QStringLiteral("總金額"), 80}},
                             colCustomer,
                             colCustomer,
                             QStringLiteral("saleReturn.htm")}) {
    // The base frame sets up the export, delete and print actions; only their captions and hints
    // change here.
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    setHint(deleteAction, QStringLiteral("注銷採購記錄"));
    setHint(printAction, QStringLiteral("列印輸出"));

    // The default range runs from 30 days before today through today, both ends taken from the
    // current date.
    const QDate today = momentOf(currentDateTime()).date();
    fromDate = addFilterDate(QStringLiteral("日期由:"), today.addDays(-30));
    toDate = addFilterDate(QStringLiteral("至"), today);
    id = addFilterEdit(QStringLiteral("銷售單編號:"));
    setUpperCase(id);
    setNumberKind(id, NumberKind::code);
    // Remarks are typed in any case, so the search for one keeps the case typed.
    remark = addFilterEdit(QStringLiteral("退貨備註:"));
    finishFilters();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);
    layout()->addWidget(StatusBar1);

    // The grid is filled at once, so the window opens showing the default range.
    queryReturns();
}

// A sale number that is not a whole number makes wholeNumber show its message and return false;
// the function then leaves before the totals are reset, so the grid and both sums stay as they
// were.
void TSRListForm::queryReturns() {
    ListQuery q;
    q.dateRange("transDate", fromDate->date(), toDate->date());
    if (!q.wholeNumber("so.id", id, QStringLiteral("銷售單編號必須是整數."), this)) return;
    q.contains("remark", remark->text());
    q.orderByDescending("transDate");
    // The per-row callback adds to these sums; for example, two listed returns of 3 and 2 items
    // leave m_totalQuantity at 5.
    m_totalQuantity = 0;
    m_totalAmount = 0;
    const int found = fillGrid<SaleReturn>(
        q, [](dbReference<SaleReturn>, const SaleReturn& r) { return returnRowTexts(r); },
        [this](dbReference<SaleReturn>, const SaleReturn& r) {
            const std::vector<ReturnItem> lines = returnLines(lineRefsOf(r));
            m_totalQuantity += linesQuantity(lines);
            m_totalAmount += linesAmount(lines);
        });
    statusPanel->setText(QStringLiteral("顯示貨品數量: ") + QString::number(found));
}

void TSRListForm::selectReturn(dbReference<SaleReturn> ref) {
    // Column 0 holds the object id and the search starts at row 1, below the titles; when no row
    // matches, the selection is left as it was.
    const int row = cells().findRow(0, QString::number(ref.objectId()), 1);
    if (row > 0) cells().setRow(row);
}

void TSRListForm::insertActionExecute() {
    if (isPicker()) return;
    // 1. The editor's first width rows go in with what stands.
    TSRForm form(this);
    // Commits what stands before the editor runs. The editor stores each line and its stock at
    // once, so a later rollback drops only the editor's own work.
    database.commit();
    // 2.
    if (form.showModal() != mrOk) {
        database.rollback();
        return;
    }
    // 3.
    SaleReturn record;
    form.fillReturnFromForm(record);
    // 4. The editor refuses such a sale when it is chosen; its note may have been reopened
    // since.
    if (saleDeliveryOpen(record.so)) {
        showMessageBox(QStringLiteral("這銷售單未完成送貨, 不能使用退貨."), this);
        database.rollback();
        return;
    }
    // 5. .. 7.
    const dbReference<SaleReturn> ref = storeReturn(record);
    database.commit();
    openShopDrawer();
    // 8.
    queryReturns();
    selectReturn(ref);
}

void TSRListForm::updateActionExecute() {
    // 1.
    if (isPicker() || !updateAction->isEnabled()) return;
    const dbReference<SaleReturn> ref = selectedRecord<SaleReturn>();
    if (ref.isNull()) return;
    // 2. .. 5. What the stored lines refund before the editor changes any of them.
    TSRForm form(this);
    // The amount is read before showModal because the editor changes stored lines directly.
    // changeReturn then moves the drawer and points by the difference; for example, 200 before and
    // 150 after moves both by 50.
    double amountBefore = 0;
    {
        dbCursor<SaleReturn> returns;
        const SaleReturn* stored = returns.at(ref);
        amountBefore = returnAmount(*stored);
        form.showReturn(*stored);
    }
    form.returnRef = ref;
    database.commit();
    // 6.
    if (form.showModal() != mrOk) {
        database.rollback();
        return;
    }
    // 7. .. 9.
    SaleReturn changed;
    form.fillReturnFromForm(changed);
    const bool moved = changeReturn(ref, changed, amountBefore);
    database.commit();
    // The drawer opens only when changeReturn reports that money moved.
    if (moved) openShopDrawer();
    queryReturns();
    selectReturn(ref);
}

void TSRListForm::deleteActionExecute() {
    if (isPicker()) return;
    // 1., 2.
    const int row = selectedRow();
    const dbReference<SaleReturn> ref = selectedRecord<SaleReturn>();
    if (ref.isNull()) return;
    // 3.
    if (!confirmBox(QStringLiteral("刪除退貨銷售編號 '%1' 嗎?").arg(cells().cell(colSaleNumber, row)), this))
        return;
    // 4. .. 7.
    deleteReturn(ref);
    database.commit();
    openShopDrawer();
    queryReturns();
}

GridReport TSRListForm::printReport() {
    // Keeps the base report and adds the date range and the sums of the last query as its second
    // subtitle.
    GridReport report = ListWindowForm::printReport();
    report.subtitle2 = QStringLiteral("由 ") + dateText(fromDate->date()) + QStringLiteral(" 至 ") +
                       dateText(toDate->date()) + QStringLiteral("   總數量: ") +
                       QString::fromStdString(formatMoney2dp(m_totalQuantity)) + QStringLiteral("   總金額: ") +
                       QString::fromStdString(formatReal(m_totalAmount, -1));
    report.y = 150;
    return report;
}

void openSaleReturnList(TMainForm& main) {
    TSRListForm list(&main);
    // The employee's rights decide whether the insert, update and delete actions are usable.
    applyListRights(main, ListWindow::returns, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's returns window when
// the program loads.
namespace {
// The comma operator runs the registration during static initialization and stores true.
const bool returnListRegistered =
    (setMenuWindowOpener(MenuWindow::returns, [](TMainForm& main) { openSaleReturnList(main); }), true);
}  // namespace
