// The purchase order editor "採購貨品表格" (purchasing): one purchase order entered or
// changed, its category and payment method, number and date, supplier, the sale it was
// bought for, remark, and its lines (product, unit price, quantity ordered and received).
//
// Everything happens in the database's open transaction. Lines are stored as PurchaseItem
// records as they are entered and post their stock at once (purchaseposting.h); the
// PurchaseOrder record itself is stored by the purchase-order list. A window that closes
// without having been saved rolls the transaction back, undoing its lines, their stock and
// cost, and the suppliers added in it together. The category commands commit, so they are
// refused while the order has a line.
//
// The list's calling order. A new order: construct, optionally choose category, set id,
// commit (which keeps the column-width rows the constructor may have added), showModal; on
// mrOk fill a fresh PurchaseOrder with readPurchaseOrder and insert it, or show the window
// again when it returns false. A changed order: construct, showPurchaseOrder with the record
// held by the list's for-update cursor (the line commands change its purchaseItems, so it
// must stay alive while the window is open), showModal; on mrOk readPurchaseOrder into the
// same record and update it. Then read categoriesChanged.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "zenka.h"

#include <QTime>

#include "ui/action.h"
#include "ui/form.h"

class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class StringGrid;
class StringGridView;
class TProductForm;
class TProductListForm;

class TPOForm : public Form {
    Q_OBJECT
  public:
    // Columns of the line grid. Column 0 holds the PurchaseItem's object identifier.
    enum Column {
        colRecord = 0,
        colCode,  // the barcode when Setting.displayBarcode is set, else the product number
        colName,
        colRemark,
        colUnit,
        colPrice,
        colOrdered,
        colReceived,
        colAmount,  // ordered x price
        columnCount
    };
    // The pages.
    enum Page { pageOrder = 0, pageSupplier, pageRemark };

    // A window for a new order: the categories listed, the newest order's category chosen
    // (its payment method is left empty), the grid's stored widths (stored from the design
    // when there are none) and the receipt table's look, the date now.
    explicit TPOForm(QWidget* owner);
    ~TPOForm() override;

    QLabel* Label33;  // "貨品採購表:"
    QPushButton* inAllButton;
    QWidget* dPanel;  // the sale link
    QLineEdit* so;    // read-only: the linked sale's number
    QPushButton* selectSOButton;
    StringGridView* itemListView;
    StringGrid* itemList;
    QLineEdit* barcode;
    QLineEdit* productId;
    QLineEdit* quantity;  // "1": the ordered quantity of the next entry
    QLineEdit* remain;    // read-only: the stock of the product last posted
    QPushButton* insertItemButton;
    QPushButton* updateItemButton;
    QPushButton* deleteItemButton;
    QTabWidget* PageControl1;
    QComboBox* category;
    QPushButton* addCat;
    QPushButton* editCat;
    QPushButton* deleteCat;
    QLineEdit* payMethod;  // read-only
    QLineEdit* id;         // upper case: the order number
    QDateEdit* transDate;
    QLineEdit* supplierId;  // upper case
    QPushButton* selectButton;
    QPushButton* addSupplierButton;
    QLineEdit* supplier;  // read-only
    QPlainTextEdit* address;
    QLineEdit* person;
    QLineEdit* telephone;
    QPlainTextEdit* remark;
    QLineEdit* totalCount;   // read-only: the sum of the ordered quantities
    QLineEdit* totalAmount;  // read-only: the sum of ordered x price
    QLabel* priceLabel;      // "貨品售價: 0"
    QPushButton* helpButton;
    QPushButton* poPrint;
    QPushButton* saveButton;
    QPushButton* cancelButton;
    Action* saveAction;    // "儲存 F4"
    Action* printAction;   // "列印 F11"
    Action* cancelAction;  // "取消 Esc"
    Action* helpAction;    // "說明 F1"

    // Keeps the remark put into the PurchaseOrder record alive until the list stored it.
    zenkaBuffer textBuffer;
    dbReference<Supplier> supplierRef;  // null: none
    dbReference<SaleOrder> saleRef;     // the sale the order was bought for; null: none
    // The record being changed, in the list's cursor; null for a new order.
    PurchaseOrder* editedOrder = nullptr;
    // Created on first use by the line commands; freed with the window.
    TProductListForm* productPicker = nullptr;
    // Created on first use by the line commands; freed when the window closes.
    TProductForm* newProductForm = nullptr;
    // A purchase-order category was added, changed or deleted (and committed).
    bool categoriesChanged = false;
    // Set by the save command: closing the window then keeps the transaction.
    bool saved = false;

    // Record to window, for a stored order. A link to a sale that has been deleted is
    // dropped (and stored as none).
    void showPurchaseOrder(PurchaseOrder& record);
    // Window to record; false after a message when the window cannot be stored. For a new
    // order the grid's lines become the record's, and their products get the order's date as
    // their last purchase.
    bool readPurchaseOrder(PurchaseOrder& record);
    // Makes supplier the order's, with its default category; a removed supplier is refused
    // and the order keeps the one it had.
    void showOrderSupplier(dbReference<Supplier> supplier);

    // Adds line {ordered, quantity received, price, product} to the order with its stock
    // (postPurchaseLine): merged into an equal line or appended as a grid row, the totals
    // and the product's stock shown. False after "有銷售連結, 不能使用這功能." when the
    // order's sale cannot take it.
    bool addPurchaseLine(const PurchaseItem& line);
    // The order's line records, in grid order.
    std::vector<dbReference<PurchaseItem>> lineRefs() const;
    // Rewrites grid row from its PurchaseItem record.
    void fillLine(int row);

    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();
    void categoryChange();
    bool categoryKeyPress(QKeyEvent& event);
    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    bool supplierIdKeyPress(QKeyEvent& event);
    void selectButtonClick();
    void addSupplierButtonClick();
    bool quantityKeyPress(QKeyEvent& event);

    // --- the line commands (polines.cpp) ---
    // Enter in barcode or productId: the product of that code joins the order with the
    // ordered quantity in quantity (received at once with Setting.inPO). An unknown code
    // makes a product through newProductForm (silently when its autoInsert is ticked); a
    // barcode then asks for the quantity first. An empty code moves to the supplier page.
    bool barcodeKeyPress(QKeyEvent& event);
    bool productIdKeyPress(QKeyEvent& event);
    // "加": a product from productPicker through the line dialog, or every product marked in
    // the picker (its "選擇") as a line of 1 ordered and 1 received.
    void insertItemButtonClick();
    // "減": the selected line out of the order, with its stock.
    void deleteItemButtonClick();
    // "改" and a double click: the selected line's price and quantities changed.
    void updateItemButtonClick();
    // "全數存入": every line received in full.
    void inAllButtonClick();
    // "選擇銷售": links the order to a sale and takes the sale's lines over, while the order
    // has none.
    void selectSOButtonClick();

    // "列印 F11" (poprint.cpp): the order as the window shows it, page by page, on the
    // purchase-order layout.
    void printActionExecute();

  protected:
    // Frees newProductForm; rolls the transaction back unless the window was saved.
    void FormClose(bool& keepOpen) override;

  private:
    void buildControls();
    void setUpGrid();
    void fillCategories();
    bool refusedWhileLines();
    // totalCount and totalAmount from the lines as they stand: the order's amount by the one
    // rule of every document (purchaseLinesAmount), whether entered or reopened.
    void refreshTotals();
    // The line commands' shared steps (polines.cpp).
    bool enterCode(QLineEdit* field, const char* codeField);
    bool addProductLine(dbReference<Product> product, int32_t ordered);
    dbReference<Product> productFromCode(const QString& name, const QString& code, bool withId);
    void addMarkedProducts();
    void showRemain(dbReference<Product> product);

    QTime m_time;  // the time of day of the order's date
};
