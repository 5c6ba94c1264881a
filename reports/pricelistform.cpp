// The price list (see pricelistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "pricelistform.h"

#include "reportprogress.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <optional>
#include <string>
#include <vector>

#include "globals.h"
#include "listquery.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "reportframe.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// The product number column's caption is the productID text of the first Setting record, or empty
// when there is none.
QString productNumberCaption() {
    dbCursor<Setting> settings;
    return settings.select() > 0 ? fromRecord(settings.get()->productID) : QString();
}

QString real(double x) { return QString::fromStdString(formatReal(x)); }
QString twoDecimals(double x) { return QString::fromStdString(formatMoney2dp(x)); }

// A typed bound or amount: nullopt when it is not a finite number.
std::optional<double> typedNumber(const QLineEdit* edit) {
    // parseMoney throws ConversionError on text it cannot read; that becomes nullopt, so callers
    // can name the field.
    try {
        return parseMoney(edit->text().trimmed().toStdString());
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// Selects the whole text and focuses the field, so a wrong number can be typed over.
void selectForRetyping(QLineEdit* edit) {
    edit->selectAll();
    edit->setFocus();
}

}  // namespace

// Builds the list with ten columns, then the filters, the status bar and the click handling, and
// ends with a first search so the window opens filled.
TPriceListForm::TPriceListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("貨品價格列表"),
                             noStoredWidths,
                             // Wide enough for a 13-digit barcode as the number and
                             // for values of a million with decimals.
                             {{QStringLiteral("類別"), 90},
                              {QStringLiteral("名稱"), 240},
                              {productNumberCaption(), 110},
                              {QStringLiteral("採購金額"), 70},
                              {QStringLiteral("銷售金額"), 70},
                              {QStringLiteral("利潤"), 70},
                              {QStringLiteral("總存量"), 70},
                              {QStringLiteral("總採購額"), 90},
                              {QStringLiteral("總銷售額"), 90},
                              {QStringLiteral("總利潤"), 90}},
                             // Every column is drawn left-aligned; the print keeps 1-3 as text.
                             columnCount,
                             colId,
                             QStringLiteral("updatePrice.htm"),
                             true,
                             // The margin tells the cost as well as the cost does.
                             {colCost, colMargin, colCostValue, colMarginValue}}) {
    // Before the list's own actions are added: "取消 Esc" stops a search first.
    m_run = new ReportProgress(this, [this](bool enabled) { enableCommands(enabled); });
    // Products are neither added nor deleted from this list; it only changes sale prices.
    insertAction->setVisible(false);
    deleteAction->setVisible(false);
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    selectAllAction = addAction(QStringLiteral("全選 Ctrl-A"), QKeyCombination(Qt::CTRL, Qt::Key_A),
                                [this] { selectAllActionExecute(); });

    // The amount and the category on a line of their own, above the ranges.
    QHBoxLayout* top = addFilterBox();
    // The change amount starts at 0, which updateActionExecute refuses until another number is
    // typed.
    updatePrice = new QLineEdit(QStringLiteral("0"), filterPanel);
    updatePrice->setFixedWidth(100);
    category = new QComboBox(filterPanel);
    category->addItem(QStringLiteral("所有"));
    {
        dbCursor<ProductCategory> categories;
        // Categories are listed by name after 所有; a pick is matched by name in searchPriceList.
        if (categories.select("order by name") > 0)
            for (ProductCategory* c = categories.first(); c; c = categories.next())
                category->addItem(fromRecord(c->name));
    }
    category->setCurrentIndex(0);
    // Picking a category reruns the search straight away, with the ranges as they are currently
    // typed.
    connect(category, &QComboBox::activated, this, [this] { searchPriceList(); });
    top->addWidget(new QLabel(QStringLiteral("更改銷售金額:"), filterPanel));
    top->addWidget(updatePrice);
    top->addSpacing(20);
    top->addWidget(new QLabel(QStringLiteral("類別:"), filterPanel));
    top->addWidget(category);
    top->addSpacing(20);
    top->addWidget(m_run);
    top->addStretch();
    purchaseFrom = addFilterEdit(QStringLiteral("採購金額由:"));
    purchaseTo = addFilterEdit(QStringLiteral("至"));
    saleFrom = addFilterEdit(QStringLiteral("銷售金額由:"));
    saleTo = addFilterEdit(QStringLiteral("至"));
    quantityFrom = addFilterEdit(QStringLiteral("現存量:"));
    quantityTo = addFilterEdit(QStringLiteral("至"));
    profitFrom = addFilterEdit(QStringLiteral("利潤由:"));
    profitTo = addFilterEdit(QStringLiteral("至"));
    // The change is added to each marked price: a price's bound holds for it. The ranges are
    // prices and stock quantities; each "至" is named with its range in a question.
    setNumberKind(updatePrice, NumberKind::price);
    // Each range gets its kind of number for both bounds and a caption naming the range, such as
    // 銷售金額由 and 銷售金額至.
    const struct {
        QLineEdit* from;
        QLineEdit* to;
        NumberKind kind;
        const char* name;
    } ranges[] = {
        {purchaseFrom, purchaseTo, NumberKind::price, "採購金額"},
        {saleFrom, saleTo, NumberKind::price, "銷售金額"},
        {quantityFrom, quantityTo, NumberKind::quantity, "現存量"},
        {profitFrom, profitTo, NumberKind::price, "利潤"},
    };
    for (const auto& r : ranges) {
        setNumberKind(r.from, r.kind);
        setNumberKind(r.to, r.kind);
        setNumberCaption(r.from, QString::fromUtf8(r.name) + QStringLiteral("由"));
        setNumberCaption(r.to, QString::fromUtf8(r.name) + QStringLiteral("至"));
    }
    finishFilters();
    // A search by cost or by margin would tell the cost of what it finds.
    if (hidesCosts())
        for (QLineEdit* edit : {purchaseFrom, purchaseTo, profitFrom, profitTo}) hideFilter(edit);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);
    // The status bar goes below the list only when the window has a layout.
    if (layout()) layout()->addWidget(StatusBar1);

    // A click replaces the marks with the clicked row; a click with Ctrl held toggles that row
    // alone.
    connect(grid, &StringGridView::cellClicked, this, [this](int, int row) {
        gridClick(row, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });
    searchPriceList();
}

TPriceListForm::~TPriceListForm() = default;

// Returns false, leaving the list and its marks as they were, when a bound is not a number or the
// reading does not complete. Otherwise the list is replaced and the marks are cleared.
bool TPriceListForm::searchPriceList() {
    ListQuery query;
    // Entry 0 is 所有 and adds no term; any other entry matches products by category name.
    if (category->currentIndex() > 0) query.equals("category.name", category->currentText());
    // A range counts only with both bounds typed.
    struct Range {
        QLineEdit* from;
        QLineEdit* to;
        const char* atLeast;
        const char* atMost;
        const char* name;
        bool tellsCost;
    };
    const Range ranges[] = {
        {purchaseFrom, purchaseTo, "averagePrice>=", " and averagePrice<=", "採購金額", true},
        {saleFrom, saleTo, "salePrice>=", " and salePrice<=", "銷售金額", false},
        {quantityFrom, quantityTo, "totalQuantity>=", " and totalQuantity<=", "現存量", false},
        {profitFrom, profitTo, "salePrice-averagePrice>=", " and salePrice-averagePrice<=", "利潤", true},
    };
    for (const Range& r : ranges) {
        // Cost and margin ranges are ignored while costs are hidden, even if text was left in
        // them.
        if (r.tellsCost && hidesCosts()) continue;
        if (r.from->text().trimmed().isEmpty() || r.to->text().trimmed().isEmpty()) continue;
        for (QLineEdit* bound : {r.from, r.to}) {
            // The first bound that is not a number stops the search with a message naming its
            // range.
            if (!typedNumber(bound)) {
                showMessageBox(QString::fromUtf8(r.name) + QStringLiteral("必須是數值."), this);
                selectForRetyping(bound);
                return false;
            }
        }
        // With 10 and 50 in the sale range, this adds the term salePrice>=10 and salePrice<=50;
        // each range is its own term.
        query.term().text(r.atLeast).value(*typedNumber(r.from)).text(r.atMost).value(*typedNumber(r.to));
    }

    // The products and their totals are read on the report runner, so that a long list shows
    // its progress and Esc stops it; the list changes only once the reading is complete.
    std::vector<uint32_t> ids;
    // The totals weight each product's cost, price and margin by its stock: 5 in stock at cost 8
    // and price 12 add 40, 60 and 20.
    double quantity = 0, costValue = 0, saleValue = 0, marginValue = 0;
    ReportDefinition reading;
    reading.title = windowTitle();
    reading.totalRow = TotalRowKind::none;
    reading.body = [&](ReportRun& run) {
        run.forEach<Product>(query, [&](dbReference<Product> ref, const Product& p) {
            ids.push_back(ref.objectId());
            const double cost = p.averagePrice;
            const double price = p.salePrice;
            quantity += p.totalQuantity;
            costValue += p.totalQuantity * cost;
            saleValue += p.totalQuantity * price;
            marginValue += p.totalQuantity * (price - cost);
        });
    };
    StringGrid noRows;  // the run makes none: the ids go to the list's own grid below
    // Anything but a completed run, such as one stopped with Esc, returns before the list is
    // touched.
    if (m_run->run(reading, {}, noRows, [] { database.commit(); }) != RunOutcome::completed) return false;

    // The marks name record ids of the old list, so they are dropped with it.
    m_marked.clear();
    showRecords(std::move(ids), [](uint32_t id) -> QStringList {
        // An id whose product is no longer live gives no cell texts.
        if (!isLiveRecordOf(dbReference<Product>(id))) return {};
        dbCursor<Product> products;
        const Product& p = *products.at(dbReference<Product>(id));
        const double cost = p.averagePrice;
        const double price = p.salePrice;
        const double stock = p.totalQuantity;
        return QStringList{recordNameOf(p.category),
                           fromRecord(p.name),
                           fromRecord(p.id),
                           real(cost),
                           real(price),
                           real(price - cost),
                           twoDecimals(stock),
                           real(stock * cost),
                           real(price * stock),
                           real((price - cost) * stock)};
    });
    paintMarks();
    const int listed = recordRowCount();
    // The totals line is written only when rows are listed; the cost and profit totals are left
    // out while costs are hidden.
    if (listed > 0) {
        const bool costs = !hidesCosts();
        statusPanel->setText(QStringLiteral("貨品資料: ") + QString::number(listed) + QStringLiteral("   總數量: ") +
                             twoDecimals(quantity) +
                             (costs ? QStringLiteral("   總採購金額: ") + real(costValue) : QString()) +
                             QStringLiteral("   總銷售金額: ") + real(saleValue) +
                             (costs ? QStringLiteral("   總利潤: ") + real(marginValue) : QString()));
    }
    return true;
}

// The progress runner calls this with false while a reading runs and with true after it, so the
// filters, the list and the commands cannot be used meanwhile.
void TPriceListForm::enableCommands(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{filterPanel, searchButton, grid}) w->setEnabled(enabled);
    for (Action* a : {updateAction, exportAction, printAction, helpAction, closeAction, selectAllAction})
        a->setEnabled(enabled);
}

void TPriceListForm::updateActionExecute() {
    const std::optional<double> amount = typedNumber(updatePrice);
    if (!amount) {
        showMessageBox(QStringLiteral("更改銷售金額必須是數值."), this);
        selectForRetyping(updatePrice);
        return;
    }
    // An amount equal to zero in money terms would change nothing, so it is refused with a hint on
    // the sign.
    if (moneyEqual(*amount, 0)) {
        showMessageBox(QStringLiteral("請輸入更改銷售金額, 正數代表加價, 負數代表減價."), this);
        selectForRetyping(updatePrice);
        return;
    }
    // Every new price is worked out before any is written, so a price the field cannot
    // hold changes none of them.
    std::vector<std::pair<dbReference<Product>, float>> changes;
    {
        const StringGrid& g = cells();
        dbCursor<Product> products;
        for (int row = 1; row < g.rowCount(); ++row) {
            if (!isRowSelected(row)) continue;
            const uint32_t id = g.cell(colRecord, row).toUInt();
            const dbReference<Product> ref(id);
            if (!isLiveRecordOf(ref)) continue;
            // real4Field gives nullopt for a sum the stored price cannot hold; one such product
            // stops the whole change before anything is written.
            const std::optional<float> price = real4Field(double(products.at(ref)->salePrice) + *amount);
            if (!price) {
                showMessageBox(QStringLiteral("更改銷售金額必須是數值."), this);
                selectForRetyping(updatePrice);
                return;
            }
            changes.emplace_back(ref, *price);
        }
    }
    {
        // Only once every new price is known are they written, through a cursor opened for update.
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        for (const auto& [ref, price] : changes) {
            products.at(ref)->salePrice = price;
            products.update();
        }
    }
    database.commit();
    // The search rereads the prices and clears the marks.
    searchPriceList();
}

void TPriceListForm::selectAllActionExecute() {
    const StringGrid& g = cells();
    // Row 0 holds the headings; every row after it is marked by its record id.
    for (int row = 1; row < g.rowCount(); ++row) m_marked.insert(g.cell(colRecord, row).toUInt());
    paintMarks();
}

void TPriceListForm::gridClick(int row, bool control) {
    const StringGrid& g = cells();
    // Clicks on the headings or outside the rows change no mark.
    if (row < 1 || row >= g.rowCount()) return;
    const uint32_t id = g.cell(colRecord, row).toUInt();
    if (!control) {
        m_marked.clear();
        m_marked.insert(id);
    } else if (!m_marked.remove(id)) {
        m_marked.insert(id);
    }
    paintMarks();
}

bool TPriceListForm::isRowSelected(int row) const {
    const StringGrid& g = cells();
    // A row counts as selected when its record id is marked, so a mark follows the product rather
    // than the row position.
    return row >= 1 && row < g.rowCount() && m_marked.contains(g.cell(colRecord, row).toUInt());
}

// Counts marked rows among those listed; marked ids that are not in the list are not counted.
int TPriceListForm::selectedRowCount() const {
    int count = 0;
    for (int row = 1; row < cells().rowCount(); ++row)
        if (isRowSelected(row)) ++count;
    return count;
}

// Marked rows take the palette's highlight with white text. An unmarked row is reset to plain
// colours only if its name cell has a colour, which means it was painted before.
void TPriceListForm::paintMarks() {
    StringGrid& g = cells();
    const QColor highlight = grid->palette().color(QPalette::Highlight);
    for (int row = 1; row < g.rowCount(); ++row) {
        if (isRowSelected(row))
            g.setRowColors(row, highlight, Qt::white);
        else if (g.cellColor(colName, row).isValid())
            g.setRowColors(row, QColor(), QColor());
    }
}

GridReport TPriceListForm::printReport() {
    GridReport report = ListWindowForm::printReport();
    // The print carries the status line's count and totals as its second subtitle and is placed at
    // 50, 150.
    report.subtitle2 = statusPanel->text();
    report.x = 50;
    report.y = 150;
    return report;
}

bool openPriceList(QWidget* owner) {
    TPriceListForm list(owner);
    // True only when the list closes with mrOk.
    return list.showModal() == mrOk;
}

// The program links this layer whole, so the settings window's "更改貨品價格" opens this
// list from the program's start.
namespace {
// The comma expression registers openPriceList while static objects are initialised, and yields a
// value so the registration can be a constant.
const bool priceListRegistered = (setSetupWindowOpener(SetupWindow::priceList, openPriceList), true);
}
