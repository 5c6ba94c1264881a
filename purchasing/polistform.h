// The purchase-order list "採購貨品列表" (purchasing), on the list window frame: the orders of
// a date range, newest first, by category, number, remark and state. New orders and changes
// go through the order editor (poform.h) and are stored, with what they do to the drawer
// balance, by the functions of purchaseorders.h; "注銷 F4" voids an order or restores a voided
// one. The main menu's "採購貨品 F4" opens it; nothing uses it as a picker.
//
// Grid 3 of ColWidth; columns 日期, 類別, 編號, 供應商名稱, then 採購數量, 存入數量, 總金額 and
// 己注銷 right-aligned. No total row: the status bar counts the orders and the print's third
// header line carries the range and the sums. Every filter is a bound value; a number that is
// not whole is refused with a message. "未存入" lists every order still short of a received
// quantity, whatever the other filters say.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QStatusBar;
class TMainForm;
class TPOForm;

class TPOListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TPOListForm(QWidget* owner);

    enum Column {
        colRecord = 0,
        colDate,
        colCategory,
        colNumber,
        colSupplier,
        colOrdered,
        colReceived,
        colAmount,
        colCancel,
        columnCount
    };
    // Items of `cancel`.
    enum StateFilter { showAll = 0, showValid, showVoided, showNotReceived };

    QComboBox* category;  // "所有", then the purchase-order categories in stored order
    QLineEdit* id;
    QDateEdit* fromDate;  // 30 days before the window was built
    QDateEdit* toDate;    // the day it was built
    QLineEdit* remark;
    QComboBox* cancel;  // "所有", "未注銷", "已注銷", "未存入"
    QStatusBar* StatusBar1;
    QLabel* statusPanel;

    // Lists the orders of the filters; false, the list as it was, after a message when the
    // number filter is not a whole number.
    bool queryOrders();
    void refreshGrid() override { queryOrders(); }
    // Refills the category filter and selects item position (0: "所有").
    void loadCategories(int position = 0);

    // A new order, a change of the selected one, its void or restore. A change whose order
    // another window voided or purged, or whose sale link it dropped, while the editor was
    // open is refused with the reason and rolled back.
    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;

  protected:
    // The range and the sums of ordered quantities and amounts as the third header line.
    GridReport printReport() override;

  private:
    // After the editor reported a category change.
    void followEditorCategories(const TPOForm& editor);
};

// The row texts of an order (columns 1 and up).
QStringList purchaseOrderRowTexts(const PurchaseOrder& order);

// The main menu's purchase window: the list with the employee's rights.
void openPurchaseOrderList(TMainForm& main);
