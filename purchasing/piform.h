// The purchase line dialog "採購貨品" (purchasing): one line of a purchase order chosen or
// changed, the product (by barcode, by product number or from the product picker), its unit
// price, the quantity ordered and the quantity received. The order editor opens it for a
// new line and, with the product fixed, for a change.
//
// The dialog writes nothing to the database: after mrOk the caller reads productRef and the
// texts of ordered, quantity and price (with textToReal). mrYes means the picker was ended
// with Yes from inside the dialog (its rows were marked for the caller); anything else is a
// cancel.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <QString>

#include "ui/action.h"
#include "ui/form.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TProductListForm;

class TPIForm : public Form {
    Q_OBJECT
  public:
    // No product; with Setting.inPO a new line is received in full, so quantity starts as
    // ordered does.
    explicit TPIForm(QWidget* owner);

    QLineEdit* barcode;  // upper case, first in tab order
    QPushButton* selectProductButton;
    QLabel* productID;  // "編號:"; callers may caption it like their grid
    QLineEdit* id;      // upper case
    QLineEdit* name;    // read-only
    QLabel* productUnit;  // "單位:"; callers may caption it like their grid
    QLineEdit* unit;      // read-only
    QLineEdit* price;
    QLineEdit* ordered;   // "1"
    QLineEdit* quantity;  // received; "0"
    QLabel* image;        // 200 x 200; a double click opens the picture window
    QPushButton* yesButton;
    QPushButton* noButton;
    Action* YesAction;  // "確定 F4"
    Action* NoAction;   // "取消 Esc"

    // The caller's product list, used as the picker; the dialog neither creates nor frees
    // it. Without one a picker of the dialog's own is shown.
    TProductListForm* productPicker = nullptr;
    // The chosen product; null until one is loaded.
    dbReference<Product> productRef;

    // Makes product the dialog's: its number, name, unit, barcode, its purchase price as the
    // price, and its picture when it has one (otherwise the picture shown stays).
    void showProductLine(dbReference<Product> product);

    void selectProductButtonClick();
    bool barcodeKeyPress(QKeyEvent& event);
    bool idKeyPress(QKeyEvent& event);
    bool orderedKeyPress(QKeyEvent& event);
    bool priceKeyPress(QKeyEvent& event);
    bool quantityKeyDown(QKeyEvent& event);
    // Checks the line and closes with mrOk, or leaves the dialog open after a message. A price
    // or quantity typed beyond what a purchase of the product can mean is asked about by the
    // boxes' gate (ui/numbergate.h) on Return, Tab, leaving the box and 確定 F4 or its button;
    // a No puts back what the box held and leaves the dialog open.
    void YesActionExecute();
    void NoActionExecute();
    void imageDblClick();

  protected:
    // Opens the picker at once for a new line.
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void chooseFound(dbReference<Product> found);
    // The highest unit price a purchase of the line's product takes without a question.
    double priceBound() const;
    // True to go on: the numbers typed over the price and the quantities since they were
    // last taken are within what a purchase of the product can mean, or were confirmed. The
    // gate asked already on every road but one: a code scanned at a scanner's pace while a
    // number typed slowly is still in its box puts that text back as the program's own, and
    // the gate then leaves it alone. A number the gate asked about is not asked again.
    bool typedNumbersConfirmed(double unitPrice, double orderedUnits, double received);

    // What the price and quantity boxes held when the dialog was shown or its product
    // chosen, or last took; a No to a question puts it back.
    QString m_priceTaken;
    QString m_orderedTaken;
    QString m_receivedTaken;
};
