// The sale search by unit price (see sopricelistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"
#include "zenka.h"

#include "sopricelistform.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "globals.h"
#include "gridreport.h"
#include "moneytext.h"
#include "shareddialogs.h"
#include "solistform.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

TSOPriceListForm::TSOPriceListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("貨品存貨報表"),
                             gridSaleList,
                             {{QStringLiteral("日期"), 130},
                              {QStringLiteral("類別"), 60},
                              {QStringLiteral("編號"), 80},
                              {QStringLiteral("客戶"), 100},
                              {QStringLiteral("員工"), 100},
                              {QStringLiteral("總數量"), 70},
                              {QStringLiteral("總金額"), 90}},
                             colCustomer,
                             colCustomer,
                             QStringLiteral("report.htm"),
                             /*storesWidths=*/false}) {
    // A picker that keeps its print and help: the search is the F2 action, Esc leaves.
    queryAction = insertAction;
    queryAction->setCaption(QStringLiteral("查詢 F2"));
    exitAction = closeAction;
    exitAction->setCaption(QStringLiteral("退出 Esc"));
    setHint(queryAction, QStringLiteral("查詢資料"));
    for (Action* unused : {updateAction, deleteAction, exportAction}) unused->setVisible(false);
    printCommits = false;

    const QDate today = environment().now().date();
    fromDate = new QDateTimeEdit(filterPanel);
    toDate = new QDateTimeEdit(filterPanel);
    for (QDateTimeEdit* date : {fromDate, toDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    // Set after the format: a date-only format would otherwise drop the times.
    fromDate->setDateTime(QDateTime(today.addDays(-365), QTime(0, 0)));
    toDate->setDateTime(QDateTime(today, QTime(23, 59)));
    // Each item keeps its category's object identifier, so the filter means the category the
    // user saw even if the categories change while the window is open. A change of it runs
    // no search: the price may not be typed yet.
    category = new QComboBox(filterPanel);
    category->addItem(QStringLiteral("所有"), 0u);
    {
        dbCursor<ProductCategory> categories;
        if (categories.select("order by name") > 0)
            for (ProductCategory* c = categories.first(); c; c = categories.next())
                category->addItem(QString::fromUtf8(c->name ? c->name : ""), categories.currentRef().objectId());
    }
    category->setCurrentIndex(0);
    addFilter(QStringLiteral("日期由:"), fromDate);
    addFilter(QStringLiteral("至"), toDate);
    addFilter(QStringLiteral("類別:"), category);
    price = addFilterEdit(QStringLiteral("售價:"));
    setUpperCase(price);
    // The unit price searched for: a code landed in it is asked about before the search.
    setNumberKind(price, NumberKind::price);
    finishFilters();
    // The F2 button searches; the frame's own search button would say the same twice.
    searchButton->setVisible(false);

    grid->horizontalHeader()->setSectionsClickable(true);
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { gridSort(col); });
    connect(grid, &StringGridView::cellClicked, this, [this](int col, int row) { gridClick(col, row); });
}

dbReference<SaleOrder> TSOPriceListForm::chosenSale() const {
    const int row = selectedRow();
    const dbReference<SaleOrder> ref(row > 0 ? cells().cell(colRecord, row).toUInt() : 0u);
    return isLiveRecordOf(ref) ? ref : dbReference<SaleOrder>();
}

void TSOPriceListForm::refreshGrid() {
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

    ListQuery query;
    query.dateRange("transDate", fromDate->date(), toDate->date());
    query.term().text("cancel=false");
    query.orderByDescending("transDate");

    std::vector<uint32_t> ids;
    {
        dbCursor<SaleOrder> sales;
        dbCursor<SaleItem> lines;
        dbCursor<Product> products;
        const int found = sales.select(query.query());
        for (SaleOrder* sale = found > 0 ? sales.first() : nullptr; sale; sale = sales.next()) {
            bool qualifies = false;
            const dbArray<dbReference<SaleItem>> items = sale->saleItems;
            for (size_t i = 0; i < items.length() && !qualifies; ++i) {
                if (!isLiveRecordOf(items[i])) continue;
                const SaleItem* line = lines.at(items[i]);
                if (!sameMoney(line->price, wanted)) continue;
                if (wantedCategory == 0) {
                    qualifies = true;
                } else if (isLiveRecordOf(line->product)) {
                    qualifies = products.at(line->product)->category.objectId() == wantedCategory;
                }
            }
            if (qualifies) ids.push_back(sales.currentRef().objectId());
        }
    }
    showRecords(std::move(ids), [](uint32_t id) -> QStringList {
        const dbReference<SaleOrder> ref(id);
        if (!isLiveRecordOf(ref)) return {};
        dbCursor<SaleOrder> sales;
        QStringList texts = saleRowTexts(ref, *sales.at(ref));
        texts.removeFirst();  // the frame writes column 0
        texts.removeLast();   // the list's void column: only sales that stand are here
        return texts;
    });
}

void TSOPriceListForm::gridClick(int col, int row) {
    if (row < 1 || col < 1) return;
    if (selectedRow() > 0) setModalResult(mrOk);
}

void TSOPriceListForm::gridSort(int col) {
    if (col < 0 || col >= columnCount || cells().rowCount() < 2) return;
    // A second click on the same header turns the order round.
    sortOrder = col == sortedCol && sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortedCol = col;
    cells().sortByColumn(col, sortOrder);
    grid->horizontalHeader()->setSortIndicator(col, sortOrder);
}

GridReport TSOPriceListForm::printReport() {
    GridReport report = ListWindowForm::printReport();
    report.x = 50;
    report.y = 150;
    report.landscapeThreshold = 701;
    return report;
}
