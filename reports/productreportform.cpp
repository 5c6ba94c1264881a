// The product report window (see productreportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "productreportform.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "datestamp.h"
#include "costright.h"
#include "gridexport.h"
#include "gridreport.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "numberbounds.h"
#include "productlistform.h"
#include "recordtext.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// The window opens on this empty definition; its kind is not sales, so double-clicks do nothing
// until a sales list has run.
ReportDefinition nothingShown() {
    ReportDefinition d;
    d.title = QStringLiteral("貨品報表");
    d.kind = productReportKinds::nothingShown;
    d.sortable = false;
    return d;
}

QString dateOnly(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }

// The open transaction holds changes of the window's caller (the product card's pending
// lines): they are the caller's to commit or undo.
bool callerHoldsChanges() { return database.hasPendingChanges(); }

// The sales rows keep their SaleItem object id in column 0 and their cost in column 4, as saleRow
// writes them.
constexpr int saleLineCol = 0;
constexpr int costCol = 4;

}  // namespace

TProductReportForm::TProductReportForm(QWidget* owner) : ReportFrame(owner, nothingShown()) {
    resize(800, 600);
    // The window is maximised only when the primary screen is exactly 800×600; on any other size
    // it stays 800×600.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->size() == QSize(800, 600))
        setWindowState(windowState() | Qt::WindowMaximized);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(73);
    auto* lines = new QVBoxLayout(Panel2);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(2);
    auto* top = new QHBoxLayout;
    lines->addLayout(top);
    top->addWidget(new QLabel(QStringLiteral("日期由:"), Panel2));
    fromDate = new ReportDatePicker(Panel2, 0);
    const zenkaTDateTime today = currentDate();
    // floor drops the time of day, so the range starts at the start of the day 30 days before
    // today.
    fromDate->setValue(zenkaTDateTime(std::floor(today.stamp) - 30));
    top->addWidget(fromDate);
    top->addWidget(new QLabel(QStringLiteral("至"), Panel2));
    // Through the last millisecond of the day: the movements made after the window opened,
    // and those of a whole day picked, are in the range.
    toDate = new ReportDatePicker(Panel2, lastMillisecond);
    toDate->setDate(momentOf(zenkaTDateTime(std::floor(today.stamp))).date());
    top->addWidget(toDate);
    top->addStretch();
    auto topAction = [&](QPushButton*& button, const QString& caption, QKeyCombination key, int width,
                         void (TProductReportForm::*handler)()) {
        // The inner lambda captures this and handler by value, because it runs long after the
        // constructor's locals are gone.
        return addTopCommand(top, Panel2, button, caption, key, {width, 30}, [this, handler] { (this->*handler)(); });
    };
    helpAction = topAction(helpButton, QStringLiteral("說明 F1"), Qt::Key_F1, 80,
                           &TProductReportForm::helpActionExecute);
    exportAction = topAction(exportButton, QStringLiteral("輸出"), {}, 75, &TProductReportForm::exportActionExecute);
    exportButton->setToolTip(QStringLiteral("輸出資料"));
    printAction = topAction(printButton, QStringLiteral("列印"), {}, 75, &TProductReportForm::printActionExecute);
    printButton->setToolTip(QStringLiteral("列印輸出"));
    closeAction = topAction(closeButton, QStringLiteral("關閉 Esc"), Qt::Key_Escape, 100,
                            &TProductReportForm::closeActionExecute);

    auto* second = new QHBoxLayout;
    lines->addLayout(second);
    second->addWidget(new QLabel(QStringLiteral("貨品:"), Panel2));
    product = new QLineEdit(Panel2);
    // The box cannot be typed into or focused; only the product picker or showSelectedProduct
    // changes it.
    product->setReadOnly(true);
    product->setFocusPolicy(Qt::NoFocus);
    product->setFixedSize(561, 22);
    product->setStyleSheet(QStringLiteral("background-color: silver"));
    second->addWidget(product);
    selectProductButton = plainButton(Panel2, QStringLiteral("選擇貨品"));
    selectProductButton->setFixedSize(110, 30);
    connect(selectProductButton, &QPushButton::clicked, this, [this] { selectProductButtonClick(); });
    second->addWidget(selectProductButton);
    second->addStretch();

    reportPanel = new QWidget(this);
    reportPanel->setFixedHeight(40);
    auto* bar = new QHBoxLayout(reportPanel);
    bar->setContentsMargins(4, 2, 4, 2);
    auto reportAction = [&](QPushButton*& button, const QString& caption, Qt::Key key, const QString& hint,
                            void (TProductReportForm::*handler)()) {
        // Each report button runs one report definition through its action, so the F-key and the
        // click take the same path.
        auto* action = new Action(this, caption, key);
        action->onExecute([this, handler] { (this->*handler)(); });
        button = plainButton(reportPanel);
        button->setFixedSize(130, 34);
        action->bind(button);
        // Only the first three report buttons get a hint; the correction and return buttons pass
        // an empty one.
        if (!hint.isEmpty()) button->setToolTip(hint);
        bar->addWidget(button);
        return action;
    };
    inOutAction = reportAction(insertButton, QStringLiteral("進銷存表 F2"), Qt::Key_F2,
                               QStringLiteral("貨品進銷報表"), &TProductReportForm::inOutActionExecute);
    poAction = reportAction(updateButton, QStringLiteral("採購報表 F3"), Qt::Key_F3, QStringLiteral("貨品採購報表"),
                            &TProductReportForm::poActionExecute);
    soAction = reportAction(deleteButton, QStringLiteral("銷售報表 F4"), Qt::Key_F4, QStringLiteral("貨品銷售報表"),
                            &TProductReportForm::soActionExecute);
    stockAction = reportAction(accCatButton, QStringLiteral("更正報表 F5"), Qt::Key_F5, {},
                               &TProductReportForm::stockActionExecute);
    returnAction = reportAction(returnButton, QStringLiteral("退貨報表 F6"), Qt::Key_F6, {},
                                &TProductReportForm::returnActionExecute);
    bar->addStretch();

    SaveDialog2 = new FileDialog(this, FileDialog::save);
    SaveDialog2->setFilter(QStringLiteral("Excel File|*.xlsx"));
    SaveDialog2->setDefaultExt(QStringLiteral(".xlsx"));

    connect(grid, &StringGridView::cellDoubleClicked, this, [this](int col, int row) { gridDblClickCell(col, row); });
    layOut({Panel2, reportPanel});
}

TProductReportForm::~TProductReportForm() = default;

// The range is read from the pickers each time it is asked for, so a change of dates applies to
// the next run.
ReportRange TProductReportForm::reportRange() const { return {fromDate->value(), toDate->value()}; }

void TProductReportForm::enableCommands(bool enabled) {
    // Close is disabled too, so the window cannot be left while a report is reading.
    for (QWidget* w : std::initializer_list<QWidget*>{fromDate, toDate, selectProductButton}) w->setEnabled(enabled);
    for (Action* a : {helpAction, inOutAction, poAction, soAction, stockAction, returnAction, closeAction,
                      exportAction, printAction})
        a->setEnabled(enabled);
}

void TProductReportForm::showSelectedProduct(dbReference<Product> chosen) {
    // The reference is kept even when it is null; in that case the box keeps its old text and
    // every report comes out empty.
    m_product = chosen;
    if (chosen.isNull()) return;
    zenkaCursor<Product> products;
    if (const Product* p = products.at(chosen))
        product->setText(fromRecord(p->name) + QStringLiteral(" (編號: ") + fromRecord(p->id) +
                         QStringLiteral(" 條碼: ") + fromRecord(p->barcode) + QStringLiteral(")"));
    // A long name shows from its start.
    product->setCursorPosition(0);
}

// Each report is built anew from the current product, so a product picked later applies to the
// next run.
void TProductReportForm::inOutActionExecute() { runDefinition(productInOutReport(m_product)); }
void TProductReportForm::poActionExecute() {
    runDefinition(productPurchaseListReport(m_product));
}
void TProductReportForm::soActionExecute() { runDefinition(productSaleListReport(m_product)); }
void TProductReportForm::stockActionExecute() {
    runDefinition(productCorrectionListReport(m_product));
}
void TProductReportForm::returnActionExecute() {
    runDefinition(productReturnListReport(m_product));
}

void TProductReportForm::selectProductButtonClick() {
    dbReference<Product> chosen;
    {
        // The picker is scoped so it is closed and gone before the product is shown; row 0 is the
        // header, so row < 1 means nothing was picked.
        TProductListForm picker(this);
        picker.actionPanel->hide();
        if (picker.showModal() != mrOk) return;
        const int row = picker.cells().selection().top;
        if (row < 1) return;
        // Column 0 of the picker's grid holds the product's object id.
        chosen = dbReference<Product>(picker.cells().cell(0, row).toUInt());
    }
    showSelectedProduct(chosen);
}

void TProductReportForm::exportActionExecute() {
    // One row is the header alone, so there is no data to export.
    if (cells().rowCount() <= 1) {
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }
    if (!SaveDialog2->Execute()) return;
    exportGridToWorkbook(this, SaveDialog2->FileName, cells(), 0);
}

void TProductReportForm::printActionExecute() {
    GridReport report = printedGrid();
    report.title = windowTitle();
    report.subtitle = product->text();
    report.subtitle2 =
        QStringLiteral("由") + dateOnly(fromDate->value()) + QStringLiteral("至") + dateOnly(toDate->value());
    report.x = 50;
    report.y = 150;
    // Landscape from 701 pixels of columns: the reports' own widths, 700 at most, print upright.
    report.landscapeThreshold = 700;
    showGridReport(this, report);
}

void TProductReportForm::helpActionExecute() { showHelpPage(QStringLiteral("productReport.htm"), this); }

void TProductReportForm::closeActionExecute() { setModalResult(mrCancel); }

void TProductReportForm::gridDblClickCell(int col, int row) {
    StringGrid& g = cells();
    // The card's right: who may not see a cost may not rewrite one either.
    if (isRunning() || reportKind() != productReportKinds::sales || col != costCol || row <= 0 ||
        row >= g.rowCount() - 1 || !employeeSeesCosts())
        return;
    QString typed = g.cell(col, row);
    const dbReference<SaleItem> line(g.cell(saleLineCol, row).toUInt());
    // A cost is judged as a purchase price of its product is: against the product's own
    // prices and cost.
    auto costBound = [line]() -> double {
        if (line.isNull() || !isLiveRecordOf(line)) return numberBounds::lowestAskedPrice;
        dbCursor<SaleItem> lines;
        const dbReference<Product> product = lines.at(line)->product;
        if (product.isNull() || !isLiveRecordOf(product)) return numberBounds::lowestAskedPrice;
        dbCursor<Product> products;
        return numberBounds::purchasePriceBound(*products.at(product));
    };
    if (!inputNumber(QStringLiteral("請輸入成本: "), typed, NumberKind::price, this, costBound)) return;
    // A cost that is no finite real4 number is refused before anything is read or written.
    std::optional<float> cost;
    try {
        cost = real4Field(textToReal(typed.toStdString()));
    } catch (const ConversionError&) {
    }
    if (!cost) {
        showMessageBox(QStringLiteral("「成本」必須是數字."), this);
        return;
    }
    // The line is checked again after the dialog; if it is no longer a live record, nothing is
    // written and no message is shown.
    if (line.isNull() || !isLiveRecordOf(line)) return;
    // Asked before the update, which itself takes the transaction's write lock.
    const bool joinsCaller = callerHoldsChanges();
    dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
    SaleItem* item = lines.at(line);
    if (item == nullptr) return;
    item->averagePrice = *cost;
    lines.update();
    // The grid shows the text as typed, without reformatting.
    g.setCell(col, row, typed);
    // With the caller's changes pending the correction is stored with them.
    if (!joinsCaller) database.commit();
}

void openProductReport(QWidget* owner, dbReference<Product> chosen) {
    // The call blocks until the window closes; a null product leaves the product box empty.
    TProductReportForm window(owner);
    window.showSelectedProduct(chosen);
    window.showModal();
}

// The program links this area whole, so the window becomes the product card's report when
// the program loads.
namespace {
// The lambda is invoked once, during static initialisation; the bool only holds its result so the
// registration runs.
const bool productReportRegistered = [] {
    reportServices().productReport = [](QWidget* owner, dbReference<Product> chosen) {
        openProductReport(owner, chosen);
    };
    return true;
}();
}  // namespace
