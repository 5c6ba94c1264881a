// The label window through a real print system: a cupsd of the test's own, its queues writing
// each job to a file. The label printer is kept by its name: a queue added that sorts before
// it takes its place in the list and none of its labels, and a printer that was deleted is
// said rather than replaced by another.
#include "layoutfixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "../../platform/tests/privatecupsd.h"
#include "barcodeform.h"
#include "barcodesymbol.h"
#include "printrun.h"
#include "shareddialogs.h"
#include "ui/waiting.h"
#include "cupsconnection.h"

namespace {

class LabelsOnSpooler : public layoutTest::LayoutShop {
  protected:
    static void SetUpTestSuite() {
        cupsd = new PrivateCupsd;
        if (!cupsd->start()) unavailable = cupsd->failure();
    }
    static void TearDownTestSuite() {
        delete cupsd;
        cupsd = nullptr;
    }
    void SetUp() override {
        if (!unavailable.isEmpty())
            GTEST_SKIP() << "cupsd cannot run here: " << unavailable.toStdString();
        LayoutShop::SetUp();
        spooler::forgetSilence();
        setPagePrinter(nullptr);
    }

    // The product label window as its callers open it, printing one sheet.
    void printSheet(const QString& path) {
        TBarCodeForm form(nullptr);
        form.loadLayout(path);
        form.barcodeText->setText(QStringLiteral("4710088412345"));
        form.printClick();
    }

    static PrivateCupsd* cupsd;
    static QString unavailable;
};

PrivateCupsd* LabelsOnSpooler::cupsd = nullptr;
QString LabelsOnSpooler::unavailable;

TEST_F(LabelsOnSpooler, LabelsGoToTheChosenPrinterByItsNameAndAGoneOneIsSaid) {
    ASSERT_TRUE(cupsd->addQueue("Office"));
    ASSERT_TRUE(cupsd->addQueue("Sticker"));
    const QString path = pathOf("pBarcode.cfg");
    {
        TBarCodeForm form(nullptr);
        form.loadLayout(path);
        form.printer->setCurrentIndex(form.printer->findText(QStringLiteral("Sticker")));
        ASSERT_TRUE(form.readControls());
        ASSERT_TRUE(form.saveLayout(path));
    }
    // Queues sort by name: Avery takes the place Sticker had, Office the one before it.
    ASSERT_TRUE(cupsd->addQueue("Avery"));
    printSheet(path);
    EXPECT_EQ(cupsd->outputs("Sticker", 1).size(), 1);
    EXPECT_TRUE(cupsd->outputs("Office", 0, 0).isEmpty()) << "labels on another printer";
    EXPECT_TRUE(cupsd->outputs("Avery", 0, 0).isEmpty()) << "labels on another printer";

    ASSERT_TRUE(cupsd->removeQueue("Sticker"));
    runner.expectMessage(QStringLiteral("找不到列印機 Sticker, 沒有列印."));
    printSheet(path);
    EXPECT_TRUE(cupsd->outputs("Office", 1, 1500).isEmpty()) << "labels on another printer";
    EXPECT_TRUE(cupsd->outputs("Avery", 0, 0).isEmpty()) << "labels on another printer";
}

// The pages of a PDF file, as pdfinfo reads them; -1 when it is no PDF.
int pdfPages(const QString& file) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    if (!info.waitForFinished(30000) || info.exitCode() != 0) return -1;
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s*(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

// A run of 2,000 sheets: the first reach the paper while later ones are still drawn; 取消
// stops the run, the sheets the printer took are said and printed whole, the one in progress
// is not, and the numbering moves on past the labels printed, no further.
TEST_F(LabelsOnSpooler, ALongRunReachesThePaperAsItIsDrawnAndCancelStopsIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo is not installed (package poppler-utils)";
    ASSERT_TRUE(cupsd->addQueue("Roll"));
    const QString path = pathOf("pBarcode.cfg");
    TBarCodeForm form(nullptr);
    form.loadLayout(path);
    form.printer->setCurrentIndex(form.printer->findText(QStringLiteral("Roll")));
    form.barcodeText->setText(QStringLiteral("47"));
    form.length->setValue(10);  // 13 digits with the check digit
    form.codeFormat->setCurrentIndex(int(BarcodeSymbology::ean13));
    form.string2->setText(QStringLiteral("特級台灣高山烏龍茶葉禮盒裝六百公克"));
    form.pageNo->setText(QStringLiteral("2000"));
    form.refreshClick();
    // Pictures of the run and of its end, on a display, when asked for.
    const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
    if (!grabs.isEmpty()) form.show();
    bool grabbed = false;

    QString waitingSaid;
    int drawnAtFirstPaper = -1;
    setWaitingWindowObserver([&](WaitingWindow& window) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&, w = &window] {
            waitingSaid = w->message->text();
            if (!grabs.isEmpty() && !grabbed) {
                grabbed = true;
                layoutTest::grabScreen(form, QDir(grabs).filePath("label-run-waiting.png"));
            }
            if (cupsd->outputs("Roll", 0, 0).isEmpty()) return;
            drawnAtFirstPaper = form.drawnSheets();
            w->giveUp();
        });
        poll->start(20);
    });
    QString said;
    runner.expect<TYesNoForm>([&](TYesNoForm& box) {
        said = box.msg->text();
        if (!grabs.isEmpty()) layoutTest::grabScreen(form, QDir(grabs).filePath("label-run-cancelled.png"));
        box.YesButton->click();
    });
    form.printClick();
    setWaitingWindowObserver({});

    EXPECT_TRUE(waitingSaid.contains(QStringLiteral("(共 2000 頁)"))) << waitingSaid.toStdString();
    ASSERT_GT(drawnAtFirstPaper, 0) << "no sheet reached the paper before the run ended";
    EXPECT_LT(drawnAtFirstPaper, 2000);
    const QRegularExpressionMatch taken = QRegularExpression(
        QStringLiteral("^列印已取消: 第 1 至 (\\d+) 頁已送到列印機, 其餘 (\\d+) 頁沒有列印\\.$")).match(said);
    ASSERT_TRUE(taken.hasMatch()) << said.toStdString();
    const int pagesTaken = taken.captured(1).toInt();
    EXPECT_EQ(pagesTaken + taken.captured(2).toInt(), 2000);
    EXPECT_GT(pagesTaken, 0);
    EXPECT_LT(pagesTaken, 2000);

    // What the printer wrote: the sheets said, whole, and once the run stopped nothing more.
    const QStringList jobs = cupsd->outputs("Roll", pagesTaken / pagesPerJob);
    int printed = 0;
    for (const QString& job : jobs) printed += pdfPages(job);
    EXPECT_EQ(printed, pagesTaken);
    QThread::msleep(500);
    EXPECT_EQ(cupsd->outputs("Roll", 0, 0).size(), jobs.size()) << "the job cut short printed";
    // 30 labels a sheet from 470000000001: the next label follows the last one printed.
    EXPECT_EQ(form.barcodeText->text(), QStringLiteral("47"));
    EXPECT_EQ(form.value->text(), QString::number(pagesTaken * 30 + 1));
}

}  // namespace
