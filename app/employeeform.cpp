// The employee card (see employeeform.h).
#include "employeeform.h"

#include "reportservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include "globals.h"
#include "labelwindow.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"

namespace {

// Login numbers are whole numbers of up to nine digits, so any of them fits the record.
constexpr int idDigits = 9;

// Builds a check list with every item enabled, user-checkable and unticked; the rows keep the
// order of items, so row i stands for bit i of the mask it edits.
QListWidget* checkList(const QStringList& items, QWidget* parent) {
    auto* list = new QListWidget(parent);
    for (const QString& item : items) {
        auto* row = new QListWidgetItem(item, list);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Unchecked);
    }
    return list;
}

}  // namespace

// Item i of this list is bit i of Employee.permission, so moving or inserting an item changes what
// every stored mask means; only the first 32 items can be stored.
const QStringList TEmployeeForm::permissionItems = {
    QStringLiteral("登入"),     QStringLiteral("銷售貨品"), QStringLiteral("銷售記錄"),
    QStringLiteral("採購貨品"), QStringLiteral("存貨更正"), QStringLiteral("客戶"),
    QStringLiteral("供應商"),   QStringLiteral("貨品"),     QStringLiteral("員工"),
    QStringLiteral("報表"),     QStringLiteral("系統設定"), QStringLiteral("雜項支出"),
    QStringLiteral("現金管理"), QStringLiteral("銷售簡報"), QStringLiteral("送貨管理"),
    QStringLiteral("退貨管理"), QStringLiteral("報價管理"),
};
// Bit i of Employee.addPermission; this list is shorter than permissionItems, so the same bit
// number names a different item in each list.
const QStringList TEmployeeForm::addPermissionItems = {
    QStringLiteral("銷售記錄"), QStringLiteral("採購貨品"), QStringLiteral("存貨更正"),
    QStringLiteral("客戶"),     QStringLiteral("供應商"),   QStringLiteral("貨品"),
    QStringLiteral("員工"),     QStringLiteral("雜項支出"), QStringLiteral("現金管理"),
    QStringLiteral("退貨管理"), QStringLiteral("報價管理"),
};
// Bit i of Employee.updatePermission; "貨品成本" and "送貨管理" appear here but not among the add items.
const QStringList TEmployeeForm::updatePermissionItems = {
    QStringLiteral("採購貨品"), QStringLiteral("客戶"),     QStringLiteral("供應商"),
    QStringLiteral("貨品"),     QStringLiteral("員工"),     QStringLiteral("雜項支出"),
    QStringLiteral("現金管理"), QStringLiteral("貨品成本"), QStringLiteral("送貨管理"),
    QStringLiteral("退貨管理"), QStringLiteral("報價管理"),
};
// The delete list reuses the add items, so bit i of deletePermission names the same item as bit i
// of addPermission.
const QStringList TEmployeeForm::deletePermissionItems = TEmployeeForm::addPermissionItems;

void openEmployeeHelp(QWidget* owner) {
    showHelpPage(QStringLiteral("employee.htm"), owner);
}

// Builds every control, binds the four actions to their keys and buttons, lays out the fields on
// the left and the four rights lists on the right, and sets the tab order through the fields.
TEmployeeForm::TEmployeeForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("員工表格"));
    setEnterMovesFocus(true);

    id = new QLineEdit(this);
    // Only digits, at most idDigits of them, so the largest typed number, 999999999, stays below
    // the int32 limit and toInt in readEmployee cannot overflow.
    id->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(idDigits)), id));
    name = new QLineEdit(this);
    password = new QLineEdit(this);
    setPasswordMode(password, true);
    verify = new QLineEdit(this);
    setPasswordMode(verify, true);
    telephone = new QLineEdit(this);
    barcode = new QLineEdit(this);
    // The login barcode is hidden like the password, since it logs the employee in too.
    setPasswordMode(barcode, true);
    address = new QPlainTextEdit(this);
    remark = new QPlainTextEdit(this);
    hkid = new QLineEdit(this);
    // The validator lets up to three digits through, so 150 can be typed; readEmployee is what
    // refuses anything above 100.
    commission = new QLineEdit(QStringLiteral("0"), this);
    commission->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}")), commission));
    // The number, the card, the password, the phone and the identity card are codes; the
    // commission is a percentage of the profit.
    for (QLineEdit* box : {id, password, verify, telephone, barcode, hkid}) setNumberKind(box, NumberKind::code);
    setNumberKind(commission, NumberKind::rate);
    // The employee's number, card and password may all be scanned off a card; a code scanned
    // into the commission or a name is refused.
    for (QLineEdit* box : {id, password, verify, barcode, hkid}) setCodeBox(box);
    removed = new QCheckBox(QStringLiteral("己刪除"), this);
    productCost = new QCheckBox(QStringLiteral("可查看貨品成本"), this);
    // Ticked for a new card; showEmployee replaces it with the stored value.
    productCost->setChecked(true);

    permission = checkList(permissionItems, this);
    permission->setFlow(QListView::TopToBottom);
    // With top-to-bottom flow and wrapping, the items fill one column and continue in the next.
    permission->setWrapping(true);  // in two columns
    permission->setResizeMode(QListView::Adjust);
    addPermission = checkList(addPermissionItems, this);
    updatePermission = checkList(updatePermissionItems, this);
    deletePermission = checkList(deletePermissionItems, this);

    // autoDefault is off so that Enter, which moves focus on this form, never presses a button.
    auto button = [this](const QString& caption = {}) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        return b;
    };
    uSave = button();
    uCancel = button();
    poPrint = button();
    helpButton = button();
    productButton = button(QStringLiteral("員工銷售報表"));
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    printAction = new Action(this, QStringLiteral("列印條碼 F11"), Qt::Key_F11);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    saveAction->bind(uSave);
    cancelAction->bind(uCancel);
    printAction->bind(poPrint);
    helpAction->bind(helpButton);
    connect(productButton, &QPushButton::clicked, this, [this] { productButtonClick(); });

    // Enter in the removed box moves on like in the edits; the two multi-line boxes keep it
    // as a new line.
    setKeyHandler(removed, [this](QKeyEvent& event) {
        // Returning false leaves every other key to the check box; Enter and the keypad's Enter
        // are consumed after moving focus.
        if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
        focusNextControl();
        return true;
    });

    auto* fields = new QGridLayout;
    int row = 0;
    // row is captured by reference, so each call takes the next grid row; an after widget, such as
    // the commission's hint, goes in column 2.
    auto addField = [&](const char* caption, QWidget* field, QWidget* after = nullptr) {
        fields->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        fields->addWidget(field, row, 1);
        if (after) fields->addWidget(after, row, 2);
        ++row;
    };
    addField("員工編號:", id);
    addField("員工姓名:", name);
    addField("密碼:", password);
    addField("密碼確認:", verify);
    addField("聯絡電話:", telephone);
    addField("登入條碼:", barcode);
    addField("地址:", address);
    addField("備註:", remark);
    addField("身分證:", hkid);
    addField("利潤佣金:", commission, new QLabel(QStringLiteral("(例如5 代表 5%)"), this));
    // The two check boxes take the two rows below the last field, in the edit column, without
    // labels.
    fields->addWidget(removed, row, 1);
    fields->addWidget(productCost, row + 1, 1);

    auto* rights = new QGridLayout;
    rights->addWidget(new QLabel(QStringLiteral("用戶權限:"), this), 0, 0);
    rights->addWidget(new QLabel(QStringLiteral("使用"), this), 1, 0);
    rights->addWidget(permission, 2, 0);
    rights->addWidget(new QLabel(QStringLiteral("加入"), this), 1, 1);
    rights->addWidget(addPermission, 2, 1);
    rights->addWidget(new QLabel(QStringLiteral("更改"), this), 1, 2);
    rights->addWidget(updatePermission, 2, 2);
    rights->addWidget(new QLabel(QStringLiteral("刪除/注銷"), this), 1, 3);
    rights->addWidget(deletePermission, 2, 3);
    // The use list gets twice the width of each of the other three, as its items wrap into two
    // columns.
    rights->setColumnStretch(0, 2);
    for (int column = 1; column < 4; ++column) rights->setColumnStretch(column, 1);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {uSave, uCancel, poPrint, productButton, helpButton}) buttons->addWidget(b);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(rights, 2);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // The tab chain follows the order of the fields on screen, from the number down to the product
    // cost box.
    setTabOrder(id, name);
    setTabOrder(name, password);
    setTabOrder(password, verify);
    setTabOrder(verify, telephone);
    setTabOrder(telephone, barcode);
    setTabOrder(barcode, address);
    setTabOrder(address, remark);
    setTabOrder(remark, hkid);
    setTabOrder(hkid, commission);
    setTabOrder(commission, removed);
    setTabOrder(removed, productCost);

    // Null until the employee list sets the chosen employee for a change; productButtonClick
    // refuses the report while it is null.
    editedEmployee = dbReference<Employee>();
    const QScreen* screen = QApplication::primaryScreen();
    // Maximized only on a primary screen of exactly 800 by 600; resize still sets the normal size
    // of 900 by 560.
    if (screen && screen->size() == QSize(800, 600)) setWindowState(windowState() | Qt::WindowMaximized);
    resize(900, 560);
}

// -1 has all 32 bits set, so showMask ticks every item of each list.
void TEmployeeForm::tickEveryRight() {
    for (QListWidget* list : {permission, addPermission, updatePermission, deletePermission})
        showMask(list, -1);
}

// Builds the mask in an unsigned value so that setting bit 31 does not overflow; for example items
// 0 and 2 ticked give 5.
int32_t TEmployeeForm::maskOf(const QListWidget* list) {
    uint32_t mask = 0;
    for (int i = 0; i < list->count() && i < 32; ++i)
        if (list->item(i)->checkState() == Qt::Checked) mask |= uint32_t(1) << i;
    return int32_t(mask);
}

// The reverse of maskOf: mask 5 ticks items 0 and 2 and unticks all others; bits beyond the list's
// count are ignored.
void TEmployeeForm::showMask(QListWidget* list, int32_t mask) {
    for (int i = 0; i < list->count() && i < 32; ++i)
        list->item(i)->setCheckState((uint32_t(mask) >> i) & 1 ? Qt::Checked : Qt::Unchecked);
}

// The password also goes into verify, so a card saved without touching the password passes the
// verify check in saveActionExecute.
void TEmployeeForm::showEmployee(const Employee& record) {
    id->setText(QString::number(record.id));
    commission->setText(QString::number(record.commission));
    name->setText(fromRecord(record.name));
    password->setText(fromRecord(record.password));
    verify->setText(fromRecord(record.password));
    barcode->setText(fromRecord(record.barcode));
    telephone->setText(fromRecord(record.telephone));
    address->setPlainText(fromRecord(record.address));
    remark->setPlainText(fromRecord(record.remark));
    hkid->setText(fromRecord(record.hkid));
    removed->setChecked(record.removed);
    productCost->setChecked(record.productCost);
    showMask(permission, record.permission);
    showMask(addPermission, record.addPermission);
    showMask(updatePermission, record.updatePermission);
    showMask(deletePermission, record.deletePermission);
}

// Checks only that a number was typed and that the password has at least four characters, counted
// as QString characters; "abc" is refused, "abcd" passes.
bool TEmployeeForm::checkLogin() {
    if (id->text().trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("登入ID錯誤"), this);
        id->setFocus();
        return false;
    }
    // Unlike a missing number, this refusal leaves the focus where it was.
    if (password->text().size() <= 3) {
        showMessageBox(QStringLiteral("密碼字串必須四個或以上."), this);
        return false;
    }
    return true;
}

bool TEmployeeForm::readEmployee(Employee& record) {
    if (!checkLogin()) return false;
    bool idOk = false;
    // checkLogin has already refused an empty box, and the validator allows digits only, so toInt
    // fails here only on text the validator did not see.
    const int32_t number = id->text().trimmed().toInt(&idOk);
    if (!idOk) {
        showMessageBox(QStringLiteral("登入ID錯誤"), this);
        id->setFocus();
        return false;
    }
    bool percentOk = false;
    // An empty box fails toInt and is refused with the range message; "5" gives 5, meaning 5 per
    // cent.
    const int percent = commission->text().trimmed().toInt(&percentOk);
    if (!percentOk || percent < 0 || percent > 100) {
        showMessageBox(QStringLiteral("利潤佣金必須是 0 至 100 的整數."), this);
        commission->setFocus();
        return false;
    }
    // Every check comes before the first field is assigned, so a refused read leaves record
    // untouched; the temporary std::string of each text is handed to textPool, and the record
    // keeps what textPool.add returns.
    auto pooled = [this](const QString& text) { return textPool.add(text.toStdString()); };
    record.id = number;
    record.name = pooled(name->text());
    record.telephone = pooled(telephone->text());
    record.address = pooled(address->toPlainText());
    record.barcode = pooled(barcode->text());
    record.password = pooled(password->text());
    record.remark = pooled(remark->toPlainText());
    record.removed = removed->isChecked();
    record.productCost = productCost->isChecked();
    // percent is between 0 and 100 here, inside the range of int8_t.
    record.commission = int8_t(percent);
    record.hkid = pooled(hkid->text());
    record.permission = maskOf(permission);
    record.addPermission = maskOf(addPermission);
    record.updatePermission = maskOf(updatePermission);
    record.deletePermission = maskOf(deletePermission);
    return true;
}

// Checks the login fields and that both password boxes match; the commission, the number's and
// barcode's uniqueness and the storing are left to the caller's check.
void TEmployeeForm::saveActionExecute() {
    if (!checkLogin()) return;
    if (password->text() != verify->text()) {
        showMessageBox(QStringLiteral("確認密碼錯誤."), this);
        verify->selectAll();
        verify->setFocus();
        return;
    }
    setModalResult(mrOk);
}

void TEmployeeForm::cancelActionExecute() { setModalResult(mrCancel); }

// The label window gets three lines: the number with its caption, the name with its caption, and
// the bare login barcode.
void TEmployeeForm::printActionExecute() {
    openLabelWindow(this, LabelKind::employee,
                    {QStringLiteral("員工編號: ") + id->text(), QStringLiteral("員工名稱: ") + name->text(),
                     barcode->text()});
}

void TEmployeeForm::helpActionExecute() { openEmployeeHelp(this); }

// A new employee has no stored record yet, so the report is offered only for a card opened from a
// stored employee.
void TEmployeeForm::productButtonClick() {
    if (editedEmployee.isNull()) {
        showMessageBox(QStringLiteral("請先儲存新員工, 再用「更改」開啟員工表格, 才可查看員工銷售報表."), this);
        return;
    }
    // The report service may have no employeeReport installed; the button then does nothing.
    if (reportServices().employeeReport) reportServices().employeeReport(this, editedEmployee);
}
