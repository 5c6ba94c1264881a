// The sale categories (SaleOrderCategory, also the payment method) as the sale screen and the
// quotation window keep them from their "加入類別", "更改類別" and "刪除類別" buttons (point of
// sale): the category dialog with its ratio, a taken name refused, and no category deleted
// while a sale or a quotation names it. Each works in the caller's open transaction; the
// caller refills its combo box and commits.
#pragma once

#include "model.h"

class QWidget;

// The dialog for a new category until it is closed or saved with a name no category has;
// true when the category was inserted.
bool addSaleCategory(QWidget* owner);
// The same for the stored category ref, shown in the dialog; true when it was updated.
bool editSaleCategory(QWidget* owner, dbReference<SaleOrderCategory> ref);

enum class SaleCategoryDeletion { kept, inUse, removed };
// Asks "刪除這個類別?"; on Yes a category that a sale or a quotation names is refused with
// "還有銷售貨品使用這類別, 不能刪除." (inUse), any other is removed.
SaleCategoryDeletion deleteSaleCategory(QWidget* owner, dbReference<SaleOrderCategory> ref);

// True when a sale or a quotation names ref.
bool saleCategoryInUse(dbReference<SaleOrderCategory> ref);
