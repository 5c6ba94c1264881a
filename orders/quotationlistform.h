// The quotation list "報價單列表" (orders), on the list window frame: the quotations of a date
// range, newest first, opened in the quotation window to write a new one or change one,
// cancelled and restored, printed with their totals, and turned into a sale through the sale
// screen, after which the quotation converted is cancelled.
//
// Grid 1 of ColWidth (shared with the sales list, which has the same nine columns); columns
// 日期, 類別, 編號, 客戶, 員工, 總數量, 總金額, 己注銷 (the last three right-aligned). Filters:
// the sale category by name, the quotation number (a whole number), the date range (from
// 00:00 of the first day to the end of the last), open or cancelled, the customer number and
// the remark anywhere, all bound values. The status bar counts the quotations listed; the
// print's second subtitle holds the range and the totals of quantity and amount.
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

class TQuotationListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TQuotationListForm(QWidget* owner);

    enum Column { colDate = 1, colCategory = 2, colId = 3, colCustomer = 4, colEmployee = 5,
                  colCount = 6, colAmount = 7, colCancelled = 8 };
    enum Shown { showAll = 0, showOpen = 1, showCancelled = 2 };

    QComboBox* category;  // "所有", then the sale categories in stored order
    QLineEdit* id;
    QDateEdit* fromDate;  // yesterday
    QDateEdit* toDate;    // today
    QComboBox* cancel;    // "所有", "未注銷", "已注銷"
    QLineEdit* customer;
    QLineEdit* remark;
    QStatusBar* StatusBar1;
    QLabel* statusPanel;  // "顯示貨品數量: " and the count
    Action* soAction;     // "轉為銷售 F5"

    // The refresh; does not commit. A quotation number that is not a whole number is
    // refused with a message and the list stays as it was.
    void searchQuotations();
    void refreshGrid() override { searchQuotations(); }
    // A new quotation in the quotation window, preset with the filter's category.
    void insertActionExecute() override;
    // The selected quotation in the quotation window; on OK its header is written back, unless
    // another window cancelled it or turned it into a sale meanwhile (said, rolled back).
    void updateActionExecute() override;
    // "注銷 F4": cancels the selected quotation, or restores a cancelled one, after asking.
    void deleteActionExecute() override;
    // "轉為銷售 F5": the sale screen preset with the quotation; once the sale is saved the
    // quotation is cancelled, otherwise everything the screen took is rolled back. A row that
    // shows the quotation open while another window has since cancelled or sold it is
    // refused with a message.
    void soActionExecute();
    // Refills the category filter and selects "所有".
    void loadCategories();

    // The print's second subtitle: the range and the totals over the listed rows.
    QString printSubtitle() const;

  protected:
    GridReport printReport() override;
};

// The main menu's quotation window: the list with the employee's rights.
void openQuotationList(TMainForm& main);
