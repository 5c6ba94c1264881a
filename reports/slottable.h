// The product slot table and the sale-line walk that the product, category, discount and
// employee reports share (reports layer): one slot per product (or category), found by a
// binary search over the ids of one select, so that no line costs a database lookup.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportrunner.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "linesums.h"
#include "recordtext.h"

// One slot per record of a selection, found by object id.
template <class Sums>
class SlotTable {
  public:
    // The records of T (all of them), ascending by id; false when there are none.
    template <class T>
    bool build() {
        ListQuery all;
        return build<T>(all);
    }
    // The records of T that q selects.
    template <class T>
    bool build(ListQuery& q) {
        dbCursor<T> cursor;
        m_ids.clear();
        if ((q.isEmpty() ? cursor.select() : cursor.select(q.query())) > 0) {
            dbAnyCursor& any = cursor;
            // Positions only: no record is fetched.
            for (bool more = any.first(); more; more = any.next()) m_ids.push_back(any.currentId());
        }
        std::sort(m_ids.begin(), m_ids.end());
        m_sums.assign(m_ids.size(), Sums());
        return !m_ids.empty();
    }
    Sums* find(uint32_t id) {
        const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        return it != m_ids.end() && *it == id ? &m_sums[size_t(it - m_ids.begin())] : nullptr;
    }
    size_t size() const { return m_ids.size(); }
    uint32_t id(size_t slot) const { return m_ids[slot]; }
    const Sums& sums(size_t slot) const { return m_sums[slot]; }

  private:
    std::vector<uint32_t> m_ids;
    std::vector<Sums> m_sums;
};

struct Sold : LineSums {
    bool sold = false;
    void add(const SaleItem& line) {
        LineSums::add(line);
        sold = true;
    }
};

// The lines of the sales that q selects, in its order, each with its sale.
template <class Visit>
void forEachLineOf(ReportRun& run, ListQuery& q, Visit&& visit) {
    zenkaCursor<SaleItem> lines;
    run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& o) {
        for (size_t k = 0; k < o.saleItems.length(); ++k) {
            const SaleItem* line = recordAt(lines, dbReference<SaleItem>(o.saleItems[k]));
            if (line != nullptr) visit(o, *line);
        }
    });
}

// The sale lines of the run's range that are not voided, of customer when it is not null.
template <class Visit>
void forEachSaleLine(ReportRun& run, dbReference<Customer> customer, Visit&& visit) {
    ListQuery q;
    run.addRange(q);
    q.term().text("cancel=false");
    forEachLineOf(run, q, [&](const SaleOrder& o, const SaleItem& line) {
        if (customer.isNull() || o.customer == customer) visit(line);
    });
}

// The sale categories in their stored order (the order of their lists), each with its pay
// method, and a sale's category by its place among them.
class SaleCategories {
  public:
    SaleCategories() {
        zenkaCursor<SaleOrderCategory> categories;
        if (categories.select() == 0) return;
        do {
            m_index[categories.currentRef().objectId()] = int(m_payMethods.size());
            m_payMethods.push_back(fromRecord(categories.get()->payMethod));
        } while (categories.next() != nullptr);
    }
    size_t size() const { return m_payMethods.size(); }
    const QString& payMethod(size_t place) const { return m_payMethods[place]; }
    // -1 for a null category or one not among them.
    int placeOf(dbReference<SaleOrderCategory> category) const {
        if (category.isNull()) return -1;
        const auto it = m_index.find(category.objectId());
        return it == m_index.end() ? -1 : it->second;
    }

  private:
    std::unordered_map<uint32_t, int> m_index;
    std::vector<QString> m_payMethods;
};

// Calls write(row, product, sums) for each slot of a product sold, in ascending product id,
// on a row appended for it that holds the product's id; a product that is gone has no row.
template <class Sums, class Write>
void writeSoldProducts(ReportRun& run, const SlotTable<Sums>& productSlots, Write&& write) {
    zenkaCursor<Product> products;
    for (size_t i = 0; i < productSlots.size(); ++i) {
        run.tick(int(i), int(productSlots.size()));
        const Sums& s = productSlots.sums(i);
        if (!s.sold) continue;
        const Product* p = products.at(dbReference<Product>(productSlots.id(i)));
        if (p == nullptr) continue;
        const int r = run.appendRow();
        run.setRecord(r, productSlots.id(i));
        write(r, *p, s);
    }
}

// The last two rows of the sale detail reports name the first and the last sale listed:
// "銷售編號:" in the row above row, "由: " first, "至: " and last in row.
inline void writeSaleNumberRange(ReportRun& run, int row, int32_t firstId, int32_t lastId) {
    run.setCell(row - 1, 1, QStringLiteral("銷售編號:"));
    run.setCell(row, 1, QStringLiteral("由: ") + QString::number(firstId));
    run.setCell(row, 2, QStringLiteral("至: "));
    run.setCell(row, 3, QString::number(lastId));
}
