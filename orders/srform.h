// The sale return window "退貨表格" (deliveries, returns, quotations): goods of one earlier
// sale brought back, entered new or changed after they were stored. The return list opens
// it and stores the return.
//
// The user picks a sale that is not void (from the sales list, or by the unit price paid),
// returns quantities of its lines, changes or deletes return lines, sets the return date and
// a remark, and saves. Every return line is a ReturnItem stored at once, its goods back in
// stock at once at the sold line's cost (salereturns.h); the window never commits, and
// closing it without a save rolls all of that back. After a save (mrOk) the list calls
// fillReturnFromForm, stores the return and settles the drawer and the points from the
// stored lines.
//
// What may be returned is checked when a line is entered or changed, and again by the save,
// against everything the sale's returns take of each product at each unit price. The save
// also refuses a sale voided, or a return deleted, by another window since. A sale whose
// delivery note is not completed is refused when it is chosen.
//
// Grids saleList (the sale's lines) and itemList (the return lines), 8 columns each, row 0
// the titles:
//   0 "ID" (object id of the SaleItem / ReturnItem, 1 px)   1 Setting.productID: product
//   number   2 "貨品名稱"   3 Setting.productUnit: unit   4 "數量"   5 "單價": the product's
//   list price now   6 "總金額": quantity x list price   7 "實收": quantity x the price paid
// Their widths are the sale screen's ColWidth grid 0: the window reads them and writes back
// only the rows of its own eight columns.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "zenka.h"

#include <QDateTime>
#include <QTime>
#include <memory>
#include <vector>

#include "ui/action.h"
#include "ui/form.h"

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class StringGrid;
class StringGridView;

class TSRForm : public Form {
    Q_OBJECT
  public:
    enum Column {
        colId = 0,
        colCode = 1,
        colName = 2,
        colUnit = 3,
        colQuantity = 4,
        colListPrice = 5,
        colListAmount = 6,
        colPaid = 7,
        columnCount = 8,
    };

    explicit TSRForm(QWidget* owner);
    ~TSRForm() override;

    // --- the sale ---
    StringGridView* saleListView;
    StringGrid* saleList;
    QLineEdit* id;  // the sale number
    QPushButton* selectSOButton;
    QPushButton* priceButton;
    QLineEdit* category;
    QLineEdit* payMethod;
    QDateEdit* saleDate;
    QLineEdit* customerId;
    QLineEdit* customer;
    QPushButton* returnButton;
    // --- the return ---
    StringGridView* itemListView;
    StringGrid* itemList;
    QPushButton* deleteItemButton;
    QPushButton* updateItemButton;
    QDateEdit* transDate;  // the day; the time of day is kept beside it
    QPlainTextEdit* remark;
    QLineEdit* totalCount;
    QLineEdit* totalAmount;
    // --- actions ---
    Action* saveAction;
    Action* cancelAction;
    Action* printAction;
    Action* helpAction;

    // --- state ---
    dbReference<SaleOrder> saleRef;
    dbReference<Customer> customerRef;
    // The stored return being changed; null for a new one. Set by the caller.
    dbReference<SaleReturn> returnRef;
    bool saved = false;
    std::unique_ptr<zenkaBuffer> textBuffer;  // the remark put into the record

    // Loads a stored return: its sale, date, remark and lines.
    void showReturn(const SaleReturn& record);
    // Writes the window into record: the sale, the date, the remark and the lines in grid
    // order. Always true.
    bool fillReturnFromForm(SaleReturn& record);
    // Shows a sale's header and lines; the return lines stay.
    void showSaleForReturn(dbReference<SaleOrder> sale);
    // Shows a customer's number and name; a null one clears them.
    void showReturnCustomer(dbReference<Customer> customer);

    // The return lines in grid order, and their stored records.
    std::vector<dbReference<ReturnItem>> lineRefs() const;
    int lineCount() const;
    // The return's date and time as the window holds them.
    QDateTime returnDateTime() const;
    void setReturnDateTime(const QDateTime& moment);

    void saveActionExecute();
    void cancelActionExecute();
    void printActionExecute();
    void helpActionExecute();
    void selectSOButtonClick();
    void priceButtonClick();
    // Returns a quantity of the selected sale line (also a double click on saleList).
    void returnButtonClick();
    // Changes the selected return line's quantity (also a double click on itemList).
    void updateItemButtonClick();
    void deleteItemButtonClick();

  protected:
    void FormClose(bool& keepOpen) override;

  private:
    void buildControls();
    void setUpGrid(StringGrid& grid);
    // The checks before a sale is taken: no return lines yet is asked by the callers; then
    // the open delivery and the question about earlier returns. True when sale may be used.
    bool acceptSale(dbReference<SaleOrder> sale);
    void writeLineCells(StringGrid& grid, int row, uint32_t id, float quantity, float paid,
                        dbReference<Product> product);
    void appendReturnRow(dbReference<ReturnItem> ref);
    // The totals as the sums over the stored return lines.
    void refreshTotals();
    // Whether the window's lines with line (its quantity changed, or added when ref is
    // null) stay within the sale, after a message when not.
    bool lineWithinSale(const ReturnItem& line, dbReference<ReturnItem> replacing);

    QTime m_time;  // the time of day of the return's date
};
