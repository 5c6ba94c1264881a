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

#include "reference.h"
#include "ui/form.h"

class Action;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class StringGrid;
class StringGridView;
struct Package;

class TPackageListForm : public Form {
    Q_OBJECT
  public:
    // The four columns, maximised; the grid holds its header row only.
    explicit TPackageListForm(QWidget* owner);

    QWidget* actionPanel;
    QLabel* Label1;
    QLineEdit* name;  // the name filter
    QLabel* Label2;
    QPushButton* selectButton;  // "選擇"
    QPushButton* deleteButton;  // "刪除"
    QPushButton* closeButton;
    Action* closeAction;  // "關閉 Esc"
    StringGridView* grid;

    // Lists the baskets whose name holds the trimmed filter (matched literally), by name. When
    // none does: "沒有套裝記錄." and the grid stays as it was. Returns the number found.
    int queryPackages();
    // Enter lists the baskets; when exactly one is found the window closes with mrOk.
    bool nameKeyPress(QKeyEvent& event);
    // Enter on a selected data row closes with mrOk.
    bool gridKeyPress(QKeyEvent& event);
    // "選擇" and a double click on the grid: mrOk with a data row selected.
    void selectButtonClick();
    // Deletes the selected basket and its lines after asking, and commits.
    void deleteButtonClick();
    void closeActionExecute();

    // The basket of the selection's top row; null when no data row is selected.
    dbReference<Package> chosenPackage();
    StringGrid& cells();
};

// The picker as the sale screen and the quotation window use it: the list over owner, its
// delete button only when mayDelete (the caller's document has no lines yet). True, with
// chosen set, when a basket was chosen.
bool pickPackage(QWidget* owner, bool mayDelete, dbReference<Package>& chosen);
