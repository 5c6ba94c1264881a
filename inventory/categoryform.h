// The category dialog "類別設定" (inventory): the name, code prefix and counter of a product,
// supplier or customer category, and for customer categories the purchase discount and the
// days a membership lasts.
//
// The dialog only collects the texts and refuses a blank name. askCategory runs the cards'
// common protocol around it: it fills the dialog from a stored category, shows it until the
// name is free in the category's table (a taken name: "這類別已存在." and the dialog comes
// back as it was left) and the numbers convert, and stores the category. The card refills its
// own category list afterwards.
#pragma once

#include <QString>

#include "reference.h"
#include "ui/form.h"

class QLineEdit;
class QPushButton;
class QWidget;

class TCategoryForm : public Form {
    Q_OBJECT
  public:
    explicit TCategoryForm(QWidget* owner);

    QLineEdit* name;        // "類別名稱:"
    QLineEdit* initString;  // "首字串:", upper case
    QLineEdit* count;       // "自動編號:", "1"
    // Hidden; shown by the callers of customer categories.
    QWidget* discountPanel;
    QLineEdit* discount;   // "購物折扣:", "0", upper case
    QLineEdit* expireDay;  // "到期日數:", "0", upper case
    QPushButton* BitBtn1;  // "儲存"
    QPushButton* BitBtn2;  // "關閉": Cancel

    // Refuses a blank name ("請先輸入資料.", the focus back in name); otherwise closes with OK.
    void uSaveClick();

  protected:
    void FormShow() override;
};

// The cards' protocol, for T = ProductCategory, SupplierCategory or CustomerCategory. Adds a
// category (changing null) or changes the stored one, through a dialog owned by card. A new
// category must have a name that no category of T has (recordNameTaken); a changed one only
// when its name was changed. The counter, discount and days must be whole numbers that their
// fields hold, else a message names the box and the dialog comes back. Returns the stored
// category, or null when the dialog was closed without saving. Writes in the open
// transaction; the card's caller commits or rolls back.
template <class T>
dbReference<T> askCategory(QWidget* card, const dbReference<T>& changing = dbReference<T>());
