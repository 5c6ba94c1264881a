// The label window through a real print system: a cupsd of the test's own, its queues writing
// each job to a file. The label printer is kept by its name: a queue added that sorts before
// it takes its place in the list and none of its labels, and a printer that was deleted is
// said rather than replaced by another.
#include "layoutfixture.h"

#include <QComboBox>
#include <QLineEdit>

#include "../../platform/tests/privatecupsd.h"
#include "barcodeform.h"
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

}  // namespace
