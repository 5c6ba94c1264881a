// The sales analysis window (see salereportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "salereportform.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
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

// The fonts of the chart's small texts: the names under the bars, the marks of the value
// axis and the figures over the bars.
QFont smallFont() {
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(12);
    return font;
}

// A round step of about span / count: 1, 2, 2.5 or 5 times a power of ten.
double roundStep(double span, int count) {
    const double raw = span / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 2.5 ? 2.5 : fraction <= 5 ? 5 : 10;
    return nice * power;
}

// The decimals a step's marks need: none for whole steps, else one or two.
int stepDecimals(double step) {
    for (int decimals = 0; decimals < 2; ++decimals) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::abs(scaled - std::round(scaled)) < 1e-6) return decimals;
    }
    return 2;
}

// A figure with thousands separators: "339,805", "-1,250.5".
QString groupedFigure(double value, int decimals) {
    const std::string text = formatReal(value, decimals);
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const bool negative = !whole.empty() && whole[0] == '-';
    std::string grouped = formatThousands(negative ? whole.substr(1) : whole);
    if (negative) grouped.insert(0, 1, '-');
    if (point != std::string::npos) grouped += text.substr(point);
    return QString::fromStdString(grouped);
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
    // The measure and the grouping are short words of the window's own: always whole.
    for (QComboBox* box : {data, record}) box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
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
    // The figures over the bars are the window's own (placeValueLabels): the series' own were
    // cut at the plot area's edges and printed over each other when the bars were narrow.
    m_series->setLabelsVisible(false);
    Chart1->addSeries(m_series);
    m_axisX = new QBarCategoryAxis;
    // Every name whole: with many bars the names stand upright rather than being cut.
    m_axisX->setTruncateLabels(false);
    m_axisX->setLabelsFont(smallFont());
    Chart1->addAxis(m_axisX, Qt::AlignBottom);
    m_series->attachAxis(m_axisX);
    m_axisY = new QCategoryAxis;
    m_axisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisY->setLabelsFont(smallFont());
    Chart1->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisY);
    m_axisX->hide();
    m_axisY->hide();
    // Every new size of the plot area places the figures anew (and so does the printing, which
    // lays the chart out on the page).
    connect(Chart1, &QChart::plotAreaChanged, this, [this] { placeValueLabels(); });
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
    if (outcome == RunOutcome::cancelled || outcome == RunOutcome::tooLarge) return;

    static const char* const headings[] = {"貨品類別", "客戶類別", "銷售類別", "員工", "每年", "每月", "每日"};
    m_titleLines = {QString::fromUtf8(headings[grouping]) + data->currentText() + QStringLiteral("分析報表"), caption};
    if (sums.rowCount() <= 1) {
        showBars({}, {});
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }

    QStringList labels;
    std::vector<double> values;
    double quantityTotal = 0;
    MoneySum moneyTotal;
    const bool quantities = SaleMeasure(measure) == SaleMeasure::quantity;
    const int column = saleAnalysisColumn(SaleMeasure(measure));
    for (int r = 1; r < sums.rowCount(); ++r) {
        const double exact = saleAnalysisSum(sums.cell(column, r));
        labels.append(sums.cell(1, r));
        // A quantity bar keeps two decimals, so that half units show and the bars add up; a
        // bar of money is already whole cents, and the total is the sum of the bars.
        values.push_back(quantities ? std::round(exact * 100) / 100 : roundReal(exact));
        quantityTotal += exact;
        moneyTotal.add(exact);
    }
    if (grouping == byMonth || grouping == byDay)
        m_titleLines.append(QStringLiteral("總數: ") +
                            QString::fromStdString(formatReal(quantities ? quantityTotal : moneyTotal.value())));
    showBars(labels, values);
}

void TSaleReportForm::showBars(const QStringList& labels, const std::vector<double>& values) {
    // The chart is drawn once, with the new bars, axes and title together.
    chartView->setUpdatesEnabled(false);
    m_series->clear();
    m_values = values;
    const bool quantities = data->currentIndex() == int(SaleMeasure::quantity);
    for (QGraphicsSimpleTextItem* label : std::as_const(m_valueLabels)) delete label;
    m_valueLabels.clear();
    if (values.empty()) {
        m_axisX->clear();
        m_axisX->hide();
        m_axisY->hide();
    } else {
        auto* bars = new QBarSet(QString());
        double low = 0, high = 0;
        for (const double value : values) {
            bars->append(value);
            low = std::min(low, value);
            high = std::max(high, value);
            // A bar of nothing carries no figure.
            auto* label = new QGraphicsSimpleTextItem(
                value == 0 ? QString()
                : quantities ? QString::fromStdString(formatMoney2dp(value))
                             : groupedFigure(value, -1),
                Chart1);
            label->setFont(smallFont());
            label->setZValue(10);
            label->hide();
            m_valueLabels.append(label);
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
        m_axisLow = m_axisHigh = 0;
        setValueAxis(low, high);
        m_axisX->show();
        m_axisY->show();
    }
    Chart1->setTitle(m_titleLines.join(QStringLiteral("<br>")));
    placeValueLabels();
    chartView->setUpdatesEnabled(true);
}

void TSaleReportForm::setValueAxis(double low, double high) {
    if (high - low <= 0) high = low + 1;
    // About one mark every 60 pixels of height; before the chart is laid out, as on a
    // 1024x768 screen.
    const double height = Chart1->plotArea().height() > 0 ? Chart1->plotArea().height() : 560;
    const int marks = std::clamp(int(height / 60), 3, 10);
    // A round step of at most that many marks, plus the ends widened to whole steps.
    const double step = roundStep(high - low, marks);
    const double first = std::floor(low / step + 1e-9) * step;
    const double last = std::ceil(high / step - 1e-9) * step;
    if (first == m_axisLow && last == m_axisHigh) return;
    m_axisLow = first;
    m_axisHigh = last;
    for (const QString& label : m_axisY->categoriesLabels()) m_axisY->remove(label);
    m_axisY->setStartValue(first);
    const int decimals = stepDecimals(step);
    const int count = int(std::llround((last - first) / step));
    for (int i = 0; i <= count; ++i) {
        const double mark = i == count ? last : first + i * step;
        m_axisY->append(groupedFigure(std::abs(mark) < step / 2 ? 0 : mark, decimals), mark);
    }
    m_axisY->setRange(first, last);
}

void TSaleReportForm::placeValueLabels() {
    if (m_placing || m_values.empty() || m_valueLabels.size() != qsizetype(m_values.size())) return;
    m_placing = true;
    const QRectF plot = Chart1->plotArea();
    const int count = int(m_values.size());
    const double perBar = plot.width() / count;
    constexpr double gap = 3;
    double widest = 0, height = 0;
    for (QGraphicsSimpleTextItem* label : std::as_const(m_valueLabels)) {
        const QRectF box = label->boundingRect();
        widest = std::max(widest, box.width());
        height = std::max(height, box.height());
    }
    // Side by side when the widest fits its bar; otherwise upright, and only every step-th
    // figure when even upright ones would touch.
    const bool sideBySide = widest + gap <= perBar;
    const int step = sideBySide || perBar <= 0 ? 1 : int(std::ceil((height + gap) / perBar));
    auto extent = [&](int i) {
        return sideBySide ? m_valueLabels[i]->boundingRect().height() : m_valueLabels[i]->boundingRect().width();
    };

    // Room above the highest bars (below the lowest) for their figures: the axis grows until
    // each figure stands inside the plot area, and never shrinks while the bars stay.
    if (plot.height() > 0) {
        double low = std::min(m_axisLow, 0.0), high = m_axisHigh;
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < count; i += step) {
                const double share = (extent(i) + 2 * gap) / plot.height();
                if (share >= 0.9 || m_values[size_t(i)] == 0) continue;
                const double v = m_values[size_t(i)];
                if (v > 0)
                    high = std::max(high, (v - share * low) / (1 - share));
                else
                    low = std::min(low, (v - share * high) / (1 - share));
            }
        }
        setValueAxis(low, high);
    }

    for (int i = 0; i < count; ++i) {
        QGraphicsSimpleTextItem* label = m_valueLabels[i];
        const double v = m_values[size_t(i)];
        if (i % step != 0 || label->text().isEmpty() || plot.isEmpty()) {
            label->hide();
            continue;
        }
        const QPointF end = Chart1->mapToPosition(QPointF(i, v), m_series);
        const QRectF box = label->boundingRect();
        if (sideBySide) {
            label->setRotation(0);
            const double x = std::clamp(end.x() - box.width() / 2, plot.left(), plot.right() - box.width());
            double y = v > 0 ? end.y() - gap - box.height() : end.y() + gap;
            y = std::clamp(y, plot.top(), plot.bottom() - box.height());
            label->setPos(x, y);
        } else {
            // Turned a quarter left: the text reads upwards from its position.
            label->setRotation(-90);
            const double x = std::clamp(end.x() - box.height() / 2, plot.left(), plot.right() - box.height());
            double y = v > 0 ? end.y() - gap : end.y() + gap + box.width();
            y = std::clamp(y, plot.top() + box.width(), plot.bottom());
            label->setPos(x, y);
        }
        label->show();
    }
    m_placing = false;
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
