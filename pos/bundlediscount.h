// Bundle offers ("組合折扣") applied to the sale on the sale screen (point of sale).
//
// An offer (PackageDiscount) sells given quantities of given products, or of any product of a
// category, at its own unit prices. Each time the sale screen adds a line at the product's
// list price it asks for the newest offer that mentions the product and that the sale's
// undiscounted lines fill completely; that one offer reprices exactly the units it needs,
// splitting a line whose remaining units it does not need. Everything is written inside the
// sale's open transaction and nothing is committed here.
//
// The matching itself (fitBundleOffer, chooseBundleOffer) is plain arithmetic over a list of
// lines, so that it can be checked apart from any window and serve another line grid too.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "model.h"

class TSOForm;

// One line of the sale as the matcher sees it.
struct BundleLine {
    dbReference<Product> product;
    dbReference<ProductCategory> category;  // the product's category
    // Units an offer may take: the line's quantity while it is sold at the list price as
    // added, 0 once it was priced otherwise (by hand, a discount, an offer, a surcharge).
    double available = 0;
};

// One condition of an offer: quantity units of product, or of any product of category when
// product is null, at price each.
struct BundleCondition {
    dbReference<ProductCategory> category;
    dbReference<Product> product;
    double quantity = 0;
    double price = 0;
};

struct BundleOffer {
    dbReference<PackageDiscount> ref;
    std::vector<BundleCondition> conditions;  // in the offer's stored order
};

// Units of one line taken for one condition.
struct BundleTake {
    size_t condition = 0;  // index into the offer's conditions
    size_t line = 0;       // index into the lines
    double units = 0;
    // The line holds more units than the condition still needed: the taken units become a
    // line of their own and the line keeps the rest at its price.
    bool split = false;
};

// True when line can serve condition.
bool bundleConditionMatches(const BundleCondition& condition, const BundleLine& line);

// The units each condition of offer takes, conditions in order and lines from the first,
// each line's units serving one condition only; nullopt when the lines cannot fill every
// condition. An offer with a condition of no units (or fewer) fits nothing.
std::optional<std::vector<BundleTake>> fitBundleOffer(const std::vector<BundleLine>& lines,
                                                      const std::vector<BundleCondition>& offer);

struct BundleChoice {
    size_t offer = 0;  // index into the offers
    std::vector<BundleTake> takes;
};

// The first of offers (newest first) that the lines fill; nullopt when none does.
std::optional<BundleChoice> chooseBundleOffer(const std::vector<BundleLine>& lines,
                                              const std::vector<BundleOffer>& offers);

// The offers with a condition naming product or its category, highest number first.
std::vector<BundleOffer> bundleOffersFor(dbReference<Product> product);

// The sale screen's handler: after a line of product was added at its list price, applies
// the newest offer the screen's undiscounted lines fill and rewrites the total and the
// amount received.
void applyBundleOffers(TSOForm& form, dbReference<Product> product);

// Installs applyBundleOffers as the sale screen's applyPackageDiscounts; the program does so
// at its start, tests call it themselves.
void installBundleDiscounts();
