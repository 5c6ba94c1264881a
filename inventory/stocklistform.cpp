// The stock-correction list (see stocklistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "queryhelpers.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "stocklistform.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "averagecost.h"
#include "columnwidths.h"
#include "datestamp.h"
#include "globals.h"
#include "gridexport.h"
#include "gridreport.h"
#include "listquery.h"
#include "literalpattern.h"
#include "mainform.h"
#include "moneytext.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "stockform.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

constexpr int designWidths[TStockListForm::columnCount] = {1, 65, 50, 100, 180, 140, 50, 50, 50};
constexpr int lastTextColumn = TStockListForm::colRemark;
constexpr int landscapeThreshold = 700;

StockTakeWindowOpener& stockTakeOpener() {
    static StockTakeWindowOpener opener;
    return opener;
}

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

QString quantityText(double x) { return QString::fromStdString(formatMoney2dp(x)); }

}  // namespace

void setStockTakeWindowOpener(StockTakeWindowOpener opener) { stockTakeOpener() = std::move(opener); }

TStockListForm::TStockListForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("存貨更正列表"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(795, 563);
    setWindowState(windowState() | Qt::WindowMaximized);

    QString idCaption;
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) idCaption = fromRecord(settings.get()->productID);
    }

    auto button = [](QWidget* parent) {
        auto* b = new QPushButton(parent);
        b->setAutoDefault(false);
        return b;
    };
    actionPanel = new QWidget(this);
    insertButton = button(actionPanel);
    deleteButton = button(actionPanel);
    printButton = button(actionPanel);
    exportButton = button(actionPanel);
    readButton = button(actionPanel);
    readButton->setText(QStringLiteral("盤點"));
    closeButton = button(actionPanel);
    helpButton = button(actionPanel);
    insertAction = new Action(this, QStringLiteral("加入 F2"), Qt::Key_F2);
    updateAction = new Action(this, QStringLiteral("更改 F3"), Qt::Key_F3);
    deleteAction = new Action(this, QStringLiteral("刪除 F4"), Qt::Key_F4);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    exportAction = new Action(this, QStringLiteral("輸出 F5"), Qt::Key_F5);
    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    insertAction->onExecute([this] { insertActionExecute(); });
    deleteAction->onExecute([this] { deleteActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    exportAction->onExecute([this] { exportActionExecute(); });
    closeAction->onExecute([this] { closeActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    insertAction->bind(insertButton);
    deleteAction->bind(deleteButton);
    printAction->bind(printButton);
    exportAction->bind(exportButton);
    closeAction->bind(closeButton);
    helpAction->bind(helpButton);
    insertButton->setToolTip(QStringLiteral("加入資料"));
    deleteButton->setToolTip(QStringLiteral("刪除資料"));
    printButton->setToolTip(QStringLiteral("列印資料"));
    exportButton->setToolTip(QStringLiteral("輸出資料"));
    connect(readButton, &QPushButton::clicked, this, [this] { readButtonClick(); });

    // The workbook is written as .xlsx whatever the name says, so the dialog proposes that.
    SaveDialog2 = new FileDialog(this, FileDialog::save);
    SaveDialog2->setFilter(QStringLiteral("Excel File|*.xlsx"));
    SaveDialog2->setDefaultExt(QStringLiteral(".xlsx"));

    Panel2 = new QWidget(this);
    fromDate = new QDateEdit(Panel2);
    toDate = new QDateEdit(Panel2);
    for (QDateEdit* date : {fromDate, toDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    productID = new QLabel(idCaption, Panel2);
    id = new QLineEdit(Panel2);
    barcode = new QLineEdit(Panel2);
    name = new QLineEdit(Panel2);
    setUpperCase(id);
    setUpperCase(barcode);
    searchButton = button(Panel2);
    searchButton->setText(QStringLiteral("尋找"));
    connect(searchButton, &QPushButton::clicked, this, [this] { searchButtonClick(); });
    for (QLineEdit* edit : {id, barcode, name})
        setKeyHandler(edit, [this](QKeyEvent& event) { return searchKeyPress(event); });

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(columnCount);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setDefaultRowHeight(21);
    g.setFont(pixelFont(QStringLiteral("細明體"), 11));
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("日期"), QStringLiteral("員工"), idCaption,
                      QStringLiteral("貨品名稱"), QStringLiteral("備註"), QStringLiteral("加減"),
                      QStringLiteral("價格"), QStringLiteral("現存")});
    for (int c = 0; c < columnCount; ++c) {
        g.setColWidth(c, designWidths[c]);
        g.setColAlignment(c, Qt::AlignVCenter | (c <= lastTextColumn ? Qt::AlignLeft : Qt::AlignRight));
    }

    auto* tools = new QHBoxLayout(actionPanel);
    tools->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {insertButton, deleteButton, printButton, exportButton, readButton,
                           closeButton, helpButton})
        tools->addWidget(b);
    tools->addStretch();
    auto* filters = new QHBoxLayout(Panel2);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->addWidget(new QLabel(QStringLiteral("日期由:"), Panel2));
    filters->addWidget(fromDate);
    filters->addWidget(new QLabel(QStringLiteral("至"), Panel2));
    filters->addWidget(toDate);
    filters->addWidget(productID);
    filters->addWidget(id);
    filters->addWidget(new QLabel(QStringLiteral("條碼:"), Panel2));
    filters->addWidget(barcode);
    filters->addWidget(new QLabel(QStringLiteral("名稱:"), Panel2));
    filters->addWidget(name);
    filters->addWidget(searchButton);
    filters->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addWidget(Panel2);
    layout->addWidget(grid, 1);

    const QDate today = environment().today();
    toDate->setDate(today);
    fromDate->setDate(today.addDays(-30));
    loadColumnWidths();
    queryStocks();
}

StringGrid& TStockListForm::cells() { return grid->grid(); }

bool TStockListForm::managing() const { return !actionPanel->isHidden(); }

void TStockListForm::loadColumnWidths() { restoreColumnWidths(cells(), gridStockList, columnCount); }

void TStockListForm::queryStocks() {
    // The last day counts through its last millisecond.
    const QDate first = fromDate->date();
    const QDate last = toDate->date();
    const zenkaTDateTime from = rangeStart(first);
    const zenkaTDateTime to = rangeEnd(last);

    // The last filled filter wins; the text is a bound value matched literally.
    const char* field = nullptr;
    QString text;
    const std::pair<QLineEdit*, const char*> filters[] = {
        {id, " and product!=null and product.id like"},
        {barcode, " and product!=null and product.barcode like"},
        {name, " and product!=null and product.name like"},
    };
    for (const auto& [edit, condition] : filters) {
        const QString typed = edit->text().trimmed();
        if (!typed.isEmpty()) {
            field = condition;
            text = typed;
        }
    }
    const std::string pattern = literalContainsPattern(text);
    dbQuery query;
    query = zenkaTDateTime::queryBetween("transDate", from, to);
    if (field) query.add(field).add(pattern.c_str()).add(" escape '\\' order by");
    else query.add("order by");
    query.add(zenkaTDateTime::queryDescending("transDate"));

    std::vector<QStringList> rows;
    {
        dbCursor<Stock> stocks;
        zenkaCursor<Product> products;
        zenkaCursor<Employee> employees;
        const int found = stocks.select(query);
        for (Stock* s = found > 0 ? stocks.first() : nullptr; s && int(rows.size()) < found;
             s = stocks.next()) {
            const Product* p = s->product.isNull() ? nullptr : products.at(s->product);
            const Employee* e = s->employee.isNull() ? nullptr : employees.at(s->employee);
            rows.push_back({QString::number(stocks.currentRef().objectId()),
                            QString::fromStdString(s->transDate.dateText()),
                            e ? QString::number(e->id) : QString(),
                            p ? fromRecord(p->id) : QString(),
                            p ? fromRecord(p->name) : QString(),
                            fromRecord(s->remark),
                            quantityText(s->quantity),
                            quantityText(s->averagePrice),
                            p ? quantityText(p->totalQuantity) : QString()});
        }
    }
    StringGrid& g = cells();
    g.setRowCount(1);
    for (const QStringList& row : rows) g.appendRow(row);
    if (!rows.empty()) g.setRow(1);
    database.commit();
}

void TStockListForm::searchButtonClick() { queryStocks(); }

bool TStockListForm::searchKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    queryStocks();
    return true;
}

void TStockListForm::insertActionExecute() {
    if (!managing()) return;
    TStockForm form(this);
    prepareStockForm(form);
    if (form.showModal() != mrOk) {
        // Whatever the picker may have begun goes with the cancelled entry.
        database.rollback();
        return;
    }
    storeStockCorrection(form);
    queryStocks();
}

void TStockListForm::deleteActionExecute() {
    if (!managing()) return;
    StringGrid& g = cells();
    const int row = g.selection().top;
    if (row < 1 || row >= g.rowCount()) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    const dbReference<Stock> ref(g.cell(colRecord, row).toUInt());
    if (!confirmBox(QStringLiteral("刪除 '") + g.cell(colDate, row) + QStringLiteral("' 貨品編號'") +
                        g.cell(colId, row) + QStringLiteral("'嗎?"),
                    this))
        return;
    {
        zenkaCursor<Stock> stocks(dbCursor<Stock>::dbCursorForUpdate);
        Stock* s = stocks.at(ref);
        // Gone since it was listed: there is nothing to take back.
        if (s) {
            zenkaCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
            if (Product* p = s->product.isNull() ? nullptr : products.at(s->product)) {
                // Taken back at the cost of the moment, which stays unless the stock comes
                // to nothing.
                moveStockAtCost(*p, -double(s->quantity), p->averagePrice, p->purchasePrice,
                                AverageFrom::anyStock);
                products.update();
            }
            stocks.remove();
        }
    }
    queryStocks();
}

void TStockListForm::printActionExecute() {
    if (!managing()) return;
    GridReport report = listGridReport(*this, cells());
    report.x = 50;
    report.y = 130;
    report.lastTextCol = lastTextColumn;
    report.landscapeThreshold = landscapeThreshold;
    report.beforeShow = [] { database.commit(); };
    showGridReport(this, report);
}

void TStockListForm::exportActionExecute() {
    if (!managing()) return;
    if (!SaveDialog2->Execute()) return;
    exportGridToWorkbook(this, SaveDialog2->FileName, cells(), 0);
}

void TStockListForm::closeActionExecute() {
    if (managing() && updateStoredColumnWidths(cells(), gridStockList, columnCount)) database.commit();
    setModalResult(mrCancel);
}

void TStockListForm::helpActionExecute() {
    showHelpPage(QStringLiteral("stock.htm"), this);
}

void TStockListForm::readButtonClick() {
    if (stockTakeOpener()) stockTakeOpener()(this);
    queryStocks();
}

void openStockList(TMainForm& main) {
    TStockListForm list(&main);
    applyListRights(main, ListWindow::stock, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's stock window when
// the program loads.
namespace {
const bool stockListRegistered =
    (setMenuWindowOpener(MenuWindow::stockCorrections, [](TMainForm& main) { openStockList(main); }), true);
}
