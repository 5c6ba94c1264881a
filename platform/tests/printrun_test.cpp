// Long prints through a real print system (a cupsd of the test's own, its queue writing each
// job to a file): the pages reach the printer while later ones are still being drawn, 取消
// stops the run with the pages the printer took said, and a printer that is gone is said
// before any page is drawn.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

#include "cupsconnection.h"
#include "printdocument.h"
#include "printoutput.h"
#include "printrun.h"
#include "privatecupsd.h"
#include "ui/waiting.h"

namespace {

// Pages made when asked for, each with its number written on it; counts the pages it drew,
// and notes at each how many jobs the printer had already written.
class NumberedPages : public PageMaker {
  public:
    explicit NumberedPages(std::function<int()> jobsOut = {}) : jobsOut(std::move(jobsOut)) {}
    void drawPage(int page, PrintCanvas& canvas) const override {
        ++drawn;
        if (jobsOut && jobsOut() > 0 && firstDrawnAfterPaper < 0) firstDrawnAfterPaper = page;
        canvas.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        canvas.textOut(20, 20, QStringLiteral("page %1 end").arg(page + 1));
        canvas.rectangle(QRectF(20, 40, 100, 30));
    }
    mutable int drawn = 0;
    // The first page drawn once a job had reached the paper; -1: none.
    mutable int firstDrawnAfterPaper = -1;

  private:
    std::function<int()> jobsOut;
};

// The pages of a PDF file as pdftotext reads them: the numbers written on them.
QList<int> pageNumbersOf(const QString& pdf) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!text.waitForFinished(30000)) return {};
    QList<int> numbers;
    const QString all = QString::fromUtf8(text.readAllStandardOutput());
    QRegularExpressionMatchIterator found =
        QRegularExpression(QStringLiteral("page (\\d+) end")).globalMatch(all);
    while (found.hasNext()) numbers << found.next().captured(1).toInt();
    return numbers;
}

class PrintRunOnSpooler : public ::testing::Test {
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
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "pdftotext is not installed (package poppler-utils)";
        spooler::forgetSilence();
        setPagePrinter(nullptr);
        queue = QStringLiteral("Run%1").arg(++queues);
        ASSERT_TRUE(cupsd->addQueue(queue));
    }
    void TearDown() override { setWaitingWindowObserver({}); }

    // The pages the printer wrote, job by job in the order the jobs came.
    QList<QList<int>> printed(int jobs) const {
        QList<QList<int>> pages;
        for (const QString& file : cupsd->outputs(queue, jobs)) pages << pageNumbersOf(file);
        return pages;
    }

    static PrivateCupsd* cupsd;
    static QString unavailable;
    static int queues;
    QString queue;
};

PrivateCupsd* PrintRunOnSpooler::cupsd = nullptr;
QString PrintRunOnSpooler::unavailable;
int PrintRunOnSpooler::queues = 0;

QList<int> run(int from, int to) {
    QList<int> numbers;
    for (int n = from; n <= to; ++n) numbers << n;
    return numbers;
}

TEST_F(PrintRunOnSpooler, ALongDocumentGoesAsJobsInOrderEachPageOnce) {
    PrintDocument document;
    auto pages = std::make_shared<NumberedPages>();
    document.addMadePages(pages, 2 * pagesPerJob + 50);
    document.setPrinterName(queue);
    EXPECT_EQ(document.print(), QString());
    const QList<QList<int>> jobs = printed(3);
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0], run(1, pagesPerJob));
    EXPECT_EQ(jobs[1], run(pagesPerJob + 1, 2 * pagesPerJob));
    EXPECT_EQ(jobs[2], run(2 * pagesPerJob + 1, 2 * pagesPerJob + 50));
    EXPECT_EQ(pages->drawn, 2 * pagesPerJob + 50) << "a page drawn twice or left out";
}

TEST_F(PrintRunOnSpooler, PagesReachThePaperWhileLaterOnesAreDrawnAndCancelStopsTheRun) {
    const int asked = 20 * pagesPerJob;
    PrintDocument document;
    auto pages = std::make_shared<NumberedPages>([this] { return int(cupsd->outputs(queue, 0, 0).size()); });
    document.addMadePages(pages, asked);
    document.setPrinterName(queue);
    // 取消 once the first job is on paper.
    QString shownText;
    setWaitingWindowObserver([&](WaitingWindow& window) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&, w = &window] {
            shownText = w->message->text();
            if (!cupsd->outputs(queue, 0, 0).isEmpty()) w->giveUp();
        });
        poll->start(20);
    });
    const QString said = document.print();
    ASSERT_TRUE(said.startsWith(QStringLiteral("列印已取消"))) << said.toStdString();
    EXPECT_TRUE(shownText.contains(QStringLiteral("(共 %1 頁)").arg(asked))) << shownText.toStdString();
    ASSERT_GE(pages->firstDrawnAfterPaper, 0) << "nothing reached the paper before the last page was drawn";
    EXPECT_LT(pages->drawn, asked);

    // The printer took whole jobs from the first page on, as said, and nothing more.
    const QRegularExpressionMatch taken =
        QRegularExpression(QStringLiteral("第 1 至 (\\d+) 頁已送到列印機")).match(said);
    ASSERT_TRUE(taken.hasMatch()) << said.toStdString();
    const int pagesTaken = taken.captured(1).toInt();
    EXPECT_EQ(pagesTaken % pagesPerJob, 0);
    const QList<QList<int>> jobs = printed(pagesTaken / pagesPerJob);
    QList<int> all;
    for (const QList<int>& job : jobs) all += job;
    EXPECT_EQ(all, run(1, pagesTaken));
    QThread::msleep(500);
    EXPECT_EQ(cupsd->outputs(queue, 0, 0).size(), pagesTaken / pagesPerJob)
        << "the job cut short by 取消 printed";
}

// A spooler that keeps no history of done jobs forgets them: a job it does not know holds
// back no page of a run (else the run would wait on it for good).
TEST_F(PrintRunOnSpooler, AJobTheSpoolerNoLongerKnowsIsNotWaitedFor) {
    spooler::JobProgress progress = spooler::JobProgress::waiting;
    EXPECT_EQ(spooler::jobProgress(987654, progress), spooler::Answer::ok);
    EXPECT_EQ(progress, spooler::JobProgress::printed);
}

TEST_F(PrintRunOnSpooler, APrinterThatIsGoneIsSaidBeforeAnyPageIsDrawn) {
    PrintDocument document;
    auto pages = std::make_shared<NumberedPages>();
    document.addMadePages(pages, 300);
    document.setPrinterName(QStringLiteral("Gone"));
    EXPECT_EQ(document.print(), missingPrinterText(QStringLiteral("Gone")));
    EXPECT_EQ(pages->drawn, 0);

    QString failure;
    EXPECT_EQ(findPrinter(QStringLiteral("Gone"), failure), QString());
    EXPECT_EQ(failure, missingPrinterText(QStringLiteral("Gone")));
    EXPECT_EQ(findPrinter(queue, failure), queue);
    EXPECT_EQ(failure, QString());
}

}  // namespace
