// The stock-correction dialog (see stockform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "stockform.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "costright.h"
#include "datestamp.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "numbertext.h"
#include "productlistform.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "stockcorrections.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/textentry.h"

namespace {

// The largest change of stock one correction may make, either way.
constexpr double changeLimit = 10000000;

// Sets the size in pixels rather than points, so the text keeps the same pixel height whatever the
// screen's DPI.
QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Both the main Return key and the keypad Enter key count as Enter for the key handlers below.
bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

}  // namespace

// Every widget gets this dialog as its Qt parent, which deletes them with it. The date and
// m_created come from one reading of environment().now(), so a correction carries the date picked
// here with the time of day the dialog opened: opened at 14:05 and dated back three days, it is
// stamped three days ago at 14:05.
TStockForm::TStockForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("存貨更正資料表格"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));

    // Read-only boxes also take no focus, so Tab skips them and only the product, change and
    // remark boxes take typing.
    auto edit = [this](bool readOnly) {
        auto* e = new QLineEdit(this);
        if (readOnly) {
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
        }
        return e;
    };
    barcode = edit(false);
    id = edit(false);
    change = edit(false);
    for (QLineEdit* e : {barcode, id, change}) setUpperCase(e);
    for (QLineEdit* e : {barcode, id}) setNumberKind(e, NumberKind::code);
    // A change beyond a shop's own corrections is asked about before it is taken; one beyond
    // changeLimit is refused at the save whatever the answer.
    setNumberKind(change, NumberKind::quantity);
    change->setToolTip(QStringLiteral("(輸入正為加, 負為減)"));
    remark = new QPlainTextEdit(this);
    remark->setTabChangesFocus(true);
    name = edit(true);
    unit = edit(true);
    quantity = edit(true);
    employee = edit(true);
    averagePrice = edit(true);
    productID = new QLabel(QStringLiteral("貨品編號:"), this);
    productUnit = new QLabel(QStringLiteral("單位:"), this);
    costLabel = new QLabel(QStringLiteral("平均買價:"), this);
    selectProductButton = new QPushButton(QStringLiteral("選擇貨品"), this);
    // Not an auto-default button, so Enter typed in an edit reaches that edit's key handler
    // instead of pressing this button.
    selectProductButton->setAutoDefault(false);
    connect(selectProductButton, &QPushButton::clicked, this, [this] { selectProductButtonClick(); });
    transDate = new QDateEdit(this);
    transDate->setCalendarPopup(true);
    transDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    const QDateTime now = environment().now();
    transDate->setDate(now.date());
    m_created = now.time();

    uSave = new QPushButton(this);
    uCancel = new QPushButton(this);
    helpButton = new QPushButton(this);
    for (QPushButton* b : {uSave, uCancel, helpButton}) b->setAutoDefault(false);
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    saveAction->bind(uSave);
    cancelAction->bind(uCancel);
    helpAction->bind(helpButton);
    uSave->setToolTip(QStringLiteral("儲存資料"));

    // Each handler returns true when it took the key; false lets the edit handle the key as usual.
    setKeyHandler(barcode, [this](QKeyEvent& event) { return barcodeKeyPress(event); });
    setKeyHandler(id, [this](QKeyEvent& event) { return idKeyPress(event); });
    // The product is chosen in these two; a code scanned into 加減數量 is no change of stock
    // (refused).
    for (QLineEdit* box : {barcode, id}) setCodeBox(box);
    setKeyHandler(change, [this](QKeyEvent& event) { return changeKeyDown(event); });

    auto* fields = new QGridLayout;
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    int row = 0;
    // row is captured by reference and advances after each call, so the order of the put calls is
    // the order of the rows on screen.
    auto put = [&](QWidget* caption, QWidget* field, QWidget* extra = nullptr) {
        fields->addWidget(caption, row, 0);
        fields->addWidget(field, row, 1);
        if (extra) fields->addWidget(extra, row, 2);
        ++row;
    };
    put(label(QStringLiteral("貨品條碼:")), barcode, selectProductButton);
    put(productID, id);
    put(label(QStringLiteral("名稱:")), name);
    put(productUnit, unit);
    put(label(QStringLiteral("現存數量:")), quantity);
    put(costLabel, averagePrice);
    put(label(QStringLiteral("加減數量:")), change);
    put(label(QStringLiteral("備註欄:")), remark);
    put(label(QStringLiteral("日期:")), transDate);
    put(label(QStringLiteral("員工:")), employee);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {uSave, uCancel, helpButton}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    setTabOrder(barcode, id);
    setTabOrder(id, change);
    setTabOrder(change, remark);
    setTabOrder(remark, selectProductButton);
    setTabOrder(selectProductButton, transDate);
    barcode->setFocus();
}

// Fills the read-only boxes from product but leaves stockProduct alone; callers set it themselves.
// A null or unresolved unit leaves the unit box empty, and the quantity shows with two decimals.
void TStockForm::showStockProduct(const Product& product) {
    id->setText(fromRecord(product.id));
    barcode->setText(fromRecord(product.barcode));
    name->setText(fromRecord(product.name));
    QString unitName;
    if (!product.unit.isNull()) {
        zenkaCursor<Unit> units;
        if (const Unit* u = units.at(product.unit)) unitName = fromRecord(u->name);
    }
    unit->setText(unitName);
    quantity->setText(QString::fromStdString(formatMoney2dp(product.totalQuantity)));
    averagePrice->setText(QString::fromStdString(formatReal(product.averagePrice, -1)));
}

// A reference that no longer resolves changes nothing: the previously chosen product and its
// display stay. On success the focus moves to the change box, the next thing to type.
void TStockForm::chooseProduct(const dbReference<Product>& product) {
    zenkaCursor<Product> products;
    const Product* p = products.at(product);
    if (!p) return;
    stockProduct = product;
    showStockProduct(*p);
    change->setFocus();
}

// The cursor lives only in its block, so it is closed before chooseProduct opens its own cursor on
// the same table. A text that matches nothing leaves the dialog unchanged.
bool TStockForm::findProduct(const char* field, const QString& text) {
    const std::string value = text.toStdString();
    const std::string condition = std::string(field) + "=";
    dbQuery query;
    query.add(condition.c_str()).add(value.c_str());
    dbReference<Product> found;
    {
        dbCursor<Product> products;
        if (products.select(query) == 0) return false;
        found = products.currentRef();
    }
    chooseProduct(found);
    return true;
}

// Enter is always consumed, found or not; a barcode matching no product leaves the dialog as it
// was, with no message. Other keys go on to the edit.
bool TStockForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    findProduct("barcode", barcode->text());
    return true;
}

// An empty code opens the picker instead of searching, so Enter on a blank id leads to the product
// list.
bool TStockForm::idKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    if (id->text().isEmpty())
        selectProductButtonClick();
    else
        findProduct("id", id->text());
    return true;
}

// Enter only moves on to the remark; the change is checked when saving, not here.
bool TStockForm::changeKeyDown(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    remark->setFocus();
    return true;
}

// The picker's action panel is hidden so it serves only to choose. Row 0 is the header, so a top
// row below 1 means nothing was chosen; otherwise the colRecord cell holds the product's object
// identifier, turned back into a reference.
void TStockForm::selectProductButtonClick() {
    TProductListForm picker(this);
    picker.actionPanel->hide();
    if (picker.showModal() != mrOk) return;
    const int row = picker.cells().selection().top;
    if (row < 1) return;
    chooseProduct(dbReference<Product>(picker.cells().cell(TProductListForm::colRecord, row).toUInt()));
}

// The checks run in this order: a product chosen, that product still a live record, then the
// change parsed and within range. Each refusal keeps the dialog open with the focus where the fix
// is typed.
void TStockForm::saveActionExecute() {
    if (stockProduct.isNull()) {
        showMessageBox(QStringLiteral("請選擇貨品."), this);
        selectProductButton->setFocus();
        return;
    }
    // The dialog may have stood open while another window deleted the product; its id may
    // since name a record of another table.
    if (!isLiveRecordOf(stockProduct)) {
        showMessageBox(QStringLiteral("這貨品已被刪除, 不能更正存貨."), this);
        return;
    }
    bool valid = false;
    try {
        // textToReal throws ConversionError on text it cannot read, which leaves valid false;
        // "12.5" and "-3" pass, while "20000000" is read but exceeds changeLimit and is refused.
        const double x = textToReal(change->text().toStdString());
        valid = x >= -changeLimit && x <= changeLimit;
    } catch (const ConversionError&) {
    }
    if (!valid) {
        showMessageBox(QStringLiteral("加減數量錯誤."), this);
        change->selectAll();
        change->setFocus();
        return;
    }
    // Only closes the dialog with mrOk; the caller stores the correction.
    setModalResult(mrOk);
}

void TStockForm::cancelActionExecute() { setModalResult(mrCancel); }

void TStockForm::helpActionExecute() {
    showHelpPage(QStringLiteral("stock.htm"), this);
}

// Runs after mrOk, so the change text has already passed saveActionExecute's parse. The quantity
// is narrowed to float. The remark is copied into stringPool and s.remark refers into it, so the
// form must still exist when s is inserted.
bool TStockForm::readStock(Stock& s) {
    s.product = stockProduct;
    s.transDate = stampOf(QDateTime(transDate->date(), m_created));
    s.quantity = float(textToReal(change->text().toStdString()));
    s.employee = currentEmployee;
    s.remark = stringPool.add(remark->toPlainText().toUtf8().constData());
    return true;
}

// Only the first Setting row is read; without one the captions keep their defaults and the cost
// shows on the employee's right alone. With no logged-in employee, or one that no longer resolves,
// the employee box stays empty.
void prepareStockForm(TStockForm& form) {
    // The cost shows when the shop shows costs and the employee may see them.
    bool showCost = employeeSeesCosts();
    dbCursor<Setting> settings;
    if (settings.select() > 0) {
        const Setting* s = settings.get();
        form.productID->setText(fromRecord(s->productID));
        form.productUnit->setText(fromRecord(s->productUnit));
        showCost = showCost && s->displayCost;
    }
    if (!showCost) {
        form.averagePrice->hide();
        form.costLabel->hide();
    }
    if (!currentEmployee.isNull()) {
        zenkaCursor<Employee> employees;
        if (const Employee* e = employees.at(currentEmployee)) form.employee->setText(fromRecord(e->name));
    }
}

// readStock always returns true, so its result is not checked; insertStockCorrection moves the
// product's stock and inserts the row.
void storeStockCorrection(TStockForm& form) {
    Stock s;
    form.readStock(s);
    insertStockCorrection(s);
}

// The product is shown before prepareStockForm, and stockProduct is set directly because
// showStockProduct does not set it. Hiding the picker button and disabling barcode and id keep the
// product fixed. A product that no longer resolves returns false before the dialog opens.
bool correctProductStock(QWidget* owner, const dbReference<Product>& product) {
    TStockForm form(owner);
    {
        zenkaCursor<Product> products;
        const Product* p = products.at(product);
        if (!p) return false;
        form.showStockProduct(*p);
    }
    prepareStockForm(form);
    form.selectProductButton->hide();
    form.barcode->setEnabled(false);
    form.id->setEnabled(false);
    form.stockProduct = product;
    form.change->setFocus();
    if (form.showModal() != mrOk) {
        database.rollback();
        return false;
    }
    storeStockCorrection(form);
    database.commit();
    return true;
}
