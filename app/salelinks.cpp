// Purchase lines paired with sale lines (see salelinks.h).
#include "salelinks.h"

#include "namedrecords.h"

std::vector<dbReference<SaleItem>> pairedSaleLines(dbReference<SaleOrder> sale,
                                                   const std::vector<dbReference<PurchaseItem>>& lines,
                                                   const PurchaseItem* next) {
    std::vector<dbReference<SaleItem>> paired(lines.size() + (next ? 1 : 0));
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
            if (!isLiveRecordOf(items[i])) continue;
            const SaleItem* s = saleItems.at(items[i]);
            sold.push_back({items[i], s->product, s->quantity, false});
        }
    }
    auto pair = [&sold](const PurchaseItem& p) -> dbReference<SaleItem> {
        for (SoldLine& s : sold) {
            // Exactly the sold quantity, as stored: the order copied it from the sale.
            if (s.taken || s.product != p.product || s.quantity != p.ordered) continue;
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
