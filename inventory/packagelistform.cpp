// The saved baskets list (see packagelistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "namedrecords.h"
#include "zenka.h"

#include "packagelistform.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "globals.h"
#include "moneytext.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

TPackageListForm::TPackageListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("套裝列表"),
                             noStoredWidths,
                             {{QStringLiteral("套裝名稱"), 300},
                              {QStringLiteral("總數量"), 80},
                              {QStringLiteral("總金額"), 80}},
                             1,
                             1,
                             QString()}) {
    // A picker that may also delete: choose and delete are its only actions; Enter in the
    // grid and a double click run the frame's update action, which chooses here.
    for (Action* unused : {insertAction, updateAction, deleteAction, exportAction, printAction, helpAction})
        unused->setVisible(false);
    addAction(QStringLiteral("選擇"), {}, [this] { selectButtonClick(); });
    selectButton = lastAddedButton();
    addAction(QStringLiteral("刪除"), {}, [this] { deleteButtonClick(); });
    deleteButton = lastAddedButton();

    name = new QLineEdit(filterPanel);
    setKeyHandler(name, [this](QKeyEvent& event) { return nameKeyPress(event); });
    // A search box: it finds by whatever is typed in it.
    setCodeBox(name);
    addFilter(QStringLiteral("輸入套裝名稱, 然後按 [Enter] 鍵:"), name);
    Label2 = new QLabel(QStringLiteral("註: 如果想刪除套裝, 按 [取] 前 不能有銷售."), filterPanel);
    addFilter(QString(), Label2);
    finishFilters();
    // Enter in the name is the search.
    searchButton->setVisible(false);
}

int TPackageListForm::queryPackages() {
    ListQuery query;
    query.contains("name", name->text());
    query.orderBy("name");
    {
        // None found keeps the rows of the search before.
        dbCursor<Package> packages;
        if (packages.select(query.query()) <= 0) {
            showMessageBox(QStringLiteral("沒有套裝記錄."), this);
            return 0;
        }
    }
    return fillGrid<Package>(query, [](dbReference<Package>, const Package& basket) {
        double quantity = 0, amount = 0;
        for (size_t i = 0; i < basket.items.length(); ++i) {
            zenkaCursor<PackageItem> lines;
            // A line that is gone counts as nothing rather than stopping the list.
            const PackageItem* line = lines.at(basket.items[i]);
            if (!line) continue;
            quantity += double(line->quantity);
            amount += double(line->quantity) * double(line->price);
        }
        return QStringList{QString::fromUtf8(basket.name ? basket.name : ""),
                           QString::fromStdString(formatReal(quantity)),
                           QString::fromStdString(formatReal(amount))};
    });
}

bool TPackageListForm::nameKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // Only a query that found exactly one basket chooses it: a filter that found none leaves
    // the rows of the one before, which the user has not chosen.
    if (queryPackages() == 1) {
        cells().setRow(1);
        setModalResult(mrOk);
    }
    return true;
}

void TPackageListForm::updateActionExecute() {
    if (selectedRow() > 0) setModalResult(mrOk);
}

void TPackageListForm::selectButtonClick() {
    if (selectedRow() > 0)
        setModalResult(mrOk);
    else
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
}

dbReference<Package> TPackageListForm::chosenPackage() {
    const int row = selectedRow();
    if (row < 1) return dbReference<Package>();
    return dbReference<Package>(cells().cell(0, row).toUInt());
}

void TPackageListForm::deleteButtonClick() {
    const dbReference<Package> basket = selectedRecord<Package>();
    if (basket.isNull()) return;
    const int row = selectedRow();
    if (!confirmBox(QStringLiteral("刪除套裝 '") + cells().cell(1, row) + QStringLiteral("' 嗎?"), this))
        return;
    {
        dbCursor<Package> packages(dbCursor<Package>::dbCursorForUpdate);
        Package* found = packages.at(basket);
        for (size_t i = 0; i < found->items.length(); ++i) {
            zenkaCursor<PackageItem> lines(dbCursor<PackageItem>::dbCursorForUpdate);
            if (lines.at(found->items[i])) lines.remove();
        }
        packages.remove();
    }
    cells().removeRow(row);
    database.commit();
}

bool pickPackage(QWidget* owner, bool mayDelete, dbReference<Package>& chosen) {
    TPackageListForm list(owner);
    list.deleteButton->setVisible(mayDelete);
    list.queryPackages();
    if (list.showModal() != mrOk) return false;
    chosen = list.chosenPackage();
    return !chosen.isNull();
}

bool packageNameTaken(const QString& name) {
    const std::string text = name.toStdString();
    dbQuery query("name=");
    query.add(text.c_str());
    dbCursor<Package> packages;
    return packages.select(query) > 0;
}

dbReference<Package> storePackage(const QString& name, const std::vector<BasketLine>& lines) {
    zenkaBuffer texts;
    Package package;
    package.name = texts.add(name.toStdString());
    dbCursor<Product> products;
    for (const BasketLine& line : lines) {
        PackageItem item;
        item.id = texts.add(products.at(line.product)->barcode);
        item.quantity = float(line.quantity);
        item.price = float(line.price);
        package.items.append(insert(item));
    }
    return insert(package);
}

std::vector<PackageLine> packageLines(dbReference<Package> basket) {
    std::vector<PackageLine> result;
    if (!isLiveRecordOf(basket)) return result;
    dbCursor<Package> packages;
    const Package found = *packages.at(basket);
    for (size_t i = 0; i < found.items.length(); ++i) {
        zenkaCursor<PackageItem> items;
        const PackageItem* item = items.at(found.items[i]);
        if (!item) continue;
        result.push_back({QString::fromUtf8(item->id ? item->id : ""), item->price, item->quantity});
    }
    return result;
}
