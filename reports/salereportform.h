// The sales analysis window "銷售分析報表" (reports layer): one bar chart of the sales that
// pass its filters, the sales amount, quantity or profit summed per product category,
// customer category, sale category, employee, year, month or day of the month. Opened by the
// report window's "銷售分析"; it opens on the daily sales amount of the current month.
//
// A sale or line finds its bar by record, never by name: two categories or employees of one
// name keep their own bars. The year, month and day filters read the sale date's index as
// ranges wherever they make one.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <QStringList>
#include <vector>

#include "ui/action.h"
#include "ui/form.h"

class QChart;
class QChartView;
class QComboBox;
class QPushButton;

// The print dialog of the chart: the system's printers, the default one chosen. "確定"
// closes it with mrOk, "取消" and Esc with mrCancel.
class TChartPrintDialog : public Form {
    Q_OBJECT
  public:
    explicit TChartPrintDialog(QWidget* owner);
    QComboBox* printer;
    QPushButton* okButton;
    QPushButton* cancelButton;
};

class TSaleReportForm : public Form {
    Q_OBJECT
  public:
    explicit TSaleReportForm(QWidget* owner);
    ~TSaleReportForm() override;

    QComboBox* data;    // "銷售額", "銷售量", "利潤"
    QComboBox* record;  // the grouping
    QComboBox* productCategory;
    QComboBox* customerCategory;  // "所有", "非客戶", the categories
    QComboBox* soCategory;
    QComboBox* employee;
    QComboBox* year;
    QComboBox* month;
    QComboBox* day;
    QChartView* chartView;
    QChart* Chart1;
    QPushButton* queryButton;
    QPushButton* helpButton;
    QPushButton* printButton;
    QPushButton* closeButton;
    Action* queryAction;  // "查詢 F2"
    Action* helpAction;   // "說明 F1"
    Action* printAction;  // "列印 F11"
    Action* exitAction;   // "退出 Esc"

    // The chart's title, line by line, as the last analysis set it.
    const QStringList& titleLines() const { return m_titleLines; }
    // The bars of the last analysis: labels and values.
    QStringList barLabels() const;
    std::vector<double> barValues() const;

    void recordChange();
    void runSaleAnalysis();
    void queryActionExecute() { runSaleAnalysis(); }
    // The print dialog, then the chart on a landscape page of the printer chosen.
    void printActionExecute();
    void helpActionExecute();
    void exitActionExecute();

  private:
    // The records behind the lists' entries after "所有" (and "非客戶"), in list order.
    std::vector<dbReference<ProductCategory>> m_productCategories;
    std::vector<dbReference<CustomerCategory>> m_customerCategories;
    std::vector<dbReference<SaleOrderCategory>> m_saleCategories;
    std::vector<dbReference<Employee>> m_employees;
    QStringList m_titleLines;
};
