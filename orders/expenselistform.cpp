// The expense list (see expenselistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "expenselistform.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

#include "datestamp.h"
#include "drawermoves.h"
#include "expenseform.h"
#include "globals.h"
#include "mainform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/stringgrid.h"

namespace {

// The number typed in the dialog is another expense's ("編號已存在", the dialog comes back).
// A text that is no number is left to the dialog's own check.
bool numberTaken(TExpenseForm& form, dbReference<Expense> except = {}) {
    int32_t number = 0;
    if (!readWholeNumber(form.id->text(), number) || !expenseNumberTaken(number, except)) return false;
    showMessageBox(QStringLiteral("編號已存在"), &form);
    return true;
}

}  // namespace

TExpenseListForm::TExpenseListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("雜項支出列表"),
                             gridExpenseList,
                             // A long category name shows whole; the columns still
                             // print on a portrait page (under 700 px together).
                             {{QStringLiteral("日期"), 115},
                              {QStringLiteral("類別"), 130},
                              {QStringLiteral("編號"), 70},
                              {QStringLiteral("備註"), 275},
                              {QStringLiteral("支出"), 100}},
                             4,
                             4,
                             QStringLiteral("expense.htm")}) {
    const QDate today = momentOf(currentDateTime()).date();
    fromDate = addFilterDate(QStringLiteral("日期由:"), today.addDays(-30));
    toDate = addFilterDate(QStringLiteral("至"), today);
    category = addFilterCombo(QStringLiteral("類別:"));
    name = addFilterEdit(QStringLiteral("備註:"));
    finishFilters();
    totalAmount = new QLabel(QStringLiteral("總金額: 0"), filterPanel);
    newFilterLine();
    addFilter({}, totalAmount);
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    loadCategories();
    refreshGrid();
}

void TExpenseListForm::loadCategories(int position) {
    category->clear();
    category->addItem(QStringLiteral("所有"));
    dbCursor<ExpenseCategory> categories;
    if (categories.select() > 0)
        do category->addItem(fromRecord(categories.get()->name));
        while (categories.next());
    category->setCurrentIndex(position);
}

void TExpenseListForm::refreshGrid() {
    ListQuery q;
    q.dateRange("transDate", fromDate->date(), toDate->date());
    if (category->currentIndex() > 0)
        q.term().text("category!=null and category.name=").value(category->currentText());
    q.contains("name", name->text());
    double total = 0;
    fillGrid<Expense>(
        q,
        [](dbReference<Expense>, const Expense& e) {
            const QDateTime moment = momentOf(e.transDate);
            return QStringList{dateText(moment.date()) + QLatin1Char(' ') + moment.time().toString(QStringLiteral("hh:mm")),
                               recordNameOf(e.category), QString::number(e.id), fromRecord(e.name),
                               QString::fromStdString(formatReal(e.cost, -1))};
        },
        [&total](dbReference<Expense>, const Expense& e) { total += e.cost; });
    totalAmount->setText(QStringLiteral("總金額: ") + QString::fromStdString(formatReal(total, -1)));
}

void TExpenseListForm::afterDialog(const TExpenseForm& form) {
    if (form.categoriesChanged) loadCategories(form.category->currentIndex() + 1);
    refreshGrid();
    database.commit();
}

void TExpenseListForm::insertActionExecute() {
    if (isPicker()) return;
    TExpenseForm form(this);
    if (category->currentIndex() > 0) form.category->setCurrentIndex(category->currentIndex() - 1);
    form.id->setText(QString::number(nextExpenseNumber()));
    // A refused entry is told over the card, which stays open with what was typed.
    form.setOkCheck([&] {
        if (numberTaken(form)) return false;
        Expense expense;
        if (!form.fillExpenseFromForm(expense)) return false;
        const bool moved = insertExpense(expense);
        // The drawer opens only on a committed record.
        database.commit();
        if (moved) openShopDrawer();
        return true;
    });
    if (form.showModal() == mrOk) afterDialog(form);
}

void TExpenseListForm::updateActionExecute() {
    if (isPicker() || !updateAction->isEnabled()) return;
    const dbReference<Expense> ref = selectedRecord<Expense>();
    if (ref.isNull()) return;
    TExpenseForm form(this);
    {
        dbCursor<Expense> expenses;
        form.showExpense(*expenses.at(ref));
    }
    database.commit();
    // A refused entry is told over the card, which stays open with what was typed.
    form.setOkCheck([&] {
        // The card may have stood open while another window deleted the expense (or the purge
        // took it); its id may since name a record of another table.
        if (!isLiveRecordOf(ref)) {
            showMessageBox(QStringLiteral("這雜項支出已被刪除, 不能更改."), &form);
            return false;
        }
        if (numberTaken(form, ref)) return false;
        Expense changed;
        if (!form.fillExpenseFromForm(changed)) return false;
        // The drawer opens only when the balance moved by a cent or more.
        const bool moved = changeExpense(ref, changed);
        database.commit();
        if (moved) openShopDrawer();
        return true;
    });
    if (form.showModal() == mrOk) afterDialog(form);
}

void TExpenseListForm::deleteActionExecute() {
    if (isPicker()) return;
    const dbReference<Expense> ref = selectedRecord<Expense>();
    if (ref.isNull()) return;
    int32_t number = 0;
    {
        dbCursor<Expense> expenses;
        number = expenses.at(ref)->id;
    }
    if (!confirmBox(QStringLiteral("刪除雜項支出編號 '%1' 嗎?").arg(number), this)) return;
    const bool moved = deleteExpense(ref);
    database.commit();
    if (moved) openShopDrawer();
    refreshGrid();
    database.commit();
}

GridReport TExpenseListForm::printReport() {
    GridReport report = ListWindowForm::printReport();
    report.subtitle = windowTitle() + QLatin1Char(' ') + totalAmount->text();
    report.subtitle2 = QStringLiteral("由") + dateText(fromDate->date()) + QStringLiteral("至") + dateText(toDate->date());
    report.y = 150;
    return report;
}

void openExpenseList(TMainForm& main) {
    TExpenseListForm list(&main);
    applyListRights(main, ListWindow::expenses, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's expense window when
// the program loads.
namespace {
const bool expenseListRegistered =
    (setMenuWindowOpener(MenuWindow::expenses, [](TMainForm& main) { openExpenseList(main); }), true);
}  // namespace
