// The product card (see productform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "productform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "categoryform.h"
#include "datestamp.h"
#include "costright.h"
#include "globals.h"
#include "imageform.h"
#include "labelwindow.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "numberbounds.h"
#include "recordtext.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "webshop.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/numbergate.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

namespace {

// Columns of the quantity-break grid.
constexpr int colId = 0;
// Column 0 holds the Discount's object identifier at 1 px width. Columns 1 and 2 are what the user
// sees.
constexpr int colQuantity = 1;
constexpr int colPrice = 2;

// A caption the user renames by a double click.
class CaptionLabel : public QLabel {
  public:
    // The callback runs on every double click; the caption's text is left for it to change.
    CaptionLabel(const QString& text, QWidget* parent, std::function<void()> onDoubleClick)
        : QLabel(text, parent), m_onDoubleClick(std::move(onDoubleClick)) {}

  protected:
    // The event itself is not passed on, so QLabel's own double-click handling does not run.
    void mouseDoubleClickEvent(QMouseEvent*) override { m_onDoubleClick(); }

  private:
    std::function<void()> m_onDoubleClick;
};

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// A decimals value of -1 is passed to formatReal unchanged.
QString realText(double value, int decimals = -1) {
    return QString::fromStdString(formatReal(value, decimals));
}
QString twoPlaces(double value) { return QString::fromStdString(formatMoney2dp(value)); }

// A typed number that a real4 field holds: separators allowed, the empty text refused.
std::optional<float> realOf(const QString& text) {
    // Blank text is refused here rather than being read as 0.
    if (text.trimmed().isEmpty()) return std::nullopt;
    try {
        // real4Field refuses a number that the float field cannot hold. Any ConversionError
        // becomes "not a number".
        return real4Field(parseMoney(text.trimmed().toStdString()));
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// The text without its leading blanks and control characters.
QString withoutLeadingBlanks(QString text) {
    while (!text.isEmpty() && text.front().unicode() <= 32) text.remove(0, 1);
    return text;
}

template <class T>
dbReference<T> chosenRef(const QComboBox* box) {
    // No choice gives a null reference. Each item's data is the object identifier that
    // fillCategories or fillUnits stored with it.
    if (box->currentIndex() < 0) return dbReference<T>();
    return dbReference<T>(box->currentData().toUInt());
}

// True when a record of Record refers to ref through field ("category=", "unit="). The
// reference is bound, so the record is found by itself and not by its name.
template <class Record, class T>
bool referenced(const char* field, dbReference<T> ref) {
    // The reference is added as a bound value, so the query compares identifiers and does not
    // match by text.
    dbQuery query(field);
    query.add(ref);
    dbCursor<Record> records;
    return records.select(query) > 0;
}

template <class T>
void removeRecord(const dbReference<T>& ref) {
    // The update cursor is positioned on ref, and that record is removed.
    dbCursor<T> records(dbAnyCursor::dbCursorForUpdate);
    records.at(ref);
    records.remove();
}

Setting currentSetting() {
    dbCursor<Setting> settings;
    // Gives the first Setting record, or a default-built Setting when there is none.
    return settings.select() > 0 ? *settings.get() : Setting();
}

// The reports area installs the product report window when it is part of the program.
void showProductReport(QWidget* owner, const dbReference<Product>& product) {
    // When no report window is installed, the button does nothing.
    if (reportServices().productReport) reportServices().productReport(owner, product);
}

}  // namespace

TProductForm::TProductForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("貨品表格"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(800, 600);
    // Enter moves to the next field instead of closing the card.
    setEnterMovesFocus(true);

    auto button = [this](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        return b;
    };
    auto number = [this](NumberKind kind) {
        // Number boxes start as the exact text "0". saveActionExecute compares against that text
        // when prices are required.
        auto* box = new QLineEdit(QStringLiteral("0"), this);
        setNumberKind(box, kind);
        return box;
    };
    auto shownNumber = [this] {
        auto* box = new QLineEdit(QStringLiteral("0"), this);
        box->setReadOnly(true);
        // ClickFocus keeps these read-only boxes out of the Tab order while still letting a click
        // select their text.
        box->setFocusPolicy(Qt::ClickFocus);
        return box;
    };

    // Created in tab order.
    category = new QComboBox(this);
    addCat = button(QStringLiteral("加入類別"));
    deleteCat = button(QStringLiteral("刪除類別"));
    editCat = button(QStringLiteral("更改類別"));
    id = new QLineEdit(this);
    setUpperCase(id);
    setNumberKind(id, NumberKind::code);
    name = new QLineEdit(this);
    unit = new QComboBox(this);
    addUnit = button(QStringLiteral("加入單位"));
    deleteUnit = button(QStringLiteral("刪除單位"));
    editUnit = button(QStringLiteral("更改單位"));
    description = new QPlainTextEdit(this);
    salePrice = number(NumberKind::price);
    price1 = number(NumberKind::price);
    price2 = number(NumberKind::price);
    price3 = number(NumberKind::price);
    purchasePrice = number(NumberKind::price);
    barcode = new QLineEdit(this);
    setUpperCase(barcode);
    setNumberKind(barcode, NumberKind::code);
    // A product's number and barcode may be scanned off its label; a code scanned into a
    // price, a stock or a name is none of them (refused).
    for (QLineEdit* box : {id, barcode}) setCodeBox(box);
    initStock = number(NumberKind::quantity);
    bound = number(NumberKind::quantity);
    totalQuantity = shownNumber();
    // From commissionPerUnitFrom up an amount per unit sold, below it a share: judged as a price.
    commission = number(NumberKind::price);
    minPrice = number(NumberKind::price);
    // The tooltip states that 0 means no lowest sale price.
    minPrice->setToolTip(QStringLiteral("(0代表不設最低銷售價格)"));
    averagePrice = shownNumber();
    costButton = button(QStringLiteral("更改成本"));
    costButton->hide();
    canSale = new QCheckBox(QStringLiteral("可銷售"), this);
    // A new product is saleable unless the box is unticked.
    canSale->setChecked(true);
    autoInsert = new QCheckBox(QStringLiteral("下次自動加入"), this);
    autoInsert->hide();
    remark = new QPlainTextEdit(this);
    poDate = new QDateTimeEdit(this);
    useProgramDateForm(poDate, true);
    saleDate = new QDateTimeEdit(this);
    useProgramDateForm(saleDate, true);
    quantity = new QLineEdit(this);
    setUpperCase(quantity);
    setNumberKind(quantity, NumberKind::quantity);
    price = new QLineEdit(this);
    setUpperCase(price);
    setNumberKind(price, NumberKind::price);
    // A price is judged against the product's own prices and cost as stored, never against
    // what was just typed on the card: a code taken as its price would lift every other bound.
    m_salePriceBound = m_purchasePriceBound = numberBounds::lowestAskedPrice;
    for (QLineEdit* box : {salePrice, price1, price2, price3, minPrice, commission})
        setNumberBound(box, [this] { return m_salePriceBound; });
    setNumberBound(purchasePrice, [this] { return m_purchasePriceBound; });
    // A break's price is that of all its units together.
    setNumberBound(price, [this] {
        const std::optional<double> units = typedNumber(quantity->text());
        // The bound scales with the break's quantity. Quantity 12 allows a line amount for 12
        // units, while a blank or 0.5 quantity is judged as one unit.
        return numberBounds::lineAmountBound(m_salePriceBound, units && std::abs(*units) > 1 ? *units : 1);
    });
    addDiscountButton = button(QStringLiteral("加"));
    removeDiscountButton = button(QStringLiteral("減"));
    reportButton = button(QStringLiteral("貨品報表"));
    saveButton = button({});
    uCancel = button({});
    poPrint = button({});
    helpButton = button({});

    // The callers give both captions the shop's own words from Setting.
    productID = new CaptionLabel(QStringLiteral("編號:"), this,
                                 [this] { productUnitDblClick(productID); });
    // Both captions go to the same rename handler, each passing itself.
    productUnit = new CaptionLabel(QStringLiteral("單位:"), this,
                                   [this] { productUnitDblClick(productUnit); });

    image = new ClickableLabel({}, this);
    image->setScaledContents(true);
    image->setMinimumSize(160, 160);
    // A single click on the picture runs imageDblClick.
    connect(image, &ClickableLabel::clicked, this, [this] { imageDblClick(); });

    grid = new StringGridView(this);
    StringGrid& g = grid->grid();
    g.setColCount(3);
    g.setRowCount(1);
    g.setFixedCols(0);
    g.setFixedRows(1);
    g.setDefaultRowHeight(20);
    g.setRowSelect(true);
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("數量"), QStringLiteral("價格")});
    // The 1 px width keeps the identifier column in the grid for readProduct without showing it.
    g.setColWidth(colId, 1);
    g.setColWidth(colQuantity, 100);
    g.setColWidth(colPrice, 100);

    // The actions carry the keys F4, Esc, F1 and F11. Each is bound to its button below, so a key
    // and a click run the same handler.
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    printAction = new Action(this, QStringLiteral("列印條碼 F11"), Qt::Key_F11);
    saveButton->setToolTip(QStringLiteral("儲存資料"));
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    saveAction->bind(saveButton);
    cancelAction->bind(uCancel);
    helpAction->bind(helpButton);
    printAction->bind(poPrint);

    auto clicked = [this](QPushButton* b, void (TProductForm::*handler)()) {
        // The member pointer is called on this, so each button reaches its own handler through one
        // helper.
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    clicked(addCat, &TProductForm::addCatClick);
    clicked(deleteCat, &TProductForm::deleteCatClick);
    clicked(editCat, &TProductForm::editCatClick);
    clicked(addUnit, &TProductForm::addUnitClick);
    clicked(deleteUnit, &TProductForm::deleteUnitClick);
    clicked(editUnit, &TProductForm::editUnitClick);
    clicked(addDiscountButton, &TProductForm::addDiscountButtonClick);
    clicked(removeDiscountButton, &TProductForm::removeDiscountButtonClick);
    clicked(reportButton, &TProductForm::reportButtonClick);
    clicked(costButton, &TProductForm::costButtonClick);
    // activated fires only when the user picks an item. setCurrentIndex in showProduct does not
    // fire it, and so does not renumber the product.
    connect(category, &QComboBox::activated, this, [this] { categoryChange(); });
    setKeyHandler(price, [this](QKeyEvent& event) {
        // Enter in a break's price adds the break. Any other key returns false and is handled as
        // usual.
        if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
        addDiscountButtonClick();
        return true;
    });

    // Layout: the fields on the left, picture and quantity breaks on the right.
    auto* fields = new QGridLayout;
    int row = 0;
    // Puts the caption in column 0 and the widgets from column 1 on, then moves to the next grid
    // row.
    auto line = [&](QWidget* label, std::initializer_list<QWidget*> widgets) {
        fields->addWidget(label, row, 0);
        int column = 1;
        for (QWidget* w : widgets) fields->addWidget(w, row, column++);
        ++row;
    };
    auto caption = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    purchasePriceLabel = caption("採購價格:");
    commissionLabel = caption("利潤佣金:");
    averagePriceLabel = caption("平均成本:");
    line(caption("類別:"), {category, addCat, deleteCat, editCat});
    line(productID, {id});
    line(caption("名稱:"), {name});
    line(productUnit, {unit, addUnit, deleteUnit, editUnit});
    line(caption("形容:"), {description});
    line(caption("售價:"), {salePrice});
    // The note spans columns 1 to 4 on its own row, under the sale price.
    fields->addWidget(caption("(-0.99至-0.2是全單折扣,如-0.9代表9折)"), row++, 1, 1, 4);
    line(caption("金價:"), {price1});
    line(caption("銀價:"), {price2});
    line(caption("銅價:"), {price3});
    line(purchasePriceLabel, {purchasePrice});
    line(caption("條碼:"), {barcode});
    line(caption("期初存量:"), {initStock});
    line(caption("最低存量:"), {bound});
    line(caption("現存量:"), {totalQuantity});
    line(commissionLabel, {commission});
    line(caption("最低銷售價格:"), {minPrice});
    line(averagePriceLabel, {averagePrice, costButton});
    line(new QLabel(this), {canSale, autoInsert});
    line(caption("備註:"), {remark});
    line(caption("最近採購:"), {poDate});
    line(caption("最近銷售:"), {saleDate});

    fields->setColumnStretch(1, 1);
    fields->setVerticalSpacing(2);
    // The two memo boxes are capped at 44 px so the field list fits.
    for (QPlainTextEdit* memo : {description, remark}) memo->setMaximumHeight(44);

    auto* picturePanel = new QGroupBox(QStringLiteral("圖案 -- 請按 [F1] 鍵看說明"), this);
    (new QVBoxLayout(picturePanel))->addWidget(image);
    auto* breaks = new QGroupBox(QStringLiteral("特別折扣設定"), this);
    auto* breakLayout = new QGridLayout(breaks);
    breakLayout->addWidget(caption("折扣:"), 0, 0);
    breakLayout->addWidget(grid, 1, 0, 1, 4);
    breakLayout->addWidget(caption("數量:"), 2, 0);
    breakLayout->addWidget(quantity, 2, 1);
    breakLayout->addWidget(caption("價格:"), 3, 0);
    breakLayout->addWidget(price, 3, 1);
    breakLayout->addWidget(addDiscountButton, 2, 2);
    breakLayout->addWidget(removeDiscountButton, 3, 2);
    auto* right = new QVBoxLayout;
    right->addWidget(picturePanel, 1);
    right->addWidget(breaks, 1);
    right->addWidget(reportButton);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {saveButton, uCancel, poPrint, helpButton}) buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 3);
    top->addLayout(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    const QScreen* screen = QApplication::primaryScreen();
    // On a screen of exactly 800 × 600, the window's own size, the card opens maximised.
    if (screen && screen->size() == QSize(800, 600))
        setWindowState(windowState() | Qt::WindowMaximized);

    fillCategories();
    // No category is chosen, so a new product needs an explicit choice; save refuses index -1.
    category->setCurrentIndex(-1);
    fillUnits();
    // Units default to the first listed.
    if (unit->count() > 0) unit->setCurrentIndex(0);
    // The dates come from environment().now() rather than the system clock directly.
    const QDateTime now = environment().now();
    saleDate->setDateTime(now);
    poDate->setDateTime(now);
}

void TProductForm::fillCategories() {
    category->clear();
    dbCursor<ProductCategory> categories;
    // Categories are listed by name. Each item carries its object identifier, which chosenRef and
    // findData use.
    if (categories.select("order by name") > 0) {
        do {
            category->addItem(fromRecord(categories.get()->name), categories.currentRef().objectId());
        } while (categories.next());
    }
}

void TProductForm::fillUnits() {
    unit->clear();
    dbCursor<Unit> units;
    // Units come in the order the select returns them, with no ordering asked for.
    if (units.select() > 0) {
        do {
            unit->addItem(fromRecord(units.get()->name), units.currentRef().objectId());
        } while (units.next());
    }
}

void TProductForm::setPicture(const QImage& newPicture) {
    // The picture is kept beside the label so it can be handed to the picture window at full size.
    picture = newPicture;
    image->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

void TProductForm::appendBreak(dbReference<Discount> ref, const Discount& d) {
    StringGrid& g = grid->grid();
    // Quantities are shown with two places; prices go through realText.
    g.appendRow({QString::number(ref.objectId()), twoPlaces(d.quantity), realText(d.price)});
}

void TProductForm::showProduct(const Product& p) {
    // A category whose record is gone shows no choice. findData also gives -1 when the identifier
    // is not in the list.
    const int index = isLiveRecordOf(p.category) ? category->findData(p.category.objectId()) : -1;
    category->setCurrentIndex(index);
    id->setText(fromRecord(p.id));
    // The picture is looked up by the id text just set.
    setPicture(loadProductPicture(id->text()));
    name->setText(fromRecord(p.name));
    unit->setCurrentIndex(isLiveRecordOf(p.unit) ? unit->findData(p.unit.objectId()) : -1);
    description->setPlainText(fromRecord(p.description));
    remark->setPlainText(fromRecord(p.remark));
    barcode->setText(fromRecord(p.barcode));
    // Clearing stops values recorded for an earlier product from matching this one's texts.
    // typedCost is reset so an earlier typed cost is not saved here.
    shownNumbers.clear();
    typedCost.reset();
    // Bounds are set before the numbers are shown, so checks on these boxes use this product's
    // prices.
    m_salePriceBound = numberBounds::salePriceBound(p);
    m_purchasePriceBound = numberBounds::purchasePriceBound(p);
    // showNumber records the exact stored value beside its text. An unedited box returns that
    // value, not a re-parse of its rounded text; for example, a stock of 3.456 shown with two
    // places is saved as 3.456.
    showNumber(purchasePrice, p.purchasePrice, realText(p.purchasePrice));
    showNumber(salePrice, p.salePrice, realText(p.salePrice));
    showNumber(price1, p.price1, realText(p.price1));
    showNumber(price2, p.price2, realText(p.price2));
    showNumber(price3, p.price3, realText(p.price3));
    showNumber(minPrice, p.minPrice, realText(p.minPrice));
    showNumber(averagePrice, p.averagePrice, realText(p.averagePrice));
    showNumber(commission, p.commission, realText(p.commission, 2));
    showNumber(bound, p.bound, twoPlaces(p.bound));
    showNumber(totalQuantity, p.totalQuantity, twoPlaces(p.totalQuantity));
    showNumber(initStock, p.initStock, twoPlaces(p.initStock));
    canSale->setChecked(p.canSale);
    StringGrid& g = grid->grid();
    // The grid is cut back to its header before this product's breaks are added.
    g.setRowCount(1);
    zenkaCursor<Discount> breaks;
    for (size_t i = 0; i < p.discounts.length(); ++i) {
        // A break whose record is gone is not shown, and so is dropped at the next save.
        if (const Discount* d = breaks.at(p.discounts[i])) appendBreak(p.discounts[i], *d);
    }
    saleDate->setDateTime(momentOf(p.saleDate));
    poDate->setDateTime(momentOf(p.poDate));
    // Once a product is shown, categoryChange no longer fills in the number, barcode or name. The
    // pointed-to product must outlive the card.
    shownProduct = &p;
}

void TProductForm::showNumber(QLineEdit* edit, double value, const QString& text) {
    edit->setText(text);
    shownNumbers[edit] = {text, value};
}

std::optional<double> TProductForm::numberOf(QLineEdit* edit) const {
    const auto shown = shownNumbers.find(edit);
    // Text that is unchanged from what showNumber set returns the stored value at full precision.
    if (shown != shownNumbers.end() && shown->second.text == edit->text()) return shown->second.value;
    const auto typed = realOf(edit->text());
    if (!typed) return std::nullopt;
    // A real8 field keeps what was typed at full precision; realOf only checked its range.
    return parseMoney(edit->text().trimmed().toStdString());
}

void TProductForm::categoryChange() {
    // Only a new product is numbered from its category.
    if (shownProduct) return;
    const dbReference<ProductCategory> ref = chosenRef<ProductCategory>(category);
    if (!isLiveRecordOf(ref)) return;
    dbCursor<ProductCategory> categories;
    const ProductCategory* c = categories.at(ref);
    // The number is the category's initString followed by its count; for example, "A" and 12 give
    // "A12". Barcode and name are filled with it only while they are empty.
    id->setText(fromRecord(c->initString) + QString::number(c->count));
    if (barcode->text().isEmpty()) barcode->setText(id->text());
    if (name->text().isEmpty()) name->setText(id->text());
}

bool TProductForm::readProduct(Product& p) {
    const dbReference<ProductCategory> categoryRef = chosenRef<ProductCategory>(category);
    // The chosen category's record must still exist; a dead reference is refused like no choice.
    if (!isLiveRecordOf(categoryRef)) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return false;
    }
    const dbReference<Unit> unitRef = chosenRef<Unit>(unit);
    if (!isLiveRecordOf(unitRef)) {
        showMessageBox(QStringLiteral("單位錯誤."), this);
        return false;
    }
    // Every number is converted before anything is copied, so a refusal leaves p untouched.
    const auto purchase = numberOf(purchasePrice);
    if (!purchase) {
        showMessageBox(QStringLiteral("採購價格錯誤."), this);
        return false;
    }
    const auto sale = numberOf(salePrice);
    const auto gold = numberOf(price1);
    const auto silver = numberOf(price2);
    const auto bronze = numberOf(price3);
    if (!sale || !gold || !silver || !bronze) {
        showMessageBox(QStringLiteral("銷售價格錯誤."), this);
        return false;
    }
    struct Other {
        QLineEdit* edit;
        const char* caption;
        std::optional<double> value;
    };
    // The order matters: index 2 (stock) and index 5 (average cost) are read by position below.
    Other others[] = {{minPrice, "最低銷售價格", {}}, {bound, "最低存量", {}},
                      {totalQuantity, "現存量", {}},   {initStock, "期初存量", {}},
                      {commission, "利潤佣金", {}},    {averagePrice, "平均成本", {}}};
    for (Other& o : others) {
        o.value = numberOf(o.edit);
        if (!o.value) {
            showMessageBox(QStringLiteral("%1錯誤.").arg(QString::fromUtf8(o.caption)), this);
            return false;
        }
    }
    // Stock and average cost are assigned to p without the float cast that the other numbers get.
    const double total = *others[2].value;
    // A cost typed through costButton takes the place of the average-cost box's value.
    const double average = typedCost ? *typedCost : *others[5].value;

    // Each text is handed to stringPool.add, and p keeps what that returns rather than a pointer
    // into a temporary byte array.
    auto pooled = [this](const QString& text) { return stringPool.add(text.toUtf8().toStdString()); };
    p.category = categoryRef;
    p.id = pooled(id->text());
    p.name = pooled(name->text());
    p.barcode = pooled(barcode->text());
    p.unit = unitRef;
    p.description = pooled(description->toPlainText());
    p.remark = pooled(remark->toPlainText());
    p.purchasePrice = float(*purchase);
    p.salePrice = float(*sale);
    p.price1 = float(*gold);
    p.price2 = float(*silver);
    p.price3 = float(*bronze);
    p.minPrice = float(*others[0].value);
    p.bound = float(*others[1].value);
    p.totalQuantity = total;
    p.initStock = float(*others[3].value);
    p.commission = float(*others[4].value);
    p.canSale = canSale->isChecked();
    p.averagePrice = average;
    p.saleDate = stampOf(saleDate->dateTime());
    p.poDate = stampOf(poDate->dateTime());
    // The product's breaks become exactly the grid's rows, in grid order. Breaks were already
    // inserted or removed when they were added to or taken from the grid.
    p.discounts.clear();
    const StringGrid& g = grid->grid();
    for (int r = 1; r < g.rowCount(); ++r)
        p.discounts.append(dbReference<Discount>(g.cell(colId, r).toUInt()));
    return true;
}

void TProductForm::saveActionExecute() {
    // Blank-only names are refused. A name with leading blanks is accepted and kept with them.
    if (withoutLeadingBlanks(name->text()).isEmpty()) {
        showMessageBox(QStringLiteral("名稱錯誤"), this);
        return;
    }
    if (withoutLeadingBlanks(id->text()).isEmpty()) {
        showMessageBox(QStringLiteral("編號錯誤"), this);
        return;
    }
    // The number names the picture file, so it must pass the picture-name rules.
    if (!namesPictureFile(id->text())) {
        showMessageBox(pictureCodeRefusal(), this);
        return;
    }
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return;
    }
    if (unit->currentIndex() < 0) {
        showMessageBox(QStringLiteral("單位錯誤."), this);
        return;
    }
    // Only the exact text "0" counts as not entered.
    if (currentSetting().inputPrice) {
        if (purchasePrice->text() == QLatin1String("0")) {
            showMessageBox(QStringLiteral("必需輸入採購價."), this);
            purchasePrice->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (salePrice->text() == QLatin1String("0")) {
            showMessageBox(QStringLiteral("必需輸入售價."), this);
            salePrice->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Only checks and closes with mrOk; nothing is stored here.
    setModalResult(mrOk);
}

void TProductForm::cancelActionExecute() { setModalResult(mrCancel); }

void TProductForm::helpActionExecute() {
    showHelpPage(QStringLiteral("product.htm"), this);
}

void TProductForm::printActionExecute() {
    // The label gets the texts as typed: name, "$" with the sale price, and the barcode.
    openLabelWindow(this, LabelKind::product,
                    {name->text(), QStringLiteral("$") + salePrice->text(), barcode->text()});
}

void TProductForm::addCatClick() {
    // A null result means no category was added.
    const dbReference<ProductCategory> added = askCategory<ProductCategory>(this);
    if (added.isNull()) return;
    fillCategories();
    category->setCurrentIndex(category->findData(added.objectId()));
    // Barcode and name are cleared so categoryChange can fill them from the new number.
    barcode->clear();
    name->clear();
    categoryChange();
    category->setFocus(Qt::OtherFocusReason);
    // categoriesChanged records that the category list changed.
    categoriesChanged = true;
}

void TProductForm::editCatClick() {
    const dbReference<ProductCategory> ref = chosenRef<ProductCategory>(category);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    if (!askCategory<ProductCategory>(this, ref).isNull()) {
        fillCategories();
        // The changed category stays chosen, wherever its new name sorts it.
        category->setCurrentIndex(category->findData(ref.objectId()));
        categoriesChanged = true;
    }
    categoryChange();
}

void TProductForm::deleteCatClick() {
    const dbReference<ProductCategory> ref = chosenRef<ProductCategory>(category);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    if (confirmBox(QStringLiteral("刪除這個類別?"), this)) {
        // A category still used by a product or a combination discount is refused before anything
        // is removed.
        if (referenced<Product>("category=", ref)) {
            showMessageBox(QStringLiteral("還有貨品使用這類別, 不能刪除."), this);
            return;
        }
        if (referenced<DiscountItem>("category=", ref)) {
            showMessageBox(QStringLiteral("還有組合折扣使用這類別, 不能刪除."), this);
            return;
        }
        removeRecord(ref);
        categoriesChanged = true;
    }
    fillCategories();
    // After a deletion, or after No, the first category is chosen, or none when the list is empty.
    category->setCurrentIndex(category->count() > 0 ? 0 : -1);
    categoryChange();
}

void TProductForm::addUnitClick() {
    QString text;
    // Cancel and empty text both return silently.
    if (!inputBox(QStringLiteral("請輸入新單位:"), text, this) || text.isEmpty()) return;
    if (recordNameTaken<Unit>(text)) {
        showMessageBox(QStringLiteral("單位已存在."), this);
        return;
    }
    const QByteArray nameText = text.toUtf8();
    Unit u;
    // u.name points into nameText, which lives until this method returns, across the insert.
    u.name = const_cast<char*>(nameText.constData());
    const dbReference<Unit> added = insert(u);
    // The new unit is appended at the end instead of the list being filled again.
    unit->addItem(text, added.objectId());
    unit->setCurrentIndex(unit->count() - 1);
    unit->setFocus(Qt::OtherFocusReason);
}

void TProductForm::editUnitClick() {
    const dbReference<Unit> ref = chosenRef<Unit>(unit);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的單位."), this);
        return;
    }
    // The update cursor stays open across the dialogs until this method returns.
    dbCursor<Unit> units(dbAnyCursor::dbCursorForUpdate);
    const QString stored = fromRecord(units.at(ref)->name);
    QString text = stored;
    // Keeps asking until the name is unchanged or unused; Cancel leaves the unit as it was.
    for (;;) {
        if (!inputBox(QStringLiteral("請輸入單位:"), text, this)) return;
        if (text == stored) break;
        if (!recordNameTaken<Unit>(text)) break;
        showMessageBox(QStringLiteral("這單位已存在."), this);
    }
    const QByteArray nameText = text.toUtf8();
    // at(ref) positions the cursor again before the name is changed and updated.
    units.at(ref)->name = const_cast<char*>(nameText.constData());
    units.update();
    fillUnits();
    unit->setCurrentIndex(unit->findData(ref.objectId()));
}

void TProductForm::deleteUnitClick() {
    const dbReference<Unit> ref = chosenRef<Unit>(unit);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的單位."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("刪除這個單位?"), this)) return;
    if (referenced<Product>("unit=", ref)) {
        showMessageBox(QStringLiteral("有貨品用這個單位, 所以不能刪除."), this);
        return;
    }
    QString unitName;
    {
        dbCursor<Unit> units;
        unitName = fromRecord(units.at(ref)->name);
    }
    // The name is read before the record is removed, so the message can still show it.
    showMessageBox(QStringLiteral("單位'") + unitName + QStringLiteral("'己被刪除."), this);
    removeRecord(ref);
    fillUnits();
    unit->setCurrentIndex(unit->count() > 0 ? 0 : -1);
}

void TProductForm::addDiscountButtonClick() {
    const auto q = realOf(quantity->text());
    const auto p = realOf(price->text());
    // A quantity must be above zero, and a price too, as judged by moneyEqual against 0.
    if (!q || !p || moneyEqual(*q, 0) || *q < 0) {
        showMessageBox(QStringLiteral("數量錯誤."), this);
        return;
    }
    if (moneyEqual(*p, 0) || *p < 0) {
        showMessageBox(QStringLiteral("金額錯誤."), this);
        return;
    }
    // Quantities are compared by their two-place text, so 10 and 10.001 count as the same break.
    const std::string shown = formatMoney2dp(*q);
    StringGrid& g = grid->grid();
    zenkaCursor<Discount> breaks;
    for (int r = 1; r < g.rowCount(); ++r) {
        const Discount* d = breaks.at(dbReference<Discount>(g.cell(colId, r).toUInt()));
        if (d && formatMoney2dp(d->quantity) == shown) {
            showMessageBox(QStringLiteral("這數量的折扣已存在."), this);
            return;
        }
    }
    Discount d;
    d.quantity = *q;
    d.price = *p;
    // The break is inserted into the database now, whether or not the card is saved.
    appendBreak(insert(d), d);
    quantity->selectAll();
    quantity->setFocus(Qt::OtherFocusReason);
}

void TProductForm::removeDiscountButtonClick() {
    StringGrid& g = grid->grid();
    const int r = g.row();
    // The header row and no selection are both ignored.
    if (r < 1 || r >= g.rowCount()) return;
    if (!confirmBox(QStringLiteral("刪減特別折扣數量 '") + g.cell(colQuantity, r) +
                        QStringLiteral("' 價格 '") + g.cell(colPrice, r) + QStringLiteral("' 嗎?"),
                    this))
        return;
    const dbReference<Discount> ref(g.cell(colId, r).toUInt());
    // The record is removed at once; a break whose record is already gone just leaves the grid.
    if (isLiveRecordOf(ref)) removeRecord(ref);
    g.removeRow(r);
}

void TProductForm::reportButtonClick() {
    // A product not yet stored has no reference for the report.
    if (productRef.isNull()) {
        showMessageBox(QStringLiteral("加入貨品時無法使用這功能, 請儲存, 然後 [更改] 貨品, "
                                      "才可以使用這功能."),
                       this);
        return;
    }
    showProductReport(this, productRef);
    // The report can correct the stock; the card shows the stored figure.
    if (!isLiveRecordOf(productRef)) return;
    dbCursor<Product> products;
    // Shows up to 15 significant digits of the stored stock.
    totalQuantity->setText(QString::number(products.at(productRef)->totalQuantity, 'g', 15));
}

void TProductForm::imageDblClick() {
    // An empty path means the number cannot name a picture file, so nothing is read or written.
    const QString target = productPicturePath(id->text());
    if (target.isEmpty()) {
        showMessageBox(pictureCodeRefusal(), this);
        return;
    }
    // With a picture shown, the picture window handles it; whatever it closes with is shown here.
    if (!picture.isNull()) {
        setPicture(showPictureWindow(this, picture, target));
        return;
    }
    FileDialog dialog(this, FileDialog::open);
    // Uses the same jpg/bmp filter as the picture window.
    dialog.setFilter(QStringLiteral("JPeg Image (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp"));
    if (!dialog.Execute()) return;
    const QImage loaded = readPictureFile(dialog.FileName, this);
    if (loaded.isNull()) return;
    // The picture is written at once, whether or not the card is saved; a shop without the
    // picture folder gets one rather than a refusal.
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (writeJpegFile(loaded, target, this)) {
        setPicture(loaded);
        // The web shop is told only for a product that is already stored.
        if (!productRef.isNull()) webShopPictureSaved(productRef, target);
    }
}

void TProductForm::productUnitDblClick(QLabel* caption) {
    QString text = caption->text();
    // Cancel or unchanged text leaves the caption and captionsChanged as they were.
    if (!inputBox(QStringLiteral("請輸入新字串: "), text, this) || text == caption->text()) return;
    caption->setText(text);
    captionsChanged = true;
}

void TProductForm::costButtonClick() {
    QString text = averagePrice->text();
    // The new cost is held to the purchase-price bound.
    if (!inputNumber(QStringLiteral("請輸入最新成本:"), text, NumberKind::price, this,
                     [this] { return m_purchasePriceBound; }))
        return;
    // Text that still fails to parse is ignored, and the shown cost and typedCost stay as they
    // were.
    try {
        const double cost = parseMoney(text.toStdString());
        averagePrice->setText(realText(cost));
        typedCost = cost;
    } catch (const ConversionError&) {
    }
}

void TProductForm::FormShow() {
    // Someone who may see costs keeps every field visible.
    if (employeeSeesCosts()) return;
    // Hidden fields keep their values and are still read.
    for (QWidget* w : std::initializer_list<QWidget*>{purchasePrice, purchasePriceLabel, averagePrice,
                                                      averagePriceLabel, costButton, commission,
                                                      commissionLabel})
        w->hide();
}
