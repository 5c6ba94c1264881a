// The product list's maintenance commands (inventory). Each does nothing while the list is a
// picker. The product card and the delete with its questions are not part of the program yet:
// until they are, those commands stop there. The workbook commands are in productimport.cpp.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "productlistform.h"

#include <QWidget>

#include "moneytext.h"
#include "shareddialogs.h"
#include "stockform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"

void TProductListForm::insertActionExecute() {
    if (actionPanel->isHidden()) return;
}

void TProductListForm::updateActionExecute() {
    if (actionPanel->isHidden() || !updateAction->isEnabled()) return;
}

void TProductListForm::deleteActionExecute() {
    if (actionPanel->isHidden()) return;
}

void TProductListForm::stockButtonClick() {
    if (actionPanel->isHidden()) return;
    StringGrid& g = cells();
    const int row = g.selection().top;
    if (row < 1) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    const dbReference<Product> product(g.cell(colRecord, row).toUInt());
    if (!correctProductStock(this, product)) return;
    zenkaCursor<Product> products;
    if (const Product* p = products.at(product)) {
        g.setCell(colQuantity, row, QString::fromStdString(formatMoney2dp(p->totalQuantity)));
        g.setCell(colValue, row, QString::fromStdString(formatReal(p->totalQuantity * p->averagePrice, -1)));
    }
}
