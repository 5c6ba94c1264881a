// The employee list (see employeelistform.h).
#include "employeelistform.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <string>

#include "columnwidths.h"
#include "documents.h"
#include "employeeform.h"
#include "globals.h"
#include "gridexport.h"
#include "gridreport.h"
#include "products.h"
#include "recordtext.h"
#include "sales.h"
#include "shareddialogs.h"
#include "typed.h"
#include "typedcursor.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/stringgridview.h"
#include "zekexcel.h"

namespace {

constexpr int columnCount = 4;
const int designWidths[columnCount] = {1, 60, 300, 200};

// Whether any record of T names employee.
template <class T>
bool refersTo(dbReference<Employee>& employee) {
    dbQuery query("employee=");
    query.add(employee);
    dbCursor<T> records;
    return records.select(query) > 0;
}

// Whether an employee has the login number number.
bool idTaken(int32_t& number) {
    dbQuery query("id=");
    query.add(number);
    dbCursor<Employee> employees;
    return employees.select(query) > 0;
}

bool barcodeTaken(const std::string& code) {
    dbQuery query("barcode=");
    query.add(code.c_str());
    dbCursor<Employee> employees;
    return employees.select(query) > 0;
}

}  // namespace

TEmployeeListForm::TEmployeeListForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("員工列表"));
    resize(800, 560);
    setWindowState(windowState() | Qt::WindowMaximized);

    actionPanel = new QWidget(this);
    auto button = [this](QWidget* parent) {
        auto* b = new QPushButton(parent);
        b->setAutoDefault(false);
        return b;
    };
    insertButton = button(actionPanel);
    updateButton = button(actionPanel);
    deleteButton = button(actionPanel);
    printButton = button(actionPanel);
    exportButton = button(actionPanel);
    closeButton = button(this);
    helpButton = button(this);
    insertAction = new Action(this, QStringLiteral("加入 F2"), Qt::Key_F2);
    updateAction = new Action(this, QStringLiteral("更改 F3"), Qt::Key_F3);
    deleteAction = new Action(this, QStringLiteral("刪除 F4"), Qt::Key_F4);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    exportAction = new Action(this, QStringLiteral("輸出 F5"), Qt::Key_F5);
    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    insertAction->onExecute([this] { insertActionExecute(); });
    updateAction->onExecute([this] { updateActionExecute(); });
    deleteAction->onExecute([this] { deleteActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    exportAction->onExecute([this] { exportActionExecute(); });
    closeAction->onExecute([this] { closeActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    insertAction->bind(insertButton);
    updateAction->bind(updateButton);
    deleteAction->bind(deleteButton);
    printAction->bind(printButton);
    exportAction->bind(exportButton);
    closeAction->bind(closeButton);
    helpAction->bind(helpButton);

    // Login numbers are whole numbers: the filter takes digits only.
    id = new QLineEdit(this);
    id->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), id));
    name = new QLineEdit(this);
    searchButton = new QPushButton(QStringLiteral("尋找"), this);
    searchButton->setAutoDefault(false);
    connect(searchButton, &QPushButton::clicked, this, [this] { queryEmployees(); });
    for (QLineEdit* filter : {id, name})
        setKeyHandler(filter, [this](QKeyEvent& event) {
            if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
            queryEmployees();
            return true;
        });

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(columnCount);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("編號"), QStringLiteral("名稱"),
                      QStringLiteral("電話")});
    for (int c = 0; c < columnCount; ++c) g.setColWidth(c, designWidths[c]);
    connect(grid, &StringGridView::cellDoubleClicked, this,
            [this](int col, int row) { gridDblClick(col, row); });
    setKeyHandler(grid, [this](QKeyEvent& event) { return gridKeyPress(event); });

    SaveDialog2 = new FileDialog(this, FileDialog::save);
    // Workbooks are written as .xlsx, which every spreadsheet program opens.
    SaveDialog2->setFilter(QStringLiteral("Excel File|*.xlsx"));
    SaveDialog2->setDefaultExt(QStringLiteral(".xlsx"));

    auto* panelLayout = new QHBoxLayout(actionPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {insertButton, updateButton, deleteButton, printButton, exportButton})
        panelLayout->addWidget(b);
    auto* tools = new QHBoxLayout;
    tools->addWidget(actionPanel);
    tools->addWidget(closeButton);
    tools->addWidget(helpButton);
    tools->addStretch();
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("編號:"), this));
    filters->addWidget(id);
    filters->addWidget(new QLabel(QStringLiteral("名稱:"), this));
    filters->addWidget(name);
    filters->addWidget(searchButton);
    filters->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(filters);
    layout->addWidget(grid, 1);

    // Saved widths, or the design widths saved as the grid's first rows (committed with the
    // next change).
    restoreColumnWidths(g, gridEmployeeList, columnCount);
    queryEmployees();
}

StringGrid& TEmployeeListForm::cells() { return grid->grid(); }

bool TEmployeeListForm::managing() const { return !actionPanel->isHidden(); }

unsigned TEmployeeListForm::selectedRecord() {
    int row = cells().selection().top;
    if (row < 1) return 0;
    return cells().cell(0, row).toUInt();
}

void TEmployeeListForm::queryEmployees() {
    const QString idText = id->text().trimmed();
    const QString nameText = name->text().trimmed();
    bool idOk = false;
    int32_t number = idText.toInt(&idOk);
    std::string pattern = "%" + nameText.toStdString() + "%";

    dbQuery query;
    bool any = false;
    if (!idText.isEmpty()) {
        query.add("id=").add(number);
        any = true;
    }
    if (!nameText.isEmpty()) {
        query.add(any ? "and name like" : "name like").add(pattern.c_str());
        any = true;
    }

    StringGrid& g = cells();
    g.setRowCount(1);
    dbCursor<Employee> employees;
    int found = any ? employees.select(query) : employees.select();
    if (!idText.isEmpty() && !idOk) found = 0;  // more digits than a login number has
    if (found > 0)
        for (Employee* e = employees.first(); e; e = employees.next())
            g.appendRow({QString::number(employees.currentRef().objectId()), QString::number(e->id),
                         fromRecord(e->name), fromRecord(e->telephone)});
}

void TEmployeeListForm::insertActionExecute() {
    if (!managing()) return;
    TEmployeeForm card(this);
    {
        dbCursor<Employee> employees;
        Employee* highest = employees.select("order by id desc") > 0 ? employees.first() : nullptr;
        card.id->setText(QString::number(highest ? highest->id + 1 : 1));
    }
    card.tickEveryRight();
    while (card.showModal() == mrOk) {
        int32_t number = card.id->text().trimmed().toInt();
        if (idTaken(number)) {
            showMessageBox(QStringLiteral("編號已存在"), &card);
            continue;
        }
        const std::string code = card.barcode->text().toStdString();
        if (!code.empty() && barcodeTaken(code)) {
            showMessageBox(QStringLiteral("條碼已存在"), &card);
            continue;
        }
        Employee record;
        if (!card.readEmployee(record)) continue;
        insert(record);
        queryEmployees();
        database.commit();
        break;
    }
}

void TEmployeeListForm::updateActionExecute() {
    if (!managing() || !updateAction->isEnabled()) return;
    const dbReference<Employee> chosen(selectedRecord());
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    TEmployeeForm card(this);
    {
        dbCursor<Employee> view;
        card.showEmployee(*view.at(chosen));
    }
    card.editedEmployee = chosen;
    database.commit();  // ends the read

    while (card.showModal() == mrOk) {
        dbCursor<Employee> employee(dbCursor<Employee>::dbCursorForUpdate);
        Employee* stored = employee.at(chosen);
        int32_t number = card.id->text().trimmed().toInt();
        if (number != stored->id && idTaken(number)) {
            showMessageBox(QStringLiteral("編號已存在"), &card);
            continue;
        }
        const std::string code = card.barcode->text().toStdString();
        const std::string storedCode = stored->barcode ? stored->barcode : "";
        if (!code.empty() && code != storedCode && barcodeTaken(code)) {
            showMessageBox(QStringLiteral("條碼已存在"), &card);
            continue;
        }
        if (!card.readEmployee(*stored)) continue;
        employee.update();
        queryEmployees();
        database.commit();
        break;
    }
}

void TEmployeeListForm::deleteActionExecute() {
    if (!managing()) return;
    dbReference<Employee> chosen(selectedRecord());
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    dbCursor<Employee> employee(dbCursor<Employee>::dbCursorForUpdate);
    Employee* stored = employee.at(chosen);
    if (!confirmBox(QStringLiteral("刪除員工編號 '%1' 嗎?").arg(stored->id), this)) return;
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
    if (currentEmployee == chosen) currentEmployee = dbReference<Employee>();
    employee.remove();
    queryEmployees();
    database.commit();
}

void TEmployeeListForm::printActionExecute() {
    if (!managing()) return;
    GridReport report = listGridReport(*this, cells());
    report.x = 50;
    report.y = 130;
    report.lastTextCol = -1;
    report.landscapeThreshold = 700;
    report.beforeShow = [] { database.commit(); };
    showGridReport(this, report);
}

void TEmployeeListForm::exportActionExecute() {
    if (!managing()) return;
    StringGrid& g = cells();
    if (g.rowCount() == 0) {
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }
    if (!SaveDialog2->Execute()) return;
    exportGridToWorkbook(this, SaveDialog2->FileName, g, 0);
}

void TEmployeeListForm::closeActionExecute() {
    if (managing()) updateStoredColumnWidths(cells(), gridEmployeeList, columnCount);
    setModalResult(mrCancel);
}

void TEmployeeListForm::helpActionExecute() { openEmployeeHelp(this); }

void TEmployeeListForm::gridDblClick(int col, int row) {
    if (row == 0 || col == 0) return;
    if (managing()) {
        updateActionExecute();
    } else if (cells().selection().top >= 1) {
        setModalResult(mrOk);
    }
}

bool TEmployeeListForm::gridKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    if (managing())
        updateActionExecute();
    else if (cells().selection().top >= 1)
        setModalResult(mrOk);
    return true;
}
