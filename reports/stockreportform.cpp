// The stock window (see stockreportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "stockreportform.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "gridreport.h"
#include "imageform.h"
#include "recordtext.h"
#include "reportdefinitions.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"

namespace {

// The frame opens on an empty definition of the nothingShown kind under the window's title; each
// query replaces it through runDefinition.
ReportDefinition nothingShown() {
    ReportDefinition d;
    d.title = QStringLiteral("貨品存貨報表");
    d.kind = reportKinds::nothingShown;
    return d;
}

}  // namespace

TStockReportForm::TStockReportForm(QWidget* owner) : ReportFrame(owner, nothingShown()) {
    resize(800, 600);
    setWindowState(windowState() | Qt::WindowMaximized);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(41);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(4, 0, 4, 0);
    top->addWidget(new QLabel(QStringLiteral("顯示:"), Panel1));
    listOption = new QComboBox(Panel1);
    listOption->addItems({QStringLiteral("所有"), QStringLiteral("有存貨"), QStringLiteral("無存貨")});
    // Opens on "有存貨", which shownOf maps to the products in stock.
    listOption->setCurrentIndex(1);
    top->addWidget(listOption);
    top->addWidget(new QLabel(QStringLiteral("類別:"), Panel1));
    category = new QComboBox(Panel1);
    category->setMinimumWidth(160);
    // Index 0 is "所有" and the categories by name follow it; chosenCategory reads index 0 as every
    // category.
    category->addItem(QStringLiteral("所有"));
    {
        dbCursor<ProductCategory> categories;
        // A select of no categories leaves only "所有"; otherwise the do-while takes the first
        // record before next() moves on.
        if (categories.select("order by name") > 0) {
            do category->addItem(fromRecord(categories.get()->name));
            while (categories.next() != nullptr);
        }
    }
    top->addWidget(category);

    auto button = [&](const QString& caption, int width) {
        QPushButton* b = plainButton(Panel1, caption);
        b->setFixedSize(width, 30);
        top->addWidget(b);
        return b;
    };
    // Each keyed command button is made without a caption and bound to an Action made with the
    // caption, the key and the handler, which is called through the member pointer on this window.
    auto actionButton = [&](QPushButton*& b, const QString& caption, QKeyCombination key, int width,
                            void (TStockReportForm::*handler)()) {
        auto* action = new Action(this, caption, key);
        action->onExecute([this, handler] { (this->*handler)(); });
        b = button({}, width);
        action->bind(b);
        return action;
    };
    queryAction = actionButton(queryButton, QStringLiteral("查詢成本 F2"), Qt::Key_F2, 100,
                               &TStockReportForm::queryActionExecute);
    // The selling-price and date queries have no key of their own: plain clicks reach their
    // handlers.
    priceButton = button(QStringLiteral("查詢售價"), 90);
    connect(priceButton, &QPushButton::clicked, this, [this] { priceButtonClick(); });
    dateButton = button(QStringLiteral("查詢日期"), 90);
    connect(dateButton, &QPushButton::clicked, this, [this] { dateButtonClick(); });
    top->addStretch();
    printAction = actionButton(printButton, QStringLiteral("列印 F11"), Qt::Key_F11, 85,
                               &TStockReportForm::printActionExecute);
    helpAction = actionButton(helpButton, QStringLiteral("說明 F1"), Qt::Key_F1, 80,
                              &TStockReportForm::helpActionExecute);
    exitAction = actionButton(closeButton, QStringLiteral("退出 Esc"), Qt::Key_Escape, 90,
                              &TStockReportForm::exitActionExecute);

    layOut({Panel1});
}

TStockReportForm::~TStockReportForm() = default;

// The listings are of this moment, over no range.
ReportRange TStockReportForm::reportRange() const { return {}; }

void TStockReportForm::enableCommands(bool enabled) {
    // The combos and the two plain buttons are switched directly, the four keyed commands through
    // their actions.
    for (QWidget* w : std::initializer_list<QWidget*>{listOption, category, priceButton, dateButton})
        w->setEnabled(enabled);
    for (Action* a : {queryAction, printAction, helpAction, exitAction}) a->setEnabled(enabled);
}

QString TStockReportForm::chosenCategory() const {
    // Index 0 ("所有") and -1 (no item current) both give the empty name that selects every
    // category.
    return category->currentIndex() <= 0 ? QString() : category->currentText();
}

namespace {
StockShown shownOf(int listOption) {
    // Index 1 gives the products in stock, 2 those out of stock, any other index (0 among them)
    // all products.
    return listOption == 1 ? StockShown::inStock : listOption == 2 ? StockShown::outOfStock : StockShown::all;
}
}  // namespace

void TStockReportForm::queryActionExecute() {
    // false values the stock at average cost; priceButtonClick passes true for the selling price.
    runDefinition(stockValuationReport(false, chosenCategory(), shownOf(listOption->currentIndex())));
}

void TStockReportForm::priceButtonClick() {
    runDefinition(stockValuationReport(true, chosenCategory(), shownOf(listOption->currentIndex())));
}

void TStockReportForm::dateButtonClick() { runDefinition(lastDatesReport(chosenCategory())); }

void TStockReportForm::printActionExecute() {
    // The last-dates listing has no total row: a card for every row.
    const bool totalRow = reportOnShow().totalRow != TotalRowKind::none;
    // When offerProductCards returns true the grid print is skipped; totalRow tells it whether the
    // cells end in a total row rather than a product.
    if (offerProductCards(this, cells(), true, totalRow)) return;
    // The grid is printed with lastTextCol 4 and y 150 whichever listing is shown.
    GridReport report = printedGrid();
    report.lastTextCol = 4;
    report.y = 150;
    showGridReport(this, report);
}

void TStockReportForm::helpActionExecute() { showHelpPage(QStringLiteral("report.htm"), this); }

// Closes the window with a cancel result.
void TStockReportForm::exitActionExecute() { setModalResult(mrCancel); }
