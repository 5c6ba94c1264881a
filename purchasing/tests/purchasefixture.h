// A shop file of its own for a test of purchasing (see the inventory's StoreTest), with
// small builders for the records a purchase touches: products with stock and cost, a sale
// with its lines, suppliers and purchase-order categories.
#pragma once

#include "../../inventory/tests/storefixture.h"

#include <functional>
#include <utility>

// Builders for purchasing tests; each one stores a record through insert or edits one through an
// update cursor, and none of them commits.
class PurchaseTest : public StoreTest {
  protected:
    // Positional defaults, so {"P1", 10, 5} is a product with stock 10, cost 5, purchase price 0,
    // the name 貨品 and the barcode "P1".
    struct ProductRow {
        const char* id;
        double stock = 0;
        double cost = 0;
        float purchasePrice = 0;
        const char* name = "貨品";
        const char* barcode = nullptr;  // the id when not given
    };

    // Stock goes to totalQuantity and cost to averagePrice; description and remark are empty
    // texts, and the product can be sold.
    dbReference<Product> addProduct(const ProductRow& row) {
        Product p;
        p.id = text(row.id);
        p.barcode = text(row.barcode ? row.barcode : row.id);
        p.name = text(row.name);
        p.description = text("");
        p.remark = text("");
        p.totalQuantity = row.stock;
        p.averagePrice = row.cost;
        p.purchasePrice = row.purchasePrice;
        p.canSale = true;
        return insert(p);
    }

    // Returns a copy read through a fresh cursor, so later changes to the stored product do not
    // show in it.
    Product productOf(dbReference<Product> ref) {
        dbCursor<Product> products;
        return *products.at(ref);
    }

    void setStock(dbReference<Product> ref, double stock, double cost) {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* p = products.at(ref);
        p->totalQuantity = stock;
        p->averagePrice = cost;
        products.update();
    }

    // A sale of number id whose lines are {product, quantity, cost}.
    struct SaleLineRow {
        dbReference<Product> product;
        float quantity;
        float cost;
    };
    // Each line is inserted as its own SaleItem before the sale and appended in the given order,
    // so saleItems[i] is lines[i]; its price is twice its cost, e.g. cost 4 gives price 8.
    dbReference<SaleOrder> addSale(int32_t id, const std::vector<SaleLineRow>& lines) {
        SaleOrder sale;
        sale.id = id;
        sale.remark = text("");
        sale.name = text("");
        for (const SaleLineRow& l : lines) {
            SaleItem item;
            item.product = l.product;
            item.quantity = l.quantity;
            item.averagePrice = l.cost;
            item.price = l.cost * 2;
            sale.saleItems.append(insert(item));
        }
        return insert(sale);
    }

    template <class T>
    T recordOf(dbReference<T> ref) {
        dbCursor<T> records;
        return *records.at(ref);
    }

    // The edit works on the stored record in place, and update writes it back, so fields the edit
    // leaves alone keep their stored values.
    template <class T>
    void change(dbReference<T> ref, const std::function<void(T&)>& edit) {
        dbCursor<T> records(dbAnyCursor::dbCursorForUpdate);
        edit(*records.at(ref));
        records.update();
    }

    // Fails the test and returns without editing when no Setting is stored; otherwise it edits the
    // one the cursor stands on after select.
    void changeSetting(const std::function<void(Setting&)>& edit) {
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(settings.select(), 0);
        edit(*settings.get());
        settings.update();
    }

    dbReference<PurchaseOrderCategory> addOrderCategory(const char* name, const char* payMethod) {
        PurchaseOrderCategory c;
        c.name = text(name);
        c.payMethod = text(payMethod);
        return insert(c);
    }

    dbReference<Supplier> addSupplier(const char* id, const char* name, bool removed = false,
                                      dbReference<PurchaseOrderCategory> poCategory = {}) {
        Supplier s;
        s.id = text(id);
        s.name = text(name);
        // Each of these ten text fields gets an empty text first; after that, address1, address3,
        // person and telephone are given sample values.
        for (char** f : {&s.address1, &s.address2, &s.address3, &s.address4, &s.person,
                         &s.telephone, &s.fax, &s.email, &s.website, &s.remark})
            *f = text("");
        s.address1 = text("九龍");
        s.address3 = text("彌敦道");
        s.person = text("李先生");
        s.telephone = text("23456789");
        s.removed = removed;
        s.poCategory = poCategory;
        return insert(s);
    }
};
