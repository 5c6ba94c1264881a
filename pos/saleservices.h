// The sale screen's handlers that other areas of the shop provide (point of sale): receipt
// printing, bundle offers, the sale-line dialog, the customer card and lists, the product
// and basket pickers, and the other windows the screen opens. The sale screen calls each at
// its place through saleScreenServices(); an area installs its handler when it is part of the
// program, and until then the call does what the comment says ("nothing" for most).
//
// A handler that stores records in the sale's open transaction other than its lines (a
// customer, say) calls TSOForm::markRecordsChanged, so that nothing commits them before the
// sale is saved. Tests install recording handlers to see that the screen calls them where it
// should.
#pragma once

#include <QString>
#include <functional>

#include "model.h"

class TSOForm;

struct SaleScreenServices {
    // Prints copies receipts of the sale shown (roll, A4 or Excel by receiptType), from the
    // window's grid and boxes; extraLines adds "received" and "deposit" lines (the sale
    // screen passes false). The first copy that fails ends them, said once. False when a
    // copy was not printed. Nothing stored.
    std::function<bool(TSOForm& form, bool extraLines, int copies)> printSaleReceipt;

    // After a line was added at the list price: applies the newest bundle offer the lines
    // fulfil, repricing (and where needed splitting) lines and rewriting the totals.
    std::function<void(TSOForm& form, dbReference<Product> product)> applyPackageDiscounts;

    // The sale-line dialog on grid row row ("改", a double click, and after each scanned line
    // when the shop asks for it): on OK stores the changed line and stock and refreshes the
    // row and totals.
    std::function<void(TSOForm& form, int row)> editSaleLine;

    // The sale-line dialog for a new line ("加", F2); the handler adds the line through
    // TSOForm::addSaleLine.
    std::function<void(TSOForm& form)> insertSaleLine;

    // The customer card for a customer id no customer has: on OK inserts the customer (in
    // the sale's transaction) and returns it; null when cancelled or when there is no card.
    std::function<dbReference<Customer>(TSOForm& form, const QString& id, const QString& name)>
        createCustomer;

    // The customer list as a picker ("選擇", F3); null when cancelled.
    std::function<dbReference<Customer>(TSOForm& form)> pickCustomer;

    // The customer's sales history (F6).
    std::function<void(TSOForm& form, dbReference<Customer> customer, const QString& name)>
        showCustomerHistory;

    // The sales summary (F5).
    std::function<void(TSOForm& form)> showSalesReport;

    // The basket list as a picker ("取", F9); null when cancelled.
    std::function<dbReference<Package>(TSOForm& form)> pickPackage;

    // The product list's name search for text; the chosen product's barcode, or empty.
    std::function<QString(TSOForm& form, const QString& text)> findProductByName;

    // The delivery-note window ("送貨").
    std::function<void(TSOForm& form)> editDelivery;

    // A 22-character code while the online shop service is available: a member card or a
    // coupon of the service. Returns false when the entry ends there; otherwise the entry goes
    // on as a product barcode with whatever code now holds (a coupon's product barcode, or
    // the code itself). Not installed: the service is not available and the code is looked
    // up as a barcode.
    std::function<bool(TSOForm& form, QString& code)> onlineCode;

    // A spread of a discount given as an amount over the lines ("折扣金額:").
    std::function<void(TSOForm& form)> spreadDiscountAmount;

    // The barcode label window for the selected line's product ("列印貨品條碼").
    std::function<void(TSOForm& form, dbReference<Product> product)> printProductLabel;
};

// The handlers in use; empty members do nothing.
SaleScreenServices& saleScreenServices();

// The receipt of the sale shown, through the installed printer (nothing without one).
bool printSaleReceipt(TSOForm& form, bool extraLines, int copies = 1);
// The bundle offers for a line of product just added at its list price (nothing without
// an installed handler).
void applyPackageDiscounts(TSOForm& form, dbReference<Product> product);
