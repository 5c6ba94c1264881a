// The sums behind the sales analysis chart (see saleanalysis.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "saleanalysis.h"

#include <QDate>
#include <cmath>
#include <unordered_map>

#include "datestamp.h"
#include "linesums.h"
#include "listquery.h"
#include "recordtext.h"
#include "salecalendar.h"

namespace {

struct SlotSums {
    LineSums lines;
};

// Fills records and names with every record of T selected by query (every record when null).
template <class T>
void readList(std::vector<dbReference<T>>& records, QStringList& names, const char* query = nullptr) {
    dbCursor<T> cursor;
    const int n = query ? cursor.select(query) : cursor.select();
    for (T* r = n > 0 ? cursor.get() : nullptr; r != nullptr; r = cursor.next()) {
        records.push_back(cursor.currentRef());
        names.append(fromRecord(r->name));
    }
}

// The slot of each record, by object id.
template <class T>
std::unordered_map<uint32_t, int> slotsOf(const std::vector<dbReference<T>>& records, int first = 0) {
    std::unordered_map<uint32_t, int> slotOf;
    for (size_t i = 0; i < records.size(); ++i) slotOf.emplace(records[i].objectId(), first + int(i));
    return slotOf;
}

int slotIn(const std::unordered_map<uint32_t, int>& slotOf, uint32_t id) {
    if (id == 0) return -1;
    const auto it = slotOf.find(id);
    return it == slotOf.end() ? -1 : it->second;
}

// A reference field of the records of T, read once per record for the whole run: the
// category of a product or of a customer. 0 for a null or dangling reference.
template <class T, class Field>
class FieldOf {
  public:
    explicit FieldOf(Field T::* field) : m_field(field) {}
    uint32_t operator()(uint32_t id) {
        const auto it = m_cache.find(id);
        if (it != m_cache.end()) return it->second;
        const T* record = recordAt(m_cursor, dbReference<T>(id));
        return m_cache.emplace(id, record ? (record->*m_field).objectId() : 0).first->second;
    }

  private:
    Field T::* m_field;
    zenkaCursor<T> m_cursor;
    std::unordered_map<uint32_t, uint32_t> m_cache;
};

// The calendar date of a stamp (its day, without the time zone work of a date and time).
QDate dayOf(const zenkaTDateTime& stamp) {
    static const QDate epoch(1899, 12, 30);
    return epoch.addDays(qint64(std::floor(stamp.stamp)));
}

void analyse(ReportRun& run, const SaleAnalysisLists& lists, const SaleAnalysisChoice& choice) {
    const QStringList labels = saleAnalysisLabels(lists, choice.grouping);
    std::unordered_map<uint32_t, int> slotOf;
    switch (choice.grouping) {
        case SaleGrouping::productCategory: slotOf = slotsOf(lists.productCategories); break;
        case SaleGrouping::customerCategory: slotOf = slotsOf(lists.customerCategories, 1); break;
        case SaleGrouping::saleCategory: slotOf = slotsOf(lists.saleCategories); break;
        case SaleGrouping::employee: slotOf = slotsOf(lists.employees); break;
        case SaleGrouping::year:
            for (int i = 0; i < lists.years.size(); ++i) slotOf.emplace(uint32_t(lists.years[i].toInt()), i);
            break;
        case SaleGrouping::month:
        case SaleGrouping::day: break;
    }
    std::vector<SlotSums> sums(size_t(labels.size()));

    // The date index read month by month: the months of the year filter (every listed year
    // without one) and of the month filter (every month without one), a day filter narrowing
    // each month to that day. Small selections keep the window answering between them. A
    // sale's year and month are its range's, so only the day grouping reads a sale's date.
    const int m = choice.month, d = choice.day;
    struct MonthRange {
        ReportRange range;
        int year, month;
    };
    std::vector<MonthRange> ranges;
    QStringList years = lists.years;
    if (choice.year > 0) years = {QString::number(choice.year)};
    for (const QString& y : years) {
        for (int month = m > 0 ? m : 1; month <= (m > 0 ? m : 12); ++month) {
            const QDate first(y.toInt(), month, 1);
            if (d > first.daysInMonth()) continue;
            if (d > 0) {
                // Through the day's last millisecond, as a month's range ends.
                const QDate only(first.year(), month, d);
                ranges.push_back({{stampOf(only), zenkaTDateTime(stampOf(only.addDays(1)).stamp - 1.0 / 86400000.0)},
                                  first.year(),
                                  month});
            } else {
                ranges.push_back({monthRange(first.year(), month), first.year(), month});
            }
        }
    }

    FieldOf<Product, dbReference<ProductCategory>> categoryOfProduct(&Product::category);
    FieldOf<Customer, dbReference<CustomerCategory>> categoryOfCustomer(&Customer::category);
    zenkaCursor<SaleItem> lines;
    const uint32_t productFilter = choice.productCategory.objectId();
    const uint32_t customerFilter = choice.customerCategory.objectId();
    const bool needProductCategory = choice.grouping == SaleGrouping::productCategory || productFilter != 0;
    const bool needCustomerCategory = choice.grouping == SaleGrouping::customerCategory || customerFilter != 0;
    bool any = false;
    const int total = int(ranges.size());
    for (int i = 0; i < total; ++i) {
        ListQuery q;
        const MonthRange& r = ranges[size_t(i)];
        q.stampRange("transDate", r.range.from, r.range.to);
        q.term().text("cancel=false");
        if (!choice.saleCategory.isNull()) q.refersTo("category", choice.saleCategory);
        if (!choice.employee.isNull()) q.refersTo("employee", choice.employee);
        run.tickNow(i, total);
        const int yearSlot = choice.grouping == SaleGrouping::year ? slotIn(slotOf, uint32_t(r.year)) : -1;
        dbCursor<SaleOrder> sales;
        for (const SaleOrder* sale = sales.select(q.query()) > 0 ? sales.get() : nullptr; sale != nullptr;
             sale = sales.next()) {
            run.tick(i, total);
            const SaleOrder& o = *sale;
            const uint32_t customer = o.customer.objectId();
            if (choice.withoutCustomer && customer != 0) continue;
            const uint32_t customerCategory = customer != 0 && needCustomerCategory ? categoryOfCustomer(customer) : 0;
            if (customerFilter != 0 && customerCategory != customerFilter) continue;
            any = true;
            int slot = -1;
            switch (choice.grouping) {
                case SaleGrouping::customerCategory: slot = customer == 0 ? 0 : slotIn(slotOf, customerCategory); break;
                case SaleGrouping::saleCategory: slot = slotIn(slotOf, o.category.objectId()); break;
                case SaleGrouping::employee: slot = slotIn(slotOf, o.employee.objectId()); break;
                case SaleGrouping::year: slot = yearSlot; break;
                case SaleGrouping::month: slot = r.month - 1; break;
                case SaleGrouping::day: slot = dayOf(o.transDate).day() - 1; break;
                case SaleGrouping::productCategory: break;
            }
            for (size_t k = 0; k < o.saleItems.length(); ++k) {
                const SaleItem* line = recordAt(lines, dbReference<SaleItem>(o.saleItems[k]));
                if (line == nullptr) continue;
                const uint32_t category = needProductCategory ? categoryOfProduct(line->product.objectId()) : 0;
                int lineSlot = slot;
                if (choice.grouping == SaleGrouping::productCategory)
                    lineSlot = slotIn(slotOf, category);
                else if (productFilter != 0 && category != productFilter)
                    continue;
                if (lineSlot < 0) continue;
                sums[size_t(lineSlot)].lines.add(*line);
            }
        }
    }
    run.tickNow(total, total);
    // No sale passed: no bar at all, which the chart says in its own words.
    if (!any) return;
    for (size_t i = 0; i < sums.size(); ++i) {
        const int r = run.appendRow();
        run.setCell(r, 1, labels[qsizetype(i)]);
        const LineSums& s = sums[i].lines;
        run.setCell(r, 2, QString::number(s.amount.value(), 'g', 17));
        run.setCell(r, 3, QString::number(s.quantity, 'g', 17));
        run.setCell(r, 4, QString::number(s.profit().value(), 'g', 17));
    }
}

}  // namespace

SaleAnalysisLists SaleAnalysisLists::read() {
    SaleAnalysisLists lists;
    readList(lists.productCategories, lists.productCategoryNames, "order by name");
    readList(lists.customerCategories, lists.customerCategoryNames);
    readList(lists.saleCategories, lists.saleCategoryNames);
    readList(lists.employees, lists.employeeNames);
    lists.years = saleYears();
    return lists;
}

QStringList saleAnalysisLabels(const SaleAnalysisLists& lists, SaleGrouping grouping) {
    QStringList labels;
    switch (grouping) {
        case SaleGrouping::productCategory: return lists.productCategoryNames;
        case SaleGrouping::customerCategory: return QStringList{QStringLiteral("非客戶")} + lists.customerCategoryNames;
        case SaleGrouping::saleCategory: return lists.saleCategoryNames;
        case SaleGrouping::employee: return lists.employeeNames;
        case SaleGrouping::year: return lists.years;
        case SaleGrouping::month:
            for (int n = 1; n <= 12; ++n) labels.append(QString::number(n));
            return labels;
        case SaleGrouping::day:
            for (int n = 1; n <= 31; ++n) labels.append(QString::number(n));
            return labels;
    }
    return labels;
}

double saleAnalysisSum(const QString& text) { return text.toDouble(); }

ReportDefinition saleAnalysisReport(const SaleAnalysisLists& lists, const SaleAnalysisChoice& choice) {
    ReportDefinition d;
    d.title = QStringLiteral("銷售分析報表");
    d.kind = reportKinds::saleAnalysis;
    d.columns = {{QStringLiteral("項目"), 100},
                 {QStringLiteral("銷售額"), 100, ColumnFormat::money},
                 {QStringLiteral("銷售量"), 100, ColumnFormat::quantity},
                 {QStringLiteral("利潤"), 100, ColumnFormat::money, ColumnTotal::none, costColumn}};
    d.lastTextCol = 1;
    d.totalRow = TotalRowKind::none;
    d.sortable = false;
    d.body = [lists, choice](ReportRun& run) { analyse(run, lists, choice); };
    return d;
}
