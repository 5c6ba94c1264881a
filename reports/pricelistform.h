// The price list "貨品價格列表" (reports layer): every product's cost, selling price and
// margin with its stock and their values, filtered by category and by ranges of cost,
// selling price, stock and margin, and a bulk change of the selling price of the marked rows
// by a fixed amount. The settings window's "更改貨品價格" opens it.
//
// A definition on the list frame: the grid keeps only each product's object id; a row's
// texts are formed from the record when the row is first shown, printed or exported, so the
// print and the export carry the texts of the screen (the export without the id column).
//
// Every typed bound reaches the engine as a bound value: a category name with a quote finds
// that category, and a bound that is not a finite number is refused with a message and the
// list stays as it was. Each price change is committed at once; the window closes with
// Cancel only, so the caller's rollback finds nothing of it to undo.
#pragma once

#include <QSet>
#include <QString>
#include <memory>

#include "listwindow.h"

class QComboBox;
class QLineEdit;
class QStatusBar;
class QLabel;
class ReportProgress;

class TPriceListForm : public ListWindowForm {
    Q_OBJECT
  public:
    // Maximised, "所有" categories, then the first search.
    explicit TPriceListForm(QWidget* owner);
    ~TPriceListForm() override;

    enum Column {
        colRecord = 0,
        colCategory = 1,
        colName = 2,
        colId = 3,  // the product number, headed by Setting.productID
        colCost = 4,
        colPrice = 5,
        colMargin = 6,
        colQuantity = 7,
        colCostValue = 8,
        colSaleValue = 9,
        colMarginValue = 10,
        columnCount = 11,
    };

    QLineEdit* updatePrice;  // "更改銷售金額:", the amount added; "0" at open
    Action* selectAllAction;  // "全選 Ctrl-A"
    QComboBox* category;     // "所有", then the categories by name
    QLineEdit* purchaseFrom;
    QLineEdit* purchaseTo;
    QLineEdit* saleFrom;
    QLineEdit* saleTo;
    QLineEdit* quantityFrom;
    QLineEdit* quantityTo;
    QLineEdit* profitFrom;
    QLineEdit* profitTo;
    QStatusBar* StatusBar1;
    QLabel* statusPanel;  // the totals line

    // Lists the products that pass the filters and writes the totals line (kept as it was when
    // nothing is listed), reading them on the report runner: its progress shows and Esc stops
    // it. False, with the list untouched, when a range bound is not a number (after a message)
    // or the reading was stopped.
    bool searchPriceList();
    void refreshGrid() override { searchPriceList(); }
    // Adds the amount to the selling price of every marked row, commits, searches again.
    void updateActionExecute() override;
    void selectAllActionExecute();

    // Row marks: a click marks its row alone, Ctrl-click adds or removes it.
    void gridClick(int row, bool control);
    bool isRowSelected(int row) const;
    int selectedRowCount() const;

  protected:
    GridReport printReport() override;

  private:
    void paintMarks();
    // The filters and commands, off while a search reads.
    void enableCommands(bool enabled);

    ReportProgress* m_run;  // the search's progress and "取消 Esc", shown while it runs
    // The product ids of the marked rows.
    QSet<uint32_t> m_marked;
};

// Shows the list modally over owner; it always closes with Cancel (false).
bool openPriceList(QWidget* owner);
