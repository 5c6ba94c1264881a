// Shop files whose table index is wrong (test helper of the layers over the model: the tests of
// the check tool and of the restore). The damage is made on the program's own tables through the
// engine's own index calls: a product left out of the barcode's hash index, a sale left out of
// the date's T-tree, a removed product left behind in the code's hash index. Every other check
// of the file passes such a file; its next lookup of that row fails or reaches a freed id.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "database.h"
#include "hashtab.h"
#include "model.h"
#include "ttree.h"

namespace wrongIndex {

using dbFormat::oid_t;

// The rows a damage is made on: three products with codes and barcodes, three sales on three
// days.
struct ShopRows {
    std::vector<oid_t> products;
    std::vector<oid_t> sales;
};

// Inserts the rows into the open database; the caller commits.
inline ShopRows insertShopRows() {
    ShopRows rows;
    for (int i = 0; i < 3; i++) {
        const std::string code = "P" + std::to_string(i);
        const std::string barcode = "471000000000" + std::to_string(i);
        Product p;
        p.id = const_cast<char*>(code.c_str());
        p.barcode = const_cast<char*>(barcode.c_str());
        rows.products.push_back(insert(p).objectId());
        SaleOrder sale;
        sale.id = i + 1;
        sale.transDate = zenkaTDateTime(2026, 3, 5 + i, 10, 0, 0);
        rows.sales.push_back(insert(sale).objectId());
    }
    return rows;
}

inline const dbFieldDescriptor* fieldOf(const dbTableDescriptor* table, const char* pathName) {
    for (const dbFieldDescriptor* f = table->firstField; f != nullptr; f = f->nextInTable) {
        if (std::strcmp(f->pathName, pathName) == 0) return f;
    }
    return nullptr;
}

struct Case {
    const char* name;  // short, fit for a file name
    // Damages the middle row inside the caller's write transaction; returns the problem the
    // whole-file check then reports, naming the table, the index and the row.
    std::function<std::string(dbDatabase& db, const ShopRows& rows)> damage;
};

inline std::vector<Case> cases() {
    return {
        {"nobarcode",
         [](dbDatabase& db, const ShopRows& rows) {
             const oid_t product = rows.products[1];
             const dbFieldDescriptor* f = fieldOf(dbTableOf<Product>::descriptor(), "barcode");
             hashIndexRemove(&db, f->hashTable, product, f->type, f->storedSize, f->storedOffset);
             return "table Product: row " + std::to_string(product) + " is missing from the hash index on barcode";
         }},
        {"nodate",
         [](dbDatabase& db, const ShopRows& rows) {
             const oid_t sale = rows.sales[1];
             const dbFieldDescriptor* f = dbTableOf<SaleOrder>::descriptor()->treeIndexedFields;
             tTreeRemove(&db, f->tTree, sale, f->type, f->storedSize, f->comparator, f->storedOffset);
             return "table SaleOrder: row " + std::to_string(sale) + " is missing from the T-tree index on " +
                    f->pathName;
         }},
        {"removed",
         [](dbDatabase& db, const ShopRows& rows) {
             const oid_t product = rows.products[1];
             dbTableDescriptor* products = dbTableOf<Product>::descriptor();
             const dbFieldDescriptor* f = fieldOf(products, "id");
             hashIndexInsert(&db, f->hashTable, product, f->type, f->storedSize, f->storedOffset, 3);
             db.removeRecord(products, product);
             return "table Product: the hash index on id leads to " + std::to_string(product) + ", a removed row";
         }},
    };
}

}  // namespace wrongIndex
