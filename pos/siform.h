// The sale-line dialog "銷售貨品" (point of sale): one line of a sale chosen or changed. The
// product comes by code, by barcode or from the product picker; the quantity and the unit
// price are typed, or the price follows from a discount by percent and by amount off the
// list price. Beside the fields it shows the product's name, unit, list and lowest price,
// picture, and its earlier sales, newest first (only the sale's customer's when there is
// one).
//
// The dialog writes nothing to the database: the caller creates it, sets the members and
// fields below, shows it modally and, on mrOk, reads saleProduct and the texts of price and
// quantity, then makes every change itself.
//
// The sale screen, the sale-return window and the quotation window use it. A caller that
// passes no productPicker hides selectProductButton and disables id, so the picker is never
// opened without one; a caller that changes an existing line calls showSaleProduct before
// showing the dialog.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "ui/action.h"
#include "ui/form.h"

class ClickableLabel;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class StringGrid;
class StringGridView;
class TProductListForm;

// A number typed for a sale line (in the dialog's fields, or over a cell of the sale screen's
// lines), read as the line dialog reads its price and quantity: its value, or the message
// that refuses it ("單價太大.", "單價錯誤"; "數量太大.", "數量錯誤", "數量必須是正數." for a
// negative quantity unless allowNegative; "金額太大.", "金額錯誤"; "折扣率太大.", "折扣率錯誤").
// A discount rate above largestDiscountRate is too big: more than all of the price off
// would make the line an amount paid out.
constexpr double largestDiscountRate = 100;
enum class LineNumber { unitPrice, quantity, amount, discountRate };
struct TypedLineNumber {
    std::optional<double> value;
    QString refusal;
    bool tooBig = false;  // refused for its length or size rather than as no number
};
TypedLineNumber readLineNumber(const QString& text, LineNumber kind, bool allowNegative = false);

class TSIForm : public Form {
    Q_OBJECT
  public:
    // Columns of the price history grid.
    enum HistoryColumn { histCustomerId = 0, histCustomer, histDate, histQuantity, histPrice };
    // The history stops after the sale that brings it to this many rows.
    static constexpr int historyRows = 20;

    explicit TSIForm(QWidget* owner);

    QLineEdit* barcode;
    QPushButton* selectProductButton;
    QLabel* productID;  // the code label; callers caption it like their grid
    QLineEdit* id;
    QLineEdit* name;
    QLabel* productUnit;  // the unit label; callers caption it like their grid
    QLineEdit* unit;
    QLineEdit* minPrice;
    QLineEdit* customer;
    StringGridView* gridView;
    StringGrid* grid;
    QLabel* image;
    ClickableLabel* Label1;   // "數量:"
    QLineEdit* quantity;
    ClickableLabel* Label45;  // "原價:"
    QLineEdit* oPrice;
    ClickableLabel* Label5;  // "折扣%:"
    QLineEdit* discountRate;
    ClickableLabel* Label7;  // "折扣$:"
    QLineEdit* discountAmount;
    ClickableLabel* Label6;  // "售價:"
    QLineEdit* price;
    QPushButton* discountButton;
    QPushButton* Button1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;

    Action* YesAction;
    Action* NoAction;
    Action* resetAction;
    Action* discountAction;

    // Set by the caller before showing.
    dbReference<Product> saleProduct;    // the chosen product; the result
    dbReference<Customer> saleCustomer;  // limits the price history to this customer
    bool allowNegative = false;          // a negative quantity is accepted
    int8_t discountWarn = 0;             // percent above which the dialog turns yellow; 0 none
    TProductListForm* productPicker = nullptr;  // the caller's, kept between dialogs

    // Makes product the dialog's product: its fields, picture and price history. While the
    // dialog is showing the quantity becomes 1 and takes the focus.
    void showSaleProduct(dbReference<Product> product);

    // The price from the list price, the rate and the amount off. Prices above 100.00 are
    // rounded to ten cents before the amount is taken off; the price then takes the focus.
    // A field that is not a number is reported and nothing changes.
    void discountActionExecute();
    // The list price back in the price field, no amount off.
    void resetActionExecute();
    // Closes with mrOk after the entry checks, or leaves the dialog open after a message. A
    // quantity or price typed beyond what a sale of the product can mean is asked about
    // before the command runs (the boxes' kinds, ui/numbergate.h), and a No puts back what
    // the box held and leaves the dialog open.
    void YesActionExecute();
    void NoActionExecute();
    // The product picker; on OK its selected product becomes the dialog's.
    void selectProductButtonClick();
    // Yellow while the price is further below the list price than discountWarn allows.
    void updateDiscountWarning();

    bool idKeyPress(QKeyEvent& event);
    bool barcodeKeyPress(QKeyEvent& event);
    bool priceKeyPress(QKeyEvent& event);
    bool discountKeyPress(QKeyEvent& event);
    // A row of the price history: its unit price into the price field.
    void gridSelectCell(int row);
    // The number pad of a label, written into that label's field.
    void numberPadClick(ClickableLabel* label);
    // The picture window for the product's picture, when there is one.
    void imageDblClick();

    // The picture file of the product whose code the dialog shows.
    QString pictureFile() const;

  protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillPriceHistory();
    // The highest unit price the product takes without asking (numberbounds.h).
    double salePriceBound() const;
    // The list price less the rate: what an amount off may take at most; nullopt while the
    // rate or the list price is no number the discount takes.
    std::optional<double> discountedPrice() const;
    bool m_fillingHistory = false;
};
