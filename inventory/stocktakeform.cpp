// The stock take (see stocktakeform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "stocktakeform.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "datestamp.h"
#include "globals.h"
#include "gridreport.h"
#include "imageform.h"
#include "listform.h"
#include "moneytext.h"
#include "numbertext.h"
#include "programs.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "stocklistform.h"
#include "stocktakedata.h"
#include "stocktakereadform.h"
#include "ui/action.h"
#include "ui/environment.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// Column 0 is 1 px wide, so the product's object identifier rides along almost unseen;
// queryActionExecute restores these widths each time.
constexpr int designWidths[TStockTakeForm::columnCount] = {1, 100, 100, 300, 50, 50, 50};
const char* const headers[TStockTakeForm::columnCount] = {"ID", "類別", "貨品條碼", "貨品名稱",
                                                          "現存量", "盤點", "相差"};
// Columns after this one are right-aligned in the grid, and the print report is given the same
// boundary.
constexpr int lastTextColumn = TStockTakeForm::colName;
constexpr int landscapeThreshold = 701;

// Up to 15 significant digits, no separators: what the sheet's own cells hold.
QString generalText(double x) { return QString::number(x, 'g', 15); }

// A cell of the sheet as a number: commas removed; empty or unreadable reads as 0.
double cellValue(const QString& text) {
    QString plain = text;
    plain.remove(QLatin1Char(','));
    return plain.trimmed().toDouble();
}

// A product's row of the sheet, not yet counted.
QStringList productRow(dbReference<Product> ref, const Product& p, zenkaCursor<ProductCategory>& categories) {
    // A new row counts 0 and differs by minus the stock: stock 12 gives count "0" and difference
    // "-12". Column 0 holds the object identifier that stockButtonClick turns back into a
    // reference.
    const ProductCategory* c = p.category.isNull() ? nullptr : categories.at(p.category);
    return {QString::number(ref.objectId()), c ? fromRecord(c->name) : QString(), fromRecord(p.barcode),
            fromRecord(p.name), generalText(p.totalQuantity), QStringLiteral("0"), generalText(0 - p.totalQuantity)};
}

QString baseFile(const char* name) {
    return QString::fromStdString(database.baseFolder) + "/" + QString::fromLatin1(name);
}

}  // namespace

// The display option starts at its second entry, and the category box starts at the extra first
// entry ahead of the categories ordered by name, which queryActionExecute reads as no category
// filter.
TStockTakeForm::TStockTakeForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("貨品盤點"));
    resize(795, 563);

    auto* top = new QWidget(this);
    auto* topLayout = new QHBoxLayout(top);
    listOption = new QComboBox(top);
    listOption->addItems({QStringLiteral("所有"), QStringLiteral("有存貨"), QStringLiteral("無存貨")});
    listOption->setCurrentIndex(1);
    category = new QComboBox(top);
    category->addItem(QStringLiteral("所有"));
    {
        dbCursor<ProductCategory> categories;
        if (categories.select("order by name") > 0)
            for (ProductCategory* c = categories.first(); c; c = categories.next())
                category->addItem(fromRecord(c->name));
    }
    category->setCurrentIndex(0);

    auto button = [top](const QString& text = {}) {
        auto* b = new QPushButton(text, top);
        b->setAutoDefault(false);
        return b;
    };
    queryButton = button();
    readButton = button(QStringLiteral("盤點"));
    stockButton = button(QStringLiteral("調整"));
    printButton = button();
    helpButton = button();
    closeButton = button();
    queryAction = new Action(this, QStringLiteral("查詢 F2"), Qt::Key_F2);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    closeAction = new Action(this, QStringLiteral("退出 Esc"), Qt::Key_Escape);
    // The reset has no button; only Ctrl+R reaches it.
    resetAction = new Action(this, QString(), QKeyCombination(Qt::CTRL | Qt::Key_R));
    queryAction->onExecute([this] { queryActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    closeAction->onExecute([this] { closeActionExecute(); });
    resetAction->onExecute([this] { resetActionExecute(); });
    queryAction->bind(queryButton);
    printAction->bind(printButton);
    helpAction->bind(helpButton);
    closeAction->bind(closeButton);
    // The stock take and the adjustment have no shortcut; only their buttons run them.
    connect(readButton, &QPushButton::clicked, this, [this] { readButtonClick(); });
    connect(stockButton, &QPushButton::clicked, this, [this] { stockButtonClick(); });

    topLayout->addWidget(new QLabel(QStringLiteral("顯示:"), top));
    topLayout->addWidget(listOption);
    topLayout->addWidget(new QLabel(QStringLiteral("類別:"), top));
    topLayout->addWidget(category);
    for (QPushButton* b : {queryButton, readButton, stockButton, printButton, helpButton, closeButton})
        topLayout->addWidget(b);
    topLayout->addStretch();

    grid = new StringGridView(this);
    cells().setColCount(columnCount);
    cells().setRowCount(1);
    cells().setFixedRows(1);
    for (int c = 0; c < columnCount; ++c) {
        cells().setColWidth(c, designWidths[c]);
        cells().setCell(c, 0, QString::fromUtf8(headers[c]));
        cells().setColAlignment(c, (c > lastTextColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    cells().setRowSelect(true);
    // Header sections count from the view's first column; adding fixedCols maps them to grid
    // columns.
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { sortColumn(section + cells().fixedCols()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(grid, 1);

    // Connected last: filling the combo boxes above is not a change of the user's.
    connect(listOption, &QComboBox::currentIndexChanged, this, [this] { queryActionExecute(); });
    connect(category, &QComboBox::currentIndexChanged, this, [this] { queryActionExecute(); });
}

StringGrid& TStockTakeForm::cells() { return grid->grid(); }

// The sheet is rebuilt from the products each time, so counts already entered are lost. The
// category is matched by name, so categories sharing a name are taken together.
void TStockTakeForm::queryActionExecute() {
    StringGrid& g = cells();
    g.setRowCount(1);
    for (int c = 0; c < columnCount; ++c) g.setColWidth(c, designWidths[c]);

    const QString chosen = category->currentIndex() > 0 ? category->currentText() : QString();
    const QByteArray name = chosen.toUtf8();
    dbQuery query;
    if (chosen.isEmpty())
        query.add("order by barcode");
    else  // the name is a bound value: an apostrophe in it is just a character
        query.add("category!=null and category.name=").add(name.constData()).add(" order by barcode");

    const int option = listOption->currentIndex();  // 0 all, 1 in stock, 2 out of stock
    bool any = false;
    {
        dbCursor<Product> products;
        zenkaCursor<ProductCategory> categories;
        const int found = products.select(query);
        any = found > 0;
        // The display option is applied here, not in the query; moneyEqual decides what counts as
        // no stock.
        for (Product* p = any ? products.first() : nullptr; p; p = products.next()) {
            const bool zero = moneyEqual(p->totalQuantity, 0);
            if ((option == 1 && zero) || (option == 2 && !zero)) continue;
            g.appendRow(productRow(products.currentRef(), *p, categories));
        }
    }
    // any reflects the query, not the option: with every product in stock and the option on out of
    // stock, the sheet still gets a total row counting "0" products, and sumTotals leaves its sums
    // empty.
    if (!any) {
        database.commit();
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }
    const int productRows = g.rowCount() - 1;
    // The total row holds its caption in the category column and the number of product rows in the
    // barcode column; sumTotals and addUnlistedCount find and keep it that way.
    g.appendRow({QString(), QStringLiteral("總數:"), QString::number(productRows)});
    sumTotals();
    database.commit();
}

// The total row is recognised by its caption; without it nothing is summed. Each column from
// colStock to colDifference is summed over the product rows between the header and the total row
// and written by formatMoney2dp.
void TStockTakeForm::sumTotals() {
    StringGrid& g = cells();
    const int total = g.rowCount() - 1;
    if (total < 1 || g.cell(colCategory, total) != QStringLiteral("總數:")) return;
    for (int c = colStock; c <= colDifference; ++c) {
        double sum = 0;
        for (int r = 1; r < total; ++r) sum += cellValue(g.cell(c, r));
        g.setCell(c, total, total > 1 ? QString::fromStdString(formatMoney2dp(sum)) : QString());
    }
}

// The first row with the barcode takes the count, and repeated scans add up: stock 10, count 0,
// then 3 and 2 scanned gives count 5 and difference -5. False when no product row has the barcode.
bool TStockTakeForm::addCount(const QString& barcode, int count) {
    StringGrid& g = cells();
    // The last row is the total row, never a product.
    for (int r = 1; r < g.rowCount() - 1; ++r) {
        if (g.cell(colBarcode, r) != barcode) continue;
        const double counted = cellValue(g.cell(colCount, r)) + count;
        g.setCell(colCount, r, generalText(counted));
        g.setCell(colDifference, r, generalText(counted - cellValue(g.cell(colStock, r))));
        return true;
    }
    return false;
}

// For a product the category or display option left out: it is looked up by barcode and inserted
// just above the total row, then counted like the rest. With five products the sheet has seven
// rows; after the insert the total row is row 7 and shows 6.
bool TStockTakeForm::addUnlistedCount(const QString& barcode, int count) {
    StringGrid& g = cells();
    if (g.rowCount() < 2) return false;  // no total row: no sheet to add to
    const QByteArray code = barcode.toUtf8();
    dbQuery query("barcode=");
    query.add(code.constData());
    dbCursor<Product> products;
    if (products.select(query) == 0) return false;
    zenkaCursor<ProductCategory> categories;
    g.insertRow(g.rowCount() - 1, productRow(products.currentRef(), *products.get(), categories));
    const int total = g.rowCount() - 1;
    g.setCell(colBarcode, total, QString::number(total - 1));  // the total row counts its products
    return addCount(barcode, count);
}

// The sheet is queried afresh first, so every count starts at 0 and the counts come only from this
// reading. The count helper tries the listed rows, then a product added to the sheet, and
// otherwise keeps the barcode with its count for the list at the end.
void TStockTakeForm::readButtonClick() {
    queryActionExecute();
    if (cells().rowCount() <= 1) {
        showMessageBox(QStringLiteral("請先選擇類別, 按[查詢]查詢現有的庫存."), this);
        return;
    }

    struct Missing {
        QString barcode;
        long long count;
    };
    std::vector<Missing> notFound;
    long long notFoundTotal = 0;
    auto count = [&](const QString& barcode, int n) {
        if (addCount(barcode, n) || addUnlistedCount(barcode, n)) return;
        notFound.push_back({barcode, n});
        notFoundTotal += n;
    };

    // The collector program and its data file sit in the database's base folder; without the
    // program, or when its use is declined, the counts come from the scanning list.
    const QString collector = baseFile("IR_Read.exe");
    if (QFileInfo::exists(collector) && confirmBox(QStringLiteral("是否用盤點機IR_Read.exe讀取?"), this)) {
        const QString dataFile = baseFile("data.txt");
        // Only the collector's new readings count.
        if (QFileInfo::exists(dataFile) && !QFile::remove(dataFile)) {
            showMessageBox(QStringLiteral("無法刪除 ") + dataFile, this);
            return;
        }
        std::string error;
        // Runs the collector and waits for it; a failure shows its error and counts nothing.
        if (!programLauncher().runAndWait(collector.toStdString(), database.baseFolder, error)) {
            showMessageBox(QString::fromStdString(error), this);
            return;
        }
        QFile file(dataFile);
        // When the collector left no data file, nothing is counted and no message shows.
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            file.close();
            try {
                // Barcodes are read as Latin-1, one byte to a character.
                for (const StockTakeItem& item : readStockTakeItems(bytes))
                    count(QString::fromLatin1(item.barcode), stockTakeCount(item.count));
            } catch (const ConversionError& e) {
                // The counts before the bad one stay in the sheet, and its totals follow them.
                sumTotals();
                showMessageBox(QString::fromUtf8(e.what()), this);
                return;
            }
        }
    } else {
        TStockTakeReadForm scanned(this);
        if (scanned.showModal() != mrOk) return;
        // The readings are read from the stored StockTake records once the scanning list closes
        // with mrOk.
        dbCursor<StockTake> readings;
        if (readings.select() > 0)
            for (StockTake* r = readings.first(); r; r = readings.next()) {
                // A reading stored before negative counts were refused is refused here, as it
                // would be when typed or read from a file.
                if (r->quantity < 0) {
                    sumTotals();
                    showMessageBox(QString::fromUtf8(NegativeCount(QByteArray::number(r->quantity)).what()), this);
                    return;
                }
                count(fromRecord(r->barcode), r->quantity);
            }
    }

    // Barcodes no product has are listed with their counts, the title giving how many there are
    // and their total.
    if (!notFound.empty()) {
        TListForm list(this);
        list.setWindowTitle(QStringLiteral("找不到條碼"));
        list.title->setText(QStringLiteral("貨量: %1 數量: %2").arg(notFound.size()).arg(notFoundTotal));
        StringGrid& g = *list.grid;
        g.setColCount(2);
        g.setRowCount(1);
        g.setColWidth(0, 200);
        g.setColWidth(1, 100);
        g.setRowCells(0, {QStringLiteral("找不到條碼"), QStringLiteral("件數")});
        for (const Missing& m : notFound) g.appendRow({m.barcode, QString::number(m.count)});
        g.setFixedRows(1);
        list.lastTextCol = 0;
        list.showModal();
    }
    // The totals are summed once at the end, over every count added.
    sumTotals();
}

// Each product row whose difference is not zero becomes a correction of that difference, by the
// same steps as insertStockCorrection: stock 10 counted 7 gives a Stock row of -3 and a stock of
// 7. The row then shows stock equal to count and difference "0", so pressing again stores nothing
// more. Everything commits once at the end.
void TStockTakeForm::stockButtonClick() {
    if (!confirmBox(QStringLiteral("進行存貨調整嗎?"), this)) return;
    StringGrid& g = cells();
    // Static storage keeps the remark text alive for every insert.
    static char noRemark[] = "";
    for (int r = 1; r < g.rowCount() - 1; ++r) {
        const QString difference = g.cell(colDifference, r);
        if (difference.isEmpty() || difference == QStringLiteral("0") ||
            g.cell(colStock, r) == g.cell(colCount, r))
            continue;
        const dbReference<Product> product(g.cell(colProduct, r).toUInt());
        Stock s;
        s.transDate = currentDateTime();
        s.product = product;
        s.quantity = float(cellValue(difference));
        s.remark = noRemark;
        s.employee = currentEmployee;
        {
            dbCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
            Product* p = products.at(product);
            if (!p) continue;  // removed since the query: nothing to correct
            // The average cost stays as it was; the row records it.
            s.averagePrice = float(p->averagePrice);
            p->totalQuantity += s.quantity;
            products.update();
        }
        insert(s);
        g.setCell(colStock, r, g.cell(colCount, r));
        g.setCell(colDifference, r, QStringLiteral("0"));
    }
    sumTotals();
    database.commit();
}

// Sets every product's stock to 0 directly, storing no correction rows and leaving the average
// costs as they were.
void TStockTakeForm::resetActionExecute() {
    if (!confirmBox(QStringLiteral("重設所有貨品庫存為0嗎?"), this)) return;
    {
        dbCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
        if (products.select() > 0)
            for (Product* p = products.first(); p; p = products.next()) {
                p->totalQuantity = 0;
                products.update();
            }
    }
    database.commit();
    showMessageBox(QStringLiteral("重設完成."), this);
}

// When offerProductCards handles the print, no grid report is made. The commit runs just before
// the preview shows.
void TStockTakeForm::printActionExecute() {
    if (offerProductCards(this, cells(), true)) return;
    GridReport report = listGridReport(*this, cells());
    report.x = 50;
    report.y = 150;
    report.lastTextCol = lastTextColumn;
    report.landscapeThreshold = landscapeThreshold;
    report.beforeShow = [] { database.commit(); };
    showGridReport(this, report);
}

void TStockTakeForm::helpActionExecute() {
    showHelpPage(QStringLiteral("stock.htm"), this);
}

void TStockTakeForm::closeActionExecute() { setModalResult(mrCancel); }

// At least three rows are needed: the header, one product and the total. Columns outside the sheet
// are ignored.
void TStockTakeForm::sortColumn(int col) {
    StringGrid& g = cells();
    if (g.rowCount() < 3 || col < 0 || col >= columnCount) return;
    // The total row waits aside while the product rows are sorted, then comes back last.
    const QStringList total = g.rowCells(g.rowCount() - 1);
    g.removeRow(g.rowCount() - 1);
    g.sortByColumn(col);
    g.appendRow(total);
}

// Modal: returns when the window closes, so the stock list's "盤點" lists again after the stock
// take.
void openStockTake(QWidget* owner) {
    TStockTakeForm form(owner);
    form.showModal();
}

namespace {

// The program links this area whole, so the stock list's "盤點" opens this window as soon as
// the program loads.
const bool registered = [] {
    // Installed during static initialisation, so the list's button opens this window without the
    // stock list naming it.
    setStockTakeWindowOpener([](QWidget* owner) { openStockTake(owner); });
    return true;
}();

}  // namespace
