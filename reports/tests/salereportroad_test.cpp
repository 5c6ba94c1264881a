// The sales analysis chart over the small sample shop: a year by month against sums made
// from the records. With KORVEL_GRAB_DIR naming a folder the sample shop's chart and its
// landscape print are kept there as files, for a person to look at.
#include "reportfixture.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>

#include "listquery.h"
#include "printoutput.h"
#include "salereportform.h"
#include "sampleload.h"
#include "sampleshop.h"

using namespace reportTest;

namespace {

// A printer that writes what it is given as a PDF.
class ChartPrinter : public PagePrinter {
  public:
    explicit ChartPrinter(QString pdf) : pdf(std::move(pdf)) { setPagePrinter(this); }
    ~ChartPrinter() override { setPagePrinter(nullptr); }
    QStringList printerNames() override { return {"PDF"}; }
    int defaultPrinterIndex() override { return 0; }
    QString print(const PrintDocument& document, int printerIndex, int, int) override {
        printedOn = printerIndex;
        landscape = document.landscape();
        ops = document.pageOps(0);
        return writePdf(document, pdf);
    }
    QString pdf;
    int printedOn = -1;
    bool landscape = false;
    std::vector<PrintOp> ops;
};

class SaleReportRoad : public ReportFixture {};

TEST_F(SaleReportRoad, AYearOfTheSmallSampleShopByMonth) {
    sampleshop::SampleShop shop(*sampleshop::shopSizeNamed("small"));
    sampleshop::loadSampleShop(database, shop);
    // A category of a long name shows beside the shop's own.
    productCategory("進口有機冷壓初榨橄欖油及地中海風味調味料禮盒組");
    database.commit();
    const int year = shop.size().firstYear + shop.size().years - 1;

    std::vector<double> byMonth(12, 0.0);
    {
        ListQuery q;
        q.stampRange("transDate", rangeStart(QDate(year, 1, 1)), rangeEnd(QDate(year, 12, 31)));
        q.term().text("cancel=false");
        dbCursor<SaleOrder> orders;
        dbCursor<SaleItem> lines;
        for (SaleOrder* o = orders.select(q.query()) > 0 ? orders.get() : nullptr; o; o = orders.next()) {
            const int m = momentOf(o->transDate).date().month();
            for (size_t k = 0; k < o->saleItems.length(); ++k) {
                const SaleItem* l = lines.at(o->saleItems[k]);
                byMonth[size_t(m - 1)] += double(l->price) * l->quantity;
            }
        }
        database.commit();
    }

    TSaleReportForm form(nullptr);
    form.record->setCurrentIndex(form.record->findText("月"));
    form.recordChange();
    form.year->setCurrentIndex(form.year->findText(QString::number(year)));
    form.queryAction->execute();
    const std::vector<double> bars = form.barValues();
    ASSERT_EQ(bars.size(), 12u);
    double total = 0;
    for (size_t m = 0; m < 12; ++m) {
        EXPECT_NEAR(bars[m], byMonth[m], 0.006) << "month " << m + 1;
        total += byMonth[m];
    }
    EXPECT_EQ(form.titleLines().value(2), "總數: " + QString::fromStdString(formatReal(total)));

    const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
    if (grabs.isEmpty()) return;
    form.setWindowState(Qt::WindowNoState);
    form.resize(1024, 768);
    form.show();
    // The event loop's part: the removed axes' pictures go.
    auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    settle();
    EXPECT_TRUE(form.grab().save(QDir(grabs).filePath("chart-small-by-month.png")));
    form.record->setCurrentIndex(form.record->findText("貨品類別"));
    form.recordChange();
    form.queryAction->execute();
    settle();
    EXPECT_TRUE(form.grab().save(QDir(grabs).filePath("chart-small-by-category.png")));
    ChartPrinter printer(QDir(grabs).filePath("chart-small.pdf"));
    runner.expect<TChartPrintDialog>([](TChartPrintDialog& d) { d.setModalResult(mrOk); });
    form.printAction->execute();
    EXPECT_TRUE(printer.landscape);
}

}  // namespace
