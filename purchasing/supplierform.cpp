// The supplier card (see supplierform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "supplierform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "categoryform.h"
#include "datestamp.h"
#include "globals.h"
#include "listedrecord.h"
#include "listquery.h"
#include "namedrecords.h"
#include "purchasecategories.h"
#include "recordtext.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"

namespace {

// Builds a button that does not become the default when it has focus, so Enter, which this card
// uses to move focus, does not press the focused button.
QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

// The names of table T in stored order into box, no item chosen.
template <class T>
void fillNames(QComboBox* box) {
    // Cleared first so a reload does not append a second copy of every name. The index of -1
    // leaves nothing chosen, and the caller picks an item afterwards.
    box->clear();
    dbCursor<T> records;
    if (records.select() > 0)
        for (T* r = records.first(); r; r = records.next()) box->addItem(fromRecord(r->name));
    box->setCurrentIndex(-1);
}

}  // namespace

// Builds the card's widgets, actions and grid layout, then fills both combo boxes. Only poCategory
// gets a first choice, and category stays empty until the caller or showSupplier chooses one.
TSupplierForm::TSupplierForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("供應商表格"));
    resize(800, 600);
    setEnterMovesFocus(true);

    category = new QComboBox(this);
    addCat = plainButton(QStringLiteral("加入類別"), this);
    editCat = plainButton(QStringLiteral("更改類別"), this);
    deleteCat = plainButton(QStringLiteral("刪除類別"), this);
    auto edit = [this] { return new QLineEdit(this); };
    name = edit();
    id = edit();
    setUpperCase(id);
    setCodeBox(id);
    address1 = edit();
    address2 = edit();
    address3 = edit();
    address4 = edit();
    telephone = edit();
    fax = edit();
    // The number, telephone and fax boxes take code-style input.
    for (QLineEdit* code : {id, telephone, fax}) setNumberKind(code, NumberKind::code);
    removed = new QCheckBox(QStringLiteral("已被刪除"), this);
    person = edit();
    email = edit();
    mailButton = plainButton(QStringLiteral("..."), this);
    website = edit();
    // A new card starts with this prefix; showSupplier overwrites it with the stored text.
    website->setText(QStringLiteral("http://"));
    websiteButton = plainButton(QStringLiteral("..."), this);
    remark = new QPlainTextEdit(this);
    poCategory = new QComboBox(this);
    poCategoryInsertButton = plainButton(QStringLiteral("加入類別"), this);
    poCategoryUpdateButton = plainButton(QStringLiteral("更改類別"), this);
    poCategoryDeleteButton = plainButton(QStringLiteral("刪除類別"), this);
    productButton = plainButton(QStringLiteral("供應商貨品報表"), this);
    uSave = plainButton(QString(), this);
    uCancel = plainButton(QString(), this);
    helpButton = plainButton(QString(), this);
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    // Save only closes with OK. The checking and storing run in the OK check that the caller sets
    // on the card, and a failed check keeps the card open.
    saveAction->onExecute([this] { setModalResult(mrOk); });
    cancelAction->onExecute([this] { setModalResult(mrCancel); });
    helpAction->onExecute([this] { helpActionExecute(); });
    saveAction->bind(uSave);
    cancelAction->bind(uCancel);
    helpAction->bind(helpButton);

    connect(category, &QComboBox::activated, this, [this] { categoryChange(); });
    // A change of the purchase-order category also runs categoryChange, which looks only at the
    // supplier category. For a new supplier it proposes the number again; for a shown one it does
    // nothing.
    connect(poCategory, &QComboBox::activated, this, [this] { categoryChange(); });
    connect(addCat, &QPushButton::clicked, this, [this] { addCatClick(); });
    connect(editCat, &QPushButton::clicked, this, [this] { editCatClick(); });
    connect(deleteCat, &QPushButton::clicked, this, [this] { deleteCatClick(); });
    connect(poCategoryInsertButton, &QPushButton::clicked, this, [this] { poCategoryInsertButtonClick(); });
    connect(poCategoryUpdateButton, &QPushButton::clicked, this, [this] { poCategoryUpdateButtonClick(); });
    connect(poCategoryDeleteButton, &QPushButton::clicked, this, [this] { poCategoryDeleteButtonClick(); });
    connect(productButton, &QPushButton::clicked, this, [this] { productButtonClick(); });
    connect(mailButton, &QPushButton::clicked, this, [this] { mailButtonClick(); });
    connect(websiteButton, &QPushButton::clicked, this, [this] { websiteButtonClick(); });

    auto* fields = new QGridLayout;
    int row = 0;
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    // The combo box takes the spare width through stretch 1, and the buttons keep their natural
    // size at its right.
    auto buttonRow = [&](QComboBox* box, std::initializer_list<QPushButton*> buttons) {
        auto* line = new QHBoxLayout;
        line->addWidget(box, 1);
        for (QPushButton* b : buttons) line->addWidget(b);
        return line;
    };
    fields->addWidget(label(QStringLiteral("類別:")), row, 0);
    // The post-increment places the item on the current row before moving to the next. The spans
    // of 1 row and 3 columns cover columns 1 to 3.
    fields->addLayout(buttonRow(category, {addCat, editCat, deleteCat}), row++, 1, 1, 3);
    fields->addWidget(label(QStringLiteral("供應商名稱:")), row, 0);
    fields->addWidget(name, row++, 1, 1, 3);
    fields->addWidget(label(QStringLiteral("編號:")), row, 0);
    fields->addWidget(id, row, 1);
    // The removed check box shares the number's row, in column 3.
    fields->addWidget(removed, row++, 3);
    fields->addWidget(label(QStringLiteral("地址:")), row, 0);
    // Each address line gets its own row under the single "地址:" label.
    for (QLineEdit* a : {address1, address2, address3, address4}) fields->addWidget(a, row++, 1, 1, 3);
    fields->addWidget(label(QStringLiteral("電話:")), row, 0);
    fields->addWidget(telephone, row, 1);
    fields->addWidget(label(QStringLiteral("傳真:")), row, 2);
    fields->addWidget(fax, row++, 3);
    fields->addWidget(label(QStringLiteral("聯絡人:")), row, 0);
    fields->addWidget(person, row++, 1);
    auto linkRow = [&](const QString& text, QLineEdit* box, QPushButton* button) {
        auto* line = new QHBoxLayout;
        line->addWidget(box, 1);
        line->addWidget(button);
        fields->addWidget(label(text), row, 0);
        fields->addLayout(line, row++, 1, 1, 3);
    };
    linkRow(QStringLiteral("電郵:"), email, mailButton);
    linkRow(QStringLiteral("網址:"), website, websiteButton);
    // The label sits at the top of the tall remark box instead of at its middle.
    fields->addWidget(label(QStringLiteral("備註欄:")), row, 0, Qt::AlignTop);
    fields->addWidget(remark, row++, 1, 1, 3);
    fields->addWidget(label(QStringLiteral("預設採購類別:")), row, 0);
    fields->addLayout(
        buttonRow(poCategory, {poCategoryInsertButton, poCategoryUpdateButton, poCategoryDeleteButton}), row++,
        1, 1, 3);
    // Columns 1 and 3, the input columns, share the spare width equally.
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(productButton);
    bottom->addStretch();
    for (QPushButton* b : {uSave, uCancel, helpButton}) bottom->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(bottom);

    // The entry fields first; the category buttons, the number and the purchase-order
    // category after them.
    QWidget* const order[] = {category, name,   address1, address2, address3, address4, telephone,
                              fax,      person, email,    website,  remark,   uSave,    uCancel,
                              helpButton, removed, addCat, editCat, deleteCat, id,      poCategory};
    // Chains each widget to the next in the array, starting with the pair at indices 0 and 1.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    loadCategories();
    loadPoCategories();
    // The purchase-order category defaults to the first stored one when any exist.
    if (poCategory->count() > 0) poCategory->setCurrentIndex(0);
}

void TSupplierForm::loadCategories() { fillNames<SupplierCategory>(category); }

void TSupplierForm::loadPoCategories() { fillNames<PurchaseOrderCategory>(poCategory); }

// The stored supplier category that the combo box's current item names. It is null when nothing is
// chosen or no stored record matches.
dbReference<SupplierCategory> TSupplierForm::selectedCategory() const {
    return listedRecord<SupplierCategory>(*category);
}

void TSupplierForm::showSupplier(dbReference<Supplier> ref) {
    dbCursor<Supplier> suppliers;
    // ref must name a stored supplier, because the record is read without a check.
    const Supplier* s = suppliers.at(ref);
    if (isLiveRecordOf(s->category)) {
        dbCursor<SupplierCategory> categories;
        // The category is found by its name in the list. When the name is missing, the combo box
        // keeps whatever choice it already had.
        const int item = category->findText(fromRecord(categories.at(s->category)->name));
        if (item >= 0) category->setCurrentIndex(item);
    }
    id->setText(fromRecord(s->id));
    name->setText(fromRecord(s->name));
    address1->setText(fromRecord(s->address1));
    address2->setText(fromRecord(s->address2));
    address3->setText(fromRecord(s->address3));
    address4->setText(fromRecord(s->address4));
    person->setText(fromRecord(s->person));
    telephone->setText(fromRecord(s->telephone));
    fax->setText(fromRecord(s->fax));
    email->setText(fromRecord(s->email));
    website->setText(fromRecord(s->website));
    remark->setPlainText(fromRecord(s->remark));
    removed->setChecked(s->removed);
    // Without a default the first category stays chosen, and saving stores it.
    if (isLiveRecordOf(s->poCategory)) {
        dbCursor<PurchaseOrderCategory> categories;
        const int item = poCategory->findText(fromRecord(categories.at(s->poCategory)->name));
        if (item >= 0) poCategory->setCurrentIndex(item);
    }
    // Set last. From here on categoryChange leaves the number alone.
    shownSupplier = ref;
}

bool TSupplierForm::readSupplier(Supplier& s) {
    // Every check runs before anything is written to s, so a refusal leaves the record as it was.
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return false;
    }
    const dbReference<SupplierCategory> chosen = selectedCategory();
    if (chosen.isNull()) {
        showMessageBox(goneCategoryText(*category), this);
        return false;
    }
    // The purchase order category may be left empty; one chosen is found by its name too.
    const dbReference<PurchaseOrderCategory> chosenPoCategory = listedRecord<PurchaseOrderCategory>(*poCategory);
    // An index of -1 passes and stores a null purchase-order category. Only a chosen name with no
    // matching record is refused.
    if (poCategory->currentIndex() >= 0 && chosenPoCategory.isNull()) {
        showMessageBox(goneCategoryText(*poCategory), this);
        return false;
    }
    // Blanks and control characters alone do not make a name or a number.
    auto blank = [](const QLineEdit* e) { return e->text().trimmed().isEmpty(); };
    if (blank(name)) {
        showMessageBox(QStringLiteral("名稱錯誤"), this);
        return false;
    }
    if (blank(id)) {
        showMessageBox(QStringLiteral("供應商錯誤"), this);
        return false;
    }
    // Each text is copied as UTF-8 into textBuffer, and s keeps pointers into it. The caller must
    // therefore store s while the card still exists.
    auto keep = [this](const QString& text) { return textBuffer.add(text.toUtf8().constData()); };
    s.category = chosen;
    s.id = keep(id->text());
    s.name = keep(name->text());
    s.address1 = keep(address1->text());
    s.address2 = keep(address2->text());
    s.address3 = keep(address3->text());
    s.address4 = keep(address4->text());
    s.person = keep(person->text());
    s.telephone = keep(telephone->text());
    s.fax = keep(fax->text());
    s.email = keep(email->text());
    s.website = keep(website->text());
    s.remark = keep(remark->toPlainText());
    s.removed = removed->isChecked();
    s.poCategory = chosenPoCategory;
    return true;
}

void TSupplierForm::categoryChange() {
    zenkaCursor<SupplierCategory> categories;
    // The combo box's index is used as the record's row in a select-all. If the table now holds
    // fewer records than the list has items, for example 2 records against 3 items, the mapping
    // cannot be trusted and nothing is proposed.
    const int n = categories.select();
    if (n < category->count() || category->currentIndex() < 0) return;
    const SupplierCategory* c = categories.moveTo(category->currentIndex());
    // The proposal is the category's prefix followed by its count. With prefix "A" and count 7 the
    // number becomes "A7". A shown supplier's number is never replaced.
    if (c && shownSupplier.isNull()) id->setText(fromRecord(c->initString) + QString::number(c->count));
}

void TSupplierForm::addCatClick() {
    // A null result means the dialog stored nothing. The new category is taken to be the last one
    // in stored order, so it is chosen after the reload.
    if (askCategory<SupplierCategory>(this).isNull()) return;
    loadCategories();
    category->setCurrentIndex(category->count() - 1);
    categoryChange();
    category->setFocus(Qt::OtherFocusReason);
    categoriesChanged = true;
}

void TSupplierForm::editCatClick() {
    const dbReference<SupplierCategory> chosen = selectedCategory();
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    if (!askCategory<SupplierCategory>(this, chosen).isNull()) {
        // The position is kept across the reload because the edited name may differ from the old
        // one.
        const int position = category->currentIndex();
        loadCategories();
        category->setCurrentIndex(position);
        categoriesChanged = true;
    }
    // Runs even when the dialog was cancelled, so a new supplier's proposed number follows the
    // current choice.
    categoryChange();
}

void TSupplierForm::deleteCatClick() {
    const dbReference<SupplierCategory> chosen = selectedCategory();
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    if (confirmBox(QStringLiteral("刪除這個類別?"), this)) {
        // The query finds every supplier whose category is the chosen one, using a non-const copy
        // of the reference as its parameter. Any match blocks the delete.
        dbQuery users("category=");
        dbReference<SupplierCategory> ref = chosen;
        users.add(ref);
        dbCursor<Supplier> suppliers;
        if (suppliers.select(users) > 0) {
            showMessageBox(QStringLiteral("還有供應商使用這類別, 不能刪除."), this);
            return;
        }
        // The removal goes into the caller's open transaction. The caller commits or rolls it back
        // together with the supplier.
        categoriesChanged = true;
        dbCursor<SupplierCategory> categories(dbAnyCursor::dbCursorForUpdate);
        categories.at(ref);
        categories.remove();
    }
    // The list is rebuilt and its first item chosen even when the user declines the delete.
    loadCategories();
    if (category->count() > 0) category->setCurrentIndex(0);
    categoryChange();
}

void TSupplierForm::poCategoryInsertButtonClick() {
    if (!addPurchaseOrderCategory(this)) return;
    loadPoCategories();
    // The added purchase-order category is taken to be the last in stored order.
    poCategory->setCurrentIndex(poCategory->count() - 1);
    poCategory->setFocus(Qt::OtherFocusReason);
}

void TSupplierForm::poCategoryUpdateButtonClick() {
    const int item = poCategory->currentIndex();
    const dbReference<PurchaseOrderCategory> ref = listedRecord<PurchaseOrderCategory>(*poCategory);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    if (!changePurchaseOrderCategory(this, ref)) return;
    loadPoCategories();
    // The same position is chosen again, since only the name may have changed.
    poCategory->setCurrentIndex(item);
}

void TSupplierForm::poCategoryDeleteButtonClick() {
    const dbReference<PurchaseOrderCategory> ref = listedRecord<PurchaseOrderCategory>(*poCategory);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    // On a refusal the list is left as it was. Otherwise it is reloaded and its first item chosen.
    if (removePurchaseOrderCategory(this, ref) == CategoryRemoval::refused) return;
    loadPoCategories();
    if (poCategory->count() > 0) poCategory->setCurrentIndex(0);
}

void TSupplierForm::productButtonClick() {
    // Guards the action when callers have hidden the button for users without report rights.
    if (productButton->isHidden()) return;
    // The supplier is found by the number typed on the card, not by shownSupplier. An edited,
    // unsaved number may therefore find another supplier or none.
    const dbReference<Supplier> stored = firstRecordWith<Supplier>("id", id->text());
    if (stored.isNull()) return;
    ListQuery q;
    q.refersTo("supplier", stored);
    // Ascending dates make the first order the earliest and the last order the latest.
    q.orderByAscending("transDate");
    zenkaTDateTime from, to;
    QString supplierName;
    {
        dbCursor<PurchaseOrder> orders;
        if (orders.select(q.query()) == 0) return;
        from = stampOf(momentOf(orders.first()->transDate).date());
        to = orders.last()->transDate;
        dbCursor<Supplier> suppliers;
        supplierName = fromRecord(suppliers.at(stored)->name);
    }
    // When no purchase report is registered, the button does nothing.
    if (!reportServices().purchaseReport) return;
    reportServices().purchaseReport(this, from, to, stored,
                                    QStringLiteral("供應商 '") + supplierName + QStringLiteral("' 貨品採購報表"));
}

void TSupplierForm::mailButtonClick() {
    // A text without '@' is not opened.
    if (email->text().contains('@')) environment().open(QStringLiteral("mailto:") + email->text());
}

void TSupplierForm::websiteButtonClick() {
    if (!website->text().trimmed().isEmpty()) environment().open(website->text());
}

// Opens the card's help page, the same page the supplier list uses.
void TSupplierForm::helpActionExecute() { showHelpPage(QStringLiteral("supplier.htm"), this); }
