// The product card "貨品表格" (inventory): one product typed in or changed, with its codes and
// texts, prices, stock figures, category and unit, quantity breaks and picture; from it the
// user also keeps the category and unit lists, prints the product's barcode labels and opens
// its report.
//
// The card never stores the Product itself. Its callers fill it (showProduct for a stored
// product, categoryChange for a new one's proposed code), show it until "儲存 F4", read it
// into a record with readProduct, check the product's code and barcode and store it. What
// the card writes at once: categories, units and quantity breaks, inside the transaction the
// caller keeps open while it is shown (so the caller's commit keeps them and its rollback
// undoes them), and the picture file image/<product id>.jpg under the base folder, which no
// rollback undoes.
//
// Every name the card looks up (a category's, a unit's) is a bound value, so a quote in it is
// just a character.
#pragma once

#include <map>
#include <optional>

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "reference.h"
#include "zenka.h"

#include <QImage>
#include <QString>

#include "ui/form.h"

class Action;
class ClickableLabel;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class StringGridView;

class TProductForm : public Form {
    Q_OBJECT
  public:
    explicit TProductForm(QWidget* owner);

    // Puts a stored product into the card. p must stay valid while the card is open.
    void showProduct(const Product& p);
    // Proposes the code of a new product from the chosen category: its prefix and counter
    // ("A" and 7 give "A7"), also as barcode and name while those are empty. A stored product
    // keeps its codes. Also run when the user chooses a category.
    void categoryChange();
    // Checks the card and fills p; false after a message, p then untouched. Texts of p point
    // into stringPool; discounts is rebuilt from the quantity-break grid.
    bool readProduct(Product& p);

    QComboBox* category;
    QPushButton* addCat;     // "加入類別"
    QPushButton* deleteCat;  // "刪除類別"
    QPushButton* editCat;    // "更改類別"
    QLabel* productID;    // "編號:", renamed by a double click
    QLineEdit* id;                // upper case
    QLineEdit* name;
    QLabel* productUnit;  // "單位:", renamed by a double click
    QComboBox* unit;
    QPushButton* addUnit;     // "加入單位"
    QPushButton* deleteUnit;  // "刪除單位"
    QPushButton* editUnit;    // "更改單位"
    QPlainTextEdit* description;
    QLineEdit* salePrice;
    QLineEdit* price1;  // "金價:"
    QLineEdit* price2;  // "銀價:"
    QLineEdit* price3;  // "銅價:"
    QLabel* purchasePriceLabel;
    QLineEdit* purchasePrice;
    QLineEdit* barcode;  // upper case
    QLineEdit* initStock;
    QLineEdit* bound;
    QLineEdit* totalQuantity;  // read-only
    QLabel* commissionLabel;
    QLineEdit* commission;
    QLineEdit* minPrice;
    QLabel* averagePriceLabel;
    QLineEdit* averagePrice;  // read-only
    QPushButton* costButton;  // "更改成本", hidden unless the caller grants the cost right
    QCheckBox* canSale;
    QCheckBox* autoInsert;  // hidden; read by the purchase-order window only
    QPlainTextEdit* remark;
    QDateTimeEdit* poDate;
    QDateTimeEdit* saleDate;
    ClickableLabel* image;  // the picture, or empty
    StringGridView* grid;   // quantity breaks: Discount oid, quantity, price of the break
    QLineEdit* quantity;    // the next break's quantity
    QLineEdit* price;       // the next break's price (of all its units together)
    QPushButton* addDiscountButton;     // "加"
    QPushButton* removeDiscountButton;  // "減"
    QPushButton* reportButton;          // "貨品報表"
    QPushButton* saveButton;
    QPushButton* uCancel;
    QPushButton* helpButton;
    QPushButton* poPrint;
    Action* saveAction;    // "儲存 F4"
    Action* cancelAction;  // "取消 Esc"
    Action* helpAction;    // "說明 F1"
    Action* printAction;   // "列印條碼 F11"

    // The picture on the card; null when it has none.
    QImage picture;

    // The stored product; set by the product list's update only, null otherwise.
    dbReference<Product> productRef;
    // The card added, changed or removed a product category: callers refresh their lists.
    bool categoriesChanged = false;
    // The id or unit caption was renamed: callers store both in Setting.
    bool captionsChanged = false;
    // Owns the texts readProduct hands out and the captions callers copy into Setting.
    zenkaBuffer stringPool;
    // The cost the user typed through "更改成本" and confirmed, at full precision; empty when
    // the cost was not typed. The update keeps it instead of its own cost rule.
    std::optional<double> typedCost;

    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();
    void printActionExecute();
    void addCatClick();
    void deleteCatClick();
    void editCatClick();
    void addUnitClick();
    void deleteUnitClick();
    void editUnitClick();
    void addDiscountButtonClick();
    void removeDiscountButtonClick();
    void reportButtonClick();
    void imageDblClick();
    void productUnitDblClick(QLabel* caption);
    void costButtonClick();

  protected:
    void FormShow() override;

  private:
    void fillCategories();
    void fillUnits();
    void setPicture(const QImage& image);
    void appendBreak(dbReference<Discount> ref, const Discount& d);

    // A stored value as the card shows it: while its text is the one shown, the field was not
    // touched and the record keeps the stored value at full precision (a stock of 20.495 is
    // not saved as the 20.50 the card shows).
    struct Shown {
        QString text;
        double value;
    };
    void showNumber(QLineEdit* edit, double value, const QString& text);
    std::optional<double> numberOf(QLineEdit* edit) const;

    const Product* shownProduct = nullptr;
    std::map<const QLineEdit*, Shown> shownNumbers;
    // The highest sale price and cost (or purchase price) taken without a question: from the
    // prices and cost of the product shown as stored, the lowest bound for a new one.
    double m_salePriceBound;
    double m_purchasePriceBound;
};

// Stores the new product the card holds, for the product list's insert and the purchase
// order's unknown codes alike: refused after "貨品編號已存在." (a number taken, unless
// Setting.allowSamePID) or "貨品條碼已存在." (a barcode taken), or by readProduct's own
// message. Otherwise the product goes in with its opening stock as its stock and its purchase
// price as its cost, and its category's counter moves on to propose the next code. Null when
// refused; nothing is stored then. The caller commits.
dbReference<Product> insertProductFromCard(TProductForm& card, QWidget* owner);
