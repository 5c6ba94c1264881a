// The employee list (see employeelistform.h).
#include "employeelistform.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <string>

#include "documents.h"
#include "employeeform.h"
#include "globals.h"
#include "products.h"
#include "recordtext.h"
#include "sales.h"
#include "shareddialogs.h"
#include "typed.h"
#include "typedcursor.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"

namespace {

// Whether any record of T names employee.
template <class T>
bool refersTo(dbReference<Employee>& employee) {
    // Appends the employee reference as the value of the "employee=" condition; any single
    // matching record of T counts.
    dbQuery query("employee=");
    query.add(employee);
    dbCursor<T> records;
    return records.select(query) > 0;
}

// Whether an employee has the login number number.
bool idTaken(int32_t& number) {
    // Searches every employee, withdrawn ones included, so a withdrawn employee's number stays
    // taken.
    dbQuery query("id=");
    query.add(number);
    dbCursor<Employee> employees;
    return employees.select(query) > 0;
}

bool barcodeTaken(const std::string& code) {
    // Exact match on the whole barcode; the callers skip this for an empty barcode.
    dbQuery query("barcode=");
    query.add(code.c_str());
    dbCursor<Employee> employees;
    return employees.select(query) > 0;
}

}  // namespace

TEmployeeListForm::TEmployeeListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("員工列表"),
                             gridEmployeeList,
                             {{QStringLiteral("編號"), 60}, {QStringLiteral("名稱"), 300}, {QStringLiteral("電話"), 200}},
                             3,
                             -1,
                             QStringLiteral("employee.htm")}) {
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    id = addFilterEdit(QStringLiteral("編號:"));
    setNumberKind(id, NumberKind::code);
    name = addFilterEdit(QStringLiteral("名稱:"));
    finishFilters();
    // The grid is filled as soon as the list opens, with no filter typed, so it shows every
    // employee.
    queryEmployees();
}

void TEmployeeListForm::queryEmployees() {
    const QString idText = id->text().trimmed();
    int32_t number = 0;
    ListQuery query;
    if (!idText.isEmpty()) {
        // More digits than a login number has, or no number at all: nobody has it.
        if (!readWholeNumber(idText, number)) {
            showRecords({}, {});
            return;
        }
        // An exact number match; the name condition below is added to it, so both must hold when
        // both are given.
        query.term().text("id=").value(number);
    }
    query.contains("name", name->text());
    // Each row shows the login number, the name and the telephone.
    fillGrid<Employee>(query, [](dbReference<Employee>, const Employee& e) {
        return QStringList{QString::number(e.id), fromRecord(e.name), fromRecord(e.telephone)};
    });
}

void TEmployeeListForm::insertActionExecute() {
    if (isPicker()) return;
    TEmployeeForm card(this);
    {
        dbCursor<Employee> employees;
        // The next free number: the highest login number plus one, or 1 for an empty table; for
        // example a highest of 12 proposes 13.
        Employee* highest = employees.select("order by id desc") > 0 ? employees.first() : nullptr;
        card.id->setText(QString::number(highest ? highest->id + 1 : 1));
    }
    // A new employee starts with every right ticked.
    card.tickEveryRight();
    // A refused entry is told over the card, which stays open with what was typed.
    card.setOkCheck([&] {
        // The number and barcode are checked before readEmployee, so a taken number or barcode is
        // reported before the card's own field checks.
        int32_t number = card.id->text().trimmed().toInt();
        if (idTaken(number)) {
            showMessageBox(QStringLiteral("編號已存在"), &card);
            return false;
        }
        const std::string code = card.barcode->text().toStdString();
        if (!code.empty() && barcodeTaken(code)) {
            showMessageBox(QStringLiteral("條碼已存在"), &card);
            return false;
        }
        Employee record;
        if (!card.readEmployee(record)) return false;
        // Inserted, the grid refilled so that the new employee shows, and only then committed.
        insert(record);
        queryEmployees();
        database.commit();
        return true;
    });
    card.showModal();
}

void TEmployeeListForm::updateActionExecute() {
    if (isPicker() || !updateAction->isEnabled()) return;
    const dbReference<Employee> chosen = selectedRecord<Employee>();
    if (chosen.isNull()) return;
    TEmployeeForm card(this);
    {
        dbCursor<Employee> view;
        // The view cursor ends with the block, and the commit below ends the read, so no
        // transaction stays open while the card waits for the user.
        card.showEmployee(*view.at(chosen));
    }
    card.editedEmployee = chosen;
    database.commit();  // ends the read

    // A refused entry is told over the card, which stays open with what was typed.
    card.setOkCheck([&] {
        // Opened inside the check so each try reads the stored record afresh for update.
        dbCursor<Employee> employee(dbCursor<Employee>::dbCursorForUpdate);
        Employee* stored = employee.at(chosen);
        int32_t number = card.id->text().trimmed().toInt();
        // The employee's own number may stay; only a changed number must be free.
        if (number != stored->id && idTaken(number)) {
            showMessageBox(QStringLiteral("編號已存在"), &card);
            return false;
        }
        const std::string code = card.barcode->text().toStdString();
        // A stored barcode may be null, which is treated as an empty barcode.
        const std::string storedCode = stored->barcode ? stored->barcode : "";
        if (!code.empty() && code != storedCode && barcodeTaken(code)) {
            showMessageBox(QStringLiteral("條碼已存在"), &card);
            return false;
        }
        // readEmployee writes straight into the stored record; a refused read changes nothing, and
        // the card stays open.
        if (!card.readEmployee(*stored)) return false;
        employee.update();
        queryEmployees();
        database.commit();
        return true;
    });
    card.showModal();
}

void TEmployeeListForm::deleteActionExecute() {
    if (isPicker()) return;
    dbReference<Employee> chosen = selectedRecord<Employee>();
    if (chosen.isNull()) return;
    dbCursor<Employee> employee(dbCursor<Employee>::dbCursorForUpdate);
    Employee* stored = employee.at(chosen);
    // The user confirms first; only then are the records that still name the employee looked for.
    if (!confirmBox(QStringLiteral("刪除員工編號 '%1' 嗎?").arg(stored->id), this)) return;
    // The checks run in this order: stock corrections, sales, cash records, quotations; the first
    // kind found is the one named.
    if (refersTo<Stock>(chosen)) {
        showMessageBox(QStringLiteral("員工有存貨更正記錄, 不能刪除."), this);
        return;
    }
    if (refersTo<SaleOrder>(chosen)) {
        showMessageBox(QStringLiteral("員工有銷售記錄, 不能刪除."), this);
        return;
    }
    if (refersTo<Cash>(chosen)) {
        showMessageBox(QStringLiteral("員工有現金記錄, 不能刪除."), this);
        return;
    }
    if (refersTo<Quotation>(chosen)) {
        showMessageBox(QStringLiteral("員工有報價記錄, 不能刪除."), this);
        return;
    }
    // Deleting the employee who is logged in also clears currentEmployee.
    if (currentEmployee == chosen) currentEmployee = dbReference<Employee>();
    employee.remove();
    queryEmployees();
    database.commit();
}

dbReference<Employee> pickEmployee(QWidget* owner) {
    TEmployeeListForm list(owner);
    list.actionPanel->hide();
    if (list.showModal() != mrOk) return {};
    const int row = list.selectedRow();
    // A selected row of 0 gives a null reference, the same as cancelling.
    if (row == 0) return {};
    // Column 0 holds the record id, which becomes the reference.
    return dbReference<Employee>(list.cells().cell(0, row).toUInt());
}

dbReference<Employee> employeeWithNumber(const QString& text) {
    int32_t number = 0;
    // Text that is no whole number finds nobody; otherwise the first employee with that number is
    // returned.
    if (!readWholeNumber(text.trimmed(), number)) return {};
    dbQuery query("id=");
    query.add(number);
    dbCursor<Employee> employees;
    return employees.select(query) > 0 ? employees.currentRef() : dbReference<Employee>();
}
