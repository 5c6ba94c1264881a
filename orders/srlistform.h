// The sale return list "退貨列表" (orders), on the list window frame: the stored returns of a
// date range, newest first, and where returns are created, changed and deleted through the
// return window (srform.h). The money side goes through salereturns.h in the same
// transaction: a stored return takes its amount out of the drawer balance and the sale's
// customer's points, a change moves both by the difference, a delete gives both back with
// the goods' stock and cost; each ends with a commit, or a rollback when nothing was stored.
//
// Grid 13 of ColWidth; columns 退貨日期, 銷售日期, 銷售類別, 銷售編號, 客戶名稱 ("非客戶" for a sale
// without customer), 總數量 and 總金額 (right-aligned). Filters: the date range, the sale number
// (a whole number) and the remark anywhere, both bound values. The status bar counts the
// rows; the print's second subtitle holds the range and the two sums.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QStatusBar;
class TMainForm;

class TSRListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TSRListForm(QWidget* owner);

    enum Column {
        colReturnDate = 1,
        colSaleDate = 2,
        colCategory = 3,
        colSaleNumber = 4,
        colCustomer = 5,
        colQuantity = 6,
        colAmount = 7,
    };

    QDateEdit* fromDate;  // today minus 30 days
    QDateEdit* toDate;    // today
    QLineEdit* id;        // the sale number
    QLineEdit* remark;
    QStatusBar* StatusBar1;
    QLabel* statusPanel;  // "顯示貨品數量: " and the row count

    // The returns of the filters, newest first. A sale number that is no whole number is
    // refused with a message and the list stays as it was.
    void queryReturns();
    void refreshGrid() override { queryReturns(); }
    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;

  protected:
    GridReport printReport() override;

  private:
    // Selects the row of ref when it is listed.
    void selectReturn(dbReference<SaleReturn> ref);

    double m_totalQuantity = 0;
    double m_totalAmount = 0;
};

// The main menu's returns window: the list with the employee's rights.
void openSaleReturnList(TMainForm& main);
