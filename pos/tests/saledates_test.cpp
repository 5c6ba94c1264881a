// Dates and times read the same on the sale screen, the product card and the roll receipt
// whatever the machine's locale. CTest runs these once more under LANG=C and under a Chinese
// locale (pos/CMakeLists.txt), where the locale's own forms are "5 Mar 2026" and "2026/3/5".
#include "salefixture.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QLocale>

#include "../../printing/tests/layoutfixture.h"
#include "productform.h"
#include "salereceipt.h"

using namespace saleTest;

namespace {

class SaleDates : public SaleShop {
  protected:
    layoutTest::RecordingPagePrinter printers;
};

TEST_F(SaleDates, ScreenCardAndReceiptUseTheProgramsNumericForm) {
    SCOPED_TRACE("locale " + QLocale::system().name().toStdString());
    installSaleReceiptPrinting();
    addProduct({"A001", 100});
    TSOForm& sale = open();
    EXPECT_EQ(sale.transDate->text(), "2026/03/05");

    scan(QStringLiteral("A001"));
    sale.printActionExecute();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_NE(layoutTest::textOp(printers.jobs.front().ops, QStringLiteral("日期: 2026/03/05 14:30:15")),
              nullptr);

    TProductForm card(nullptr);
    card.poDate->setDateTime(QDateTime(QDate(2026, 12, 12), QTime(17, 6, 29)));
    EXPECT_EQ(card.poDate->text(), "2026/12/12 17:06:29");
    database.rollback();
}

}  // namespace
