// The sale screen: construction, the line grid, closing, and the small handlers.
#include "soform.h"

#include "listedrecord.h"
#include "typedcursor.h"
#include "namedrecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "datestamp.h"
#include "devices.h"
#include "employeelistform.h"
#include "globals.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "numpadform.h"
#include "packagelistform.h"
#include "receipttable.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "sotext.h"
#include "stocktakedata.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgridview.h"
#include "ui/waiting.h"

using namespace saleText;

namespace {

// Header text and design width in pixels of one line-grid column. A width of 0 or 1 leaves the
// column all but invisible. Once those widths are stored, setUpGrid reads them back as 0 because
// they are below narrowestShownColumn.
struct ColumnDesign {
    const char* header;
    int width;
};
// setUpGrid reads entry c as the design of column c, for c from 0 up to columnCount - 1, so the
// order of the entries must follow the grid's column numbers.
constexpr ColumnDesign columnDesign[TSOForm::columnCount] = {
    {"ID", 1},       {"貨品條碼", 90}, {"貨品名稱", 300}, {"單位", 60},
    {"數量", 60},    {"單價", 60},     {"總金額", 70},    {"實收", 70},
    {"折扣", 0},     {"折扣率", 70},   {"貨品類別", 80},
};

// A stored width below this hides its column.
constexpr int narrowestShownColumn = 5;

// A money box: large bold fixed-pitch digits, right-aligned, in the given colours.
QLineEdit* moneyBox(QWidget* parent, const char* foreground, const char* background,
                    bool readOnly) {
    // Each box starts at "0", so the total, the amount received and the change show a number
    // before any line is entered.
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setReadOnly(readOnly);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A requested family plus the TypeWriter hint lets Qt fall back to any fixed-pitch font it
    // has. The digits in the three boxes then line up by column.
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    // A pixel size rather than a point size keeps the digits the same height whatever the screen's
    // DPI.
    font.setPixelSize(32);
    font.setBold(true);
    edit->setFont(font);
    // The two colours fill %1 and %2 in order; callers pass style-sheet colour names such as
    // "yellow".
    edit->setStyleSheet(QStringLiteral("color: %1; background: %2;")
                            .arg(QLatin1String(foreground), QLatin1String(background)));
    return edit;
}

// Puts the label at the given column and the field just right of it, so two pairs can share a row.
// For example, addRow(sale, 1, "日期:", transDate, 2) puts the label at (1, 2) and the date box at
// (1, 3), beside the sale number at (1, 0) and (1, 1).
void addRow(QGridLayout* grid, int row, const QString& label, QWidget* field, int column = 0) {
    grid->addWidget(new QLabel(label), row, column);
    grid->addWidget(field, row, column + 1);
}

}  // namespace

// The order of the steps matters. buildControls makes every widget the later steps touch.
// setUpGrid creates header row 0, whose code, unit and discount cells readSettings and step 12
// later overwrite. The receipt types are added before readSettings calls setCurrentIndex on that
// combo, which would otherwise be empty.
TSOForm::TSOForm(QWidget* owner) : Form(owner) {
    // 1. The window; the string pool; no customer, sale or employee yet.
    stringPool = std::make_unique<zenkaBuffer>();
    // After this call every widget pointer and action member is set.
    buildControls();
    customerRef = dbReference<Customer>();
    orderRef = dbReference<SaleOrder>();
    employeeRef = dbReference<Employee>();

    // 2. The sale categories in stored order.
    fillCategories();

    // 3, 4. The grid and its saved column widths.
    setUpGrid();

    // 5.
    customerRef = dbReference<Customer>();
    // No stored sale is loaded; the screen starts as a new sale.
    loadedOrder = nullptr;

    // 6. Now.
    const QDateTime now = environment().now();
    // One reading of the clock feeds the date box, the kept time and the time text. The date and
    // the time therefore cannot fall on different sides of midnight.
    transDate->setDate(now.date());
    m_saleTime = now.time();
    setTimeText(now);

    // 7.
    receiptType->addItems({QStringLiteral("POS 列印機"), QStringLiteral("A4 列印機"),
                           QStringLiteral("Excel 格式"), QStringLiteral("珠寶格式")});

    // 8. The settings.
    readSettings();

    // 9.
    categoriesChanged = false;
    loadedCancel = false;
    // The customer pole display starts at zero, as it is left again on every close.
    showOnPoleDisplay(displayPort, "0", 1);
    pendingDelivery = Delivery();
    // The sale's employee starts as the logged-in one. The employee boxes on page 2 are not filled
    // here.
    employeeRef = currentEmployee;
    // The product picker is made when first needed. The destructor deletes whatever this member
    // then holds.
    productListForm = nullptr;

    // 10. The A4 receipt's table dresses the grid.
    dressAsReceiptTable(*itemList);

    // 11.
    PageControl1->setCurrentIndex(pageSale);
    setWindowState(windowState() | Qt::WindowMaximized);
    // A new sale is priced at the list price until a customer chosen for it changes the level.
    priceLevel = priceLevelList;

    // 12. The discount column follows the roll receipt's.
    dbCursor<POSReceiptSetup> posSetup;
    // Only the first roll-receipt layout record is read. With none, or with any other discount
    // kind, the header keeps "折扣" from columnDesign.
    if (posSetup.select() > 0) {
        if (posSetup.get()->discountRate == posDiscountAmount) {
            itemList->setCell(colDiscount, 0, QStringLiteral("折扣額"));
        } else if (posSetup.get()->discountRate == posDiscountNetPrice) {
            itemList->setCell(colDiscount, 0, QStringLiteral("折實價"));
        }
    }
    // This runs a second time here, after the settings have been read; setUpGrid ran it before
    // them.
    setDiscountColumnKind();
}

// Gives the discount column the same number kind as its meaning: a rate has no per-line bound,
// while a net price is bounded per row exactly like the unit-price column.
void TSOForm::setDiscountColumnKind() {
    // A rate off the list price, or the net unit price the line is sold at.
    if (discountIsRate()) {
        itemList->setColKind(colDiscount, NumberKind::rate);
    } else {
        itemList->setColKind(colDiscount, NumberKind::price, [this](int row) { return linePriceBound(row); });
    }
}

// The screen owns the product picker it keeps between line dialogs and deletes it itself.
TSOForm::~TSOForm() {
    delete productListForm;
    productListForm = nullptr;
}

void TSOForm::buildControls() {
    setWindowTitle(QStringLiteral("銷售貨品表格"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // This is the size before the constructor maximises the window, and also the width that the
    // minimum box widths below are planned for.
    resize(1024, 720);
    setEnterMovesFocus(true);

    auto* layout = new QVBoxLayout(this);

    // The line grid.
    itemListView = new StringGridView(this);
    // itemList points into the view's own grid, so it stays valid exactly as long as itemListView.
    itemList = &itemListView->grid();
    // A stretch of 1 gives the line grid all the height the panels below leave free.
    layout->addWidget(itemListView, 1);

    // The line panel.
    actionPanel = new QWidget(this);
    auto* panel = new QHBoxLayout(actionPanel);
    barcode = upperCaseEdit(actionPanel);
    // The quantity box starts at 1, the usual count of a scanned line.
    quantity = upperCaseEdit(actionPanel, QStringLiteral("1"));
    remain = readOnlyEdit(actionPanel);
    productName = new QLineEdit(actionPanel);
    deleteItemButton = new QPushButton(QStringLiteral("減"), actionPanel);
    deleteItemButton->setToolTip(QStringLiteral("減貨品"));
    insertItemButton = new QPushButton(actionPanel);
    savePackage = new QPushButton(QStringLiteral("存"), actionPanel);
    savePackage->setToolTip(QStringLiteral("儲存資料"));
    loadPackage = new QPushButton(actionPanel);
    updateItemButton = new QPushButton(QStringLiteral("改"), actionPanel);
    readButton = new QPushButton(actionPanel);
    panel->addWidget(new QLabel(QStringLiteral("貨品條碼:")));
    // The stretch factors 2, 1, 1 and 3 split the panel's free width between the barcode,
    // quantity, stock and name boxes.
    panel->addWidget(barcode, 2);
    // Room for a 13-digit barcode at any window width down to 1024 px.
    barcode->setMinimumWidth(barcode->fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")) +
                             16);
    panel->addWidget(new QLabel(QStringLiteral("數量:")));
    panel->addWidget(quantity, 1);
    panel->addWidget(new QLabel(QStringLiteral("現存量:")));
    panel->addWidget(remain, 1);
    panel->addWidget(new QLabel(QStringLiteral("名稱:")));
    panel->addWidget(productName, 3);
    for (QPushButton* b : {deleteItemButton, insertItemButton, savePackage, loadPackage,
                           updateItemButton, readButton}) {
        // With auto-default off, Return typed in a box of the panel does not press the focused or
        // default button; the boxes' key handlers get it.
        b->setAutoDefault(false);
        panel->addWidget(b);
    }
    layout->addWidget(actionPanel);

    // The command buttons.
    Panel1 = new QWidget(this);
    auto* buttons = new QHBoxLayout(Panel1);
    saveButton = new QPushButton(Panel1);
    cancelButton = new QPushButton(Panel1);
    poPrint = new QPushButton(Panel1);
    helpButton = new QPushButton(Panel1);
    insertButton = new QPushButton(Panel1);
    saleReportButton = new QPushButton(Panel1);
    drawerButton = new QPushButton(Panel1);
    for (QPushButton* b : {saveButton, cancelButton, poPrint, helpButton, insertButton,
                           saleReportButton, drawerButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addWidget(Panel1);

    // The pages and the money boxes.
    auto* bottom = new QHBoxLayout;
    PageControl1 = new QTabWidget(this);
    bottom->addWidget(PageControl1, 1);
    Panel3 = new QWidget(this);
    auto* money = new QGridLayout(Panel3);
    // Only the received box is editable. The total and the change are computed and shown
    // read-only.
    totalAmount = moneyBox(Panel3, "yellow", "blue", true);
    receive = moneyBox(Panel3, "black", "white", false);
    change = moneyBox(Panel3, "yellow", "green", true);
    // This label is clickable because a click opens the number pad for the received amount
    // (Label16Click).
    Label16 = new ClickableLabel(QStringLiteral("收取:"), Panel3);
    money->addWidget(new QLabel(QStringLiteral("總額:")), 0, 0);
    money->addWidget(totalAmount, 0, 1);
    money->addWidget(Label16, 1, 0);
    money->addWidget(receive, 1, 1);
    money->addWidget(new QLabel(QStringLiteral("找贖:")), 2, 0);
    money->addWidget(change, 2, 1);
    bottom->addWidget(Panel3);
    layout->addLayout(bottom);

    // Page 0 "銷售資料".
    TabSheet4 = new QWidget;
    auto* sale = new QGridLayout(TabSheet4);
    category = new QComboBox(TabSheet4);
    addCat = new QPushButton(QStringLiteral("加入類別"), TabSheet4);
    editCat = new QPushButton(QStringLiteral("更改類別"), TabSheet4);
    deleteCat = new QPushButton(QStringLiteral("刪除類別"), TabSheet4);
    id = upperCaseEdit(TabSheet4);
    // The sale number is shown but not typed here.
    id->setEnabled(false);
    transDate = new QDateEdit(TabSheet4);
    useProgramDateForm(transDate);
    timeEdit = readOnlyEdit(TabSheet4);
    // This box is hidden. It only carries the date-and-time text that setTimeText writes.
    timeEdit->hide();
    totalCount = readOnlyEdit(TabSheet4, QStringLiteral("0"));
    payMethod = readOnlyEdit(TabSheet4);
    name = upperCaseEdit(TabSheet4);
    addRow(sale, 0, QStringLiteral("銷售類別:"), category);
    sale->addWidget(addCat, 0, 2);
    sale->addWidget(editCat, 0, 3);
    sale->addWidget(deleteCat, 0, 4);
    addRow(sale, 1, QStringLiteral("銷售編號:"), id);
    addRow(sale, 1, QStringLiteral("日期:"), transDate, 2);
    sale->addWidget(timeEdit, 1, 4);
    addRow(sale, 2, QStringLiteral("總數量:"), totalCount);
    addRow(sale, 2, QStringLiteral("收款方式:"), payMethod, 2);
    addRow(sale, 3, QStringLiteral("銷售名稱:"), name);
    PageControl1->addTab(TabSheet4, QStringLiteral("銷售資料"));

    // Page 1 "客戶資料".
    TabSheet1 = new QWidget;
    auto* cust = new QGridLayout(TabSheet1);
    customerId = upperCaseEdit(TabSheet1);
    selectButton = new QPushButton(TabSheet1);
    addCustomerButton = new QPushButton(QStringLiteral("加入"), TabSheet1);
    customer = readOnlyEdit(TabSheet1);
    address = new QPlainTextEdit(TabSheet1);
    // The points box starts at "0", and selectCustomerActionExecute puts it back to "0" when the
    // customer is removed.
    mark = new QLineEdit(QStringLiteral("0"), TabSheet1);
    telephone = new QLineEdit(TabSheet1);
    fax = new QLineEdit(TabSheet1);
    person = new QLineEdit(TabSheet1);
    mobile = new QLineEdit(TabSheet1);
    addRow(cust, 0, QStringLiteral("客戶編號:"), customerId);
    cust->addWidget(selectButton, 0, 2);
    cust->addWidget(addCustomerButton, 0, 3);
    addRow(cust, 1, QStringLiteral("客戶名稱:"), customer);
    addRow(cust, 2, QStringLiteral("地址:"), address);
    addRow(cust, 3, QStringLiteral("總值分:"), mark);
    addRow(cust, 3, QStringLiteral("聯絡電話:"), telephone, 2);
    addRow(cust, 4, QStringLiteral("傳真:"), fax);
    addRow(cust, 4, QStringLiteral("聯絡人:"), person, 2);
    addRow(cust, 5, QStringLiteral("手提電話:"), mobile);
    PageControl1->addTab(TabSheet1, QStringLiteral("客戶資料"));

    // Page 2 "其他資料".
    TabSheet2 = new QWidget;
    auto* other = new QGridLayout(TabSheet2);
    employeeId = upperCaseEdit(TabSheet2);
    employee = readOnlyEdit(TabSheet2);
    selectEmployeeButton = new QPushButton(QStringLiteral("選擇員工"), TabSheet2);
    receiptType = new QComboBox(TabSheet2);
    printReceipt = new QCheckBox(QStringLiteral("自動列印收據"), TabSheet2);
    deliveryPanel = new QWidget(TabSheet2);
    auto* delivery = new QHBoxLayout(deliveryPanel);
    deliveryId = readOnlyEdit(deliveryPanel);
    deliveryButton = new QPushButton(QStringLiteral("送貨"), deliveryPanel);
    delivery->addWidget(new QLabel(QStringLiteral("送貨單編號:")));
    delivery->addWidget(deliveryId);
    delivery->addWidget(deliveryButton);
    // Both discount boxes start at "0", the value selectCustomerActionExecute restores when the
    // customer is cleared.
    discountPrice = new QLineEdit(QStringLiteral("0"), TabSheet2);
    discount = new QLineEdit(QStringLiteral("0"), TabSheet2);
    // What each number of the sale is, so that one no sale can mean (a code a scanner set to
    // a slow pace, or to end with Tab or nothing, left in the box) is asked about before the
    // screen takes it; each takes its keys as typed, with the input method still on from a
    // name. Codes (the sale's, a product's, a member's, an employee's, a phone's) have no bound.
    for (QLineEdit* box : {barcode, id, customerId, employeeId, telephone, fax, mobile})
        setNumberKind(box, NumberKind::code);
    // A quantity typed before the code: as many as a line takes without a word.
    setNumberKind(quantity, NumberKind::quantity);
    // The quantity's bound is one fixed number, read each time the box is judged.
    setNumberBound(quantity, [] { return numberBounds::largestSaleQuantity; });
    setNumberCaption(quantity, QStringLiteral("數量"));
    // No customer hands over more than the total and one note.
    setNumberKind(receive, NumberKind::money);
    // The bound follows the total on screen as it stands when the box is judged. A total that is
    // not a number counts as 0.
    setNumberBound(receive, [this] { return numberBounds::receivedBound(numberOr(totalAmount->text(), 0)); });
    setNumberCaption(receive, QStringLiteral("收取"));
    setNumberKind(mark, NumberKind::points);
    setNumberCaption(mark, QStringLiteral("總值分"));
    setNumberKind(discountPrice, NumberKind::money);
    setNumberCaption(discountPrice, QStringLiteral("折扣金額"));
    setNumberKind(discount, NumberKind::rate);
    setNumberCaption(discount, QStringLiteral("折扣比例"));
    isChinese = new QRadioButton(QStringLiteral("中文"), TabSheet2);
    isEnglish = new QRadioButton(QStringLiteral("英文"), TabSheet2);
    // Chinese is the starting choice. receiptTypeChange later switches it only when a receipt
    // layout record says otherwise.
    isChinese->setChecked(true);
    addRow(other, 0, QStringLiteral("員工編號:"), employeeId);
    other->addWidget(employee, 0, 2);
    other->addWidget(selectEmployeeButton, 0, 3);
    addRow(other, 1, QStringLiteral("收據:"), receiptType);
    other->addWidget(printReceipt, 1, 2);
    other->addWidget(isChinese, 1, 3);
    other->addWidget(isEnglish, 1, 4);
    // The delivery row spans four grid columns, so its number box and button sit under both
    // label-field pairs.
    other->addWidget(deliveryPanel, 2, 0, 1, 4);
    addRow(other, 3, QStringLiteral("折扣金額:"), discountPrice);
    addRow(other, 3, QStringLiteral("折扣比例:"), discount, 2);
    other->addWidget(new QLabel(QStringLiteral("%")), 3, 4);
    PageControl1->addTab(TabSheet2, QStringLiteral("其他資料"));

    // Page 3 "備註".
    TabSheet3 = new QWidget;
    auto* notes = new QVBoxLayout(TabSheet3);
    remark = new QPlainTextEdit(TabSheet3);
    notes->addWidget(remark);
    PageControl1->addTab(TabSheet3, QStringLiteral("備註"));

    // Page 4 "貨品資料".
    TabSheet5 = new QWidget;
    auto* product = new QHBoxLayout(TabSheet5);
    image = new QLabel(TabSheet5);
    // Any product picture is stretched to this fixed 160×120 box, whatever its own size or aspect.
    image->setFixedSize(160, 120);
    image->setScaledContents(true);
    description = new QPlainTextEdit(TabSheet5);
    description->setReadOnly(true);
    barcodeButton = new QPushButton(QStringLiteral("列印貨品條碼"), TabSheet5);
    product->addWidget(image);
    product->addWidget(new QLabel(QStringLiteral("形容:")));
    product->addWidget(description, 1);
    product->addWidget(barcodeButton);
    PageControl1->addTab(TabSheet5, QStringLiteral("貨品資料"));

    // Page 5 "退貨".
    returnTabSheet = new QWidget;
    auto* returns = new QGridLayout(returnTabSheet);
    returnListView = new StringGridView(returnTabSheet);
    returnList = &returnListView->grid();
    returnCount = readOnlyEdit(returnTabSheet, QStringLiteral("0"));
    returnAmount = readOnlyEdit(returnTabSheet, QStringLiteral("0"));
    returns->addWidget(returnListView, 0, 0, 1, 4);
    addRow(returns, 1, QStringLiteral("退貨數量:"), returnCount);
    addRow(returns, 1, QStringLiteral("退貨金額:"), returnAmount, 2);
    PageControl1->addTab(returnTabSheet, QStringLiteral("退貨"));

    // The actions.
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    insertItemAction = new Action(this, QStringLiteral("加"), Qt::Key_F2);
    selectCustomerAction = new Action(this, QStringLiteral("選擇"), Qt::Key_F3);
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    reportAction = new Action(this, QStringLiteral("銷售簡報 F5"), Qt::Key_F5);
    historyAction = new Action(this, QStringLiteral("以往銷售記錄 F6"), Qt::Key_F6);
    drawerAction = new Action(this, QStringLiteral("收銀機 F7"), Qt::Key_F7);
    printAction = new Action(this, QStringLiteral("列印收據 F8"), Qt::Key_F8);
    loadAction = new Action(this, QStringLiteral("取"), Qt::Key_F9);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    barcodeAction = new Action(this, QStringLiteral("F11"), Qt::Key_F11);

    helpAction->onExecute([this] { helpActionExecute(); });
    insertItemAction->onExecute([this] { insertItemActionExecute(); });
    selectCustomerAction->onExecute([this] { selectCustomerActionExecute(); });
    saveAction->onExecute([this] { saveActionExecute(); });
    reportAction->onExecute([this] { reportActionExecute(); });
    historyAction->onExecute([this] { historyActionExecute(); });
    drawerAction->onExecute([this] { drawerActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    loadAction->onExecute([this] { loadActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    markCloseCommand(*cancelAction);
    barcodeAction->onExecute([this] { barcodeActionExecute(); });

    // Each action drives one button. insertButton runs the F6 history action, not an insert.
    insertItemAction->bind(insertItemButton);
    loadAction->bind(loadPackage);
    barcodeAction->bind(readButton);
    saveAction->bind(saveButton);
    cancelAction->bind(cancelButton);
    printAction->bind(poPrint);
    helpAction->bind(helpButton);
    historyAction->bind(insertButton);
    reportAction->bind(saleReportButton);
    drawerAction->bind(drawerButton);
    selectCustomerAction->bind(selectButton);

    // The line panel's buttons carry a character or a key each: at their caption's width they
    // leave the boxes beside them room to show a name at 1024 px.
    for (QPushButton* b : {deleteItemButton, insertItemButton, savePackage, loadPackage,
                           updateItemButton, readButton}) {
        // Each button is exactly its caption's width plus 24 px for frame and padding, however
        // wide the window is.
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
    }

    // Buttons and keys.
    connect(deleteItemButton, &QPushButton::clicked, this, [this] { deleteItemButtonClick(); });
    connect(savePackage, &QPushButton::clicked, this, [this] { savePackageClick(); });
    connect(updateItemButton, &QPushButton::clicked, this, [this] { updateItemButtonClick(); });
    connect(addCat, &QPushButton::clicked, this, [this] { addCatClick(); });
    connect(editCat, &QPushButton::clicked, this, [this] { editCatClick(); });
    connect(deleteCat, &QPushButton::clicked, this, [this] { deleteCatClick(); });
    connect(addCustomerButton, &QPushButton::clicked, this, [this] { addCustomerButtonClick(); });
    connect(selectEmployeeButton, &QPushButton::clicked, this,
            [this] { selectEmployeeButtonClick(); });
    connect(deliveryButton, &QPushButton::clicked, this, [this] { deliveryButtonClick(); });
    connect(barcodeButton, &QPushButton::clicked, this, [this] { barcodeButtonClick(); });
    connect(Label16, &ClickableLabel::clicked, this, [this] { Label16Click(); });
    // activated fires only on a user's choice. The category change handler therefore does not run
    // when the code itself sets the index, as opposed to the receipt type below.
    connect(category, &QComboBox::activated, this, [this](int) { categoryChange(); });
    // currentIndexChanged also fires for setCurrentIndex calls, so readSettings changing the
    // stored receipt type already triggers this once.
    connect(receiptType, &QComboBox::currentIndexChanged, this, [this](int) {
        receiptTypeChange();
    });
    connect(itemListView, &StringGridView::cellClicked, this,
            [this](int col, int row) { itemListClick(col, row); });
    // Double-clicking a line does what the "改" button does: it edits the selected line.
    connect(itemListView, &StringGridView::cellDoubleClicked, this,
            [this](int, int) { updateItemButtonClick(); });
    // A code scanned while the keyboard is on the lines (a cell clicked, a number typed over)
    // or in a number box is a scan, never a line's number, an amount or a discount: it goes
    // the barcode box's road. The boxes that take codes (the barcode, a member's or an
    // employee's card) keep their own Return.
    for (QLineEdit* box : {barcode, customerId, employeeId}) setCodeBox(box);
    setScanHandler([this](const QString& code) { scannedOutsideBarcodeBox(code); });
    setKeyHandler(quantity, [this](QKeyEvent& e) { return quantityKeyPress(e); });
    // The stock box shares the quantity box's key handler; on the return page, the count and
    // amount boxes share the discount boxes' handlers.
    setKeyHandler(remain, [this](QKeyEvent& e) { return quantityKeyPress(e); });
    setKeyHandler(discount, [this](QKeyEvent& e) { return discountKeyPress(e); });
    setKeyHandler(returnCount, [this](QKeyEvent& e) { return discountKeyPress(e); });
    setKeyHandler(discountPrice, [this](QKeyEvent& e) { return discountPriceKeyPress(e); });
    setKeyHandler(returnAmount, [this](QKeyEvent& e) { return discountPriceKeyPress(e); });
    // All three money boxes, the two read-only ones included, send their keys to the
    // received-amount handler.
    for (QLineEdit* box : {receive, change, totalAmount}) {
        setKeyHandler(box, [this](QKeyEvent& e) { return receiveKeyPress(e); });
    }

    setKeyHandler(barcode, [this](QKeyEvent& e) { return barcodeKeyPress(e); });
    setKeyHandler(productName, [this](QKeyEvent& e) { return productNameKeyPress(e); });
    setKeyHandler(category, [this](QKeyEvent& e) { return categoryKeyPress(e); });
    setKeyHandler(customerId, [this](QKeyEvent& e) { return customerIdKeyPress(e); });
    setKeyHandler(employeeId, [this](QKeyEvent& e) { return employeeIdKeyPress(e); });
}

// Row 0 is the fixed header row, so sale lines start at row 1, which is what lineCount and the
// handlers' row < 1 checks rely on.
void TSOForm::setUpGrid() {
    itemList->setColCount(columnCount);
    itemList->setRowCount(1);
    itemList->setFixedRows(1);
    // The record column is a header column: it keys each row to its SaleItem and is never
    // edited in place, unlike the texts of the other columns.
    itemList->setFixedCols(1);
    itemList->setRowSelect(true);
    // The edit handler set next decides what a typed cell becomes, so editing in place never
    // writes a line directly.
    itemList->setEditable(true);
    // A number typed over a line becomes the line's, or is refused and the cell shows the
    // stored value again.
    itemList->setEditHandler([this](int col, int row, const QString& text) { return lineCellTyped(col, row, text); });
    // A 13-digit barcode shows whole in the code column's design width at the grid's font;
    // widths the shop stored later stay as they are.
    const int barcodeRoom =
        itemListView->fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")) + 12;
    // Only the code column is widened to barcodeRoom, never narrowed. For example, a design width
    // of 90 stays 90 when barcodeRoom is smaller.
    for (int c = 0; c < columnCount; ++c) {
        itemList->setCell(c, 0, QString::fromUtf8(columnDesign[c].header));
        itemList->setColWidth(c, c == colCode ? std::max(columnDesign[c].width, barcodeRoom)
                                              : columnDesign[c].width);
        // The record, code, name and unit columns (0 to colUnit in the design order) and the
        // category column hold text and are left-aligned. The numeric columns are right-aligned.
        const bool leftAligned = c <= colUnit || c == colCategory;
        itemList->setColAlignment(c, (leftAligned ? Qt::AlignLeft : Qt::AlignRight) |
                                         Qt::AlignVCenter);
    }
    // What each column's cells take: a number beyond what the line can mean is asked about
    // before the line takes it ("數量是否1500嗎?"), and a no leaves the line as it was. The
    // name, unit and category are texts, which take the input method.
    itemList->setColKind(colCode, NumberKind::code);
    // A quantity cell has one fixed bound for every row. Price cells are bounded row by row
    // through linePriceBound, because each row has its own product.
    itemList->setColKind(colQuantity, NumberKind::quantity, [](int) { return numberBounds::largestSaleQuantity; });
    itemList->setColKind(colPrice, NumberKind::price, [this](int row) { return linePriceBound(row); });
    // The total, received and discount-amount columns share one per-row money bound.
    for (int c : {colAmount, colNet, colPriced})
        itemList->setColKind(c, NumberKind::money, [this](int row) { return lineAmountBound(row); });
    setDiscountColumnKind();

    // Only the width records of the sale-lines grid are selected; other grids keep their own
    // records of the same table.
    dbQuery query("type=");
    int32_t grid = gridSaleLines;
    query.add(grid);
    dbCursor<ColWidth> widths;
    if (widths.select(query) > 0) {
        do {
            const ColWidth* w = widths.get();
            // A stored width under 5 pixels hides its column entirely. For example, a stored 1 for
            // the ID column becomes 0, while a stored 60 stays 60.
            itemList->setColWidth(w->col, w->width >= narrowestShownColumn ? w->width : 0);
        } while (widths.next());
    } else {
        // On a first run there are no records. The design widths, including the widened code
        // column, are stored with one record per column, so later runs take the branch above.
        for (int c = 0; c < columnCount; ++c) {
            ColWidth w;
            w.type = gridSaleLines;
            w.col = int8_t(c);
            w.width = int16_t(itemList->colWidth(c));
            insert(w);
        }
    }
}

// Reads only the first settings record. With none, every member keeps its default, and the code
// and unit headers keep their design captions.
void TSOForm::readSettings() {
    dbCursor<Setting> settings;
    if (settings.select() == 0) return;
    const Setting* s = settings.get();
    cashierPort = s->cashier_port;
    saveOpenDrawer = s->saveOpenDrawer;
    displayPort = s->display_port;
    printReceipt->setChecked(s->printReceipt);
    receiptType->setCurrentIndex(s->receiptType);
    // The flag is true for every display mode except the list-price one.
    priceDisplay = s->priceDisplay != priceDisplayList;
    printCount = s->printCount;
    allowNegative = s->allowNegative;
    allowNegativeSale = s->allowNegativeSale;
    jumpCustomer = s->jumpCustomer;
    drawerAction->setVisible(s->displayDrawer);
    // The code column's header is "貨品條碼" when barcodes are shown. Otherwise it is the shop's own
    // caption for a product code, and empty when none is stored.
    itemList->setCell(colCode, 0,
                      s->displayBarcode ? QStringLiteral("貨品條碼")
                                        : QString::fromUtf8(s->productID ? s->productID : ""));
    itemList->setCell(colUnit, 0, QString::fromUtf8(s->productUnit ? s->productUnit : ""));
    showSI = s->showSI;
    discountRate = s->discountRate;
    discountWarn = s->discountWarn;
    // This is called directly because setCurrentIndex emits no signal when the stored type equals
    // the current index, for example 0.
    receiptTypeChange();
}

// Clearing first lets a refill after adding, editing or deleting a category show no duplicates.
// Item i is the i-th record in cursor order, as saleCategoryAt expects.
void fillSaleCategories(QComboBox& combo) {
    combo.clear();
    zenkaCursor<SaleOrderCategory> categories;
    if (categories.select() == 0) return;
    do {
        combo.addItem(QString::fromUtf8(categories.get()->name));
    } while (categories.next());
}

// Each call opens a fresh cursor and walks to the index. A negative index or one past the end,
// such as 3 with three categories, gives a null reference.
dbReference<SaleOrderCategory> saleCategoryAt(int index) {
    if (index < 0) return {};
    zenkaCursor<SaleOrderCategory> categories;
    if (categories.select() <= index || !categories.moveTo(index)) return {};
    return categories.currentRef();
}

// The result is -1 for a null reference or one not found, the same value a combo box uses for "no
// item chosen".
int saleCategoryPosition(dbReference<SaleOrderCategory> category) {
    if (category.isNull()) return -1;
    zenkaCursor<SaleOrderCategory> categories;
    if (categories.select() == 0 || !categories.find(category)) return -1;
    return categories.position();
}

void TSOForm::fillCategories() { fillSaleCategories(*category); }

dbReference<SaleOrderCategory> TSOForm::chosenCategory() const {
    return listedRecord<SaleOrderCategory>(*category);
}

int TSOForm::currentCategoryIndex() const { return category->currentIndex(); }

// Row 0 is the header, so a grid of one row has 0 lines. max keeps the count at 0 even with no
// rows at all.
int TSOForm::lineCount() const { return std::max(0, itemList->rowCount() - 1); }

// A hidden line panel is what the handlers below read as a stored sale shown for its header. They
// then leave its lines and amounts alone.
bool TSOForm::headerOnly() const { return actionPanel->isHidden(); }

// Setting the total also resets the received amount to it and the change to 0, except in
// header-only mode.
void TSOForm::showTotal(const QString& text) {
    totalAmount->setText(text);
    receiveTotal();
}

// In header-only mode the received amount and the change keep the values the stored sale was paid
// with.
void TSOForm::receiveTotal() {
    if (headerOnly()) return;
    receive->setText(totalAmount->text());
    change->setText(QStringLiteral("0"));
}

// The date comes from the box and the time is the one taken at construction, so changing the date
// keeps the time of day.
QDateTime TSOForm::saleDateTime() const { return QDateTime(transDate->date(), m_saleTime); }

// A moment at exactly midnight shows the date alone; any other time appends it after a space.
void TSOForm::setTimeText(const QDateTime& moment) {
    QString text = dateText(moment.date());
    if (moment.time() != QTime(0, 0)) text += ' ' + timeText(moment.time());
    timeEdit->setText(text);
}

bool TSOForm::showingOnScreen() const { return isVisible(); }

// --- lifecycle ---

void TSOForm::FormShow() {
    // The barcode box takes the focus only when lines can be entered.
    if (!actionPanel->isHidden()) barcode->setFocus(Qt::OtherFocusReason);
    // The report button is hidden when the logged-in employee's record is missing or lacks the
    // sales-brief permission bit. With no logged-in employee it stays.
    if (!currentEmployee.isNull()) {
        zenkaCursor<Employee> employees;
        const Employee* e = employees.at(currentEmployee);
        if (e == nullptr || (e->permission & menuRight::salesBrief) == 0) saleReportButton->hide();
    }
}

// Setting keepOpen vetoes the close. Only an unconfirmed close of an editable sale with lines asks
// anything. Without delete permission, shown by a disabled delete button, the close is refused
// outright.
void TSOForm::FormClose(bool& keepOpen) {
    if (lineCount() > 0 && !actionPanel->isHidden() && modalResult() != mrOk) {
        if (!deleteItemButton->isEnabled()) {
            showMessageBox(
                QStringLiteral("有銷售記錄, 員工必須要有刪除銷售記錄權限才能取消銷售."), this);
            keepOpen = true;
            return;
        }
        if (!confirmBox(QStringLiteral("取消此單嗎?"), this)) {
            keepOpen = true;
            return;
        }
    }
    // Whatever the screen stored since the last save (lines, stock, a customer made from
    // the customer boxes) goes with the rollback.
    if (modalResult() != mrOk) database.rollback();
    // The pole display goes back to zero on every close, whether the sale was saved or not.
    showOnPoleDisplay(displayPort, "0", 1);
}

void TSOForm::cancelActionExecute() { setModalResult(mrCancel); }

void TSOForm::helpActionExecute() {
    showHelpPage(QStringLiteral("sale.htm"), this);
}

// After printing, the focus goes back to the barcode box with its text selected, so the next scan
// replaces it.
void TSOForm::printActionExecute(int copies) {
    printSaleReceipt(*this, false, copies);
    if (!actionPanel->isHidden()) {
        barcode->selectAll();
        barcode->setFocus(Qt::OtherFocusReason);
    }
}

void TSOForm::drawerActionExecute() {
    // A hidden drawer action, hidden by the settings, also ignores its F7 key.
    if (drawerAction->isVisible()) openCashDrawer(cashierPort, database.baseFolder);
}

void TSOForm::receiptTypeChange() {
    // The language of the chosen type's layout, for this sale only; without a layout record
    // the language stays as it is.
    std::optional<bool> chinese;
    // The roll-printer type reads the roll layout. Every other type reads the general receipt
    // layout.
    if (receiptType->currentIndex() == receiptRoll) {
        dbCursor<POSReceiptSetup> setup;
        if (setup.select() > 0) chinese = setup.get()->isChinese;
    } else {
        dbCursor<ReceiptSetup> setup;
        if (setup.select() > 0) chinese = setup.get()->isChinese;
    }
    // When no layout record was found, both language buttons stay as they were.
    if (chinese) (*chinese ? isChinese : isEnglish)->setChecked(true);
}

// Only sale lines of itemList are checked, and only when discountWarn > 0. The discount is 100 -
// price × 100 / list price. For example, a list price of 200 and a price of 150 give 25, which is
// red with discountWarn 20. Otherwise both colours stay default-constructed.
void TSOForm::itemListDrawCell(StringGrid& grid, int col, int row) {
    if (row == 0) return;  // the header row keeps the grid's fixed colour
    QColor background;
    QColor foreground;
    if (&grid == itemList && discountWarn > 0) {
        bool ok = false;
        const dbReference<SaleItem> ref(grid.cell(colId, row).toUInt(&ok));
        // A cell that is not a number, or names a deleted record, leaves the row uncoloured.
        if (ok && isLiveRecordOf(ref)) {
            dbCursor<SaleItem> items;
            const SaleItem* item = items.at(ref);
            if (!item->product.isNull()) {
                dbCursor<Product> products;
                const Product* p = products.at(item->product);
                // A list price of 0 or less skips the test, which also keeps the division from
                // dividing by zero.
                if (p->salePrice > 0 && 100 - item->price * 100 / p->salePrice > discountWarn) {
                    background = Qt::red;
                    foreground = Qt::white;
                }
            }
        }
    }
    grid.setCellColor(col, row, background);
    grid.setCellFontColor(col, row, foreground);
}

// Colours one row at a time: column 0 is computed, then its colours are copied across the row.
void TSOForm::paintLines() {
    for (int row = 1; row < itemList->rowCount(); ++row) {
        // One look-up a row: the colour is the row's, whichever cell asks.
        itemListDrawCell(*itemList, 0, row);
        const QColor background = itemList->cellColor(0, row);
        const QColor foreground = itemList->cellFontColor(0, row);
        itemList->setRowColors(row, background, foreground);
    }
}

// --- handlers whose windows belong to other areas ---

void TSOForm::updateItemButtonClick() {
    // Lines of a stored sale and the header row are not edited; with no edit service set, nothing
    // happens.
    if (actionPanel->isHidden()) return;
    const int row = itemList->row();
    if (row < 1) return;
    if (saleScreenServices().editSaleLine) saleScreenServices().editSaleLine(*this, row);
}

void TSOForm::insertItemActionExecute() {
    // A line needs a sale category, so the first one must be added before any line.
    if (category->count() == 0) {
        showMessageBox(QStringLiteral("請先加入一個銷售類別."), this);
        addCat->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (saleScreenServices().insertSaleLine) saleScreenServices().insertSaleLine(*this);
    // The barcode box is cleared and focused whether or not the insert service ran.
    barcode->clear();
    barcode->setFocus(Qt::OtherFocusReason);
}

void TSOForm::selectCustomerActionExecute() {
    // A null choice from the picker removes the customer: the price level, the discounts and every
    // customer box go back to a new sale's values.
    if (!saleScreenServices().pickCustomer) return;
    const dbReference<Customer> chosen = saleScreenServices().pickCustomer(*this);
    if (!chosen.isNull()) {
        showCustomer(chosen);
        return;
    }
    customerRef = dbReference<Customer>();
    // Without a customer the sale is priced at the list price again.
    priceLevel = priceLevelList;
    discount->setText(QStringLiteral("0"));
    discountPrice->setText(QStringLiteral("0"));
    for (QLineEdit* box : {customerId, customer, telephone, fax, person, mobile}) box->clear();
    address->clear();
    mark->setText(QStringLiteral("0"));
}

void TSOForm::reportActionExecute() {
    // When the report button is hidden for lack of permission, F5 does nothing either.
    if (saleReportButton->isHidden()) return;
    // The report is refused once the sale has any line.
    if (lineCount() > 0) {
        showMessageBox(QStringLiteral("在銷售貨品後不能使用此功能."), this);
        return;
    }
    if (saleScreenServices().showSalesReport) saleScreenServices().showSalesReport(*this);
    if (!actionPanel->isHidden()) {
        barcode->selectAll();
        barcode->setFocus(Qt::OtherFocusReason);
    }
}

// Runs only on an editable sale with the load button shown and a picker service set. The focus
// returns to the barcode box even when the pick is cancelled.
void TSOForm::loadActionExecute() {
    if (actionPanel->isHidden() || loadPackage->isHidden() || !saleScreenServices().pickPackage)
        return;
    const dbReference<Package> chosen = saleScreenServices().pickPackage(*this);
    barcode->setFocus(Qt::OtherFocusReason);
    if (chosen.isNull()) return;
    for (const PackageLine& line : packageLines(chosen)) {
        // Each package line is looked up by barcode. An unknown barcode is reported and skipped,
        // and the package's other lines are still added.
        const dbReference<Product> productRef = m_barcodes.find(line.barcode.toStdString());
        if (productRef.isNull()) {
            showMessageBox(line.barcode + QStringLiteral(" 條碼錯誤."), this);
            continue;
        }
        dbCursor<Product> products;
        SaleItem item;
        // The line takes the package's own price and quantity; only the average cost comes from
        // the product.
        item.averagePrice = float(products.at(productRef)->averagePrice);
        item.price = line.price;
        item.quantity = line.quantity;
        item.product = productRef;
        addSaleLine(item);
    }
}

// Runs the collector's reader, then turns each collected item into a sale line at the customer's
// price.
void TSOForm::barcodeActionExecute() {
    if (actionPanel->isHidden() || readButton->isHidden()) return;
    // The data collector's reader program writes data.txt beside it: single-byte items each
    // ended by CR (LF ignored), the barcode, a comma and a whole-number count. Anything after
    // the last CR is an item the collector did not finish and is left out.
    const QString folder = QString::fromStdString(database.baseFolder);
    const QString program = folder + "/IR_Read.exe";
    if (!QFileInfo::exists(program)) {
        showMessageBox(QStringLiteral("找不到 IR_Read.exe 檔案."), this);
        return;
    }
    const QString dataFile = folder + "/data.txt";
    // The old data file is removed first, so a run that writes no file adds nothing rather than
    // reading the previous run's items again.
    QFile::remove(dataFile);
    // The reader runs with the base folder as its working folder, and this call waits until it
    // exits.
    environment().runAndWait(program, {}, folder);
    QFile data(dataFile);
    if (!data.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = data.readAll();
    data.close();
    for (const StockTakeItem& collected : readCollectorItems(bytes)) {
        // The items are single-byte, so each byte becomes one character.
        const QString barcodeText = QString::fromLatin1(collected.barcode);
        const QByteArray& countText = collected.count;
        const dbReference<Product> productRef = m_barcodes.find(barcodeText.toStdString());
        if (productRef.isNull()) {
            showMessageBox(QStringLiteral("找不到條碼 '") + barcodeText + QStringLiteral("'."), this);
            continue;
        }
        dbCursor<Product> products;
        const Product found = *products.at(productRef);
        // A product with no price for this customer ends the whole reading. The lines added before
        // it stay.
        const std::optional<double> price = customerPrice(found);
        if (!price) return;
        std::optional<float> quantity;
        try {
            // A count must be a whole number; the reading stops at the first that is not, and
            // the lines entered before it stay in the sale.
            quantity = real4Field(stockTakeCount(countText));
        } catch (const ConversionError& error) {
            showMessageBox(QString::fromUtf8(error.what()), this);
            return;
        }
        // A count that converts to no value also ends the reading, with the earlier lines kept.
        if (!quantity) {
            showMessageBox(QStringLiteral("數量錯誤."), this);
            return;
        }
        SaleItem item;
        item.averagePrice = float(found.averagePrice);
        item.price = float(*price);
        item.quantity = *quantity;
        item.product = productRef;
        addSaleLine(item);
    }
}

void TSOForm::Label16Click() {
    // A stored sale keeps the amount it was paid.
    if (headerOnly()) return;
    // The pad's number is 收取's, judged as one typed into it.
    TNumPadForm pad(this, NumberKind::money, QStringLiteral("收取"),
                    [this] { return numberBoundOf(receive); });
    // The pad's bound is the received box's own, so a pad entry is judged exactly as a typed one.
    if (pad.showModal() != mrOk) return;
    receive->setText(pad.num->text());
    // A synthetic Return sends the pad's amount through the same handler as one typed and
    // confirmed in the box.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    receiveKeyPress(enter);
}

// Keys other than Enter return false so the box still takes them. Enter is always consumed, even
// when no search service is set.
bool TSOForm::productNameKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    if (!saleScreenServices().findProductByName) return true;
    const QString code = saleScreenServices().findProductByName(*this, productName->text());
    if (!code.isEmpty()) {
        // A found code goes through the barcode box's Return path, exactly as if it had been
        // scanned.
        barcode->setText(code);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        barcodeKeyPress(enter);
    }
    // Both boxes are emptied and the focus goes back to the barcode box, whether or not a product
    // was found.
    productName->clear();
    barcode->clear();
    barcode->setFocus(Qt::OtherFocusReason);
    return true;
}

// The column is not used: a click anywhere on a line shows that line's product picture. A header
// row or a dead record shows nothing.
void TSOForm::itemListClick(int col, int row) {
    if (row < 1 || row >= itemList->rowCount()) return;
    bool ok = false;
    const dbReference<SaleItem> ref(itemList->cell(colId, row).toUInt(&ok));
    if (!ok || !isLiveRecordOf(ref)) return;
    dbCursor<SaleItem> items;
    showProductPicture(items.at(ref)->product);
}

bool TSOForm::discountPriceKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // The lines of a stored sale keep their prices (the return page's amount box leads here).
    if (headerOnly()) return true;
    // The discount-amount service decides how the amount is spread over the lines; without it,
    // Enter is simply consumed.
    if (saleScreenServices().spreadDiscountAmount) saleScreenServices().spreadDiscountAmount(*this);
    return true;
}

void TSOForm::addCustomerButtonClick() {
    if (!saleScreenServices().createCustomer) return;
    // The new customer starts from empty details. Records are marked changed before it is shown on
    // the customer page.
    const dbReference<Customer> made = saleScreenServices().createCustomer(*this, {}, {});
    if (made.isNull()) return;
    markRecordsChanged();
    showCustomer(made);
}

void TSOForm::selectEmployeeButtonClick() {
    const dbReference<Employee> chosen = pickEmployee(this);
    // A cancelled pick sets the employee to null and clears both employee boxes.
    employeeRef = chosen;
    if (chosen.isNull()) {
        employee->clear();
        employeeId->clear();
        return;
    }
    dbCursor<Employee> employees;
    const Employee* e = employees.at(chosen);
    employee->setText(QString::fromUtf8(e->name));
    employeeId->setText(QString::number(e->id));
}

bool TSOForm::employeeIdKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // After the employee the cashier takes the money: the received amount starts as the total.
    const auto toReceive = [this] {
        receiveTotal();
        receive->setFocus(Qt::OtherFocusReason);
        receive->selectAll();
    };
    // An empty number skips straight to the money, keeping whatever employee the sale already has.
    const QString text = employeeId->text().trimmed();
    if (text.isEmpty()) {
        toReceive();
        return true;
    }
    if (const dbReference<Employee> found = employeeWithNumber(text); !found.isNull()) {
        dbCursor<Employee> employees;
        const Employee* e = employees.at(found);
        employeeRef = found;
        employee->setText(QString::fromUtf8(e->name));
        employeeId->setText(QString::number(e->id));
        toReceive();
        return true;
    }
    // For an unknown number, the box is refocused with its text selected, so the next typing
    // replaces it.
    showMessageBox(QStringLiteral("員工編號錯誤."), this);
    employeeId->setFocus(Qt::OtherFocusReason);
    employeeId->selectAll();
    return true;
}

void TSOForm::barcodeButtonClick() {
    // Prints a label for the selected line's product. It does nothing on a stored sale, the header
    // row, or without the print service.
    if (actionPanel->isHidden() || itemList->row() < 1) return;
    if (!saleScreenServices().printProductLabel) return;
    bool ok = false;
    const dbReference<SaleItem> ref(itemList->cell(colId, itemList->row()).toUInt(&ok));
    if (!ok || ref.isNull()) return;
    dbCursor<SaleItem> items;
    saleScreenServices().printProductLabel(*this, items.at(ref)->product);
}

void TSOForm::deliveryButtonClick() {
    // A delivery needs both a chosen customer and at least one line; each missing one is reported
    // on its own.
    if (customerRef.isNull()) {
        showMessageBox(QStringLiteral("必須建立和選擇客戶."), this);
        return;
    }
    if (lineCount() == 0) {
        showMessageBox(QStringLiteral("最少要輸入一個銷售貨品"), this);
        return;
    }
    if (saleScreenServices().editDelivery) saleScreenServices().editDelivery(*this);
}
