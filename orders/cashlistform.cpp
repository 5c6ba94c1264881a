// The cash list (see cashlistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "cashlistform.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <climits>

#include "cashform.h"
#include "datestamp.h"
#include "drawermoves.h"
#include "globals.h"
#include "mainform.h"
#include "moneytext.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "namedrecords.h"

namespace {

QString moneyText(double amount) { return QString::fromStdString(formatMoney(formatReal(amount, -1))); }

// Writes the number and name of employee into the dialog's boxes; nothing for none.
void showEmployee(TCashForm& form, dbReference<Employee> employee) {
    if (!isLiveRecordOf(employee)) return;
    dbCursor<Employee> employees;
    const Employee* e = employees.at(employee);
    form.employee_id->setText(QString::number(e->id));
    form.employee_name->setText(fromRecord(e->name));
}

}  // namespace

TCashListForm::TCashListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("現金管理列表"),
                             gridCashList,
                             {{QStringLiteral("日期"), 100},
                              {QStringLiteral("員工編號"), 80},
                              {QStringLiteral("員工名稱"), 100},
                              {QStringLiteral("備註"), 300},
                              // Room for 1,234,567.89 at the list's 16-pixel font.
                              {QStringLiteral("金額"), 120}},
                             4,
                             4,
                             QStringLiteral("cash.htm")}) {
    const QDate today = momentOf(currentDateTime()).date();
    fromDate = addFilterDate(QStringLiteral("日期由:"), today.addDays(-30));
    toDate = addFilterDate(QStringLiteral("至"), today);
    remark = addFilterEdit(QStringLiteral("備註:"));
    balance = new QLabel(filterPanel);
    balance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    balance->setMinimumWidth(120);
    addFilter(QStringLiteral("現金結餘:"), balance);
    finishFilters();

    // The cash list keeps the window's own font, a lower row than the other lists and its
    // amounts clear of the grid line.
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(16);
    cells().setFont(font);
    cells().setDefaultRowHeight(20);
    cells().setRightMargin(5);
    // No export here: the action stays without its button, so F5 does nothing.
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    exportAction->setVisible(false);

    showBalance();
    refreshGrid();
}

void TCashListForm::showBalance() { balance->setText(moneyText(drawerBalance())); }

void TCashListForm::refreshGrid() {
    ListQuery q;
    q.dateRange("transDate", fromDate->date(), toDate->date());
    q.contains("remark", remark->text());
    q.orderByAscending("transDate");
    fillGrid<Cash>(q, [](dbReference<Cash>, const Cash& c) {
        QString id, name;
        if (isLiveRecordOf(c.employee)) {
            dbCursor<Employee> employees;
            const Employee* e = employees.at(c.employee);
            id = QString::number(e->id);
            name = fromRecord(e->name);
        }
        return QStringList{momentOf(c.transDate).date().toString(QStringLiteral("yyyy/MM/dd")), id, name,
                           fromRecord(c.remark), moneyText(c.amount)};
    });
    database.commit();
}

void TCashListForm::insertActionExecute() {
    if (isPicker()) return;
    TCashForm form(this);
    showEmployee(form, currentEmployee);
    if (form.showModal() != mrOk) return;
    Cash record;
    form.fillCashFromForm(record);
    record.employee = currentEmployee;
    insertCash(record);
    finishDrawerCommand();
}

void TCashListForm::updateActionExecute() {
    if (isPicker() || !updateAction->isEnabled()) return;
    const dbReference<Cash> ref = selectedRecord<Cash>();
    if (ref.isNull()) return;
    TCashForm form(this);
    {
        dbCursor<Cash> records;
        const Cash stored = *records.at(ref);
        showEmployee(form, stored.employee);
        form.showCash(stored);
    }
    database.commit();
    if (form.showModal() != mrOk) return;
    // The dialog may have stood open while another window deleted the record (or the purge
    // took it); its id may since name a record of another table.
    if (!isLiveRecordOf(ref)) {
        showMessageBox(QStringLiteral("這現金記錄已被刪除, 不能更改."), this);
        refreshGrid();
        return;
    }
    Cash changed;
    form.fillCashFromForm(changed);
    // Whoever made the change answers for the record now.
    changed.employee = currentEmployee;
    changeCash(ref, changed);
    finishDrawerCommand();
}

void TCashListForm::deleteActionExecute() {
    if (isPicker()) return;
    const int row = selectedRow();
    const dbReference<Cash> ref = selectedRecord<Cash>();
    if (ref.isNull()) return;
    if (!confirmBox(QStringLiteral("刪除 '%1' 的資料嗎?").arg(cells().cell(colDate, row)), this)) return;
    deleteCash(ref);
    finishDrawerCommand();
}

void TCashListForm::finishDrawerCommand() {
    // The drawer opens only on a committed record, so it never opens for money the
    // records do not show.
    database.commit();
    showBalance();
    openShopDrawer();
    refreshGrid();
}

GridReport TCashListForm::printReport() {
    GridReport report = ListWindowForm::printReport();
    report.landscapeThreshold = INT_MAX;  // portrait whatever the widths
    return report;
}

void openCashList(TMainForm& main) {
    TCashListForm list(&main);
    applyListRights(main, ListWindow::cash, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's cash window when
// the program loads.
namespace {
const bool cashListRegistered =
    (setMenuWindowOpener(MenuWindow::cash, [](TMainForm& main) { openCashList(main); }), true);
}  // namespace
