// The sale categories (SaleOrderCategory, also the payment method) as the sale screen and the
// quotation window keep them from their "加入類別", "更改類別" and "刪除類別" buttons (point of
// sale): the category dialog with its ratio, a taken name refused, and no category deleted
// while a sale or a quotation names it. Each works in the caller's open transaction; the
// caller refills its combo box and commits.
#pragma once

#include "model.h"

class QComboBox;
class QKeyEvent;
class QWidget;

// combo lists the sale categories in stored order, so that an item's index is its category's
// row position (fillSaleCategories of soform.h).
//
// The dialog for a new category until it is closed or saved with a name no category has;
// true when the category was inserted, combo refilled and the new category chosen.
bool addSaleCategory(QWidget* owner, QComboBox& combo);
// The same for the category chosen in combo, shown in the dialog; true when it was updated
// and combo refilled with the same item chosen. "請先選擇要更改的類別." without a choice.
bool editSaleCategory(QWidget* owner, QComboBox& combo);

enum class SaleCategoryDeletion { kept, inUse, removed };
// The category chosen in combo ("請先選擇要刪除的類別." without a choice, nothing else):
// asks "刪除這個類別?"; on Yes a category that a sale or a quotation names is refused with
// "還有銷售貨品使用這類別, 不能刪除." (inUse, combo as it was), any other is removed. Unless
// refused, combo is refilled with its first category chosen.
SaleCategoryDeletion deleteSaleCategory(QWidget* owner, QComboBox& combo);

// "2" and "8" in a category combo: the next and the previous category, nothing past either
// end. True when the key was one of them, which the caller consumes; changed tells whether
// the choice moved.
bool stepCategoryByKey(QComboBox& combo, const QKeyEvent& event, bool& changed);

// True when a sale or a quotation names ref.
bool saleCategoryInUse(dbReference<SaleOrderCategory> ref);
