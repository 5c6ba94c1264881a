// The year and month filters of the sales windows (see salecalendar.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "salecalendar.h"

#include <QDate>

#include "datestamp.h"
#include "listquery.h"

namespace {

constexpr double oneMillisecond = 1.0 / 86400000.0;

// The first sale that is not cancelled and is later than after, or 0 when none.
int firstSaleYearAfter(const zenkaTDateTime& after) {
    ListQuery q;
    q.stampAfter("transDate", after);
    q.term().text("cancel=false");
    q.orderByAscending("transDate");
    dbCursor<SaleOrder> sales;
    // One sale a year is all the list needs: the ten years of a long-running shop read ten.
    sales.setLimit(1);
    if (sales.select(q.query()) == 0) return 0;
    return momentOf(sales.get()->transDate).date().year();
}

}  // namespace

int currentYear() { return momentOf(currentDate()).date().year(); }
int currentMonth() { return momentOf(currentDate()).date().month(); }

ReportRange monthRange(int year, int month) {
    const QDate first(year, month, 1);
    return {stampOf(first), zenkaTDateTime(stampOf(first.addMonths(1)).stamp - oneMillisecond)};
}

ReportRange yearRange(int year) {
    const QDate first(year, 1, 1);
    return {stampOf(first), zenkaTDateTime(stampOf(first.addYears(1)).stamp - oneMillisecond)};
}

QStringList saleYears() {
    QStringList years;
    // Before any stamp a sale can carry.
    zenkaTDateTime after(-1.0e7);
    for (int year = firstSaleYearAfter(after); year != 0; year = firstSaleYearAfter(after)) {
        years.append(QString::number(year));
        after = yearRange(year).to;
    }
    if (years.isEmpty()) years.append(QString::number(currentYear()));
    return years;
}
