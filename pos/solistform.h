// The sales list "銷售貨品列表" (point of sale), on the list window frame: the record book of
// stored sales. The main menu opens it with its commands: copy a sale into a new one, edit a
// sale's header, void or restore a sale (salevoid.cpp), export, import (salesimport.cpp) and
// print the list. Other windows open it with actionPanel hidden as a sale picker.
//
// Filters: the date range (fromDate at 00:00 through the last millisecond of toDate,
// yesterday and today at first), the sale category by name, the sale number, the customer's id exactly, a
// part of the remark, and voided or not. Every typed text reaches the query as a bound value
// and is matched literally. Newest sale first.
//
// The grid (ColWidth grid 1 keeps its widths), one row per sale, no total row (the status bar
// counts the rows; the printout's subtitle adds the two sums up):
//   col 0 "ID"      the SaleOrder's object identifier (1 px)
//   col 1 "日期"    transDate as "YYYY/MM/DD hh:mm"
//   col 2 "類別"    category name
//   col 3 "編號"    sale number
//   col 4 "客戶"    customer id, a blank, name
//   col 5 "員工"    employee name
//   col 6 "總數量"  sum of the line quantities, formatMoney2dp
//   col 7 "總金額"  sum of quantity x price, shop decimals (discount and received not used)
//   col 8 "己注銷"  "是" / "否"
//
// Picker protocol. The caller may set the filters, hides actionPanel, calls querySales() and
// shows the window modally; on mrOk the sale is the object identifier in column 0 of the
// selection's top row. In picker mode Enter or a double click on a data row closes with mrOk
// (the quotation's history view reads nothing from it) and closing stores no widths. A
// picker only picks: the copy, header edit, void, export, import and print commands work
// only while actionPanel is shown.
#pragma once

#include <QString>

#include "model.h"

#include "listwindow.h"

class Action;
class FileDialog;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QStatusBar;
class QWidget;

class TSOListForm : public ListWindowForm {
    Q_OBJECT
  public:
    // Builds the window on the list frame, fills the filters and lists the sales.
    explicit TSOListForm(QWidget* owner);

    enum Column {
        colRecord = 0,
        colDate = 1,
        colCategory = 2,
        colNumber = 3,
        colCustomer = 4,
        colEmployee = 5,
        colQuantity = 6,
        colAmount = 7,
        colCancel = 8,
        columnCount = 9,
    };
    // Items of `cancel`.
    enum CancelFilter { showAll = 0, showValid = 1, showVoided = 2 };

    // The frame's actions are "複製加入 F2", "更改 F3", "注銷 F4", "匯出 F5", "列印 F11", "說明 F1",
    // "關閉 Esc"; this list adds:
    Action* importAction;     // "匯入 F6"
    FileDialog* OpenDialog1;  // the workbook of the import

    QComboBox* category;  // "所有", then the sale categories in stored order
    QLineEdit* id;
    QDateEdit* fromDate;
    QDateEdit* toDate;
    QComboBox* cancel;  // "所有", "未注銷", "已注銷"
    QLineEdit* customer;
    QLineEdit* remark;
    QStatusBar* StatusBar1;
    QLabel* statusPanel;

    // Lists the sales of the filters and counts them in the status bar. A sale number that is
    // not a whole number is refused with a message and the list stays as it was; false then.
    bool querySales();
    void refreshGrid() override { querySales(); }
    // The sale of the selection's top data row; null when no data row is selected.
    dbReference<SaleOrder> selectedSale() const;
    // Refills the category filter ("所有" and the categories) on item 0.
    void loadCategories();

    // Copy into a new sale (F2), header edit (F3), void or restore (F4): salevoid.cpp.
    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;
    // The import of sales from a workbook (F6): salesimport.cpp. Importing adds sales: the
    // main menu enables it with insertAction, by the add right.
    void importActionExecute();

  protected:
    // The range and the sums of quantity and amount as the third header line.
    GridReport printReport() override;

  private:
    bool managing() const { return !isPicker(); }
    // The voiding and restoring of salevoid.cpp, after the selection was checked.
    void voidSale(dbReference<SaleOrder> ref);
    void restoreSale(dbReference<SaleOrder> ref);
    // Opens the drawer, lists the sales again on ref and commits.
    void finishDrawerCommand(dbReference<SaleOrder> ref);
};

// The nine columns of the sales list (1 to 8), which the quotation list shows too: grid 1
// keeps the widths of both.
std::vector<ListColumn> saleListColumns();
// The third header line of the sales and the quotation list's print: "由" from "至" to, then
// the sums of the quantity and the amount columns over the record rows.
QString saleListSubtitle(const StringGrid& grid, int quantityCol, int amountCol, const QDate& from,
                         const QDate& to);

// The customer column's text ("id name"; empty for none) and the employee column's text.
QString saleCustomerText(dbReference<Customer> customer);
QString saleEmployeeText(dbReference<Employee> employee);
// The texts of the list's row for sale (its object identifier ref), columns 0 to 8.
QStringList saleRowTexts(dbReference<SaleOrder> ref, const SaleOrder& sale);
