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
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <deque>
#include <string>
#include <vector>

#include "columnwidths.h"
#include "datestamp.h"
#include "globals.h"
#include "gridexport.h"
#include "gridreport.h"
#include "listquery.h"
#include "literalpattern.h"
#include "mainform.h"
#include "moneytext.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

constexpr int designWidths[TSOListForm::columnCount] = {1, 130, 60, 80, 100, 100, 70, 90, 50};
constexpr int lastTextColumn = TSOListForm::colEmployee;
constexpr int landscapeThreshold = 700;

QString textOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

QString saleCustomerText(dbReference<Customer> ref) {
    if (ref.isNull() || !database.isLiveRecordId(ref.objectId())) return {};
    dbCursor<Customer> customers;
    const Customer* c = customers.at(ref);
    return textOf(c->id) + ' ' + textOf(c->name);
}

QString saleEmployeeText(dbReference<Employee> ref) {
    if (ref.isNull() || !database.isLiveRecordId(ref.objectId())) return {};
    dbCursor<Employee> employees;
    return textOf(employees.at(ref)->name);
}

TSOListForm::TSOListForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("銷售貨品列表"));
    setFont(pixelFont(16));
    resize(900, 600);
    setWindowState(windowState() | Qt::WindowMaximized);

    auto button = [](QWidget* parent) {
        auto* b = new QPushButton(parent);
        b->setAutoDefault(false);
        return b;
    };
    actionPanel = new QWidget(this);
    insertButton = button(actionPanel);
    updateButton = button(actionPanel);
    deleteButton = button(actionPanel);
    exportButton = button(actionPanel);
    importButton = button(actionPanel);
    printButton = button(actionPanel);
    closeButton = button(this);
    helpButton = button(this);

    insertAction = new Action(this, QStringLiteral("複製加入 F2"), Qt::Key_F2);
    updateAction = new Action(this, QStringLiteral("更改 F3"), Qt::Key_F3);
    deleteAction = new Action(this, QStringLiteral("注銷 F4"), Qt::Key_F4);
    exportAction = new Action(this, QStringLiteral("匯出 F5"), Qt::Key_F5);
    importAction = new Action(this, QStringLiteral("匯入 F6"), Qt::Key_F6);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    insertAction->onExecute([this] { insertActionExecute(); });
    updateAction->onExecute([this] { updateActionExecute(); });
    deleteAction->onExecute([this] { deleteActionExecute(); });
    exportAction->onExecute([this] { exportActionExecute(); });
    importAction->onExecute([this] { importActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    closeAction->onExecute([this] { closeActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    insertAction->bind(insertButton);
    updateAction->bind(updateButton);
    deleteAction->bind(deleteButton);
    exportAction->bind(exportButton);
    importAction->bind(importButton);
    printAction->bind(printButton);
    closeAction->bind(closeButton);
    helpAction->bind(helpButton);

    // The workbook is written as .xlsx whatever the name says, so the dialog proposes that.
    SaveDialog2 = new FileDialog(this, FileDialog::save);
    SaveDialog2->setFilter(QStringLiteral("Excel File|*.xlsx"));
    SaveDialog2->setDefaultExt(QStringLiteral(".xlsx"));
    // Both workbook formats are read, whatever the name says.
    OpenDialog1 = new FileDialog(this, FileDialog::open);
    OpenDialog1->setFilter(QStringLiteral("Excel File|*.xls *.xlsx"));
    OpenDialog1->setDefaultExt(QStringLiteral(".xls"));

    auto* filterPanel = new QWidget(this);
    category = new QComboBox(filterPanel);
    id = new QLineEdit(filterPanel);
    fromDate = new QDateEdit(filterPanel);
    toDate = new QDateEdit(filterPanel);
    for (QDateEdit* date : {fromDate, toDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    cancel = new QComboBox(filterPanel);
    cancel->addItems({QStringLiteral("所有"), QStringLiteral("未注銷"), QStringLiteral("已注銷")});
    customer = new QLineEdit(filterPanel);
    remark = new QLineEdit(filterPanel);
    searchButton = button(filterPanel);
    searchButton->setText(QStringLiteral("尋找"));
    // The user's choices only: a caller that sets a filter lists the sales itself.
    connect(category, &QComboBox::activated, this, [this] { querySales(); });
    connect(cancel, &QComboBox::activated, this, [this] { querySales(); });
    connect(searchButton, &QPushButton::clicked, this, [this] { querySales(); });
    for (QLineEdit* edit : {id, customer, remark})
        setKeyHandler(edit, [this](QKeyEvent& event) { return filterKeyPress(event); });

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(columnCount);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setDefaultRowHeight(21);
    g.setFont(pixelFont(11));
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("日期"), QStringLiteral("類別"),
                      QStringLiteral("編號"), QStringLiteral("客戶"), QStringLiteral("員工"),
                      QStringLiteral("總數量"), QStringLiteral("總金額"), QStringLiteral("己注銷")});
    for (int c = 0; c < columnCount; ++c) {
        g.setColWidth(c, designWidths[c]);
        g.setColAlignment(c, Qt::AlignVCenter | (c < colQuantity ? Qt::AlignLeft : Qt::AlignRight));
    }
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(grid, &StringGridView::cellDoubleClicked, this,
            [this](int col, int row) { gridDblClick(col, row); });
    setKeyHandler(grid, [this](QKeyEvent& event) { return gridKeyPress(event); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);

    auto* commands = new QHBoxLayout(actionPanel);
    commands->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {insertButton, updateButton, deleteButton, exportButton, importButton,
                           printButton})
        commands->addWidget(b);
    auto* tools = new QHBoxLayout;
    tools->addWidget(actionPanel);
    tools->addWidget(closeButton);
    tools->addWidget(helpButton);
    tools->addStretch();
    auto* filters = new QGridLayout(filterPanel);
    filters->setContentsMargins(0, 0, 0, 0);
    auto label = [filterPanel](const QString& text) { return new QLabel(text, filterPanel); };
    filters->addWidget(label(QStringLiteral("銷售類別:")), 0, 0);
    filters->addWidget(category, 0, 1);
    filters->addWidget(label(QStringLiteral("銷售編號:")), 0, 2);
    filters->addWidget(id, 0, 3);
    filters->addWidget(label(QStringLiteral("日期由:")), 0, 4);
    filters->addWidget(fromDate, 0, 5);
    filters->addWidget(label(QStringLiteral("至")), 0, 6);
    filters->addWidget(toDate, 0, 7);
    filters->addWidget(label(QStringLiteral("顯示:")), 1, 0);
    filters->addWidget(cancel, 1, 1);
    filters->addWidget(label(QStringLiteral("客戶編號:")), 1, 2);
    filters->addWidget(customer, 1, 3);
    filters->addWidget(label(QStringLiteral("備註:")), 1, 4);
    filters->addWidget(remark, 1, 5);
    filters->addWidget(searchButton, 1, 7);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(filterPanel);
    layout->addWidget(grid, 1);
    layout->addWidget(StatusBar1);

    loadColumnWidths();
    loadCategories();
    const QDateTime now = environment().now();
    toDate->setDate(now.date());
    fromDate->setDate(now.date().addDays(-1));
    cancel->setCurrentIndex(showAll);
    querySales();
}

StringGrid& TSOListForm::cells() { return grid->grid(); }

bool TSOListForm::managing() const { return !actionPanel->isHidden(); }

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

void TSOListForm::loadColumnWidths() { restoreColumnWidths(cells(), gridSaleList, columnCount); }

QStringList saleRowTexts(dbReference<SaleOrder> ref, const SaleOrder& sale) {
    double quantity = 0;
    double amount = 0;
    const dbArray<dbReference<SaleItem>> items = sale.saleItems;
    dbCursor<SaleItem> lines;
    for (size_t i = 0; i < items.length(); ++i) {
        if (!database.isLiveRecordId(items[i].objectId())) continue;
        const SaleItem* line = lines.at(items[i]);
        quantity += line->quantity;
        amount += double(line->quantity) * line->price;
    }
    QString categoryName;
    if (!sale.category.isNull() && database.isLiveRecordId(sale.category.objectId())) {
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
            QString::fromStdString(formatReal(amount, -1)),
            sale.cancel ? QStringLiteral("是") : QStringLiteral("否")};
}

bool TSOListForm::querySales() {
    // The sale number is a whole number or no filter at all.
    const QString numberText = id->text().trimmed();
    int32_t number = 0;
    if (!numberText.isEmpty()) {
        bool ok = false;
        number = numberText.toInt(&ok);
        if (!ok) {
            showMessageBox(QStringLiteral("銷售編號必須是整數."), this);
            id->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }

    // The last day counts through its last millisecond.
    const QDate first = fromDate->date();
    const QDate last = toDate->date();
    const zenkaTDateTime from = rangeStart(first);
    const zenkaTDateTime to = rangeEnd(last);

    // Expression texts and bound values alternate; consecutive texts are joined first.
    std::deque<std::string> texts;
    std::deque<std::string> values;
    std::string pending;
    dbQuery query;
    query = zenkaTDateTime::queryBetween("transDate", from, to);
    auto flush = [&] {
        if (!pending.empty()) query.add(texts.emplace_back(std::move(pending)).c_str());
        pending.clear();
    };
    auto value = [&](std::string text) {
        flush();
        query.add(values.emplace_back(std::move(text)).c_str());
    };
    if (category->currentIndex() > 0) {
        pending += "and category!=null and category.name=";
        value(category->currentText().toStdString());
    }
    if (!numberText.isEmpty()) {
        pending += " and id=";
        flush();
        query.add(number);
    }
    if (!customer->text().trimmed().isEmpty()) {
        pending += " and customer!=null and customer.id=";
        value(customer->text().toStdString());
    }
    if (!remark->text().trimmed().isEmpty()) {
        pending += " and remark like";
        value(literalContainsPattern(remark->text()));
        pending += " escape '\\'";
    }
    if (cancel->currentIndex() == showValid) pending += " and cancel=false";
    if (cancel->currentIndex() == showVoided) pending += " and cancel=true";
    pending += " order by";
    flush();
    query.add(zenkaTDateTime::queryDescending("transDate"));

    StringGrid& g = cells();
    std::vector<QStringList> rows;
    {
        dbCursor<SaleOrder> sales;
        const int found = sales.select(query);
        rows.reserve(size_t(std::max(found, 0)));
        for (SaleOrder* sale = found > 0 ? sales.first() : nullptr; sale; sale = sales.next())
            rows.push_back(saleRowTexts(sales.currentRef(), *sale));
    }
    g.setDataRows(rows);
    if (!rows.empty()) g.setRow(1);
    statusPanel->setText(QStringLiteral("顯示銷售數量: ") + QString::number(rows.size()));
    return true;
}

int TSOListForm::selectedRow() const {
    const StringGrid& g = grid->grid();
    const int row = g.selection().top;
    return row >= 1 && row < g.rowCount() ? row : 0;
}

dbReference<SaleOrder> TSOListForm::selectedSale() const {
    const int row = selectedRow();
    if (row == 0) return {};
    const dbReference<SaleOrder> ref(grid->grid().cell(colRecord, row).toUInt());
    if (ref.isNull() || !database.isLiveRecordId(ref.objectId())) return {};
    return ref;
}

bool TSOListForm::filterKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    querySales();
    return true;
}

void TSOListForm::gridDblClick(int col, int row) {
    if (row < 1 || col < 1 || row >= cells().rowCount()) return;
    if (cancel->isEnabled())
        updateAction->execute();
    else if (selectedRow() > 0)
        setModalResult(mrOk);
}

bool TSOListForm::gridKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    if (managing())
        updateAction->execute();
    else if (selectedRow() > 0)
        setModalResult(mrOk);
    return true;
}

void TSOListForm::printActionExecute() {
    if (!managing()) return;
    const StringGrid& g = cells();
    double quantity = 0;
    double amount = 0;
    for (int row = 1; row < g.rowCount(); ++row) {
        try {
            quantity += parseMoney(g.cell(colQuantity, row).toStdString());
            amount += parseMoney(g.cell(colAmount, row).toStdString());
        } catch (const ConversionError&) {
        }
    }
    const QLocale locale = QLocale::system();
    GridReport report = listGridReport(*this, cells());
    report.subtitle2 = QStringLiteral("由") + locale.toString(fromDate->date(), QLocale::ShortFormat) +
                       QStringLiteral("至") + locale.toString(toDate->date(), QLocale::ShortFormat) +
                       QStringLiteral("   總數量: ") + QString::fromStdString(formatMoney2dp(quantity)) +
                       QStringLiteral("   總金額: ") + QString::fromStdString(formatReal(amount, -1));
    report.x = 50;
    report.y = 150;
    report.lastTextCol = lastTextColumn;
    report.landscapeThreshold = landscapeThreshold;
    report.beforeShow = [] { database.commit(); };
    showGridReport(this, report);
}

void TSOListForm::exportActionExecute() {
    if (!managing()) return;
    if (!SaveDialog2->Execute()) return;
    const QString fileName = SaveDialog2->FileName;
    // Numbers land in the sheet as numbers, as a spreadsheet takes typed ones.
    exportGridToWorkbook(this, fileName, cells(), 1, {colNumber, colQuantity, colAmount});
}

void TSOListForm::closeActionExecute() {
    if (managing()) {
        updateStoredColumnWidths(cells(), gridSaleList, columnCount);
        database.commit();
    }
    setModalResult(mrCancel);
}

void TSOListForm::helpActionExecute() {
    showHelpPage(QStringLiteral("sale.htm"), this);
}

// The program links this area whole, so the list becomes the main menu's sales window when
// the program loads.
namespace {
const bool salesListRegistered = (setMenuWindowOpener(MenuWindow::salesList,
                                                      [](TMainForm& main) {
                                                          TSOListForm list(&main);
                                                          applyListRights(main, ListWindow::sales,
                                                                          list.insertAction,
                                                                          list.updateAction,
                                                                          list.deleteAction);
                                                          list.showModal();
                                                      }),
                                  true);
}
