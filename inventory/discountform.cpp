// The bundle offers list and editor (see discountform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "namedrecords.h"
#include "zenka.h"

#include "discountform.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <string>

#include "globals.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "productlistform.h"
#include "recordtext.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

// Shown in the product box and in the grid's name column for a condition that covers a whole
// category. chooseProduct puts it back when no product is chosen.
const QString anyProductText = QStringLiteral("任何貨品");

namespace {

// Pixel widths, one per Column. The ID column is 1 pixel wide, so the object identifier it holds
// is barely visible, yet the code still reads it.
constexpr int itemWidths[TDiscountForm::columnCount] = {1, 100, 300, 60, 90, 110};

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// quantityText formats with formatMoney2dp and moneyText with formatReal. Both write cells that
// numberIn later reads back.
QString quantityText(double x) { return QString::fromStdString(formatMoney2dp(x)); }
QString moneyText(double x) { return QString::fromStdString(formatReal(x)); }

// The number a cell or box holds; nothing for a blank text or one that is not a number.
std::optional<double> numberIn(const QString& text) {
    // A blank text yields nothing rather than zero, so each caller decides what to do: the totals
    // count it as 0, and rowProblem refuses it. A ConversionError from parseMoney also becomes
    // nothing.
    if (text.trimmed().isEmpty()) return std::nullopt;
    try {
        return parseMoney(text.trimmed().toStdString());
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// The number a cell or box holds for a real4 field of a condition (its quantity, its price);
// nothing also when the field cannot hold it.
std::optional<double> real4In(const QString& text) {
    const std::optional<double> number = numberIn(text);
    // real4Field decides whether the float field can hold the number, so a refused value never
    // reaches the float casts in storePackageDiscount.
    if (!number || !real4Field(*number)) return std::nullopt;
    return number;
}

// The highest unit price of a condition on product taken without a question: the product's own
// bound, or the lowest one for any product of a category.
double conditionPriceBound(const dbReference<Product>& product) {
    // A null reference (any product), or one whose record is gone, falls back to lowestAskedPrice.
    // Otherwise the product's own sale price bound applies.
    zenkaCursor<Product> products;
    const Product* p = product.isNull() ? nullptr : products.at(product);
    return p ? numberBounds::salePriceBound(*p) : numberBounds::lowestAskedPrice;
}

// The offer's conditions removed from the database and from the array.
void removeDiscountItems(PackageDiscount& offer) {
    // A fresh update cursor is opened for each condition, and references whose record is already
    // gone are skipped. The array is cleared afterwards in every case, so the offer keeps no
    // references to removed conditions.
    for (size_t i = 0; i < offer.items.length(); ++i) {
        zenkaCursor<DiscountItem> items(dbAnyCursor::dbCursorForUpdate);
        if (items.at(offer.items[i])) items.remove();
    }
    offer.items.clear();
}

void openHelpPage(QWidget* owner) {
    // Shared with the list, which passes the same page name to ListWindowForm.
    showHelpPage(QStringLiteral("discount.htm"), owner);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The editor.

TDiscountForm::TDiscountForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("組合折扣資料"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(720, 560);

    // These helpers give every control this window as parent. Buttons lose autoDefault so that
    // Enter in a box does not press one.
    auto edit = [this](const QString& text = {}) { return new QLineEdit(text, this); };
    auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        return b;
    };
    name = edit();
    id = edit();
    setUpperCase(id);
    category = new QComboBox(this);
    category->setEditable(false);
    product = edit(anyProductText);
    product->setReadOnly(true);
    // The quantity starts at discountItemDefaultQuantity, the same value chooseProduct writes
    // whenever a product is picked.
    quantity = edit(quantityText(discountItemDefaultQuantity));
    price = edit(QStringLiteral("0"));
    setNumberKind(id, NumberKind::code);
    setNumberKind(quantity, NumberKind::quantity);
    setNumberKind(price, NumberKind::price);
    // The bound reads m_product each time it is asked for, so picking a product changes it without
    // registering it again.
    setNumberBound(price, [this] { return conditionPriceBound(m_product); });
    // The offer's own code may be scanned; a code scanned into its quantity, price or lines
    // is refused.
    setCodeBox(id);
    selectButton = button(QStringLiteral("選擇"));
    insertItemButton = button(QStringLiteral("加入"));
    deleteItemButton = button(QStringLiteral("刪除"));
    deleteItemButton->setToolTip(QStringLiteral("減貨品"));
    totalQuantity = edit();
    totalQuantity->setReadOnly(true);
    totalAmount = edit();
    totalAmount->setReadOnly(true);
    saveButton = button(QString());
    cancelButton = button(QString());
    helpButton = button(QString());
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    saveAction->bind(saveButton);
    cancelAction->bind(cancelButton);
    helpAction->bind(helpButton);
    connect(selectButton, &QPushButton::clicked, this, [this] { selectButtonClick(); });
    connect(insertItemButton, &QPushButton::clicked, this, [this] { insertItemButtonClick(); });
    connect(deleteItemButton, &QPushButton::clicked, this, [this] { deleteItemButtonClick(); });

    itemList = new StringGridView(this);
    // Row 0 is the fixed header and data rows start at 1. That is why every loop over rows begins
    // at 1, and a selection top below 1 means no row.
    StringGrid& g = items();
    g.setColCount(columnCount);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setEditable(true);
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("類別"), QStringLiteral("貨品名稱"),
                      QStringLiteral("數量"), QStringLiteral("單價"), QStringLiteral("總金額")});
    for (int c = 0; c < columnCount; ++c) {
        g.setColWidth(c, itemWidths[c]);
        // Columns up to colName (ID, category, name) align left; the figures align right.
        g.setColAlignment(c, Qt::AlignVCenter | (c <= colName ? Qt::AlignLeft : Qt::AlignRight));
    }
    // The number and the figures take keys as typed; the names keep the input method.
    auto rowPriceBound = [this](int row) {
        // Reads the row's own ID cell each time, so a row's price bound comes from its own
        // product, not from the entry box's.
        return conditionPriceBound(dbReference<Product>(items().cell(colProduct, row).toUInt()));
    };
    g.setColKind(colProduct, NumberKind::code);
    g.setColKind(colQuantity, NumberKind::quantity);
    g.setColKind(colPrice, NumberKind::price, rowPriceBound);
    g.setColKind(colAmount, NumberKind::money, [this, rowPriceBound](int row) {
        const std::optional<double> units = numberIn(items().cell(colQuantity, row));
        // The amount bound is the price bound times the row's quantity, with a multiplier of at
        // least one unit. Quantity 4 gives lineAmountBound(bound, 4), while 0.5 or a blank cell
        // gives lineAmountBound(bound, 1).
        return numberBounds::lineAmountBound(rowPriceBound(row), units && std::abs(*units) > 1 ? *units : 1);
    });

    {
        // Categories are read once, at construction. m_categories stays in step with the combo's
        // items, index for index, and categoryNamed relies on that.
        dbCursor<ProductCategory> categories;
        if (categories.select() > 0) {
            for (ProductCategory* c = categories.first(); c; c = categories.next()) {
                category->addItem(fromRecord(c->name));
                m_categories.push_back(categories.currentRef());
            }
        }
    }
    // With no categories the combo has no current item (-1), which insertItemButtonClick refuses
    // for a category-wide row.
    category->setCurrentIndex(category->count() > 0 ? 0 : -1);

    auto* fields = new QGridLayout;
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    fields->addWidget(label(QStringLiteral("組合名稱:")), 0, 0);
    fields->addWidget(name, 0, 1, 1, 3);
    fields->addWidget(label(QStringLiteral("編號:")), 0, 4);
    fields->addWidget(id, 0, 5);
    fields->addWidget(label(QStringLiteral("類別:")), 1, 0);
    fields->addWidget(category, 1, 1);
    fields->addWidget(label(QStringLiteral("貨品:")), 1, 2);
    fields->addWidget(product, 1, 3);
    fields->addWidget(selectButton, 1, 4);
    fields->addWidget(label(QStringLiteral("數量:")), 2, 0);
    fields->addWidget(quantity, 2, 1);
    fields->addWidget(label(QStringLiteral("單價:")), 2, 2);
    fields->addWidget(price, 2, 3);
    fields->addWidget(insertItemButton, 2, 4);
    fields->addWidget(deleteItemButton, 2, 5);
    auto* totals = new QHBoxLayout;
    totals->addStretch();
    totals->addWidget(label(QStringLiteral("總數量:")));
    totals->addWidget(totalQuantity);
    totals->addWidget(label(QStringLiteral("總金額:")));
    totals->addWidget(totalAmount);
    auto* commands = new QHBoxLayout;
    commands->addWidget(saveButton);
    commands->addWidget(cancelButton);
    commands->addWidget(helpButton);
    commands->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    // The grid gets stretch factor 1, so it takes all the extra height when the window grows.
    layout->addWidget(itemList, 1);
    layout->addLayout(totals);
    layout->addLayout(commands);
    // Starts both totals at 0 for the empty grid.
    updateDiscountTotals();
}

StringGrid& TDiscountForm::items() { return itemList->grid(); }

// Cuts the grid back to its header row before appending, so a second load does not duplicate rows.
// A condition whose record is gone is skipped.
void TDiscountForm::loadPackageDiscount(const PackageDiscount& offer) {
    name->setText(fromRecord(offer.name));
    id->setText(QString::number(offer.id));
    StringGrid& g = items();
    g.setRowCount(1);
    for (size_t i = 0; i < offer.items.length(); ++i) {
        zenkaCursor<DiscountItem> conditions;
        const DiscountItem* item = conditions.at(offer.items[i]);
        if (!item) continue;
        // A category row whose category is null or gone keeps an empty category name.
        QString productId = QStringLiteral("0"), categoryName, productName = anyProductText;
        if (item->product.isNull()) {
            if (!item->category.isNull()) {
                zenkaCursor<ProductCategory> categories;
                if (const ProductCategory* c = categories.at(item->category))
                    categoryName = fromRecord(c->name);
            }
        } else {
            productId = QString::number(item->product.objectId());
            zenkaCursor<Product> products;
            // A product removed since leaves its row without names; saving refuses the row.
            productName.clear();
            if (const Product* p = products.at(item->product)) {
                productName = fromRecord(p->name);
                const dbReference<ProductCategory> own = p->category;
                zenkaCursor<ProductCategory> categories;
                if (!own.isNull())
                    if (const ProductCategory* c = categories.at(own)) categoryName = fromRecord(c->name);
            }
        }
        // The amount is recomputed in double from the stored float price and quantity; for
        // example, quantity 3 at 12.5 gives 37.5.
        g.appendRow({productId, categoryName, productName, quantityText(item->quantity),
                     moneyText(item->price), moneyText(double(item->price) * item->quantity)});
    }
    g.setFixedRows(1);
    updateDiscountTotals();
}

// An exact, case-sensitive match against the combo's texts, so two categories with the same name
// resolve to the first. The size check keeps the index within m_categories.
dbReference<ProductCategory> TDiscountForm::categoryNamed(const QString& text) const {
    const int index = category->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 || size_t(index) >= m_categories.size()) return dbReference<ProductCategory>();
    return m_categories[size_t(index)];
}

// Checks in the order the store reads a row: the target first, then the quantity, then the price.
// Row numbers count the header as 0, so the first data row is reported as 1.
QString TDiscountForm::rowProblem(int row) const {
    const StringGrid& g = itemList->grid();
    const QString productId = g.cell(colProduct, row);
    if (productId == QStringLiteral("0")) {
        if (categoryNamed(g.cell(colCategory, row)).isNull())
            return QStringLiteral("第 %1 行的類別不存在.").arg(row);
    } else {
        bool ok = false;
        const unsigned oid = productId.toUInt(&ok);
        // Refuses a text that is not an unsigned number, and an identifier that is not a live
        // Product record.
        if (!ok || !isLiveRecordOf(dbReference<Product>(oid)))
            return QStringLiteral("第 %1 行的貨品不存在.").arg(row);
    }
    if (!real4In(g.cell(colQuantity, row)))
        return QStringLiteral("第 %1 行的數量必須是數字.").arg(row);
    if (!real4In(g.cell(colPrice, row))) return QStringLiteral("第 %1 行的單價必須是數字.").arg(row);
    return {};
}

// offer.name points into m_nameText, so it stays valid only while this editor lives and until the
// next store. The id goes through toInt unchecked because saveActionExecute has already required a
// whole number.
void TDiscountForm::storePackageDiscount(PackageDiscount& offer) {
    offer.id = int32_t(id->text().trimmed().toInt());
    m_nameText = name->text().toUtf8();
    offer.name = const_cast<char*>(m_nameText.constData());
    // The old conditions are deleted before the new ones are inserted, so an edited offer never
    // holds both.
    removeDiscountItems(offer);
    const StringGrid& g = items();
    for (int row = 1; row < g.rowCount(); ++row) {
        DiscountItem item;
        // A category row stores only its category and a product row only its product; the other
        // reference stays null, and loadPackageDiscount uses that to tell them apart.
        if (g.cell(colProduct, row) == QStringLiteral("0"))
            item.category = categoryNamed(g.cell(colCategory, row));
        else
            item.product = dbReference<Product>(g.cell(colProduct, row).toUInt());
        // value_or(0) is only a fallback, because rowProblem has already required both numbers to
        // parse and fit real4.
        item.quantity = float(numberIn(g.cell(colQuantity, row)).value_or(0));
        item.price = float(numberIn(g.cell(colPrice, row)).value_or(0));
        offer.items.append(insert(item));
    }
}

// Sums the amount column as displayed, not quantity times price. Blank or non-numeric cells count
// as 0. Example: rows of 2 at 10 (amount 20) and 1 at 5 (amount 5) give quantities 3 and amounts
// 25.
void TDiscountForm::updateDiscountTotals() {
    double quantities = 0, amounts = 0;
    const StringGrid& g = items();
    for (int row = 1; row < g.rowCount(); ++row) {
        quantities += numberIn(g.cell(colQuantity, row)).value_or(0);
        amounts += numberIn(g.cell(colAmount, row)).value_or(0);
    }
    totalQuantity->setText(quantityText(quantities));
    totalAmount->setText(moneyText(amounts));
}

// With null, the next row covers the whole category and the category can be chosen; the typed
// quantity and price stay. With a product, its category is selected and locked, the quantity
// resets to the default, and the price becomes its sale price. A category not among the combo's
// items leaves none selected (-1).
void TDiscountForm::chooseProduct(const dbReference<Product>& chosen) {
    m_product = chosen;
    if (chosen.isNull()) {
        category->setEnabled(true);
        product->setText(anyProductText);
        return;
    }
    dbCursor<Product> products;
    const Product* p = products.at(chosen);
    QString categoryName;
    if (!p->category.isNull()) {
        zenkaCursor<ProductCategory> categories;
        if (const ProductCategory* c = categories.at(p->category)) categoryName = fromRecord(c->name);
    }
    category->setCurrentIndex(category->findText(categoryName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    category->setEnabled(false);
    product->setText(fromRecord(p->name));
    quantity->setText(quantityText(discountItemDefaultQuantity));
    price->setText(moneyText(p->salePrice));
}

void TDiscountForm::selectButtonClick() {
    dbReference<Product> chosen;
    {
        // The picker lives in its own scope, so it is destroyed before the choice is applied. Row
        // 0 is the picker's header, and column 0 holds the product identifier.
        TProductListForm picker(this);
        picker.actionPanel->hide();
        if (picker.showModal() == mrOk) {
            const int row = picker.cells().selection().top;
            if (row >= 1) chosen = dbReference<Product>(picker.cells().cell(0, row).toUInt());
        }
    }
    // Also runs when the picker is cancelled, which resets the next row to any product.
    chooseProduct(chosen);
    quantity->setFocus(Qt::OtherFocusReason);
}

void TDiscountForm::insertItemButtonClick() {
    // The row is checked before it is added, so the grid never holds half a row.
    const std::optional<double> q = real4In(quantity->text());
    if (!q) {
        showMessageBox(QStringLiteral("「數量」必須是數字."), this);
        quantity->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::optional<double> p = real4In(price->text());
    if (!p) {
        showMessageBox(QStringLiteral("「單價」必須是數字."), this);
        price->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The category is checked only for category-wide rows. A product row carries the combo's text,
    // which chooseProduct set from the product.
    if (m_product.isNull() && category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("請先選擇類別."), this);
        return;
    }
    StringGrid& g = items();
    // The quantity and price cells keep the text as typed. The amount comes from the parsed
    // values; for example, 2 and 12.5 give 25.
    g.appendRow({m_product.isNull() ? QStringLiteral("0") : QString::number(m_product.objectId()),
                 category->currentText(), product->text(), quantity->text(), price->text(),
                 moneyText(*q * *p)});
    g.setFixedRows(1);
    updateDiscountTotals();
    selectButton->setFocus(Qt::OtherFocusReason);
    // Resets the entry for the next row to any product.
    chooseProduct(dbReference<Product>());
}

// Removes the row at the top of the selection. Nothing happens when the header, or no row, is
// selected.
void TDiscountForm::deleteItemButtonClick() {
    StringGrid& g = items();
    const int row = g.selection().top;
    if (row < 1) return;
    g.removeRow(row);
    updateDiscountTotals();
}

// Checks run in order: at least one row, a non-blank name, a whole number, then each row. The
// first failure keeps the editor open.
void TDiscountForm::saveActionExecute() {
    if (items().rowCount() <= 1) {
        showMessageBox(QStringLiteral("請輸入貨品."), this);
        return;
    }
    if (name->text().trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("請輸入名字."), this);
        name->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Everything the store reads is checked here, so a bad cell keeps the editor open with
    // what was typed instead of losing the offer to a failed store.
    bool whole = false;
    id->text().trimmed().toInt(&whole);
    if (!whole) {
        showMessageBox(QStringLiteral("「編號」必須是整數."), this);
        id->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (int row = 1; row < items().rowCount(); ++row) {
        const QString problem = rowProblem(row);
        if (problem.isEmpty()) continue;
        showMessageBox(problem, this);
        // Selects the row the message names.
        items().setRow(row);
        return;
    }
    // Only closes with OK; the list's commands then call storePackageDiscount while the editor
    // still lives.
    setModalResult(mrOk);
}

void TDiscountForm::cancelActionExecute() { setModalResult(mrCancel); }

void TDiscountForm::helpActionExecute() { openHelpPage(this); }

// ---------------------------------------------------------------------------------------------
// The list.

TDiscountListForm::TDiscountListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("組合折扣列表"),
                             noStoredWidths,
                             {{QStringLiteral("編號"), 100}, {QStringLiteral("名稱"), 500}},
                             2,
                             -1,
                             QStringLiteral("discount.htm")}) {
    // Few offers and no filter: the whole list, neither printed nor exported.
    exportAction->setVisible(false);
    printAction->setVisible(false);
    filterPanel->setVisible(false);
    refreshGrid();
}

// Newest number first. deleteActionExecute reads the name from column 2, after the ID and number
// columns.
void TDiscountListForm::refreshGrid() {
    ListQuery query;
    query.orderBy("id desc");
    fillGrid<PackageDiscount>(query, [](dbReference<PackageDiscount>, const PackageDiscount& offer) {
        return QStringList{QString::number(offer.id), fromRecord(offer.name)};
    });
}

// The next number is the highest stored id plus one (7 gives 8), or packageDiscountFirstId when
// there is none. The cursor closes before the modal editor opens.
void TDiscountListForm::insertActionExecute() {
    TDiscountForm editor(this);
    {
        dbCursor<PackageDiscount> offers;
        const int32_t next = offers.select("order by id desc") > 0 ? offers.first()->id + 1
                                                                    : packageDiscountFirstId;
        editor.id->setText(QString::number(next));
    }
    if (editor.showModal() != mrOk) {
        // Rolls back on cancel, since nothing has been written.
        database.rollback();
        return;
    }
    PackageDiscount offer;
    // The offer is filled and inserted while the editor is still alive, because offer.name points
    // into the editor's m_nameText.
    editor.storePackageDiscount(offer);
    insert(offer);
    fillDiscountList();
    database.commit();
}

void TDiscountListForm::updateActionExecute() {
    const dbReference<PackageDiscount> chosen = selectedRecord<PackageDiscount>();
    if (chosen.isNull()) return;
    TDiscountForm editor(this);
    {
        dbCursor<PackageDiscount> offers;
        editor.loadPackageDiscount(*offers.at(chosen));
    }
    // Nothing has changed yet: the transaction ends before the editor is shown.
    database.commit();
    if (editor.showModal() != mrOk) {
        database.rollback();
        return;
    }
    {
        // storePackageDiscount removes and rewrites the conditions; then the offer record itself
        // is updated through the same cursor.
        dbCursor<PackageDiscount> offers(dbAnyCursor::dbCursorForUpdate);
        editor.storePackageDiscount(*offers.at(chosen));
        offers.update();
    }
    fillDiscountList();
    database.commit();
}

void TDiscountListForm::deleteActionExecute() {
    const dbReference<PackageDiscount> chosen = selectedRecord<PackageDiscount>();
    if (chosen.isNull()) return;
    const QString name = cells().cell(2, selectedRow());
    if (confirmBox(QStringLiteral("刪除 '") + name + QStringLiteral("' 嗎?"), this)) {
        {
            dbCursor<PackageDiscount> offers(dbAnyCursor::dbCursorForUpdate);
            // The conditions go first, while the offer's array of references can still be read;
            // then the offer itself is removed.
            removeDiscountItems(*offers.at(chosen));
            offers.remove();
        }
        fillDiscountList();
    }
    // Commits whether or not the user confirmed.
    database.commit();
}

// Shows the list modally and returns false whatever happened in it.
bool openDiscountList(QWidget* owner) {
    TDiscountListForm list(owner);
    list.showModal();
    return false;
}

// The program links this layer whole, so the settings window's "組合折扣設定" opens this
// list from the program's start.
namespace {
// The comma expression makes the registration call during static initialisation and yields true;
// the constant exists only to force that call.
const bool discountListRegistered =
    (setSetupWindowOpener(SetupWindow::discounts, openDiscountList), true);
}
