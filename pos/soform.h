// The sale screen "銷售貨品表格" (point of sale): where a cashier rings up sales one after
// another, and where a stored sale is shown again for copying or for editing its header.
//
// The whole sale on screen is one transaction of the program's database: every line is stored
// as a SaleItem the moment it is entered and lowers the product's stock at once; saving links
// the lines to a new SaleOrder and commits; closing the window without saving rolls back
// everything the window changed (lines, stock, a customer created from the customer boxes).
// Category maintenance commits at once and is therefore refused while anything of a sale is
// pending.
//
// Grid itemList, one row per stored sale line (row 0 the header):
//   0 "ID" (object id of the SaleItem)   1 barcode or product code   2 name   3 unit
//   4 quantity   5 unit price (list, or net with priceDisplay)   6 quantity x column 5
//   7 net amount (quantity x SaleItem.price; the total is the sum of this column)
//   8 hidden: column 7 as last priced, "#"-prefixed while a category surcharge is applied
//   9 discount text ("折扣率" / "折扣額" / "折實價")   10 product category
// The totals live in the texts of totalCount, totalAmount, receive and change.
//
// Handlers of neighbouring areas (receipt printing, bundle offers, the line dialog, the
// customer card and lists) are reached through saleScreenServices() (saleservices.h).
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "barcodelookup.h"
#include "model.h"
#include "zenka.h"

#include "ui/action.h"
#include "ui/form.h"
#include "ui/stringgrid.h"

class ClickableLabel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class StringGridView;

class TSOForm : public Form {
    Q_OBJECT
  public:
    // Grid columns of itemList.
    enum Column {
        colId = 0,
        colCode = 1,
        colName = 2,
        colUnit = 3,
        colQuantity = 4,
        colPrice = 5,
        colAmount = 6,
        colNet = 7,
        colPriced = 8,
        colDiscount = 9,
        colCategory = 10,
        columnCount = 11,
    };
    // Pages of PageControl1, by index.
    enum Page { pageSale = 0, pageCustomer = 1, pageOther = 2, pageRemark = 3, pageProduct = 4,
                pageReturns = 5 };

    explicit TSOForm(QWidget* owner);
    ~TSOForm() override;

    // --- the line grid and the line panel ---
    StringGrid* itemList;
    StringGridView* itemListView;
    QWidget* actionPanel;
    QLineEdit* barcode;
    QLineEdit* quantity;
    QLineEdit* remain;
    QLineEdit* productName;
    QPushButton* deleteItemButton;
    QPushButton* insertItemButton;
    QPushButton* savePackage;
    QPushButton* loadPackage;
    QPushButton* updateItemButton;
    QPushButton* readButton;
    // --- command buttons ---
    QWidget* Panel1;
    QPushButton* saveButton;
    QPushButton* cancelButton;
    QPushButton* poPrint;
    QPushButton* helpButton;
    QPushButton* insertButton;
    QPushButton* saleReportButton;
    QPushButton* drawerButton;
    // --- money boxes ---
    QWidget* Panel3;
    QLineEdit* totalAmount;
    ClickableLabel* Label16;  // "收取:"
    QLineEdit* receive;
    QLineEdit* change;
    // --- pages ---
    QTabWidget* PageControl1;
    QWidget* TabSheet4;
    QComboBox* category;
    QPushButton* addCat;
    QPushButton* editCat;
    QPushButton* deleteCat;
    QLineEdit* id;
    QDateEdit* transDate;
    QLineEdit* timeEdit;
    QLineEdit* totalCount;
    QLineEdit* payMethod;
    QLineEdit* name;
    QWidget* TabSheet1;
    QLineEdit* customerId;
    QPushButton* selectButton;
    QPushButton* addCustomerButton;
    QLineEdit* customer;
    QPlainTextEdit* address;
    QLineEdit* mark;
    QLineEdit* telephone;
    QLineEdit* fax;
    QLineEdit* person;
    QLineEdit* mobile;
    QWidget* TabSheet2;
    QLineEdit* employeeId;
    QLineEdit* employee;
    QPushButton* selectEmployeeButton;
    QComboBox* receiptType;
    QCheckBox* printReceipt;
    QWidget* deliveryPanel;
    QLineEdit* deliveryId;
    QPushButton* deliveryButton;
    QLineEdit* discountPrice;
    QLineEdit* discount;
    QRadioButton* isChinese;
    QRadioButton* isEnglish;
    QWidget* TabSheet3;
    QPlainTextEdit* remark;
    QWidget* TabSheet5;
    QLabel* image;
    QPlainTextEdit* description;
    QPushButton* barcodeButton;
    QWidget* returnTabSheet;
    StringGrid* returnList;
    StringGridView* returnListView;
    QLineEdit* returnCount;
    QLineEdit* returnAmount;

    // --- actions ---
    Action* helpAction;
    Action* insertItemAction;
    Action* selectCustomerAction;
    Action* saveAction;
    Action* reportAction;
    Action* historyAction;
    Action* drawerAction;
    Action* printAction;
    Action* loadAction;
    Action* cancelAction;
    Action* barcodeAction;

    // --- state, copies of the settings taken when the window is built ---
    std::unique_ptr<zenkaBuffer> stringPool;  // texts of the records the window builds
    int cashierPort = 0;
    int displayPort = 0;
    Form* productListForm = nullptr;  // the product picker, kept between uses
    bool priceDisplay = false;
    int printCount = 0;
    bool allowNegative = false;
    bool jumpCustomer = false;
    int8_t priceLevel = priceLevelList;
    bool saveOpenDrawer = false;
    bool categoriesChanged = false;
    SaleOrder* loadedOrder = nullptr;  // the caller's record of a stored sale; not owned
    dbReference<Customer> customerRef;
    dbReference<SaleOrder> orderRef;
    dbReference<Employee> employeeRef;
    // The delivery note made for the sale on this screen and not yet stored with it (id 0:
    // none); a stored sale loaded for its header shows its own note here. Each screen holds
    // its own, so no note passes from one screen's sale to another's, whichever screen was
    // opened or closed in between.
    Delivery pendingDelivery;
    bool loadedCancel = false;
    bool allowNegativeSale = false;
    bool showSI = false;
    float discountRate = 0;
    int8_t discountWarn = 0;

    // --- lines ---
    // Adds item (cost, asked unit price, quantity, product, checked) as a sale line: checks
    // the stock, applies the minimum price and the quantity breaks, merges into a line of the
    // same product when it may, otherwise stores a new SaleItem; lowers the stock at once and
    // keeps the totals, the pole display and the bundle offers. False when it was refused.
    bool addSaleLine(SaleItem item);
    // Rewrites columns 4 to 9 of line row from the line's stored price and quantity and its
    // product, as every command that changes a line's price or quantity does.
    void repriceLine(int row, const SaleItem& line, const Product& product);
    // Changes line row to unit price price and quantity count, as the line command "改" does:
    // a quantity the stock cannot give is refused unless the shop sells below zero, a price
    // below the product's lowest price is raised to it, the stock follows a changed quantity,
    // and the row and the totals follow the stored line. False (after a message when the
    // stock refused it) when nothing changed.
    bool changeLine(int row, double price, float count);
    // A number typed over a cell of line row (quantity, unit price, amounts, discount) becomes
    // the line's through changeLine, or is refused with a message and the cell keeps the
    // stored value (see StringGrid::setEditHandler).
    StringGrid::CellEdit lineCellTyped(int col, int row, const QString& text);
    void deleteItemButtonClick();
    bool quantityKeyPress(QKeyEvent& event);
    void showProductPicture(dbReference<Product> product);
    // The number of sale lines on the grid.
    int lineCount() const;
    // The sale's day and time of day as the screen holds them (the date picker keeps only
    // the day).
    QDateTime saleDateTime() const;

    // --- barcode entry ---
    bool barcodeKeyPress(QKeyEvent& event);
    // A scanner's code typed while the keyboard was on the lines or in a number box: it goes
    // the barcode box's road (the product added, or "貨品條碼錯誤."), from the barcode box,
    // with the quantity the 數量 box holds.
    void scannedOutsideBarcodeBox(const QString& code);
    // The unit price of product for the sale's customer (price level, discount box, whole-bill
    // discount items); nullopt after a message when the discount box holds no number.
    std::optional<double> customerPrice(const Product& product);

    // --- payment, categories and discounts ---
    void categoryChange();
    bool categoryKeyPress(QKeyEvent& event);
    bool discountKeyPress(QKeyEvent& event);
    bool receiveKeyPress(QKeyEvent& event);
    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    // Reprices the lines by the surcharge of the selected category (ratio 0 resets them).
    void applyCategorySurcharge();

    // --- saving ---
    // True when the sale was stored and committed.
    bool saveActionExecute();

    // --- stored sales, customers and baskets ---
    void showCustomer(dbReference<Customer> customer);
    bool customerIdKeyPress(QKeyEvent& event);
    void historyActionExecute();
    void savePackageClick();

    // --- lifecycle and small handlers ---
    void cancelActionExecute();
    void helpActionExecute();
    // Prints copies receipts of the sale shown (the save prints the set number of them).
    void printActionExecute(int copies = 1);
    void drawerActionExecute();
    void receiptTypeChange();
    void updateItemButtonClick();
    void insertItemActionExecute();
    void selectCustomerActionExecute();
    void reportActionExecute();
    void loadActionExecute();
    void barcodeActionExecute();
    void Label16Click();
    bool productNameKeyPress(QKeyEvent& event);
    void itemListClick(int col, int row);
    bool discountPriceKeyPress(QKeyEvent& event);
    void addCustomerButtonClick();
    void selectEmployeeButtonClick();
    bool employeeIdKeyPress(QKeyEvent& event);
    void barcodeButtonClick();
    void deliveryButtonClick();
    // Colours and alignment of one cell of itemList or returnList: a line discounted beyond
    // discountWarn is red.
    void itemListDrawCell(StringGrid& grid, int col, int row);

    // True when column 9 shows each line's discount rate ("折扣率"), not its net unit price.
    bool discountIsRate() const;
    // Column 9's text for a line of unit price price of a product listed at listPrice.
    QString discountText(double price, double listPrice) const;
    // The rows' colours after lines were repriced (itemListDrawCell for every row).
    void paintLines();

    // True while the screen shows a stored sale for its header (the line panel hidden): no
    // handler then writes a line, the amount received or the change.
    bool headerOnly() const;
    // The total shown becomes text; the amount received follows it with no change due, so
    // that what the screen shows is what changes hands until the cashier enters 收取 again.
    void showTotal(const QString& text);
    // The amount received becomes the total with no change due (the stored sale's own amounts
    // stay while its header is edited).
    void receiveTotal();
    // An amount received beyond what a customer hands over for the sale's total is asked about
    // ("收取是否" + typed + "嗎?"); on No 收取 shows the total again, as for an amount it cannot
    // take. True to go on. A number typed in 收取 is judged by the box's own bound (the same);
    // this is for "<amount>+", which is no number until its "+" is off.
    bool receivedConfirmed(double received, const QString& typed);
    // The whole-sale discount 折扣比例 as a percentage; nullopt after "折扣比例錯誤." when it is
    // no number or more than the whole price.
    std::optional<double> discountPercent();

    // True when the pending delivery note's deposit and balance add up to the sale's total,
    // as the note window holds them to it.
    bool pendingNoteFits() const;

    // True while the screen holds changes a category commit would store (lines, or a
    // customer made or renamed from the customer boxes).
    bool hasPendingChanges() const { return lineCount() > 0 || m_recordsChanged; }
    // A handler that stores records of the sale's transaction outside the lines (a customer
    // made or renamed on the screen) marks it, so that nothing commits them early.
    void markRecordsChanged() { m_recordsChanged = true; }

  protected:
    void FormShow() override;
    void FormClose(bool& keepOpen) override;

  private:
    friend bool fillSaleOrder(TSOForm& form, SaleOrder& order);
    friend void loadSaleOrder(TSOForm& form, SaleOrder& order, bool copy);

    void buildControls();
    void readSettings();
    // The grid's header row and column widths, and what each column's cells take.
    void setUpGrid();
    // The discount column takes a rate or a net unit price, as its heading says.
    void setDiscountColumnKind();
    // The highest unit price, and line amount, line row takes without asking: the product's
    // sale price bound (numberbounds.h), and that for each unit of the line's quantity.
    double linePriceBound(int row) const;
    double lineAmountBound(int row) const;
    // Columns 5 and 6 by priceDisplay for a line of quantity at price, listed at listPrice.
    void setPriceColumns(int row, double quantity, double price, double listPrice);
    // Writes the texts of a new line row for item (stored as itemRef) of product.
    QStringList lineCells(dbReference<SaleItem> itemRef, const SaleItem& item,
                          const Product& product, bool freshLine) const;
    int currentCategoryIndex() const;
    // The category at combo index index in stored order; null when there is none.
    // The category the combo box names; null when none is chosen or another window deleted
    // it meanwhile (the rows move then, so the row alone would name another).
    dbReference<SaleOrderCategory> chosenCategory() const;
    void fillCategories();
    // The screen back to an empty sale (after a save or a saved basket).
    void resetForNextSale();
    void setTimeText(const QDateTime& moment);
    bool showingOnScreen() const;

    bool m_recordsChanged = false;
    // The time of day of the sale; the date picker holds only its day.
    QTime m_saleTime;
    // The unit price each surcharged line had before the surcharge, by SaleItem id, so that
    // a category without surcharge brings the stored price back with the shown amount.
    std::map<uint32_t, float> m_unsurchargedPrice;
    BarcodeLookup m_barcodes;
};

// The names of the sale categories into combo (emptied first) in stored order, so that an
// item's index is its category's row position.
void fillSaleCategories(QComboBox& combo);
// The sale category at row position index in stored order; null when there is none.
dbReference<SaleOrderCategory> saleCategoryAt(int index);
// The row position of category in stored order; -1 when it is null or gone.
int saleCategoryPosition(dbReference<SaleOrderCategory> category);

// The product whose barcode is exactly code (see BarcodeLookup, which the sale screen keeps
// for its scans); null when there is none.
dbReference<Product> productWithBarcode(const QString& code);

// The member discount percentage of customer c: its category's, unless checkExpiry and the
// membership ran out before today (a category of memberships without end never does); 0
// without a category.
int memberDiscount(const Customer& c, bool checkExpiry);

// True, after "客戶編號 '<id>' 己被刪除, 不能銷售.", when c was removed: it buys nothing.
bool refuseRemovedCustomer(const Customer& c, QWidget* owner);


// Fills order from the window for saving; false after a message ("類別錯誤", "編號錯誤",
// "最少要輸入一個銷售貨品", or a number that cannot be stored).
bool fillSaleOrder(TSOForm& form, SaleOrder& order);

// Fills the window from a stored sale the caller read. With copy the sale's lines are added
// again as new lines (stock lowered, new numbers on save); without it the sale is shown as
// stored, for viewing or editing its header.
void loadSaleOrder(TSOForm& form, SaleOrder& order, bool copy);
