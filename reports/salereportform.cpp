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

#include "costright.h"
#include "datestamp.h"
#include "globals.h"
#include "listquery.h"
#include "moneytext.h"
#include "printdocument.h"
#include "printoutput.h"
#include "reportprogress.h"
#include "salecalendar.h"
#include "ui/stringgrid.h"
#include "shareddialogs.h"

namespace {

enum Grouping { byProductCategory, byCustomerCategory, bySaleCategory, byEmployee, byYear, byMonth, byDay };

const QString everything = QStringLiteral("所有");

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
    // A profit is the sales less what the goods cost: not offered to who may not see costs.
    if (!employeeSeesCosts()) data->removeItem(int(SaleMeasure::profit));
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
    // One series and its two axes for the window's life: an analysis changes them in place,
    // so that no old axis shows while a new one is put up.
    m_series = new QBarSeries;
    m_series->setLabelsVisible(true);
    // The whole figure: by default a bar of millions shows as "4.59691e+06".
    m_series->setLabelsPrecision(12);
    m_series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    Chart1->addSeries(m_series);
    m_axisX = new QBarCategoryAxis;
    // Every name whole: with many bars the names stand upright rather than being cut.
    m_axisX->setTruncateLabels(false);
    QFont labelFont(QStringLiteral("細明體"));
    labelFont.setPixelSize(12);
    m_axisX->setLabelsFont(labelFont);
    Chart1->addAxis(m_axisX, Qt::AlignBottom);
    m_series->attachAxis(m_axisX);
    m_axisY = new QValueAxis;
    Chart1->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisY);
    m_axisX->hide();
    m_axisY->hide();
    chartView = new QChartView(Chart1, this);
    chartView->setRenderHint(QPainter::Antialiasing);
    progress = new ReportProgress(this, [this](bool enabled) { enableCommands(enabled); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(top);
    layout->addWidget(chartView, 1);
    layout->addWidget(progress);

    m_lists = SaleAnalysisLists::read();
    productCategory->addItem(everything);
    productCategory->addItems(m_lists.productCategoryNames);
    customerCategory->addItems({everything, QStringLiteral("非客戶")});
    customerCategory->addItems(m_lists.customerCategoryNames);
    soCategory->addItem(everything);
    soCategory->addItems(m_lists.saleCategoryNames);
    employee->addItem(everything);
    employee->addItems(m_lists.employeeNames);
    year->addItems(m_lists.years);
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

void TSaleReportForm::enableCommands(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{data, record, productCategory, customerCategory, soCategory,
                                                        employee, year, month, day})
        w->setEnabled(enabled);
    for (Action* a : {queryAction, helpAction, printAction, exitAction}) a->setEnabled(enabled);
}

void TSaleReportForm::FormClose(bool& keepOpen) {
    // Closing the window while an analysis runs stops the analysis first.
    if (progress->isRunning()) {
        progress->cancel();
        keepOpen = true;
    }
}

void TSaleReportForm::runSaleAnalysis() {
    const int measure = data->currentIndex();
    const int grouping = record->currentIndex();
    SaleAnalysisChoice choice;
    choice.grouping = SaleGrouping(grouping);
    QString caption;
    if (const int k = productCategory->currentIndex(); k > 0) {
        choice.productCategory = m_lists.productCategories[size_t(k - 1)];
        caption += QStringLiteral(" 貨品: ") + productCategory->currentText();
    }
    if (const int k = customerCategory->currentIndex(); k > 0) {
        choice.withoutCustomer = k == 1;
        if (k >= 2) choice.customerCategory = m_lists.customerCategories[size_t(k - 2)];
        caption += QStringLiteral(" 客戶: ") + customerCategory->currentText();
    }
    if (const int k = soCategory->currentIndex(); k > 0) {
        choice.saleCategory = m_lists.saleCategories[size_t(k - 1)];
        caption += QStringLiteral(" 銷售: ") + soCategory->currentText();
    }
    if (const int k = employee->currentIndex(); k > 0) {
        choice.employee = m_lists.employees[size_t(k - 1)];
        caption += QStringLiteral(" 員工: ") + employee->currentText();
    }
    choice.year = year->currentIndex() > 0 ? year->currentText().toInt() : 0;
    choice.month = month->currentIndex();
    choice.day = day->currentIndex();
    if (choice.year > 0) caption += QStringLiteral(" 年: ") + year->currentText();
    if (choice.month > 0) caption += QStringLiteral(" 月: ") + month->currentText();
    if (choice.day > 0) caption += QStringLiteral(" 日: ") + day->currentText();

    StringGrid sums;
    const RunOutcome outcome =
        progress->run(saleAnalysisReport(m_lists, choice), {}, sums, [] { database.commit(); });
    // A cancelled analysis leaves the chart as it was.
    if (outcome == RunOutcome::cancelled) return;

    static const char* const headings[] = {"貨品類別", "客戶類別", "銷售類別", "員工", "每年", "每月", "每日"};
    m_titleLines = {QString::fromUtf8(headings[grouping]) + data->currentText() + QStringLiteral("分析報表"), caption};
    if (sums.rowCount() <= 1) {
        showBars({}, {});
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }

    QStringList labels;
    std::vector<double> values;
    double total = 0;
    const int column = saleAnalysisColumn(SaleMeasure(measure));
    for (int r = 1; r < sums.rowCount(); ++r) {
        const double exact = saleAnalysisSum(sums.cell(column, r));
        total += exact;
        labels.append(sums.cell(1, r));
        // A quantity bar keeps two decimals, so that half units show and the bars add up.
        values.push_back(SaleMeasure(measure) == SaleMeasure::quantity ? std::round(exact * 100) / 100
                                                                        : roundReal(exact));
    }
    if (grouping == byMonth || grouping == byDay)
        m_titleLines.append(QStringLiteral("總數: ") + QString::fromStdString(formatReal(total)));
    showBars(labels, values);
}

void TSaleReportForm::showBars(const QStringList& labels, const std::vector<double>& values) {
    // The chart is drawn once, with the new bars, axes and title together.
    chartView->setUpdatesEnabled(false);
    m_series->clear();
    if (values.empty()) {
        m_axisX->clear();
        m_axisX->hide();
        m_axisY->hide();
    } else {
        auto* bars = new QBarSet(QString());
        bars->setLabelColor(Qt::black);
        double low = 0, high = 0;
        for (const double value : values) {
            bars->append(value);
            low = std::min(low, value);
            high = std::max(high, value);
        }
        m_series->append(bars);
        // The axis keeps one category per text: two records of one name would share a bar, so
        // a repeated name carries invisible zero-width spaces to keep its own.
        QStringList shown;
        for (const QString& label : labels) {
            QString unique = label;
            while (shown.contains(unique)) unique += QChar(0x200B);
            shown.append(unique);
        }
        m_axisX->setCategories(shown);
        // Names stand upright once the bars are too narrow for them side by side.
        const QFontMetrics metrics(m_axisX->labelsFont());
        int widest = 0;
        for (const QString& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
        const double perBar = std::max(chartView->width(), 1024) * 0.85 / std::max<qsizetype>(labels.size(), 1);
        m_axisX->setLabelsAngle(widest + 6 > perBar ? -90 : 0);
        // Room above the highest bar for its value.
        const double span = std::max(high - low, 1.0);
        m_axisY->setRange(low < 0 ? low - span * 0.1 : 0, high + span * 0.1);
        m_axisX->show();
        m_axisY->show();
    }
    Chart1->setTitle(m_titleLines.join(QStringLiteral("<br>")));
    chartView->setUpdatesEnabled(true);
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
    // No printer in the system, or none chosen: said as the print preview says it.
    if (chosen < 0) {
        showMessageBox(QStringLiteral("沒有選擇列印機."), this);
        return;
    }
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
