// The report window "報表" (reports layer): a date range, a panel of report commands and one
// grid that shows one report at a time. Every report is a definition (reportdefinitions.h)
// that the window runs through the one runner; the window owns what the reports share: the
// kind on show, its last text column, the four filters, re-query, sorting with the total row
// kept last, print, export, the progress of a long run and its cancel key.
//
// Opened by the main window ("報表 F10") empty, and by the supplier card on one supplier's
// product purchases.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportframe.h"

#include <QDateEdit>
#include <memory>
#include <optional>

#include "ui/action.h"
#include "ui/form.h"

class FileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class StringGrid;
class StringGridView;

class TReportForm : public ReportFrame {
    Q_OBJECT
  public:
    explicit TReportForm(QWidget* owner);
    ~TReportForm() override;

    QWidget* Panel2;
    ReportDatePicker* fromDate;
    ReportDatePicker* toDate;
    QPushButton* queryButton;
    QPushButton* printButton;
    QPushButton* exportButton;
    QPushButton* helpButton;
    QPushButton* closeButton;
    QWidget* reportPanel;
    FileDialog* SaveDialog2;  // the export's file; .xlsx

    // The report commands, in the panel's rows; those of reports not built yet stay disabled.
    QPushButton* soButton;
    QPushButton* poButton;
    QPushButton* soDetailButton;
    QPushButton* discountButton;
    Action* invoiceReport;  // "銷售詳表" F9
    Action* supplierAction;  // "供應商採購" F3
    Action* customerAction;  // "客戶銷售" F4
    Action* employeeSaleAction;  // "員工銷售" F7, on the button "員工佣金"
    Action* salePaymentAction;      // "銷售收款" F6
    Action* purhcasePaymentAction;  // "採購付款" F5
    Action* expenseAction;          // "收支報表" F10
    Action* saleReportAction;       // "銷售分析" F11: the sales analysis chart
    Action* lackStockAction;        // "缺貨報表" F8
    Action* printAction;    // "列印"
    Action* exportAction;   // "輸出"
    Action* helpAction;     // "說明" F1
    Action* closeAction;    // "關閉" Esc

    dbReference<Product> productFilter;
    dbReference<Supplier> supplierFilter;    // one-shot: the product purchase report clears it
    dbReference<Customer> customerFilter;    // one-shot: the product and category sales reports
    dbReference<Employee> employeeFilter;

    // The button of a command by its caption, for callers and tests.
    QPushButton* commandButton(const QString& caption) const;

    // Report handlers.
    void poButtonClick();
    void soButtonClick();
    void invoiceReportExecute();
    void supplierActionExecute();
    void discountButtonClick();
    void employeeSaleActionExecute();
    // "員工詳表": the employee sales window over this window's range, no employee chosen.
    void employeeReportClick();
    void customerActionExecute();
    // The suppliers and the customers of the product in productFilter.
    void productSupplierReport();
    void productCustomerReport();
    // A double click on a data row: the next level of detail of the record in it.
    void gridDblClickCell(int col, int row);
    void salePaymentActionExecute();
    void purhcasePaymentActionExecute();
    void expenseActionExecute();
    void queryButtonClick();
    // The line-by-line lists (documentreports.cpp).
    void poDetailButtonClick();
    void po_no_inButtonClick();
    void returnButtonClick();
    void deliveryButtonClick();
    void monthButtonClick();
    void expireButtonClick();
    // The stock reports (stockreportsform.cpp).
    void lackStockActionExecute();
    void initStockButtonClick();
    void cannotSaleButtonClick();
    void productCatReportClick();
    void stockChangeButtonClick();
    void noSaleReportClick();
    // "存貨報表": the stock window.
    void stockButtonClick();

    void printActionExecute();
    void exportActionExecute();
    void helpActionExecute();
    void closeActionExecute();

  protected:
    ReportRange reportRange() const override;
    void enableCommands(bool enabled) override;

  private:
    // The products of one category with their sales in the range, in a list window.
    void openCategoryList(dbReference<ProductCategory> category, const QString& name);

    // Enables and connects the buttons of the line-by-line lists.
    void connectDocumentReports();
    // Enables and connects the buttons of the stock reports.
    void connectStockReports();
    // Enables and connects the buttons of the windows with a month or year of their own.
    void connectMonthWindows();
    std::vector<QPushButton*> m_commandButtons;
};

// Opens the report window over owner, empty, as the main window's report command does.
void openReportWindow(QWidget* owner);
