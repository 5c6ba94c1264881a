// The saved baskets list "套裝列表" (inventory): a picker in which the sale screen and the
// quotation window find a saved basket (Package) by a part of its name and choose it, or
// delete one with its lines.
//
// The grid:
//   col 0 "ID"        the Package's object identifier (1 px)
//   col 1 "套裝名稱"  name
//   col 2 "總數量"    the sum of the quantities of its lines, shop decimals
//   col 3 "總金額"    the sum of quantity × price of its lines, shop decimals
//
// Caller protocol: create it, show deleteButton only while the caller's own document has no
// lines, run queryPackages, show it modally; on mrOk the basket is the object identifier in
// column 0 of the selection's top row (chosenPackage). pickPackage does all of this.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TPackageListForm : public ListWindowForm {
    Q_OBJECT
  public:
    // The four columns, maximised; the grid holds its header row only.
    explicit TPackageListForm(QWidget* owner);

    QLineEdit* name;  // the name filter
    QLabel* Label2;   // the note on deleting
    QPushButton* selectButton;  // "選擇"
    QPushButton* deleteButton;  // "刪除"

    // Lists the baskets whose name holds the trimmed filter (matched literally), by name. When
    // none does: "沒有套裝記錄." and the grid stays as it was. Returns the number found.
    int queryPackages();
    void refreshGrid() override { queryPackages(); }
    // Enter lists the baskets; when exactly one is found the window closes with mrOk.
    bool nameKeyPress(QKeyEvent& event);
    // "選擇": mrOk with a data row selected.
    void selectButtonClick();
    // Enter in the grid and a double click: mrOk on a selected data row.
    void updateActionExecute() override;
    // Deletes the selected basket and its lines after asking, and commits.
    void deleteButtonClick();

    // The basket of the selection's top row; null when no data row is selected.
    dbReference<Package> chosenPackage();
};

// The picker as the sale screen and the quotation window use it: the list over owner, its
// delete button only when mayDelete (the caller's document has no lines yet). True, with
// chosen set, when a basket was chosen.
bool pickPackage(QWidget* owner, bool mayDelete, dbReference<Package>& chosen);

// One line of a basket to store: the product (the basket keeps its barcode), the quantity and
// the unit price.
struct BasketLine {
    dbReference<Product> product;
    double quantity = 0;
    double price = 0;
};
// True when a basket is named exactly name (looked up as a bound value).
bool packageNameTaken(const QString& name);
// Stores a basket named name with lines in order, in the open transaction; the caller
// commits.
dbReference<Package> storePackage(const QString& name, const std::vector<BasketLine>& lines);

// One item of a stored basket: the product's barcode, the unit price and the quantity.
struct PackageLine {
    QString barcode;
    float price = 0;
    float quantity = 0;
};
// The items of basket in their stored order (items that are gone left out).
std::vector<PackageLine> packageLines(dbReference<Package> basket);
