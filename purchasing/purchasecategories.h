// The purchase-order category commands (purchasing) that the order editor and the supplier
// card share: add, change and delete a PurchaseOrderCategory through the payment category
// dialog. Each writes in the open transaction; the window that calls it refills its own
// list and commits or rolls back.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

class QWidget;

// Asks for a new category (a taken name: "這類別已存在.", the dialog back as it was left)
// and inserts it with its cash flag. True when one was stored.
bool addPurchaseOrderCategory(QWidget* owner);
// Shows ref's name, payment method and cash flag in the dialog and stores what was saved
// (a changed name must be free). True when the category was changed.
bool changePurchaseOrderCategory(QWidget* owner, dbReference<PurchaseOrderCategory> ref);

enum class CategoryRemoval {
    declined,  // No at "刪除這個類別?"
    refused,   // still used: the message was shown, nothing changed
    removed,
};
// Asks "刪除這個類別?" and removes ref unless a purchase order ("還有採購貨品使用這類別,
// 不能刪除.") or a supplier's default ("還有供應商使用這類別, 不能刪除.") uses it.
CategoryRemoval removePurchaseOrderCategory(QWidget* owner, dbReference<PurchaseOrderCategory> ref);
