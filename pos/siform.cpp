// The sale-line dialog (see siform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"
#include "zenka.h"

#include "siform.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "globals.h"
#include "imageform.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "numpadform.h"
#include "productlistform.h"
#include "salepricing.h"
#include "shareddialogs.h"
#include "soform.h"
#include "sotext.h"
#include "ui/controls.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

using namespace saleText;

namespace {

// The date column holds a whole yyyy/mm/dd date; the name gives up the room it takes.
constexpr int historyWidths[] = {60, 130, 80, 40, 60};

// Sized in pixels, not points, so the text keeps its place in a layout measured in pixels: an 800
// by 600 window and a 200-pixel picture.
QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// A record's text field may be null; it reads as an empty string.
QString fromRecord(const char* text) { return QString::fromUtf8(text ? text : ""); }
// The platform's strict conversion of a typed number; throws ConversionError.
double realOf(const QLineEdit* edit) { return textToReal(edit->text().toStdString()); }
// Read like realOf, as money; every caller catches ConversionError around it.
double moneyOf(const QLineEdit* edit) { return parseMoney(edit->text().toStdString()); }

// The conversion's own message is shown, so the user learns why the text is no number.
void showConversionError(const ConversionError& error, QWidget* owner) {
    showMessageBox(QString::fromStdString(error.what()), owner);
}

}  // namespace

// The checks run in order and the first that fails decides: length, conversion, the records'
// range, the sign of a quantity, then the cap on a discount rate. For example, "1234567890" has
// ten characters and is refused as too big before any conversion; a quantity of "-2" without
// allowNegative is refused with tooBig false; "0" passes every check.
TypedLineNumber readLineNumber(const QString& text, LineNumber kind, bool allowNegative) {
    // Longer than this there is no room for the number on the sale's records and receipts.
    constexpr int longestNumberText = 9;
    // One kind's two refusals: one for a number too large, one for text that is no number.
    struct Words {
        const char* tooBig;
        const char* wrong;
    };
    static const Words words[] = {{"單價太大.", "單價錯誤"}, {"數量太大.", "數量錯誤"}, {"金額太大.", "金額錯誤"},
                                   {"折扣率太大.", "折扣率錯誤"}};
    // words is indexed by the kind's integer value, so its four rows must stay in the order of
    // LineNumber's values.
    const Words& said = words[int(kind)];
    TypedLineNumber typed;
    // Only refusal and tooBig are set; value stays as constructed, and callers test value to tell
    // a refusal from a number.
    auto refuse = [&](const char* message, bool tooBig) {
        typed.refusal = QString::fromUtf8(message);
        typed.tooBig = tooBig;
        return typed;
    };
    // Surrounding spaces do not count toward the nine characters, so " 12345 " passes this check.
    if (text.trimmed().size() > longestNumberText) return refuse(said.tooBig, true);
    double value = 0;
    try {
        value = textToReal(text.toStdString());
    } catch (const ConversionError&) {
        return refuse(said.wrong, false);
    }
    // "1e99" is short enough but no number the records can hold.
    if (!real4Field(value)) return refuse(said.tooBig, true);
    // Only a quantity may be checked for sign, and only when the caller forbids negatives; zero
    // always passes.
    if (kind == LineNumber::quantity && value < 0 && !allowNegative) return refuse("數量必須是正數.", false);
    // A rate equal to largestDiscountRate is taken; only one above it is refused.
    if (kind == LineNumber::discountRate && value > largestDiscountRate) return refuse(said.tooBig, true);
    typed.value = value;
    return typed;
}

// Builds the boxes, the five-column price history, the picture and the four commands, ties each
// command to a key and a button, then lays everything out; nothing is read from the database until
// a product is shown.
TSIForm::TSIForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("銷售貨品"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(800, 600);
    setEnterMovesFocus(true);
    setAutoFillBackground(true);
    // Maximised only on a primary screen of exactly 800 by 600, the dialog's own size; on any
    // other screen it stays an 800 by 600 window.
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && screen->size() == QSize(800, 600)) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // A focused edit stands out for the cashier.
    setStyleSheet(QStringLiteral("QLineEdit:focus { background-color: #ffffc0; }"));

    // Every box the dialog lets the user type in holds a code or a number, each of its kind
    // (a number no sale can mean is asked about before the dialog takes it).
    auto edit = [this](NumberKind kind, const char* caption = nullptr) {
        // The code boxes get no caption; each of the five line numbers gets one.
        auto* box = new QLineEdit(this);
        setNumberKind(box, kind);
        if (caption) setNumberCaption(box, QString::fromUtf8(caption));
        return box;
    };
    auto readOnly = [this] {
        // Shown only: name, unit, lowest price and customer are filled from records, never typed.
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        return e;
    };
    barcode = edit(NumberKind::code);
    setUpperCase(barcode);
    selectProductButton = new QPushButton(QStringLiteral("選擇貨品"), this);
    productID = new QLabel(QStringLiteral("編號:"), this);
    id = edit(NumberKind::code);
    setUpperCase(id);
    name = readOnly();
    productUnit = new QLabel(QStringLiteral("單位:"), this);
    unit = readOnly();
    minPrice = readOnly();
    // Stays 0 until showSaleProduct writes the product's lowest price.
    minPrice->setText(QStringLiteral("0"));
    customer = readOnly();

    gridView = new StringGridView(this);
    grid = &gridView->grid();
    grid->setColCount(5);
    // Row 0 is the fixed header, so history rows start at 1; rowCount() - 1 is the number of
    // history rows, and gridSelectCell ignores row 0.
    grid->setRowCount(1);
    grid->setFixedRows(1);
    grid->setRowSelect(true);
    grid->setFont(pixelFont(QStringLiteral("細明體"), 11));
    grid->setRowCells(0, {QStringLiteral("客戶編號"), QStringLiteral("客戶"),
                          QStringLiteral("銷售日期"), QStringLiteral("數量"),
                          QStringLiteral("單價")});
    // historyWidths has exactly five entries, one for each column set above.
    for (int c = 0; c < 5; ++c) grid->setColWidth(c, historyWidths[c]);

    image = new QLabel(this);
    image->setFixedSize(200, 200);
    image->setScaledContents(true);
    // Routes the picture's events through eventFilter, where a double click opens the picture
    // window.
    image->installEventFilter(this);

    Label1 = new ClickableLabel(QStringLiteral("數量:"), this);
    quantity = edit(NumberKind::quantity, "數量");
    // Each bound is a function, called when asked, so the price bounds follow whatever product is
    // chosen later.
    setNumberBound(quantity, [] { return numberBounds::largestSaleQuantity; });
    Label45 = new ClickableLabel(QStringLiteral("原價:"), this);
    oPrice = edit(NumberKind::price, "原價");
    setNumberBound(oPrice, [this] { return salePriceBound(); });
    Label5 = new ClickableLabel(QStringLiteral("折扣%:"), this);
    // Above all of the price the dialog refuses it itself (折扣率太大.).
    discountRate = edit(NumberKind::rate, "折扣%");
    discountRate->setText(QStringLiteral("0"));
    Label7 = new ClickableLabel(QStringLiteral("折扣$:"), this);
    discountAmount = edit(NumberKind::price, "折扣金額");
    // No line gives back more than the price it discounts.
    setNumberBound(discountAmount, [this] {
        // With oPrice 200 and a rate of 10, the bound is 180. With a rate that is no number or
        // above the cap there is no bound from here; discountActionExecute refuses such a rate
        // itself.
        return discountedPrice().value_or(std::numeric_limits<double>::infinity());
    });
    discountAmount->setText(QStringLiteral("0"));
    Label6 = new ClickableLabel(QStringLiteral("售價:"), this);
    price = edit(NumberKind::price, "售價");
    setNumberBound(price, [this] { return salePriceBound(); });

    discountButton = new QPushButton(this);
    Button1 = new QPushButton(this);
    BitBtn2 = new QPushButton(this);
    BitBtn3 = new QPushButton(this);
    for (QPushButton* b : {selectProductButton, discountButton, Button1, BitBtn2, BitBtn3}) {
        // Not auto-default, so Enter in a box goes to the key handlers and to setEnterMovesFocus
        // rather than pressing a button.
        b->setAutoDefault(false);
    }

    YesAction = new Action(this, QStringLiteral("確定 F4"), Qt::Key_F4);
    NoAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    resetAction = new Action(this, QStringLiteral("還原 F3"), Qt::Key_F3);
    discountAction = new Action(this, QStringLiteral("折扣 F2"), Qt::Key_F2);
    // F4 confirms, Esc cancels, F3 resets the price, F2 applies the discount.
    YesAction->onExecute([this] { YesActionExecute(); });
    NoAction->onExecute([this] { NoActionExecute(); });
    resetAction->onExecute([this] { resetActionExecute(); });
    discountAction->onExecute([this] {
        discountActionExecute();
        // Once the price is recomputed, the background warning is judged again on the new price.
        updateDiscountWarning();
    });
    // Clicking a button runs the same code as its key.
    YesAction->bind(BitBtn2);
    NoAction->bind(BitBtn3);
    resetAction->bind(Button1);
    discountAction->bind(discountButton);

    connect(selectProductButton, &QPushButton::clicked, this, [this] { selectProductButtonClick(); });
    // In the two code boxes, Enter looks up the product.
    setKeyHandler(id, [this](QKeyEvent& event) { return idKeyPress(event); });
    setKeyHandler(barcode, [this](QKeyEvent& event) { return barcodeKeyPress(event); });
    // The line's product is chosen in these two; a code scanned into a price, a quantity or
    // a discount is none of them, nor another product for the line: it is refused.
    for (QLineEdit* box : {id, barcode}) setCodeBox(box);
    setKeyHandler(price, [this](QKeyEvent& event) { return priceKeyPress(event); });
    setKeyHandler(discountRate, [this](QKeyEvent& event) { return discountKeyPress(event); });
    setKeyHandler(discountAmount, [this](QKeyEvent& event) { return discountKeyPress(event); });
    for (ClickableLabel* label : {Label1, Label45, Label5, Label7, Label6}) {
        connect(label, &ClickableLabel::clicked, this, [this, label] { numberPadClick(label); });
    }
    connect(gridView, &StringGridView::cellClicked, this, [this](int, int row) { gridSelectCell(row); });
    // A refill resets the row count, which changes the selection; m_fillingHistory keeps that from
    // writing an old price over the one in the box.
    connect(grid, &StringGrid::selectionChanged, this, [this] {
        if (!m_fillingHistory) gridSelectCell(grid->row());
    });

    // The product on the left, the history and picture on the right, the line below.
    auto* fields = new QGridLayout;
    // Rows of the field grid are numbered in the order of the addRow calls below.
    int r = 0;
    auto addRow = [&](QWidget* label, QWidget* field, QWidget* extra = nullptr) {
        fields->addWidget(label, r, 0);
        fields->addWidget(field, r, 1);
        if (extra) fields->addWidget(extra, r, 2);
        ++r;
    };
    addRow(new QLabel(QStringLiteral("貨品條碼:"), this), barcode, selectProductButton);
    addRow(productID, id);
    addRow(new QLabel(QStringLiteral("名稱:"), this), name);
    addRow(productUnit, unit);
    addRow(new QLabel(QStringLiteral("最低銷售價格:"), this), minPrice);
    addRow(new QLabel(QStringLiteral("客戶名稱:"), this), customer);
    addRow(Label1, quantity);
    addRow(Label45, oPrice);
    addRow(Label5, discountRate, discountButton);
    addRow(Label7, discountAmount, Button1);
    addRow(Label6, price);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("以往售價:"), this));
    right->addWidget(gridView, 1);
    right->addWidget(image, 0, Qt::AlignHCenter);

    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

void TSIForm::FormShow() {
    // Unless the caller hid the select button, the product list opens at once, so the cashier
    // begins by choosing a product.
    if (!selectProductButton->isHidden()) selectProductButtonClick();
}

double TSIForm::salePriceBound() const {
    // With no product, or one since deleted, prices are bounded by the lowest asked price rather
    // than by a product's.
    if (saleProduct.isNull() || !isLiveRecordOf(saleProduct)) return numberBounds::lowestAskedPrice;
    dbCursor<Product> products;
    return numberBounds::salePriceBound(*products.at(saleProduct));
}

// Gives (100 - rate)% of the list price, never below 0: a rate of 25 on 80 gives 60, and a rate of
// -10 gives 88. Text that is no number, or a rate above the cap, gives nullopt.
std::optional<double> TSIForm::discountedPrice() const {
    try {
        const double rate = realOf(discountRate);
        if (rate > largestDiscountRate) return std::nullopt;
        return std::max((100 - rate) * realOf(oPrice) * 0.01, 0.0);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

bool TSIForm::eventFilter(QObject* watched, QEvent* event) {
    // The double click is consumed here; every other event goes to Form's filter.
    if (watched == image && event->type() == QEvent::MouseButtonDblClick) {
        imageDblClick();
        return true;
    }
    return Form::eventFilter(watched, event);
}

// Follows the id box's text, the same text showSaleProduct loads the picture by.
QString TSIForm::pictureFile() const { return productPicturePath(id->text()); }

void TSIForm::showSaleProduct(dbReference<Product> productRef) {
    // Set before the null check, so a null reference clears the chosen product but leaves the
    // shown fields as they were.
    saleProduct = productRef;
    if (productRef.isNull()) return;
    dbCursor<Product> products;
    const Product product = *products.at(productRef);
    QString unitName;
    if (!product.unit.isNull()) {
        zenkaCursor<Unit> units;
        // A unit the cursor cannot find leaves the unit name empty.
        if (const Unit* u = units.at(product.unit)) unitName = fromRecord(u->name);
    }
    id->setText(fromRecord(product.id));
    barcode->setText(fromRecord(product.barcode));
    name->setText(fromRecord(product.name));
    unit->setText(unitName);
    // Price and list price both restart at the product's sale price; the rate and the amount off
    // keep what they held.
    price->setText(amount(product.salePrice));
    oPrice->setText(amount(product.salePrice));
    minPrice->setText(amount(product.minPrice));
    // The quantity resets to 1 and takes the focus only while the dialog is shown modally.
    if (isShownModally()) {
        quantity->setText(QStringLiteral("1"));
        quantity->selectAll();
        quantity->setFocus(Qt::OtherFocusReason);
    }

    const QImage picture = loadProductPicture(id->text());
    // With no picture the label is cleared, so the previous product's picture does not remain.
    if (picture.isNull()) {
        image->clear();
    } else {
        image->setPixmap(QPixmap::fromImage(picture));
    }
    fillPriceHistory();
}

void TSIForm::fillPriceHistory() {
    m_fillingHistory = true;
    // Back to the header row alone before the new product's rows are added.
    grid->setRowCount(1);

    // Both references are bound values of the query.
    dbReference<Product> product = saleProduct;
    dbReference<Customer> buyer = saleCustomer;
    dbQuery query;
    // Without a customer every sale not voided that has the product is listed; with one, only that
    // customer's sales.
    if (buyer.isNull()) {
        query.add("cancel=false and exists i:(saleItems[i].product=").add(product);
    } else {
        query.add("cancel=false and customer=").add(buyer);
        query.add("and exists i:(saleItems[i].product=").add(product);
    }
    // Newest first, so the rows kept under the limit are the latest sales.
    query.add(") order by").add(zenkaTDateTime::queryDescending("transDate"));

    dbCursor<SaleOrder> sales;
    const int found = sales.select(query);
    int seen = 0;
    // Stops after the found sales or once historyRows history rows are filled; the limit is
    // checked before each sale.
    for (SaleOrder* sale = found > 0 ? sales.first() : nullptr;
         sale && seen < found && grid->rowCount() - 1 < historyRows; sale = sales.next()) {
        ++seen;
        // A sale with no customer, or one whose customer cannot be found, shows these placeholder
        // words.
        QString customerId = QStringLiteral("NA");
        QString customerName = QStringLiteral("非客戶");
        if (!sale->customer.isNull()) {
            zenkaCursor<Customer> customers;
            if (const Customer* c = customers.at(sale->customer)) {
                customerId = fromRecord(c->id);
                customerName = fromRecord(c->name);
            }
        }
        const QString date = QString::fromStdString(sale->transDate.formatDate());
        // Each of the sale's lines with this product gets its own row, so a product sold twice in
        // one sale shows twice.
        for (size_t i = 0; i < sale->saleItems.length(); ++i) {
            zenkaCursor<SaleItem> lines;
            const SaleItem* line = lines.at(sale->saleItems[i]);
            if (!line || line->product != saleProduct) continue;
            grid->appendRow({customerId, customerName, date,
                             quantityText(line->quantity),
                             amount(line->price)});
        }
    }
    m_fillingHistory = false;
}

// Price = the rate's share of the list price, less the amount off. Example: list price 150 at 10%
// gives 135.00, that is 13500 cents, which is at least 10001, so the rounded branch runs and the
// price gets the focus; 100.00 is 10000 cents and is not rounded.
void TSIForm::discountActionExecute() {
    double rate = 0, listPrice = 0, off = 0;
    try {
        rate = realOf(discountRate);
        listPrice = realOf(oPrice);
        off = realOf(discountAmount);
    } catch (const ConversionError& error) {
        showConversionError(error, this);
        return;
    }
    // Refused with the focus on the rate, and the price left unchanged.
    if (rate > largestDiscountRate) {
        showMessageBox(QStringLiteral("折扣率太大."), this);
        discountRate->setFocus(Qt::OtherFocusReason);
        return;
    }
    // An amount off beyond the price it discounts was asked about before it came here.
    const double discounted = (100 - rate) * listPrice * 0.01;
    // Fractional cents are dropped before the comparison: 100.009 counts as 10000 cents and takes
    // the branch without rounding.
    const double cents = std::trunc(discounted * 100);
    if (cents >= 10001) {
        // Above 100.00 the price goes to whole ten cents (a last digit of 5 and up rounds up).
        // A sum too large for whole cents keeps its cents; the entry checks refuse it anyway.
        const double rounded = cents < 1e15 ? double(roundCentsToTens(int64_t(cents))) : cents;
        price->setText(amount(rounded * 0.01 - off));
        if (price->isEnabled() && price->isVisible() && isShownModally()) {
            price->selectAll();
            price->setFocus(Qt::OtherFocusReason);
        }
    } else {
        price->setText(amount(discounted - off));
    }
}

void TSIForm::resetActionExecute() {
    // The rate is left as it is; only the amount off and the price return to the list price.
    discountAmount->setText(QStringLiteral("0"));
    price->setText(oPrice->text());
}

void TSIForm::updateDiscountWarning() {
    // A discountWarn of 0 turns the warning off.
    if (discountWarn == 0) return;
    try {
        const double listPrice = moneyOf(oPrice);
        if (listPrice <= 0) return;
        // The share of the list price given away: list price 200 and price 150 give 25, so the
        // background turns yellow when discountWarn is below 25 and goes back to the application's
        // colour otherwise.
        const double percent = 100 - moneyOf(price) * 100 / listPrice;
        QPalette colours = palette();
        colours.setColor(QPalette::Window, percent > discountWarn
                                               ? QColor(Qt::yellow)
                                               : QGuiApplication::palette().color(QPalette::Window));
        setPalette(colours);
    } catch (const ConversionError& error) {
        showConversionError(error, this);
    }
}

void TSIForm::YesActionExecute() {
    // Nothing is read before a product is chosen.
    if (saleProduct.isNull()) {
        showMessageBox(QStringLiteral("未選擇貨品"), this);
        return;
    }
    auto refuse = [this](const QString& message, QLineEdit* focus) {
        showMessageBox(message, this);
        if (focus) focus->setFocus(Qt::OtherFocusReason);
    };
    // The price is read first, so when both are refused only the price's refusal is shown.
    const TypedLineNumber unitPrice = readLineNumber(price->text(), LineNumber::unitPrice);
    // A price that is no number keeps the focus where it was.
    if (!unitPrice.value) return refuse(unitPrice.refusal, unitPrice.tooBig ? price : nullptr);
    const TypedLineNumber count = readLineNumber(quantity->text(), LineNumber::quantity, allowNegative);
    // A refused quantity always takes the focus, whether too big or not a number.
    if (!count.value) return refuse(count.refusal, quantity);
    // A quantity or a price no sale can mean was asked about before the command came here
    // (the boxes' kinds and bounds), and a no stopped it.
    setModalResult(mrOk);
}

// Cancels; nothing the dialog shows is kept for the caller by this command.
void TSIForm::NoActionExecute() { setModalResult(mrCancel); }

void TSIForm::selectProductButtonClick() {
    // With no product list set, the button does nothing.
    if (!productPicker) return;
    if (productPicker->showModal() != mrOk) return;
    const StringGrid& rows = productPicker->cells();
    // Row 0 of the list is its header; a selection outside the data rows is ignored.
    const int row = rows.selection().top;
    if (row < 1 || row >= rows.rowCount()) return;
    bool ok = false;
    // The record column holds the product's object id as text; text that is no number, or a
    // product since deleted, is ignored.
    const uint32_t oid = rows.cell(TProductListForm::colRecord, row).toUInt(&ok);
    if (!ok || !isLiveRecordOf(dbReference<Product>(oid))) return;
    showSaleProduct(dbReference<Product>(oid));
}

bool TSIForm::idKeyPress(QKeyEvent& event) {
    // Keys other than Enter return false and reach the box as usual.
    if (!isEnter(event)) return false;
    if (id->text().isEmpty()) {
        // Enter on an empty id opens the product list instead.
        selectProductButtonClick();
        return true;
    }
    // The code is a bound value: a quote in it is only a character of the code.
    const std::string code = id->text().toStdString();
    dbQuery query("id=");
    query.add(code.c_str());
    dbCursor<Product> products;
    // A code that matches no product leaves everything as it was, without a message; when several
    // match, the cursor's current one is shown.
    if (products.select(query) > 0) showSaleProduct(products.currentRef());
    return true;
}

bool TSIForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    if (barcode->text().isEmpty()) {
        // Enter on an empty barcode moves on to the id box.
        id->setFocus(Qt::OtherFocusReason);
        return true;
    }
    const dbReference<Product> found = productWithBarcode(barcode->text());
    // An unknown barcode leaves the fields as they were.
    if (!found.isNull()) showSaleProduct(found);
    return true;
}

bool TSIForm::priceKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    try {
        // A typed price turns into the amount off: list price 200 and price 170 give 30. The rate
        // is left as it is.
        discountAmount->setText(amount(moneyOf(oPrice) - moneyOf(price)));
    } catch (const ConversionError& error) {
        showConversionError(error, this);
        return true;
    }
    focusNextControl();
    return true;
}

bool TSIForm::discountKeyPress(QKeyEvent& event) {
    // The warning is judged on every key, but only Enter is consumed; other keys still reach the
    // box.
    const bool enter = isEnter(event);
    if (enter) discountActionExecute();
    updateDiscountWarning();
    return enter;
}

void TSIForm::gridSelectCell(int row) {
    // Header or out-of-range rows are ignored; a history row puts its price into the price box.
    if (row < 1 || row >= grid->rowCount()) return;
    price->setText(grid->cell(histPrice, row));
}

void TSIForm::numberPadClick(ClickableLabel* label) {
    // Each label's pad writes its own field, and never one the caller locked.
    QLineEdit* field = label == Label1                        ? quantity
                       : label == Label45 || label == Label6 ? price
                       : label == Label5                      ? discountRate
                                                              : discountAmount;
    // A locked field opens no pad.
    if (!field->isEnabled()) return;
    // The pad's number is the field's, judged as one typed into it.
    const QString caption = field == quantity ? QStringLiteral("數量")
                            : field == price  ? QStringLiteral("售價")
                            : field == discountRate ? QStringLiteral("折扣%")
                                                    : QStringLiteral("折扣金額");
    // A field with no kind set is padded as a price, and the bound is asked through the field, so
    // it holds when the pad is used.
    TNumPadForm pad(this, numberKindOf(field).value_or(NumberKind::price), caption,
                    [field] { return numberBoundOf(field); });
    if (pad.showModal() != mrOk) return;
    field->setText(pad.num->text());
    // The two discount labels recompute the price and the warning, as F2 does.
    if (label == Label5 || label == Label7) {
        discountActionExecute();
        updateDiscountWarning();
    }
}

void TSIForm::imageDblClick() {
    const QPixmap shown = image->pixmap();
    // Nothing to show when no picture is loaded.
    if (shown.isNull()) return;
    const QImage after = showPictureWindow(this, shown.toImage(), pictureFile());
    // An empty result from the picture window clears the label; any other result replaces the
    // shown picture.
    if (after.isNull()) {
        image->clear();
    } else {
        image->setPixmap(QPixmap::fromImage(after));
    }
}
