// The customer list (see customerlistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "customerlistform.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "customerform.h"
#include "globals.h"
#include "mainform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "numberbox.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"

namespace {

bool customerIdTaken(const QString& typed) { return !firstRecordWith<Customer>("id", typed).isNull(); }

template <class T>
bool namesCustomer(dbReference<Customer> customer) {
    dbQuery query("customer=");
    query.add(customer);
    dbCursor<T> records;
    records.setLimit(1);  // one is enough: the search stops at the first
    return records.select(query) > 0;
}

}  // namespace

TCustomerListForm::TCustomerListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("客戶列表"),
                             gridCustomerList,
                             {{QStringLiteral("類別"), 60},
                              {QStringLiteral("編號"), 60},
                              {QStringLiteral("名稱"), 200},
                              {QStringLiteral("電話"), 80},
                              {QStringLiteral("電郵"), 200},
                              {QStringLiteral("總值分"), 80}},
                             5,
                             5,
                             QStringLiteral("member.htm")}) {
    category = addFilterCombo(QStringLiteral("類別:"));
    id = addFilterEdit(QStringLiteral("編號:"));
    setUpperCase(id);
    name = addFilterEdit(QStringLiteral("名稱:"));
    tel = addFilterEdit(QStringLiteral("電話:"));
    for (QLineEdit* code : {id, tel}) setNumberKind(code, NumberKind::code);
    finishFilters();
    importAction = addAction(QStringLiteral("匯入 F6"), Qt::Key_F6, [this] { importActionExecute(); });
    setHint(exportAction, QStringLiteral("匯出資料"));
    OpenDialog1 = new FileDialog(this, FileDialog::open);
    OpenDialog1->setFilter(QStringLiteral("Excel File|*.xls *.xlsx"));
    OpenDialog1->setDefaultExt(QStringLiteral(".xls"));
    loadCategories();
    refreshGrid();
}

void TCustomerListForm::loadCategories(int position) {
    category->clear();
    category->addItem(QStringLiteral("所有"));
    dbCursor<CustomerCategory> categories;
    if (categories.select() > 0)
        for (CustomerCategory* c = categories.first(); c; c = categories.next()) category->addItem(fromRecord(c->name));
    category->setCurrentIndex(position);
}

void TCustomerListForm::refreshGrid() {
    ListQuery q;
    if (category->currentIndex() > 0)
        q.term().text("category!=null and category.name=").value(category->currentText());
    q.contains("id", id->text());
    q.contains("name", name->text());
    const QString phone = tel->text().trimmed();
    if (!phone.isEmpty())
        q.term().text("(").contains("telephone", phone).text(" or ").startsWith("mobile", phone).text(")");
    fillGrid<Customer>(q, [](dbReference<Customer>, const Customer& c) {
        return QStringList{recordNameOf(c.category), fromRecord(c.id),        fromRecord(c.name),
                           fromRecord(c.telephone),    fromRecord(c.email),
                           QString::fromStdString(formatReal(c.mark, -1))};
    });
}

dbReference<Customer> insertCustomerFromCard(TCustomerForm& card) {
    if (customerIdTaken(card.id->text())) {
        showMessageBox(QStringLiteral("客戶編號已存在"), &card);
        return {};
    }
    Customer customer;
    if (!card.readCustomer(customer)) return {};
    const dbReference<Customer> made = insert(customer);
    // The category's number goes on even when the user typed an id of their own.
    dbCursor<CustomerCategory> categories(dbCursor<CustomerCategory>::dbCursorForUpdate);
    categories.at(customer.category)->count += 1;
    categories.update();
    return made;
}

void TCustomerListForm::insertActionExecute() {
    if (isPicker()) return;
    TCustomerForm card(this);
    card.productButton->hide();
    if (category->currentIndex() > 0) {
        card.category->setCurrentIndex(category->currentIndex() - 1);
        card.categoryChange();
    }
    // A refused entry is told over the card, which stays open with what was typed.
    card.setOkCheck([&] { return !insertCustomerFromCard(card).isNull(); });
    const bool stored = card.showModal() == mrOk;
    if (stored) {
        if (card.categoriesChanged) loadCategories(card.category->currentIndex() + 1);
        refreshGrid();
    }
    if (stored)
        database.commit();
    else
        database.rollback();
}

void TCustomerListForm::updateActionExecute() {
    if (isPicker() || !updateAction->isEnabled()) return;
    const dbReference<Customer> ref = selectedRecord<Customer>();
    if (ref.isNull()) return;
    TCustomerForm card(this);
    card.productButton->setVisible(MainForm && MainForm->reportAction->isEnabled());
    card.showCustomer(ref);
    database.commit();
    // A refused entry is told over the card, which stays open with what was typed.
    card.setOkCheck([&] {
        // The card may have stood open while another window deleted the customer; its id may
        // since name a record of another table.
        if (!isLiveRecordOf(ref)) {
            showMessageBox(QStringLiteral("這客戶已被刪除, 不能儲存."), &card);
            return false;
        }
        dbCursor<Customer> customers(dbCursor<Customer>::dbCursorForUpdate);
        Customer* c = customers.at(ref);
        if (card.id->text() != fromRecord(c->id) && customerIdTaken(card.id->text())) {
            showMessageBox(QStringLiteral("客戶編號已存在"), &card);
            return false;
        }
        // Sales, returns and voids of other windows move the points while the card is open.
        // Points left as shown keep what is stored now; points typed over a figure that has
        // moved since are told first, and stored as typed on the next save.
        const double pointsNow = c->mark;
        const std::optional<double> shown = shownStoredNumber(card.mark);
        const bool pointsTyped = !untouchedStoredNumber(card.mark);
        if (pointsTyped && shown && *shown != pointsNow) {
            rebaseNumberBox(card.mark, pointsNow);
            showMessageBox(QStringLiteral("這客戶的總值分已在其他視窗更改為 ") +
                               QString::fromStdString(formatReal(pointsNow, -1)) +
                               QStringLiteral(", 請確定總值分後再儲存."),
                           &card);
            card.mark->setFocus(Qt::OtherFocusReason);
            return false;
        }
        if (!card.readCustomer(*c)) return false;
        if (!pointsTyped) c->mark = pointsNow;
        customers.update();
        return true;
    });
    const bool stored = card.showModal() == mrOk;
    if (stored) {
        if (card.categoriesChanged) loadCategories(card.category->currentIndex() + 1);
        refreshGrid();
    }
    if (stored)
        database.commit();
    else
        database.rollback();
}

void TCustomerListForm::deleteActionExecute() {
    if (isPicker()) return;
    const dbReference<Customer> ref = selectedRecord<Customer>();
    if (ref.isNull()) return;
    {
        dbCursor<Customer> customers;
        if (!confirmBox(QStringLiteral("刪除客戶編號 '") + fromRecord(customers.at(ref)->id) + QStringLiteral("' 嗎?"),
                        this))
            return;
    }
    if (namesCustomer<SaleOrder>(ref)) {
        showMessageBox(QStringLiteral("客戶有銷售記錄, 不能刪除."), this);
        return;
    }
    // A quotation keeps its customer: deleting it would leave the quotation naming nothing.
    if (namesCustomer<Quotation>(ref)) {
        showMessageBox(QStringLiteral("客戶有報價記錄, 不能刪除."), this);
        return;
    }
    dbCursor<Customer> customers(dbCursor<Customer>::dbCursorForUpdate);
    customers.at(ref);
    customers.remove();
    refreshGrid();
    database.commit();
}

dbReference<Customer> createCustomerThroughCard(QWidget* owner, const QString& id, const QString& name) {
    TCustomerForm card(owner);
    card.productButton->hide();
    card.id->setText(id);
    card.name->setText(name);
    // A refused entry is told over the card, which stays open with what was typed.
    dbReference<Customer> made;
    card.setOkCheck([&] {
        made = insertCustomerFromCard(card);
        return !made.isNull();
    });
    return card.showModal() == mrOk ? made : dbReference<Customer>();
}

dbReference<Customer> pickCustomer(QWidget* owner) {
    TCustomerListForm list(owner);
    list.actionPanel->hide();
    if (list.showModal() != mrOk) return {};
    const int row = list.selectedRow();
    if (row == 0) return {};
    return dbReference<Customer>(list.cells().cell(0, row).toUInt());
}

void openCustomerList(TMainForm& main) {
    TCustomerListForm list(&main);
    applyListRights(main, ListWindow::customers, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's customer window
// when the program loads.
namespace {
const bool customerListRegistered =
    (setMenuWindowOpener(MenuWindow::customers, [](TMainForm& main) { openCustomerList(main); }), true);
}
