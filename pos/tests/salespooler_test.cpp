// The sale's receipt through a real print system: a cupsd of the test's own, its queues
// writing each job to a file. A queue that refuses jobs is said and the sale stored; a
// spooler that stops answering holds the save a few seconds at most, says so once however
// many copies, the sale is stored, and nothing prints later; once it answers again the next
// receipt prints; a print from the open layout window on it comes back the same way; the
// receipt printer is found by its name after a queue sorting before it was added, and one
// that was deleted is said rather than replaced; a roll receipt of 141 lines reaches the
// paper whole.
#include "salefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "../../platform/tests/privatecupsd.h"
#include "cupsconnection.h"
#include "posreceiptform.h"
#include "printoutput.h"
#include "rawprint.h"
#include "salereceipt.h"

using namespace saleTest;

namespace {

class SaleOnSpooler : public SaleShop {
  protected:
    static void SetUpTestSuite() {
        spooler = new PrivateCupsd;
        if (!spooler->start()) unavailable = spooler->failure();
    }
    static void TearDownTestSuite() {
        delete spooler;
        spooler = nullptr;
    }

    void SetUp() override {
        if (!unavailable.isEmpty())
            GTEST_SKIP() << "cupsd cannot run here: " << unavailable.toStdString();
        SaleShop::SetUp();
        spooler::forgetSilence();
        setPagePrinter(nullptr);
        setRawPrintSpooler(nullptr);
        installSaleReceiptPrinting();
        // Every save prints one roll receipt.
        changeSetting([](Setting& s) {
            s.printReceipt = true;
            s.printCount = 1;
            s.receiptType = receiptRoll;
        });
    }

    // The roll receipt's printer chosen in its layout window, which stores it as it closes.
    void chooseRollPrinter(const QString& name) {
        TPOSReceiptForm layout(nullptr);
        runner.expect<TPOSReceiptForm>([&](TPOSReceiptForm& shown) {
            const int index = shown.printer->findText(name);
            EXPECT_GE(index, 0) << name.toStdString() << " is not in the printer list";
            shown.printer->setCurrentIndex(index);
            shown.exitAction->execute();
        });
        layout.showModal();
    }

    // Rings up code on a new sale screen and saves it with F4, as the cashier does.
    void sellAndSave(const QString& saleNumber, const QString& code) {
        open();
        screen->id->setText(saleNumber);
        QTest::keyClicks(screen->barcode, code);
        QTest::keyClick(screen->barcode, Qt::Key_Return);
        ASSERT_EQ(screen->lineCount(), 1);
        QTest::keyClick(screen->barcode, Qt::Key_F4);
    }

    int storedSales() {
        database.rollback();  // only what was committed
        return countOf<SaleOrder>();
    }

    static PrivateCupsd* spooler;
    static QString unavailable;
};

PrivateCupsd* SaleOnSpooler::spooler = nullptr;
QString SaleOnSpooler::unavailable;

// The spooler stopped (SIGSTOP: its socket takes the connection, nothing answers) for the
// life of the object. A watchdog lets it go on after 40 s, so that code that waits on it as
// long as it is silent fails the test's guard instead of hanging.
class StoppedSpooler {
  public:
    explicit StoppedSpooler(PrivateCupsd& cupsd) : cupsd(cupsd) {
        cupsd.pause();
        watchdog = std::thread([this] {
            for (int i = 0; i < 400 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            this->cupsd.resume();
        });
    }
    ~StoppedSpooler() {
        done = true;
        watchdog.join();
    }

  private:
    PrivateCupsd& cupsd;
    std::atomic<bool> done{false};
    std::thread watchdog;
};

// Whatever the spooler holds for queue once it answers again: a job said to have failed must
// be neither printed nor waiting.
void expectNothingQueuedOrPrinted(PrivateCupsd& cupsd, const QString& queue) {
    EXPECT_TRUE(cupsd.outputs(queue, 1, 2000).isEmpty()) << "printed after the failure was said";
    spooler::QueueState state;
    ASSERT_EQ(spooler::queueState(queue.toStdString(), state), spooler::Answer::ok);
    EXPECT_TRUE(state.jobStates.empty()) << state.jobStates.size() << " jobs left in the queue";
}

TEST_F(SaleOnSpooler, QueueThatRefusesJobsIsSaidAndTheSaleStored) {
    addProduct({"A001", 100});
    ASSERT_TRUE(spooler->addQueue("Refusing"));
    chooseRollPrinter("Refusing");
    ASSERT_TRUE(spooler->reject("Refusing"));

    runner.expectMessage(QStringLiteral("列印機 Refusing 不接受列印工作, 列印失敗."));
    sellAndSave("701", "A001");
    EXPECT_EQ(screen->lineCount(), 0) << "the screen went on to the next sale";
    screen.reset();
    EXPECT_EQ(storedSales(), 1);
    EXPECT_TRUE(spooler->outputs("Refusing", 0, 0).isEmpty());
}

// The save gives up on the receipt after a bounded wait, says so once for its three copies,
// and the sale is stored.
TEST_F(SaleOnSpooler, SilentSpoolerHoldsTheSaveAFewSecondsSaysItOnceAndTheSaleIsStored) {
    addProduct({"A001", 100});
    ASSERT_TRUE(spooler->addQueue("Silent"));
    chooseRollPrinter("Silent");
    changeSetting([](Setting& s) { s.printCount = 3; });

    qint64 waited = 0;
    {
        StoppedSpooler stopped(*spooler);
        runner.expectMessage(QStringLiteral("列印系統沒有回應, 無法列印到列印機 Silent."));
        QElapsedTimer save;
        save.start();
        sellAndSave("702", "A001");
        waited = save.elapsed();
    }

    EXPECT_LT(waited, 20000) << "the save waited on the silent spooler";
    EXPECT_EQ(screen->lineCount(), 0);
    screen.reset();
    EXPECT_EQ(storedSales(), 1);
    expectNothingQueuedOrPrinted(*spooler, "Silent");
}

// A spooler that answers again prints the next receipt, saved at once after the stall.
TEST_F(SaleOnSpooler, SpoolerAnsweringAgainPrintsTheNextReceipt) {
    addProduct({"A001", 100});
    ASSERT_TRUE(spooler->addQueue("Back"));
    chooseRollPrinter("Back");
    {
        StoppedSpooler stopped(*spooler);
        runner.expectMessage(QStringLiteral("列印系統沒有回應, 無法列印到列印機 Back."));
        sellAndSave("705", "A001");
    }
    sellAndSave("706", "A001");
    EXPECT_EQ(spooler->outputs("Back", 1).size(), 1);
}

// 系統設定 → 收據 → POS 收據設定, 列印 on a stopped spooler: the window is back in a few
// seconds with the message, and the receipt is not printed when the spooler goes on.
TEST_F(SaleOnSpooler, PrintFromTheOpenLayoutWindowOnASilentSpoolerIsBoundedAndNeverLate) {
    ASSERT_TRUE(spooler->addQueue("Layout"));
    ASSERT_TRUE(spooler->setDefault("Layout"));
    qint64 waited = -1;
    TPOSReceiptForm layout(nullptr);
    runner.expect<TPOSReceiptForm>([&](TPOSReceiptForm& shown) {
        shown.printer->setCurrentIndex(shown.printer->findText(QStringLiteral("Layout")));
        {
            StoppedSpooler stopped(*spooler);
            runner.expectMessage(QStringLiteral("列印系統沒有回應, 無法列印到列印機 Layout."));
            QElapsedTimer print;
            print.start();
            shown.printAction->execute();
            waited = print.elapsed();
        }
        shown.exitAction->execute();
    });
    layout.showModal();
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, 10000) << "the window waited on the silent spooler";
    expectNothingQueuedOrPrinted(*spooler, "Layout");
}

// Queues sort by name in the spooler's list: "Aisle", added after the receipt printer
// "Counter" was chosen, takes the place Counter had.
TEST_F(SaleOnSpooler, ReceiptPrinterIsFoundByItsNameAndAGoneOneIsSaid) {
    addProduct({"A001", 100});
    ASSERT_TRUE(spooler->addQueue("Counter"));
    chooseRollPrinter("Counter");
    ASSERT_TRUE(spooler->addQueue("Aisle"));

    sellAndSave("703", "A001");
    EXPECT_EQ(spooler->outputs("Counter", 1).size(), 1);
    EXPECT_TRUE(spooler->outputs("Aisle", 0, 0).isEmpty());

    ASSERT_TRUE(spooler->removeQueue("Counter"));
    runner.expectMessage(QStringLiteral("找不到列印機 Counter, 沒有列印."));
    sellAndSave("704", "A001");
    screen.reset();
    EXPECT_EQ(storedSales(), 2);
    EXPECT_TRUE(spooler->outputs("Aisle", 1, 1500).isEmpty()) << "printed on another printer";
}

// A name of its own for sale line i, in letters ("ItemAB"), which any font writes as text
// that reads back.
QString lineName(int i) {
    return QStringLiteral("Item") + QChar('A' + i / 26) + QChar('A' + i % 26);
}

// Every line of a long sale is on the paper the queue put out (read back with pdftotext).
TEST_F(SaleOnSpooler, RollReceiptOf141LinesPrintsWhole) {
    constexpr int lines = 141;
    for (int i = 1; i <= lines; ++i) {
        const std::string code = QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0')).toStdString();
        const std::string name = lineName(i).toStdString();
        addProduct({code.c_str(), 10, 100, 0, 0, {}, 0, 0, 0, name.c_str()});
    }
    ASSERT_TRUE(spooler->addQueue("Roll"));
    chooseRollPrinter("Roll");
    open();
    for (int i = 1; i <= lines; ++i)
        scan(QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0')));
    ASSERT_EQ(screen->lineCount(), lines);
    QTest::keyClick(screen->barcode, Qt::Key_F8);

    const QStringList jobs = spooler->outputs("Roll", 1);
    ASSERT_EQ(jobs.size(), 1);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {jobs[0], QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString paper = QString::fromUtf8(text.readAllStandardOutput());
    QStringList missing;
    for (int i = 1; i <= lines; ++i) {
        const QString name = lineName(i);
        if (!paper.contains(name)) missing << name;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " lines not on the paper, the first "
                                   << missing.value(0).toStdString() << "; the paper reads:\n"
                                   << paper.left(600).toStdString();
}

}  // namespace
