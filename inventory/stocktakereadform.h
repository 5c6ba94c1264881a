// The stock-take scanning list "列表" (inventory): counted barcodes collected without the data
// collector. Each reading, scanned or typed into barcode (with an optional comma and a
// count) or imported from a workbook (.xls) or a text file (.csv, .txt, ...), becomes a
// StockTake row at once and is committed, so readings survive closing the window and the
// program. The stock take opens this window and, after "開始盤點 F4" (mrOk), adds up every
// StockTake row into its count sheet; the rows stay until "清除資料 F5" removes them.
//
// The grid lists the readings of this opening only: "條碼" (150 px), "數量" (50 px).
// quantity shows the total count of every StockTake row, quantityC the total read since the
// window opened.
#pragma once

#include <QString>
#include <cstdint>

#include "ui/form.h"

class Action;
class FileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class StringGrid;
class StringGridView;

class TStockTakeReadForm : public Form {
    Q_OBJECT
  public:
    explicit TStockTakeReadForm(QWidget* owner);

    QLineEdit* barcode;  // upper case as typed
    QLabel* title;       // "共讀入數量:"
    QLabel* quantity;
    QLabel* Label1;  // "現讀入數量:"
    QLabel* quantityC;
    QPushButton* selectButton;
    QPushButton* XiButton1;
    QPushButton* ImportButton;  // "匯入"
    QPushButton* printButton;
    QPushButton* closeButton;
    Action* selectAction;  // "開始盤點 F4": mrOk
    Action* clearAction;   // "清除資料 F5"
    Action* printAction;   // "列印 F11"
    Action* closeAction;   // "關閉 Esc": mrCancel
    StringGridView* grid;
    FileDialog* OpenDialog1;

    // Enter in barcode: stores the reading typed there. A count after the comma that is not
    // a whole number is refused with the conversion message and nothing is stored; one above
    // what a quantity takes is asked about ("數量是否<count>嗎?"), and on no the box keeps
    // the code and its comma and nothing is stored.
    bool barcodeKeyPress(QKeyEvent& event);
    // Imports the readings of a chosen file. A count that is not a whole number stops the
    // import with the conversion message; the readings before it stay stored.
    void ImportButtonClick();
    // Asks "清除所有資料", then removes every StockTake row.
    void clearActionExecute();
    void printActionExecute();

    StringGrid& cells();

  protected:
    void FormShow() override;

  private:
    // Stores one reading (not committed), lists it and counts it.
    void addReading(const QString& code, int32_t count);
    void importWorkbook(const QString& fileName);
    void importText(const QString& fileName);
    void showTotals();

    int64_t m_total = 0;    // every StockTake row
    int64_t m_current = 0;  // read since the window opened
};
