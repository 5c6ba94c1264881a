// The sales analysis window "銷售分析報表" (reports layer): one bar chart of the sales that
// pass its filters, the sales amount, quantity or profit summed per product category,
// customer category, sale category, employee, year, month or day of the month. Opened by the
// report window's "銷售分析"; it opens on the daily sales amount of the current month.
//
// The sums come from the analysis report (saleanalysis.h), run through the report runner: the
// window shows its progress and "取消 Esc" stops it, leaving the chart as it was.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "saleanalysis.h"

#include <QStringList>
#include <vector>

#include "ui/action.h"
#include "ui/form.h"

class QBarCategoryAxis;
class QBarSeries;
class QChart;
class QChartView;
class QComboBox;
class QPushButton;
class QValueAxis;
class ReportProgress;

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
    // The strip under the chart while an analysis runs, with its "取消 Esc".
    ReportProgress* progress;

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
    // The commands and filters are off while an analysis runs.
    void enableCommands(bool enabled);
    // The bars of sums (label, value), or none; the title lines as they stand.
    void showBars(const QStringList& labels, const std::vector<double>& values);
    void FormClose(bool& keepOpen) override;

    // The records behind the lists' entries after "所有" (and "非客戶"), in list order.
    SaleAnalysisLists m_lists;
    QStringList m_titleLines;
    // The chart keeps one series and its two axes: an analysis changes them in place.
    QBarSeries* m_series;
    QBarCategoryAxis* m_axisX;
    QValueAxis* m_axisY;
};
