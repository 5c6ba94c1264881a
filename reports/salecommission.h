// The sales commission of a sale line (reports layer), as the employee reports reckon it:
// the seller's percent of the line amount plus the product's commission, an amount per unit
// from commissionPerUnitFrom up and a share of the line amount below it.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <unordered_map>

#include "linesums.h"
#include "typedcursor.h"

// The line's amount as the sale charged it.
inline double lineAmount(const SaleItem& line) { return chargedAmount(line); }

inline double employeeCommission(int percent, double amount) { return percent * amount * 0.01; }

inline double productCommission(float commission, const SaleItem& line) {
    return commission >= commissionPerUnitFrom ? double(commission) * line.quantity
                                               : double(commission) * lineAmount(line);
}

// A line's product as the commission reports read it: its list price today and its
// commission, each product read once per run; a product that is gone counts 0 for both.
class ProductTerms {
  public:
    struct Terms {
        float listPrice = 0, commission = 0;
    };
    const Terms& operator()(dbReference<Product> ref) {
        auto it = m_terms.find(ref.objectId());
        if (it != m_terms.end()) return it->second;
        Terms t;
        if (const Product* p = ref.isNull() ? nullptr : m_products.at(ref)) t = {p->salePrice, p->commission};
        return m_terms.emplace(ref.objectId(), t).first->second;
    }

  private:
    zenkaCursor<Product> m_products;
    std::unordered_map<uint32_t, Terms> m_terms;
};
