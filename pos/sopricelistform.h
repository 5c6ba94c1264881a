// The sale search by unit price "貨品存貨報表" (point of sale): when a customer brings goods back
// and only the price paid is known, it lists the sales of a date range (365 days back to the
// end of today at first) that are not voided and hold a line sold at that price (within 0.01),
// optionally only lines of a product category. The sale-return window opens it modally and
// takes the sale the user clicks.
//
// The grid, one row per sale, newest first (widths from the sales list's ColWidth grid 1,
// never written here):
//   col 0 "ID"      the SaleOrder's object identifier (1 px)
//   col 1 "日期"    transDate as "YYYY/MM/DD hh:mm"
//   col 2 "類別"    sale category name
//   col 3 "編號"    sale number
//   col 4 "客戶"    customer id, a blank, name
//   col 5 "員工"    employee name
//   col 6 "總數量"  sum of the quantities of all the sale's lines
//   col 7 "總金額"  sum of quantity x price of all the sale's lines
// A click on a header sorts the rows by that column; a click on a data cell closes the window
// with mrOk, the chosen sale in column 0 of the selection's top row (chosenSale). The window
// only reads: it commits nothing.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;

class TSOPriceListForm : public ListWindowForm {
    Q_OBJECT
  public:
    // Builds the window with its start values; runs no search.
    explicit TSOPriceListForm(QWidget* owner);

    enum Column {
        colRecord = 0,
        colDate = 1,
        colCategory = 2,
        colNumber = 3,
        colCustomer = 4,
        colEmployee = 5,
        colQuantity = 6,
        colAmount = 7,
        columnCount = 8,
    };

    QDateTimeEdit* fromDate;
    QDateTimeEdit* toDate;
    QComboBox* category;  // "所有", then the product categories by name
    QLineEdit* price;
    Action* queryAction;  // the frame's insertAction, "查詢 F2"
    Action* exitAction;   // the frame's closeAction, "退出 Esc"

    // The sale of the selection's top data row; null when there is none.
    dbReference<SaleOrder> chosenSale() const;

    // The search (F2, Enter in price). An empty or unreadable price is refused with a message
    // and the rows stay as they were.
    void refreshGrid() override;
    void queryActionExecute() { refreshGrid(); }
    void insertActionExecute() override { refreshGrid(); }
    void gridClick(int col, int row);
    void gridSort(int col);

  protected:
    GridReport printReport() override;

  private:
    int sortedCol = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};
