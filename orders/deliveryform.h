// The delivery note window "送貨單表格" (deliveries, returns, quotations): the delivery note of
// one sale, with its number, delivery date and time slot, category (how the balance is paid),
// install date and time, deposit and balance, the customer's contact details for the
// delivery and a remark. The sale's lines are shown read-only in a grid the caller fills.
//
// The window never stores the Delivery: its caller hands it a record to show (showDelivery),
// reads the window back into a record (fillDeliveryFromForm), stores it and commits. Three
// callers: the sale screen's delivery button, the delivery list opening a stored note to look
// at or complete it, and the list's batch printing on a window that is never shown.
//
// What it does write stays in the caller's open transaction: the contact fields into the
// customer on save (never on cancel), added, changed and removed delivery categories and
// periods, and the ColWidth rows of grid 0 when none are stored yet.
//
// Grid itemList, row 0 the titles:
//   0 "ID" (object id of the SaleItem)  1 barcode or product code  2 name  3 unit
//   4 quantity  5 unit price  6 quantity x unit price  7 amount charged  8 hidden
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "zenka.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "ui/action.h"
#include "ui/form.h"
#include "ui/stringgrid.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QWidget;
class StringGridView;

class TDeliveryForm : public Form {
    Q_OBJECT
  public:
    enum Column {
        colId = 0,
        colCode = 1,
        colName = 2,
        colUnit = 3,
        colQuantity = 4,
        colPrice = 5,
        colAmount = 6,
        colNet = 7,
        colDiscount = 8,
        columnCount = 9,
    };

    explicit TDeliveryForm(QWidget* owner);
    ~TDeliveryForm() override;

    // Record to window. delivery null: the controls keep what the constructor and the caller
    // put in them. customer null: the contact fields are left alone. For a record, the
    // controls that belong to one delivery (install date, employee) are set afresh, so a
    // window that shows several deliveries in turn never carries one into the next.
    void showDelivery(const Delivery* delivery, dbReference<Customer> customer);
    // Window to record: every field but so. A deposit or balance whose text is still the one
    // showDelivery put there keeps the record's own value (the text is rounded to the shop's
    // decimals). A category or period left unselected is stored as none. Writes the contact
    // fields into the customer shown (no commit). False, after a message and with nothing
    // written, when the number or an amount does not convert.
    bool fillDeliveryFromForm(Delivery& delivery);

    // "儲存 F4" (or "完成送貨"): closes with OK when the amounts add up, the deposit is not
    // negative and a category is chosen.
    void saveActionExecute();
    // "取消 Esc": closes with Cancel; the customer keeps what is stored.
    void cancelActionExecute();
    // Enter in deposit: the balance worked out, the focus to save.
    bool depositKeyPress(QKeyEvent& event);
    void needInstallClick();
    // "列印收據 F11": the delivery note.
    void printActionExecute();
    // "列印定金收據": the deposit receipt of a new delivery, or the receipt of a stored one.
    void depositButtonClick();
    void helpActionExecute();

    // The category and period buttons (deliverycategories.cpp).
    void addCatClick();
    void deleteCatClick();
    void editCatClick();
    void XiButton1Click();  // period "加"
    void XiButton2Click();  // period "刪"
    void XiButton3Click();  // period "改"

    // The delivery category at combo position index; null for none.
    static dbReference<DeliveryCategory> categoryAt(int index);
    static dbReference<DeliveryPeriod> periodAt(int index);

    std::unique_ptr<zenkaBuffer> textBuffer;
    // The sale of a stored delivery (set by the delivery list); null at the sale screen.
    dbReference<SaleOrder> saleRef;
    bool categoriesChanged = false;
    dbReference<Customer> customerRef;

    QLineEdit* id;
    QWidget* invoicePanel;
    QLineEdit* invoice;
    QDateTimeEdit* saleDate;
    QDateTimeEdit* transDate;
    QComboBox* period;
    QPushButton* XiButton1;
    QPushButton* XiButton2;
    QPushButton* XiButton3;
    QComboBox* category;
    QPushButton* addCat;
    QPushButton* deleteCat;
    QPushButton* editCat;
    QWidget* deliveryPanel;
    QDateTimeEdit* completeDate;
    QCheckBox* needInstall;
    QWidget* installPanel;
    QDateTimeEdit* installDate;
    QLineEdit* installTime;
    QLineEdit* totalCount;
    QLineEdit* totalAmount;
    QLineEdit* deposit;
    QLineEdit* cash;
    QCheckBox* printDeposit;
    QCheckBox* printCash;
    QLineEdit* customer;
    QLineEdit* person;
    QLineEdit* telephone;
    QLineEdit* mobile;
    QLineEdit* fax;
    QLineEdit* address1;
    QLineEdit* address2;
    QLineEdit* address3;
    QLineEdit* address4;
    QLineEdit* employee;
    QLineEdit* remark;
    StringGrid* itemList;
    StringGridView* itemListView;
    QPushButton* helpButton;
    QPushButton* depositButton;
    QPushButton* poPrint;
    QPushButton* saveButton;
    QPushButton* cancelButton;

    Action* saveAction;
    Action* printAction;
    Action* cancelAction;
    Action* helpAction;

  protected:
    void FormShow() override;

  private:
    void buildControls();
    void setUpGrid();
    void fillCombos();
    void writeContactFields();
    // hh:mm of text when it reads as one (third character a colon, both numbers valid).
    static std::optional<QTime> typedTime(const QString& text);

    // The deposit and the balance as a save writes them: a box still showing what
    // showDelivery put in it keeps the record's value behind the text, a box changed since is
    // read. nullopt after "數字錯誤.".
    struct Amounts {
        double deposit, cash;
    };
    std::optional<Amounts> amountsToSave();

    // The amount texts showDelivery put in the boxes, and the record's values behind them.
    QString m_shownDeposit, m_shownCash;
    double m_storedDeposit = 0, m_storedCash = 0;
};

// The amount of an amount box: the typed text read by the shop's number reader; nullopt
// after "數字錯誤." when it is not a number.
std::optional<double> deliveryAmount(const QLineEdit* box, QWidget* owner);

// Makes the window the sale screen's delivery button ("送貨").
void installSaleScreenDelivery();
