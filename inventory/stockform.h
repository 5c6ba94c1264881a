// The stock-correction dialog "存貨更正資料表格" (inventory): one Stock row typed in, a signed
// quantity added to a product's stock by hand with a date, a remark and the employee. The
// stock list enters new corrections through it, and the product list corrects the stock of
// its selected product.
//
// The product is found by barcode or code (Enter in barcode or id; an empty id opens the
// product picker), or chosen with "選擇貨品"; the dialog itself stores nothing: after mrOk
// the caller stores the correction (storeStockCorrection), which moves the product's stock
// and keeps its average cost.
#pragma once

#include <QString>
#include <QTime>

#include "reference.h"
#include "ui/form.h"
#include "zenka.h"

class Action;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct Product;
struct Stock;

class TStockForm : public Form {
    Q_OBJECT
  public:
    // transDate today, the moment of creation kept as the time of day; no product.
    explicit TStockForm(QWidget* owner);

    QLineEdit* barcode;  // "貨品條碼:", upper case
    QLabel* productID;   // caption Setting.productID
    QLineEdit* id;       // upper case
    QLineEdit* change;   // "加減數量:", upper case
    QPlainTextEdit* remark;
    QLineEdit* name;  // read-only from here on
    QLabel* productUnit;  // caption Setting.productUnit
    QLineEdit* unit;
    QLineEdit* quantity;
    QPushButton* selectProductButton;  // "選擇貨品"
    QDateEdit* transDate;
    QLineEdit* employee;
    QLabel* costLabel;  // "平均買價:"
    QLineEdit* averagePrice;
    QPushButton* uSave;
    QPushButton* uCancel;
    QPushButton* helpButton;
    Action* saveAction;    // "儲存 F4"
    Action* cancelAction;  // "取消 Esc"
    Action* helpAction;    // "說明 F1"

    // The chosen product; null until one is found or picked.
    dbReference<Product> stockProduct;
    // Owns the remark text of the record readStock fills, until it is stored.
    zenkaBuffer stringPool;

    // Copies the dialog into s: the product, the date with the time of creation, the change,
    // currentEmployee and the remark. Always true.
    bool readStock(Stock& s);
    void showStockProduct(const Product& product);

    // Refuses a missing product ("請選擇貨品.") and a change that is not a number within
    // ±10,000,000 ("加減數量錯誤."); otherwise mrOk.
    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();
    bool barcodeKeyPress(QKeyEvent& event);
    bool idKeyPress(QKeyEvent& event);
    void selectProductButtonClick();
    bool changeKeyDown(QKeyEvent& event);

  private:
    // Chooses the first product whose field equals text (a bound value); false when none.
    bool findProduct(const char* field, const QString& text);
    void chooseProduct(const dbReference<Product>& product);

    QTime m_created;
};

// The dialog as both callers prepare it: the captions of the product code and the unit from
// Setting, the average cost hidden unless Setting.displayCost and the logged-in employee may
// see costs, and the logged-in employee's name.
void prepareStockForm(TStockForm& form);

// Stores the correction the dialog holds after mrOk: the product's stock moves by the
// change, the row records the product's average cost of the moment (which stays as it
// was), and the Stock row is inserted. Not committed.
void storeStockCorrection(TStockForm& form);

// The product list's stock command for product: the dialog without the product choice,
// stored and committed on mrOk, rolled back when cancelled. True when a correction was
// stored; false too when the product is gone.
bool correctProductStock(QWidget* owner, const dbReference<Product>& product);
