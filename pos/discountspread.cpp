// The sale screen's whole-sale discount by an amount and its product search by name (see
// discountspread.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"
#include "zenka.h"

#include "discountspread.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "globals.h"
#include "moneytext.h"
#include "productlistform.h"
#include "salelineservices.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "soform.h"
#include "sotext.h"
#include "ui/stringgrid.h"

using namespace saleText;

namespace {

// A line's proportional share cut to whole cents and rounded to ten cents, 5 rounding down.
// The products are worked in cents first, so that 2.56 is not read as 2.5599... and cut.
double roundedShare(double share) {
    const double cents = std::trunc(share * 100 + (share < 0 ? -1e-6 : 1e-6));
    const double last = std::fmod(std::fabs(cents), 10);
    const double down = std::copysign(last, cents);
    const double rounded = last <= 5 ? cents - down : cents + std::copysign(10 - last, cents);
    return rounded / 100;
}

// The amount as the screen shows and sums it: whole cents.
double inCents(double value) { return std::round(value * 100) / 100; }

// The sale line on grid row row; null for a row that holds none.
dbReference<SaleItem> lineOn(const TSOForm& form, int row) {
    bool ok = false;
    const uint32_t oid = form.itemList->cell(TSOForm::colId, row).toUInt(&ok);
    if (!ok || !isLiveRecordOf(dbReference<SaleItem>(oid))) return {};
    return dbReference<SaleItem>(oid);
}

void refuse(TSOForm& form, const QString& message) {
    showMessageBox(message, &form);
    form.discountPrice->setFocus(Qt::OtherFocusReason);
    form.discountPrice->selectAll();
}

}  // namespace

std::optional<std::vector<double>> discountShares(const std::vector<SpreadLine>& lines,
                                                  double discount, double total) {
    std::vector<double> shares(lines.size(), 0);
    double left = discount;
    for (size_t i = 0; i < lines.size() && !moneyEqual(left, 0); ++i) {
        double share = left;
        if (i + 1 < lines.size()) {
            share = roundedShare(lines[i].net * discount / total);
            if (share > left) share = left;
        }
        share = std::clamp(share, 0.0, std::max(lines[i].room, 0.0));
        shares[i] = share;
        left -= share;
    }
    // What lines at their lowest price could not take goes to the first lines with room.
    for (size_t i = 0; i < lines.size() && !moneyEqual(left, 0); ++i) {
        const double take = std::min(left, std::max(lines[i].room - shares[i], 0.0));
        shares[i] += take;
        left -= take;
    }
    if (!moneyEqual(left, 0)) return std::nullopt;
    return shares;
}

void spreadDiscountOverLines(TSOForm& form) {
    double discount = 0;
    double total = 0;
    try {
        discount = number(form.discountPrice->text());
        total = number(form.totalAmount->text());
    } catch (const ConversionError& error) {
        refuse(form, QString::fromStdString(error.what()));
        return;
    }
    if (discount < 0 && !moneyEqual(discount, 0)) {
        refuse(form, QStringLiteral("折扣金額不能少於零."));
        return;
    }
    if (!moneyEqual(discount, 0) && (discount > total || total <= 0)) {
        refuse(form, QStringLiteral("折扣金額不能大於總金額."));
        return;
    }

    // The whole plan is made before anything is written, so a refused spread changes nothing.
    std::vector<int> rows;
    std::vector<SpreadLine> lines;
    if (!moneyEqual(discount, 0)) {
        dbCursor<SaleItem> items;
        dbCursor<Product> products;
        for (int row = 1; row < form.itemList->rowCount(); ++row) {
            const dbReference<SaleItem> ref = lineOn(form, row);
            if (ref.isNull()) continue;
            const SaleItem* line = items.at(ref);
            const Product* product = products.at(line->product);
            const double lowest =
                product->minPrice > noMinimumPrice ? double(product->minPrice) : 0.0;
            const double quantity = line->quantity;
            const double room = quantity > 0 ? (double(line->price) - lowest) * quantity : 0;
            rows.push_back(row);
            lines.push_back({inCents(quantity * line->price), std::max(room, 0.0)});
        }
    }
    const std::optional<std::vector<double>> shares = discountShares(lines, discount, total);
    if (!shares) {
        refuse(form, QStringLiteral("折扣後貨品價格會低於最低售價, 不能折扣."));
        return;
    }

    dbCursor<SaleItem> items(dbAnyCursor::dbCursorForUpdate);
    dbCursor<Product> products;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double share = (*shares)[i];
        if (moneyEqual(share, 0)) continue;
        SaleItem* line = items.at(lineOn(form, rows[i]));
        line->price = float(double(line->price) - share / line->quantity);
        form.repriceLine(rows[i], *line, *products.at(line->product));
        items.update();
    }
    form.discountPrice->setText(QStringLiteral("0"));
    form.showTotal(amount(total - discount));
    form.receive->setFocus(Qt::OtherFocusReason);
    form.receive->selectAll();
}

QString findProductInPicker(TSOForm& form, const QString& text) {
    const bool made = form.productListForm != nullptr;
    TProductListForm* picker = productPickerOf(form, false);
    if (!picker) return {};
    if (made && picker->category->count() > 0) picker->category->setCurrentIndex(0);
    // A code or barcode filter left from an earlier pick would stand alone and hide the name.
    picker->id->clear();
    picker->barcode->clear();
    picker->name->setText(text);
    picker->searchButtonClick();

    const StringGrid& rows = picker->cells();
    int row = 1;
    if (rows.rowCount() != 2) {
        if (picker->showModal() != mrOk) return {};
        row = rows.selection().top;
    }
    if (row < 1 || row >= rows.rowCount()) return {};
    bool ok = false;
    const uint32_t oid = rows.cell(TProductListForm::colRecord, row).toUInt(&ok);
    if (!ok || !isLiveRecordOf(dbReference<Product>(oid))) return {};
    dbCursor<Product> products;
    const Product* product = products.at(dbReference<Product>(oid));
    return QString::fromUtf8(product->barcode ? product->barcode : "");
}

void installDiscountSpreadServices() {
    saleScreenServices().spreadDiscountAmount = [](TSOForm& form) { spreadDiscountOverLines(form); };
    saleScreenServices().findProductByName = [](TSOForm& form, const QString& text) {
        return findProductInPicker(form, text);
    };
}

// The program links this layer whole, so "折扣金額:" and "名稱:" work from the program's start.
namespace {
const bool discountSpreadServicesInstalled = (installDiscountSpreadServices(), true);
}
