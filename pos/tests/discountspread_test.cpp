// The sale screen's discount amount spread over the lines (the shares, the repriced lines,
// the refusals and the prices stored with the sale), its product search by name through the
// product list picker, and the picture of a clicked line's product.

// The engine's headers come before Qt's.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include "discountspread.h"
#include "imageform.h"
#include "productlistform.h"
#include "salefixture.h"
#include "salelineservices.h"
#include "siform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"

using namespace saleTest;

namespace {

// The second value of each SpreadLine caps the share that line can take, as the cases show: a cap
// of 0 takes nothing, a cap of 2 takes 2, and caps that add up to less than the discount mean
// refusal (nullopt).
struct ShareCase {
    const char* what;
    std::vector<SpreadLine> lines;
    double discount;
    double total;
    std::optional<std::vector<double>> shares;
};

// As in "2.56 rounds up": 10 × 25.6 / 100 = 2.56 rounds to the ten cents 2.6, and the last line
// takes the remaining 7.4. In "used up", 0.99 × 47 / 100 ≈ 0.47 rounds to 0.5, the second line
// gets only the 0.49 left, and the third gets 0.
TEST(DiscountShares, ProportionalTenCentSharesTheLastLineTakingTheRest) {
    const double any = 1e9;  // a line without a lowest price that matters
    const std::vector<ShareCase> cases = {
        {"30 and 70", {{30, any}, {70, any}}, 10, 100, std::vector<double>{3, 7}},
        {"thirds cut to 3.30", {{33.33, any}, {33.33, any}, {33.34, any}}, 10, 100,
         std::vector<double>{3.3, 3.3, 3.4}},
        {"2.56 rounds up", {{25.6, any}, {74.4, any}}, 10, 100, std::vector<double>{2.6, 7.4}},
        {"2.55 rounds down", {{25.5, any}, {74.5, any}}, 10, 100, std::vector<double>{2.5, 7.5}},
        {"used up before the last line", {{47, any}, {47, any}, {6, any}}, 0.99, 100,
         std::vector<double>{0.5, 0.49, 0}},
        {"a line at its lowest price gives nothing", {{50, 0}, {50, 50}}, 10, 100,
         std::vector<double>{0, 10}},
        {"what the last line cannot take goes back to the first", {{50, 50}, {50, 2}}, 10, 100,
         std::vector<double>{8, 2}},
        {"lowest prices leave too little", {{50, 1}, {50, 2}}, 10, 100, std::nullopt},
        {"more than the lines are worth", {{30, 30}, {70, 70}}, 150, 100, std::nullopt},
        {"nothing to spread", {{30, any}, {70, any}}, 0, 100, std::vector<double>{0, 0}},
    };
    for (const ShareCase& c : cases) {
        const auto shares = discountShares(c.lines, c.discount, c.total);
        // A refused spread must be refused in the table too, so presence is compared before any
        // share.
        ASSERT_EQ(shares.has_value(), c.shares.has_value()) << c.what;
        if (!shares) continue;
        ASSERT_EQ(shares->size(), c.shares->size()) << c.what;
        for (size_t i = 0; i < shares->size(); ++i) {
            EXPECT_NEAR((*shares)[i], (*c.shares)[i], 1e-9) << c.what << " line " << i;
        }
    }
}

class DiscountSpread : public SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        installDiscountSpreadServices();
    }
    // The amount is typed and then Enter goes to discountPriceKeyPress, the same path the cashier
    // takes.
    void spread(const QString& amountText) {
        screen->discountPrice->setText(amountText);
        QKeyEvent enter = enterKey();
        screen->discountPriceKeyPress(enter);
    }
    void searchName(const QString& text) {
        screen->productName->setText(text);
        QKeyEvent enter = enterKey();
        screen->productNameKeyPress(enter);
    }
};

// A at 30 plus B at 2 × 35 gives 100. A discount of 10 splits 3 and 7, so A goes to 27 and B's 70
// − 7 = 63 over two units gives 31.5.
TEST_F(DiscountSpread, LinesAreRepricedAndStoredWithTheSale) {
    addProduct({"A", 30});
    addProduct({"B", 35});
    open();
    scan(QStringLiteral("A"));
    scan(QStringLiteral("B"), QStringLiteral("2"));
    spread(QStringLiteral("10"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 27);
    EXPECT_FLOAT_EQ(lineOf(2).price, 31.5f);  // 7.00 over two units
    EXPECT_EQ(cell(4, 2), QStringLiteral("2"));
    EXPECT_EQ(cell(5, 2), QStringLiteral("35.00"));  // the list price, as the screen shows
    EXPECT_EQ(cell(7, 2), QStringLiteral("63.00"));
    EXPECT_EQ(cell(8, 2), QStringLiteral("63.00"));
    EXPECT_EQ(total(), QStringLiteral("90.00"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("90.00"));
    EXPECT_EQ(screen->discountPrice->text(), QStringLiteral("0"));

    screen->id->setText(QStringLiteral("500"));
    screen->saveActionExecute();
    database.rollback();  // what was committed stays
    int32_t number = 500;
    dbQuery query("id=");
    query.add(number);
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(query), 1);
    const SaleOrder sale = *sales.get();
    ASSERT_EQ(sale.saleItems.length(), 2u);
    dbCursor<SaleItem> lines;
    EXPECT_FLOAT_EQ(lines.at(sale.saleItems[0])->price, 27);
    EXPECT_FLOAT_EQ(lines.at(sale.saleItems[1])->price, 31.5f);
}

// The fifth value makes 50 M's lowest price, so M has no room left and B takes all 10.
TEST_F(DiscountSpread, LineAtItsLowestPriceKeepsItAndTheOthersTakeTheAmount) {
    addProduct({"M", 50, 100, 0, 50});
    addProduct({"B", 50});
    open();
    scan(QStringLiteral("M"));
    scan(QStringLiteral("B"));
    spread(QStringLiteral("10"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 50);
    EXPECT_FLOAT_EQ(lineOf(2).price, 40);
    EXPECT_EQ(total(), QStringLiteral("90.00"));
}

// The lowest prices leave room of 50 − 45 = 5 and 50 − 48 = 2, so 8 is refused and 7 is just
// accepted; 100.01 is more than the total of 100.
TEST_F(DiscountSpread, RefusedAmountsChangeNothing) {
    addProduct({"M", 50, 100, 0, 45});
    addProduct({"B", 50, 100, 0, 48});
    open();
    scan(QStringLiteral("M"));
    scan(QStringLiteral("B"));
    const struct {
        const char* typed;
        QString message;
    } cases[] = {
        {"100.01", QStringLiteral("折扣金額不能大於總金額.")},
        {"-5", QStringLiteral("折扣金額不能少於零.")},
        {"8", QStringLiteral("折扣後貨品價格會低於最低售價, 不能折扣.")},
    };
    for (const auto& c : cases) {
        // The expected message is registered before the spread that raises it. After each refusal
        // the typed text, the prices and the total stay as they were.
        runner.expectMessage(c.message);
        spread(QString::fromUtf8(c.typed));
        EXPECT_EQ(screen->discountPrice->text(), QString::fromUtf8(c.typed)) << c.typed;
        EXPECT_FLOAT_EQ(lineOf(1).price, 50) << c.typed;
        EXPECT_FLOAT_EQ(lineOf(2).price, 50) << c.typed;
        EXPECT_EQ(total(), QStringLiteral("100.00")) << c.typed;
    }
    // Just what the lowest prices allow.
    spread(QStringLiteral("7"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 45);
    EXPECT_FLOAT_EQ(lineOf(2).price, 48);
    EXPECT_EQ(total(), QStringLiteral("93.00"));
}

TEST_F(DiscountSpread, NameSearchEntersTheOneProductOrTheOnePicked) {
    addProduct({"T1", 12, 100, 0, 0, {}, 0, 0, 0, "綠茶"});
    addProduct({"C1", 20, 100, 0, 0, {}, 0, 0, 0, "咖啡"});
    const auto beans = addProduct({"C2", 80, 100, 0, 0, {}, 0, 0, 0, "咖啡豆"});
    open();

    // One product found: entered as if its barcode were scanned, no picker shown.
    searchName(QStringLiteral("茶"));
    ASSERT_EQ(screen->lineCount(), 1);
    EXPECT_EQ(cell(2, 1), QStringLiteral("綠茶"));
    EXPECT_TRUE(screen->productName->text().isEmpty());
    EXPECT_TRUE(screen->barcode->text().isEmpty());
    // The name search made the picker, and the later searches and the insert command must reuse
    // this same object.
    Form* const picker = screen->productListForm;
    ASSERT_NE(picker, nullptr);
    // Made by the name search: the cost columns keep their widths, also after F2 later.
    auto* list = dynamic_cast<TProductListForm*>(picker);
    EXPECT_GT(list->cells().colWidth(TProductListForm::colCost), 0);

    // Two found: the picker chooses.
    runner.expect<TProductListForm>([&](TProductListForm& shown) {
        EXPECT_EQ(&shown, list);
        EXPECT_EQ(shown.cells().rowCount(), 3);
        // The test picks the row whose column 0 holds the beans' object identifier.
        shown.cells().setRow(shown.cells().findRow(0, QString::number(beans.objectId())));
        shown.setModalResult(mrOk);
    });
    searchName(QStringLiteral("咖啡"));
    ASSERT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(cell(2, 2), QStringLiteral("咖啡豆"));

    // Cancelled, or a name nothing has: nothing is entered.
    runner.expect<TProductListForm>([](TProductListForm& shown) { shown.setModalResult(mrCancel); });
    searchName(QStringLiteral("咖啡"));
    runner.expect<TProductListForm>([](TProductListForm& shown) {
        // Only the header row is left, since no product matches "%", so even mrOk enters nothing.
        EXPECT_EQ(shown.cells().rowCount(), 2 - 1);
        shown.setModalResult(mrOk);
    });
    searchName(QStringLiteral("%"));
    EXPECT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(screen->productListForm, picker);  // one picker for the screen's life
    // The insert command goes through the same picker: it is cancelled here and the follow-up
    // TSIForm dialog is answered No. The picker and its cost column width are still the same
    // afterwards.
    installSaleLineServices();
    runner.expect<TProductListForm>([](TProductListForm& shown) { shown.setModalResult(mrCancel); });
    runner.expect<TSIForm>([](TSIForm& dialog) { dialog.NoAction->execute(); });
    screen->insertItemActionExecute();
    EXPECT_EQ(screen->productListForm, picker);
    EXPECT_GT(list->cells().colWidth(TProductListForm::colCost), 0);
    EXPECT_TRUE(screen->productName->text().isEmpty());
}

TEST_F(DiscountSpread, LineClickShowsItsProductsPictureOrNone) {
    addProduct({"P", 10});
    addProduct({"N", 10});
    open();
    scan(QStringLiteral("P"));
    scan(QStringLiteral("N"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("image"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The picture is saved where productPicturePath puts P's, inside the fixture folder's image
    // directory.
    ASSERT_TRUE(picture.save(productPicturePath(QStringLiteral("P")), "JPEG"));

    screen->itemList->setRow(1);
    screen->itemListClick(1, 1);
    ASSERT_FALSE(screen->image->pixmap().isNull());
    const QColor shown = screen->image->pixmap().toImage().pixelColor(4, 4);
    EXPECT_GT(shown.blue(), 200);  // blue, as near as JPEG keeps it
    EXPECT_LT(shown.red(), 50);
    screen->itemList->setRow(2);
    // N has no picture, so the label is cleared rather than left showing P's.
    screen->itemListClick(1, 2);
    EXPECT_TRUE(screen->image->pixmap().isNull());
}

}  // namespace
