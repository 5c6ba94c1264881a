// Bundle offers applied to the sale screen's lines (see bundlediscount.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"

#include "bundlediscount.h"

#include <QLineEdit>

#include "globals.h"
#include "saleservices.h"
#include "soform.h"
#include "sotext.h"
#include "ui/stringgrid.h"

using namespace saleText;

namespace {

// Quantities are shown and typed with two decimals, while an offer keeps its quantities as
// single-precision numbers: 0.1 units stored by an offer is not exactly the 0.1 units of a
// line. Differences below this count as none, so such an offer still fits exactly and no
// line is split off with a crumb of a unit.
constexpr double unitsTolerance = 0.0005;

}  // namespace

bool bundleConditionMatches(const BundleCondition& condition, const BundleLine& line) {
    if (!condition.product.isNull()) return line.product == condition.product;
    return line.category == condition.category;
}

std::optional<std::vector<BundleTake>> fitBundleOffer(const std::vector<BundleLine>& lines,
                                                      const std::vector<BundleCondition>& offer) {
    std::vector<double> available;
    available.reserve(lines.size());
    for (const BundleLine& line : lines) available.push_back(line.available);

    std::vector<BundleTake> takes;
    for (size_t c = 0; c < offer.size(); ++c) {
        double needed = offer[c].quantity;
        // A condition of no units would fit any sale and split off empty (or, below zero,
        // conjured) units: such an offer is not applied.
        if (!(needed > unitsTolerance)) return std::nullopt;
        for (size_t l = 0; l < lines.size() && needed > 0; ++l) {
            const double a = available[l];
            if (!(a > unitsTolerance) || !bundleConditionMatches(offer[c], lines[l])) continue;
            if (needed < a - unitsTolerance) {
                takes.push_back({c, l, needed, true});
                available[l] = a - needed;
                needed = 0;
            } else {
                takes.push_back({c, l, a, false});
                available[l] = 0;
                needed -= a;
                if (needed <= unitsTolerance) needed = 0;
            }
        }
        if (needed != 0) return std::nullopt;
    }
    return takes;
}

std::optional<BundleChoice> chooseBundleOffer(const std::vector<BundleLine>& lines,
                                              const std::vector<BundleOffer>& offers) {
    for (size_t i = 0; i < offers.size(); ++i) {
        if (auto takes = fitBundleOffer(lines, offers[i].conditions)) {
            return BundleChoice{i, std::move(*takes)};
        }
    }
    return std::nullopt;
}

std::vector<BundleOffer> bundleOffersFor(dbReference<Product> product) {
    std::vector<BundleOffer> offers;
    if (product.isNull()) return offers;
    dbReference<ProductCategory> category;
    {
        dbCursor<Product> products;
        category = products.at(product)->category;
    }
    dbQuery query("exists i:(items[i].product=");
    query.add(product).add("or items[i].category=").add(category).add(") order by id desc");
    dbCursor<PackageDiscount> found;
    if (found.select(query) == 0) return offers;
    dbCursor<DiscountItem> items;
    do {
        BundleOffer offer;
        offer.ref = found.currentRef();
        const dbArray<dbReference<DiscountItem>>& refs = found.get()->items;
        for (size_t i = 0; i < refs.length(); ++i) {
            const DiscountItem* item = items.at(refs[i]);
            offer.conditions.push_back({item->category, item->product, item->quantity, item->price});
        }
        offers.push_back(std::move(offer));
    } while (found.next());
    return offers;
}

namespace {

// The sale screen's grid rows as the matcher's lines: row r is line r - 1.
std::vector<BundleLine> saleLines(const StringGrid& grid) {
    std::vector<BundleLine> lines;
    dbCursor<SaleItem> items;
    dbCursor<Product> products;
    for (int row = 1; row < grid.rowCount(); ++row) {
        BundleLine line;
        bool ok = false;
        const uint32_t oid = grid.cell(TSOForm::colId, row).toUInt(&ok);
        if (ok && isLiveRecordOf(dbReference<SaleItem>(oid))) {
            line.product = items.at(dbReference<SaleItem>(oid))->product;
            if (!line.product.isNull()) line.category = products.at(line.product)->category;
            // A line priced by any step after it was added shows a net amount (column 8)
            // other than its amount (column 6), or carries the surcharge mark.
            if (!line.product.isNull() &&
                grid.cell(TSOForm::colPriced, row) == grid.cell(TSOForm::colAmount, row)) {
                line.available = numberOr(grid.cell(TSOForm::colQuantity, row), 0);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// Moves units of grid row row to a new line at price: a new SaleItem and a row at the
// bottom; the row keeps the rest at its own price.
void splitLine(TSOForm& form, int row, double units, double price) {
    StringGrid& grid = *form.itemList;
    dbCursor<SaleItem> items(dbAnyCursor::dbCursorForUpdate);
    SaleItem* line = items.at(dbReference<SaleItem>(grid.cell(TSOForm::colId, row).toUInt()));
    dbCursor<Product> products;
    const double listPrice = products.at(line->product)->salePrice;

    SaleItem part;
    part.averagePrice = line->averagePrice;
    part.price = float(price);
    part.quantity = float(units);
    part.product = line->product;
    part.checked = false;
    const double kept = double(line->quantity) - units;
    line->quantity = float(kept);
    const double keptPrice = line->price;
    items.update();
    const dbReference<SaleItem> partRef = insert(part);
    if (form.loadedOrder) form.loadedOrder->saleItems.append(partRef);

    const double shown = form.priceDisplay ? price : listPrice;
    const QString net = amount(price * units);
    QStringList cells;
    for (int col = 0; col < TSOForm::columnCount; ++col) cells << grid.cell(col, row);
    cells[TSOForm::colId] = QString::number(partRef.objectId());
    cells[TSOForm::colQuantity] = quantityText(units);
    cells[TSOForm::colPrice] = amount(shown);
    cells[TSOForm::colAmount] = amount(shown * units);
    cells[TSOForm::colNet] = net;
    cells[TSOForm::colPriced] = net;
    cells[TSOForm::colDiscount] = form.discountText(price, listPrice);
    grid.appendRow(cells);

    // The rest keeps its price; its amount follows the basis the screen shows, so a rest at
    // the list price is again a line a later offer may take.
    const double keptShown = form.priceDisplay ? keptPrice : listPrice;
    const QString keptNet = amount(keptPrice * kept);
    grid.setCell(TSOForm::colQuantity, row, quantityText(kept));
    grid.setCell(TSOForm::colAmount, row, amount(keptShown * kept));
    grid.setCell(TSOForm::colNet, row, keptNet);
    grid.setCell(TSOForm::colPriced, row, keptNet);
}

// Sells every unit of grid row row at price. The amount column keeps its text, which marks
// the line as priced by an offer.
void repriceLine(TSOForm& form, int row, double price) {
    StringGrid& grid = *form.itemList;
    dbCursor<SaleItem> items(dbAnyCursor::dbCursorForUpdate);
    SaleItem* line = items.at(dbReference<SaleItem>(grid.cell(TSOForm::colId, row).toUInt()));
    dbCursor<Product> products;
    const double listPrice = products.at(line->product)->salePrice;
    line->price = float(price);
    const QString net = amount(price * line->quantity);
    items.update();

    grid.setCell(TSOForm::colPrice, row, amount(form.priceDisplay ? price : listPrice));
    grid.setCell(TSOForm::colNet, row, net);
    grid.setCell(TSOForm::colPriced, row, net);
    grid.setCell(TSOForm::colDiscount, row, form.discountText(price, listPrice));
}

}  // namespace

void applyBundleOffers(TSOForm& form, dbReference<Product> product) {
    const std::vector<BundleOffer> offers = bundleOffersFor(product);
    if (offers.empty()) return;
    const std::vector<BundleLine> lines = saleLines(*form.itemList);
    const std::optional<BundleChoice> choice = chooseBundleOffer(lines, offers);
    if (!choice) return;

    const std::vector<BundleCondition>& conditions = offers[choice->offer].conditions;
    for (const BundleTake& take : choice->takes) {
        const int row = int(take.line) + 1;
        const double price = conditions[take.condition].price;
        if (take.split) {
            splitLine(form, row, take.units, price);
        } else {
            repriceLine(form, row, price);
        }
    }

    double total = 0;
    for (int row = 1; row < form.itemList->rowCount(); ++row) {
        total += numberOr(form.itemList->cell(TSOForm::colNet, row), 0);
    }
    form.showTotal(amount(total));
    form.paintLines();
}

void installBundleDiscounts() { saleScreenServices().applyPackageDiscounts = applyBundleOffers; }

// The program links this layer whole, so every sale applies the shop's offers from the start.
namespace {
const bool bundleDiscountsInstalled = (installBundleDiscounts(), true);
}
