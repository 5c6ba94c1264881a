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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "datestamp.h"
#include "globals.h"
#include "listquery.h"
#include "mainform.h"
#include "moneytext.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "stockcorrections.h"
#include "stockform.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/textentry.h"

namespace {

// A function-local static exists from its first use, so the stock-take window's registration,
// which runs during static initialisation possibly before this file's own statics, still finds it.
StockTakeWindowOpener& stockTakeOpener() {
    static StockTakeWindowOpener opener;
    return opener;
}

// Reads the first Setting row; with none the caption is empty. Called in the constructor's
// initializer, before the list exists.
QString productIdCaption() {
    dbCursor<Setting> settings;
    return settings.select() > 0 ? fromRecord(settings.get()->productID) : QString();
}

QString quantityText(double x) { return QString::fromStdString(formatMoney2dp(x)); }

}  // namespace

void setStockTakeWindowOpener(StockTakeWindowOpener opener) { stockTakeOpener() = std::move(opener); }

TStockListForm::TStockListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("存貨更正列表"),
                             gridStockList,
                             {{QStringLiteral("日期"), 65},
                              {QStringLiteral("員工"), 50},
                              {productIdCaption(), 100},
                              {QStringLiteral("貨品名稱"), 180},
                              {QStringLiteral("備註"), 140},
                              {QStringLiteral("加減"), 50},
                              {QStringLiteral("價格"), 50},
                              {QStringLiteral("現存"), 50}},
                             colRemark,
                             colRemark,
                             QStringLiteral("stock.htm"),
                             true,
                             {colCost}}) {
    updateAction->setVisible(false);
    exportAction->setCaption(QStringLiteral("輸出 F5"));
    exportsEmptyList = true;
    // lastAddedButton gives the button of the latest addAction, so it is read right after adding
    // "盤點".
    addAction(QStringLiteral("盤點"), {}, [this] { readButtonClick(); });
    readButton = lastAddedButton();

    const QDate today = environment().today();
    fromDate = addFilterDate(QStringLiteral("日期由:"), today.addDays(-30));
    toDate = addFilterDate(QStringLiteral("至"), today);
    // The caption is taken from the header cell of colId, which the constructor filled from the
    // first Setting row, so the filter and the column read alike.
    productID = new QLabel(cells().cell(colId, 0), filterPanel);
    addFilter({}, productID);
    id = addFilterEdit({});
    barcode = addFilterEdit(QStringLiteral("條碼:"));
    for (QLineEdit* code : {id, barcode}) setNumberKind(code, NumberKind::code);
    name = addFilterEdit(QStringLiteral("名稱:"));
    setUpperCase(id);
    setUpperCase(barcode);
    // The filters all exist before queryStocks reads them.
    finishFilters();
    queryStocks();
}

void TStockListForm::queryStocks() {
    // The last day counts through its last millisecond.
    const QDate first = fromDate->date();
    const QDate last = toDate->date();
    // The last filled filter wins; the text is a bound value matched literally.
    const char* field = nullptr;
    QString text;
    const std::pair<QLineEdit*, const char*> filters[] = {
        {id, "product.id"},
        {barcode, "product.barcode"},
        {name, "product.name"},
    };
    // With id "A1" and name "tea" both typed, the loop ends on name, so only names containing
    // "tea" are searched; a filter of blanks alone counts as empty.
    for (const auto& [edit, path] : filters) {
        const QString typed = edit->text().trimmed();
        if (!typed.isEmpty()) {
            field = path;
            text = typed;
        }
    }
    ListQuery query;
    query.dateRange("transDate", first, last);
    // Rows without a product are left out whenever a text filter is set.
    if (field) query.term().text("product!=null and ").contains(field, text);
    query.orderByDescending("transDate");
    // Each row resolves its product and employee afresh; one that no longer exists leaves its
    // cells empty, and the stock column shows the product's stock now, not at the correction's
    // date.
    fillGrid<Stock>(query, [](dbReference<Stock>, const Stock& s) {
        zenkaCursor<Product> products;
        zenkaCursor<Employee> employees;
        const Product* p = s.product.isNull() ? nullptr : products.at(s.product);
        const Employee* e = s.employee.isNull() ? nullptr : employees.at(s.employee);
        return QStringList{QString::fromStdString(s.transDate.dateText()),
                           e ? QString::number(e->id) : QString(),
                           p ? fromRecord(p->id) : QString(),
                           p ? fromRecord(p->name) : QString(),
                           fromRecord(s.remark),
                           quantityText(s.quantity),
                           quantityText(s.averagePrice),
                           p ? quantityText(p->totalQuantity) : QString()};
    });
    // The commit ends the transaction the reads opened, and with it any change an insert or delete
    // left uncommitted.
    database.commit();
}

// Does nothing when the window serves as a picker. storeStockCorrection does not commit;
// queryStocks, which follows, does.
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

// Row 0 is the header, so a row below 1 or past the end means nothing is selected. The
// confirmation names the row's date and product code. deleteStockCorrection leaves a correction
// deleted meanwhile alone; queryStocks then commits and lists again.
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
    deleteStockCorrection(ref);
    queryStocks();
}

// Lists again after the stock take closes, since its adjustments insert new corrections.
void TStockListForm::readButtonClick() {
    if (stockTakeOpener()) stockTakeOpener()(this);
    queryStocks();
}

// The rights are applied before the window shows, so the insert and delete actions start in their
// final state.
void openStockList(TMainForm& main) {
    TStockListForm list(&main);
    applyListRights(main, ListWindow::stock, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's stock window when
// the program loads.
namespace {
// The comma expression calls setMenuWindowOpener during static initialisation and yields true only
// so that there is a value to initialise.
const bool stockListRegistered =
    (setMenuWindowOpener(MenuWindow::stockCorrections, [](TMainForm& main) { openStockList(main); }), true);
}
