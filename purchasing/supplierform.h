// The supplier card "供應商表格" (purchasing): one supplier with its category, contact fields,
// default purchase-order category, removed flag and remark. From the card the user also keeps
// the supplier categories and the purchase-order categories, opens the supplier's e-mail and
// web site and its purchase report.
//
// The card never stores the supplier. Its caller shows a stored one (showSupplier) or, for a
// new one, may preselect a category and run categoryChange, which proposes the number; after
// OK it calls readSupplier, which checks the card and fills a Supplier whose texts live in
// the card's textBuffer, and inserts or updates that record before the card goes. Categories
// added, changed or deleted in the card are written at once into the caller's open
// transaction, so the caller's commit or rollback takes them with the supplier;
// categoriesChanged tells the caller to rebuild its supplier-category filter.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "zenka.h"

#include "ui/action.h"
#include "ui/form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TSupplierForm : public Form {
    Q_OBJECT
  public:
    explicit TSupplierForm(QWidget* owner);

    // Both combo boxes list their table's records in stored order: an item's index is the
    // record's row in a select-all.
    QComboBox* category;  // SupplierCategory; nothing chosen for a new supplier
    QPushButton* addCat;
    QPushButton* editCat;
    QPushButton* deleteCat;
    QLineEdit* name;
    QLineEdit* id;  // upper case
    QLineEdit* address1;
    QLineEdit* address2;
    QLineEdit* address3;
    QLineEdit* address4;
    QLineEdit* telephone;
    QLineEdit* fax;
    QCheckBox* removed;
    QLineEdit* person;
    QLineEdit* email;
    QPushButton* mailButton;
    QLineEdit* website;  // "http://" on a new card
    QPushButton* websiteButton;
    QPlainTextEdit* remark;
    QComboBox* poCategory;  // PurchaseOrderCategory; the first one chosen when there is one
    QPushButton* poCategoryInsertButton;
    QPushButton* poCategoryUpdateButton;
    QPushButton* poCategoryDeleteButton;
    QPushButton* productButton;  // "供應商貨品報表": callers hide it without report rights
    QPushButton* uSave;
    QPushButton* uCancel;
    QPushButton* helpButton;
    Action* saveAction;    // "儲存 F4": OK, nothing checked
    Action* cancelAction;  // "取消 Esc"
    Action* helpAction;    // "說明 F1"

    // The texts of the record readSupplier filled; they live as long as the card.
    zenkaBuffer textBuffer;
    // The supplier showSupplier put on the card; null for a new supplier.
    dbReference<Supplier> shownSupplier;
    // Set once the card added, changed or deleted a supplier category.
    bool categoriesChanged = false;

    void showSupplier(dbReference<Supplier> ref);
    // Checks the card and fills s: false after the card's message ("類別錯誤", "名稱錯誤",
    // "供應商錯誤"), s then untouched. Texts are kept as typed; no default purchase-order
    // category chosen stores null.
    bool readSupplier(Supplier& s);
    // A change of either combo box: a new supplier is proposed the chosen category's prefix
    // and next number; a shown supplier's number is never changed.
    void categoryChange();
    dbReference<SupplierCategory> selectedCategory() const;

    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    void poCategoryInsertButtonClick();
    void poCategoryUpdateButtonClick();
    void poCategoryDeleteButtonClick();
    void productButtonClick();
    void mailButtonClick();
    void websiteButtonClick();
    void helpActionExecute();

  private:
    void loadCategories();    // no item chosen
    void loadPoCategories();  // no item chosen
};
