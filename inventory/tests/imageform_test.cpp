// The picture window and the product cards: the picture shown, changed into its product
// file, saved elsewhere and printed, files that are missing or unreadable, and the cards laid
// out two to a row on the pages of a recording preview.
#include "storefixture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <optional>

#include "imageform.h"
#include "pagepreview.h"
#include "printdocument.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"

namespace {

// A solid RGB32 picture, 40 by 30 unless sizes are given. The tests tell pictures apart by their
// size and by the colour of the top-left pixel.
QImage filled(QColor colour, int width = 40, int height = 30) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// The format a file's bytes hold ("jpeg", "bmp"), empty when none.
QByteArray formatOf(const QString& file) { return QImageReader(file).format(); }

// Creates the image folder under the database's base folder, where productPicturePath puts product
// files. TearDown clears the printer and preview hooks that some tests install, so no hook
// outlives the locals its lambda captured.
class PictureTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(base() + "/image"));
    }
    void TearDown() override {
        setPicturePrinter(nullptr);
        setPagePreviewMaker(nullptr);
        StoreTest::TearDown();
    }
    QString base() const { return QString::fromStdString(database.baseFolder); }

    // The open or save dialog answered with name, or cancelled without one.
    void choose(std::optional<QString> name) {
        // Sets FileName and answers mrOk when a name is given; otherwise answers mrCancel and
        // leaves FileName as it was.
        runner.expect<FileDialog>([name](FileDialog& dialog) {
            if (name) dialog.FileName = *name;
            dialog.setModalResult(name ? mrOk : mrCancel);
        });
    }
};

TEST_F(PictureTest, WindowShowsThePictureAndGivesItBack) {
    const QImage red = filled(Qt::red);
    runner.expect<TImageForm>([&](TImageForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("圖案"));
        EXPECT_EQ(form.size(), QSize(608, 676));
        EXPECT_EQ(form.picture().size(), red.size());
        EXPECT_EQ(form.picture().pixelColor(0, 0), QColor(Qt::red));
        form.cCancel->click();
    });
    // showPictureWindow gives back the picture the window ended with; nothing was changed here, so
    // it is still red.
    const QImage back = showPictureWindow(nullptr, red, productPicturePath("P1"));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(Qt::red));
    // Nothing changed: nothing written.
    EXPECT_FALSE(QFile::exists(productPicturePath("P1")));

    // A caller without a picture opens no window.
    const int shown = runner.shownCount();
    EXPECT_TRUE(showPictureWindow(nullptr, QImage(), productPicturePath("P1")).isNull());
    EXPECT_EQ(runner.shownCount(), shown);
}

TEST_F(PictureTest, ChangeWritesWhatIsShownToTheProductFile) {
    const QString target = productPicturePath("P1");
    // A product id maps to base/image/<id>.jpg, so P1 gives base/image/P1.jpg.
    EXPECT_EQ(target, base() + "/image/P1.jpg");
    ASSERT_TRUE(filled(Qt::red).save(target, "JPEG"));
    const QString blueBmp = base() + "/blue.BMP";
    // A 64 by 48 picture, so after a change its size alone shows whether it replaced the red 40 by
    // 30 one.
    ASSERT_TRUE(filled(Qt::blue, 64, 48).save(blueBmp, "BMP"));
    // Has a picture's ending but no picture bytes, so only actually reading the file can reject
    // it.
    const QString garbage = base() + "/broken.jpg";
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }

    // The form is driven without showModal: the change and save buttons work on a form that is not
    // shown.
    TImageForm form(nullptr);
    form.imagePath = target;
    form.setPicture(filled(Qt::red));

    // A bitmap, its ending in capitals, replaces the picture and the file, as JPEG.
    choose(blueBmp);
    form.changeButton->click();
    EXPECT_EQ(form.picture().size(), QSize(64, 48));
    // The file is rewritten as JPEG even though the chosen source was a bitmap.
    EXPECT_EQ(formatOf(target), "jpeg");
    EXPECT_EQ(QImage(target).size(), QSize(64, 48));

    // Cancelled, another ending, or a file that is no picture: the picture stays and is
    // written again.
    QFile::remove(target);
    choose(std::nullopt);
    form.changeButton->click();
    EXPECT_EQ(QImage(target).size(), QSize(64, 48));

    QFile::remove(target);
    // No file is ever written at blue.png, so this choice both has another ending and names a file
    // that does not exist.
    choose(base() + "/blue.png");
    form.changeButton->click();
    EXPECT_EQ(QImage(target).size(), QSize(64, 48));

    QFile::remove(target);
    choose(garbage);
    // Queued before the click, because the message opens inside it.
    runner.expectMessage(QStringLiteral("無法讀取圖案檔案 ") + garbage);
    form.changeButton->click();
    EXPECT_EQ(form.picture().size(), QSize(64, 48));
    EXPECT_EQ(QImage(target).size(), QSize(64, 48));

    // A target folder that is not there is said, and not created.
    form.imagePath = base() + "/nowhere/P1.jpg";
    choose(std::nullopt);
    runner.expectMessage(QStringLiteral("無法寫入圖案檔案 ") + form.imagePath);
    form.changeButton->click();
    // The write fails with a message and the missing folder is not made on the way.
    EXPECT_FALSE(QDir(base() + "/nowhere").exists());

    // Without a target the change is kept in the window only.
    form.imagePath.clear();
    QFile::remove(target);
    choose(blueBmp);
    form.changeButton->click();
    EXPECT_FALSE(QFile::exists(target));
}

// Unlike the cancelled change above, a form without a picture writes nothing: the target's bytes
// are compared to the bytes it held before.
TEST_F(PictureTest, ChangeWithoutAPictureWritesNothing) {
    const QString target = productPicturePath("P1");
    ASSERT_TRUE(filled(Qt::red).save(target, "JPEG"));
    // Reads the file once up front; an unreadable file would give empty bytes, and the later
    // comparison would then fail.
    const QByteArray before = [&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    TImageForm form(nullptr);
    form.imagePath = target;
    choose(std::nullopt);
    form.changeButton->click();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// copy.Jpg and copy.bmp are written in the format named by their ending, whatever its letter case,
// and each write is announced. copy.png is neither written nor announced.
TEST_F(PictureTest, SaveWritesACopyByTheNamesEnding) {
    TImageForm form(nullptr);
    form.setPicture(filled(Qt::green));
    struct Case {
        const char* name;
        QByteArray written;  // empty: nothing written, nothing said
    };
    for (const Case& c : {Case{"copy.Jpg", "jpeg"}, Case{"copy.bmp", "bmp"},
                          Case{"copy.png", ""}}) {
        SCOPED_TRACE(c.name);
        const QString file = base() + "/" + c.name;
        choose(file);
        if (!c.written.isEmpty()) runner.expectMessage(QStringLiteral("圖案已儲存在") + file);
        form.saveButton->click();
        EXPECT_EQ(formatOf(file), c.written);
        // 40 by 30 is filled's default size, so the copy holds the green picture.
        if (!c.written.isEmpty()) EXPECT_EQ(QImage(file).size(), QSize(40, 30));
    }
    // Cancelled: nothing. A folder that is not there: said, and no "saved".
    choose(std::nullopt);
    form.saveButton->click();
    const QString nowhere = base() + "/nowhere/copy.jpg";
    choose(nowhere);
    runner.expectMessage(QStringLiteral("無法寫入圖案檔案 ") + nowhere);
    form.saveButton->click();
    EXPECT_FALSE(QFile::exists(nowhere));
}

// With no printer hook installed, the button reports the feature as unavailable. With a hook, each
// click passes the picture and the form as owner, and any non-empty text the hook returns is shown
// as a message.
TEST_F(PictureTest, PrintHandsThePictureToThePrinterAndSaysAFailure) {
    TImageForm form(nullptr);
    form.setPicture(filled(Qt::red));
    runner.expectMessage(QStringLiteral("無法使用這功能."));
    form.cPrint->click();

    QList<QSize> printed;
    QString failure;
    // failure is captured by reference, so setting it after the first click with a hook makes only
    // the following click fail.
    setPicturePrinter([&](const QImage& picture, QWidget* owner) {
        EXPECT_EQ(owner, &form);
        printed << picture.size();
        return failure;
    });
    form.cPrint->click();
    failure = QStringLiteral("沒有列印機.");
    runner.expectMessage(failure);
    form.cPrint->click();
    // Two sizes are recorded, because the first click ran before any hook was installed.
    EXPECT_EQ(printed, (QList<QSize>{QSize(40, 30), QSize(40, 30)}));
}

// Missing, unreadable and valid files give, in turn, a null picture, a null picture and the stored
// 40 by 30 picture.
TEST_F(PictureTest, ProductPictureMissingOrUnreadableIsNone) {
    EXPECT_TRUE(loadProductPicture("P1").isNull());
    QFile file(productPicturePath("P1"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();
    EXPECT_TRUE(loadProductPicture("P1").isNull());
    ASSERT_TRUE(filled(Qt::red).save(productPicturePath("P1"), "JPEG"));
    EXPECT_EQ(loadProductPicture("P1").size(), QSize(40, 30));
}

// A preview that records each card where printControls puts it: its box and its id text
// on the current page of a recording document.
class RecordingPreview : public PagePreview {
  public:
    struct Card {
        int page, x, y;
        QString id, name, price, category, description;
        bool picture;
    };
    // Hands printProductCards the preview's own document, so the pages it opens are the ones
    // printControls draws on.
    PrintDocument& pages() override { return document; }
    void printControls(QWidget* panel, int x, int y) override {
        // Assumes the panel's parent is the card form, so the card's fields can be read from it.
        auto* cards = static_cast<TPrintProductForm*>(panel->parent());
        PrintCanvas& canvas = document.canvas();
        // Each card adds exactly two operations, a rectangle for its box and its id text, both
        // converted from pixels to millimetres; the layout test below counts on that.
        canvas.rectangle(QRectF(pixelsToMm(x), pixelsToMm(y), pixelsToMm(panel->width()),
                                pixelsToMm(panel->height())));
        canvas.textOut(pixelsToMm(x + cards->id->x()), pixelsToMm(y + cards->id->y()),
                       cards->id->text());
        // The page index is the last page opened so far, which is where the card being placed
        // goes.
        recorded.push_back({document.pageCount() - 1, x, y, cards->id->text(),
                            cards->name->text(), cards->price->text(), cards->category->text(),
                            cards->description->toPlainText(),
                            !cards->image->pixmap().isNull()});
    }
    // Only counts showings, so the tests never block on a modal preview.
    void showModal() override { ++shown; }

    PrintDocument document;
    std::vector<Card> recorded;
    int shown = 0;
};

// Nine products, P1 to P9, priced at 1234.5 times i; only P1 has a category and only P2 a picture
// file. The grid's row 0 is a header; each later row holds a product's object id in column 0, a
// date text in column 1, a sale word in column 2, two empty cells and i times 10 in column 5.
class ProductCardTest : public PictureTest {
  protected:
    void SetUp() override {
        PictureTest::SetUp();
        ProductCategory c;
        c.name = text("飲品");
        c.initString = text("");
        const dbReference<ProductCategory> drinks = insert(c);
        grid.setColCount(6);
        grid.setRowCount(1);
        for (int i = 1; i <= 9; ++i) {
            Product p;
            p.id = text(("P" + std::to_string(i)).c_str());
            p.barcode = text(("B" + std::to_string(i)).c_str());
            p.name = text(("貨品" + std::to_string(i)).c_str());
            p.description = text("line 1\nline 2");
            p.remark = text("");
            p.salePrice = 1234.5f * i;
            if (i == 1) p.category = drinks;
            const dbReference<Product> ref = insert(p);
            grid.setRowCount(grid.rowCount() + 1);
            grid.setRowCells(grid.rowCount() - 1,
                             {QString::number(ref.objectId()), "2024/01/0" + QString::number(i),
                              QStringLiteral("銷售"), "", "", QString::number(i * 10)});
        }
        database.commit();
        ASSERT_TRUE(filled(Qt::red).save(productPicturePath("P2"), "JPEG"));
    }

    StringGrid grid;
};

// A 353 by 257 panel gives x positions 50 and 50 + 353 = 403, and rows at y = 50, 307, 564 and
// 821. Eight cards fill page 0, and the ninth starts page 1 at (50, 50).
TEST_F(ProductCardTest, CardsGoTwoToARowAndRowsOverflowToANewPage) {
    TPrintProductForm cards(nullptr);
    EXPECT_EQ(cards.printPanel->size(), QSize(353, 257));
    RecordingPreview preview;
    cards.printProductCards(preview, grid, true);

    ASSERT_EQ(preview.recorded.size(), 9u);
    const int expected[9][3] = {{0, 50, 50},  {0, 403, 50},  {0, 50, 307},
                                {0, 403, 307}, {0, 50, 564},  {0, 403, 564},
                                {0, 50, 821},  {0, 403, 821}, {1, 50, 50}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const RecordingPreview::Card& card = preview.recorded[i];
        EXPECT_EQ(card.page, expected[i][0]);
        EXPECT_EQ(card.x, expected[i][1]);
        EXPECT_EQ(card.y, expected[i][2]);
        EXPECT_EQ(card.id, "P" + QString::number(i + 1));
        EXPECT_EQ(card.picture, i == 1);  // only P2 has a picture file
    }
    ASSERT_EQ(preview.document.pageCount(), 2);
    EXPECT_EQ(preview.document.pageTexts(1), QStringList{"P9"});
    // With two operations per card, operation 12 (2 × 6) is the rectangle of the seventh card, the
    // first card in the fourth row.
    const PrintOp& seventh = preview.document.pageOps(0)[12];
    EXPECT_EQ(seventh.kind, PrintOpKind::rectangle);
    EXPECT_NEAR(seventh.rect.left(), pixelsToMm(50), 1e-9);
    EXPECT_NEAR(seventh.rect.top(), pixelsToMm(821), 1e-9);

    const RecordingPreview::Card& first = preview.recorded[0];
    EXPECT_EQ(first.name, QStringLiteral("貨品1"));
    // 1234.5 is shown with digit grouping and two decimals.
    EXPECT_EQ(first.price, "1,234.50");
    EXPECT_EQ(first.category, QStringLiteral("飲品"));
    EXPECT_EQ(first.description, "line 1\nline 2");
    EXPECT_EQ(preview.recorded[1].category, "");  // no category
}

// The preview that offerProductCards makes is gone when it returns: this one leaves what it
// recorded behind in the test's hands.
class KeptPreview : public RecordingPreview {
  public:
    // The preview that offerProductCards makes is destroyed before the call returns, so this
    // destructor copies the recorded cards and the showing count into keep.
    explicit KeptPreview(RecordingPreview& keep) : keep(keep) {}
    ~KeptPreview() override {
        keep.recorded = recorded;
        keep.shown = shown;
    }

  private:
    RecordingPreview& keep;
};

// With printing of prices turned off, a card's price reads column 2 and column 5 joined by a
// space, and its category shows column 1. Of rows 1 to 9, row 3 names no product and row 9 is
// taken as a total, so seven cards remain.
TEST_F(ProductCardTest, WithoutPricesTheGridSuppliesThemAndTheTotalRowIsLeftOut) {
    // A row naming no product is passed over.
    grid.setCell(0, 3, "999999");
    RecordingPreview kept;
    int made = 0;
    setPagePreviewMaker([&](QWidget*) -> std::unique_ptr<PagePreview> {
        ++made;
        return std::make_unique<KeptPreview>(kept);
    });
    // A declined question returns false before any preview is made.
    runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), false);
    EXPECT_FALSE(offerProductCards(nullptr, grid, false));
    EXPECT_EQ(made, 0);

    runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), true);
    EXPECT_TRUE(offerProductCards(nullptr, grid, false));
    ASSERT_EQ(made, 1);
    EXPECT_EQ(kept.shown, 1);
    EXPECT_EQ(grid.rowCount(), 10);  // the grid is left whole
    // Rows 1..8: row 3 names nothing, row 9 is taken as the total row.
    ASSERT_EQ(kept.recorded.size(), 7u);
    EXPECT_EQ(kept.recorded[0].price, QStringLiteral("銷售 10"));
    EXPECT_EQ(kept.recorded[0].category, "2024/01/01");
    // The third card recorded is P4 (P3's row was passed over), so it starts the second row at
    // (50, 307).
    EXPECT_EQ(kept.recorded[2].id, "P4");
    EXPECT_EQ(kept.recorded[2].x, 50);
    EXPECT_EQ(kept.recorded[2].y, 307);
}

}  // namespace
