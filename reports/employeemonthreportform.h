// The employee monthly window "員工銷售月表" (reports layer): one calendar month of sales day
// by day and, within a day, by each run of one employee's sales, with a yellow total row per
// day and one for the month. A report on the report frame with a year and month of its own;
// its rows are never sorted, since the day rows only make sense in their order.
//
// Opened by the report window's "員工月表".
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportframe.h"

class QComboBox;

class TEmployeeMonthReportForm : public ReportFrame {
    Q_OBJECT
  public:
    explicit TEmployeeMonthReportForm(QWidget* owner);
    ~TEmployeeMonthReportForm() override;

    QWidget* Panel2;
    QComboBox* year;   // the years with sales, oldest first
    QComboBox* month;  // "1" to "12"
    QPushButton* queryButton;  // "查詢"
    QPushButton* helpButton;
    QPushButton* printButton;
    QPushButton* closeButton;
    Action* helpAction;   // "說明 F1"
    Action* printAction;  // "列印"
    Action* closeAction;  // "關閉 Esc"

    void queryButtonClick();
    void printActionExecute();
    void helpActionExecute();
    void closeActionExecute();

  protected:
    ReportRange reportRange() const override;
    void enableCommands(bool enabled) override;

  private:
    // The day total rows in yellow, every other row in the grid's own colours.
    void colourDayTotals();
};
