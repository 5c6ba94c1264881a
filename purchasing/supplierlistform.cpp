// The supplier list (see supplierlistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "supplierlistform.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "globals.h"
#include "mainform.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "supplierform.h"
#include "supplierwindows.h"
#include "ui/controls.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"

namespace {

bool supplierIdTaken(const QString& typed) { return !firstRecordWith<Supplier>("id", typed).isNull(); }

}  // namespace

TSupplierListForm::TSupplierListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("供應商列表"),
                             gridSupplierList,
                             {{QStringLiteral("類別"), 60},
                              {QStringLiteral("編號"), 60},
                              {QStringLiteral("名稱"), 250},
                              {QStringLiteral("聯絡人"), 80},
                              {QStringLiteral("電話"), 80},
                              {QStringLiteral("電郵"), 150}},
                             6,
                             -1,
                             QStringLiteral("supplier.htm")}) {
    category = addFilterCombo(QStringLiteral("類別:"));
    id = addFilterEdit(QStringLiteral("編號:"));
    setUpperCase(id);
    setNumberKind(id, NumberKind::code);
    name = addFilterEdit(QStringLiteral("名稱:"));
    finishFilters();
    // F4 is delete's; the export has F5 of its own instead of sharing F4 unreachable.
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    printCommits = false;
    loadCategories();
    refreshGrid();
}

void TSupplierListForm::loadCategories(int position) {
    category->clear();
    category->addItem(QStringLiteral("所有"));
    dbCursor<SupplierCategory> categories;
    if (categories.select() > 0)
        for (SupplierCategory* c = categories.first(); c; c = categories.next()) category->addItem(fromRecord(c->name));
    category->setCurrentIndex(position);
}

void TSupplierListForm::refreshGrid() {
    ListQuery q;
    if (category->currentIndex() > 0)
        q.term().text("category!=null and category.name=").value(category->currentText());
    q.contains("id", id->text());
    q.contains("name", name->text());
    fillGrid<Supplier>(q, [](dbReference<Supplier>, const Supplier& s) {
        return QStringList{recordNameOf(s.category), fromRecord(s.id),        fromRecord(s.name),
                           fromRecord(s.person),       fromRecord(s.telephone), fromRecord(s.email)};
    });
}

dbReference<Supplier> insertSupplierFromCard(TSupplierForm& card) {
    if (supplierIdTaken(card.id->text())) {
        showMessageBox(QStringLiteral("供應商編號已存在"), &card);
        return {};
    }
    Supplier supplier;
    if (!card.readSupplier(supplier)) return {};
    const dbReference<Supplier> made = insert(supplier);
    // The category's number goes on even when the user typed a number of their own.
    dbCursor<SupplierCategory> categories(dbAnyCursor::dbCursorForUpdate);
    categories.at(supplier.category)->count += 1;
    categories.update();
    return made;
}

void TSupplierListForm::insertActionExecute() {
    if (isPicker()) return;
    TSupplierForm card(this);
    card.productButton->hide();
    if (category->currentIndex() > 0) {
        card.category->setCurrentIndex(category->currentIndex() - 1);
        card.categoryChange();
    }
    // A refused entry is told over the card, which stays open with what was typed.
    card.setOkCheck([&] { return !insertSupplierFromCard(card).isNull(); });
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

void TSupplierListForm::updateActionExecute() {
    if (isPicker() || !updateAction->isEnabled()) return;
    const dbReference<Supplier> ref = selectedRecord<Supplier>();
    if (ref.isNull()) return;
    TSupplierForm card(this);
    card.productButton->setVisible(MainForm && MainForm->reportAction->isEnabled());
    card.showSupplier(ref);
    database.commit();
    // A refused entry is told over the card, which stays open with what was typed.
    card.setOkCheck([&] {
        // The card may have stood open while another window deleted the supplier; its id may
        // since name a record of another table.
        if (!isLiveRecordOf(ref)) {
            showMessageBox(QStringLiteral("這供應商已被刪除, 不能儲存."), &card);
            return false;
        }
        dbCursor<Supplier> suppliers(dbAnyCursor::dbCursorForUpdate);
        Supplier* s = suppliers.at(ref);
        if (card.id->text() != fromRecord(s->id) && supplierIdTaken(card.id->text())) {
            showMessageBox(QStringLiteral("供應商編號已存在"), &card);
            return false;
        }
        if (!card.readSupplier(*s)) return false;
        suppliers.update();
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

void TSupplierListForm::deleteActionExecute() {
    if (isPicker()) return;
    const dbReference<Supplier> ref = selectedRecord<Supplier>();
    if (ref.isNull()) return;
    bool remove = false;
    {
        dbCursor<Supplier> suppliers;
        remove = confirmBox(
            QStringLiteral("刪除供應商編號 '") + fromRecord(suppliers.at(ref)->id) + QStringLiteral("' 嗎?"), this);
    }
    if (remove) {
        dbQuery orders("supplier=");
        dbReference<Supplier> supplier = ref;
        orders.add(supplier);
        dbCursor<PurchaseOrder> ofSupplier;
        if (ofSupplier.select(orders) > 0) {
            showMessageBox(QStringLiteral("有這供應商採購記錄, 不能刪除."), this);
            return;
        }
        dbCursor<Supplier> suppliers(dbAnyCursor::dbCursorForUpdate);
        suppliers.at(ref);
        suppliers.remove();
        refreshGrid();
    }
    database.commit();
}

dbReference<Supplier> pickSupplierFromList(QWidget* owner) {
    TSupplierListForm list(owner);
    list.actionPanel->hide();
    if (list.showModal() != mrOk) return {};
    const int row = list.selectedRow();
    if (row == 0) return {};
    return dbReference<Supplier>(list.cells().cell(0, row).toUInt());
}

dbReference<Supplier> newSupplierByCard(QWidget* owner) {
    TSupplierForm card(owner);
    card.productButton->hide();
    // A refused entry is told over the card, which stays open with what was typed.
    dbReference<Supplier> made;
    card.setOkCheck([&] {
        made = insertSupplierFromCard(card);
        return !made.isNull();
    });
    return card.showModal() == mrOk ? made : dbReference<Supplier>();
}

void openSupplierList(TMainForm& main) {
    TSupplierListForm list(&main);
    applyListRights(main, ListWindow::suppliers, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's supplier window
// and the order editor's supplier windows when the program loads.
namespace {
const bool supplierListRegistered =
    (setMenuWindowOpener(MenuWindow::suppliers, [](TMainForm& main) { openSupplierList(main); }), true);
}  // namespace
