// The customer history window "客戶銷售退貨報表" (reports layer): everything one customer
// bought and gave back, line by line, on the report frame with a top panel of its own (the
// customer's name and the "顯示:" list) and a print header naming the customer.
//
// Opened by the sale screen's history command and by the customer card, both through
// reportServices().customerReport. It reads inside its caller's transaction and never ends
// it: the caller's uncommitted changes stay the caller's to store or undo.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportframe.h"

class QComboBox;
class QLineEdit;

class TCustomerReportForm : public ReportFrame {
    Q_OBJECT
  public:
    explicit TCustomerReportForm(QWidget* owner);
    ~TCustomerReportForm() override;

    QWidget* Panel1;
    QLineEdit* name;          // the customer's name as the caller shows it, read-only
    QComboBox* listOption;    // "所有", "銷售", "退貨"
    QPushButton* queryButton;
    QPushButton* printButton;
    QPushButton* helpButton;
    QPushButton* closeButton;
    Action* queryAction;  // "查詢 F2"
    Action* printAction;  // "列印 F11"
    Action* helpAction;   // "說明 F1"
    Action* exitAction;   // "退出 Esc"

    // The customer whose history is shown; null until the caller sets it.
    dbReference<Customer> customer;

    void queryActionExecute();
    void printActionExecute();
    void helpActionExecute();
    void exitActionExecute();

  protected:
    ReportRange reportRange() const override;
    void enableCommands(bool enabled) override;
    // The caller's transaction is the caller's to end.
    void endRead() override;
};

// The callers' protocol: the window over owner on customer's history, name in its header.
void openCustomerReport(QWidget* owner, dbReference<Customer> customer, const QString& name);
