// The purchase line dialog (see piform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "piform.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "imageform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "numberbounds.h"
#include "productlistform.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"

namespace {

// Sizes the font in pixels rather than points, so its height on screen does not follow the
// display's dpi setting.
QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Return from the main keys and Enter from the keypad both count, so either one moves through the
// dialog.
bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// The first Setting record, or a default one in a shop without it.
Setting firstSetting() {
    // select returns how many records it found; with none, get is never called and a
    // value-initialised Setting is returned, so inPO and poNegative read as their defaults.
    dbCursor<Setting> settings;
    if (settings.select() == 0) return {};
    return *settings.get();
}

// The edit's number within the bound of every number box (real4Field); nullopt for a text
// that is no number and for one beyond that bound, which would otherwise reach the order's
// amount and, in a cash category, the drawer.
std::optional<double> real4Of(const QLineEdit* edit) {
    // Callers see both failures the same way: textToReal throwing ConversionError for text that is
    // no number, and real4Field giving nullopt past its bound. The float is widened back to
    // double, so the value checked is the one a four-byte field holds.
    try {
        const std::optional<float> x = real4Field(textToReal(edit->text().toStdString()));
        if (!x) return std::nullopt;
        return *x;
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

}  // namespace

// Builds the boxes, their number gates and key handlers, then the layout and tab order. The
// quantity takes the ordered text at the end, because inPO is read only after both boxes hold
// their defaults.
TPIForm::TPIForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("採購貨品"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(642, 359);

    auto edit = [this] { return new QLineEdit(this); };
    // Boxes only for showing a product's fields: read-only, never focused, and greyed so they read
    // as not editable.
    auto shown = [this] {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setStyleSheet(QStringLiteral("background-color: #d4d0c8;"));
        return e;
    };
    barcode = edit();
    setUpperCase(barcode);
    selectProductButton = new QPushButton(QStringLiteral("選擇貨品"), this);
    selectProductButton->setAutoDefault(false);
    productID = new QLabel(QStringLiteral("編號:"), this);
    id = edit();
    setUpperCase(id);
    name = shown();
    productUnit = new QLabel(QStringLiteral("單位:"), this);
    unit = shown();
    price = edit();
    // Click focus only, so Tab and the ordered box's Return skip the price. The mouse or Up from
    // the quantity box reaches it.
    price->setFocusPolicy(Qt::ClickFocus);
    ordered = edit();
    ordered->setText(QStringLiteral("1"));
    quantity = edit();
    quantity->setText(QStringLiteral("0"));
    for (QLineEdit* code : {barcode, id}) setNumberKind(code, NumberKind::code);
    // A price beyond what a purchase of the product can mean, and a quantity no small shop
    // orders or receives at once, are asked about before the line takes them: a code scanned
    // slowly into the box reads as such a number.
    setNumberKind(price, NumberKind::price);
    // The bound is asked for each time the gate checks, so it follows the product chosen after
    // construction.
    setNumberBound(price, [this] { return priceBound(); });
    for (QLineEdit* box : {ordered, quantity}) {
        setNumberKind(box, NumberKind::quantity);
        setNumberBound(box, [] { return numberBounds::largestPurchaseQuantity; });
    }
    setNumberCaption(price, QStringLiteral("單價"));
    setNumberCaption(ordered, QStringLiteral("採購數量"));
    setNumberCaption(quantity, QStringLiteral("存入數量"));
    image = new QLabel(this);
    image->setFixedSize(200, 200);
    image->setScaledContents(true);
    image->setFrameShape(QFrame::Box);
    // The label has no double-click signal; eventFilter below turns its double click into
    // imageDblClick.
    image->installEventFilter(this);

    yesButton = new QPushButton(this);
    noButton = new QPushButton(this);
    // With auto-default off, a Return typed in a box is left to the key handlers rather than
    // pressing a button.
    for (QPushButton* b : {yesButton, noButton}) b->setAutoDefault(false);
    YesAction = new Action(this, QStringLiteral("確定 F4"), Qt::Key_F4);
    NoAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    YesAction->onExecute([this] { YesActionExecute(); });
    NoAction->onExecute([this] { NoActionExecute(); });
    YesAction->bind(yesButton);
    NoAction->bind(noButton);
    connect(selectProductButton, &QPushButton::clicked, this, [this] { selectProductButtonClick(); });

    setKeyHandler(barcode, [this](QKeyEvent& e) { return barcodeKeyPress(e); });
    setKeyHandler(id, [this](QKeyEvent& e) { return idKeyPress(e); });
    // The line's product is chosen in these two; a code scanned into a number box is no
    // quantity or price, and no other product for the line either: it is refused.
    for (QLineEdit* box : {barcode, id}) setCodeBox(box);
    setKeyHandler(ordered, [this](QKeyEvent& e) { return orderedKeyPress(e); });
    setKeyHandler(price, [this](QKeyEvent& e) { return priceKeyPress(e); });
    // Return moves on, as in the price box; Up goes back to the price, which Tab never reaches.
    setKeyHandler(quantity, [this](QKeyEvent& e) {
        return priceKeyPress(e) || quantityKeyDown(e);
    });

    auto* fields = new QGridLayout;
    int row = 0;
    // Caption in column 0, field in column 1, an optional extra in column 2. row is captured by
    // reference, so each call fills the next row.
    auto put = [&](QWidget* caption, QWidget* field, QWidget* extra = nullptr) {
        fields->addWidget(caption, row, 0);
        fields->addWidget(field, row, 1);
        if (extra) fields->addWidget(extra, row, 2);
        ++row;
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    put(label(QStringLiteral("貨品條碼:")), barcode, selectProductButton);
    put(productID, id);
    put(label(QStringLiteral("名稱:")), name);
    put(productUnit, unit);
    put(label(QStringLiteral("單價:")), price);
    put(label(QStringLiteral("採購數量:")), ordered);
    put(label(QStringLiteral("到達存入數量:")), quantity);
    // The empty row after the last field takes the spare height, keeping the fields at the top;
    // column 1 takes the spare width.
    fields->setRowStretch(row, 1);
    fields->setColumnStretch(1, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addWidget(image, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yesButton);
    buttons->addWidget(noButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // The chain leaves out the price, matching its click-only focus.
    setTabOrder(barcode, selectProductButton);
    setTabOrder(selectProductButton, id);
    setTabOrder(id, ordered);
    setTabOrder(ordered, quantity);
    barcode->setFocus();

    if (firstSetting().inPO) quantity->setText(ordered->text());
}

// Records the shown texts as the baseline that typedNumbersConfirmed compares against. A caller
// that hides the button or loads a product first gets no picker.
void TPIForm::FormShow() {
    m_priceTaken = price->text();
    m_orderedTaken = ordered->text();
    m_receivedTaken = quantity->text();
    centreOnScreen(*this);
    if (!selectProductButton->isHidden() && productRef.isNull()) selectProductButtonClick();
}

// The product is copied out and its cursor closed before the unit is looked up. A missing unit
// leaves the unit box empty.
void TPIForm::showProductLine(dbReference<Product> product) {
    productRef = product;
    Product p;
    {
        dbCursor<Product> products;
        p = *products.at(product);
    }
    QString unitName;
    if (!p.unit.isNull()) {
        zenkaCursor<Unit> units;
        if (const Unit* u = units.at(p.unit)) unitName = fromRecord(u->name);
    }
    id->setText(fromRecord(p.id));
    name->setText(fromRecord(p.name));
    name->setCursorPosition(0);  // a long name shows from its start
    unit->setText(unitName);
    barcode->setText(fromRecord(p.barcode));
    price->setText(QString::fromStdString(formatReal(p.purchasePrice, -1)));
    // The product's own purchase price becomes the baseline, so it is never asked about as if
    // typed.
    m_priceTaken = price->text();
    const QImage picture = loadProductPicture(id->text());
    if (!picture.isNull()) image->setPixmap(QPixmap::fromImage(picture));
}

void TPIForm::chooseFound(dbReference<Product> found) {
    if (found.isNull()) return;  // a code no product has is passed over in silence
    showProductLine(found);
    ordered->setFocus(Qt::OtherFocusReason);
}

// Uses the caller's picker when set, otherwise one of its own with the action panel hidden, freed
// by unique_ptr on every return.
void TPIForm::selectProductButtonClick() {
    std::unique_ptr<TProductListForm> own;
    TProductListForm* picker = productPicker;
    if (!picker) {
        own = std::make_unique<TProductListForm>(this);
        own->actionPanel->hide();
        picker = own.get();
    }
    switch (picker->showModal()) {
        case mrOk: {
            const int row = picker->cells().selection().top;
            // Row 0 of the grid is the title row, so a selection there chooses nothing.
            if (row < 1) return;
            showProductLine(
                dbReference<Product>(picker->cells().cell(TProductListForm::colRecord, row).toUInt()));
            ordered->setFocus(Qt::OtherFocusReason);
            return;
        }
        // A picker ended with Yes closes this dialog too, passing mrYes to the caller.
        case mrYes:
            setModalResult(mrYes);
            return;
        default:
            return;
    }
}

// Enter is consumed in both cases, also when no product has the number, so focus then stays in the
// box.
bool TPIForm::idKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    if (id->text().isEmpty())
        selectProductButtonClick();
    else
        chooseFound(firstRecordWith<Product>("id", id->text()));
    return true;
}

bool TPIForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // An empty barcode hands over to the number box rather than opening the picker.
    if (barcode->text().isEmpty())
        id->setFocus(Qt::OtherFocusReason);
    else
        chooseFound(firstRecordWith<Product>("barcode", barcode->text()));
    return true;
}

bool TPIForm::orderedKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // With inPO the received quantity follows the ordered one; selecting all lets the next keys
    // replace it.
    if (firstSetting().inPO) quantity->setText(ordered->text());
    quantity->setFocus(Qt::OtherFocusReason);
    quantity->selectAll();
    return true;
}

bool TPIForm::priceKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    focusNextControl();
    return true;
}

bool TPIForm::quantityKeyDown(QKeyEvent& event) {
    if (event.key() != Qt::Key_Up) return false;
    price->setFocus(Qt::OtherFocusReason);
    return true;
}

// Checks run in order and stop at the first refusal. Without poNegative both quantities must be at
// least 0. The received-not-above-ordered rule always holds: ordered -3 with received -5 passes,
// as -5 is not above -3.
void TPIForm::YesActionExecute() {
    // refuse returns void, so `return refuse(...)` both reports and leaves.
    auto refuse = [this](const char* message, QLineEdit* field) {
        showMessageBox(QString::fromUtf8(message), this);
        if (field) field->setFocus(Qt::OtherFocusReason);
    };
    if (productRef.isNull()) return refuse("未選擇貨品", nullptr);
    if (id->text().isEmpty()) return refuse("貨號錯誤", nullptr);
    const std::optional<double> unitPrice = real4Of(price);
    if (!unitPrice) return refuse("單價必須是數值.", price);
    // A price below nothing would post stock at a negative cost.
    if (*unitPrice < 0) return refuse("單價不能是負數.", price);
    const std::optional<double> received = real4Of(quantity);
    const std::optional<double> orderedUnits = real4Of(ordered);
    if (!received || !orderedUnits) return refuse("數量必須是數值.", quantity);
    if (!firstSetting().poNegative) {
        if (*received < 0) return refuse("存入數量必須是正數.", quantity);
        if (*orderedUnits < 0) return refuse("採購數量必須是正數.", ordered);
    }
    if (*received > *orderedUnits) return refuse("存入數量不能大過採購數量.", quantity);
    // The confirmations come last, so no question is asked about a line that would be refused
    // anyway.
    if (!typedNumbersConfirmed(*unitPrice, *orderedUnits, *received)) return;
    setModalResult(mrOk);
}

// The ordered quantity goes first, so that its baseline is already updated when the received one
// is compared. With inPO, ordered typed as "40" and copied to the received box is asked about
// once; the received box then equals m_orderedTaken and is skipped.
bool TPIForm::typedNumbersConfirmed(double unitPrice, double orderedUnits, double received) {
    const double largest = numberBounds::largestPurchaseQuantity;
    const QString orderedTyped = ordered->text();
    if (orderedTyped != m_orderedTaken) {
        if (!boxNumberConfirmed(QStringLiteral("採購數量"), orderedUnits, largest, ordered, m_orderedTaken, this)) {
            // The received quantity copied from the one refused goes back with it.
            if (quantity->text() == orderedTyped) quantity->setText(m_receivedTaken);
            return false;
        }
        m_orderedTaken = orderedTyped;
    }
    // A received quantity that is the ordered one just confirmed is not asked about twice.
    if (quantity->text() != m_receivedTaken && quantity->text() != m_orderedTaken &&
        !boxNumberConfirmed(QStringLiteral("存入數量"), received, largest, quantity, m_receivedTaken, this))
        return false;
    // Taken even when not asked, since it was within bounds, confirmed, or equal to the confirmed
    // ordered text.
    m_receivedTaken = quantity->text();
    if (price->text() != m_priceTaken) {
        if (!boxNumberConfirmed(QStringLiteral("單價"), unitPrice, priceBound(), price,
                                m_priceTaken, this))
            return false;
        m_priceTaken = price->text();
    }
    return true;
}

// Without a product there is nothing to derive a bound from, so the lowest bound asked about
// applies.
double TPIForm::priceBound() const {
    if (productRef.isNull()) return numberBounds::lowestAskedPrice;
    dbCursor<Product> products;
    return numberBounds::purchasePriceBound(*products.at(productRef));
}

void TPIForm::NoActionExecute() { setModalResult(mrCancel); }

// The picture window returns the picture after any change; a null result clears the label.
void TPIForm::imageDblClick() {
    const QPixmap shown = image->pixmap();
    if (shown.isNull()) return;
    const QImage after = showPictureWindow(this, shown.toImage(), productPicturePath(id->text()));
    if (after.isNull())
        image->clear();
    else
        image->setPixmap(QPixmap::fromImage(after));
}

// Only a double click on the picture is consumed; everything else, including other events on the
// label, goes to Form.
bool TPIForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == image && event->type() == QEvent::MouseButtonDblClick) {
        imageDblClick();
        return true;
    }
    return Form::eventFilter(watched, event);
}
