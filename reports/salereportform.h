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
class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QGraphicsSimpleTextItem;
class QPushButton;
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
    // The figures over the bars as they stand in the chart: whole, inside the plot area and
    // apart from each other (upright when the bars are too narrow for them side by side, and
    // only every second or third one when even upright ones would touch).
    QList<QGraphicsSimpleTextItem*> valueLabels() const { return m_valueLabels; }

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
    // Puts the figures over the bars where they fit the plot area as it now stands, raising
    // the value axis where the highest need more room above their bars.
    void placeValueLabels();
    // The value axis from low to high (widened to whole steps), marked at round steps.
    void setValueAxis(double low, double high);
    void FormClose(bool& keepOpen) override;

    // The records behind the lists' entries after "所有" (and "非客戶"), in list order.
    SaleAnalysisLists m_lists;
    QStringList m_titleLines;
    // The chart keeps one series and its two axes: an analysis changes them in place.
    QBarSeries* m_series;
    QBarCategoryAxis* m_axisX;
    // Marks at round steps, each written as money is (thousands separated).
    QCategoryAxis* m_axisY;
    double m_axisLow = 0, m_axisHigh = 0;
    // The bars' values and the figures over them.
    std::vector<double> m_values;
    QList<QGraphicsSimpleTextItem*> m_valueLabels;
    bool m_placing = false;
};
