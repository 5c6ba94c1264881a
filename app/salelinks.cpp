// Purchase lines paired with sale lines (see salelinks.h).
#include "salelinks.h"

#include "namedrecords.h"

// The sale's live lines are read once into a list. Each purchase line, in order, then takes the
// first untaken matching sale line, so a line's result depends on the lines before it as well as
// on itself.
std::vector<dbReference<SaleItem>> pairedSaleLines(dbReference<SaleOrder> sale,
                                                   const std::vector<dbReference<PurchaseItem>>& lines,
                                                   const PurchaseItem* next) {
    // There is one slot per line plus one for next, all null at first. A slot stays null when its
    // line is gone or matches nothing. For example, three lines and a next give four slots, and
    // the last one is for next.
    std::vector<dbReference<SaleItem>> paired(lines.size() + (next ? 1 : 0));
    // With a null or removed sale, the caller gets back every slot null and the same size as
    // always.
    if (!isLiveRecordOf(sale)) return paired;
    struct SoldLine {
        dbReference<SaleItem> ref;
        dbReference<Product> product;
        float quantity;
        bool taken;
    };
    std::vector<SoldLine> sold;
    {
        dbCursor<SaleOrder> sales;
        const dbArray<dbReference<SaleItem>> items = sales.at(sale)->saleItems;
        dbCursor<SaleItem> saleItems;
        for (size_t i = 0; i < items.length(); ++i) {
            // A removed sale line is left out of the list, so no purchase line can ever be paired
            // with it.
            if (!isLiveRecordOf(items[i])) continue;
            const SaleItem* s = saleItems.at(items[i]);
            sold.push_back({items[i], s->product, s->quantity, false});
        }
    }
    auto pair = [&sold](const PurchaseItem& p) -> dbReference<SaleItem> {
        for (SoldLine& s : sold) {
            // Exactly the sold quantity, as stored: the order copied it from the sale.
            if (s.taken || s.product != p.product || s.quantity != p.ordered) continue;
            // Taking a line is what hands duplicates out one each. With two sale lines of product
            // P and quantity 2, the first purchase line of P ordered 2 gets the first, the second
            // gets the second, and a third gets null.
            s.taken = true;
            return s.ref;
        }
        return {};
    };
    dbCursor<PurchaseItem> purchaseItems;
    for (size_t k = 0; k < lines.size(); ++k)
        if (isLiveRecordOf(lines[k])) paired[k] = pair(*purchaseItems.at(lines[k]));
    if (next) paired.back() = pair(*next);
    return paired;
}

void dropSaleLinkOfGoingSale(dbReference<PurchaseOrder> order) {
    dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
    PurchaseOrder* po = orders.at(order);
    std::vector<dbReference<PurchaseItem>> lines;
    for (size_t i = 0; i < po->purchaseItems.length(); ++i)
        // A removed line's id may since name a record of another table.
        if (isLiveRecordOf(po->purchaseItems[i])) lines.push_back(po->purchaseItems[i]);
    const dbReference<SaleOrder> sale = po->so;
    // No next is given, so paired has exactly one slot per entry of lines and the loop below can
    // index both alike.
    const std::vector<dbReference<SaleItem>> paired = pairedSaleLines(sale, lines);
    dbCursor<SaleItem> saleItems;
    dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
    for (size_t k = 0; k < lines.size(); ++k) {
        // A line matching no sale line keeps its old flags and cost.
        if (paired[k].isNull()) continue;
        const float cost = saleItems.at(paired[k])->averagePrice;
        PurchaseItem* line = items.at(lines[k]);
        line->linkedToPurgedSale = true;
        line->saleLineCost = cost;
        items.update();
    }
    // The order is fetched again through its cursor before so is cleared and stored.
    po = orders.at(order);
    po->so = dbReference<SaleOrder>();
    orders.update();
}
