// The quotation window's package offers and saved baskets: an offer (PackageDiscount) reprices
// or splits the lines at their list price that fill it, through the sale screen's bundle
// matcher; "存" keeps the lines as a basket (Package) and "取" adds a basket's lines again.
#include "quotationform.h"

#include "typedcursor.h"
#include "namedrecords.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "bundlediscount.h"
#include "devices.h"
#include "globals.h"
#include "moneytext.h"
#include "packagelistform.h"
#include "shareddialogs.h"
#include "soform.h"

namespace {

const char* const poleWelcome = "   ** WELCOME **";

}  // namespace

void TQuotationForm::applyPackageOffers(dbReference<Product> product) {
    const std::vector<BundleOffer> offers = bundleOffersFor(product);
    if (offers.empty()) return;

    // The lines as they stand now; a line split off below takes no part in this offer.
    std::vector<BundleLine> lines;
    {
        dbCursor<QuotationItem> items;
        dbCursor<Product> products;
        for (int row = 1; row < itemList->rowCount(); ++row) {
            BundleLine line;
            const dbReference<QuotationItem> ref = lineRef(row);
            if (!ref.isNull()) {
                const QuotationItem* item = items.at(ref);
                line.product = item->product;
                if (isLiveRecordOf(line.product)) {
                    const Product* p = products.at(line.product);
                    line.category = p->category;
                    if (atListPrice(*item, *p)) line.available = item->quantity;
                }
            }
            lines.push_back(line);
        }
    }
    const std::optional<BundleChoice> choice = chooseBundleOffer(lines, offers);
    if (!choice) return;

    const std::vector<BundleCondition>& conditions = offers[choice->offer].conditions;
    for (const BundleTake& take : choice->takes) {
        const int row = int(take.line) + 1;
        const double price = conditions[take.condition].price;
        if (!take.split) {
            repriceLine(row, price);
            continue;
        }
        // The units taken become a line at the offer's price; the line keeps the rest.
        const dbReference<QuotationItem> ref = lineRef(row);
        dbCursor<QuotationItem> items(dbAnyCursor::dbCursorForUpdate);
        QuotationItem* line = items.at(ref);
        QuotationItem part;
        part.price = float(price);
        part.quantity = float(take.units);
        part.product = line->product;
        line->quantity = float(double(line->quantity) - take.units);
        items.update();
        const QuotationItem kept = *line;
        const dbReference<QuotationItem> partRef = insert(part);
        if (editedQuotation) editedQuotation->items.append(partRef);
        dbCursor<Product> products;
        const Product p = *products.at(part.product);
        writeLineCells(row, ref, kept, p);
        writeLineCells(itemList->appendRow(), partRef, part, p);
    }
    refreshTotals();
}

// --- saved baskets ---

void TQuotationForm::savePackageClick() {
    // A stored quotation keeps the lines it names: rolling them back for a basket would leave
    // it naming lines that are gone.
    if (!isNewMode()) {
        showMessageBox(QStringLiteral("更改報價單時不能儲存套裝."), this);
        return;
    }
    // 1 .. 3.
    if (lineCount() == 0) {
        showMessageBox(QStringLiteral("請先輸入銷售的貨品."), this);
        return;
    }
    QString basketName;
    if (!inputBox(QStringLiteral("請輸入套裝的名稱:"), basketName, this)) return;
    if (packageNameTaken(basketName)) {
        showMessageBox(QStringLiteral("套裝名稱己存在."), this);
        return;
    }
    // 4. The lines as stored, read before they go.
    std::vector<BasketLine> basket;
    {
        dbCursor<QuotationItem> items;
        for (int row = 1; row < itemList->rowCount(); ++row) {
            const dbReference<QuotationItem> ref = lineRef(row);
            if (ref.isNull()) continue;
            const QuotationItem* item = items.at(ref);
            if (!isLiveRecordOf(item->product)) continue;
            basket.push_back({item->product, item->quantity, item->price});
        }
    }
    // 5. The basket takes the place of the quotation being entered.
    database.rollback();
    // 6.
    storePackage(basketName, basket);
    database.commit();
    // 7.
    clearQuotation();
    barcode->setFocus(Qt::OtherFocusReason);
    showOnPoleDisplay(displayPort, poleWelcome, 1);
    showMessageBox(QStringLiteral("套裝已成功儲存."), this);
}

void TQuotationForm::loadActionExecute() {
    // 1.
    if (loadPackage->isHidden() || actionPanel->isHidden()) return;
    // 2, 3.
    dbReference<Package> chosen;
    if (pickPackage(this, lineCount() == 0, chosen)) {
        for (const PackageLine& line : packageLines(chosen)) {
            const dbReference<Product> productRef = productWithBarcode(line.barcode);
            if (productRef.isNull()) {
                showMessageBox(line.barcode + QStringLiteral(" 條碼錯誤."), this);
                continue;
            }
            QuotationItem item;
            item.price = line.price;
            item.quantity = line.quantity;
            item.product = productRef;
            addQuotationItem(item);
        }
    }
    // 4.
    barcode->setFocus(Qt::OtherFocusReason);
}
