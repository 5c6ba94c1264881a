// The stock-correction list "存貨更正列表" (inventory), the main menu's stock window: the
// Stock rows of a date range, newest first, filtered by a part of the product's code,
// barcode or name; new corrections through TStockForm, deletes that take the correction
// back out of the stock, printing, a workbook export, and stock taking ("盤點").
//
// The grid (ColWidth grid 4 keeps its widths; no total row):
//   col 0 "ID"               the Stock row's object identifier (1 px)
//   col 1 "日期"             transDate, YYYY/MM/DD
//   col 2 "員工"             the employee's number; empty for none
//   col 3 Setting.productID  Product.id
//   col 4 "貨品名稱"         Product.name
//   col 5 "備註"             remark
//   col 6 "加減"             quantity           } formatMoney2dp
//   col 7 "價格"             averagePrice       }
//   col 8 "現存"             the product's stock today }
// Every change is committed when it is done: insert and delete end with queryStocks, which
// commits; printing commits before the preview; closing commits the column widths. Insert,
// delete, print, export and the widths do nothing while actionPanel is hidden.
#pragma once

#include <QString>
#include <functional>

#include "listwindow.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class TMainForm;

class TStockListForm : public ListWindowForm {
    Q_OBJECT
  public:
    // Maximised, the range from 30 days ago to today, the kept column widths (the design
    // widths stored when there are none), then queryStocks.
    explicit TStockListForm(QWidget* owner);

    enum Column {
        colRecord = 0,
        colDate = 1,
        colEmployee = 2,
        colId = 3,
        colName = 4,
        colRemark = 5,
        colQuantity = 6,
        colCost = 7,
        colStock = 8,
        columnCount = 9,
    };

    // The frame's actions ("輸出 F5" for export; updateAction has no command and no button)
    // and the stock take:
    QPushButton* readButton;  // "盤點"
    QDateEdit* fromDate;
    QDateEdit* toDate;
    QLabel* productID;
    QLineEdit* id;
    QLineEdit* barcode;
    QLineEdit* name;

    // Lists the corrections from 00:00 of fromDate to the end of toDate that match the last
    // non-empty filter of id, barcode and name (a part of the product's field, matched
    // literally), newest first, and commits.
    void queryStocks();
    void refreshGrid() override { queryStocks(); }
    void insertActionExecute() override;
    // Takes the selected correction back out of its product's stock after asking; when that
    // leaves the stock at zero the average cost starts again from the purchase price.
    void deleteActionExecute() override;
    void readButtonClick();

  private:
    bool managing() const { return !isPicker(); }
};

// Opens the list from the main menu with the insert and delete actions by the employee's
// rights. Registered with the main window as its stock window.
void openStockList(TMainForm& main);

// Stock taking opens over the list from "盤點"; the stock-take window installs its opener
// here (an empty one removes it). Without one the button only lists the corrections again.
using StockTakeWindowOpener = std::function<void(QWidget* owner)>;
void setStockTakeWindowOpener(StockTakeWindowOpener opener);
