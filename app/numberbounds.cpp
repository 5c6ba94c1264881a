// Numbers asked about before they are taken (see numberbounds.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "numberbounds.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "shareddialogs.h"
#include "ui/numbergate.h"

namespace numberBounds {

namespace {
double priceBoundOver(std::initializer_list<double> prices) {
    return std::max(priceOverrideFactor * std::max(prices), lowestAskedPrice);
}
}  // namespace

double salePriceBound(const Product& product) {
    return priceBoundOver({product.salePrice, product.price1, product.price2, product.price3, product.averagePrice});
}

double purchasePriceBound(const Product& product) {
    return priceBoundOver({product.averagePrice, product.purchasePrice, product.salePrice, product.price1,
                           product.price2, product.price3});
}

double lineAmountBound(double priceBound, double quantity) { return priceBound * std::abs(quantity); }

double receivedBound(double total) { return total + largestBankNote; }

}  // namespace numberBounds

bool numberConfirmed(const QString& caption, double value, double bound, const QString& typed,
                     QWidget* owner) {
    return value <= bound || confirmBox(caption + QStringLiteral("是否") + typed.trimmed() + QStringLiteral("嗎?"), owner);
}

bool boxNumberConfirmed(const QString& caption, double value, double bound, QLineEdit* box,
                        const QString& kept, QWidget* owner) {
    // The gate of the box asked already, and the user said yes.
    if (numberAnsweredYes(box)) return true;
    if (numberConfirmed(caption, value, bound, box->text(), owner)) return true;
    box->setText(kept);
    box->selectAll();
    box->setFocus(Qt::OtherFocusReason);
    return false;
}
