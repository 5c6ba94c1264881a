// The sales list and picker (see solistform.h); its copy, header edit and void commands are in
// salevoid.cpp.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "solistform.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <string>
#include <vector>

#include "datestamp.h"
#include "globals.h"
#include "gridreport.h"
#include "listquery.h"
#include "mainform.h"
#include "moneytext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/action.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "namedrecords.h"

namespace {

QString textOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

}  // namespace

QString saleCustomerText(dbReference<Customer> ref) {
    if (!isLiveRecordOf(ref)) return {};
    dbCursor<Customer> customers;
    const Customer* c = customers.at(ref);
    return textOf(c->id) + ' ' + textOf(c->name);
}

QString saleEmployeeText(dbReference<Employee> ref) {
    if (!isLiveRecordOf(ref)) return {};
    dbCursor<Employee> employees;
    return textOf(employees.at(ref)->name);
}

std::vector<ListColumn> saleListColumns() {
    return {{QStringLiteral("日期"), 130},  {QStringLiteral("類別"), 60},   {QStringLiteral("編號"), 80},
            {QStringLiteral("客戶"), 100},  {QStringLiteral("員工"), 100},  {QStringLiteral("總數量"), 70},
            {QStringLiteral("總金額"), 90}, {QStringLiteral("己注銷"), 50}};
}

QString saleListSubtitle(const StringGrid& grid, int quantityCol, int amountCol, const QDate& from,
                         const QDate& to) {
    double quantity = 0;
    MoneySum amount;  // the sum of the amounts shown
    for (int row = 1; row < grid.rowCount(); ++row) {
        try {
            quantity += parseMoney(grid.cell(quantityCol, row).toStdString());
            amount.add(parseMoney(grid.cell(amountCol, row).toStdString()));
        } catch (const ConversionError&) {
        }
    }
    return QStringLiteral("由") + dateText(from) + QStringLiteral("至") + dateText(to) +
           QStringLiteral("   總數量: ") + QString::fromStdString(formatMoney2dp(quantity)) +
           QStringLiteral("   總金額: ") + QString::fromStdString(formatReal(amount.value(), -1));
}

TSOListForm::TSOListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("銷售貨品列表"),
                             gridSaleList,
                             saleListColumns(),
                             colEmployee,
                             colEmployee,
                             QStringLiteral("sale.htm")}) {
    insertAction->setCaption(QStringLiteral("複製加入 F2"));
    deleteAction->setCaption(QStringLiteral("注銷 F4"));
    setHint(insertAction, QStringLiteral("複製銷售單加入"));
    setHint(deleteAction, QStringLiteral("注銷或恢復銷售單"));
    importAction = addAction(QStringLiteral("匯入 F6"), Qt::Key_F6, [this] { importActionExecute(); });
    // Both workbook formats are read, whatever the name says.
    OpenDialog1 = new FileDialog(this, FileDialog::open);
    OpenDialog1->setFilter(QStringLiteral("Excel File|*.xls *.xlsx"));
    OpenDialog1->setDefaultExt(QStringLiteral(".xls"));
    // The rows go out without the titles, numbers as numbers.
    exportFirstRow = 1;
    exportNumberColumns = {colNumber, colQuantity, colAmount};
    exportsEmptyList = true;

    const QDate today = environment().now().date();
    category = addFilterCombo(QStringLiteral("銷售類別:"));
    // Codes, searched as typed: no bound.
    id = addFilterEdit(QStringLiteral("銷售編號:"));
    setNumberKind(id, NumberKind::code);
    fromDate = addFilterDate(QStringLiteral("日期由:"), today.addDays(-1));
    toDate = addFilterDate(QStringLiteral("至"), today);
    newFilterLine();
    cancel = addFilterCombo(QStringLiteral("顯示:"), {QStringLiteral("所有"), QStringLiteral("未注銷"),
                                                    QStringLiteral("已注銷")});
    customer = addFilterEdit(QStringLiteral("客戶編號:"));
    setNumberKind(customer, NumberKind::code);
    remark = addFilterEdit(QStringLiteral("備註:"));
    finishFilters();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);
    layout()->addWidget(StatusBar1);

    loadCategories();
    cancel->setCurrentIndex(showAll);
    querySales();
}

void TSOListForm::loadCategories() {
    const QSignalBlocker quiet(category);
    category->clear();
    category->addItem(QStringLiteral("所有"));
    dbCursor<SaleOrderCategory> categories;
    if (categories.select() > 0)
        for (SaleOrderCategory* c = categories.first(); c; c = categories.next())
            category->addItem(textOf(c->name));
    category->setCurrentIndex(0);
}

QStringList saleRowTexts(dbReference<SaleOrder> ref, const SaleOrder& sale) {
    double quantity = 0;
    MoneySum amount;
    const dbArray<dbReference<SaleItem>> items = sale.saleItems;
    dbCursor<SaleItem> lines;
    for (size_t i = 0; i < items.length(); ++i) {
        if (!isLiveRecordOf(items[i])) continue;
        const SaleItem* line = lines.at(items[i]);
        quantity += line->quantity;
        amount.addLine(line->quantity, line->price);
    }
    QString categoryName;
    if (isLiveRecordOf(sale.category)) {
        dbCursor<SaleOrderCategory> categories;
        categoryName = textOf(categories.at(sale.category)->name);
    }
    return {QString::number(ref.objectId()),
            QString::fromStdString(sale.transDate.formatDate() + ' ' + sale.transDate.timeText()),
            categoryName,
            QString::number(sale.id),
            saleCustomerText(sale.customer),
            saleEmployeeText(sale.employee),
            QString::fromStdString(formatMoney2dp(quantity)),
            QString::fromStdString(formatReal(amount.value(), -1)),
            sale.cancel ? QStringLiteral("是") : QStringLiteral("否")};
}

bool TSOListForm::querySales() {
    ListQuery query;
    // The engine answers the first term through its index: a sale number (hashed), else the
    // days (the date's T-tree, read a part at a time). The customer field has no index of its
    // own: most sales have none, and one hash chain holding them all would make every void of
    // such a sale walk it.
    if (!query.wholeNumber("id", id, QStringLiteral("銷售編號必須是整數."), this)) return false;
    bool customerAfterDays = false;
    dbReference<Customer> oneCustomer;
    if (!customer->text().trimmed().isEmpty()) {
        // The customers of that id, found through their hashed id.
        std::vector<dbReference<Customer>> customers;
        {
            ListQuery ids;
            ids.term().text("id=").value(customer->text());
            dbCursor<Customer> found;
            if (found.select(ids.query()) > 0)
                do customers.push_back(found.currentRef());
                while (found.next());
        }
        if (customers.empty()) {
            // No customer has it: no sale either, without a search.
            showRecords({}, [](uint32_t) { return QStringList(); });
            statusPanel->setText(QStringLiteral("顯示銷售數量: 0"));
            return true;
        }
        customerAfterDays = true;
        if (customers.size() == 1) oneCustomer = customers.front();
    }
    query.dateRange("transDate", fromDate->date(), toDate->date());
    if (customerAfterDays) {
        if (oneCustomer != dbReference<Customer>())
            query.refersTo("customer", oneCustomer);
        else  // an id two customers share
            query.term().text("customer!=null and customer.id=").value(customer->text());
    }
    if (category->currentIndex() > 0)
        query.term().text("category!=null and category.name=").value(category->currentText());
    query.contains("remark", remark->text());
    if (cancel->currentIndex() == showValid) query.term().text("cancel=false");
    if (cancel->currentIndex() == showVoided) query.term().text("cancel=true");
    query.orderByDescending("transDate");
    const int found = fillGrid<SaleOrder>(query, [](dbReference<SaleOrder> ref, const SaleOrder& sale) {
        return saleRowTexts(ref, sale).mid(1);
    });
    statusPanel->setText(QStringLiteral("顯示銷售數量: ") + QString::number(found));
    return true;
}

dbReference<SaleOrder> TSOListForm::selectedSale() const {
    const int row = selectedRow();
    if (row == 0) return {};
    const dbReference<SaleOrder> ref(cells().cell(colRecord, row).toUInt());
    if (!isLiveRecordOf(ref)) return {};
    return ref;
}

GridReport TSOListForm::printReport() {
    GridReport report = ListWindowForm::printReport();
    report.subtitle2 = saleListSubtitle(cells(), colQuantity, colAmount, fromDate->date(), toDate->date());
    report.y = 150;
    return report;
}

// The program links this area whole, so the list becomes the main menu's sales window when
// the program loads.
namespace {
void openSalesList(TMainForm& main) {
    TSOListForm list(&main);
    applyListRights(main, ListWindow::sales, list.insertAction, list.updateAction, list.deleteAction);
    // An import stores new sales: the right to add them goes with it.
    list.importAction->setEnabled(list.insertAction->isEnabled());
    list.showModal();
}
const bool salesListRegistered = (setMenuWindowOpener(MenuWindow::salesList, openSalesList), true);
}  // namespace
