// How far a typed number goes before it is asked about (application layer). A number that no
// sale or purchase can mean is almost always a barcode that landed in a number box or cell:
// a scanner set to a slow pace, or to end its code with Tab or with nothing, is never seen to
// burst. Such a number is asked about ("<caption>是否<typed>嗎?") before it is taken, on every
// road that takes it; a No leaves the value as it was. Every bound is high enough that a shop's
// own numbers never meet the question, and low enough that every 8- or 13-digit code (leading
// zeros included, down to 000xxxxx) lies above it.
#pragma once

#include <QString>

class QLineEdit;
class QWidget;
struct Product;

namespace numberBounds {

// A sale line's quantity: no counter sells more than a thousand of one product at once.
constexpr double largestSaleQuantity = 1000;

// A purchase line's quantity ordered or received: no small shop orders more of one product at
// once; still below every 8-digit code.
constexpr double largestPurchaseQuantity = 10000;

// A unit price up to this is taken without a word whatever the product's own prices: an
// open-price product priced 0 takes any price a shop charges, and 10,000 is below every code.
constexpr double lowestAskedPrice = 10000;

// A shop overrides a price by some percent, never tenfold: a price more than this many times
// the product's own highest price (or its cost) is no price anyone meant.
constexpr double priceOverrideFactor = 10;

// The largest bank note in use at the shops this program serves (NT$2,000; HK$1,000): a
// customer never hands over more than the total plus one note.
constexpr double largestBankNote = 2000;

// The highest unit price a sale (or a quotation) of product takes without asking: ten times
// the highest of its list and level prices and its moving-average cost, and never below
// lowestAskedPrice.
double salePriceBound(const Product& product);

// The same for a purchase: ten times the highest of its moving-average cost, its last
// purchase price and its sale prices, never below lowestAskedPrice.
double purchasePriceBound(const Product& product);

// A line's amount: its unit price's bound for each unit of its quantity.
double lineAmountBound(double priceBound, double quantity);

// An amount received for a sale of total: the total and one note more.
double receivedBound(double total);

}  // namespace numberBounds

// True to go on: value is not above bound, or the user answered yes to
// "<caption>是否<typed>嗎?" (typed as the user typed it).
bool numberConfirmed(const QString& caption, double value, double bound, const QString& typed,
                     QWidget* owner);

// The same for the number typed in box; on No the box shows kept again (the value it last took),
// selected, with the keyboard in it.
bool boxNumberConfirmed(const QString& caption, double value, double bound, QLineEdit* box,
                        const QString& kept, QWidget* owner);
