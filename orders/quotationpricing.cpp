// The quotation window's whole-order pricing, each started by Enter in its box: a discount
// percentage for the lines at their list price, the ratio of the sale category, a discount
// amount spread over the lines, a target margin over the average cost, and a target total
// spread in proportion to the cost. Quantities never change; every changed line's record is
// updated at once and the totals are worked out again from the lines.
//
// Prices are rounded as the sale screen rounds them (salepricing.h), and a price never goes
// below the product's lowest price, nor below 0, nor comes out of a division by nothing: a
// line of quantity 0 keeps its price where its price would be a share divided by it.
#include "quotationform.h"

#include "typedcursor.h"
#include "namedrecords.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "discountspread.h"
#include "globals.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "salepricing.h"
#include "shareddialogs.h"

namespace {

bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// A whole number in box from lowest to highest; nullopt otherwise.
std::optional<int> wholeNumber(const QLineEdit* box, int lowest, int highest) {
    bool ok = false;
    const int value = box->text().trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest) return std::nullopt;
    return value;
}

std::optional<double> amountIn(const QLineEdit* box) {
    try {
        return parseMoney(box->text().trimmed().toStdString());
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// The price after the rounding, raised to the product's lowest price and never below 0.
double floored(double price, const Product& product) {
    if (product.minPrice > 0 && product.minPrice > price) price = product.minPrice;
    return std::max(price, 0.0);
}

// One line of the grid as the operations read it.
struct Line {
    int row;
    dbReference<QuotationItem> ref;
    QuotationItem item;
    Product product;
};

std::vector<Line> linesOf(const TQuotationForm& form) {
    std::vector<Line> result;
    dbCursor<QuotationItem> lines;
    dbCursor<Product> products;
    for (int row = 1; row < form.itemList->rowCount(); ++row) {
        const dbReference<QuotationItem> ref = form.lineRef(row);
        if (ref.isNull()) continue;
        const QuotationItem item = *lines.at(ref);
        Product product;
        if (isLiveRecordOf(item.product)) {
            product = *products.at(item.product);
        }
        result.push_back({row, ref, item, product});
    }
    return result;
}

}  // namespace

void TQuotationForm::refuse(const QString& message, QLineEdit* box) {
    showMessageBox(message, this);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

// --- discount percentage ---

bool TQuotationForm::applyDiscountPercentage() {
    // A whole percentage up to 100 keeps every price at 0 or more and fits the record's byte.
    const std::optional<int> percent = wholeNumber(discount, 0, 100);
    if (!percent) {
        refuse(QStringLiteral("折扣比例錯誤."), discount);
        return false;
    }
    for (const Line& line : linesOf(*this)) {
        if (!atListPrice(line.item, line.product)) continue;
        repriceLine(line.row, floored(discountedUnitPrice(line.product.salePrice, 100 - *percent),
                                      line.product));
    }
    refreshTotals();
    return true;
}

bool TQuotationForm::discountKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    applyDiscountPercentage();
    return true;
}

// --- category ratio ---

void TQuotationForm::applyCategoryRatio() {
    const dbReference<SaleOrderCategory> ref = chosenCategory();
    if (ref.isNull()) return;
    double ratio = 0;
    {
        dbCursor<SaleOrderCategory> categories;
        ratio = categories.at(ref)->ratio;
    }
    if (moneyEqual(ratio, 0)) {
        // The lines the ratio raised go back to the prices they had, records included, so
        // that what is stored is what the amounts show; then the lines at their list price
        // are priced at 100%.
        for (const Line& line : linesOf(*this)) {
            const auto before = m_priceBeforeRatio.find(line.ref.objectId());
            if (before != m_priceBeforeRatio.end()) repriceLine(line.row, before->second);
        }
        discount->setText(QStringLiteral("0"));
        applyDiscountPercentage();
        return;
    }
    // A ratio of -100 or less would price every line at nothing or below.
    const double percent = std::max(std::trunc(ratio + 100), 0.0);
    for (const Line& line : linesOf(*this)) {
        const uint32_t oid = line.ref.objectId();
        if (m_priceBeforeRatio.count(oid) || moneyEqual(line.item.quantity, 0)) continue;
        const double lineAmount = roundReal(double(line.item.quantity) * line.item.price);
        const double unit = lineAmount * percent * 0.01 / line.item.quantity;
        m_priceBeforeRatio[oid] = line.item.price;
        repriceLine(line.row, floored(roundedUnitPrice(unit), line.product), true);
    }
    refreshTotals();
}

// --- discount amount ---

bool TQuotationForm::discountPriceKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    const std::optional<double> off = amountIn(discountPrice);
    if (!off) {
        refuse(QStringLiteral("折扣金額錯誤."), discountPrice);
        return true;
    }
    const std::vector<Line> lines = linesOf(*this);
    double total = 0;
    for (const Line& line : lines) total += double(line.item.quantity) * line.item.price;
    // Over a total of nothing there is nothing to share out.
    if (total <= 0 || moneyEqual(total, 0) || moneyEqual(*off, 0)) return true;
    if (*off < 0) {
        refuse(QStringLiteral("折扣金額不能少於零."), discountPrice);
        return true;
    }
    if (*off > total && !moneyEqual(*off, total)) {
        refuse(QStringLiteral("折扣金額不能大於總金額."), discountPrice);
        return true;
    }
    // Shares in proportion to the lines' amounts, as the sale screen spreads them; a line
    // gives up at most its amount, so no price goes below 0, and a line of no quantity gives
    // up nothing.
    std::vector<SpreadLine> spread;
    for (const Line& line : lines) {
        const double net = double(line.item.quantity) * line.item.price;
        const bool counted = line.item.quantity > 0 && !moneyEqual(line.item.quantity, 0);
        spread.push_back({net, counted ? std::max(net, 0.0) : 0.0});
    }
    const std::optional<std::vector<double>> shares = discountShares(spread, *off, total);
    if (!shares) {
        refuse(QStringLiteral("折扣金額不能大於總金額."), discountPrice);
        return true;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const double share = (*shares)[i];
        if (moneyEqual(share, 0)) continue;
        const Line& line = lines[i];
        repriceLine(line.row, std::max(double(line.item.price) - share / line.item.quantity, 0.0));
    }
    discountPrice->setText(QStringLiteral("0"));
    refreshTotals();
    return true;
}

// --- target margin ---

bool TQuotationForm::profitKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // Prices at a margin over the cost would show the cost.
    if (!costsShown) return true;
    // A margin below -100% would price below nothing.
    const std::optional<int> margin = wholeNumber(profit, -100, std::numeric_limits<int>::max() - 100);
    if (!margin) {
        refuse(QStringLiteral("毛利率錯誤."), profit);
        return true;
    }
    for (const Line& line : linesOf(*this)) {
        repriceLine(line.row, floored(discountedUnitPrice(line.product.averagePrice, *margin + 100),
                                      line.product));
    }
    refreshTotals();
    return true;
}

// --- target total ---

double TQuotationForm::targetTotalBound() const {
    double largest = 0;
    for (const Line& line : linesOf(*this))
        largest += numberBounds::lineAmountBound(numberBounds::salePriceBound(line.product), line.item.quantity);
    return largest;
}

bool TQuotationForm::amountKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // Prices shared by cost would show the lines' cost ratios.
    if (!costsShown) return true;
    const std::optional<double> target = amountIn(amount);
    if (!target || *target < 0) {
        refuse(QStringLiteral("總售價錯誤."), amount);
        return true;
    }
    // A total no sale of these lines can mean (a code scanned into the box) was asked about
    // before the key came here (targetTotalBound).
    const std::vector<Line> lines = linesOf(*this);
    double cost = 0;
    for (const Line& line : lines) cost += double(line.item.quantity) * line.product.averagePrice;
    if (cost <= 0 || moneyEqual(cost, 0)) return true;
    // Each line in proportion to its cost, rounded; the last takes what is left. Lines after
    // the rest ran out keep their prices.
    double rest = *target;
    for (size_t i = 0; i < lines.size() && !moneyEqual(rest, 0); ++i) {
        const Line& line = lines[i];
        if (moneyEqual(line.item.quantity, 0)) continue;
        double price = 0;
        if (i + 1 == lines.size()) {
            price = rest / line.item.quantity;
        } else {
            price = roundReal(line.product.averagePrice * *target / cost);
            rest -= double(line.item.quantity) * price;
        }
        repriceLine(line.row, std::max(price, 0.0));
    }
    discountPrice->setText(QStringLiteral("0"));
    refreshTotals();
    return true;
}
