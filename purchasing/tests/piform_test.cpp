// The purchase line dialog: what it proposes, how it finds products, and the checks of its
// OK command.
#include "purchasefixture.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "imageform.h"
#include "piform.h"
#include "productlistform.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// Fixture with one product, tea, committed before each test. Its price of 12.5 shows as "12.50" in
// the dialog.
class PurchaseLineDialog : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        tea = addProduct({"T001", 3, 4, 12.5f, "烏龍茶葉特級高山茶", "4710000000019"});
        database.commit();
    }
    dbReference<Product> tea;
};

// The ordered box starts at 1. The received box starts at 1 only with inPO, otherwise at 0. Enter
// in ordered copies 3 into received only with inPO, and moves the focus to received in both cases.
TEST_F(PurchaseLineDialog, ReceivedFollowsOrderedOnlyWithInPO) {
    for (const bool inPO : {false, true}) {
        SCOPED_TRACE(inPO);
        changeSetting([&](Setting& s) { s.inPO = inPO; });
        TPIForm form(nullptr);
        EXPECT_EQ(form.ordered->text(), "1");
        EXPECT_EQ(form.quantity->text(), inPO ? "1" : "0");
        // Giving a product up front keeps the new line from opening the product picker when the
        // dialog is shown.
        form.showProductLine(tea);
        // Queued before showModal; the runner calls it once the dialog is up, inside its modal
        // loop.
        runner.expect<TPIForm>([&](TPIForm& f) {
            f.ordered->setText("3");
            f.ordered->setFocus();
            QTest::keyClick(f.ordered, Qt::Key_Return);
            EXPECT_EQ(f.quantity->text(), inPO ? "3" : "0");
            EXPECT_EQ(f.focusWidget(), f.quantity);
            QTest::keyClick(f.quantity, Qt::Key_Escape);
        });
        EXPECT_EQ(form.showModal(), mrCancel);
    }
}

// F4 is the OK command. A refusal keeps the dialog open (mrNone) with the focus on the named box,
// and Esc then cancels it.
TEST_F(PurchaseLineDialog, OkChecksTheLineAsATable) {
    struct Case {
        bool poNegative;
        const char* price;
        const char* ordered;
        const char* received;
        const char* refusal;  // nullptr: accepted
        const char* focus;    // the field that has the focus after a refusal
    };
    // With poNegative, ordered -2 and received 0 is refused because 0 is more than -2. Without it,
    // -2/-2 is refused on received, and only -2/0 reaches the check on ordered. A price of 0
    // passes; -1 does not.
    const Case cases[] = {
        {true, "12.5", "-2", "-2", nullptr, nullptr},
        {true, "12.5", "-2", "0", "存入數量不能大過採購數量.", "quantity"},
        {false, "12.5", "-2", "-2", "存入數量必須是正數.", "quantity"},
        {false, "12.5", "-2", "0", "採購數量必須是正數.", "ordered"},
        {false, "12.5", "4", "5", "存入數量不能大過採購數量.", "quantity"},
        {false, "12.5", "4", "4", nullptr, nullptr},
        {false, "0", "4", "0", nullptr, nullptr},
        {false, "abc", "4", "4", "單價必須是數值.", "price"},
        {false, "1e39", "4", "4", "單價必須是數值.", "price"},
        // The bound of every number box: below 1e9.
        {false, "1e30", "4", "4", "單價必須是數值.", "price"},
        {false, "999999999", "4", "4", "單價必須是數值.", "price"},
        {false, "99999999", "4", "4", nullptr, nullptr},
        {false, "12.5", "1e9", "0", "數量必須是數值.", "quantity"},
        {false, "-1", "4", "4", "單價不能是負數.", "price"},
        {false, "12.5", "4", "1e39", "數量必須是數值.", "quantity"},
        {false, "12.5", "x", "4", "數量必須是數值.", "quantity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.price) + " " + c.ordered + "/" + c.received);
        changeSetting([&](Setting& s) { s.poNegative = c.poNegative; });
        TPIForm form(nullptr);
        form.showProductLine(tea);
        // The object names let the focus check compare boxes by name and print a readable value.
        form.price->setObjectName("price");
        form.ordered->setObjectName("ordered");
        form.quantity->setObjectName("quantity");
        form.price->setText(c.price);
        form.ordered->setText(c.ordered);
        form.quantity->setText(c.received);
        runner.expect<TPIForm>([&](TPIForm& f) {
            // The message is queued only for refusals, so an accepted line that showed a message
            // would fail the test.
            if (c.refusal) runner.expectMessage(QString::fromUtf8(c.refusal));
            QTest::keyClick(f.ordered, Qt::Key_F4);
            if (!c.refusal) return;
            EXPECT_EQ(f.modalResult(), mrNone);
            EXPECT_EQ(f.focusWidget() ? f.focusWidget()->objectName() : QString(), c.focus);
            QTest::keyClick(f.ordered, Qt::Key_Escape);
        });
        EXPECT_EQ(form.showModal(), c.refusal ? mrCancel : mrOk);
    }

    // Without a product nothing is checked further.
    TPIForm form(nullptr);
    form.selectProductButton->hide();
    runner.expect<TPIForm>([&](TPIForm& f) {
        runner.expectMessage("未選擇貨品");
        QTest::keyClick(f.ordered, Qt::Key_F4);
        QTest::keyClick(f.ordered, Qt::Key_Escape);
    });
    EXPECT_EQ(form.showModal(), mrCancel);
}

TEST_F(PurchaseLineDialog, ProductsComeByBarcodeByNumberOrFromThePicker) {
    // Coffee's number holds a quote, so the test can show the lookup by number matching it as
    // typed.
    const auto coffee = addProduct({"C'01", 0, 0, 30, "咖啡豆", "4710000000026"});
    database.commit();
    TPIForm form(nullptr);
    // A new line opens the picker at once; it is left without a choice.
    runner.expect<TProductListForm>([](TProductListForm& picker) {
        EXPECT_TRUE(picker.actionPanel->isHidden());
        QTest::keyClick(picker.grid, Qt::Key_Escape);
    });
    runner.expect<TPIForm>([&](TPIForm& f) {
        EXPECT_TRUE(f.productRef.isNull());
        // An empty barcode moves on to the number without a window.
        const int shown = runner.shownCount();
        f.barcode->setFocus();
        QTest::keyClick(f.barcode, Qt::Key_Return);
        EXPECT_EQ(f.focusWidget(), f.id);
        EXPECT_EQ(runner.shownCount(), shown);

        // A known barcode fills in the number, name and price, then moves the focus on to ordered.
        f.barcode->setText("4710000000019");
        QTest::keyClick(f.barcode, Qt::Key_Return);
        EXPECT_EQ(f.productRef, tea);
        EXPECT_EQ(f.id->text(), "T001");
        EXPECT_EQ(f.name->text(), "烏龍茶葉特級高山茶");
        EXPECT_EQ(f.price->text(), "12.50");
        EXPECT_EQ(f.focusWidget(), f.ordered);

        // A number no product has, and one with a quote in it, are passed over in silence.
        f.id->setText("' OR ID<>'");
        QTest::keyClick(f.id, Qt::Key_Return);
        EXPECT_EQ(f.productRef, tea);
        f.id->setText("C'01");
        QTest::keyClick(f.id, Qt::Key_Return);
        EXPECT_EQ(f.productRef, coffee);

        // An empty number opens the picker, whose choice becomes the line's product.
        runner.expect<TProductListForm>([&](TProductListForm& picker) {
            // The picked row's product replaces coffee, and its barcode is filled in.
            picker.cells().setRow(picker.cells().findRow(TProductListForm::colName, "烏龍茶葉特級高山茶"));
            QTest::keyClick(picker.grid, Qt::Key_Return);
        });
        f.id->clear();
        QTest::keyClick(f.id, Qt::Key_Return);
        EXPECT_EQ(f.productRef, tea);
        EXPECT_EQ(f.barcode->text(), "4710000000019");
        // The line now has a product, so F4 accepts it and showModal returns mrOk.
        QTest::keyClick(f.ordered, Qt::Key_F4);
    });
    EXPECT_EQ(form.showModal(), mrOk);
}

TEST_F(PurchaseLineDialog, ThePictureStaysUntilAnotherProductHasOneAndOpensLarge) {
    const auto plain = addProduct({"N001", 0, 0, 1, "無圖貨品"});
    database.commit();
    const QString base = QString::fromStdString(database.baseFolder);
    ASSERT_TRUE(QDir().mkpath(base + "/image"));
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The picture is read from the data folder's image folder by product number; only tea has one.
    ASSERT_TRUE(red.save(base + "/image/T001.jpg", "JPG"));

    TPIForm form(nullptr);
    // With no picture shown, a double click opens no window. The final shownCount of 1 counts only
    // the window below.
    form.imageDblClick();  // nothing shown: no window
    form.showProductLine(tea);
    ASSERT_FALSE(form.image->pixmap().isNull());
    form.showProductLine(plain);
    EXPECT_FALSE(form.image->pixmap().isNull()) << "a product without a picture leaves the last one";

    // The large window gets the current product's path (N001.jpg) while showing the 40 by 30
    // picture kept from tea.
    runner.expect<TImageForm>([&](TImageForm& window) {
        EXPECT_EQ(window.imagePath, base + "/image/N001.jpg");
        EXPECT_EQ(window.picture().size(), QSize(40, 30));
        window.setModalResult(mrCancel);
    });
    form.imageDblClick();
    EXPECT_EQ(runner.shownCount(), 1);
}

}  // namespace
