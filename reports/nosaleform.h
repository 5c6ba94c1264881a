// "滯銷報表選項" (reports layer): the options of the slow-moving goods report, asked each time
// it runs: the cut-off date, one product category or all, and whether only products in stock.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <QDate>
#include <vector>

#include "ui/action.h"
#include "ui/form.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;

class TNoSaleForm : public Form {
    Q_OBJECT
  public:
    explicit TNoSaleForm(QWidget* owner);

    QDateEdit* transDate;
    QComboBox* category;  // "所有", then the categories in their stored order
    QCheckBox* showStockOnly;
    QPushButton* YesButton;
    QPushButton* NoButton;
    Action* YesAction;  // "確定 F10"
    Action* NoAction;   // "取消 Esc"

    void YesActionExecute();
    void NoActionExecute();

    // The chosen category, null for "所有".
    dbReference<ProductCategory> chosenCategory() const;
    // The chosen day at 00:00.
    zenkaTDateTime cutOff() const;

    // The same day a year before today; 28 February for 29 February.
    static QDate defaultCutOff(const QDate& today);

  private:
    std::vector<dbReference<ProductCategory>> m_categories;
};
