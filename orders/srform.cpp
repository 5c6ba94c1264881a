// The sale return window (see srform.h).
#include "srform.h"

#include "typedcursor.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "columnwidths.h"
#include "datestamp.h"
#include "globals.h"
#include "gridreport.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "receipttable.h"
#include "recordtext.h"
#include "salereturns.h"
#include "shareddialogs.h"
#include "siform.h"
#include "solistform.h"
#include "sopricelistform.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "namedrecords.h"

namespace {

// A grid column's default header text and width in pixels. setUpGrid may swap the code and unit
// headers for the titles kept in the shop's settings.
struct ColumnDesign {
    const char* header;
    int width;
};
// Indexed by grid column, so the entries must follow the order of TSRForm's column constants. The
// first column holds the record id and is 1 pixel wide, so rows keep their ids without showing
// them.
constexpr ColumnDesign columnDesign[TSRForm::columnCount] = {
    {"ID", 1},    {"貨品編號", 90}, {"貨品名稱", 300}, {"單位", 60},
    {"數量", 60}, {"單價", 60},     {"總金額", 70},    {"實收", 70},
};
// Columns after this one are right-aligned.
constexpr int alignmentThreshold = TSRForm::colUnit;


// Text for money in the grids and total boxes. Quantities use the two-decimal money form, so a
// quantity of 2 and one of 2.5 both show with two decimals.
QString realText(double amount) { return QString::fromStdString(formatReal(amount, -1)); }
QString quantityText(double quantity) { return QString::fromStdString(formatMoney2dp(quantity)); }

// The size is set in pixels rather than points, so the text keeps its size in pixels whatever the
// screen's DPI.
QFont fontOfPixels(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Each total box starts at "0", is right-aligned in bold 16-pixel Courier New, and takes its
// colours from the style sheet it is given.
QLineEdit* totalBox(QWidget* parent, const char* colours) {
    QLineEdit* box = readOnlyEdit(parent, QStringLiteral("0"));
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setFont(fontOfPixels(QStringLiteral("Courier New"), 16, true));
    box->setStyleSheet(QString::fromUtf8(colours));
    return box;
}

// A typed quantity as a return line stores it: nullopt after a message when it is no number,
// not above 0, or beyond what a quantity field holds.
std::optional<float> typedReturnQuantity(const QString& text, QWidget* owner) {
    // The checks run in order: text that does not parse, then a value not above 0, then a value
    // the quantity field cannot hold. Each one shows its own message and gives nullopt. For
    // example, "abc" fails to parse and "-2" is not above 0.
    double q = 0;
    try {
        q = parseMoney(text.trimmed().toStdString());
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("數量錯誤"), owner);
        return std::nullopt;
    }
    const std::optional<float> stored = real4Field(q);
    // !(q > 0) also catches a NaN. A positive q whose stored float is not above 0 is refused with
    // the same message.
    if (!(q > 0) || (stored && !(*stored > 0))) {
        showMessageBox(QStringLiteral("退貨數量必須大過0."), owner);
        return std::nullopt;
    }
    // Here q is above 0, and real4Field had no value for it, meaning it is beyond what a quantity
    // field holds.
    if (!stored) {
        showMessageBox(QStringLiteral("退貨數量不大過銷售數量."), owner);
        return std::nullopt;
    }
    return stored;
}

}  // namespace

// The text buffer supplies the remark text a record takes in fillReturnFromForm, and it lives as
// long as the window.
TSRForm::TSRForm(QWidget* owner) : Form(owner) {
    textBuffer = std::make_unique<zenkaBuffer>();
    // 1.
    buildControls();
    // The window is maximized only when the primary screen is exactly the 800x600 that
    // buildControls sizes it to.
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && screen->size() == QSize(800, 600)) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // 2.
    setUpGrid(*saleList);
    // Both grids get their columns and headers before the saved widths are laid over them. Each
    // width restored for the return grid is also applied to the sale grid through the callback, so
    // the two grids line up.
    setUpGrid(*itemList);
    // 3. The sale screen's grid shares these rows; only this window's columns are read.
    restoreColumnWidths(*itemList, gridSaleLines, columnCount,
                        [this](int col, int width) { saleList->setColWidth(col, width); });
    // 4.
    setReturnDateTime(environment().now());
    // 5.
    dressAsReceiptTable(*itemList);
}

TSRForm::~TSRForm() = default;

// Creates every widget and connection. It must run before setUpGrid, because it is what sets
// saleList and itemList.
void TSRForm::buildControls() {
    setWindowTitle(QStringLiteral("退貨表格"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(fontOfPixels(QStringLiteral("細明體"), 16));
    resize(800, 600);

    auto* layout = new QVBoxLayout(this);

    // The sale.
    layout->addWidget(new QLabel(QStringLiteral("銷售貨品列表:"), this));
    // The grid pointers refer into their views. The views are parented to the window, so the
    // window never deletes the grids itself.
    saleListView = new StringGridView(this);
    saleList = &saleListView->grid();
    layout->addWidget(saleListView, 1);
    // The sale number is shown read-only. It changes only when a sale is chosen through one of the
    // two buttons next to it.
    id = readOnlyEdit(this);
    setUpperCase(id);
    selectSOButton = new QPushButton(QStringLiteral("選擇銷售"), this);
    priceButton = new QPushButton(QStringLiteral("尋找銷售"), this);
    category = readOnlyEdit(this);
    payMethod = readOnlyEdit(this);
    // The sale date is for display only. The return's own date is transDate.
    saleDate = new QDateEdit(this);
    useProgramDateForm(saleDate);
    saleDate->setEnabled(false);
    customerId = readOnlyEdit(this);
    customer = readOnlyEdit(this);
    returnButton = new QPushButton(QStringLiteral("退貨"), this);
    returnButton->setToolTip(QStringLiteral("減貨品"));
    // Room for a 13-digit number in the number boxes.
    const int numberRoom = fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")) + 16;
    id->setMinimumWidth(numberRoom);
    customerId->setMinimumWidth(numberRoom);
    // Adds a label followed by its field. A stretch of 1, as used for category, pay method and
    // customer name, lets that field take the row's spare width.
    auto labelled = [this](QHBoxLayout* row, const char* label, QWidget* field, int stretch = 0) {
        row->addWidget(new QLabel(QString::fromUtf8(label), this));
        row->addWidget(field, stretch);
    };
    auto* saleRow = new QHBoxLayout;
    labelled(saleRow, "銷售編號:", id);
    saleRow->addWidget(selectSOButton);
    saleRow->addWidget(priceButton);
    labelled(saleRow, "銷售類別:", category, 1);
    labelled(saleRow, "付款方式:", payMethod, 1);
    layout->addLayout(saleRow);
    auto* customerRow = new QHBoxLayout;
    labelled(customerRow, "銷售日期:", saleDate);
    labelled(customerRow, "客戶編號:", customerId);
    labelled(customerRow, "客戶名稱:", customer, 1);
    customerRow->addWidget(returnButton);
    layout->addLayout(customerRow);

    // The return.
    auto* linesTitle = new QHBoxLayout;
    linesTitle->addWidget(new QLabel(QStringLiteral("退貨貨品列表:"), this), 1);
    deleteItemButton = new QPushButton(QStringLiteral("刪除"), this);
    deleteItemButton->setToolTip(QStringLiteral("減貨品"));
    updateItemButton = new QPushButton(QStringLiteral("更改"), this);
    linesTitle->addWidget(deleteItemButton);
    linesTitle->addWidget(updateItemButton);
    layout->addLayout(linesTitle);
    itemListView = new StringGridView(this);
    itemList = &itemListView->grid();
    layout->addWidget(itemListView, 1);

    auto* below = new QGridLayout;
    transDate = new QDateEdit(this);
    useProgramDateForm(transDate);
    remark = new QPlainTextEdit(this);
    remark->setMaximumHeight(60);
    totalCount = totalBox(this, "QLineEdit { color: white; background: #008000; }");
    totalAmount = totalBox(this, "QLineEdit { color: black; background: #ffff00; }");
    below->addWidget(new QLabel(QStringLiteral("退貨日期:")), 0, 0);
    below->addWidget(transDate, 0, 1);
    below->addWidget(new QLabel(QStringLiteral("總數量:")), 0, 2);
    below->addWidget(totalCount, 0, 3);
    below->addWidget(new QLabel(QStringLiteral("總金額:")), 0, 4);
    below->addWidget(totalAmount, 0, 5);
    below->addWidget(new QLabel(QStringLiteral("備註:")), 1, 0, Qt::AlignTop);
    below->addWidget(remark, 1, 1, 1, 5);
    below->setColumnStretch(5, 1);
    layout->addLayout(below);

    // The bottom bar.
    auto* bar = new QHBoxLayout;
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    // Each action gets a bar button in this order. A null hint leaves the button without a
    // tooltip.
    const std::pair<Action*, const char*> commands[] = {
        {saveAction, "儲存資料"}, {cancelAction, nullptr}, {printAction, "列印資料"}, {helpAction, nullptr}};
    for (const auto& [action, hint] : commands) {
        auto* button = new QPushButton(this);
        // With auto-default off, pressing Return in a field does not press this button.
        button->setAutoDefault(false);
        if (hint) button->setToolTip(QString::fromUtf8(hint));
        action->bind(button);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    layout->addLayout(bar);
    // The buttons created earlier get the same treatment, so no button in the window
    // auto-defaults.
    for (QPushButton* b : {selectSOButton, priceButton, returnButton, deleteItemButton, updateItemButton})
        b->setAutoDefault(false);

    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    connect(selectSOButton, &QPushButton::clicked, this, [this] { selectSOButtonClick(); });
    connect(priceButton, &QPushButton::clicked, this, [this] { priceButtonClick(); });
    connect(returnButton, &QPushButton::clicked, this, [this] { returnButtonClick(); });
    connect(deleteItemButton, &QPushButton::clicked, this, [this] { deleteItemButtonClick(); });
    connect(updateItemButton, &QPushButton::clicked, this, [this] { updateItemButtonClick(); });
    // Double-clicking a sale row starts a return of that line, the same as the return button.
    // Double-clicking a return row opens the change dialog.
    connect(saleListView, &StringGridView::cellDoubleClicked, this, [this](int, int) { returnButtonClick(); });
    connect(itemListView, &StringGridView::cellDoubleClicked, this,
            [this](int, int) { updateItemButtonClick(); });
}

// Row 0 holds the headers and is the only row at the start. Fixed rows stay at 0 until a data row
// exists: appendReturnRow and showSaleForReturn set them to 1, and they go back to 0 when the last
// line row is removed.
void TSRForm::setUpGrid(StringGrid& grid) {
    grid.setColCount(columnCount);
    grid.setRowCount(1);
    grid.setFixedRows(0);
    grid.setFixedCols(1);
    grid.setRowSelect(true);
    grid.setFont(fontOfPixels(QStringLiteral("細明體"), 13));
    grid.setDefaultRowHeight(20);
    QString codeTitle = QString::fromUtf8(columnDesign[colCode].header);
    QString unitTitle = QString::fromUtf8(columnDesign[colUnit].header);
    {
        dbCursor<Setting> settings;
        // Only the first setting record is read. An empty or null title keeps the design header.
        if (settings.select() > 0) {
            if (const char* t = settings.get()->productID; t && *t) codeTitle = fromRecord(t);
            if (const char* t = settings.get()->productUnit; t && *t) unitTitle = fromRecord(t);
        }
    }
    // A 13-digit product number shows whole in the code column's design width.
    const int codeRoom = QFontMetrics(grid.font()).horizontalAdvance(QStringLiteral("0000000000000")) + 12;
    for (int c = 0; c < columnCount; ++c) {
        grid.setCell(c, 0, c == colCode ? codeTitle : c == colUnit ? unitTitle : QString::fromUtf8(columnDesign[c].header));
        grid.setColWidth(c, c == colCode ? std::max(columnDesign[c].width, codeRoom) : columnDesign[c].width);
        // The columns after the unit column (quantity, unit price and the two amounts) are
        // right-aligned. The id, code, name and unit columns are left-aligned.
        grid.setColAlignment(c, (c > alignmentThreshold ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
}

// --- the window's content ---

int TSRForm::lineCount() const { return std::max(0, itemList->rowCount() - 1); }

// Reads the id column from row 1 down, in screen order. A cell that is not a number becomes id 0.
std::vector<dbReference<ReturnItem>> TSRForm::lineRefs() const {
    std::vector<dbReference<ReturnItem>> refs;
    for (int row = 1; row < itemList->rowCount(); ++row)
        refs.emplace_back(itemList->cell(colId, row).toUInt());
    return refs;
}

// The date comes from the date edit and the time of day from m_time. Changing the date therefore
// keeps the time of the moment the window opened with or the return loaded.
QDateTime TSRForm::returnDateTime() const { return QDateTime(transDate->date(), m_time); }

void TSRForm::setReturnDateTime(const QDateTime& moment) {
    transDate->setDate(moment.date());
    m_time = moment.time();
}

// The unit-price cell shows the product's current sale price, not the line's price. The two amount
// cells are quantity x that list price and quantity x the price paid. For example, 2 units listed
// at 10 and paid at 8 show 20 and 16. A product that is gone leaves code, name and unit blank and
// a list price of 0.
void TSRForm::writeLineCells(StringGrid& grid, int row, uint32_t oid, float quantity, float paid,
                             dbReference<Product> product) {
    QString code, name, unit;
    double listPrice = 0;
    if (isLiveRecordOf(product)) {
        dbCursor<Product> products;
        const Product* p = products.at(product);
        code = fromRecord(p->id);
        name = fromRecord(p->name);
        listPrice = p->salePrice;
        if (isLiveRecordOf(p->unit)) {
            dbCursor<Unit> units;
            unit = fromRecord(units.at(p->unit)->name);
        }
    }
    grid.setRowCells(row, {QString::number(oid), code, name, unit, quantityText(quantity), realText(listPrice),
                           realText(double(quantity) * listPrice), realText(double(quantity) * paid)});
}

// Reads the stored line first, then appends its row. The header row becomes fixed once at least
// one data row exists.
void TSRForm::appendReturnRow(dbReference<ReturnItem> ref) {
    ReturnItem line;
    {
        dbCursor<ReturnItem> items;
        line = *items.at(ref);
    }
    const int row = itemList->appendRow();
    writeLineCells(*itemList, row, ref.objectId(), line.quantity, line.price, line.product);
    itemList->setFixedRows(1);
}

// The totals come from the stored line records named by the rows, never from the cell text. This
// is the same rule returnAmount uses when the return is stored.
void TSRForm::refreshTotals() {
    const std::vector<ReturnItem> lines = returnLines(lineRefs());
    totalCount->setText(quantityText(linesQuantity(lines)));
    totalAmount->setText(realText(linesAmount(lines)));
}

// customerRef is set even when the customer is not live, so the change dialog receives exactly
// what the sale names.
void TSRForm::showReturnCustomer(dbReference<Customer> ref) {
    customerRef = ref;
    customerId->clear();
    customer->clear();
    if (!isLiveRecordOf(ref)) return;
    dbCursor<Customer> customers;
    const Customer* c = customers.at(ref);
    customerId->setText(fromRecord(c->id));
    customer->setText(fromRecord(c->name));
    // A long name shows from its start.
    customer->setCursorPosition(0);
}

// The header and the list of line refs are copied while the sale cursor is open. Everything after
// that reads from the copies.
void TSRForm::showSaleForReturn(dbReference<SaleOrder> sale) {
    // 1.
    saleRef = sale;
    SaleOrder header;
    std::vector<dbReference<SaleItem>> refs;
    {
        dbCursor<SaleOrder> sales;
        header = *sales.at(sale);
        for (size_t i = 0; i < header.saleItems.length(); ++i) refs.push_back(header.saleItems[i]);
    }
    // 2.
    category->clear();
    payMethod->clear();
    // A sale without a live category leaves both the category box and the pay method box empty.
    if (isLiveRecordOf(header.category)) {
        dbCursor<SaleOrderCategory> categories;
        const SaleOrderCategory* c = categories.at(header.category);
        category->setText(fromRecord(c->name));
        payMethod->setText(fromRecord(c->payMethod));
    }
    saleDate->setDate(momentOf(header.transDate).date());
    id->setText(QString::number(header.id));
    // 3. A sale without a customer leaves no earlier sale's customer on show.
    showReturnCustomer(header.customer);
    // 4.
    saleList->setRowCount(1);
    dbCursor<SaleItem> items;
    for (const dbReference<SaleItem>& ref : refs) {
        if (!isLiveRecordOf(ref)) continue;
        const SaleItem line = *items.at(ref);
        writeLineCells(*saleList, saleList->appendRow(), ref.objectId(), line.quantity, line.price, line.product);
    }
    saleList->setFixedRows(saleList->rowCount() > 1 ? 1 : 0);
    refreshTotals();
}

// The record's fields are read before anything is shown. The sale panel is refilled only when the
// return's sale is still live; otherwise it keeps what it last showed.
void TSRForm::showReturn(const SaleReturn& record) {
    const std::vector<dbReference<ReturnItem>> refs = lineRefsOf(record);
    const dbReference<SaleOrder> sale = record.so;
    const QDateTime when = momentOf(record.transDate);
    const QString note = fromRecord(record.remark);
    // 1.
    if (isLiveRecordOf(sale)) showSaleForReturn(sale);
    // 2.
    setReturnDateTime(when);
    remark->setPlainText(note);
    // 3.
    itemList->setRowCount(1);
    for (const dbReference<ReturnItem>& ref : refs)
        if (isLiveRecordOf(ref)) appendReturnRow(ref);
    // 4.
    refreshTotals();
}

// Always gives true. The record's line list is rebuilt from the grid's rows in screen order, and
// the remark text goes through textBuffer.
bool TSRForm::fillReturnFromForm(SaleReturn& record) {
    record.so = saleRef;
    record.transDate = stampOf(returnDateTime());
    record.remark = textBuffer->add(remark->toPlainText().toStdString());
    record.returnItems = dbArray<dbReference<ReturnItem>>();
    for (const dbReference<ReturnItem>& ref : lineRefs()) record.returnItems.append(ref);
    return true;
}

// --- the sale ---

bool TSRForm::acceptSale(dbReference<SaleOrder> sale) {
    // A dead sale is refused without a message. A sale whose delivery is still open is refused
    // with a message.
    if (!isLiveRecordOf(sale)) return false;
    if (saleDeliveryOpen(sale)) {
        showMessageBox(QStringLiteral("這銷售單未完成送貨, 不能使用退貨."), this);
        return false;
    }
    // The loop looks at every stored return of the sale. Once one other than returnRef (the return
    // being edited) is found, others stays true.
    dbReference<SaleOrder> bound = sale;  // bound by address: lives as long as the query
    dbQuery query("so=");
    query.add(bound);
    dbCursor<SaleReturn> returns;
    bool others = false;
    if (returns.select(query) > 0)
        do {
            // When returnRef is null (a new return), every stored return of the sale counts as
            // another one.
            others = others || returns.currentRef() != returnRef;
        } while (returns.next());
    // No: the sale chosen before (if any) stays the window's.
    return !others || confirmBox(QStringLiteral("這銷售單已有退貨單, 建立另一個退貨單嗎?"), this);
}

// The sale cannot be swapped while lines exist. Each line is stored and has moved stock at the
// cost of a line of the current sale.
void TSRForm::selectSOButtonClick() {
    // 1.
    if (lineCount() > 0) {
        showMessageBox(QStringLiteral("退貨表內有資料, 不能使用這功能."), this);
        return;
    }
    // 2.
    TSOListForm list(this);
    // The sale list is limited to valid sales and cannot be switched to other ones. Its action
    // panel is hidden, so it serves only for picking.
    list.cancel->setCurrentIndex(TSOListForm::showValid);
    list.cancel->setEnabled(false);
    list.actionPanel->hide();
    list.querySales();
    // 3., 4.
    if (list.showModal() != mrOk) return;
    // After OK, the chosen sale still has to pass acceptSale. On a refusal the window keeps the
    // sale it had.
    const dbReference<SaleOrder> sale = list.selectedSale();
    if (acceptSale(sale)) showSaleForReturn(sale);
}

void TSRForm::priceButtonClick() {
    if (lineCount() > 0) {
        showMessageBox(QStringLiteral("退貨表內有資料, 不能使用這功能."), this);
        return;
    }
    // Works like the sale-list picker, but goes through the price search window.
    TSOPriceListForm list(this);
    if (list.showModal() != mrOk) return;
    const dbReference<SaleOrder> sale = list.chosenSale();
    if (acceptSale(sale)) showSaleForReturn(sale);
}

// --- lines ---

bool TSRForm::lineWithinSale(const ReturnItem& line, dbReference<ReturnItem> replacing) {
    // The line being replaced is dropped from the window's lines before the new version is added,
    // so it is never counted twice. returnRef leaves out the stored copy of this return, whose
    // lines are already among the window's.
    std::vector<dbReference<ReturnItem>> refs = lineRefs();
    std::erase(refs, replacing);
    std::vector<ReturnItem> lines = returnLines(refs);
    lines.push_back(line);
    if (returnsWithinSale(saleRef, lines, returnRef)) return true;
    showMessageBox(QStringLiteral("退貨數量不大過銷售數量."), this);
    return false;
}

// Row 0 is the header and never a sale line. A row whose id no longer names a live sale line is
// skipped without a message.
void TSRForm::returnButtonClick() {
    // 1.
    const int row = saleList->row();
    if (row < 1 || row >= saleList->rowCount()) return;
    const dbReference<SaleItem> saleLine(saleList->cell(colId, row).toUInt());
    if (!isLiveRecordOf(saleLine)) return;
    // 2.
    QString text = saleList->cell(colQuantity, row);
    // No return is of more than was sold, nor more than a sale takes without a question: a
    // code that landed in the prompt is asked about before the sale refuses it.
    double sold = 0;
    {
        dbCursor<SaleItem> lines;
        // The sold quantity is taken as an absolute value, so a negative sale quantity still
        // bounds the prompt.
        sold = std::abs(double(lines.at(saleLine)->quantity));
    }
    // For example, with a largest sale quantity of 100 and a line that sold 500, the prompt
    // accepts up to 500. With 3 sold, it accepts up to 100, and returnsWithinSale then refuses
    // anything above 3.
    const double bound = std::max(numberBounds::largestSaleQuantity, sold);
    // The prompt starts with the sale line's quantity cell, which by default offers to return the
    // whole line.
    if (!inputNumber(QStringLiteral("請輸入退貨數量: "), text, NumberKind::quantity, this, [bound] { return bound; }))
        return;
    // 3.
    const std::optional<float> q = typedReturnQuantity(text, this);
    if (!q) return;
    // 4., 5. Against every return of the sale, stored or on screen.
    if (!lineWithinSale(returnLineFor(saleLine, *q), dbReference<ReturnItem>())) return;
    // 6. .. 10.
    appendReturnRow(addReturnLine(saleLine, *q));
    // addReturnLine has already stored the line and moved its goods into stock. Only the grid row
    // and the totals remain to be done.
    refreshTotals();
}

// The change dialog is fed from the stored line. The product number and unit labels come from the
// grid's header row, which holds the titles from the settings.
void TSRForm::updateItemButtonClick() {
    // 1.
    const int row = itemList->row();
    if (row < 1 || row >= itemList->rowCount()) return;
    const dbReference<ReturnItem> ref(itemList->cell(colId, row).toUInt());
    if (!isLiveRecordOf(ref)) return;
    ReturnItem line;
    {
        dbCursor<ReturnItem> items;
        line = *items.at(ref);
    }
    // 2., 3.
    TSIForm dialog(this);
    dialog.productID->setText(itemList->cell(colCode, 0));
    dialog.productUnit->setText(itemList->cell(colUnit, 0));
    dialog.saleCustomer = customerRef;
    dialog.customer->setText(customer->text());
    if (isLiveRecordOf(line.product)) dialog.showSaleProduct(line.product);
    dialog.selectProductButton->hide();
    dialog.barcode->setEnabled(false);
    dialog.id->setEnabled(false);
    // The price is shown but disabled, so only the quantity can change. The line keeps its
    // product, price and cost.
    dialog.price->setText(realText(line.price));
    dialog.price->setEnabled(false);
    dialog.quantity->setText(quantityText(line.quantity));
    if (dialog.showModal() != mrOk) return;
    // 4. The dialog let only a number of at most nine characters through.
    const std::optional<float> q = typedReturnQuantity(dialog.quantity->text(), this);
    if (!q) return;
    ReturnItem changed = line;
    changed.quantity = *q;
    // For example, if the sale sold 6, another return holds 2, and this line goes from 3 to 5,
    // then 5 + 2 = 7 is over 6 and the change is refused, leaving the stock untouched.
    if (!lineWithinSale(changed, ref)) return;
    // The stock goes back by the old quantity and out by the new one at the line's cost, and then
    // the row is rewritten.
    changeReturnLine(ref, *q);
    writeLineCells(*itemList, row, ref.objectId(), changed.quantity, changed.price, changed.product);
    refreshTotals();
}

void TSRForm::deleteItemButtonClick() {
    // 1.
    const int row = itemList->row();
    // Only a selected data row whose id still names a live return line can be deleted.
    if (row < 1 || row >= itemList->rowCount()) return;
    const dbReference<ReturnItem> ref(itemList->cell(colId, row).toUInt());
    if (!isLiveRecordOf(ref)) return;
    // 3.
    if (!confirmBox(QStringLiteral("刪除貨品 '%1' 嗎?").arg(itemList->cell(colName, row)), this)) return;
    // 4. .. 8.
    deleteReturnLine(ref);
    // The stored line and its stock are already gone when the row is removed. Dropping the row is
    // what takes the line out of the return's list at save time.
    itemList->removeRow(row);
    // Only the header row is left, so it stops being fixed.
    if (itemList->rowCount() < 2) itemList->setFixedRows(0);
    refreshTotals();
}

// --- save, close, print, help ---

void TSRForm::saveActionExecute() {
    // Another window may have deleted the return being changed (or purged it with its sale),
    // or voided its sale, since this one opened: a return stored then would refund what is no
    // longer there to refund.
    if (!returnRef.isNull() && !isLiveRecordOf(returnRef)) {
        // A non-null returnRef means an existing return is being changed. A null one is a new
        // return, and this check skips it.
        showMessageBox(QStringLiteral("這退貨記錄已被刪除, 不能儲存."), this);
        return;
    }
    // 1.
    if (!isLiveRecordOf(saleRef)) {
        showMessageBox(QStringLiteral("銷售編號錯誤"), this);
        return;
    }
    {
        // A voided sale takes no return, even though its lines were accepted when the sale was
        // chosen.
        dbCursor<SaleOrder> sales;
        if (sales.at(saleRef)->cancel) {
            showMessageBox(QStringLiteral("這銷售已注銷, 不能使用退貨."), this);
            return;
        }
    }
    // 2.
    if (lineCount() == 0) {
        showMessageBox(QStringLiteral("最少要輸入一個退貨貨品"), this);
        return;
    }
    // 3. .. 5. The stored returns may have changed since the lines were entered.
    if (!returnsWithinSale(saleRef, returnLines(lineRefs()), returnRef)) {
        // The check covers the window's lines together with every stored return of the sale except
        // returnRef.
        showMessageBox(QStringLiteral("總退貨數量不能多過銷售數量"), this);
        return;
    }
    // 6.
    saved = true;
    // 7. Only this window's columns of the rows the sale screen shares.
    updateStoredColumnWidths(*itemList, gridSaleLines, columnCount);
    // 8.
    setModalResult(mrOk);
}

// Closing without saved set rolls the whole step back in FormClose.
void TSRForm::cancelActionExecute() { setModalResult(mrCancel); }

void TSRForm::FormClose(bool&) {
    // Every line added, changed or deleted here was already stored and had already moved stock.
    // Rolling back on a close without saving undoes all of them together.
    if (!saved) database.rollback();
}

void TSRForm::helpActionExecute() { showHelpPage(QStringLiteral("saleReturn.htm"), this); }

// A portrait report of the return grid. The date, sale number, customer and totals are placed
// above the grid.
void TSRForm::printActionExecute() {
    GridReport report = listGridReport(*this, *itemList);
    report.x = 50;
    report.y = 180;
    report.lastTextCol = colUnit;
    report.landscapeThreshold = INT_MAX;  // portrait whatever the widths
    report.linesAbove = {
        {50, 130, QStringLiteral("日期: ") + dateText(transDate->date()) + QStringLiteral("      銷售編號: ") + id->text()},
        {50, 150, QStringLiteral("客戶: ") + customer->text() + QStringLiteral("      總數量: ") + totalCount->text() +
                      QStringLiteral("      總金額: ") + totalAmount->text()},
    };
    const QString note = remark->toPlainText();
    // The remark is printed only when it is more than blank space. Its heading is at y 50, and the
    // remark's lines follow 20 apart starting at 75.
    if (!note.trimmed().isEmpty()) {
        report.linesBelow.push_back({50, 50, QStringLiteral("備註:")});
        int y = 75;
        for (const QString& line : note.split(QLatin1Char('\n'))) {
            report.linesBelow.push_back({50, y, line});
            y += 20;
        }
    }
    showGridReport(this, report);
}
