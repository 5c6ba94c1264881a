// The delivery note window: construction, the note into and out of the window, save,
// cancel, the deposit and the install controls (see deliveryform.h).
#include "deliveryform.h"

#include "typedcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "columnwidths.h"
#include "datestamp.h"
#include "listquery.h"
#include "moneytext.h"
#include "listedrecord.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgridview.h"

namespace {

// Each entry pairs a header with a starting width; setUpGrid writes them into the grid's row 0
// before the stored widths replace them.
struct ColumnDesign {
    const char* header;
    int width;
};
// The code column holds a 13-digit barcode; the ID column is the line's object id, of no use
// to the reader.
constexpr ColumnDesign columnDesign[TDeliveryForm::columnCount] = {
    {"ID", 1},    {"貨品條碼", 120}, {"貨品名稱", 300}, {"單位", 60}, {"數量", 60},
    {"單價", 60}, {"總金額", 70},    {"實收", 70},      {"折扣", 0},
};

// A stored width below this hides its column.
constexpr int narrowestShownColumn = 5;

// showDelivery keeps the texts made here so amountsToSave can tell whether a box was edited since.
QString amountText(double amount) { return QString::fromStdString(formatReal(amount, -1)); }

// Hours and minutes with leading zeros, the form typedTime reads back: 9:05 shows as "09:05".
QString hhmm(const QTime& time) { return time.toString(QStringLiteral("hh:mm")); }

QDateTimeEdit* datePicker(QWidget* parent) {
    auto* picker = new QDateTimeEdit(parent);
    // The picker keeps the time of day of what it is given; it shows the date only.
    useProgramDateForm(picker, false);
    return picker;
}

// The label goes in column and the field in column + 1 across span columns; the field is returned
// so a call can build and place it in one step.
QWidget* labelled(QGridLayout* grid, int row, int column, const QString& label, QWidget* field,
                  int span = 1) {
    grid->addWidget(new QLabel(label), row, column);
    grid->addWidget(field, row, column + 1, 1, span);
    return field;
}

// Items are added in the table's select-all order, so an item's index is the record's row for
// recordAtRow; an empty table leaves the combo with no current item (index -1).
template <class T>
void fillNames(QComboBox& combo) {
    combo.clear();
    dbCursor<T> records;
    if (records.select() > 0)
        for (const T* r = records.first(); r; r = records.next()) combo.addItem(fromRecord(r->name));
    if (combo.count() > 0) combo.setCurrentIndex(0);
}

}  // namespace

// The text is trimmed and parsed as money; a failure shows "數字錯誤." and returns nothing, so each
// caller only has to stop.
std::optional<double> deliveryAmount(const QLineEdit* box, QWidget* owner) {
    try {
        return parseMoney(box->text().trimmed().toStdString());
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("數字錯誤."), owner);
        return std::nullopt;
    }
}

// The order matters: textBuffer must exist before any text is stored, and buildControls creates
// every widget that setUpGrid, the dates and fillCombos then use.
TDeliveryForm::TDeliveryForm(QWidget* owner) : Form(owner) {
    // 1.
    textBuffer = std::make_unique<zenkaBuffer>();
    saleRef = dbReference<SaleOrder>();
    buildControls();
    // 2. On the smallest counter screens the window takes the whole screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->size() == QSize(800, 600))
        setWindowState(windowState() | Qt::WindowMaximized);
    // 3, 4.
    setUpGrid();
    // 5.
    const QDateTime now = environment().now();
    transDate->setDateTime(now);
    installDate->setDateTime(now);
    completeDate->setDateTime(now);
    saleDate->setDateTime(now);
    // The install time gets now's hh:mm, replacing the "12:00" that buildControls put in.
    installTime->setText(hhmm(now.time()));
    // 6.
    categoriesChanged = false;
    // categoriesChanged starts false here; only the category buttons set it.
    fillCombos();
    // 7.
    customerRef = dbReference<Customer>();
}

TDeliveryForm::~TDeliveryForm() = default;

void TDeliveryForm::buildControls() {
    setWindowTitle(QStringLiteral("送貨單表格"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(980, 700);
    setEnterMovesFocus(true);

    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    layout->addLayout(head);

    // The note: numbers, dates, slot and category.
    id = upperCaseEdit(this);
    labelled(head, 0, 0, QStringLiteral("送貨單編號:"), id);
    invoicePanel = new QWidget(this);
    auto* invoiceRow = new QHBoxLayout(invoicePanel);
    invoiceRow->setContentsMargins(0, 0, 0, 0);
    invoice = upperCaseEdit(invoicePanel);
    invoiceRow->addWidget(new QLabel(QStringLiteral("銷售編號:")));
    invoiceRow->addWidget(invoice, 1);
    head->addWidget(invoicePanel, 0, 2, 1, 2);
    saleDate = datePicker(this);
    labelled(head, 0, 4, QStringLiteral("銷售日期:"), saleDate);

    transDate = datePicker(this);
    labelled(head, 1, 0, QStringLiteral("送貨日期:"), transDate);
    period = new QComboBox(this);
    XiButton1 = new QPushButton(QStringLiteral("加"), this);
    XiButton2 = new QPushButton(QStringLiteral("刪"), this);
    XiButton3 = new QPushButton(QStringLiteral("改"), this);
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(period, 1);
    for (QPushButton* b : {XiButton1, XiButton2, XiButton3}) periodRow->addWidget(b);
    head->addWidget(new QLabel(QStringLiteral("送貨時段:")), 1, 2);
    head->addLayout(periodRow, 1, 3);
    category = new QComboBox(this);
    addCat = new QPushButton(QStringLiteral("加"), this);
    deleteCat = new QPushButton(QStringLiteral("刪"), this);
    editCat = new QPushButton(QStringLiteral("改"), this);
    auto* categoryRow = new QHBoxLayout;
    categoryRow->addWidget(category, 1);
    for (QPushButton* b : {addCat, deleteCat, editCat}) categoryRow->addWidget(b);
    head->addWidget(new QLabel(QStringLiteral("送貨類別:")), 1, 4);
    head->addLayout(categoryRow, 1, 5);
    // None of the six small buttons is auto-default, so Enter in a field does not press one of
    // them.
    for (QPushButton* b : {XiButton1, XiButton2, XiButton3, addCat, deleteCat, editCat}) {
        b->setAutoDefault(false);
        b->setFixedWidth(32);
    }

    needInstall = new QCheckBox(QStringLiteral("安裝日期:"), this);
    head->addWidget(needInstall, 2, 0);
    installPanel = new QWidget(this);
    auto* installRow = new QHBoxLayout(installPanel);
    installRow->setContentsMargins(0, 0, 0, 0);
    installDate = datePicker(installPanel);
    installTime = new QLineEdit(QStringLiteral("12:00"), installPanel);
    installTime->setMaximumWidth(70);
    installRow->addWidget(installDate, 1);
    installRow->addWidget(installTime);
    // The install panel stays hidden until needInstall is checked or a note with an install date
    // is shown; fillDeliveryFromForm writes an install date only while the panel is not hidden.
    installPanel->hide();
    head->addWidget(installPanel, 2, 1);
    deliveryPanel = new QWidget(this);
    auto* completeRow = new QHBoxLayout(deliveryPanel);
    completeRow->setContentsMargins(0, 0, 0, 0);
    completeDate = datePicker(deliveryPanel);
    completeRow->addWidget(new QLabel(QStringLiteral("完成日期:")));
    completeRow->addWidget(completeDate, 1);
    // fillDeliveryFromForm writes a completion date only while this panel is not hidden, and the
    // not-completed marker otherwise.
    deliveryPanel->hide();
    head->addWidget(deliveryPanel, 2, 2, 1, 2);
    employee = new QLineEdit(this);
    labelled(head, 2, 4, QStringLiteral("銷售員工:"), employee);

    // The amounts.
    totalCount = readOnlyEdit(this, QStringLiteral("0"));
    totalAmount = readOnlyEdit(this, QStringLiteral("0"));
    totalAmount->setStyleSheet(QStringLiteral("QLineEdit { color: yellow; background: blue; }"));
    deposit = new QLineEdit(QStringLiteral("0"), this);
    // The note's and the invoice's numbers may be scanned; a code scanned into 已收訂金 or
    // anywhere else is refused as a burst, and asked about as an amount of millions. The
    // install time is read by the window as hh:mm, never as a number.
    for (QLineEdit* box : {id, invoice, installTime}) setNumberKind(box, NumberKind::code);
    for (QLineEdit* box : {id, invoice}) setCodeBox(box);
    setNumberKind(deposit, NumberKind::money);
    // Tab does not reach the deposit box; it takes focus by a click or from FormShow.
    deposit->setFocusPolicy(Qt::ClickFocus);
    cash = readOnlyEdit(this, QStringLiteral("0"));
    cash->setStyleSheet(QStringLiteral("QLineEdit { color: yellow; background: green; }"));
    for (QLineEdit* box : {totalAmount, deposit, cash}) box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelled(head, 3, 0, QStringLiteral("總數量:"), totalCount);
    labelled(head, 3, 2, QStringLiteral("應收總額:"), totalAmount);
    labelled(head, 4, 0, QStringLiteral("已收訂金:"), deposit);
    labelled(head, 4, 2, QStringLiteral("應收餘額:"), cash);
    printDeposit = new QCheckBox(QStringLiteral("列印訂金"), this);
    printDeposit->setChecked(true);
    printCash = new QCheckBox(QStringLiteral("列印餘額"), this);
    printCash->setChecked(true);
    head->addWidget(printDeposit, 3, 4);
    head->addWidget(printCash, 4, 4);

    // The customer's contact details.
    customer = new QLineEdit(this);
    person = new QLineEdit(this);
    telephone = new QLineEdit(this);
    mobile = new QLineEdit(this);
    fax = new QLineEdit(this);
    address1 = new QLineEdit(this);
    address2 = new QLineEdit(this);
    address3 = new QLineEdit(this);
    address4 = new QLineEdit(this);
    remark = new QLineEdit(this);
    // Phone and fax numbers are typed as they are dialled, whatever the input method.
    for (QLineEdit* box : {telephone, mobile, fax}) setNumberKind(box, NumberKind::code);
    labelled(head, 5, 0, QStringLiteral("客戶:"), customer, 3);
    labelled(head, 5, 4, QStringLiteral("聯絡人:"), person);
    labelled(head, 6, 0, QStringLiteral("聯絡電話:"), telephone);
    labelled(head, 6, 2, QStringLiteral("手提電話:"), mobile);
    labelled(head, 6, 4, QStringLiteral("傳真:"), fax);
    labelled(head, 7, 0, QStringLiteral("地址:"), address1, 5);
    head->addWidget(address2, 8, 1, 1, 5);
    head->addWidget(address3, 9, 1, 1, 5);
    head->addWidget(address4, 10, 1, 1, 5);
    labelled(head, 11, 0, QStringLiteral("備註:"), remark, 5);
    head->setColumnStretch(1, 1);
    head->setColumnStretch(3, 1);
    head->setColumnStretch(5, 1);

    // The sale's lines.
    layout->addWidget(new QLabel(QStringLiteral("貨品:")));
    itemListView = new StringGridView(this);
    // itemList is the view's own grid, not a separate object; it lives as long as itemListView.
    itemList = &itemListView->grid();
    layout->addWidget(itemListView, 1);

    // The bottom bar: help, deposit receipt and print on the left, save and cancel right.
    auto* bar = new QHBoxLayout;
    helpButton = new QPushButton(this);
    depositButton = new QPushButton(QStringLiteral("列印定金收據"), this);
    depositButton->setToolTip(QStringLiteral("列印資料"));
    poPrint = new QPushButton(this);
    saveButton = new QPushButton(this);
    cancelButton = new QPushButton(this);
    for (QPushButton* b : {helpButton, depositButton, poPrint}) bar->addWidget(b);
    bar->addStretch(1);
    for (QPushButton* b : {saveButton, cancelButton}) bar->addWidget(b);
    for (QPushButton* b : {helpButton, depositButton, poPrint, saveButton, cancelButton})
        b->setAutoDefault(false);
    layout->addLayout(bar);

    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    saveButton->setToolTip(QStringLiteral("儲存資料"));
    printAction = new Action(this, QStringLiteral("列印收據 F11"), Qt::Key_F11);
    poPrint->setToolTip(QStringLiteral("列印資料"));
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    // Each action runs its handler through onExecute and is tied to its button by bind, so the key
    // and the button reach the same handler.
    saveAction->onExecute([this] { saveActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    saveAction->bind(saveButton);
    printAction->bind(poPrint);
    cancelAction->bind(cancelButton);
    helpAction->bind(helpButton);

    connect(depositButton, &QPushButton::clicked, this, [this] { depositButtonClick(); });
    connect(needInstall, &QCheckBox::clicked, this, [this] { needInstallClick(); });
    connect(addCat, &QPushButton::clicked, this, [this] { addCatClick(); });
    connect(deleteCat, &QPushButton::clicked, this, [this] { deleteCatClick(); });
    connect(editCat, &QPushButton::clicked, this, [this] { editCatClick(); });
    connect(XiButton1, &QPushButton::clicked, this, [this] { XiButton1Click(); });
    connect(XiButton2, &QPushButton::clicked, this, [this] { XiButton2Click(); });
    connect(XiButton3, &QPushButton::clicked, this, [this] { XiButton3Click(); });
    // depositKeyPress returns true to consume a key and false to let the box handle it.
    setKeyHandler(deposit, [this](QKeyEvent& e) { return depositKeyPress(e); });
}

void TDeliveryForm::setUpGrid() {
    itemList->setColCount(columnCount);
    // One row and no fixed rows: row 0 holds the headers as an ordinary cell.
    itemList->setRowCount(1);
    itemList->setFixedRows(0);
    itemList->setFixedCols(0);
    itemList->setRowSelect(true);
    itemList->setDefaultRowHeight(18);
    for (int c = 0; c < columnCount; ++c) {
        itemList->setCell(c, 0, QString::fromUtf8(columnDesign[c].header));
        itemList->setColWidth(c, columnDesign[c].width);
        // Columns before colQuantity align left; colQuantity and the columns after it align right.
        itemList->setColAlignment(c, (c < colQuantity ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    // Grid 0 is shared with the sale screen, whose grid has more columns than this one.
    restoreColumnWidths(*itemList, gridSaleLines, columnCount, [this](int col, int width) {
        itemList->setColWidth(col, width >= narrowestShownColumn ? width : 0);
    });
}

void TDeliveryForm::fillCombos() {
    fillNames<DeliveryCategory>(*category);
    fillNames<DeliveryPeriod>(*period);
}

// The combo's index is taken as the record's row in select-all order, the order fillNames filled
// it in.
dbReference<DeliveryCategory> TDeliveryForm::categoryAt(int index) { return recordAtRow<DeliveryCategory>(index); }

dbReference<DeliveryPeriod> TDeliveryForm::periodAt(int index) { return recordAtRow<DeliveryPeriod>(index); }

// --- the note into and out of the window ---

void TDeliveryForm::showDelivery(const Delivery* delivery, dbReference<Customer> customerShown) {
    // A stored note (it names its sale) is shown afresh: the contact of a note shown before in
    // this window must be neither printed with it nor written into its customer.
    if (delivery != nullptr && !delivery->so.isNull()) {
        // The contact boxes and customerRef are reset only for a stored note; a note with a null
        // so keeps the contact already shown.
        for (QLineEdit* box : {customer, person, telephone, mobile, fax, address1, address2, address3, address4})
            box->clear();
        customerRef = dbReference<Customer>();
    }
    // 1.
    if (!customerShown.isNull() && isLiveRecordOf(customerShown)) {
        dbCursor<Customer> customers;
        const Customer* c = customers.at(customerShown);
        customer->setText(fromRecord(c->name));
        person->setText(fromRecord(c->person));
        telephone->setText(fromRecord(c->telephone));
        mobile->setText(fromRecord(c->mobile));
        fax->setText(fromRecord(c->fax));
        address1->setText(fromRecord(c->address1));
        address2->setText(fromRecord(c->address2));
        address3->setText(fromRecord(c->address3));
        address4->setText(fromRecord(c->address4));
        customerRef = customerShown;
    }
    // With no note, only the customer is shown.
    if (delivery == nullptr) return;
    // 2.1.
    id->setText(QString::number(delivery->id));
    transDate->setDateTime(momentOf(delivery->transDate));
    // A note not completed leaves completeDate at the time it already showed, which is now from
    // construction.
    if (delivery->completeDate.stamp != deliveryNotCompleted)
        completeDate->setDateTime(momentOf(delivery->completeDate));
    // 2.2.
    m_storedDeposit = delivery->deposit;
    m_storedCash = delivery->cash;
    m_shownDeposit = amountText(delivery->deposit);
    m_shownCash = amountText(delivery->cash);
    deposit->setText(m_shownDeposit);
    cash->setText(m_shownCash);
    // The total is the sum of the two stored values, widened to double before adding.
    totalAmount->setText(amountText(double(delivery->deposit) + double(delivery->cash)));
    // 2.3.
    category->setCurrentIndex(rowOfRecord(delivery->category));
    period->setCurrentIndex(rowOfRecord(delivery->period));
    // 2.4. Every delivery sets the install controls: one shown before must not lend its date.
    const bool install = delivery->installDate.stamp != deliveryNoInstallation;
    needInstall->setChecked(install);
    installPanel->setVisible(install);
    if (install) {
        const QDateTime when = momentOf(delivery->installDate);
        installDate->setDateTime(when);
        installTime->setText(hhmm(when.time()));
    }
    // 2.5. A stored note names its sale, whose employee is shown (none: empty).
    if (!delivery->so.isNull()) {
        employee->clear();
        if (isLiveRecordOf(delivery->so)) {
            dbCursor<SaleOrder> sales;
            const dbReference<Employee> who = sales.at(delivery->so)->employee;
            if (isLiveRecordOf(who)) {
                dbCursor<Employee> employees;
                employee->setText(fromRecord(employees.at(who)->name));
            }
        }
    }
    // 2.6.
    remark->setText(fromRecord(delivery->remark));
}

// Accepts text of at least five characters with the colon at index 2 and the minutes after it
// trimmed: "09:30 " passes, "9:30" fails on length, "ab:30" fails toInt, and "09:75" or "24:00"
// fail QTime validity.
std::optional<QTime> TDeliveryForm::typedTime(const QString& text) {
    if (text.size() < 5 || text.at(2) != QLatin1Char(':')) return std::nullopt;
    bool hoursOk = false, minutesOk = false;
    const int hours = text.left(2).toInt(&hoursOk);
    const int minutes = text.mid(3).trimmed().toInt(&minutesOk);
    if (!hoursOk || !minutesOk) return std::nullopt;
    const QTime time(hours, minutes, 0);
    if (!time.isValid()) return std::nullopt;
    return time;
}

bool TDeliveryForm::fillDeliveryFromForm(Delivery& delivery) {
    // Everything is read before anything is written, so a box that does not convert leaves
    // the record and the customer as they were.
    int32_t number = 0;
    // A number that does not read shows the message and returns before anything is written.
    if (!readWholeNumber(id->text(), number)) {
        showMessageBox(QStringLiteral("送貨單編號錯誤."), this);
        return false;
    }
    // amountsToSave shows its own message on failure, so this only returns.
    const std::optional<Amounts> amounts = amountsToSave();
    if (!amounts) return false;
    // Found by name, not place: another window may have added or deleted a category or a time
    // slot since this one filled its lists. Nothing chosen is none, not the table's first record.
    const dbReference<DeliveryCategory> chosenCategory = listedRecord<DeliveryCategory>(*category);
    const dbReference<DeliveryPeriod> chosenPeriod = listedRecord<DeliveryPeriod>(*period);
    for (const QComboBox* box : {category, period}) {
        const bool gone = box == category ? chosenCategory.isNull() : chosenPeriod.isNull();
        // A combo with an item chosen whose name no longer finds a record is refused; an empty
        // combo (index -1) passes and saves a null reference.
        if (box->currentIndex() >= 0 && gone) {
            const QString what = box == category ? QStringLiteral("類別 '") : QStringLiteral("送貨時段 '");
            showMessageBox(what + box->currentText() + QStringLiteral("' 已不存在, 請重新選擇."), this);
            return false;
        }
    }

    // 1 .. 3.
    delivery.id = number;
    delivery.transDate = stampOf(transDate->dateTime());
    // The amounts narrow to float in the record; saveActionExecute compared them as doubles
    // before.
    delivery.deposit = float(amounts->deposit);
    delivery.cash = float(amounts->cash);
    // 4.
    delivery.completeDate.stamp = deliveryNotCompleted;
    if (!deliveryPanel->isHidden()) delivery.completeDate = stampOf(completeDate->dateTime());
    // 5.
    delivery.installDate.stamp = deliveryNoInstallation;
    if (!installPanel->isHidden()) {
        QDateTime when = installDate->dateTime();
        // An install time that is not hh:mm is not refused: the picker's own time of day stays.
        if (const std::optional<QTime> typed = typedTime(installTime->text())) when.setTime(*typed);
        delivery.installDate = stampOf(when);
    }
    // 6.
    delivery.category = chosenCategory;
    delivery.period = chosenPeriod;
    // 7.
    delivery.remark = textBuffer->add(remark->text().toStdString());
    // 8.
    writeContactFields();
    return true;
}

std::optional<TDeliveryForm::Amounts> TDeliveryForm::amountsToSave() {
    Amounts amounts{m_storedDeposit, m_storedCash};
    // A box is parsed when its text differs from what showDelivery put there, or when no note was
    // shown (the shown text is null); at 0 decimals a stored 200.5 shows as "201", and leaving it
    // or retyping "201" keeps 200.5.
    if (deposit->text() != m_shownDeposit || m_shownDeposit.isNull()) {
        const std::optional<double> typed = deliveryAmount(deposit, this);
        if (!typed) return std::nullopt;
        amounts.deposit = *typed;
    }
    if (cash->text() != m_shownCash || m_shownCash.isNull()) {
        const std::optional<double> typed = deliveryAmount(cash, this);
        if (!typed) return std::nullopt;
        amounts.cash = *typed;
    }
    return amounts;
}

void TDeliveryForm::writeContactFields() {
    // With no live customer shown, nothing is written.
    if (customerRef.isNull() || !isLiveRecordOf(customerRef)) return;
    dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
    Customer* c = customers.at(customerRef);
    // Each text is added to textBuffer, which holds the bytes the customer record then points to.
    auto text = [this](const QLineEdit* box) { return textBuffer->add(box->text().toStdString()); };
    c->name = text(customer);
    c->person = text(person);
    c->telephone = text(telephone);
    c->mobile = text(mobile);
    c->fax = text(fax);
    c->address1 = text(address1);
    c->address2 = text(address2);
    c->address3 = text(address3);
    c->address4 = text(address4);
    customers.update();
}

// --- commands ---

void TDeliveryForm::saveActionExecute() {
    // A disabled save action does nothing, whichever way it was triggered.
    if (!saveAction->isEnabled()) return;
    // 1. The amounts checked are the ones the save writes: a stored note's deposit and balance
    // are added as stored, not as their texts show them each rounded to the shop's decimals
    // (at 0 decimals 200.5 + 799.5 shows as 201 + 800 against a total of 1000).
    const std::optional<Amounts> amounts = amountsToSave();
    if (!amounts) return;
    const std::optional<double> total = deliveryAmount(totalAmount, this);
    if (!total) return;
    // A negative deposit is refused before the sum is checked.
    if (amounts->deposit < 0) {
        showMessageBox(QStringLiteral("訂金不能是負數."), this);
        return;
    }
    // The total read from its box must equal the deposit plus the balance as sameMoney compares
    // them.
    if (!sameMoney(*total, amounts->deposit + amounts->cash)) {
        showMessageBox(QStringLiteral("金額錯誤."), this);
        return;
    }
    // 2.
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("請先生送貨類別."), this);
        return;
    }
    // 3.
    setModalResult(mrOk);
}

void TDeliveryForm::cancelActionExecute() { setModalResult(mrCancel); }

bool TDeliveryForm::depositKeyPress(QKeyEvent& event) {
    // Any key other than Return or Enter returns false, so the box handles it as usual.
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    const std::optional<double> typed = deliveryAmount(deposit, this);
    // For text that does not convert, the message has already been shown; the key is consumed and
    // focus stays in the box.
    if (!typed) return true;
    const std::optional<double> total = deliveryAmount(totalAmount, this);
    if (!total) return true;
    if (*typed < 0) {
        showMessageBox(QStringLiteral("訂金不能是負數."), this);
        deposit->selectAll();
        return true;
    }
    // 1.
    deposit->setText(amountText(*typed));
    // 2 .. 4.
    const double balance = *total - *typed;
    // A balance down to -0.01 still counts: with a total of 100, a deposit of 100.005 leaves
    // -0.005, and the balance box shows that amount; a deposit of 150 leaves -50 and is refused.
    if (balance >= -0.01) {
        cash->setText(amountText(balance));
        saveButton->setFocus(Qt::OtherFocusReason);
    } else {
        showMessageBox(QStringLiteral("訂金不能多於應收."), this);
        // The deposit is reset to the total's text and selected for retyping; the balance box
        // keeps its earlier text.
        deposit->setText(totalAmount->text());
        deposit->selectAll();
    }
    return true;
}

void TDeliveryForm::FormShow() {
    // The caption 完成送貨 sends focus to save; otherwise focus goes to the deposit when saving is
    // allowed, and to cancel when it is not.
    if (saveAction->caption() == QStringLiteral("完成送貨")) {
        saveButton->setFocus(Qt::OtherFocusReason);
    } else if (saveAction->isEnabled()) {
        deposit->setFocus(Qt::OtherFocusReason);
        deposit->selectAll();
    } else {
        cancelButton->setFocus(Qt::OtherFocusReason);
    }
}

// Showing the panel is what makes fillDeliveryFromForm write an install date; unchecking hides it,
// and the note then saves with no installation.
void TDeliveryForm::needInstallClick() { installPanel->setVisible(needInstall->isChecked()); }

void TDeliveryForm::helpActionExecute() { showHelpPage(QStringLiteral("delivery.htm"), this); }
