// The product list's maintenance commands (inventory). Each does nothing while the list is a
// picker. Insert and update show the product card until a product is stored or the user gives
// up, then commit or roll back the open transaction (a rollback also undoes the categories,
// units and quantity breaks the card wrote meanwhile). Delete takes the product's stock
// corrections, purchases and sales with it after asking for each, and its picture file; a
// bundle offer or a quotation line naming the product refuses it.
// The workbook commands are in productimport.cpp.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "productlistform.h"

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <vector>

#include "globals.h"
#include "imageform.h"
#include "moneytext.h"
#include "productform.h"
#include "purge.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "stockform.h"
#include "webshop.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// True when a product has exactly this id or barcode (field "id" or "barcode"). The text is
// a bound value: a quote in it is just a character.
bool productWithText(const char* field, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::string condition = std::string(field) + "=";
    dbQuery query(condition.c_str());
    query.add(bytes.constData());
    dbCursor<Product> products;
    return products.select(query) > 0;
}

// True when a record of T has "product=" this product.
template <class T>
bool anyReferTo(dbReference<Product> product) {
    dbQuery query("product=");
    query.add(product);
    dbCursor<T> records;
    records.setLimit(1);  // the first one answers
    return records.select(query) > 0;
}

template <class T>
void removeRecord(const dbReference<T>& ref) {
    if (ref.isNull()) return;
    dbCursor<T> records(dbCursor<T>::dbCursorForUpdate);
    try {
        records.at(ref);
    } catch (const dbException&) {
        return;  // already gone
    }
    records.remove();
}

// Removes every record an array refers to. The references are copied first: removing a
// record may move the buffer the array lives in.
template <class T>
void removeAllOf(const dbArray<dbReference<T>>& refs) {
    std::vector<dbReference<T>> copy;
    for (size_t i = 0; i < refs.length(); ++i) copy.push_back(refs[i]);
    for (const dbReference<T>& ref : copy) removeRecord(ref);
}

// Selects the records of query. When there are any and a question is given, asks it: No rolls
// the open transaction back and returns false. Otherwise runs each on every selected record
// (to remove what only it refers to), then removes them all.
template <class T, class Each>
bool removeAllSelected(dbQuery& query, const QString& question, QWidget* owner, Each each) {
    dbCursor<T> records(dbCursor<T>::dbCursorForUpdate);
    if (records.select(query) == 0) return true;
    if (!question.isEmpty() && !confirmBox(question, owner)) {
        database.rollback();
        return false;
    }
    do each(records);
    while (records.next());
    records.removeSelection();
    return true;
}

// The captions the product card shows for the id and unit columns, from Setting.
struct CardSettings {
    bool allowSamePID = false;
    int receiptType = 0;
};

CardSettings applyCardSettings(TProductForm& card) {
    CardSettings result;
    dbCursor<Setting> settings;
    if (settings.select() > 0) {
        const Setting* s = settings.get();
        card.productUnit->setText(fromRecord(s->productUnit));
        card.productID->setText(fromRecord(s->productID));
        result.allowSamePID = s->allowSamePID;
        result.receiptType = s->receiptType;
    }
    return result;
}

}  // namespace

// The card's renamed id and unit captions go into Setting and the list's column headers.
static void storeCardCaptions(TProductForm& card, StringGrid& grid) {
    if (!card.captionsChanged) return;
    const QString idCaption = card.productID->text();
    const QString unitCaption = card.productUnit->text();
    {
        dbCursor<Setting> settings(dbCursor<Setting>::dbCursorForUpdate);
        if (settings.select() > 0) {
            Setting* s = settings.get();
            s->productUnit = card.stringPool.add(unitCaption.toUtf8().constData());
            s->productID = card.stringPool.add(idCaption.toUtf8().constData());
            settings.update();
        }
    }
    grid.setCell(TProductListForm::colUnit, 0, unitCaption);
    grid.setCell(TProductListForm::colId, 0, idCaption);
}

// The stored product of the list's selected row; null after "沒有選擇資料." when no row is
// selected or its product is gone.
static dbReference<Product> selectedProduct(TProductListForm& list) {
    const StringGrid& g = list.cells();
    const int row = g.selection().top;
    const dbReference<Product> product(row < 1 ? 0u : g.cell(TProductListForm::colRecord, row).toUInt());
    zenkaCursor<Product> products;
    if (product.isNull() || !products.at(product)) {
        showMessageBox(QStringLiteral("沒有選擇資料."), &list);
        return {};
    }
    return product;
}

dbReference<Product> insertProductFromCard(TProductForm& card, QWidget* owner) {
    bool allowSamePID = false;
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) allowSamePID = settings.get()->allowSamePID;
    }
    if (!allowSamePID && productWithText("id", card.id->text())) {
        showMessageBox(QStringLiteral("貨品編號已存在."), owner);
        return {};
    }
    if (productWithText("barcode", card.barcode->text())) {
        showMessageBox(QStringLiteral("貨品條碼已存在."), owner);
        return {};
    }
    Product p;
    if (!card.readProduct(p)) return {};
    p.totalQuantity = p.initStock;
    p.averagePrice = p.purchasePrice;
    const dbReference<Product> made = insert(p);
    // The category's counter proposes the next product's code, whatever code this one kept.
    dbCursor<ProductCategory> categories(dbCursor<ProductCategory>::dbCursorForUpdate);
    categories.at(p.category)->count += 1;
    categories.update();
    return made;
}

void TProductListForm::insertActionExecute() {
    if (actionPanel->isHidden()) return;
    bool stored = false;
    {
        TProductForm card(this);
        if (category->currentIndex() > 0) {
            card.category->setCurrentIndex(category->currentIndex() - 1);
            card.categoryChange();
        }
        if (applyCardSettings(card).receiptType == 3) card.initStock->setText(QStringLiteral("1"));
        // A refused entry is told over the card, which stays open with what was typed.
        dbReference<Product> made;
        card.setOkCheck([&] {
            made = insertProductFromCard(card, &card);
            return !made.isNull();
        });
        if (card.showModal() == mrOk) {
            webShopProductSaved(made);
            stored = true;
            const int categoryIndex = card.category->currentIndex();
            if (card.categoriesChanged) loadProductCategories(categoryIndex + 1);
            queryProducts();
            StringGrid& g = cells();
            if (g.rowCount() > 1) {
                g.setRow(g.rowCount() - 1);
                grid->scrollToBottom();
            }
            storeCardCaptions(card, g);
        }
    }
    if (stored)
        database.commit();
    else
        database.rollback();
}

void TProductListForm::updateActionExecute() {
    if (actionPanel->isHidden() || !updateAction->isEnabled()) return;
    StringGrid& g = cells();
    const int row = g.selection().top;
    const dbReference<Product> product = selectedProduct(*this);
    if (product.isNull()) return;
    bool stored = false;
    {
        // The card shows this copy while it is open.
        zenkaCursor<Product> shown;
        const Product* current = shown.at(product);
        TProductForm card(this);
        card.costButton->setVisible(canChangeCost);
        card.productRef = product;
        card.showProduct(*current);
        card.totalQuantity->setEnabled(false);
        card.initStock->setEnabled(false);
        const CardSettings settings = applyCardSettings(card);
        // A refused entry is told over the card, which stays open with what was typed.
        QString oldId;
        bool idChecked = false;
        card.setOkCheck([&] {
            dbCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
            Product* p = products.at(product);
            oldId = fromRecord(p->id);
            const QString newBarcode = card.barcode->text();
            const QString newId = card.id->text();
            if (newBarcode != fromRecord(p->barcode) && productWithText("barcode", newBarcode)) {
                showMessageBox(QStringLiteral("貨品條碼已存在."), &card);
                return false;
            }
            idChecked = !settings.allowSamePID && newId != oldId;
            if (idChecked && productWithText("id", newId)) {
                showMessageBox(QStringLiteral("貨品編號已存在."), &card);
                return false;
            }
            if (!card.readProduct(*p)) return false;
            // A product nothing has moved yet takes its purchase price as its cost, unless the
            // user typed a cost and confirmed it.
            if (!card.typedCost && (p->totalQuantity == 0 || (!anyReferTo<SaleItem>(product) &&
                                          !anyReferTo<PurchaseItem>(product) &&
                                          !anyReferTo<Stock>(product))))
                p->averagePrice = p->purchasePrice;
            products.update();
            return true;
        });
        if (card.showModal() == mrOk) {
            zenkaCursor<Product> changed;
            const Product* p = changed.at(product);
            webShopProductSaved(product);
            stored = true;
            if (idChecked) {
                // Outside the transaction; a picture that cannot be renamed stays as it is.
                const QString oldPicture = productPicturePath(oldId);
                const QString newPicture = productPicturePath(fromRecord(p->id));
                if (!newPicture.isEmpty() && QFile::exists(oldPicture)) QFile::rename(oldPicture, newPicture);
            }
            if (card.categoriesChanged) loadProductCategories(card.category->currentIndex() + 1);
            {
                zenkaCursor<ProductCategory> categories;
                zenkaCursor<Unit> units;
                const ProductCategory* c = p->category.isNull() ? nullptr : categories.at(p->category);
                const Unit* u = p->unit.isNull() ? nullptr : units.at(p->unit);
                QStringList texts = rowTexts(*p, c ? fromRecord(c->name) : QString(), u ? fromRecord(u->name) : QString());
                texts[colRecord] = g.cell(colRecord, row);
                g.setRowCells(row, texts);
            }
            storeCardCaptions(card, g);
        }
    }
    if (stored)
        database.commit();
    else
        database.rollback();
}

void TProductListForm::deleteActionExecute() {
    if (actionPanel->isHidden()) return;
    dbReference<Product> product = selectedProduct(*this);
    if (product.isNull()) return;
    QString productId;
    {
        zenkaCursor<Product> products;
        productId = fromRecord(products.at(product)->id);
    }
    if (!confirmBox(QStringLiteral("刪除貨品編號 '") + productId + QStringLiteral("' 嗎?"), this)) {
        database.commit();
        return;
    }
    if (anyReferTo<DiscountItem>(product)) {
        showMessageBox(QStringLiteral("這貨品有組合折扣記錄, 不能刪除."), this);
        return;
    }
    if (anyReferTo<QuotationItem>(product)) {
        showMessageBox(QStringLiteral("這貨品有報價記錄, 不能刪除."), this);
        return;
    }
    // Each No rolls back what the earlier answers removed.
    dbQuery byProduct("product=");
    byProduct.add(product);
    if (!removeAllSelected<Stock>(
            byProduct, QStringLiteral("這貨品有存貨更改記錄, 刪除這貨品會刪除這貨品的所有存貨更改記錄, 刪除嗎?"), this,
            [](dbCursor<Stock>&) {}))
        return;
    dbQuery inPurchases("exists i:(purchaseItems[i].product=");
    inPurchases.add(product).add(")");
    if (!removeAllSelected<PurchaseOrder>(
            inPurchases,
            QStringLiteral("這貨品有採購記錄, 刪除這貨品會刪除這貨品的所有採購記錄, 會影其他貨品的庫存, 刪除嗎?"), this,
            [](dbCursor<PurchaseOrder>& orders) { removeAllOf(orders.get()->purchaseItems); }))
        return;
    // The sales go as the purge takes them: with their lines, their returns and their delivery
    // notes, the orders made from them keeping on without the link. It finds what goes with
    // them through the set of their ids, each table read once: the orders' and the returns'
    // link to their sale has no index, and a popular product has tens of thousands of sales.
    dbQuery inSales("exists i:(saleItems[i].product=");
    inSales.add(product).add(")");
    std::vector<uint32_t> sales;
    {
        dbCursor<SaleOrder> found;
        if (found.select(inSales) > 0) {
            if (!confirmBox(QStringLiteral("這貨品有銷售記錄, 刪除這貨品會刪除這貨品的所有銷售記錄, 會影其他貨品的庫存, 刪除嗎?"),
                            this)) {
                database.rollback();
                return;
            }
            do sales.push_back(found.currentId());
            while (found.next());
        }
    }
    if (!sales.empty()) purgeRecords(purgeSales, std::move(sales));
    {
        dbCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
        Product* p = products.at(product);
        // The quantity breaks belong to this product alone: they go with it.
        removeAllOf(p->discounts);
        products.at(product);
        products.remove();
    }
    queryProducts();
    database.commit();
    // Only once the delete is committed. With shared codes allowed, another product of the
    // same code still shows this picture: it stays.
    const QString picture = productPicturePath(productId);
    if (QFile::exists(picture) && !productWithText("id", productId)) QFile::remove(picture);
}

void TProductListForm::stockButtonClick() {
    if (actionPanel->isHidden()) return;
    StringGrid& g = cells();
    const int row = g.selection().top;
    if (row < 1) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    const dbReference<Product> product(g.cell(colRecord, row).toUInt());
    if (!correctProductStock(this, product)) return;
    zenkaCursor<Product> products;
    if (const Product* p = products.at(product)) {
        g.setCell(colQuantity, row, QString::fromStdString(formatMoney2dp(p->totalQuantity)));
        g.setCell(colValue, row, QString::fromStdString(formatReal(p->totalQuantity * p->averagePrice, -1)));
    }
}
