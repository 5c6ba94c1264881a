// The customer card "客戶表格" (purchasing): one customer (member) with its category, contact
// fields, member points, price level, removed flag and remark. From the card the user also
// keeps the customer categories, prints a member-card label, opens the customer's sales and
// returns report and sends a message to a member of the online shop service.
//
// The card never stores the customer. Its caller fills it (showCustomer for a stored one,
// categoryChange after choosing a category for a new one), shows it modally and after OK
// calls readCustomer, which checks the card and fills a Customer whose texts live in the
// card's textBuffer; the caller inserts or updates that record before the card goes, and
// commits or rolls back. Categories added, changed or deleted in the card are written at
// once into the caller's open transaction, and categoriesChanged tells the caller to rebuild
// its own category lists.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "zenka.h"

#include <QString>

#include "ui/action.h"
#include "ui/form.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The prefix of the customer ids of online members; the member number follows it.
inline constexpr char onlineMemberPrefix[] = "ZENKA";

class TCustomerForm : public Form {
    Q_OBJECT
  public:
    explicit TCustomerForm(QWidget* owner);

    QComboBox* category;  // the CustomerCategory records in stored order
    QPushButton* addCat;
    QPushButton* editCat;
    QPushButton* deleteCat;
    QWidget* expire;  // shown while the category's memberships expire
    QDateTimeEdit* expireDate;
    QLineEdit* name;
    QLineEdit* id;  // upper case
    QLineEdit* address1;
    QLineEdit* address2;
    QLineEdit* address3;
    QLineEdit* address4;
    QLineEdit* telephone;
    QLineEdit* mobile;
    QLineEdit* fax;
    QLineEdit* person;
    QLineEdit* discount;  // the category's discount, read-only
    QCheckBox* removed;
    QLineEdit* email;
    QPushButton* mailButton;
    QLineEdit* website;
    QPushButton* websiteButton;
    QLineEdit* mark;  // member points
    QRadioButton* price0;
    QRadioButton* price1;
    QRadioButton* price2;
    QRadioButton* price3;
    QPlainTextEdit* remark;
    QPushButton* helpButton;
    QPushButton* poPrint;        // "列印條碼 F11"
    QPushButton* productButton;  // "銷售退貨報表": hidden by callers without report rights
    QPushButton* msgButton;      // "ZENKA信息"
    QPushButton* uSave;
    QPushButton* uCancel;
    Action* saveAction;    // "儲存 F4": OK
    Action* cancelAction;  // "取消 Esc": Cancel
    Action* helpAction;    // "說明 F1"
    Action* printAction;   // "列印條碼 F11"

    // The texts of the record readCustomer filled; they live as long as the card.
    zenkaBuffer textBuffer;
    // The customer showCustomer put on the card; null for a new customer.
    dbReference<Customer> shownCustomer;
    // Set once the card added, changed or deleted a customer category.
    bool categoriesChanged = false;

    // Puts the stored customer ref on the card.
    void showCustomer(dbReference<Customer> ref);
    // Takes the chosen category into the card: for a new customer the proposed id (prefix and
    // next number), the discount, the expiry panel and an expiry date of now plus the
    // category's days.
    void categoryChange();
    // Checks the card and fills c: 1, or 0 after the card's message ("類別錯誤", "名稱錯誤",
    // "客戶錯誤", "總值分錯誤"), c then untouched.
    int readCustomer(Customer& c);
    // The category at the combo's position; null when none is chosen.
    dbReference<CustomerCategory> selectedCategory() const;

    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    void mailButtonClick();
    void websiteButtonClick();
    void helpActionExecute();
    void printActionExecute();
    void productButtonClick();
    void msgButtonClick();

  protected:
    void FormShow() override;

  private:
    // Refills the category combo from the stored categories (no item chosen).
    void loadCategories();
};

// The message body that sends text to the online member of id ("ZENKA" + member number):
// {"text":text,"users":[number]}, an empty array for "ZENKA" alone. Empty when the member
// number is not a whole number (nothing may be sent then).
std::string onlineMessageBody(const QString& id, const QString& text);
