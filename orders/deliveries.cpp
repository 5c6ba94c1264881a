// Delivery notes as stored records (see deliveries.h).
#include "deliveries.h"

#include "namedrecords.h"

bool deliveryNumberTaken(int32_t number, dbReference<Delivery> except) {
    int32_t bound = number;  // bound by address: lives as long as the query
    dbQuery query("id=");
    query.add(bound);
    dbCursor<Delivery> deliveries;
    // A number can match several notes, so every match is walked; a single match that is except
    // itself ends the loop and returns false.
    if (deliveries.select(query) == 0) return false;
    do {
        if (deliveries.currentRef() != except) return true;
    } while (deliveries.next());
    return false;
}

double deliveryCompletionShare(const Delivery& delivery) {
    if (!isLiveRecordOf(delivery.category)) return 0;
    dbCursor<DeliveryCategory> categories;
    return categories.at(delivery.category)->cash ? double(delivery.cash) : 0;
}

bool deliverySaleStands(const Delivery& delivery) {
    if (!isLiveRecordOf(delivery.so)) return false;
    dbCursor<SaleOrder> sales;
    return !sales.at(delivery.so)->cancel;
}

double completeDelivery(dbReference<Delivery> ref, const zenkaTDateTime& when) {
    if (!isLiveRecordOf(ref)) return 0;
    dbCursor<Delivery> deliveries(dbAnyCursor::dbCursorForUpdate);
    Delivery* d = deliveries.at(ref);
    // A note already completed fails this check, so a second call on the same note returns 0 and
    // adds nothing to the drawer balance.
    if (d->completeDate.stamp != deliveryNotCompleted || !deliverySaleStands(*d)) return 0;
    d->completeDate = when;
    // The completion date is written even when the share is 0, as for a category that is not a
    // cash category.
    const double share = deliveryCompletionShare(*d);
    deliveries.update();
    if (share == 0) return 0;
    dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
    // With no Config record the note stays completed but no balance moves, and 0 is returned.
    if (config.select() == 0) return 0;
    config.get()->cash += share;
    config.update();
    return share;
}
