// The daily sales brief "銷售簡報" (reports layer): the sales of one business day or shift on
// one two-column grid (invoices, quantity and amount per sale category, what deliveries still
// have to collect, the delivery cash taken in, the drawer at the period's end), the shop's
// business hours kept in the one BusinessTime row, a roll print with two signature lines, and
// the employee sales window of the logged-in employee.
//
// Opened by the login window's "銷售簡報" and the sale screen's "銷售簡報 F5"; the grid stays
// empty until "查詢 F4". The query runs on the report frame: its progress shows, "取消 Esc"
// stops it and leaves the grid as it was.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <QString>
#include <memory>
#include <vector>

#include "reportframe.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class PrintDocument;

// stamp at the time of day of text "hh:mm" (second 0), on its own date. False, stamp
// unchanged, for a text of another form or a time of day that does not exist ("25:00",
// "12:75").
bool setTimeOfDay(zenkaTDateTime& stamp, const QString& text);

class TProfitForm : public ReportFrame {
    Q_OBJECT
  public:
    explicit TProfitForm(QWidget* owner);
    ~TProfitForm() override;

    // grid: column 0 the report frame's id column (empty), then "項目" and "數據".
    ReportDatePicker* fromDate;
    ReportDatePicker* toDate;
    QLineEdit* fromTime;  // "hh:mm"
    QLineEdit* toTime;
    QComboBox* employee;  // "所有", then every employee
    QComboBox* printer;   // the system's printers
    QPushButton* queryButton;
    QPushButton* closeButton;
    QPushButton* printButton;
    QPushButton* empReportButton;  // "員工銷售報表"
    Action* YesAction;    // "查詢 F4"
    Action* NoAction;     // "關閉 Esc": saves the hours and closes
    Action* printAction;  // "列印 F11"
    // The page the roll print composes; kept for the next print.
    std::unique_ptr<PrintDocument> GmPreview1;

    // The period the query covers: the pickers' dates at the edits' times (a text that is no
    // time keeps the picker's own), the end through the last millisecond of its minute, and
    // one day later when it would come before the start.
    zenkaTDateTime periodStart() const;
    zenkaTDateTime periodEnd() const;

    void YesActionExecute();
    void querySalesBrief();
    void NoActionExecute();
    void printActionExecute();
    void empReportButtonClick();

  protected:
    ReportRange reportRange() const override;
    void enableCommands(bool enabled) override;

  private:
    std::vector<dbReference<Employee>> m_employees;  // the list's order after "所有"
};
