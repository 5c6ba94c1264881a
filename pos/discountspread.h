// The sale screen's whole-sale discount by an amount ("折扣金額:") and its search of a product
// by name ("名稱:") (point of sale). Both work in the sale's open transaction and commit
// nothing. Installed as the screen's spreadDiscountAmount and findProductByName at the
// program's start by a static registration in discountspread.cpp; tests install them by
// calling the function.
#pragma once

#include <optional>
#include <vector>

class QString;
class TSOForm;

// One sale line as the spread sees it: its net amount (quantity x unit price) and the most
// it can give up before its unit price reaches its lowest price (or 0).
struct SpreadLine {
    double net = 0;
    double room = 0;
};

// The share of discount each line gives up, in the lines' order, for a sale of total total.
// A line's share is its part of discount in proportion to its net amount, cut to whole cents
// and rounded to ten cents (a last digit of 0 to 5 down, 6 to 9 up), never more than is still
// left; the last line takes what is left. A line never gives up more than its room; what it
// cannot take stays for the lines after it, and what is still left then goes to the first
// lines that have room. nullopt when the lines cannot take the whole discount.
std::optional<std::vector<double>> discountShares(const std::vector<SpreadLine>& lines,
                                                  double discount, double total);

// Enter in "折扣金額:" (or in the returns page's amount): the amount is taken off the lines'
// unit prices by discountShares, the total and the amount received become the total less the
// amount and the box goes back to 0. A negative amount, one larger than the total or one the
// lines' lowest prices cannot take is refused after a message, and nothing changes.
void spreadDiscountOverLines(TSOForm& form);

// The product list picker searched for name text (every category): the one product found,
// or the one chosen in the picker; its barcode, or empty when none was taken.
QString findProductInPicker(TSOForm& form, const QString& text);

void installDiscountSpreadServices();
