// The supplier list "供應商列表" (purchasing), on the list window frame: suppliers by category,
// number and name, added, changed and deleted through the supplier card. The main menu opens
// it to keep suppliers; the purchase-order editor opens it as its supplier picker and takes
// the new-supplier card from here (both installed into supplierwindows.h).
//
// Grid 6 of ColWidth; columns 類別, 編號, 名稱, 聯絡人, 電話, 電郵, all left-aligned. Filters:
// the category by name ("所有": every one), the number and the name anywhere; all bound
// values. Table order; removed suppliers are listed like the others.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QComboBox;
class QLineEdit;
class TMainForm;
class TSupplierForm;

class TSupplierListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TSupplierListForm(QWidget* owner);

    enum Column { colCategory = 1, colId = 2, colName = 3, colPerson = 4, colTelephone = 5, colEmail = 6 };

    QComboBox* category;  // "所有", then the categories in stored order
    QLineEdit* id;        // upper case
    QLineEdit* name;

    void refreshGrid() override;
    // Through the card, as long as it is saved with a taken number or data it refuses;
    // commits what was stored, rolls back otherwise (categories changed in the card
    // included).
    void insertActionExecute() override;
    void updateActionExecute() override;
    // Refused while a purchase order names the supplier ("有這供應商採購記錄, 不能刪除.").
    void deleteActionExecute() override;

    // Refills the category filter and selects position (0: "所有").
    void loadCategories(int position = 0);
};

// Stores the supplier of an OK'd card as a new supplier: a taken number ("供應商編號已存在")
// or data the card refuses leave it unstored (null); otherwise the supplier is inserted and
// its category's next number advanced, in the open transaction, not committed.
dbReference<Supplier> insertSupplierFromCard(TSupplierForm& card);

// The list as a picker over owner; the chosen supplier, null when none was chosen.
dbReference<Supplier> pickSupplierFromList(QWidget* owner);
// A new supplier through the card over owner, stored uncommitted; null when given up.
dbReference<Supplier> newSupplierByCard(QWidget* owner);

// The main menu's supplier window: the list with the employee's rights.
void openSupplierList(TMainForm& main);
