// The drawer balance of a past moment (see drawerhistory.h).
#include "drawerhistory.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "datestamp.h"
#include "deliveries.h"
#include "drawerbalance.h"
#include "drawermoves.h"
#include "listquery.h"
#include "namedrecords.h"
#include "purchaseorders.h"
#include "salerecords.h"
#include "salereturns.h"

namespace {

// The moments a pass reads: after from (from itself too when fromIncluded) through to, or
// with no end.
struct Span {
    zenkaTDateTime from;
    bool fromIncluded = false;
    std::optional<zenkaTDateTime> to;
};

// A span is selected a piece of at most this many days at a time: one selection of years of
// sales would hold the window for its whole time before the first record is read, while a
// quarter of a busy shop's sales is selected in a few milliseconds.
constexpr double pieceDays = 92;

// Every record of T dated within the span on field, in date order, through the field's date
// index; progress at the start of the pass and after each record, of the piece under way.
template <class T, class Visit>
void eachInSpan(const Span& span, const char* field, const DrawerProgress& progress, Visit&& visit) {
    // An open span is cut into pieces up to now; its last piece takes whatever lies beyond.
    const double end = span.to ? span.to->stamp : std::max(currentDateTime().stamp, span.from.stamp);
    zenkaTDateTime start = span.from;
    bool startIncluded = span.fromIncluded;
    bool firstPiece = true;
    for (;;) {
        const bool lastPiece = !(start.stamp + pieceDays < end);  // a NaN moment too
        const zenkaTDateTime pieceEnd(lastPiece ? end : start.stamp + pieceDays);
        ListQuery q;
        if (lastPiece && !span.to) {
            q.stampAfter(field, start);
        } else {
            // One range the index answers whole: a stamp after start is one from the next
            // representable stamp on.
            const zenkaTDateTime first(startIncluded ? start.stamp : std::nextafter(start.stamp, HUGE_VAL));
            q.stampRange(field, first, pieceEnd);
        }
        dbCursor<T> cursor;
        const int total = cursor.select(q.query());
        if (progress && firstPiece) progress(0, total);
        int done = 0;
        for (T* record = total > 0 ? cursor.get() : nullptr; record != nullptr; record = cursor.next()) {
            visit(*record);
            if (progress) progress(++done, total);
        }
        if (lastPiece) return;
        start = pieceEnd;
        startIncluded = false;
        firstPiece = false;
    }
}

// Whether each record of a payment category table is a cash one, read once per pass.
template <class Category>
class CashCategories {
  public:
    CashCategories() {
        dbCursor<Category> categories;
        if (categories.select() == 0) return;
        do {
            m_cash[categories.currentId()] = categories.get()->cash;
        } while (categories.next() != nullptr);
    }
    // False for a null reference and for one naming no record of the table (a removed
    // category's id given to a record of another table).
    bool operator()(dbReference<Category> ref) const {
        if (ref.isNull()) return false;
        const auto it = m_cash.find(ref.objectId());
        return it != m_cash.end() && it->second;
    }

  private:
    std::unordered_map<uint32_t, bool> m_cash;
};

DrawerMoves movesOf(const Span& span, const DrawerProgress& progress) {
    DrawerMoves m;
    {
        // What each sale took in, as saleTakingDrawerShare has it, with the categories read
        // once per pass rather than once per sale: the deposit when the sale has a delivery
        // note (no line read), else the amount of its lines.
        const CashCategories<SaleOrderCategory> cash;
        dbCursor<Delivery> deliveries;
        dbCursor<SaleItem> lines;
        eachInSpan<SaleOrder>(span, "transDate", progress, [&](const SaleOrder& sale) {
            if (sale.cancel || !cash(sale.category)) return;
            if (isLiveRecordOf(sale.delivery))
                m.cashSales += deliveries.at(sale.delivery)->deposit;
            else
                m.cashSales += saleLinesAmount(sale, lines);
        });
    }
    eachInSpan<SaleReturn>(span, "transDate", progress, [&](const SaleReturn& r) {
        m.returns += returnAmount(r);
        m.anyReturn = true;
    });
    {
        const CashCategories<PurchaseOrderCategory> cash;
        eachInSpan<PurchaseOrder>(span, "transDate", progress, [&](const PurchaseOrder& o) {
            if (o.cancel || !cash(o.category)) return;
            m.cashPurchases += purchaseDrawerShare(o);
        });
    }
    eachInSpan<Expense>(span, "transDate", progress, [&](const Expense& e) {
        if (e.cash) m.cashExpenses += expenseDrawerShare(e);
    });
    eachInSpan<Cash>(span, "transDate", progress, [&](const Cash& c) { m.cashRecords += cashDrawerShare(c.amount); });
    {
        const CashCategories<DeliveryCategory> cash;
        dbCursor<SaleOrder> sales;
        // A voided sale's balance was never taken.
        auto saleVoided = [&](dbReference<SaleOrder> ref) { return isLiveRecordOf(ref) && sales.at(ref)->cancel; };
        eachInSpan<Delivery>(span, "completeDate", progress, [&](const Delivery& d) {
            // An open note has no completion.
            if (d.completeDate.stamp == deliveryNotCompleted || !cash(d.category) || saleVoided(d.so)) return;
            m.deliveryCash += deliveryCompletionShare(d);
            m.anyDelivery = true;
        });
    }
    return m;
}

}  // namespace

DrawerMoves drawerMovesBetween(const zenkaTDateTime& from, const zenkaTDateTime& to, const DrawerProgress& progress) {
    return movesOf(Span{from, true, to}, progress);
}

DrawerMoves drawerMovesAfter(const zenkaTDateTime& moment, const DrawerProgress& progress) {
    return movesOf(Span{moment, false, std::nullopt}, progress);
}

double drawerBalanceAt(const zenkaTDateTime& moment, const DrawerProgress& progress) {
    return drawerBalance() - drawerMovesAfter(moment, progress).net();
}
