// The sale screen's line dialog commands (point of sale): "加" (F2) adds a line chosen in the
// sale-line dialog TSIForm, and "改" (or a double click on a line) changes the selected line's
// price and quantity in it. Both work in the sale's open transaction and commit nothing.
//
// Installed as the screen's insertSaleLine and editSaleLine at the program's start by a
// static registration in salelineservices.cpp; tests install them by calling the function.
#pragma once

class TProductListForm;
class TSOForm;

// The screen's product picker, made on first use (its commands hidden; without the stock
// value and cost columns when hideCostColumns) and kept with the screen as it was left.
TProductListForm* productPickerOf(TSOForm& form, bool hideCostColumns);

// Adds a line through the dialog; the product list picker is made on first use and kept
// with the screen.
void insertSaleLineThroughDialog(TSOForm& form);
// Changes line row through the dialog: the stock follows a changed quantity, a price below
// the product's lowest price is raised to it, and a quantity the stock cannot give is
// refused unless the shop sells below zero, as when a line is added.
void editSaleLineThroughDialog(TSOForm& form, int row);

void installSaleLineServices();
