// The customer list "客戶列表" (purchasing), on the list window frame: customers by category,
// id, name and telephone, added, changed and deleted through the customer card. The main
// menu opens it to keep customers; the sale screen and other windows open it as a picker
// (pickCustomer) and read the chosen customer's object identifier from column 0.
//
// Grid 5 of ColWidth; columns 類別, 編號, 名稱, 電話, 電郵, 總值分 (right-aligned). Filters: the
// category by name ("所有": every one), the id and the name anywhere, the telephone anywhere
// or the mobile number at its start; all bound values. Table order.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QComboBox;
class QLineEdit;
class TCustomerForm;
class TMainForm;

class TCustomerListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TCustomerListForm(QWidget* owner);

    enum Column { colCategory = 1, colId = 2, colName = 3, colTelephone = 4, colEmail = 5, colMark = 6 };

    QComboBox* category;  // "所有", then the categories in stored order
    QLineEdit* id;
    QLineEdit* name;
    QLineEdit* tel;

    void refreshGrid() override;
    // Through the card, as long as it is saved with a taken id or data it refuses; commits
    // what was stored, rolls back otherwise (categories changed in the card included).
    void insertActionExecute() override;
    void updateActionExecute() override;
    // Refused while a sale ("客戶有銷售記錄, 不能刪除.") or a quotation ("客戶有報價記錄,
    // 不能刪除.") names the customer.
    void deleteActionExecute() override;

    // Refills the category filter and selects position (0: "所有").
    void loadCategories(int position = 0);

    // "匯出 F5" writes every field of the customers shown, in the shown order, as an .xlsx
    // workbook (customerworkbook.cpp): 名稱, 地址一 .. 地址四, 電話, 傳真, 聯絡人, 電郵, 網址,
    // 備註, 手提, 積分 (a number), 類別, 編號 in columns A to O under a title row.
    void writeExport(const QString& fileName) override;
    // "匯入 F6": new customers of the filter's category from the first sheet of an .xls or
    // .xlsx file, a row each from row 2 until a row without a name. The whole sheet is
    // checked before anything is stored: an id that a stored customer or an earlier row has,
    // or a 積分 that is not a number, is refused naming the sheet row, and nothing is stored.
    void importActionExecute();

    Action* importAction;
    FileDialog* OpenDialog1;
};

// Stores the customer of an OK'd card as a new customer: a taken id ("客戶編號已存在") or data
// the card refuses leave it unstored (null); otherwise the customer is inserted and its
// category's next number advanced, in the open transaction, not committed.
dbReference<Customer> insertCustomerFromCard(TCustomerForm& card);

// The customer card over owner for a new customer, its number and name preset to id and
// name, shown again while it is saved with a taken number or data it refuses. The customer
// stored in the owner's open transaction (not committed); null when the card was cancelled.
dbReference<Customer> createCustomerThroughCard(QWidget* owner, const QString& id, const QString& name);

// The list as a picker over owner; the chosen customer, null when none was chosen.
dbReference<Customer> pickCustomer(QWidget* owner);

// The main menu's customer window: the list with the employee's rights.
void openCustomerList(TMainForm& main);
