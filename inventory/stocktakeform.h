// The stock take "貨品盤點" (inventory), opened from the stock list's "盤點": a count sheet of
// the products of one category (or all), with or without stock, filled from the data
// collector (IR_Read.exe in the base folder, which leaves its readings in data.txt) or from
// the scanning list's StockTake rows, printed, and booked as stock corrections.
//
// The sheet (row 0 the header, the last row the total row):
//   col 0 "ID"        the product's object identifier (1 px)
//   col 1 "類別"      its category's name
//   col 2 "貨品條碼"  barcode
//   col 3 "貨品名稱"  name
//   col 4 "現存量"    stock on hand     } general decimal text; in the total row the sums
//   col 5 "盤點"      counted, from "0" } with two decimals, and in col 2 the number of
//   col 6 "相差"      counted - on hand } product rows, col 1 "總數:"
// The counts live only in the sheet until "調整" books them: one Stock row per product whose
// count differs, the stock moved by the difference, one commit for all.
#pragma once

#include <QString>

#include "ui/form.h"

class Action;
class QComboBox;
class QPushButton;
class StringGrid;
class StringGridView;

class TStockTakeForm : public Form {
    Q_OBJECT
  public:
    // "有存貨" and "所有" categories chosen; the sheet stays empty until the first query.
    explicit TStockTakeForm(QWidget* owner);

    enum Column {
        colProduct = 0,
        colCategory = 1,
        colBarcode = 2,
        colName = 3,
        colStock = 4,
        colCount = 5,
        colDifference = 6,
        columnCount = 7,
    };

    QComboBox* listOption;  // "所有", "有存貨", "無存貨"
    QComboBox* category;    // "所有", then every category name
    QPushButton* queryButton;
    QPushButton* readButton;   // "盤點"
    QPushButton* stockButton;  // "調整"
    QPushButton* printButton;
    QPushButton* helpButton;
    QPushButton* closeButton;
    Action* queryAction;  // "查詢 F2"
    Action* printAction;  // "列印 F11"
    Action* helpAction;   // "說明 F1"
    Action* closeAction;  // "退出 Esc"
    Action* resetAction;  // Ctrl+R: every product's stock to 0
    StringGridView* grid;

    // Rebuilds the sheet from the products of the chosen category and stock option, counts at
    // 0, and commits. None: "沒有資料." and the header row only.
    void queryActionExecute();
    // Adds count to the first product row of barcode (exact, case-sensitive); false when no
    // product row has it.
    bool addCount(const QString& barcode, int count);
    // A fresh query, then the counts of the collector or of the scanning list; barcodes
    // without a row are listed in "找不到條碼".
    void readButtonClick();
    // Books every counted difference as a Stock row after asking, and commits.
    void stockButtonClick();
    void resetActionExecute();
    void printActionExecute();
    void helpActionExecute();
    void closeActionExecute();
    // Sorts the product rows by col; the total row stays last.
    void sortColumn(int col);

    StringGrid& cells();

  private:
    void sumTotals();
    // Counts a barcode that no row of the sheet shows but a product of the shop has (its stock
    // option or its category keeps it off the sheet): the product's row joins the sheet above
    // the total, so what was counted is booked. False when the shop has no such product.
    bool addUnlistedCount(const QString& barcode, int count);
};

// Opens the stock take modally over owner, as the stock list's "盤點" does.
void openStockTake(QWidget* owner);
