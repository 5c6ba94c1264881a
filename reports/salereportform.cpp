// The sales analysis window (see salereportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "salereportform.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <cmath>
#include <unordered_map>

#include "datestamp.h"
#include "globals.h"
#include "listquery.h"
#include "moneytext.h"
#include "printdocument.h"
#include "printoutput.h"
#include "recordtext.h"
#include "reportrunner.h"
#include "salecalendar.h"
#include "shareddialogs.h"

namespace {

enum Measure { salesAmount, salesQuantity, salesProfit };
enum Grouping { byProductCategory, byCustomerCategory, bySaleCategory, byEmployee, byYear, byMonth, byDay };

const QString everything = QStringLiteral("所有");

struct SlotSums {
    double amount = 0, quantity = 0, profit = 0;
    double of(int measure) const { return measure == salesAmount ? amount : measure == salesQuantity ? quantity : profit; }
};

// Fills list with "所有", the fixed entries, then the name of every record of T selected by
// query (every record when empty), and keeps the records in list order.
template <class T>
void fillList(QComboBox* list, std::vector<dbReference<T>>& records, const char* query = nullptr,
              const QStringList& fixed = {}) {
    list->addItem(everything);
    list->addItems(fixed);
    dbCursor<T> cursor;
    const int n = query ? cursor.select(query) : cursor.select();
    for (T* r = n > 0 ? cursor.get() : nullptr; r != nullptr; r = cursor.next()) {
        records.push_back(cursor.currentRef());
        list->addItem(fromRecord(r->name));
    }
}

// The slot of each record, by object id.
template <class T>
std::unordered_map<uint32_t, int> slotsOf(const std::vector<dbReference<T>>& records, int first = 0) {
    std::unordered_map<uint32_t, int> slotOf;
    for (size_t i = 0; i < records.size(); ++i) slotOf.emplace(records[i].objectId(), first + int(i));
    return slotOf;
}

int slotIn(const std::unordered_map<uint32_t, int>& slotOf, uint32_t id) {
    if (id == 0) return -1;
    const auto it = slotOf.find(id);
    return it == slotOf.end() ? -1 : it->second;
}

QComboBox* labelledList(QGridLayout* grid, int col, const QString& label, const QStringList& items = {}) {
    grid->addWidget(new QLabel(label), 0, col);
    auto* list = new QComboBox;
    list->addItems(items);
    // Long names are cut in the box and shown whole in the drop-down, so the filters fit a
    // 1024-pixel screen.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(3);
    grid->addWidget(list, 1, col);
    return list;
}

QStringList numbers(int from, int to) {
    QStringList texts;
    for (int n = from; n <= to; ++n) texts.append(QString::number(n));
    return texts;
}

}  // namespace

TSaleReportForm::TSaleReportForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("銷售分析報表"));
    resize(1024, 768);
    setWindowState(windowState() | Qt::WindowMaximized);

    auto* top = new QWidget(this);
    auto* filters = new QGridLayout(top);
    filters->setContentsMargins(4, 2, 4, 2);
    data = labelledList(filters, 0, QStringLiteral("分析數據"),
                        {QStringLiteral("銷售額"), QStringLiteral("銷售量"), QStringLiteral("利潤")});
    record = labelledList(filters, 1, QStringLiteral("資料"),
                          {QStringLiteral("貨品類別"), QStringLiteral("客戶類別"), QStringLiteral("銷售類別"),
                           QStringLiteral("員工"), QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日")});
    productCategory = labelledList(filters, 2, QStringLiteral("貨品類別"));
    customerCategory = labelledList(filters, 3, QStringLiteral("客戶類別"));
    soCategory = labelledList(filters, 4, QStringLiteral("銷售類型"));
    employee = labelledList(filters, 5, QStringLiteral("員工"));
    year = labelledList(filters, 6, QStringLiteral("年"), {everything});
    month = labelledList(filters, 7, QStringLiteral("月"), QStringList{everything} + numbers(1, 12));
    day = labelledList(filters, 8, QStringLiteral("日"), QStringList{everything} + numbers(1, 31));

    // Two rows of two commands beside the filters: in one row they took the window past a
    // 1024-pixel screen.
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    filters->addLayout(buttons, 0, 9, 2, 1);
    int placed = 0;
    auto button = [&](QPushButton*& b, const QString& caption, QKeyCombination key, void (TSaleReportForm::*handler)()) {
        auto* action = new Action(this, caption, key);
        action->onExecute([this, handler] { (this->*handler)(); });
        b = new QPushButton(top);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        action->bind(b);
        buttons->addWidget(b, placed / 2, placed % 2);
        ++placed;
        return action;
    };
    queryAction = button(queryButton, QStringLiteral("查詢 F2"), Qt::Key_F2, &TSaleReportForm::queryActionExecute);
    helpAction = button(helpButton, QStringLiteral("說明 F1"), Qt::Key_F1, &TSaleReportForm::helpActionExecute);
    printAction = button(printButton, QStringLiteral("列印 F11"), Qt::Key_F11, &TSaleReportForm::printActionExecute);
    exitAction = button(closeButton, QStringLiteral("退出 Esc"), Qt::Key_Escape, &TSaleReportForm::exitActionExecute);
    filters->setColumnStretch(10, 1);

    Chart1 = new QChart;
    Chart1->legend()->hide();
    Chart1->setPlotAreaBackgroundBrush(Qt::white);
    Chart1->setPlotAreaBackgroundVisible(true);
    QLinearGradient behind(0, 0, 0, 1);
    behind.setCoordinateMode(QGradient::ObjectBoundingMode);
    behind.setColorAt(0, QColor(235, 240, 255));
    behind.setColorAt(1, Qt::white);
    Chart1->setBackgroundBrush(behind);
    QFont titleFont(QStringLiteral("細明體"));
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    Chart1->setTitleFont(titleFont);
    Chart1->setTitleBrush(Qt::blue);
    Chart1->setTitle(QStringLiteral("銷售分析圖表"));
    chartView = new QChartView(Chart1, this);
    chartView->setRenderHint(QPainter::Antialiasing);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(top);
    layout->addWidget(chartView, 1);

    fillList(productCategory, m_productCategories, "order by name");
    fillList(customerCategory, m_customerCategories, nullptr, {QStringLiteral("非客戶")});
    fillList(soCategory, m_saleCategories);
    fillList(employee, m_employees);
    year->addItems(saleYears());
    year->setCurrentIndex(std::max(0, year->findText(QString::number(currentYear()))));
    month->setCurrentIndex(currentMonth());
    record->setCurrentIndex(byDay);
    connect(record, &QComboBox::currentIndexChanged, this, [this] { recordChange(); });
    database.commit();
    recordChange();
    runSaleAnalysis();
}

TSaleReportForm::~TSaleReportForm() = default;

void TSaleReportForm::recordChange() {
    switch (record->currentIndex()) {
        case byProductCategory: productCategory->setCurrentIndex(0); break;
        case byCustomerCategory: customerCategory->setCurrentIndex(0); break;
        case bySaleCategory: soCategory->setCurrentIndex(0); break;
        case byEmployee: employee->setCurrentIndex(0); break;
        case byYear: year->setCurrentIndex(0); [[fallthrough]];
        case byMonth: month->setCurrentIndex(0); [[fallthrough]];
        case byDay: day->setCurrentIndex(0); break;
    }
}

void TSaleReportForm::runSaleAnalysis() {
    const int measure = data->currentIndex();
    const int grouping = record->currentIndex();
    QString caption;

    dbReference<ProductCategory> productFilter;
    if (const int k = productCategory->currentIndex(); k > 0) {
        productFilter = m_productCategories[k - 1];
        caption += QStringLiteral(" 貨品: ") + productCategory->currentText();
    }
    const bool withoutCustomer = customerCategory->currentIndex() == 1;
    dbReference<CustomerCategory> customerFilter;
    if (const int k = customerCategory->currentIndex(); k > 0) {
        if (k >= 2) customerFilter = m_customerCategories[k - 2];
        caption += QStringLiteral(" 客戶: ") + customerCategory->currentText();
    }
    if (soCategory->currentIndex() > 0) caption += QStringLiteral(" 銷售: ") + soCategory->currentText();
    if (employee->currentIndex() > 0) caption += QStringLiteral(" 員工: ") + employee->currentText();
    const int y = year->currentIndex() > 0 ? year->currentText().toInt() : 0;
    const int m = month->currentIndex();
    const int d = day->currentIndex();
    if (y > 0) caption += QStringLiteral(" 年: ") + year->currentText();
    if (m > 0) caption += QStringLiteral(" 月: ") + month->currentText();
    if (d > 0) caption += QStringLiteral(" 日: ") + day->currentText();
    // The date index is read as ranges: the year's (or its month's), or without a year the
    // month of every listed year; a day, or a month without a year, is checked per sale.
    std::vector<ReportRange> ranges;
    if (y > 0)
        ranges.push_back(m > 0 ? monthRange(y, m) : yearRange(y));
    else if (m > 0)
        for (int i = 1; i < year->count(); ++i) ranges.push_back(monthRange(year->itemText(i).toInt(), m));

    static const char* const headings[] = {"貨品類別", "客戶類別", "銷售類別", "員工", "每年", "每月", "每日"};
    m_titleLines = {QString::fromUtf8(headings[grouping]) + data->currentText() + QStringLiteral("分析報表"), caption};
    Chart1->removeAllSeries();
    for (QAbstractAxis* axis : Chart1->axes()) {
        Chart1->removeAxis(axis);
        delete axis;
    }

    // The bars and what finds a sale's or line's bar.
    QStringList labels;
    std::unordered_map<uint32_t, int> slotOf;
    switch (grouping) {
        case byProductCategory:
            for (int i = 1; i < productCategory->count(); ++i) labels.append(productCategory->itemText(i));
            slotOf = slotsOf(m_productCategories);
            break;
        case byCustomerCategory:
            for (int i = 1; i < customerCategory->count(); ++i) labels.append(customerCategory->itemText(i));
            slotOf = slotsOf(m_customerCategories, 1);
            break;
        case bySaleCategory:
            for (int i = 1; i < soCategory->count(); ++i) labels.append(soCategory->itemText(i));
            slotOf = slotsOf(m_saleCategories);
            break;
        case byEmployee:
            for (int i = 1; i < employee->count(); ++i) labels.append(employee->itemText(i));
            slotOf = slotsOf(m_employees);
            break;
        case byYear:
            for (int i = 1; i < year->count(); ++i) {
                labels.append(year->itemText(i));
                slotOf.emplace(uint32_t(year->itemText(i).toInt()), i - 1);
            }
            break;
        case byMonth: labels = numbers(1, 12); break;
        case byDay: labels = numbers(1, 31); break;
    }
    std::vector<SlotSums> sums(labels.size());

    bool any = false;
    {
        dbCursor<SaleOrder> sales;
        zenkaCursor<SaleItem> lines;
        zenkaCursor<Product> products;
        zenkaCursor<Customer> customers;
        auto select = [&](size_t r) {
            ListQuery ranged;
            if (!ranges.empty()) ranged.stampRange("transDate", ranges[r].from, ranges[r].to);
            ranged.term().text("cancel=false");
            if (const int k = soCategory->currentIndex(); k > 0) ranged.refersTo("category", m_saleCategories[k - 1]);
            if (const int k = employee->currentIndex(); k > 0) ranged.refersTo("employee", m_employees[k - 1]);
            return sales.select(ranged.query());
        };
        for (size_t r = 0; r < std::max<size_t>(ranges.size(), 1); ++r)
        for (SaleOrder* o = select(r) > 0 ? sales.get() : nullptr; o != nullptr; o = sales.next()) {
            const QDate date = momentOf(o->transDate).date();
            if ((m > 0 && date.month() != m) || (d > 0 && date.day() != d)) continue;
            const Customer* customer = recordAt(customers, o->customer);
            if (withoutCustomer && !o->customer.isNull()) continue;
            if (!customerFilter.isNull() &&
                (customer == nullptr || customer->category.objectId() != customerFilter.objectId()))
                continue;
            any = true;
            int slot = -1;
            switch (grouping) {
                case byCustomerCategory:
                    slot = o->customer.isNull() ? 0 : customer ? slotIn(slotOf, customer->category.objectId()) : -1;
                    break;
                case bySaleCategory: slot = slotIn(slotOf, o->category.objectId()); break;
                case byEmployee: slot = slotIn(slotOf, o->employee.objectId()); break;
                case byYear: slot = slotIn(slotOf, uint32_t(date.year())); break;
                case byMonth: slot = date.month() - 1; break;
                case byDay: slot = date.day() - 1; break;
                default: break;
            }
            for (size_t k = 0; k < o->saleItems.length(); ++k) {
                const SaleItem* line = recordAt(lines, dbReference<SaleItem>(o->saleItems[k]));
                if (line == nullptr) continue;
                const Product* product = recordAt(products, line->product);
                const uint32_t category = product ? product->category.objectId() : 0;
                int lineSlot = slot;
                if (grouping == byProductCategory)
                    lineSlot = slotIn(slotOf, category);
                else if (!productFilter.isNull() && category != productFilter.objectId())
                    continue;
                if (lineSlot < 0) continue;
                const double quantity = line->quantity;
                SlotSums& s = sums[lineSlot];
                s.amount += quantity * double(line->price);
                s.quantity += quantity;
                s.profit += quantity * (double(line->price) - double(line->averagePrice));
            }
        }
    }
    database.commit();

    if (!any) {
        Chart1->setTitle(m_titleLines.join(QStringLiteral("<br>")));
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }

    auto* bars = new QBarSet(QString());
    double total = 0, low = 0, high = 0;
    for (const SlotSums& s : sums) {
        const double exact = s.of(measure);
        total += exact;
        // A quantity bar keeps two decimals, so that half units show and the bars add up.
        const double value = measure == salesQuantity ? std::round(exact * 100) / 100 : roundReal(exact);
        bars->append(value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    bars->setLabelColor(Qt::black);
    auto* series = new QBarSeries;
    series->append(bars);
    series->setLabelsVisible(true);
    // The whole figure: by default a bar of millions shows as "4.59691e+06".
    series->setLabelsPrecision(12);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    Chart1->addSeries(series);
    auto* axisX = new QBarCategoryAxis;
    // The axis keeps one category per text: two records of one name would share a bar, so a
    // repeated name carries invisible zero-width spaces to keep its own.
    QStringList shown;
    for (const QString& label : labels) {
        QString unique = label;
        while (shown.contains(unique)) unique += QChar(0x200B);
        shown.append(unique);
    }
    axisX->append(shown);
    Chart1->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto* axisY = new QValueAxis;
    // Room above the highest bar for its value.
    const double span = std::max(high - low, 1.0);
    axisY->setRange(low < 0 ? low - span * 0.1 : 0, high + span * 0.1);
    Chart1->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);

    if (grouping == byMonth || grouping == byDay)
        m_titleLines.append(QStringLiteral("總數: ") + QString::fromStdString(formatReal(total)));
    Chart1->setTitle(m_titleLines.join(QStringLiteral("<br>")));
}

QStringList TSaleReportForm::barLabels() const {
    for (QAbstractAxis* axis : Chart1->axes(Qt::Horizontal))
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) {
            QStringList labels = categories->categories();
            for (QString& label : labels) label.remove(QChar(0x200B));
            return labels;
        }
    return {};
}

std::vector<double> TSaleReportForm::barValues() const {
    std::vector<double> values;
    for (QAbstractSeries* s : Chart1->series())
        if (auto* bars = qobject_cast<QBarSeries*>(s))
            for (QBarSet* set : bars->barSets())
                for (int i = 0; i < set->count(); ++i) values.push_back(set->at(i));
    return values;
}

TChartPrintDialog::TChartPrintDialog(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("列印"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("印表機:"), this));
    printer = new QComboBox(this);
    printer->setMinimumWidth(300);
    printer->addItems(pagePrinter().printerNames());
    printer->setCurrentIndex(pagePrinter().defaultPrinterIndex());
    layout->addWidget(printer);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    okButton = new QPushButton(QStringLiteral("確定"), this);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    okButton->setEnabled(printer->count() > 0);
    connect(okButton, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    auto* escape = new Action(this, QStringLiteral("取消"), Qt::Key_Escape);
    escape->onExecute([this] { setModalResult(mrCancel); });
}

void TSaleReportForm::printActionExecute() {
    int chosen = -1;
    {
        TChartPrintDialog dialog(this);
        if (dialog.showModal() != mrOk) return;
        chosen = dialog.printer->currentIndex();
    }
    if (chosen < 0) return;
    // The chart drawn at three times the page's pixels, so that it prints sharp. The page's
    // orientation belongs to this one document: the printer's own stays as it was.
    PrintDocument document;
    document.setTitle(windowTitle());
    document.setLandscape(true);
    document.setPrinterIndex(chosen);
    const QMarginsF margins = document.margins();
    const QSizeF area(document.pageWidth() - margins.left() - margins.right(),
                      document.pageHeight() - margins.top() - margins.bottom());
    constexpr double sharpness = 3.0;
    QImage picture(QSize(int(mmToPixels(area.width()) * sharpness), int(mmToPixels(area.height()) * sharpness)),
                   QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        const QRectF shown = Chart1->geometry();
        Chart1->setGeometry(QRectF(QPointF(0, 0), QSizeF(mmToPixels(area.width()), mmToPixels(area.height()))));
        if (Chart1->layout() != nullptr) Chart1->layout()->activate();
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        Chart1->scene()->render(&painter, QRectF(picture.rect()), Chart1->geometry());
        painter.end();
        Chart1->setGeometry(shown);
        if (Chart1->layout() != nullptr) Chart1->layout()->activate();
    }
    document.canvas().drawPicture(margins.left(), margins.top(), picture, 1.0 / sharpness);
    const QString failure = pagePrinter().print(document, chosen, 0, -1);
    if (!failure.isEmpty()) showMessageBox(failure, this);
}

void TSaleReportForm::helpActionExecute() { showHelpPage(QStringLiteral("anaylse.htm"), this); }

void TSaleReportForm::exitActionExecute() { setModalResult(mrCancel); }
