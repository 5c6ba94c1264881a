// The product report window "貨品報表" (reports layer): one product's in/out report with its
// running stock and its lists of purchases, sales, stock corrections and returns over a date
// range, on the report frame with a top panel of its own (range, product, picker) and a bar
// of the five reports. A double click on a cost of the sales list corrects that sale line's
// cost, the window's one write.
//
// Opened by the product card on the card's product. The card may hold changes of its own in
// the open transaction (categories, units, quantity breaks): while it does, the window
// leaves that transaction to the card, ending its reads without a commit and storing a cost
// correction with the card's changes, so the card's cancel undoes it too; with nothing
// pending each read and each correction ends with a commit of its own.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportframe.h"

class FileDialog;
class QLineEdit;

class TProductReportForm : public ReportFrame {
    Q_OBJECT
  public:
    explicit TProductReportForm(QWidget* owner);
    ~TProductReportForm() override;

    QWidget* Panel2;
    // The range: from 00:00 thirty days back through the last millisecond of today.
    ReportDatePicker* fromDate;
    ReportDatePicker* toDate;
    QPushButton* helpButton;
    QPushButton* exportButton;
    QPushButton* printButton;
    QPushButton* closeButton;
    QLineEdit* product;  // the product's text, read-only; the print header reuses it
    QPushButton* selectProductButton;
    QWidget* reportPanel;
    QPushButton* insertButton;  // in/out
    QPushButton* updateButton;  // purchases
    QPushButton* deleteButton;  // sales
    QPushButton* accCatButton;  // stock corrections
    QPushButton* returnButton;  // returns
    FileDialog* SaveDialog2;

    Action* helpAction;    // "說明 F1"
    Action* inOutAction;   // "進銷存表 F2"
    Action* poAction;      // "採購報表 F3"
    Action* soAction;      // "銷售報表 F4"
    Action* stockAction;   // "更正報表 F5"
    Action* returnAction;  // "退貨報表 F6"
    Action* closeAction;   // "關閉 Esc"
    Action* exportAction;  // "輸出"
    Action* printAction;   // "列印"

    void showSelectedProduct(dbReference<Product> product);
    dbReference<Product> selectedProduct() const { return m_product; }

    void inOutActionExecute();
    void poActionExecute();
    void soActionExecute();
    void stockActionExecute();
    void returnActionExecute();
    // The product list as a picker; the report on show stays until a report key.
    void selectProductButtonClick();
    void exportActionExecute();
    void printActionExecute();
    void helpActionExecute();
    void closeActionExecute();
    // On a cost of the sales list: asks for the line's new cost and stores it.
    void gridDblClickCell(int col, int row);

  protected:
    ReportRange reportRange() const override;
    void enableCommands(bool enabled) override;

  private:
    dbReference<Product> m_product;
};

// Opens the window modally over owner on product, as the product card does.
void openProductReport(QWidget* owner, dbReference<Product> product);
