// The stock window "貨品存貨報表" (reports layer): the products with their stock as of now,
// valued at cost or at selling price, or with the dates of their last purchase and sale; on
// the report frame with a panel of its own. Opened by the report window's "存貨報表".
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportframe.h"

class QComboBox;

class TStockReportForm : public ReportFrame {
    Q_OBJECT
  public:
    explicit TStockReportForm(QWidget* owner);
    ~TStockReportForm() override;

    QWidget* Panel1;
    QComboBox* listOption;  // "所有", "有存貨", "無存貨"
    QComboBox* category;    // "所有", then the categories by name
    QPushButton* queryButton;
    QPushButton* priceButton;
    QPushButton* dateButton;
    QPushButton* printButton;
    QPushButton* helpButton;
    QPushButton* closeButton;
    Action* queryAction;  // "查詢成本 F2"
    Action* printAction;  // "列印 F11"
    Action* helpAction;   // "說明 F1"
    Action* exitAction;   // "退出 Esc"

    void queryActionExecute();
    void priceButtonClick();
    void dateButtonClick();
    void printActionExecute();
    void helpActionExecute();
    void exitActionExecute();

  protected:
    ReportRange reportRange() const override;
    void enableCommands(bool enabled) override;

  private:
    // The chosen category's name, empty for "所有".
    QString chosenCategory() const;
};
