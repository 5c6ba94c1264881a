// The quotation window: construction, the grid, the quotation into and out of the window,
// saving a new quotation, closing, and the small commands.
#include "quotationform.h"

#include "listedrecord.h"
#include "typedcursor.h"
#include "namedrecords.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <climits>
#include <optional>

#include "columnwidths.h"
#include "costright.h"
#include "datestamp.h"
#include "devices.h"
#include "globals.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "productlistform.h"
#include "receipttable.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "soform.h"
#include "solistform.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgridview.h"

namespace {

// One entry of the line grid's design: the caption written into header row 0 and the starting
// width. Width 1 keeps the ID column in the grid at almost no width, and width 0 starts the hidden
// column 8 closed.
struct ColumnDesign {
    const char* header;
    int width;
};
// The code column is wide enough for a 13-digit barcode in the program's font.
constexpr ColumnDesign columnDesign[TQuotationForm::columnCount] = {
    {"ID", 1},   {"貨品條碼", 120}, {"貨品名稱", 300}, {"數量", 60},  {"原價", 60},
    {"折扣", 60}, {"實價", 70},     {"總金額", 70},    {"折扣", 0},   {"成本", 70},
};

// A stored width below this hides its column.
constexpr int narrowestShownColumn = 5;

const char* const poleWelcome = "   ** WELCOME **";

// Puts the caption at (row, column) and the field at column + 1. The caption is returned so that
// labels beside cost fields can join m_costWidgets and hide with them.
QLabel* addRow(QGridLayout* grid, int row, const QString& label, QWidget* field, int column = 0) {
    auto* caption = new QLabel(label);
    grid->addWidget(caption, row, column);
    grid->addWidget(field, row, column + 1);
    return caption;
}

// The quotation number in text; nullopt when it is no whole number.
std::optional<int32_t> quotationNumber(const QString& text) {
    // Qt's toInt reports failure for empty text, for text that is not a whole number and for
    // values outside int. " 42 " gives 42, while "4a", "" and "1.5" give nullopt.
    bool ok = false;
    const int32_t number = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

// Any stored quotation whose id equals number counts as taken. Only the save of a new quotation
// asks, after number passed quotationNumber.
bool quotationNumberTaken(int32_t number) {
    dbQuery query("id=");
    query.add(number);
    dbCursor<Quotation> quotations;
    return quotations.select(query) > 0;
}

}  // namespace

// A single shared instance made on first call. Its members stay empty until
// installQuotationServices fills them, so callers test a member before calling it.
QuotationServices& quotationServices() {
    static QuotationServices services;
    return services;
}

TQuotationForm::TQuotationForm(QWidget* owner) : Form(owner) {
    // storeQuotation adds the name and remark to this buffer, so it exists before anything can be
    // stored.
    textBuffer = std::make_unique<zenkaBuffer>();
    costsShown = employeeSeesCosts();
    buildControls();
    // 1 .. 3.
    fillCategories();
    // setUpGrid must run before readSettings, which overwrites the code column's header caption.
    // In the other order the setting's caption would be lost.
    setUpGrid();
    // 4.
    customerRef = dbReference<Customer>();
    editedQuotation = nullptr;
    setQuotationDateTime(environment().now());
    // 5.
    readSettings();
    // 6.
    categoriesChanged = false;
    cancelled = false;
    // Uses the port that readSettings just set; without a Setting record it stays 0.
    showOnPoleDisplay(displayPort, poleWelcome, 1);
    // A new quotation belongs to the employee who logged in until loadQuotation puts in the stored
    // employee.
    employeeRef = currentEmployee;
    productPicker = nullptr;
    // 7.
    dressAsReceiptTable(*itemList);
    // 8.
    PageControl1->setCurrentIndex(pageSale);
    // Adds the maximized flag to the current window state and keeps the other flags.
    setWindowState(windowState() | Qt::WindowMaximized);
}

TQuotationForm::~TQuotationForm() {
    // The product picker is made on first use and kept between dialogs; the window deletes it
    // here.
    delete productPicker;
    productPicker = nullptr;
}

void TQuotationForm::buildControls() {
    setWindowTitle(QStringLiteral("報價單表格"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1024, 720);
    setEnterMovesFocus(true);

    auto* layout = new QVBoxLayout(this);
    itemListView = new StringGridView(this);
    // The view owns the grid; the rest of the window reads and writes the lines only through this
    // pointer.
    itemList = &itemListView->grid();
    itemListView->setStyleSheet(QStringLiteral("QTableView { background: #c0dcc0; }"));
    layout->addWidget(itemListView, 1);

    // The entry row.
    actionPanel = new QWidget(this);
    auto* panel = new QHBoxLayout(actionPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    barcode = upperCaseEdit(actionPanel);
    quantity = new QLineEdit(QStringLiteral("1"), actionPanel);
    remain = readOnlyEdit(actionPanel);
    deleteItemButton = new QPushButton(QStringLiteral("減"), actionPanel);
    deleteItemButton->setToolTip(QStringLiteral("減貨品"));
    insertItemButton = new QPushButton(actionPanel);
    updateItemButton = new QPushButton(QStringLiteral("改"), actionPanel);
    savePackage = new QPushButton(QStringLiteral("存"), actionPanel);
    savePackage->setToolTip(QStringLiteral("儲存資料"));
    loadPackage = new QPushButton(actionPanel);
    panel->addWidget(new QLabel(QStringLiteral("貨品條碼:")));
    panel->addWidget(barcode, 3);
    panel->addWidget(new QLabel(QStringLiteral("數量:")));
    panel->addWidget(quantity, 1);
    panel->addWidget(new QLabel(QStringLiteral("現存量:")));
    panel->addWidget(remain, 1);
    for (QPushButton* b :
         {deleteItemButton, insertItemButton, updateItemButton, savePackage, loadPackage}) {
        // With autoDefault off, none of these buttons becomes a default button that Enter would
        // press, so Enter in the entry boxes goes to their key handlers.
        b->setAutoDefault(false);
        panel->addWidget(b);
    }
    layout->addWidget(actionPanel);

    // The command buttons.
    Panel1 = new QWidget(this);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    saveButton = new QPushButton(Panel1);
    saveButton->setToolTip(QStringLiteral("儲存資料"));
    cancelButton = new QPushButton(Panel1);
    poPrint = new QPushButton(Panel1);
    poPrint->setToolTip(QStringLiteral("列印資料"));
    helpButton = new QPushButton(Panel1);
    insertButton = new QPushButton(Panel1);
    // These command buttons are made without text; the actions bound to them further down run
    // their commands.
    for (QPushButton* b : {saveButton, cancelButton, poPrint, helpButton, insertButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addWidget(Panel1);

    auto* bottom = new QHBoxLayout;
    PageControl1 = new QTabWidget(this);
    bottom->addWidget(PageControl1, 1);

    // "銷售資料".
    TabSheet1 = new QWidget;
    auto* sale = new QGridLayout(TabSheet1);
    category = new QComboBox(TabSheet1);
    addCat = new QPushButton(QStringLiteral("加入類別"), TabSheet1);
    editCat = new QPushButton(QStringLiteral("更改類別"), TabSheet1);
    deleteCat = new QPushButton(QStringLiteral("刪除類別"), TabSheet1);
    id = new QLineEdit(TabSheet1);
    id->setEnabled(false);
    transDate = new QDateEdit(TabSheet1);
    useProgramDateForm(transDate);
    timeEdit = readOnlyEdit(TabSheet1);
    // The time of day is held in m_time; this hidden box only shows it as text.
    timeEdit->hide();
    payMethod = readOnlyEdit(TabSheet1);
    name = upperCaseEdit(TabSheet1);
    addRow(sale, 0, QStringLiteral("銷售類別:"), category);
    sale->addWidget(addCat, 0, 2);
    sale->addWidget(editCat, 0, 3);
    sale->addWidget(deleteCat, 0, 4);
    addRow(sale, 1, QStringLiteral("報價編號:"), id);
    addRow(sale, 1, QStringLiteral("日期:"), transDate, 2);
    sale->addWidget(timeEdit, 1, 4);
    addRow(sale, 2, QStringLiteral("收款方式:"), payMethod);
    addRow(sale, 3, QStringLiteral("報價名稱:"), name);
    sale->setRowStretch(4, 1);
    PageControl1->addTab(TabSheet1, QStringLiteral("銷售資料"));

    // "客戶資料".
    TabSheet2 = new QWidget;
    auto* cust = new QGridLayout(TabSheet2);
    customerId = upperCaseEdit(TabSheet2);
    selectButton = new QPushButton(TabSheet2);
    addCustomerButton = new QPushButton(QStringLiteral("加入"), TabSheet2);
    customer = readOnlyEdit(TabSheet2);
    address = new QPlainTextEdit(TabSheet2);
    address->setReadOnly(true);
    address->setMaximumHeight(80);
    // Starts at "0", the same value showCustomer writes back for a missing customer.
    mark = readOnlyEdit(TabSheet2, QStringLiteral("0"));
    telephone = readOnlyEdit(TabSheet2);
    fax = readOnlyEdit(TabSheet2);
    person = readOnlyEdit(TabSheet2);
    addRow(cust, 0, QStringLiteral("客戶編號:"), customerId);
    // The two buttons keep their own width beside the number.
    auto* customerButtons = new QHBoxLayout;
    customerButtons->addWidget(selectButton);
    customerButtons->addWidget(addCustomerButton);
    customerButtons->addStretch(1);
    cust->addLayout(customerButtons, 0, 2, 1, 2);
    addRow(cust, 1, QStringLiteral("客戶名稱:"), customer);
    addRow(cust, 2, QStringLiteral("地址:"), address);
    addRow(cust, 3, QStringLiteral("總值分:"), mark);
    addRow(cust, 3, QStringLiteral("電話:"), telephone, 2);
    addRow(cust, 4, QStringLiteral("傳真:"), fax);
    addRow(cust, 4, QStringLiteral("聯絡人:"), person, 2);
    PageControl1->addTab(TabSheet2, QStringLiteral("客戶資料"));

    // "其他資料".
    TabSheet3 = new QWidget;
    auto* other = new QGridLayout(TabSheet3);
    employeeId = upperCaseEdit(TabSheet3);
    employee = readOnlyEdit(TabSheet3);
    selectEmployeeButton = new QPushButton(QStringLiteral("選擇員工"), TabSheet3);
    profit = new QLineEdit(QStringLiteral("0"), TabSheet3);
    discount = new QLineEdit(QStringLiteral("0"), TabSheet3);
    amount = new QLineEdit(QStringLiteral("0"), TabSheet3);
    discountPrice = new QLineEdit(QStringLiteral("0"), TabSheet3);
    for (QLineEdit* box : {barcode, id, customerId, employeeId}) setNumberKind(box, NumberKind::code);
    // A quotation is a sale offered: it takes what a sale takes of one product at once.
    setNumberKind(quantity, NumberKind::quantity);
    // The bound is a lambda, asked each time the box is checked. The amount bound therefore
    // follows the lines present at that moment.
    setNumberBound(quantity, [] { return numberBounds::largestSaleQuantity; });
    setNumberKind(profit, NumberKind::rate);
    setNumberKind(discount, NumberKind::rate);
    setNumberKind(amount, NumberKind::money);
    setNumberBound(amount, [this] { return targetTotalBound(); });
    setNumberKind(discountPrice, NumberKind::money);
    addRow(other, 0, QStringLiteral("員工編號:"), employeeId);
    other->addWidget(employee, 0, 2);
    other->addWidget(selectEmployeeButton, 0, 3);
    QLabel* profitLabel = addRow(other, 1, QStringLiteral("毛利率:"), profit);
    auto* profitPercent = new QLabel(QStringLiteral("%"));
    other->addWidget(profitPercent, 1, 2);
    addRow(other, 2, QStringLiteral("折扣比例:"), discount);
    other->addWidget(new QLabel(QStringLiteral("%")), 2, 2);
    QLabel* amountLabel = addRow(other, 3, QStringLiteral("總售價:"), amount);
    addRow(other, 4, QStringLiteral("折扣金額:"), discountPrice);
    auto* amountNote = new QLabel(QStringLiteral("註: 如使用總售價計算, 建議最後的項目的數量是 1"));
    other->addWidget(amountNote, 5, 0, 1, 4);
    PageControl1->addTab(TabSheet3, QStringLiteral("其他資料"));

    // "備註".
    TabSheet4 = new QWidget;
    auto* notes = new QVBoxLayout(TabSheet4);
    remark = new QPlainTextEdit(TabSheet4);
    notes->addWidget(remark);
    PageControl1->addTab(TabSheet4, QStringLiteral("備註"));

    // The totals.
    Panel3 = new QWidget(this);
    auto* totals = new QGridLayout(Panel3);
    totalAmount = readOnlyEdit(Panel3, QStringLiteral("0"));
    totalCount = readOnlyEdit(Panel3, QStringLiteral("0"));
    totalCostLabel = new QLabel(QStringLiteral("總成本:"), Panel3);
    totalCost = readOnlyEdit(Panel3, QStringLiteral("0"));
    totalProfitLabel = new QLabel(QStringLiteral("總利潤:"), Panel3);
    totalProfit = readOnlyEdit(Panel3, QStringLiteral("0"));
    totalProfitRate = readOnlyEdit(Panel3, QStringLiteral("0"));
    for (QLineEdit* box :
         {totalAmount, totalCount, totalCost, totalProfit, totalProfitRate}) {
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    addRow(totals, 0, QStringLiteral("總額:"), totalAmount);
    addRow(totals, 1, QStringLiteral("總數量:"), totalCount);
    totals->addWidget(totalCostLabel, 2, 0);
    totals->addWidget(totalCost, 2, 1);
    totals->addWidget(totalProfitLabel, 3, 0);
    totals->addWidget(totalProfit, 3, 1);
    QLabel* profitRateLabel = addRow(totals, 4, QStringLiteral("利潤率:"), totalProfitRate);
    // FormShow hides every widget in this list while costs are not shown. The labels come from
    // addRow's return so they hide together with their boxes.
    m_costWidgets = {totalCostLabel, totalCost, totalProfitLabel, totalProfit, profitRateLabel,
                     totalProfitRate, profitLabel, profit, profitPercent,
                     // The target total shares by cost: the prices it sets tell the lines'
                     // cost ratios. "折扣金額" shares by amount and stays.
                     amountLabel, amount, amountNote};
    bottom->addWidget(Panel3);
    layout->addLayout(bottom);

    // The actions.
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    printAction = new Action(this, QStringLiteral("列印 F8"), Qt::Key_F8);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    historyAction = new Action(this, QStringLiteral("以往銷售記錄 F6"), Qt::Key_F6);
    insertItemAction = new Action(this, QStringLiteral("加"), Qt::Key_F2);
    loadAction = new Action(this, QStringLiteral("取"), Qt::Key_F9);
    selectCustomerAction = new Action(this, QStringLiteral("選擇"), Qt::Key_F3);

    // Each action runs its command, whether it comes from its shortcut key or from the button
    // bound below.
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    historyAction->onExecute([this] { historyActionExecute(); });
    insertItemAction->onExecute([this] { insertItemActionExecute(); });
    loadAction->onExecute([this] { loadActionExecute(); });
    selectCustomerAction->onExecute([this] { selectCustomerActionExecute(); });

    saveAction->bind(saveButton);
    cancelAction->bind(cancelButton);
    printAction->bind(poPrint);
    helpAction->bind(helpButton);
    // The earlier-sales action also marks new mode: isNewMode reads this action's visibility,
    // which the list hides to change a stored quotation.
    historyAction->bind(insertButton);
    insertItemAction->bind(insertItemButton);
    loadAction->bind(loadPackage);
    selectCustomerAction->bind(selectButton);

    connect(deleteItemButton, &QPushButton::clicked, this, [this] { deleteItemButtonClick(); });
    connect(addCat, &QPushButton::clicked, this, [this] { addCatClick(); });
    connect(editCat, &QPushButton::clicked, this, [this] { editCatClick(); });
    connect(deleteCat, &QPushButton::clicked, this, [this] { deleteCatClick(); });
    connect(addCustomerButton, &QPushButton::clicked, this, [this] { addCustomerButtonClick(); });
    connect(selectEmployeeButton, &QPushButton::clicked, this,
            [this] { selectEmployeeButtonClick(); });
    connect(savePackage, &QPushButton::clicked, this, [this] { savePackageClick(); });
    connect(updateItemButton, &QPushButton::clicked, this, [this] { updateItemButtonClick(); });
    // A double click on any cell does the same as "改".
    connect(itemListView, &StringGridView::cellDoubleClicked, this,
            [this](int, int) { updateItemButtonClick(); });
    // Qt emits activated only when the user chooses an item, not on setCurrentIndex. That is why
    // loadQuotation and clearQuotation call categoryChange themselves.
    connect(category, &QComboBox::activated, this, [this](int) { categoryChange(); });

    setKeyHandler(barcode, [this](QKeyEvent& e) { return barcodeKeyPress(e); });
    setKeyHandler(quantity, [this](QKeyEvent& e) { return quantityKeyPress(e); });
    // The stock box shares the quantity box's key handler.
    setKeyHandler(remain, [this](QKeyEvent& e) { return quantityKeyPress(e); });
    setKeyHandler(category, [this](QKeyEvent& e) { return categoryKeyPress(e); });
    setKeyHandler(discount, [this](QKeyEvent& e) { return discountKeyPress(e); });
    setKeyHandler(discountPrice, [this](QKeyEvent& e) { return discountPriceKeyPress(e); });
    setKeyHandler(profit, [this](QKeyEvent& e) { return profitKeyPress(e); });
    setKeyHandler(amount, [this](QKeyEvent& e) { return amountKeyPress(e); });
    setKeyHandler(customerId, [this](QKeyEvent& e) { return customerIdKeyPress(e); });
    setKeyHandler(employeeId, [this](QKeyEvent& e) { return employeeIdKeyPress(e); });
    // A code scanned anywhere else (the 數量 box, a line's cell, a price) is a product scanned
    // for the quotation, never a number of it.
    for (QLineEdit* box : {customerId, employeeId}) setCodeBox(box);
    setScansGoTo(barcode);
}

void TQuotationForm::setUpGrid() {
    // Row 0 is the header, so one row means no lines. The fixed row is 0 while the grid is empty
    // and 1 once lines exist, as set by loadQuotation and undone by clearQuotation.
    itemList->setColCount(columnCount);
    itemList->setRowCount(1);
    itemList->setFixedRows(0);
    itemList->setFixedCols(1);
    itemList->setRowSelect(true);
    for (int c = 0; c < columnCount; ++c) {
        itemList->setCell(c, 0, QString::fromUtf8(columnDesign[c].header));
        itemList->setColWidth(c, columnDesign[c].width);
        itemList->setColAlignment(
            c, (c <= colName ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    // The sale screen keeps its eleventh column in the same rows; it is not this grid's.
    restoreColumnWidths(*itemList, gridSaleLines, columnCount, [this](int col, int width) {
        // A stored width under 5 closes the column: a stored 3 becomes 0, while a stored 60 stays
        // 60.
        itemList->setColWidth(col, width >= narrowestShownColumn ? width : 0);
    });
    // The cost column is closed after the stored widths are restored, so no stored width can show
    // it to this employee.
    if (!costsShown) itemList->setColWidth(colCost, 0);
}

void TQuotationForm::readSettings() {
    dbCursor<Setting> settings;
    // Without a Setting record, the display port stays 0, customer jumping stays off and the code
    // header keeps "貨品條碼".
    if (settings.select() == 0) return;
    const Setting* s = settings.get();
    displayPort = s->display_port;
    jumpToCustomer = s->jumpCustomer;
    // displayBarcode chooses the fixed barcode caption; otherwise the header shows the setting's
    // product code text.
    itemList->setCell(colCode, 0,
                      s->displayBarcode ? QStringLiteral("貨品條碼") : fromRecord(s->productID));
}

bool TQuotationForm::isNewMode() const { return historyAction->isVisible(); }

// Row 0 is the header. max keeps the count at 0 even if the grid had no rows at all.
int TQuotationForm::lineCount() const { return std::max(0, itemList->rowCount() - 1); }

QDateTime TQuotationForm::quotationDateTime() const {
    // Joins the picker's day with the time of day kept apart in m_time.
    return QDateTime(transDate->date(), m_time);
}

void TQuotationForm::setQuotationDateTime(const QDateTime& moment) {
    transDate->setDate(moment.date());
    m_time = moment.time();
    // The date picker keeps only the day, so the time goes to m_time and is shown in the system's
    // long time format.
    timeEdit->setText(QLocale::system().toString(moment.time(), QLocale::LongFormat));
}

// --- the quotation into and out of the window ---

void TQuotationForm::fillCategories() { fillSaleCategories(*category); }

dbReference<SaleOrderCategory> TQuotationForm::chosenCategory() const {
    return listedRecord<SaleOrderCategory>(*category);
}

void TQuotationForm::categoryChange() {
    const dbReference<SaleOrderCategory> ref = chosenCategory();
    // A category that is not chosen or no longer exists leaves the pay method box as it was.
    if (ref.isNull()) return;
    dbCursor<SaleOrderCategory> categories;
    payMethod->setText(fromRecord(categories.at(ref)->payMethod));
}

void TQuotationForm::showCustomer(dbReference<Customer> ref) {
    // Clearing comes first, so a null or removed customer leaves empty boxes and a mark of "0".
    for (QLineEdit* box : {customerId, customer, telephone, fax, person}) box->clear();
    address->clear();
    mark->setText(QStringLiteral("0"));
    if (!isLiveRecordOf(ref)) return;
    dbCursor<Customer> customers;
    const Customer* c = customers.at(ref);
    customerId->setText(fromRecord(c->id));
    customer->setText(fromRecord(c->name));
    // The four address records become four text lines; an empty one still takes its line. Moving
    // the cursor to the start shows the first line.
    address->setPlainText(QStringList{fromRecord(c->address1), fromRecord(c->address2),
                                      fromRecord(c->address3), fromRecord(c->address4)}
                              .join('\n'));
    address->moveCursor(QTextCursor::Start);
    // The customer's mark is formatted as a number first, then as money.
    mark->setText(QString::fromStdString(formatMoney(formatReal(c->mark))));
    telephone->setText(fromRecord(c->telephone));
    person->setText(fromRecord(c->person));
    fax->setText(fromRecord(c->fax));
}

void TQuotationForm::showEmployee(dbReference<Employee> ref) {
    employee->clear();
    employeeId->clear();
    if (!isLiveRecordOf(ref)) return;
    dbCursor<Employee> employees;
    const Employee* e = employees.at(ref);
    employee->setText(fromRecord(e->name));
    employeeId->setText(QString::number(e->id));
}

void TQuotationForm::loadQuotation(Quotation& record) {
    // 1.
    // A category that is gone leaves none chosen (its id may since name another record).
    const int position = saleCategoryPosition(record.category);
    // Position -1 leaves the combo box with nothing chosen. categoryChange is then skipped, so the
    // pay method box keeps its earlier text.
    category->setCurrentIndex(position);
    if (position >= 0) categoryChange();
    // 2.
    id->setText(QString::number(record.id));
    customerRef = record.customer;
    showCustomer(customerRef);
    // 3.
    setQuotationDateTime(momentOf(record.transDate));
    name->setText(fromRecord(record.name));
    remark->setPlainText(fromRecord(record.remark));
    // 4.
    itemList->setRowCount(1);
    dbCursor<QuotationItem> lines;
    dbCursor<Product> products;
    for (size_t i = 0; i < record.items.length(); ++i) {
        const dbReference<QuotationItem> ref = record.items[i];
        const QuotationItem* line = lines.at(ref);
        const int row = itemList->appendRow();
        const bool productKept =
            isLiveRecordOf(line->product);
        // A line whose product is gone is still shown, written from an empty Product.
        writeLineCells(row, ref, *line, productKept ? *products.at(line->product) : Product());
    }
    // The totals are worked out once, after all lines are in the grid.
    refreshTotals();
    // 5.
    discount->setText(QString::number(record.discount));
    cancelled = record.cancel;
    // The header row is fixed only when lines exist, as setUpGrid requires.
    if (lineCount() > 0) itemList->setFixedRows(1);
    // The list's record. storeQuotation uses this pointer to tell a stored quotation from a new
    // one.
    editedQuotation = &record;
    employeeRef = record.employee;
    showEmployee(employeeRef);
}

bool TQuotationForm::storeQuotation(Quotation& record) {
    // 1.
    const int index = category->currentIndex();
    const dbReference<SaleOrderCategory> categoryRef = chosenCategory();
    if (index < 0 || categoryRef.isNull()) {
        showMessageBox(index < 0 ? QStringLiteral("類別錯誤") : goneCategoryText(*category), this);
        return false;
    }
    const std::optional<int32_t> number = quotationNumber(id->text());
    if (!number) {
        showMessageBox(QStringLiteral("編號錯誤"), this);
        return false;
    }
    if (lineCount() == 0) {
        showMessageBox(QStringLiteral("最少要輸入一個銷售貨品"), this);
        return false;
    }
    bool ok = false;
    const int percent = discount->text().trimmed().toInt(&ok);
    if (!ok || percent < 0 || percent > 100) {
        showMessageBox(QStringLiteral("折扣比例錯誤."), this);
        return false;
    }
    // 2.
    record.category = categoryRef;
    record.id = *number;
    record.customer = customerRef;
    record.transDate = stampOf(quotationDateTime());
    record.name = textBuffer->add(name->text().toStdString());
    record.remark = textBuffer->add(remark->toPlainText().toStdString());
    record.discount = int8_t(percent);
    // 3.
    if (editedQuotation == nullptr) {
        // Only a new record gathers its lines here, row 1 onward. The items of an edited record
        // are kept in step with the grid as the lines change.
        for (int row = 1; row < itemList->rowCount(); ++row) record.items.append(lineRef(row));
    }
    // 4.
    record.employee = employeeRef;
    return true;
}

// Leaves the quotation number, name and employee as they are.
void TQuotationForm::clearQuotation() {
    remark->clear();
    for (QLineEdit* box : {totalAmount, totalCount, totalCost, totalProfit, totalProfitRate}) {
        box->setText(QStringLiteral("0"));
    }
    itemList->setRowCount(1);
    itemList->setFixedRows(0);
    // The saved prices before the category ratio belonged to the lines just dropped.
    m_priceBeforeRatio.clear();
    if (category->count() > 0) {
        category->setCurrentIndex(0);
        // The combo's first category is chosen again, and its pay method is shown.
        categoryChange();
    }
    customerRef = dbReference<Customer>();
    discount->setText(QStringLiteral("0"));
    showCustomer(customerRef);
    remain->clear();
    // What was stored outside the lines is committed or rolled back by now.
    m_recordsChanged = false;
}

// --- saving ---

void TQuotationForm::saveActionExecute() {
    // 1.
    if (!isNewMode()) {
        // A stored quotation only closes with OK here; the list stores its header.
        setModalResult(mrOk);
        return;
    }
    // 2.
    const auto refuse = [this](const char* message) {
        showMessageBox(QString::fromUtf8(message), this);
        barcode->setFocus(Qt::OtherFocusReason);
    };
    if (category->currentIndex() < 0) return refuse("類別錯誤");
    if (chosenCategory().isNull()) {
        // The gone-category message is a QString from goneCategoryText, so it is written out here
        // instead of passed to refuse.
        showMessageBox(goneCategoryText(*category), this);
        barcode->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::optional<int32_t> number = quotationNumber(id->text());
    if (!number) return refuse("編號錯誤");
    if (lineCount() == 0) return refuse("最少要輸入一個銷售貨品");

    // 3. The number is a bound value, looked up through its hash index.
    saveAction->setEnabled(false);
    if (quotationNumberTaken(*number)) {
        showMessageBox(QStringLiteral("銷售編號已存在"), this);
        id->selectAll();
        saveAction->setEnabled(true);
        return;
    }
    // 4. A new quotation is dated when it is saved.
    setQuotationDateTime(environment().now());
    // 5.
    Quotation record;
    if (!storeQuotation(record)) {
        saveAction->setEnabled(true);
        return;
    }
    // 6. The proposal of the next number only grows.
    insert(record);
    dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
    if (settings.select() > 0) {
        Setting* s = settings.get();
        // The proposal only moves forward. With quotationID 100, saving 100 proposes 101, while
        // saving 95 leaves 100. A saved INT32_MAX leaves the proposal as it is, because adding 1
        // would overflow.
        if (record.id >= s->quotationID && record.id < INT32_MAX) {
            s->quotationID = record.id + 1;
            // The id box shows the new proposal only when the proposal advanced.
            id->setText(QString::number(s->quotationID));
            settings.update();
        }
    }
    // 7. Only this grid's columns of the rows the sale screen shares.
    // The cost column hidden from this employee keeps the width stored for it.
    updateStoredColumnWidths(*itemList, gridSaleLines, columnCount,
                             costsShown ? std::vector<int>{} : std::vector<int>{colCost});
    // 8.
    database.commit();
    clearQuotation();
    saveAction->setEnabled(true);
    setModalResult(mrOk);
}

// --- lifecycle and small commands ---

void TQuotationForm::FormShow() {
    // Focus goes to barcode only while the entry row is shown. The cost widgets are hidden again
    // on every show.
    if (!actionPanel->isHidden()) barcode->setFocus(Qt::OtherFocusReason);
    if (!costsShown)
        for (QWidget* w : m_costWidgets) w->hide();
}

void TQuotationForm::FormClose(bool& keepOpen) {
    // Asks only in new mode, with lines present and without OK. Declining keeps the window open
    // with nothing undone.
    if (isNewMode() && lineCount() > 0 && modalResult() != mrOk &&
        !confirmBox(QStringLiteral("取消此單嗎?"), this)) {
        keepOpen = true;
        return;
    }
    // Any close without OK rolls back the whole transaction: every stored line and any customer
    // added here.
    if (modalResult() != mrOk) database.rollback();
    showOnPoleDisplay(displayPort, poleWelcome, 1);
}

// Only sets the result; the close then goes through FormClose and its rollback.
void TQuotationForm::cancelActionExecute() { setModalResult(mrCancel); }

void TQuotationForm::helpActionExecute() { showHelpPage(QStringLiteral("quotation.htm"), this); }

void TQuotationForm::printActionExecute() {
    // An empty print member makes the command do nothing but return focus.
    if (quotationServices().printQuotation) quotationServices().printQuotation(*this);
    if (!actionPanel->isHidden()) {
        barcode->selectAll();
        barcode->setFocus(Qt::OtherFocusReason);
    }
}

void TQuotationForm::historyActionExecute() {
    // Refused once lines exist.
    if (lineCount() > 0) {
        showMessageBox(QStringLiteral("在銷售貨品後不能使用此功能."), this);
        return;
    }
    {
        // The sales list is scoped so it is destroyed before focus returns to barcode. It is
        // filtered to this customer's code and to valid sales, and shown without its action panel.
        TSOListForm list(this);
        list.customer->setText(customerId->text());
        list.cancel->setCurrentIndex(TSOListForm::showValid);
        list.actionPanel->hide();
        list.querySales();
        list.showModal();
    }
    if (!actionPanel->isHidden()) {
        barcode->selectAll();
        barcode->setFocus(Qt::OtherFocusReason);
    }
}
