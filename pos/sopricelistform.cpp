// The sale search by unit price (see sopricelistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "sopricelistform.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "columnwidths.h"
#include "datestamp.h"
#include "globals.h"
#include "gridreport.h"
#include "moneytext.h"
#include "shareddialogs.h"
#include "solistform.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

constexpr int designWidths[TSOPriceListForm::columnCount] = {1, 130, 60, 80, 100, 100, 70, 90};
constexpr int lastPrintedTextColumn = TSOPriceListForm::colCustomer;
constexpr int landscapeThreshold = 701;

QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(pixels);
    return font;
}

bool isLive(uint32_t oid) { return oid != 0 && database.isLiveRecordId(oid); }

}  // namespace

TSOPriceListForm::TSOPriceListForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("貨品存貨報表"));
    setFont(pixelFont(16));
    resize(800, 600);
    setWindowState(windowState() | Qt::WindowMaximized);

    auto button = [this] {
        auto* b = new QPushButton(this);
        b->setAutoDefault(false);
        return b;
    };
    queryButton = button();
    printButton = button();
    helpButton = button();
    exitButton = button();
    queryAction = new Action(this, QStringLiteral("查詢 F2"), Qt::Key_F2);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    exitAction = new Action(this, QStringLiteral("退出 Esc"), Qt::Key_Escape);
    queryAction->onExecute([this] { queryActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    exitAction->onExecute([this] { setModalResult(mrCancel); });
    queryAction->bind(queryButton);
    printAction->bind(printButton);
    helpAction->bind(helpButton);
    exitAction->bind(exitButton);

    const QDateTime now = environment().now();
    fromDate = new QDateTimeEdit(this);
    toDate = new QDateTimeEdit(this);
    for (QDateTimeEdit* date : {fromDate, toDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    // Set after the format: a date-only format would otherwise drop the times.
    fromDate->setDateTime(QDateTime(now.date().addDays(-365), QTime(0, 0)));
    toDate->setDateTime(QDateTime(now.date(), QTime(23, 59)));
    // Each item keeps its category's object identifier, so the filter means the category the
    // user saw even if the categories change while the window is open.
    category = new QComboBox(this);
    category->addItem(QStringLiteral("所有"), 0u);
    {
        dbCursor<ProductCategory> categories;
        if (categories.select("order by name") > 0)
            for (ProductCategory* c = categories.first(); c; c = categories.next())
                category->addItem(QString::fromUtf8(c->name ? c->name : ""), categories.currentRef().objectId());
    }
    category->setCurrentIndex(0);
    price = new QLineEdit(this);
    setUpperCase(price);
    setKeyHandler(price, [this](QKeyEvent& event) { return priceKeyPress(event); });

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(columnCount);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setDefaultRowHeight(21);
    g.setFont(pixelFont(11));
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("日期"), QStringLiteral("類別"),
                      QStringLiteral("編號"), QStringLiteral("客戶"), QStringLiteral("員工"),
                      QStringLiteral("總數量"), QStringLiteral("總金額")});
    for (int c = 0; c < columnCount; ++c) {
        g.setColWidth(c, designWidths[c]);
        g.setColAlignment(c, Qt::AlignVCenter | (c < colEmployee ? Qt::AlignLeft : Qt::AlignRight));
    }
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setSectionsClickable(true);
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { gridSort(col); });
    connect(grid, &StringGridView::cellClicked, this, [this](int col, int row) { gridClick(col, row); });

    auto* filters = new QGridLayout;
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    filters->addWidget(label(QStringLiteral("日期由:")), 0, 0);
    filters->addWidget(fromDate, 0, 1);
    filters->addWidget(label(QStringLiteral("至")), 0, 2);
    filters->addWidget(toDate, 0, 3);
    filters->addWidget(label(QStringLiteral("類別:")), 0, 4);
    filters->addWidget(category, 0, 5);
    filters->addWidget(label(QStringLiteral("售價:")), 0, 6);
    filters->addWidget(price, 0, 7);
    filters->addWidget(queryButton, 0, 8);
    auto* tools = new QHBoxLayout;
    for (QPushButton* b : {printButton, helpButton, exitButton}) tools->addWidget(b);
    tools->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(filters);
    layout->addWidget(grid, 1);

    loadColumnWidths();
}

StringGrid& TSOPriceListForm::cells() { return grid->grid(); }

void TSOPriceListForm::loadColumnWidths() { applyStoredColumnWidths(cells(), gridSaleList, columnCount); }

dbReference<SaleOrder> TSOPriceListForm::chosenSale() const {
    const StringGrid& g = grid->grid();
    const int row = g.selection().top;
    if (row < 1 || row >= g.rowCount()) return {};
    const dbReference<SaleOrder> ref(g.cell(colRecord, row).toUInt());
    return isLive(ref.objectId()) ? ref : dbReference<SaleOrder>();
}

bool TSOPriceListForm::priceKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    queryActionExecute();
    return true;
}

void TSOPriceListForm::queryActionExecute() {
    double wanted = 0;
    try {
        const std::string text = price->text().trimmed().toStdString();
        if (text.empty()) throw ConversionError("empty");
        wanted = parseMoney(text);
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("請輸入售價."), this);
        return;
    }
    const uint32_t wantedCategory = category->currentData().toUInt();

    // The last minute of the range counts whole, as in the sales list: a sale at
    // 23:59:59.500 belongs to it (the stamp of second 59 is its last millisecond).
    const zenkaTDateTime from = stampOf(fromDate->dateTime());
    const QDate last = toDate->date();
    const zenkaTDateTime to(last.year(), last.month(), last.day(), toDate->time().hour(),
                            toDate->time().minute(), 59);
    dbQuery query;
    query = zenkaTDateTime::queryBetween("transDate", from, to);
    query.add("and cancel=false order by").add(zenkaTDateTime::queryDescending("transDate"));

    std::vector<QStringList> rows;
    {
        dbCursor<SaleOrder> sales;
        dbCursor<SaleItem> lines;
        dbCursor<Product> products;
        const int found = sales.select(query);
        for (SaleOrder* sale = found > 0 ? sales.first() : nullptr; sale; sale = sales.next()) {
            bool qualifies = false;
            const dbArray<dbReference<SaleItem>> items = sale->saleItems;
            for (size_t i = 0; i < items.length() && !qualifies; ++i) {
                if (!isLive(items[i].objectId())) continue;
                const SaleItem* line = lines.at(items[i]);
                if (!moneyEqual(line->price, wanted)) continue;
                if (wantedCategory == 0) {
                    qualifies = true;
                } else if (isLive(line->product.objectId())) {
                    qualifies = products.at(line->product)->category.objectId() == wantedCategory;
                }
            }
            if (!qualifies) continue;
            QStringList texts = saleRowTexts(sales.currentRef(), *sale);
            texts.removeLast();  // the list's void column: only sales that stand are here
            rows.push_back(texts);
        }
    }

    StringGrid& g = cells();
    g.setDataRows(rows);
}

void TSOPriceListForm::gridClick(int col, int row) {
    if (row < 1 || col < 1) return;
    if (cells().selection().top > 0) setModalResult(mrOk);
}

void TSOPriceListForm::gridSort(int col) {
    if (col < 0 || col >= columnCount || cells().rowCount() < 2) return;
    // A second click on the same header turns the order round.
    sortOrder = col == sortedCol && sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortedCol = col;
    cells().sortByColumn(col, sortOrder);
    grid->horizontalHeader()->setSortIndicator(col, sortOrder);
}

void TSOPriceListForm::printActionExecute() {
    GridReport report = listGridReport(*this, cells());
    report.x = 50;
    report.y = 150;
    report.lastTextCol = lastPrintedTextColumn;
    report.landscapeThreshold = landscapeThreshold;
    showGridReport(this, report);
}

void TSOPriceListForm::helpActionExecute() {
    showHelpPage(QStringLiteral("report.htm"), this);
}
