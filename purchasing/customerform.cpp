// The customer card (see customerform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "customerform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "categoryform.h"
#include "datestamp.h"
#include "globals.h"
#include "labelwindow.h"
#include "listedrecord.h"
#include "namedrecords.h"
#include "numberbox.h"
#include "onlineservices.h"
#include "recordtext.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"

namespace {

// Turns off auto-default so a focused button never becomes the default one that Enter presses;
// Enter is left to the form's focus movement set with setEnterMovesFocus.
QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Drops as many leading characters as onlineMemberPrefix has, without checking that they match it;
// msgButtonClick checks the prefix before calling. For "ZENKA123" the number is "123" and the
// result is {"text":…,"users":[123]}. For "ZENKA" alone "users" stays an empty array.
std::string onlineMessageBody(const QString& id, const QString& text) {
    const QString number = id.mid(int(std::strlen(onlineMemberPrefix)));
    nlohmann::json body;
    body["text"] = text.toStdString();
    body["users"] = nlohmann::json::array();
    if (!number.isEmpty()) {
        bool digits = true;
        // The per-character test refuses signs and spaces that toLongLong alone would accept, so
        // "ZENKA+5" or "ZENKA 5" gives an empty result.
        for (QChar c : number) digits = digits && c >= '0' && c <= '9';
        bool ok = false;
        // ok turns false when the digits overflow qint64, for example twenty nines, and that case
        // also returns empty.
        const qint64 member = number.toLongLong(&ok);
        if (!digits || !ok) return {};
        body["users"].push_back(member);
    }
    return body.dump();
}

TCustomerForm::TCustomerForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("客戶表格"));
    resize(800, 600);
    setEnterMovesFocus(true);

    category = new QComboBox(this);
    addCat = plainButton(QStringLiteral("加入類別"), this);
    editCat = plainButton(QStringLiteral("更改類別"), this);
    deleteCat = plainButton(QStringLiteral("刪除類別"), this);
    // With click focus only, Tab and Enter pass over the category buttons, moving from the combo
    // straight to the fields.
    for (QPushButton* b : {addCat, editCat, deleteCat}) b->setFocusPolicy(Qt::ClickFocus);
    expire = new QWidget(this);
    expireDate = new QDateTimeEdit(expire);
    expireDate->setCalendarPopup(true);
    expireDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    auto* expireRow = new QHBoxLayout(expire);
    expireRow->setContentsMargins(0, 0, 0, 0);
    expireRow->addWidget(new QLabel(QStringLiteral("到期日期:"), expire));
    expireRow->addWidget(expireDate);
    // Stays hidden until categoryChange applies a category whose expireDay is not
    // membershipNeverExpires.
    expire->hide();
    auto edit = [this] { return new QLineEdit(this); };
    name = edit();
    id = edit();
    setUpperCase(id);
    address1 = edit();
    address2 = edit();
    address3 = edit();
    address4 = edit();
    telephone = edit();
    mobile = edit();
    fax = edit();
    person = edit();
    discount = edit();
    // The discount only mirrors the chosen category, so it is read-only, greyed and never takes
    // focus; readCustomer does not store it.
    discount->setReadOnly(true);
    discount->setText(QStringLiteral("0"));
    discount->setStyleSheet(QStringLiteral("background: #d4d0c8"));
    discount->setFocusPolicy(Qt::NoFocus);
    removed = new QCheckBox(QStringLiteral("已被刪除"), this);
    removed->setFocusPolicy(Qt::ClickFocus);
    email = edit();
    mailButton = plainButton(QStringLiteral("..."), this);
    website = edit();
    // websiteButtonClick treats this text alone, after trimming, as no website.
    website->setText(QStringLiteral("http://"));
    websiteButton = plainButton(QStringLiteral("..."), this);
    websiteButton->setToolTip(QStringLiteral("到此客戶的網址"));
    mark = edit();
    mark->setText(QStringLiteral("0"));
    // The card's number and the phone numbers are codes; the points a member gathered never
    // reach a million in a small shop, while a member card's 8-digit code scanned slowly into
    // 總值分 does, and is asked about.
    for (QLineEdit* code : {id, telephone, mobile, fax}) setNumberKind(code, NumberKind::code);
    setNumberKind(discount, NumberKind::rate);
    setNumberKind(mark, NumberKind::points);
    setNumberCaption(mark, QStringLiteral("總值分"));
    // The customer's number is the member card's code; a code scanned into the points or
    // anywhere else on the card is refused.
    setCodeBox(id);
    price0 = new QRadioButton(QStringLiteral("售價"), this);
    price1 = new QRadioButton(QStringLiteral("銅價"), this);
    price2 = new QRadioButton(QStringLiteral("銀價"), this);
    price3 = new QRadioButton(QStringLiteral("金價"), this);
    // readCustomer maps price0, and also no checked button, to priceLevelList.
    price0->setChecked(true);
    remark = new QPlainTextEdit(this);

    helpButton = plainButton(QString(), this);
    poPrint = plainButton(QString(), this);
    productButton = plainButton(QStringLiteral("銷售退貨報表"), this);
    msgButton = plainButton(QStringLiteral("ZENKA信息"), this);
    uSave = plainButton(QString(), this);
    uCancel = plainButton(QString(), this);
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    printAction = new Action(this, QStringLiteral("列印條碼 F11"), Qt::Key_F11);
    // Save only closes with mrOk; the caller's check installed with setOkCheck decides whether the
    // card may close.
    saveAction->onExecute([this] { setModalResult(mrOk); });
    cancelAction->onExecute([this] { setModalResult(mrCancel); });
    helpAction->onExecute([this] { helpActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    saveAction->bind(uSave);
    uSave->setToolTip(QStringLiteral("儲存資料"));
    cancelAction->bind(uCancel);
    helpAction->bind(helpButton);
    printAction->bind(poPrint);

    // activated fires only on a user's choice. Every place that sets the index in code calls
    // categoryChange itself.
    connect(category, &QComboBox::activated, this, [this] { categoryChange(); });
    connect(addCat, &QPushButton::clicked, this, [this] { addCatClick(); });
    connect(editCat, &QPushButton::clicked, this, [this] { editCatClick(); });
    connect(deleteCat, &QPushButton::clicked, this, [this] { deleteCatClick(); });
    connect(mailButton, &QPushButton::clicked, this, [this] { mailButtonClick(); });
    connect(websiteButton, &QPushButton::clicked, this, [this] { websiteButtonClick(); });
    connect(productButton, &QPushButton::clicked, this, [this] { productButtonClick(); });
    connect(msgButton, &QPushButton::clicked, this, [this] { msgButtonClick(); });

    auto* fields = new QGridLayout;
    int row = 0;
    // Captures row by reference, so each call fills one grid row and moves to the next; span
    // defaults to the three value columns.
    auto line = [&](const QString& label, QWidget* w, int span = 3) {
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(w, row, 1, 1, span);
        ++row;
    };
    {
        auto* cats = new QHBoxLayout;
        cats->addWidget(category, 1);
        cats->addWidget(addCat);
        cats->addWidget(editCat);
        cats->addWidget(deleteCat);
        cats->addWidget(expire);
        fields->addWidget(new QLabel(QStringLiteral("類別:"), this), row, 0);
        fields->addLayout(cats, row++, 1, 1, 3);
    }
    line(QStringLiteral("客戶名稱:"), name);
    fields->addWidget(new QLabel(QStringLiteral("編號:"), this), row, 0);
    fields->addWidget(id, row, 1);
    fields->addWidget(new QLabel(QStringLiteral("折扣:"), this), row, 2);
    fields->addWidget(discount, row++, 3);
    fields->addWidget(new QLabel(QStringLiteral("地址:"), this), row, 0);
    for (QLineEdit* a : {address1, address2, address3, address4}) fields->addWidget(a, row++, 1, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("聯絡電話:"), this), row, 0);
    fields->addWidget(telephone, row, 1);
    fields->addWidget(new QLabel(QStringLiteral("手提電話:"), this), row, 2);
    fields->addWidget(mobile, row++, 3);
    fields->addWidget(new QLabel(QStringLiteral("傳真:"), this), row, 0);
    fields->addWidget(fax, row, 1);
    fields->addWidget(new QLabel(QStringLiteral("聯絡人:"), this), row, 2);
    fields->addWidget(person, row++, 3);
    {
        auto* mailRow = new QHBoxLayout;
        mailRow->addWidget(email, 1);
        mailRow->addWidget(mailButton);
        mailRow->addWidget(removed);
        fields->addWidget(new QLabel(QStringLiteral("電郵:"), this), row, 0);
        fields->addLayout(mailRow, row++, 1, 1, 3);
        auto* webRow = new QHBoxLayout;
        webRow->addWidget(website, 1);
        webRow->addWidget(websiteButton);
        fields->addWidget(new QLabel(QStringLiteral("網址:"), this), row, 0);
        fields->addLayout(webRow, row++, 1, 1, 3);
    }
    fields->addWidget(new QLabel(QStringLiteral("總值分:"), this), row, 0);
    fields->addWidget(mark, row++, 1);
    {
        auto* prices = new QHBoxLayout;
        prices->addWidget(new QLabel(QStringLiteral("使用售價:"), this));
        for (QRadioButton* r : {price0, price1, price2, price3}) prices->addWidget(r);
        prices->addWidget(new QLabel(QStringLiteral("(請看說明)"), this));
        prices->addStretch();
        fields->addLayout(prices, row++, 0, 1, 4);
    }
    // Top alignment keeps the label beside the first line of the multi-line remark.
    fields->addWidget(new QLabel(QStringLiteral("備註欄:"), this), row, 0, Qt::AlignTop);
    fields->addWidget(remark, row++, 1, 1, 3);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {helpButton, poPrint, productButton, msgButton}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(uSave);
    buttons->addWidget(uCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    setTabOrder(category, name);
    setTabOrder(name, id);
    // Leaves the combo with no choice, so readCustomer refuses the card until a category is
    // picked.
    loadCategories();
}

// Combo item i is the i-th record the cursor returns. categoryChange and selectedCategory rely on
// this match by position, so the combo must be refilled after any category is stored or removed.
void TCustomerForm::loadCategories() {
    category->clear();
    dbCursor<CustomerCategory> categories;
    if (categories.select() > 0)
        for (CustomerCategory* c = categories.first(); c; c = categories.next()) category->addItem(fromRecord(c->name));
    category->setCurrentIndex(-1);
}

dbReference<CustomerCategory> TCustomerForm::selectedCategory() const {
    return listedRecord<CustomerCategory>(*category);
}

// Selects all categories again and moves to the combo's index. If there are now fewer records than
// combo items (a category was removed since the load), or nothing is chosen, it returns and leaves
// the card as it was.
void TCustomerForm::categoryChange() {
    zenkaCursor<CustomerCategory> categories;
    const int n = categories.select();
    if (n < category->count() || category->currentIndex() < 0) return;
    const CustomerCategory* c = categories.moveTo(category->currentIndex());
    if (!c) return;
    // Proposes an id only for a new customer: the category's initString followed by its count,
    // e.g. "VIP" and 12 give "VIP12". insertCustomerFromCard advances count after each insert.
    if (shownCustomer.isNull()) id->setText(fromRecord(c->initString) + QString::number(c->count));
    discount->setText(QString::number(c->discount));
    expire->setVisible(c->expireDay != membershipNeverExpires);
    // The date is set even while the panel is hidden, e.g. now plus 365 days. readCustomer stores
    // it either way.
    expireDate->setDateTime(environment().now().addDays(c->expireDay));
}

// The category is applied first and the stored fields after it. That overwrites the id and expiry
// date that categoryChange proposed, because shownCustomer is still null until the end.
void TCustomerForm::showCustomer(dbReference<Customer> ref) {
    dbCursor<Customer> customers;
    const Customer* c = customers.at(ref);
    if (isLiveRecordOf(c->category)) {
        dbCursor<CustomerCategory> categories;
        // Matches by name and takes the first item with that text. If nothing matches, the combo
        // keeps its current choice.
        const int item = category->findText(fromRecord(categories.at(c->category)->name));
        if (item >= 0) {
            category->setCurrentIndex(item);
            // get() is the category that at() just positioned on.
            discount->setText(QString::number(categories.get()->discount));
            categoryChange();
        }
    }
    id->setText(fromRecord(c->id));
    name->setText(fromRecord(c->name));
    address1->setText(fromRecord(c->address1));
    address2->setText(fromRecord(c->address2));
    address3->setText(fromRecord(c->address3));
    address4->setText(fromRecord(c->address4));
    person->setText(fromRecord(c->person));
    telephone->setText(fromRecord(c->telephone));
    mobile->setText(fromRecord(c->mobile));
    fax->setText(fromRecord(c->fax));
    email->setText(fromRecord(c->email));
    website->setText(fromRecord(c->website));
    remark->setPlainText(fromRecord(c->remark));
    // Records the stored points so the list form can later tell, with shownStoredNumber and
    // untouchedStoredNumber, whether the user typed over them.
    showStoredNumber(mark, c->mark);
    removed->setChecked(c->removed);
    expireDate->setDateTime(momentOf(c->expireDate));
    shownCustomer = ref;
    QRadioButton* const prices[] = {price0, price1, price2, price3};
    // A stored price outside 0–3 leaves the previous choice, which is 售價 on a fresh card.
    if (c->price >= 0 && c->price <= 3) prices[c->price]->setChecked(true);
}

// Checks in order: a category is chosen, it still names a record, the name is not blank, the id is
// not blank, the points are a number. The first failure shows its message and returns 0 before c
// is written. Blank means blank after trimming, but texts are stored untrimmed.
int TCustomerForm::readCustomer(Customer& c) {
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return 0;
    }
    const dbReference<CustomerCategory> chosen = selectedCategory();
    if (chosen.isNull()) {
        // The combo still lists a category that no longer names a record, for example one removed
        // in another window.
        showMessageBox(goneCategoryText(*category), this);
        return 0;
    }
    auto blank = [](const QLineEdit* e) { return e->text().trimmed().isEmpty(); };
    if (blank(name)) {
        showMessageBox(QStringLiteral("名稱錯誤"), this);
        return 0;
    }
    if (blank(id)) {
        showMessageBox(QStringLiteral("客戶錯誤"), this);
        return 0;
    }
    // Empty when the text in mark does not read as a number; focus then goes back to the points.
    const std::optional<double> points = readNumberBox(mark);
    if (!points) {
        showMessageBox(QStringLiteral("總值分錯誤"), this);
        mark->setFocus(Qt::OtherFocusReason);
        return 0;
    }
    // Copies each text into textBuffer; c's text fields refer to that copy, so the record must be
    // written while the card still exists.
    auto keep = [this](const QString& text) { return textBuffer.add(text.toUtf8().constData()); };
    c.category = chosen;
    c.id = keep(id->text());
    c.name = keep(name->text());
    c.address1 = keep(address1->text());
    c.address2 = keep(address2->text());
    c.address3 = keep(address3->text());
    c.address4 = keep(address4->text());
    c.person = keep(person->text());
    c.telephone = keep(telephone->text());
    c.mobile = keep(mobile->text());
    c.fax = keep(fax->text());
    c.email = keep(email->text());
    c.website = keep(website->text());
    c.remark = keep(remark->toPlainText());
    c.mark = *points;
    c.removed = removed->isChecked();
    // Stored even when the category never expires and the date was never shown.
    c.expireDate = stampOf(expireDate->dateTime());
    c.price = price1->isChecked() ? priceLevelBronze
              : price2->isChecked() ? priceLevelSilver
              : price3->isChecked() ? priceLevelGold
                                    : priceLevelList;
    return 1;
}

void TCustomerForm::addCatClick() {
    // A cancelled dialog returns null and leaves the combo and categoriesChanged as they were.
    if (askCategory<CustomerCategory>(this).isNull()) return;
    loadCategories();
    if (category->count() > 0) {
        // Picks the last item and applies it through categoryChange, since setting the index does
        // not fire activated.
        category->setCurrentIndex(category->count() - 1);
        categoryChange();
        category->setFocus(Qt::OtherFocusReason);
    }
    categoriesChanged = true;
}

void TCustomerForm::editCatClick() {
    const dbReference<CustomerCategory> chosen = selectedCategory();
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    if (!askCategory<CustomerCategory>(this, chosen).isNull()) {
        // loadCategories clears the choice, so the position is saved and restored around it.
        const int position = category->currentIndex();
        loadCategories();
        category->setCurrentIndex(position);
        categoriesChanged = true;
    }
    // Runs even after a cancelled edit, reapplying the chosen category's discount and expiry to
    // the card.
    categoryChange();
}

void TCustomerForm::deleteCatClick() {
    const dbReference<CustomerCategory> chosen = selectedCategory();
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    if (confirmBox(QStringLiteral("刪除這個類別?"), this)) {
        dbReference<CustomerCategory> ref = chosen;
        // Finds customers whose category field is this reference; the delete is refused while any
        // exists, and the combo is not reloaded then.
        dbQuery users("category=");
        users.add(ref);
        dbCursor<Customer> customers;
        if (customers.select(users) > 0) {
            showMessageBox(QStringLiteral("還有客戶使用這類別, 不能刪除."), this);
            return;
        }
        categoriesChanged = true;
        // The delete goes into the caller's open transaction, which commits or rolls it back with
        // the card.
        dbCursor<CustomerCategory> categories(dbCursor<CustomerCategory>::dbCursorForUpdate);
        categories.at(ref);
        categories.remove();
    }
    // Runs after a declined confirm as well, so the choice then moves to the first category.
    loadCategories();
    if (category->count() > 0) category->setCurrentIndex(0);
    categoryChange();
}

void TCustomerForm::mailButtonClick() {
    // Opens a mailto: link only when the address contains '@'.
    if (email->text().contains('@')) environment().open(QStringLiteral("mailto:") + email->text());
}

void TCustomerForm::websiteButtonClick() {
    if (website->text().trimmed() != QStringLiteral("http://")) environment().open(website->text());
}

void TCustomerForm::helpActionExecute() { showHelpPage(QStringLiteral("member.htm"), this); }

void TCustomerForm::printActionExecute() {
    // The label carries three lines: the category, the name and the bare id.
    openLabelWindow(this, LabelKind::customer,
                    {QStringLiteral("客戶類別: ") + category->currentText(),
                     QStringLiteral("客戶名稱: ") + name->text(), id->text()});
}

void TCustomerForm::productButtonClick() {
    // The button is hidden by callers without report rights; this return keeps the report closed
    // to them.
    if (productButton->isHidden()) return;
    // Looks up the id as typed now, not shownCustomer. An id not yet stored opens nothing.
    const dbReference<Customer> stored = firstRecordWith<Customer>("id", id->text());
    if (stored.isNull()) return;
    showCustomerReport(this, stored, name->text());
}

void TCustomerForm::FormShow() {
    // Decided once when the card is shown; changing the id later does not update the button, so
    // msgButtonClick checks the prefix again.
    msgButton->setVisible(onlineLibraryLoaded() && id->text().startsWith(QLatin1String(onlineMemberPrefix)));
}

void TCustomerForm::msgButtonClick() {
    if (!id->text().startsWith(QLatin1String(onlineMemberPrefix))) return;
    QString message;
    if (!inputBox(QStringLiteral("請輸入信息:"), message, this)) return;
    const std::string body = onlineMessageBody(id->text(), message);
    // An empty body (the member number is not a whole number) or an empty reply from the post both
    // end in the same failure message.
    if (body.empty() || postOnlineRequest("messages", body).empty())
        showMessageBox(QStringLiteral("無法傳送"), this);
}
