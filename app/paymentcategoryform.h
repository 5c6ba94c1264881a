// The payment category dialog "類別設定" (application layer): the name, payment method and
// cash flag of a category of SaleOrderCategory, PurchaseOrderCategory or DeliveryCategory,
// which share that shape, and the service-fee ratio that only sale categories have.
//
// The dialog only collects and checks what is typed: the calling window fills it, shows it
// and stores the record. askPaymentCategory runs the callers' common loop around it: the
// dialog comes back with its texts kept while the name typed is one that the table already
// holds.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "ui/form.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TPaymentCategoryForm : public Form {
    Q_OBJECT
  public:
    explicit TPaymentCategoryForm(QWidget* owner);

    QLineEdit* name;
    // "付款方式:"; the callers of the sale and delivery categories caption it "收款方式".
    QLabel* method;
    QLineEdit* payMethod;
    // Checked when the dialog is built: amounts of a cash category go to the drawer balance.
    QCheckBox* cash;
    // Hidden; callers show it for the sale categories. ratio starts at "0" and is read as
    // text: the caller converts it to a percentage.
    QWidget* ratioPanel;
    QLineEdit* ratio;
    QPushButton* BitBtn1;  // "儲存"
    QPushButton* BitBtn2;  // "關閉": Cancel

    // Refuses a blank name ("請先輸入資料.", the focus back in name); otherwise closes with OK.
    void uSaveClick();
    // Enter in name, payMethod or ratio moves to the next control.
    bool nameKeyPress(QKeyEvent& event);

  protected:
    void FormShow() override;
};

// The callers' loop and its name check, for T = SaleOrderCategory, PurchaseOrderCategory or
// DeliveryCategory.
//
// True when table T holds a category whose name is exactly name.
template <class T>
bool paymentCategoryNameTaken(const QString& name);

// The cash flag of a stored category. Each document of the category moved the drawer (or did
// not) by the flag as it was when the document was saved, and its change, its void and the
// drawer's history read the flag again: while any document uses the category, a changed flag
// would move money that never went through the drawer.
struct StoredCashFlag {
    bool cash = false;          // the flag as stored
    std::function<bool()> used;  // true when a document uses the category
    QString refusal;             // the message that refuses a change while it is used
};

// Shows form until it is closed (false) or saved with a name that no category of T holds
// (true); a taken name is refused with "這類別已存在." and the dialog comes back as it was
// left. storedName: when a category is being changed, its stored name, which it may keep.
// storedCash: when a category is being changed, its cash flag; a change of it is refused with
// storedCash->refusal (the dialog back as it was left) while the category is used. The use
// is looked up only when the flag was changed.
template <class T>
bool askPaymentCategory(TPaymentCategoryForm& form,
                        const std::optional<QString>& storedName = std::nullopt,
                        const StoredCashFlag* storedCash = nullptr);
