// The quotation window "報價單表格" (deliveries, returns, quotations): a priced offer to a
// customer that may later become a sale, entered new or changed after it was stored. The
// quotation list opens it, empty for a new quotation or loaded with a stored one.
//
// Like the sale screen, the whole quotation on screen is one transaction of the program's
// database: every line is a QuotationItem stored the moment it is entered (and updated or
// removed the moment it changes), so that closing without OK rolls every line back. A new
// quotation is stored and committed by the window's own save; for a stored one the window
// keeps the record's items in step with the grid and the list stores the header.
//
// Grid itemList, one row per line (row 0 the header), every cell written from the line's
// QuotationItem and Product:
//   0 "ID" (object id of the QuotationItem)   1 barcode or product code   2 name
//   3 quantity   4 list price   5 discount from the list price in percent   6 unit price
//   7 amount (quantity x unit price)   8 hidden: column 7, or "#" and the amount before the
//   category ratio while the ratio is applied   9 average cost
// A line whose columns 4 and 6 read the same is at its list price. The totals boxes are
// always the sums over the stored lines, worked out again after every change.
//
// What other windows provide (package offers, printing) is reached through
// quotationServices().
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "zenka.h"

#include "ui/action.h"
#include "ui/form.h"
#include "ui/stringgrid.h"

class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class StringGridView;
class TProductListForm;
class TQuotationForm;

// The quotation window's handlers that other windows provide; empty members do nothing.
struct QuotationServices {
    // After a line was added or merged at its product's list price: applies the newest
    // package offer the lines at their list price fulfil.
    std::function<void(TQuotationForm& form, dbReference<Product> product)> applyPackageDiscount;
    // Prints the quotation shown ("列印 F8", the keypad's "8").
    std::function<void(TQuotationForm& form)> printQuotation;
};

QuotationServices& quotationServices();
// Prints the quotation shown in form page by page on the quotation layout, each page straight
// to the layout's printer: "請先輸入銷售貨品." without a line; nothing when the layout's lines
// per page are below 1.
void printQuotation(TQuotationForm& form);
// The "Tel/Fax: " text of a quotation: the telephone (trimmed), and "/" and the fax when there
// is one, or the fax alone.
QString quotationTelephoneFax(const QString& telephone, const QString& fax);

// Installs the handlers of the program (package offers, printing); the program does so when
// it loads, tests that reset the handlers call it again.
void installQuotationServices();

class TQuotationForm : public Form {
    Q_OBJECT
  public:
    enum Column {
        colId = 0,
        colCode = 1,
        colName = 2,
        colQuantity = 3,
        colListPrice = 4,
        colDiscount = 5,
        colPrice = 6,
        colAmount = 7,
        colPriced = 8,
        colCost = 9,
        columnCount = 10,
    };
    enum Page { pageSale = 0, pageCustomer = 1, pageOther = 2, pageRemark = 3 };

    explicit TQuotationForm(QWidget* owner);
    ~TQuotationForm() override;

    // --- the line grid and the entry row ---
    StringGrid* itemList;
    StringGridView* itemListView;
    QWidget* actionPanel;
    QLineEdit* barcode;
    QLineEdit* quantity;
    QLineEdit* remain;
    QPushButton* deleteItemButton;
    QPushButton* insertItemButton;
    QPushButton* updateItemButton;
    QPushButton* savePackage;
    QPushButton* loadPackage;
    // --- command buttons ---
    QWidget* Panel1;
    QPushButton* saveButton;
    QPushButton* cancelButton;
    QPushButton* poPrint;
    QPushButton* helpButton;
    QPushButton* insertButton;
    // --- pages ---
    QTabWidget* PageControl1;
    QWidget* TabSheet1;  // "銷售資料"
    QComboBox* category;
    QPushButton* addCat;
    QPushButton* editCat;
    QPushButton* deleteCat;
    QLineEdit* id;
    QDateEdit* transDate;
    QLineEdit* timeEdit;
    QLineEdit* payMethod;
    QLineEdit* name;
    QWidget* TabSheet2;  // "客戶資料"
    QLineEdit* customerId;
    QPushButton* selectButton;
    QPushButton* addCustomerButton;
    QLineEdit* customer;
    QPlainTextEdit* address;
    QLineEdit* mark;
    QLineEdit* telephone;
    QLineEdit* fax;
    QLineEdit* person;
    QWidget* TabSheet3;  // "其他資料"
    QLineEdit* employeeId;
    QLineEdit* employee;
    QPushButton* selectEmployeeButton;
    QLineEdit* profit;
    QLineEdit* discount;
    QLineEdit* amount;
    QLineEdit* discountPrice;
    QWidget* TabSheet4;  // "備註"
    QPlainTextEdit* remark;
    // --- totals ---
    QWidget* Panel3;
    QLineEdit* totalAmount;
    QLineEdit* totalCount;
    QLabel* totalCostLabel;
    QLineEdit* totalCost;
    QLabel* totalProfitLabel;
    QLineEdit* totalProfit;
    QLineEdit* totalProfitRate;

    // --- actions ---
    Action* saveAction;
    Action* cancelAction;
    Action* printAction;
    Action* helpAction;
    Action* historyAction;
    Action* insertItemAction;
    Action* loadAction;
    Action* selectCustomerAction;

    // --- state ---
    std::unique_ptr<zenkaBuffer> textBuffer;  // texts of the records the window stores
    int displayPort = 0;
    bool jumpToCustomer = false;
    TProductListForm* productPicker = nullptr;  // made on first use, kept between dialogs
    bool categoriesChanged = false;
    Quotation* editedQuotation = nullptr;  // the list's record of a stored quotation; not owned
    dbReference<Customer> customerRef;
    dbReference<Quotation> quotationRef;
    dbReference<Employee> employeeRef;
    bool cancelled = false;
    // Whether the employee who logged in may see what products cost: without it the cost
    // column, the cost, profit and margin totals and the margin pricing ("毛利率:") stay
    // hidden, as each of them tells a cost.
    bool costsShown = true;

    // New mode (a quotation not stored yet) while the earlier-sales command is shown; the
    // list hides it to change a stored quotation.
    bool isNewMode() const;
    int lineCount() const;
    // The quotation's date and time as the window holds them (the picker keeps the day).
    QDateTime quotationDateTime() const;
    void setQuotationDateTime(const QDateTime& moment);

    // --- lines ---
    // Adds item (unit price, quantity, product) as a line: the lowest price, the quantity
    // breaks, a merge into an equal line of the product, the record stored at once, the
    // totals, and the package offers when it ends at the list price.
    void addQuotationItem(QuotationItem item);
    bool barcodeKeyPress(QKeyEvent& event);
    bool quantityKeyPress(QKeyEvent& event);
    void insertItemActionExecute();
    void updateItemButtonClick();
    void deleteItemButtonClick();
    // Rewrites the cells of line row from its record and product (the cost only while
    // costsShown).
    void writeLineCells(int row, dbReference<QuotationItem> ref, const QuotationItem& line,
                        const Product& product);
    // The line record on row; null for a row that holds none.
    dbReference<QuotationItem> lineRef(int row) const;
    // The totals boxes as the sums over the stored lines.
    void refreshTotals();

    // --- package offers and saved baskets ---
    // The newest package offer naming product or its category that the lines at their list
    // price fill, applied to them: a line the offer needs whole is repriced, a line with more
    // than it needs is split, the part taken becoming a line of its own. Nothing when no
    // offer fits.
    void applyPackageOffers(dbReference<Product> product);
    // "存": the lines as a new basket (the quotation in progress is given up for it).
    void savePackageClick();
    // "取": the lines of a basket chosen in the basket list, added one by one.
    void loadActionExecute();

    // --- whole-order pricing (Enter in the boxes of "其他資料" and in category) ---
    // The discount percentage on the lines at their list price; false after a message when
    // the box holds no whole number from 0 to 100.
    bool applyDiscountPercentage();
    bool discountKeyPress(QKeyEvent& event);
    void applyCategoryRatio();
    bool discountPriceKeyPress(QKeyEvent& event);
    bool profitKeyPress(QKeyEvent& event);
    bool amountKeyPress(QKeyEvent& event);
    // The highest target total taken without a question: each line's amount at its sale
    // price bound (numberbounds.h), so that no total the lines can be priced at is asked about.
    double targetTotalBound() const;

    // --- the quotation ---
    // The sale category at the combo's index in stored order; null when there is none.
    // The category the combo box names; null when none is chosen or it was deleted meanwhile.
    dbReference<SaleOrderCategory> chosenCategory() const;
    void fillCategories();
    void categoryChange();
    // The customer's boxes on "客戶資料"; a null customer empties them.
    void showCustomer(dbReference<Customer> customer);
    void showEmployee(dbReference<Employee> employee);
    // A stored quotation into the window (the list's record; it becomes editedQuotation).
    void loadQuotation(Quotation& record);
    // The window into record; false after a message ("類別錯誤", "編號錯誤",
    // "最少要輸入一個銷售貨品").
    bool storeQuotation(Quotation& record);
    // The window back to an empty quotation on the first category.
    void clearQuotation();

    // --- the header pages: category, customer, employee ---
    // "2" and "8" step to the next and the previous category; Enter applies its ratio and
    // goes on to the customer.
    bool categoryKeyPress(QKeyEvent& event);
    // Category maintenance commits at once, so each is refused ("銷售中不能用此功能.") while
    // the quotation holds lines or a customer made here.
    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    // Takes customer for the quotation with its member discount (the lines at their list
    // price repriced by it at once); a removed customer is refused.
    void fillCustomer(dbReference<Customer> customer);
    bool customerIdKeyPress(QKeyEvent& event);
    // The customer list as a picker; cancelled, the quotation has no customer.
    void selectCustomerActionExecute();
    // A new customer through the customer card, stored with the quotation or rolled back.
    void addCustomerButtonClick();
    bool employeeIdKeyPress(QKeyEvent& event);
    // The employee list as a picker; cancelled, the quotation has no employee.
    void selectEmployeeButtonClick();

    void saveActionExecute();
    void cancelActionExecute();
    void historyActionExecute();
    void helpActionExecute();
    void printActionExecute();

  protected:
    void FormShow() override;
    void FormClose(bool& keepOpen) override;

  private:
    void buildControls();
    void setUpGrid();
    void readSettings();
    // Whether a line stands at its list price: columns 4 and 6 read the same.
    static bool atListPrice(const QuotationItem& line, const Product& product);
    // Sets line row's price, stores it and rewrites its cells (the category ratio's mark
    // goes, unless keepRatio).
    void repriceLine(int row, double price, bool keepRatio = false);
    // The refusal of a whole-order operation: message, and the box selected again.
    void refuse(const QString& message, QLineEdit* box);
    // True, after the message, while a category command may not commit.
    bool refuseCategoryCommand();
    // The quotation without a customer and without discount.
    void clearCustomer();

    // Set once the window stored a record outside the lines (a new customer) that only the
    // quotation's save may commit.
    bool m_recordsChanged = false;

    QTime m_time;  // the time of day of the quotation; the picker keeps only the day
    // The unit price each line had before the category ratio, by QuotationItem id, while the
    // ratio is applied to it; a category without ratio puts it back.
    std::map<uint32_t, float> m_priceBeforeRatio;
    // What tells a cost: hidden while !costsShown.
    std::vector<QWidget*> m_costWidgets;
};
