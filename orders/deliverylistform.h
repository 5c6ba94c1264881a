// The delivery list "送貨單列表" (orders), on the list window frame: the delivery notes of
// sales that are not voided, by the sale's date, by default only those not yet completed,
// with the balance still to collect and its total. From it a note is completed (the delivery
// note window opened on the stored note; completeDelivery of deliveries.h stores it), the
// notes of several deliveries print in one go, and the product order report totals the
// quantities of the listed deliveries per product. Deliveries are made at the sale screen
// only: no insert, no delete, never a picker.
//
// Grid 10 of ColWidth; columns 送貨日期, 送貨編號, 銷售日期, 銷售編號, 送貨類別, 客戶編號,
// 客戶名稱, 完成, 送貨時段, 完成日期, 應收, all drawn and printed left-aligned. Filters: the
// number (a bound whole number; it overrides the category, which overrides the period), the
// sale's date range (00:00 of the first day to 23:59:59.999 of the last), category and
// period by name, the customer's number (bound), and "只列出未完成".
//
// Rows are marked for the batch printing with the list frame's marks: the marked rows are
// the notes it prints, and the selected row is drawn apart from them.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class TDeliveryForm;
class TListForm;
class TMainForm;

class TDeliveryListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TDeliveryListForm(QWidget* owner);

    enum Column {
        colTransDate = 1,
        colNumber = 2,
        colSaleDate = 3,
        colSaleNumber = 4,
        colCategory = 5,
        colCustomerId = 6,
        colCustomerName = 7,
        colDone = 8,
        colPeriod = 9,
        colCompleteDate = 10,
        colBalance = 11,
    };

    QLineEdit* id;
    QDateEdit* fromDate;  // toDate - 30 days
    QDateEdit* toDate;    // today + Setting.deliveryDay
    QComboBox* category;  // "所有" and every DeliveryCategory
    QComboBox* period;    // "所有" and every DeliveryPeriod
    QLineEdit* customer;
    QCheckBox* notComplete;
    QLabel* totalAR;      // "應收金額: " and the balances of the notes not completed
    QPushButton* bathPrintButton;
    QPushButton* reportButton;

    // The list's refresh (queryDeliveries); commits.
    void refreshGrid() override;
    void queryDeliveries() { refreshGrid(); }
    // Opens the selected note; completes it on "完成送貨". A note another window removed,
    // completed or whose sale it voided or removed while the editor was open is refused with
    // the reason, nothing of the editor written. Commits whatever the result.
    void updateActionExecute() override;
    // Prints the notes of the marked rows, or of every row after "列印全部嗎?".
    void bathPrintButtonClick();
    // The product order report "貨品訂貨報表"; report, when given, sees the window before it is
    // shown (tests read it there).
    void reportButtonClick();
    // The rows of that report into grid, under its titles in row 0: per product the total
    // quantity over the listed deliveries (in the order of the products' object identifiers,
    // only totals above 0), then the total row. False, grid untouched, when the shop has no
    // product.
    bool fillProductOrderReport(StringGrid& grid);
    void notCompleteClick();

    // The stored note ref into editor, as the update and the batch printing show it.
    void loadDelivery(TDeliveryForm& editor, dbReference<Delivery> ref);
    // Reloads the category filter ("所有" and every category).
    void loadCategories();

  protected:
    GridReport printReport() override;
};

// The main menu's delivery window: the list with the employee's rights.
void openDeliveryList(TMainForm& main);
