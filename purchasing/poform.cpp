// The purchase order editor: the window, the exchange with the list, saving and closing,
// and the lines (see poform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "poform.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "columnwidths.h"
#include "datestamp.h"
#include "globals.h"
#include "listedrecord.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "numberbounds.h"
#include "productform.h"
#include "productlistform.h"
#include "purchaseorders.h"
#include "purchaseposting.h"
#include "receipttable.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// The code column is wide enough for a 13-digit barcode.
struct ColumnDesign {
    // One entry per grid column: title is written into header row 0 and width is the design width
    // in pixels. The width of 1 leaves the object-identifier column all but hidden. The empty
    // titles of the code and unit columns are filled from Setting in setUpGrid.
    const char* title;
    int width;
};
// The entries follow the Column enum's order, so columnDesign[c] is column c's design. The array's
// size is columnCount, so a column added to the enum also needs an entry here.
constexpr ColumnDesign columnDesign[TPOForm::columnCount] = {
    {"ID", 1},      {"", 110},     {"貨品名稱", 200}, {"貨品備註", 100}, {"", 60},
    {"單價", 70},   {"數量", 60}, {"存入", 60},      {"總金額", 80},
};
// The header of colCode when Setting.displayBarcode is set. fillLine compares row 0 of colCode
// with this text to choose between each product's barcode and its number, so the header also acts
// as the display mode.
const char* const barcodeTitle = "貨品條碼";

// The size is given in pixels rather than points, so the text keeps its pixel size on screens of
// any DPI, matching the fixed pixel sizes of the design.
QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Both the main Return key and the keypad Enter end an entry.
bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }
// An amount as the shop's decimals show it, with thousands separators.
QString moneyText(double amount) { return fromStd(formatMoney(formatReal(shownAmount(amount), 2))); }
// Quantities are shown with two decimals for the ordered and received columns, the totalCount box
// and the stock shown in remain.
QString quantityText(double value) { return fromStd(formatMoney2dp(value)); }

}  // namespace

TPOForm::TPOForm(QWidget* owner) : Form(owner) {
    buildControls();
    // Only a screen of exactly 800 by 600 pixels maximizes the window, whose design size of 795 by
    // 593 nearly fills it. On any other size the window keeps its design size.
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && screen->size() == QSize(800, 600)) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }

    // The first category is chosen before orders are looked at, so a database with categories but
    // no orders still starts with one chosen.
    fillCategories();
    if (category->count() > 0) category->setCurrentIndex(0);
    // A new order starts in the category of the newest one; its payment method is shown only
    // once the category or a supplier is chosen.
    {
        dbCursor<PurchaseOrder> orders;
        if (orders.select() > 0) {
            // select() returns the number of orders, and last() moves to the last one selected.
            // Only setCurrentIndex is called, not categoryChange, so payMethod stays empty until
            // the user chooses.
            orders.last();
            category->setCurrentIndex(rowOfRecord(orders.get()->category));
        }
    }

    setUpGrid();

    // transDate shows only the day, so the time of day is kept in m_time. readPurchaseOrder joins
    // the two into the stored stamp.
    const QDateTime now = environment().now();
    transDate->setDate(now.date());
    m_time = now.time();

    dressAsReceiptTable(*itemList);
    PageControl1->setCurrentIndex(pageOrder);
    dPanel->show();
}

// productPicker is freed here rather than in FormClose, so it lives as long as the window.
// Deleting a null pointer does nothing when the picker was never created.
TPOForm::~TPOForm() {
    delete productPicker;
    productPicker = nullptr;
}

// Widgets are created top to bottom in layout order: the sale link bar, the grid, the entry row,
// the tabbed pages with the totals, and the command bar. The actions and key handlers follow.
// Every other method touches these controls, so this must run first.
void TPOForm::buildControls() {
    setWindowTitle(QStringLiteral("採購貨品表格"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(795, 593);
    setEnterMovesFocus(true);
    auto* layout = new QVBoxLayout(this);

    // Above the lines: receive all and the sale link.
    auto* top = new QHBoxLayout;
    Label33 = new QLabel(QStringLiteral("貨品採購表:"), this);
    inAllButton = new QPushButton(QStringLiteral("全數存入"), this);
    // The sale number and its button sit on one panel, so the constructor shows the link as a
    // single widget.
    dPanel = new QWidget(this);
    auto* link = new QHBoxLayout(dPanel);
    link->setContentsMargins(0, 0, 0, 0);
    so = upperCaseEdit(dPanel);
    so->setReadOnly(true);
    selectSOButton = new QPushButton(QStringLiteral("選擇銷售"), dPanel);
    link->addWidget(new QLabel(QStringLiteral("銷售編號:"), dPanel));
    link->addWidget(so);
    link->addWidget(selectSOButton);
    top->addWidget(Label33);
    top->addWidget(inAllButton);
    top->addStretch();
    top->addWidget(dPanel);
    layout->addLayout(top);

    itemListView = new StringGridView(this);
    // itemList points at the grid held by itemListView, and every line operation goes through it.
    itemList = &itemListView->grid();
    layout->addWidget(itemListView, 1);

    // Line entry.
    auto* entry = new QHBoxLayout;
    barcode = upperCaseEdit(this);
    productId = upperCaseEdit(this);
    // quantity starts at 1, so a scanned product joins the order with one ordered unless the box
    // is changed first.
    quantity = upperCaseEdit(this, QStringLiteral("1"));
    remain = readOnlyEdit(this);
    insertItemButton = new QPushButton(QStringLiteral("加"), this);
    insertItemButton->setToolTip(QStringLiteral("加貨品"));
    updateItemButton = new QPushButton(QStringLiteral("改"), this);
    deleteItemButton = new QPushButton(QStringLiteral("減"), this);
    deleteItemButton->setToolTip(QStringLiteral("減貨品"));
    entry->addWidget(new QLabel(QStringLiteral("貨品條碼:"), this));
    entry->addWidget(barcode, 3);
    entry->addWidget(new QLabel(QStringLiteral("編號:"), this));
    entry->addWidget(productId, 2);
    entry->addWidget(new QLabel(QStringLiteral("數量:"), this));
    entry->addWidget(quantity, 1);
    entry->addWidget(new QLabel(QStringLiteral("現存量:"), this));
    entry->addWidget(remain, 1);
    for (QPushButton* b : {insertItemButton, updateItemButton, deleteItemButton}) entry->addWidget(b);
    layout->addLayout(entry);

    // The pages and the totals.
    auto* middle = new QHBoxLayout;
    PageControl1 = new QTabWidget(this);
    middle->addWidget(PageControl1, 1);

    auto* orderPage = new QWidget;
    auto* order = new QGridLayout(orderPage);
    category = new QComboBox(orderPage);
    category->setMinimumContentsLength(12);
    addCat = new QPushButton(QStringLiteral("加入類別"), orderPage);
    editCat = new QPushButton(QStringLiteral("更改類別"), orderPage);
    deleteCat = new QPushButton(QStringLiteral("刪除類別"), orderPage);
    payMethod = readOnlyEdit(orderPage);
    id = upperCaseEdit(orderPage);
    transDate = new QDateEdit(orderPage);
    transDate->setCalendarPopup(true);
    transDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    order->addWidget(new QLabel(QStringLiteral("採購類別:")), 0, 0);
    order->addWidget(category, 0, 1);
    order->addWidget(addCat, 0, 2);
    order->addWidget(editCat, 0, 3);
    order->addWidget(deleteCat, 0, 4);
    order->addWidget(new QLabel(QStringLiteral("付款方式:")), 1, 0);
    order->addWidget(payMethod, 1, 1);
    order->addWidget(new QLabel(QStringLiteral("採購編號:")), 2, 0);
    order->addWidget(id, 2, 1);
    order->addWidget(new QLabel(QStringLiteral("日期:")), 2, 2);
    order->addWidget(transDate, 2, 3, 1, 2);
    order->setRowStretch(3, 1);
    PageControl1->addTab(orderPage, QStringLiteral("採購資料"));

    auto* supplierPage = new QWidget;
    auto* sup = new QGridLayout(supplierPage);
    supplierId = upperCaseEdit(supplierPage);
    selectButton = new QPushButton(QStringLiteral("選擇"), supplierPage);
    addSupplierButton = new QPushButton(QStringLiteral("加入"), supplierPage);
    supplier = readOnlyEdit(supplierPage);
    address = new QPlainTextEdit(supplierPage);
    address->setTabChangesFocus(true);
    address->setFixedHeight(60);
    person = new QLineEdit(supplierPage);
    telephone = new QLineEdit(supplierPage);
    for (QLineEdit* code : {so, barcode, productId, id, supplierId, telephone})
        setNumberKind(code, NumberKind::code);
    // No small shop orders more of one product at once; an 8-digit code lies above it.
    setNumberKind(quantity, NumberKind::quantity);
    setNumberBound(quantity, [] { return numberBounds::largestPurchaseQuantity; });
    setNumberCaption(quantity, QStringLiteral("數量"));
    sup->addWidget(new QLabel(QStringLiteral("供應商編號:")), 0, 0);
    sup->addWidget(supplierId, 0, 1);
    sup->addWidget(selectButton, 0, 2);
    sup->addWidget(addSupplierButton, 0, 3);
    sup->addWidget(new QLabel(QStringLiteral("供應商:")), 1, 0);
    sup->addWidget(supplier, 1, 1, 1, 3);
    sup->addWidget(new QLabel(QStringLiteral("地址:")), 2, 0);
    sup->addWidget(address, 2, 1, 1, 3);
    sup->addWidget(new QLabel(QStringLiteral("聯絡人:")), 3, 0);
    sup->addWidget(person, 3, 1);
    sup->addWidget(new QLabel(QStringLiteral("電話:")), 3, 2);
    sup->addWidget(telephone, 3, 3);
    PageControl1->addTab(supplierPage, QStringLiteral("供應商資料"));

    auto* remarkPage = new QWidget;
    auto* notes = new QVBoxLayout(remarkPage);
    remark = new QPlainTextEdit(remarkPage);
    remark->setTabChangesFocus(true);
    notes->addWidget(remark);
    PageControl1->addTab(remarkPage, QStringLiteral("備註"));

    auto* totals = new QGridLayout;
    totalCount = readOnlyEdit(this, QStringLiteral("0"));
    totalAmount = readOnlyEdit(this, QStringLiteral("0"));
    totalAmount->setEnabled(false);
    for (QLineEdit* e : {totalCount, totalAmount}) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(new QLabel(QStringLiteral("數量:")), 0, 0);
    totals->addWidget(totalCount, 0, 1);
    totals->addWidget(new QLabel(QStringLiteral("金額:")), 1, 0);
    totals->addWidget(totalAmount, 1, 1);
    totals->setRowStretch(2, 1);
    middle->addLayout(totals);
    layout->addLayout(middle);

    // The command bar.
    auto* bar = new QHBoxLayout;
    priceLabel = new QLabel(QStringLiteral("貨品售價: 0"), this);
    helpButton = new QPushButton(this);
    poPrint = new QPushButton(this);
    saveButton = new QPushButton(this);
    cancelButton = new QPushButton(this);
    bar->addWidget(priceLabel);
    bar->addStretch();
    for (QPushButton* b : {helpButton, poPrint, saveButton, cancelButton}) bar->addWidget(b);
    layout->addLayout(bar);
    // With auto-default off, no button becomes the default, so Enter in a box goes to the key
    // handlers and the focus moves instead of a button being clicked.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

    // Each action binds a key to its command-bar button, so the key and the button run the same
    // handler.
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    saveButton->setToolTip(QStringLiteral("儲存資料"));
    poPrint->setToolTip(QStringLiteral("列印資料"));
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    saveAction->bind(saveButton);
    printAction->bind(poPrint);
    cancelAction->bind(cancelButton);
    helpAction->bind(helpButton);

    // activated is emitted only on the user's choice. Index changes made by the constructor or
    // showPurchaseOrder therefore do not run categoryChange.
    connect(category, &QComboBox::activated, this, [this](int) { categoryChange(); });
    connect(addCat, &QPushButton::clicked, this, [this] { addCatClick(); });
    connect(editCat, &QPushButton::clicked, this, [this] { editCatClick(); });
    connect(deleteCat, &QPushButton::clicked, this, [this] { deleteCatClick(); });
    connect(selectButton, &QPushButton::clicked, this, [this] { selectButtonClick(); });
    connect(addSupplierButton, &QPushButton::clicked, this, [this] { addSupplierButtonClick(); });
    setKeyHandler(category, [this](QKeyEvent& e) { return categoryKeyPress(e); });
    setKeyHandler(supplierId, [this](QKeyEvent& e) { return supplierIdKeyPress(e); });
    setKeyHandler(so, [this](QKeyEvent& e) { return supplierIdKeyPress(e); });
    setKeyHandler(quantity, [this](QKeyEvent& e) { return quantityKeyPress(e); });
    setKeyHandler(barcode, [this](QKeyEvent& e) { return barcodeKeyPress(e); });
    setKeyHandler(productId, [this](QKeyEvent& e) { return productIdKeyPress(e); });
    // A code scanned anywhere else on the order (the 數量 box the cursor was left in, a cell
    // of the lines) is a product scanned for the order, in the number 數量 holds: never a
    // quantity, a price or a supplier.
    for (QLineEdit* box : {productId, supplierId}) setCodeBox(box);
    setScansGoTo(barcode);
    printAction->onExecute([this] { printActionExecute(); });
    connect(insertItemButton, &QPushButton::clicked, this, [this] { insertItemButtonClick(); });
    connect(updateItemButton, &QPushButton::clicked, this, [this] { updateItemButtonClick(); });
    connect(deleteItemButton, &QPushButton::clicked, this, [this] { deleteItemButtonClick(); });
    connect(inAllButton, &QPushButton::clicked, this, [this] { inAllButtonClick(); });
    connect(selectSOButton, &QPushButton::clicked, this, [this] { selectSOButtonClick(); });
    // Enter in the read-only remain box runs the same check as in quantity: it validates
    // quantity's text and then moves to barcode.
    setKeyHandler(remain, [this](QKeyEvent& e) { return quantityKeyPress(e); });
}

void TPOForm::setUpGrid() {
    itemList->setColCount(columnCount);
    // Row 0 is the header and lines are appended below it. Every loop over the lines starts at row
    // 1.
    itemList->setRowCount(1);
    itemList->setRowSelect(true);
    itemList->setFont(pixelFont(QStringLiteral("細明體"), 13));
    itemList->setDefaultRowHeight(20);
    QString code;
    QString unit;
    {
        // Without a Setting record, code and unit stay empty. The code column then shows product
        // numbers, because its header is not barcodeTitle.
        dbCursor<Setting> settings;
        if (settings.select() > 0) {
            code = settings.get()->displayBarcode ? QString::fromUtf8(barcodeTitle)
                                                  : fromRecord(settings.get()->productID);
            unit = fromRecord(settings.get()->productUnit);
        }
    }
    for (int c = 0; c < columnCount; ++c) {
        itemList->setCell(c, 0, QString::fromUtf8(columnDesign[c].title));
        itemList->setColWidth(c, columnDesign[c].width);
        // Columns up to colRemark (record, code, name, remark) are text and are aligned left.
        // Unit, price, quantities and amount are aligned right.
        itemList->setColAlignment(c, c <= colRemark ? Qt::AlignLeft | Qt::AlignVCenter
                                                    : Qt::AlignRight | Qt::AlignVCenter);
    }
    itemList->setCell(colCode, 0, code);
    itemList->setCell(colUnit, 0, unit);
    // This runs after the design widths are set, so stored widths replace them.
    restoreColumnWidths(*itemList, gridPurchaseOrder, columnCount);
    // A double click on any cell clicks "改", so it runs exactly what the button runs.
    connect(itemListView, &StringGridView::cellDoubleClicked, this, [this](int, int) {
        updateItemButton->click();
    });
}

// --- the exchange with the list ---

void TPOForm::showPurchaseOrder(PurchaseOrder& record) {
    // The category is matched by its name in the list. When the name is not listed, or
    // isLiveRecordOf rejects the reference, the combo keeps its current choice and payMethod is
    // left unchanged.
    const dbReference<PurchaseOrderCategory> orderCategory = record.category;
    if (isLiveRecordOf(orderCategory)) {
        dbCursor<PurchaseOrderCategory> categories;
        const PurchaseOrderCategory* c = categories.at(orderCategory);
        const int item = category->findText(fromRecord(c->name), Qt::MatchExactly);
        if (item >= 0) {
            category->setCurrentIndex(item);
            payMethod->setText(fromRecord(c->payMethod));
        }
    }
    id->setText(QString::number(record.id));

    // supplierRef is taken as stored even when isLiveRecordOf rejects it. The supplier boxes are
    // then not filled, and readPurchaseOrder writes the same reference back.
    supplierRef = record.supplier;
    if (isLiveRecordOf(supplierRef)) {
        dbCursor<Supplier> suppliers;
        const Supplier* s = suppliers.at(supplierRef);
        supplierId->setText(fromRecord(s->id));
        supplier->setText(fromRecord(s->name));
        person->setText(fromRecord(s->person));
        telephone->setText(fromRecord(s->telephone));
        // The four address fields are shown as two lines of two, joined by a space.
        address->setPlainText(fromRecord(s->address1) + ' ' + fromRecord(s->address2) + '\n' +
                              fromRecord(s->address3) + ' ' + fromRecord(s->address4));
    }

    saleRef = record.so;
    if (!saleRef.isNull()) {
        // A sale deleted since: the link goes, and is stored as none.
        if (isLiveRecordOf(saleRef)) {
            dbCursor<SaleOrder> sales;
            so->setText(QString::number(sales.at(saleRef)->id));
        } else {
            saleRef = {};
        }
    }

    // The stored time of day goes to m_time, so saving without touching the date keeps it.
    const QDateTime when = momentOf(record.transDate);
    transDate->setDate(when.date());
    m_time = when.time();
    remark->setPlainText(fromRecord(record.remark));

    const dbArray<dbReference<PurchaseItem>> items = record.purchaseItems;
    // There is one header row plus one row per item. Row i+1 gets item i's object identifier, and
    // fillLine reads the record back through it.
    itemList->setRowCount(int(items.length()) + 1);
    for (size_t i = 0; i < items.length(); ++i) {
        itemList->setCell(colRecord, int(i) + 1, QString::number(items[i].objectId()));
        fillLine(int(i) + 1);
    }
    // Once editedOrder is set, addPurchaseLine appends new lines straight to this record's
    // purchaseItems, and readPurchaseOrder leaves its lines alone.
    editedOrder = &record;
    refreshTotals();
    // Row 0 is fixed as a header only when at least one line row lies below it.
    if (itemList->rowCount() > 1) itemList->setFixedRows(1);
}

bool TPOForm::readPurchaseOrder(PurchaseOrder& record) {
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return false;
    }
    // Found by its name, not its place: another window may have added or deleted a category
    // since this one filled its list, and the place would name another (its cash flag moves
    // the drawer).
    const dbReference<PurchaseOrderCategory> chosen = listedRecord<PurchaseOrderCategory>(*category);
    if (chosen.isNull()) {
        showMessageBox(goneCategoryText(*category), this);
        return false;
    }
    const QString number = id->text();
    // The checks run in order and the first to fail shows its message. Every failure returns
    // before any field of record is written, so a refused record is left as it was.
    if (number.trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("編號錯誤"), this);
        return false;
    }
    if (itemList->rowCount() <= 1) {
        showMessageBox(QStringLiteral("最少要輸入一個採購貨品"), this);
        return false;
    }
    // A whole number that the record's int4 holds.
    bool isNumber = false;
    // The number is read as base 10 after trimming: " 12 " gives 12. "12A" fails isNumber, and so
    // does a value outside int's range.
    const int orderNumber = number.trimmed().toInt(&isNumber, 10);
    if (!isNumber) {
        showMessageBox(QStringLiteral("採購編號錯誤, 必須是數值."), this);
        return false;
    }
    record.category = chosen;
    record.so = saleRef;
    record.id = orderNumber;
    record.supplier = supplierRef;
    const zenkaTDateTime when = stampOf(QDateTime(transDate->date(), m_time));
    record.transDate = when;
    record.remark = textBuffer.add(remark->toPlainText().toUtf8().constData());
    // Only a new order takes the grid's lines here, in grid order. A changed order already
    // received each line in addPurchaseLine, so appending them again would list them twice. Each
    // line's product is opened for update and given the order's stamp as poDate.
    if (editedOrder == nullptr) {
        for (const dbReference<PurchaseItem>& ref : lineRefs()) {
            record.purchaseItems.append(ref);
            dbCursor<PurchaseItem> lines;
            const dbReference<Product> product = lines.at(ref)->product;
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            products.at(product)->poDate = when;
            products.update();
        }
    }
    return true;
}

void TPOForm::saveActionExecute() {
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return;
    }
    // These are the same first three checks as readPurchaseOrder, so the window stays open when
    // one fails. The order number's form is checked only when the list calls readPurchaseOrder.
    if (id->text().trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("編號錯誤"), this);
        return;
    }
    if (itemList->rowCount() <= 1) {
        showMessageBox(QStringLiteral("最少要輸入一個採購貨品"), this);
        return;
    }
    // saved must be set before the window closes, so FormClose keeps the transaction.
    saved = true;
    // Column widths are stored only on save; a cancelled window does not store them.
    updateStoredColumnWidths(*itemList, gridPurchaseOrder, columnCount);
    // Nothing is committed here: the list stores the order and commits.
    setModalResult(mrOk);
}

// saved stays false, so FormClose rolls back every line, stock change and supplier made in this
// window.
void TPOForm::cancelActionExecute() { setModalResult(mrCancel); }

void TPOForm::FormClose(bool& keepOpen) {
    delete newProductForm;
    newProductForm = nullptr;
    // The rollback undoes the transaction as a whole, so lines posted with their stock disappear
    // together. keepOpen is never set, so closing always goes ahead.
    if (!saved) database.rollback();
}

void TPOForm::helpActionExecute() {
    showHelpPage(QStringLiteral("purchase.htm"), this);
}

bool TPOForm::quantityKeyPress(QKeyEvent& event) {
    // Keys other than Enter return false and take their normal effect in the box.
    if (!isEnter(event)) return false;
    try {
        // The converted value is discarded: the text is only tested to see whether it reads as a
        // number.
        textToReal(quantity->text().toStdString());
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("數量錯誤."), this);
        quantity->selectAll();
        quantity->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // After a valid quantity the focus moves to barcode, ready for the next scan. After an invalid
    // one it stays on quantity with the text selected.
    barcode->selectAll();
    barcode->setFocus(Qt::OtherFocusReason);
    return true;
}

// --- the lines ---

std::vector<dbReference<PurchaseItem>> TPOForm::lineRefs() const {
    std::vector<dbReference<PurchaseItem>> refs;
    for (int row = 1; row < itemList->rowCount(); ++row)
        refs.emplace_back(itemList->cell(colRecord, row).toUInt());
    return refs;
}

void TPOForm::fillLine(int row) {
    PurchaseItem line;
    {
        dbCursor<PurchaseItem> lines;
        // Each record is copied out and its cursor closed at the brace before the next cursor is
        // opened.
        line = *lines.at(dbReference<PurchaseItem>(itemList->cell(colRecord, row).toUInt()));
    }
    Product p;
    {
        dbCursor<Product> products;
        p = *products.at(line.product);
    }
    QString unitName;
    // A product with no unit, or a unit reference units.at cannot find, leaves the unit cell
    // empty.
    if (!p.unit.isNull()) {
        zenkaCursor<Unit> units;
        if (const Unit* u = units.at(p.unit)) unitName = fromRecord(u->name);
    }
    // The header written by setUpGrid decides whether the code cell holds the barcode or the
    // product number.
    const bool byBarcode = itemList->cell(colCode, 0) == QString::fromUtf8(barcodeTitle);
    itemList->setCell(colCode, row, fromRecord(byBarcode ? p.barcode : p.id));
    itemList->setCell(colName, row, fromRecord(p.name));
    itemList->setCell(colRemark, row, fromRecord(p.remark));
    itemList->setCell(colUnit, row, unitName);
    itemList->setCell(colPrice, row, fromStd(formatReal(line.price, -1)));
    itemList->setCell(colOrdered, row, quantityText(line.ordered));
    itemList->setCell(colReceived, row, quantityText(line.quantity));
    // The amount is ordered times price: 3 ordered at 12.5 gives 37.5 before moneyText formats it.
    // Received quantity plays no part.
    itemList->setCell(colAmount, row, moneyText(double(line.ordered) * line.price));
}

void TPOForm::refreshTotals() {
    const std::vector<dbReference<PurchaseItem>> lines = lineRefs();
    double count = 0;
    dbCursor<PurchaseItem> items;
    // totalCount sums the ordered quantities: lines of 2 and 3 give 5. The amount comes from
    // purchaseLinesAmount rather than from the column, so every document totals by the same rule.
    for (const dbReference<PurchaseItem>& ref : lines) count += items.at(ref)->ordered;
    totalCount->setText(quantityText(count));
    totalAmount->setText(moneyText(purchaseLinesAmount(lines)));
}

bool TPOForm::addPurchaseLine(const PurchaseItem& line) {
    // postPurchaseLine sees the current lines and the sale link, and decides between refused,
    // merged and added.
    const PurchaseLinePosting posted = postPurchaseLine(lineRefs(), saleRef, line);
    switch (posted.outcome) {
        case PurchaseLinePosting::refused:
            // When refused, nothing in the grid, the totals or remain changes.
            showMessageBox(QString::fromUtf8(saleLinkRefusal), this);
            return false;
        case PurchaseLinePosting::merged: {
            // The merged line's record is already in the grid and in purchaseItems, so only its
            // row is found (searching from row 1) and refilled.
            const int row = itemList->findRow(colRecord, QString::number(posted.item.objectId()), 1);
            fillLine(row);
            refreshTotals();
            break;
        }
        case PurchaseLinePosting::added: {
            const int row = itemList->appendRow();
            itemList->setCell(colRecord, row, QString::number(posted.item.objectId()));
            fillLine(row);
            itemList->setFixedRows(1);
            refreshTotals();
            // A new order gets its lines later from readPurchaseOrder, so only a changed order's
            // record is appended to here.
            if (editedOrder) editedOrder->purchaseItems.append(posted.item);
            break;
        }
    }
    {
        dbCursor<Product> products;
        // remain shows the product's totalQuantity as it stands after the posting.
        remain->setText(quantityText(products.at(line.product)->totalQuantity));
    }
    // The view scrolls to the end even when the line was merged into an earlier row.
    itemListView->scrollToBottom();
    return true;
}
