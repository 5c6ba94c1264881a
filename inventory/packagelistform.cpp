// The saved baskets list (see packagelistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "packagelistform.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "globals.h"
#include "literalpattern.h"
#include "moneytext.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

constexpr int designWidths[] = {1, 300, 80, 80};

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

}  // namespace

TPackageListForm::TPackageListForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("套裝列表"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(800, 600);
    setWindowState(windowState() | Qt::WindowMaximized);

    actionPanel = new QWidget(this);
    Label1 = new QLabel(QStringLiteral("輸入套裝名稱, 然後按 [Enter] 鍵:"), actionPanel);
    name = new QLineEdit(actionPanel);
    Label2 = new QLabel(QStringLiteral("註: 如果想刪除套裝, 按 [取] 前 不能有銷售."), actionPanel);
    selectButton = new QPushButton(QStringLiteral("選擇"), actionPanel);
    deleteButton = new QPushButton(QStringLiteral("刪除"), actionPanel);
    closeButton = new QPushButton(actionPanel);
    for (QPushButton* b : {selectButton, deleteButton, closeButton}) b->setAutoDefault(false);
    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    closeAction->onExecute([this] { closeActionExecute(); });
    closeAction->bind(closeButton);
    connect(selectButton, &QPushButton::clicked, this, [this] { selectButtonClick(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteButtonClick(); });
    setKeyHandler(name, [this](QKeyEvent& event) { return nameKeyPress(event); });

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(4);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setRangeSelect(true);
    g.setDefaultRowHeight(21);
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("套裝名稱"), QStringLiteral("總數量"),
                      QStringLiteral("總金額")});
    for (int c = 0; c < 4; ++c) {
        g.setColWidth(c, designWidths[c]);
        g.setColAlignment(c, Qt::AlignVCenter | (c < 2 ? Qt::AlignLeft : Qt::AlignRight));
    }
    connect(grid, &StringGridView::cellDoubleClicked, this, [this] { selectButtonClick(); });
    setKeyHandler(grid, [this](QKeyEvent& event) { return gridKeyPress(event); });

    auto* top = new QHBoxLayout(actionPanel);
    top->addWidget(Label1);
    top->addWidget(name, 1);
    top->addWidget(selectButton);
    top->addWidget(deleteButton);
    top->addWidget(closeButton);
    top->addWidget(Label2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addWidget(grid, 1);
}

StringGrid& TPackageListForm::cells() { return grid->grid(); }

int TPackageListForm::queryPackages() {
    const QString filter = name->text().trimmed();
    // The typed text is a bound value matched literally, never part of the query's text.
    const std::string pattern = literalContainsPattern(filter);
    dbQuery query;
    if (filter.isEmpty()) {
        query.add("order by name");
    } else {
        query.add("name like").add(pattern.c_str()).add(" escape '\\' order by name");
    }
    std::vector<QStringList> rows;
    {
        dbCursor<Package> packages;
        const int found = packages.select(query);
        for (Package* basket = found > 0 ? packages.first() : nullptr;
             basket && int(rows.size()) < found; basket = packages.next()) {
            double quantity = 0, amount = 0;
            for (size_t i = 0; i < basket->items.length(); ++i) {
                zenkaCursor<PackageItem> lines;
                // A line that is gone counts as nothing rather than stopping the list.
                const PackageItem* line = lines.at(basket->items[i]);
                if (!line) continue;
                quantity += double(line->quantity);
                amount += double(line->quantity) * double(line->price);
            }
            rows.push_back({QString::number(packages.currentRef().objectId()),
                            QString::fromUtf8(basket->name ? basket->name : ""),
                            QString::fromStdString(formatReal(quantity)),
                            QString::fromStdString(formatReal(amount))});
        }
    }
    if (rows.empty()) {
        showMessageBox(QStringLiteral("沒有套裝記錄."), this);
        return 0;
    }
    StringGrid& g = cells();
    g.setRowCount(1);
    for (const QStringList& row : rows) g.appendRow(row);
    g.setFixedRows(1);
    return int(rows.size());
}

bool TPackageListForm::nameKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // Only a query that found exactly one basket chooses it: a filter that found none leaves
    // the rows of the one before, which the user has not chosen.
    if (queryPackages() == 1) {
        cells().setRow(1);
        setModalResult(mrOk);
    }
    return true;
}

bool TPackageListForm::gridKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    if (cells().selection().top > 0) setModalResult(mrOk);
    return true;
}

void TPackageListForm::selectButtonClick() {
    if (cells().selection().top > 0)
        setModalResult(mrOk);
    else
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
}

dbReference<Package> TPackageListForm::chosenPackage() {
    const int row = cells().selection().top;
    if (row < 1) return dbReference<Package>();
    return dbReference<Package>(cells().cell(0, row).toUInt());
}

void TPackageListForm::deleteButtonClick() {
    const int row = cells().selection().top;
    if (row < 1) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("刪除套裝 '") + cells().cell(1, row) + QStringLiteral("' 嗎?"),
                    this))
        return;
    {
        dbCursor<Package> packages(dbCursor<Package>::dbCursorForUpdate);
        Package* basket = packages.at(chosenPackage());
        for (size_t i = 0; i < basket->items.length(); ++i) {
            zenkaCursor<PackageItem> lines(dbCursor<PackageItem>::dbCursorForUpdate);
            if (lines.at(basket->items[i])) lines.remove();
        }
        packages.remove();
    }
    cells().removeRow(row);
    database.commit();
}

void TPackageListForm::closeActionExecute() { setModalResult(mrCancel); }

bool pickPackage(QWidget* owner, bool mayDelete, dbReference<Package>& chosen) {
    TPackageListForm list(owner);
    list.deleteButton->setVisible(mayDelete);
    list.queryPackages();
    if (list.showModal() != mrOk) return false;
    chosen = list.chosenPackage();
    return !chosen.isNull();
}
