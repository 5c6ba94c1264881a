// The bundle offers ("組合折扣", inventory): the list "組合折扣列表" that the settings window's
// "組合折扣設定" opens, and the editor "組合折扣資料" of one offer.
//
// An offer (PackageDiscount) has a number, a name and its conditions (DiscountItem), each a
// quantity of one product, or of any product of one category, at a unit price. A new offer
// is numbered one above the highest so far (packageDiscountFirstId for the first); the sale
// screen tries offers from the highest number down. The conditions are rewritten from the
// editor's grid whenever the offer is saved, and removed with it.
//
// The editor's grid (itemList), whose quantity and price cells may be typed over:
//   col 0 "ID"        the product's object identifier, "0" for any product of the category
//   col 1 "類別"      category name
//   col 2 "貨品名稱"  product name, or "任何貨品"
//   col 3 "數量"      quantity
//   col 4 "單價"      unit price
//   col 5 "總金額"    quantity × unit price, as it was when the row was added
//
// Each list command ends the transaction it used: a stored offer commits, a cancelled editor
// rolls back, a delete commits.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "reference.h"
#include "ui/form.h"

class Action;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
class StringGrid;
class StringGridView;
struct PackageDiscount;
struct Product;
struct ProductCategory;

// The text "任何貨品": a condition on any product of a category.
extern const QString anyProductText;

class TDiscountForm : public Form {
    Q_OBJECT
  public:
    enum Column { colProduct, colCategory, colName, colQuantity, colPrice, colAmount, columnCount };

    // The categories in stored order, the first chosen; no rows; quantity "1", price "0".
    explicit TDiscountForm(QWidget* owner);

    QLineEdit* name;  // "組合名稱:"
    QLineEdit* id;    // "編號:", upper case
    QComboBox* category;
    QLineEdit* product;  // read only: the next row's product, or "任何貨品"
    QLineEdit* quantity;
    QLineEdit* price;
    QLineEdit* totalQuantity;  // "總數量:", read only
    QLineEdit* totalAmount;    // "總金額:", read only
    QPushButton* selectButton;      // "選擇"
    QPushButton* insertItemButton;  // "加入"
    QPushButton* deleteItemButton;  // "刪除", hint "減貨品"
    QPushButton* saveButton;
    QPushButton* cancelButton;
    QPushButton* helpButton;
    Action* saveAction;    // "儲存 F4"
    Action* cancelAction;  // "取消 Esc"
    Action* helpAction;    // "說明 F1"
    StringGridView* itemList;

    // Record to editor: number, name, one row per condition; totals.
    void loadPackageDiscount(const PackageDiscount& offer);
    // Editor to record: number and name; the record's conditions removed from the database
    // and rewritten from the rows. The texts are the editor's own; the record is to be stored
    // while the editor lives. Run only after saveActionExecute has accepted the rows.
    void storePackageDiscount(PackageDiscount& offer);
    // The sums of the quantity and amount columns.
    void updateDiscountTotals();

    // The product picker: the chosen product becomes the next row's, with its category fixed;
    // cancelled, the next row is for any product of the chosen category.
    void selectButtonClick();
    // A row from the entry fields; a quantity or price that is not a number is refused first.
    void insertItemButtonClick();
    void deleteItemButtonClick();
    // Checks the rows, the name, the number and every row's category, product and numbers;
    // closes with OK when all are sound.
    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();

    dbReference<Product> chosenProduct() const { return m_product; }
    StringGrid& items();

  private:
    void chooseProduct(const dbReference<Product>& chosen);
    // The stored category named text among the editor's categories; null when none.
    dbReference<ProductCategory> categoryNamed(const QString& text) const;
    // The message for the first row that cannot be stored; empty when all can.
    QString rowProblem(int row) const;

    dbReference<Product> m_product;
    std::vector<dbReference<ProductCategory>> m_categories;
    QByteArray m_nameText;
};

class TDiscountListForm : public ListWindowForm {
    Q_OBJECT
  public:
    // Maximised; lists the offers: "ID" (object identifier), "編號", "名稱", the newest number
    // first. A double click on the grid is the update action.
    explicit TDiscountListForm(QWidget* owner);

    void refreshGrid() override;
    void fillDiscountList() { refreshGrid(); }
    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;
};

// The settings window's "組合折扣設定": shows the list over owner; false (nothing to confirm).
bool openDiscountList(QWidget* owner);
