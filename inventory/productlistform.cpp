// The product list and picker (see productlistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "productlistform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "columnwidths.h"
#include "globals.h"
#include "gridreport.h"
#include "literalpattern.h"
#include "mainform.h"
#include "moneytext.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/environment.h"
#include "ui/logfont.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

namespace {

// The barcode column holds 13 digits and each numeric column its heading whole at the grid's font.
constexpr int designWidths[TProductListForm::columnCount] = {1, 100, 70, 125, 150, 50, 60, 60, 85, 60};
constexpr int lastTextColumn = TProductListForm::colUnit;
constexpr int landscapeThreshold = 700;

// The order clause of each column's sort key (index = |sortKey|); empty: no order by the
// query. The category and unit names are sorted after reading: a product may have no
// category or unit, and the query cannot order by the name of a null reference.
const char* const orderFields[TProductListForm::columnCount] = {
    nullptr, nullptr, "id", "barcode", "name", nullptr, "totalQuantity",
    nullptr, "averagePrice", "salePrice",
};
bool sortedByReadNames(int key) {
    return key == TProductListForm::colCategory || key == TProductListForm::colUnit;
}

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// A condition built from expression text and bound values. Consecutive pieces of expression
// text are joined into one element (two texts in a row would make the second a string
// value); the texts and values live as long as the condition, which the query reads them
// through.
class BoundCondition {
  public:
    bool isEmpty() const { return m_empty; }

    // A term joined to the previous ones with "and".
    BoundCondition& term(const std::string& text) {
        expression(m_empty ? text : " and " + text);
        m_empty = false;
        return *this;
    }
    BoundCondition& expression(const std::string& text) {
        m_pending += text;
        return *this;
    }
    BoundCondition& value(const std::string& text) {
        flush();
        m_query.add(m_values.emplace_back(text).c_str());
        return *this;
    }
    BoundCondition& number(double x) {
        flush();
        m_query.add(m_numbers.emplace_back(x));
        return *this;
    }
    dbQuery& query() {
        flush();
        return m_query;
    }

  private:
    void flush() {
        if (m_pending.empty()) return;
        m_query.add(m_texts.emplace_back(std::move(m_pending)).c_str());
        m_pending.clear();
    }

    dbQuery m_query;
    std::deque<std::string> m_texts;
    std::deque<std::string> m_values;
    std::deque<double> m_numbers;
    std::string m_pending;
    bool m_empty = true;
};

// Names of categories and units by object identifier, read once per listing.
template <class T>
class NameCache {
  public:
    QString operator()(const dbReference<T>& ref) {
        if (ref.isNull()) return {};
        auto found = m_names.constFind(ref.objectId());
        if (found != m_names.constEnd()) return *found;
        zenkaCursor<T> records;
        const T* record = records.at(ref);
        QString name = record ? fromRecord(record->name) : QString();
        m_names.insert(ref.objectId(), name);
        return name;
    }

  private:
    QHash<unsigned, QString> m_names;
};

// The numeric filter of edit: nothing when blank, else the typed number; a text that is not
// a number is refused with a message naming the filter.
bool readNumberFilter(QLineEdit* edit, const QString& label, std::optional<double>& number,
                      QWidget* owner) {
    const QString text = edit->text().trimmed();
    number.reset();
    if (text.isEmpty()) return true;
    try {
        number = parseMoney(text.toStdString());
        return true;
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("「%1」必須是數字.").arg(label), owner);
        edit->setFocus();
        return false;
    }
}

}  // namespace

TProductListForm::TProductListForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("貨品列表"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(800, 600);
    setWindowState(windowState() | Qt::WindowMaximized);

    QString idCaption, unitCaption;
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) {
            idCaption = fromRecord(settings.get()->productID);
            unitCaption = fromRecord(settings.get()->productUnit);
        }
    }

    auto button = [](QWidget* parent) {
        auto* b = new QPushButton(parent);
        b->setAutoDefault(false);
        return b;
    };
    actionPanel = new QWidget(this);
    insertButton = button(actionPanel);
    updateButton = button(actionPanel);
    deleteButton = button(actionPanel);
    stockButton = button(actionPanel);
    stockButton->setText(QStringLiteral("存貨更正"));
    printButton = button(actionPanel);
    exportButton = button(actionPanel);
    ImportButton = button(actionPanel);
    closeButton = button(this);
    helpButton = button(this);

    insertAction = new Action(this, QStringLiteral("加入 F2"), Qt::Key_F2);
    updateAction = new Action(this, QStringLiteral("更改 F3"), Qt::Key_F3);
    deleteAction = new Action(this, QStringLiteral("刪除 F4"), Qt::Key_F4);
    exportAction = new Action(this, QStringLiteral("輸出 F5"), Qt::Key_F5);
    importAction = new Action(this, QStringLiteral("輸入 F6"), Qt::Key_F6);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    insertAction->onExecute([this] { insertActionExecute(); });
    updateAction->onExecute([this] { updateActionExecute(); });
    deleteAction->onExecute([this] { deleteActionExecute(); });
    exportAction->onExecute([this] { exportActionExecute(); });
    importAction->onExecute([this] { importActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    helpAction->onExecute([this] { helpActionExecute(); });
    closeAction->onExecute([this] { closeActionExecute(); });
    insertAction->bind(insertButton);
    updateAction->bind(updateButton);
    deleteAction->bind(deleteButton);
    exportAction->bind(exportButton);
    importAction->bind(ImportButton);
    printAction->bind(printButton);
    helpAction->bind(helpButton);
    closeAction->bind(closeButton);
    // The buttons of the workbook commands carry captions of their own.
    exportButton->setText(QStringLiteral("匯出 F5"));
    ImportButton->setText(QStringLiteral("匯入 F6"));
    insertButton->setToolTip(QStringLiteral("加入資料"));
    updateButton->setToolTip(QStringLiteral("更改資料"));
    deleteButton->setToolTip(QStringLiteral("刪除資料"));
    printButton->setToolTip(QStringLiteral("列印資料"));
    exportButton->setToolTip(QStringLiteral("輸出資料"));
    connect(stockButton, &QPushButton::clicked, this, [this] { stockButtonClick(); });

    Panel2 = new QWidget(this);
    category = new QComboBox(Panel2);
    category->setEditable(false);
    productID = new QLabel(idCaption, Panel2);
    id = new QLineEdit(Panel2);
    name = new QLineEdit(Panel2);
    barcode = new QLineEdit(Panel2);
    quantity = new QLineEdit(Panel2);
    cost = new QLineEdit(Panel2);
    price = new QLineEdit(Panel2);
    // The filters on codes and numbers; the name's keeps the input method.
    for (QLineEdit* code : {id, barcode}) setNumberKind(code, NumberKind::code);
    setNumberKind(quantity, NumberKind::quantity);
    for (QLineEdit* money : {cost, price}) setNumberKind(money, NumberKind::price);
    canSale = new QCheckBox(QStringLiteral("可銷售"), Panel2);
    searchButton = button(Panel2);
    searchButton->setText(QStringLiteral("尋找"));
    // User choices only: a caller setting a filter runs the query itself.
    connect(category, &QComboBox::activated, this, [this] { categoryChange(); });
    connect(canSale, &QCheckBox::clicked, this, [this] { searchButtonClick(); });
    connect(searchButton, &QPushButton::clicked, this, [this] { searchButtonClick(); });
    for (QLineEdit* edit : {id, name, barcode, quantity, cost, price})
        setKeyHandler(edit, [this, edit](QKeyEvent& event) { return searchKeyPress(edit, event); });
    // The boxes a product is looked up by take scans as typed; a code scanned anywhere else
    // (a number filter, the grid) looks its product up by barcode.
    for (QLineEdit* edit : {id, name}) setCodeBox(edit);
    setScansGoTo(barcode);

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(columnCount);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setRangeSelect(true);
    g.setDefaultRowHeight(28);
    g.setFont(pixelFont(QStringLiteral("細明體"), 19));
    g.setRowCells(0, {QStringLiteral("ID"), QStringLiteral("類別"), idCaption, QStringLiteral("條碼"),
                      QStringLiteral("名稱"), unitCaption, QStringLiteral("總存量"),
                      QStringLiteral("總金額"), QStringLiteral("平均成本"), QStringLiteral("售價")});
    for (int c = 0; c < columnCount; ++c) {
        g.setColWidth(c, designWidths[c]);
        g.setColAlignment(c, Qt::AlignVCenter | (c <= lastTextColumn ? Qt::AlignLeft : Qt::AlignRight));
    }
    // The rows marked for "選擇" keep the selection colour; the selected row is drawn as a
    // frame, so that it never looks like one of the rows the pick takes.
    grid->setSelectionOutlined(true);
    grid->horizontalHeader()->setFixedHeight(28);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid->horizontalHeader()->setSectionsClickable(true);
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { gridCanSort(section); });
    connect(grid, &StringGridView::cellDoubleClicked, this,
            [this](int col, int row) { gridDblClick(col, row); });
    connect(grid, &StringGridView::cellClicked, this, [this](int, int row) {
        gridClick(row, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });
    setKeyHandler(grid, [this](QKeyEvent& event) { return gridKeyPress(event); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);

    auto* panelLayout = new QHBoxLayout(actionPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {insertButton, updateButton, deleteButton, stockButton, printButton,
                           exportButton, ImportButton})
        panelLayout->addWidget(b);
    auto* tools = new QHBoxLayout;
    tools->addWidget(actionPanel);
    tools->addWidget(closeButton);
    tools->addWidget(helpButton);
    tools->addStretch();
    auto* filters = new QGridLayout(Panel2);
    filters->setContentsMargins(0, 0, 0, 0);
    auto label = [this](const QString& text) { return new QLabel(text, Panel2); };
    filters->addWidget(label(QStringLiteral("類別:")), 0, 0);
    filters->addWidget(category, 0, 1);
    filters->addWidget(productID, 0, 2);
    filters->addWidget(id, 0, 3);
    filters->addWidget(label(QStringLiteral("名稱:")), 0, 4);
    filters->addWidget(name, 0, 5);
    filters->addWidget(label(QStringLiteral("條碼:")), 0, 6);
    filters->addWidget(barcode, 0, 7);
    filters->addWidget(label(QStringLiteral("總存量:")), 1, 0);
    filters->addWidget(quantity, 1, 1);
    costLabel = label(QStringLiteral("平均成本:"));
    filters->addWidget(costLabel, 1, 2);
    filters->addWidget(cost, 1, 3);
    filters->addWidget(label(QStringLiteral("售價:")), 1, 4);
    filters->addWidget(price, 1, 5);
    filters->addWidget(canSale, 1, 6);
    filters->addWidget(searchButton, 1, 7);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(Panel2);
    layout->addWidget(grid, 1);
    layout->addWidget(StatusBar1);

    bool firstCategory = false;
    {
        dbCursor<Setting> settings;
        firstCategory = settings.select() > 0 && settings.get()->showFirstCategory;
    }
    loadProductCategories(firstCategory ? 1 : 0);
    loadColumnWidths();
    m_sortKey = 0;
    queryProducts();
}

StringGrid& TProductListForm::cells() { return grid->grid(); }

bool TProductListForm::managing() const { return !actionPanel->isHidden(); }

void TProductListForm::loadProductCategories(int itemIndex) {
    const QSignalBlocker quiet(category);
    category->clear();
    category->addItem(QStringLiteral("所有"));
    dbCursor<ProductCategory> categories;
    if (categories.select("order by name") > 0)
        for (ProductCategory* c = categories.first(); c; c = categories.next())
            category->addItem(fromRecord(c->name));
    category->setCurrentIndex(itemIndex >= 0 && itemIndex < category->count() ? itemIndex : 0);
}

QStringList TProductListForm::rowTexts(const Product& p, const QString& categoryName,
                                       const QString& unitName) const {
    const StringGrid& g = grid->grid();
    auto money = [](double x) { return QString::fromStdString(formatReal(x, -1)); };
    const QString hidden = QStringLiteral("0");
    return {QString(),
            categoryName,
            fromRecord(p.id),
            fromRecord(p.barcode),
            fromRecord(p.name),
            unitName,
            QString::fromStdString(formatMoney2dp(p.totalQuantity)),
            g.isColHidden(colValue) ? hidden : money(p.totalQuantity * p.averagePrice),
            g.isColHidden(colCost) ? hidden : money(p.averagePrice),
            money(p.salePrice)};
}

bool TProductListForm::queryProducts() {
    // Which filters count: a barcode stands alone, then an id; otherwise the others combine.
    const QString barcodeText = searchWord(barcode->text());
    const QString idText = searchWord(id->text());
    const QString nameText = searchWord(name->text());
    const bool alone = !barcodeText.isEmpty() || !idText.isEmpty();
    std::optional<double> q, c, p;
    if (!alone && (!readNumberFilter(quantity, QStringLiteral("總存量"), q, this) ||
                   !readNumberFilter(cost, QStringLiteral("平均成本"), c, this) ||
                   !readNumberFilter(price, QStringLiteral("售價"), p, this)))
        return false;

    BoundCondition condition;
    auto within = [&condition](const char* field, double x) {
        condition.term(std::string(field) + "-1<").number(x);
        condition.expression(std::string(" and ") + field + "+1>").number(x);
    };
    if (!barcodeText.isEmpty()) {
        condition.term("barcode like").value(literalContainsPattern(barcodeText)).expression(" escape '\\'");
    } else if (!idText.isEmpty()) {
        condition.term("id like").value(literalContainsPattern(idText)).expression(" escape '\\'");
    } else {
        // A product without a category has no category name: it is simply not of the one
        // chosen (reading the name of a null reference would end the search with an error).
        if (category->currentIndex() > 0)
            condition.term("category!=null and category.name=")
                .value(category->currentText().toStdString());
        if (!nameText.isEmpty())
            condition.term("name like").value(literalContainsPattern(nameText)).expression(" escape '\\'");
        if (q) within("totalQuantity", *q);
        if (c) within("averagePrice", *c);
        if (p) within("salePrice", *p);
    }
    if (canSale->isChecked()) condition.term("canSale=true");
    const int key = m_sortKey < 0 ? -m_sortKey : m_sortKey;
    if (key > 0 && key < columnCount && orderFields[key]) {
        condition.expression(std::string(condition.isEmpty() ? "" : " ") + "order by " +
                             orderFields[key] + (m_sortKey < 0 ? " desc" : ""));
    }

    StringGrid& g = cells();
    g.setRowCount(1);
    m_marked.clear();
    m_paintedRows.clear();
    double quantityTotal = 0, valueTotal = 0;
    std::vector<uint32_t> ids;
    {
        dbCursor<Product> products;
        const int found = products.select(condition.query());
        ids.reserve(std::size_t(std::max(found, 0)));
        // The names the rows are sorted by, when they are; no name sorts first.
        std::vector<QByteArray> names;
        NameCache<ProductCategory> categoryName;
        NameCache<Unit> unitName;
        for (Product* product = found > 0 ? products.first() : nullptr;
             product && int(ids.size()) < found; product = products.next()) {
            ids.push_back(products.currentRef().objectId());
            if (sortedByReadNames(key))
                names.push_back((key == colCategory ? categoryName(product->category) : unitName(product->unit)).toUtf8());
            quantityTotal += product->totalQuantity;
            valueTotal += product->totalQuantity * product->averagePrice;
        }
        if (sortedByReadNames(key)) {
            // By the stored bytes, as the query orders texts.
            std::vector<std::size_t> order(ids.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            const bool descending = m_sortKey < 0;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return descending ? names[b] < names[a] : names[a] < names[b];
            });
            std::vector<uint32_t> sorted;
            sorted.reserve(ids.size());
            for (const std::size_t i : order) sorted.push_back(ids[i]);
            ids = std::move(sorted);
        }
    }
    // The stock value is kept whatever the column shows: the grid sorts by it.
    showProducts(std::move(ids), true);
    showTotals(quantityTotal, valueTotal);

    // A picker closes by itself on a single match.
    if (!managing() && g.rowCount() == 2) setModalResult(mrOk);
    return true;
}

void TProductListForm::showTotals(double quantityTotal, double valueTotal) {
    statusPanel->setText(QStringLiteral("顯示貨品數量: %1   總存量: %2   總金額: %3")
                             .arg(cells().rowCount() - 1)
                             .arg(QString::fromStdString(formatMoney2dp(quantityTotal)))
                             .arg(QString::fromStdString(formatReal(valueTotal, -1))));
}

void TProductListForm::showProducts(std::vector<uint32_t> ids, bool keepValue) {
    StringGrid& g = cells();
    const int count = int(ids.size());
    // 50,000 products fill at once: a row's texts are made from its product when something
    // first reads it (the view the rows it shows; sorting, print and export every row).
    m_rowIds = std::make_shared<const std::vector<uint32_t>>(std::move(ids));
    struct Names {
        NameCache<ProductCategory> category;
        NameCache<Unit> unit;
    };
    g.setPendingDataRows(count, [form = QPointer<TProductListForm>(this), ids = m_rowIds, keepValue,
                                 names = std::make_shared<Names>()](int key) {
        const uint32_t record = (*ids)[std::size_t(key)];
        zenkaCursor<Product> products;
        const Product* product = products.at(dbReference<Product>(record));
        QStringList texts;
        if (product && form) {
            texts = form->rowTexts(*product, names->category(product->category), names->unit(product->unit));
            if (keepValue)
                texts[colValue] =
                    QString::fromStdString(formatReal(product->totalQuantity * product->averagePrice, -1));
        } else {
            texts = QStringList(columnCount, QString());
        }
        texts[colRecord] = QString::number(record);
        return texts;
    });
    if (count > 0) {
        g.setRow(1);
        grid->viewport()->update();
    }
}

void TProductListForm::materializeProductGrid() {
    StringGrid& g = cells();
    // The rows are made again from the stored products, in the order they stand now.
    std::vector<uint32_t> ids;
    ids.reserve(std::size_t(std::max(g.rowCount() - 1, 0)));
    for (int row = 1; row < g.rowCount(); ++row) {
        const int key = g.pendingKey(row);
        ids.push_back(key >= 0 ? (*m_rowIds)[std::size_t(key)] : g.cell(colRecord, row).toUInt());
    }
    const int selected = g.selection().top;
    showProducts(std::move(ids), false);
    if (selected >= 1 && selected < g.rowCount()) g.setRow(selected);
    m_paintedRows.clear();
    paintMarks();
}

void TProductListForm::searchButtonClick() { queryProducts(); }

void TProductListForm::categoryChange() { queryProducts(); }

bool TProductListForm::searchKeyPress(QLineEdit* edit, QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // A refused number stays in its edit to be corrected.
    if (queryProducts()) edit->clear();
    return true;
}

void TProductListForm::gridCanSort(int col) {
    if (col < 0 || col >= columnCount) return;
    QHeaderView* header = grid->horizontalHeader();
    if (col == colValue) {
        // The stock values are in the cells: the grid sorts them itself, a second click
        // the other way round.
        m_valueSortDescending = header->sortIndicatorSection() == colValue && !m_valueSortDescending;
        const Qt::SortOrder order = m_valueSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
        cells().sortByColumn(colValue, order);
        header->setSortIndicator(colValue, order);
        paintMarks();
        return;
    }
    m_sortKey = m_sortKey == col ? -col : col;
    if (queryProducts())
        header->setSortIndicator(m_sortKey == 0 ? -1 : col,
                                 m_sortKey < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TProductListForm::gridClick(int row, bool control) {
    StringGrid& g = cells();
    if (row < 1 || row >= g.rowCount()) return;
    if (control) {
        setRowSelected(row, !isRowSelected(row));
        return;
    }
    m_marked.clear();
    setRowSelected(row, true);
}

bool TProductListForm::isRowSelected(int row) const {
    const StringGrid& g = grid->grid();
    if (row < 1 || row >= g.rowCount()) return false;
    return m_marked.contains(g.cell(colRecord, row).toUInt());
}

void TProductListForm::setRowSelected(int row, bool selected) {
    StringGrid& g = cells();
    if (row < 1 || row >= g.rowCount()) return;
    const unsigned record = g.cell(colRecord, row).toUInt();
    if (selected)
        m_marked.insert(record);
    else
        m_marked.remove(record);
    paintMarks();
}

int TProductListForm::selectedRowCount() const {
    int count = 0;
    for (int row = 1; row < grid->grid().rowCount(); ++row)
        if (isRowSelected(row)) ++count;
    return count;
}

void TProductListForm::paintMarks() {
    StringGrid& g = cells();
    // Rows move when the grid sorts itself: unpaint what was painted, wherever it went.
    if (m_paintedRows.size() > 0) {
        for (int row = 1; row < g.rowCount(); ++row)
            if (g.cellColor(colName, row).isValid()) g.setRowColors(row, QColor(), QColor());
        m_paintedRows.clear();
    }
    if (m_marked.isEmpty()) return;
    for (int row = 1; row < g.rowCount(); ++row)
        if (m_marked.contains(g.cell(colRecord, row).toUInt())) {
            g.setRowColors(row, palette().color(QPalette::Highlight), Qt::white);
            m_paintedRows.insert(row);
        }
}

void TProductListForm::loadColumnWidths() {
    restoreColumnWidths(cells(), gridProductList, columnCount, [this](int col, int width) {
        // A cost column stored hidden would stay hidden for everyone: keep the default.
        if (col == colValue && width > 0) m_valueColumnWidth = width;
        if (col == colCost && width > 0) m_costColumnWidth = width;
    });
}

void TProductListForm::saveColumnWidths() {
    const StringGrid& g = cells();
    int32_t type = gridProductList;
    dbQuery query("type=");
    query.add(type);
    dbCursor<ColWidth> widths(dbCursor<ColWidth>::dbCursorForUpdate);
    if (widths.select(query) > 0) widths.removeSelection();
    for (int c = 0; c < columnCount; ++c) {
        ColWidth row;
        row.type = gridProductList;
        row.col = int8_t(c);
        row.width = int16_t(g.colWidth(c));
        // Hidden from this employee, not made narrow by anyone: the remembered width stays.
        if (row.width <= 0 && c == colValue) row.width = m_valueColumnWidth;
        if (row.width <= 0 && c == colCost) row.width = m_costColumnWidth;
        insert(row);
    }
    database.commit();
}

void TProductListForm::setCostColumnsShown(bool shown) {
    StringGrid& g = cells();
    g.setColWidth(colValue, shown ? m_valueColumnWidth : 0);
    g.setColWidth(colCost, shown ? m_costColumnWidth : 0);
}

void TProductListForm::FormShow() {
    StringGrid& g = cells();
    bool displayCost = false;
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) {
            const Setting* s = settings.get();
            displayCost = s->displayCost;
            if (auto font = LOGFONT::fromBytes(s->productFont.base(), s->productFont.length())) {
                g.setFont(fontFromLogFont(*font));
                grid->horizontalHeader()->setFont(fontFromLogFont(*font));
            }
        }
    }
    // An employee who may not see costs cannot drag the cost columns open either.
    bool costsShown = true;
    if (!currentEmployee.isNull()) {
        zenkaCursor<Employee> employees;
        const Employee* employee = employees.at(currentEmployee);
        costsShown = employee && employee->productCost;
    }
    if (!managing() && !displayCost) costsShown = false;
    if (!currentEmployee.isNull() || !costsShown) setCostColumnsShown(costsShown);
    // A search by cost would tell the cost of what it finds.
    costLabel->setVisible(costsShown);
    cost->setVisible(costsShown);
    if (!costsShown) cost->clear();
    grid->horizontalHeader()->setSectionResizeMode(costsShown ? QHeaderView::Interactive
                                                              : QHeaderView::Fixed);
    // The stock of the moment, also in a picker kept between uses.
    materializeProductGrid();
}

void TProductListForm::closeActionExecute() {
    if (managing()) saveColumnWidths();
    setModalResult(mrCancel);
}

void TProductListForm::printActionExecute() {
    if (!managing()) return;
    GridReport report = listGridReport(*this, cells());
    report.x = 50;
    report.y = 130;
    report.lastTextCol = lastTextColumn;
    report.landscapeThreshold = landscapeThreshold;
    materializeProductGrid();
    showGridReport(this, report);
}

void TProductListForm::helpActionExecute() {
    // The button that chooses the marked rows is no help button: with none marked yet it
    // does nothing.
    if (helpButton->text() == QStringLiteral("選擇")) {
        if (selectedRowCount() > 0) setModalResult(mrYes);
        return;
    }
    showHelpPage(QStringLiteral("product.htm"), this);
}

void TProductListForm::gridDblClick(int col, int row) {
    if (row < 1 || row >= cells().rowCount()) return;
    if (managing())
        updateActionExecute();
    else if (cells().selection().top >= 1)
        setModalResult(mrOk);
}

bool TProductListForm::gridKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    if (managing())
        updateActionExecute();
    else if (cells().selection().top >= 1)
        setModalResult(mrOk);
    return true;
}

void openProductList(TMainForm& main) {
    TProductListForm list(&main);
    applyListRights(main, ListWindow::products, list.insertAction, list.updateAction,
                    list.deleteAction);
    list.stockButton->setEnabled((main.addRights & permissionBits[productListStockButtonAddBit]) != 0);
    list.canChangeCost = (main.updateRights & permissionBits[productListCostChangeUpdateBit]) != 0;
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's product window
// when the program loads.
namespace {
const bool productListRegistered =
    (setMenuWindowOpener(MenuWindow::products, [](TMainForm& main) { openProductList(main); }), true);
}
