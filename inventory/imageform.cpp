// The picture window and the product card template (see imageform.h).
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "imageform.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <memory>

#include "globals.h"
#include "moneytext.h"
#include "pagepreview.h"
#include "printdocument.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "newfile.h"
#include "ui/stringgrid.h"

namespace {

QFont pixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

const QString pictureFilter = QStringLiteral("JPeg Image (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp");

// The format a picture file is read or written in, by the last four characters of its
// name in any case; null for any other ending.
const char* pictureFormat(const QString& fileName) {
    // right(4) on a name shorter than four characters returns the whole name, which matches
    // neither ending. Only the last four characters count, so "photo.jpeg" gives "JPEG", which is
    // not ".JPG", and the result is null.
    const QString ending = fileName.right(4).toUpper();
    if (ending == QLatin1String(".BMP")) return "BMP";
    if (ending == QLatin1String(".JPG")) return "JPEG";
    return nullptr;
}

// Writes picture in format, replacing fileName only once the new file is whole.
bool writePictureFile(const QImage& picture, const QString& fileName, const char* format,
                      QWidget* owner) {
    // QSaveFile writes to a temporary file and replaces fileName only on commit(). If it is
    // destroyed without a commit, the temporary is discarded and any old file stays as it was.
    QSaveFile file(fileName);
    // Each step runs only when the one before succeeded. A false from any of the four gives the
    // same message and returns false.
    if (!removeLink(fileName) || !file.open(QIODevice::WriteOnly) || !picture.save(&file, format) || !file.commit()) {
        showMessageBox(QStringLiteral("無法寫入圖案檔案 ") + fileName, owner);
        return false;
    }
    return true;
}

// A null stored string reads as the empty text.
QString text(const char* stored) { return QString::fromUtf8(stored ? stored : ""); }

}  // namespace

bool namesPictureFile(const QString& productId) {
    // ".." is refused anywhere in the code, not only as a whole path part, so "A..B" is refused
    // too.
    if (productId.contains(QLatin1String(".."))) return false;
    // Control characters are judged by Unicode category, so tab and newline refuse the code. An
    // empty code passes this loop; the product card refuses it before this check.
    for (const QChar c : productId)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString pictureCodeRefusal() {
    // Names the same three refusals that namesPictureFile makes.
    return QStringLiteral("編號不能含有 / \\ .. 或控制字元.");
}

QString productPicturePath(const QString& productId) {
    // Codes stored before they were checked may still hold a separator: such a code has no
    // picture rather than one outside the folder.
    if (!namesPictureFile(productId)) return QString();
    // Example: a code "A100" gives <baseFolder>/image/A100.jpg. The ending is always lower-case
    // ".jpg", and the file always holds JPEG data.
    return QString::fromStdString(database.baseFolder) + QStringLiteral("/image/") + productId +
           QStringLiteral(".jpg");
}

QImage loadProductPicture(const QString& productId) {
    const QString file = productPicturePath(productId);
    QImage picture;
    // The existence test lets a missing file give a null picture quietly. The JPEG format is
    // forced, so a file that holds other data fails to load and also stays null.
    if (QFileInfo::exists(file)) picture.load(file, "JPEG");
    return picture;
}

QImage readPictureFile(const QString& fileName, QWidget* owner) {
    const char* format = pictureFormat(fileName);
    // An unknown ending returns null without a message; only a file that fails to read gets one.
    if (!format) return QImage();
    QImage picture;
    // On failure the picture stays null, so the caller's test for null covers both cases.
    if (!picture.load(fileName, format))
        showMessageBox(QStringLiteral("無法讀取圖案檔案 ") + fileName, owner);
    return picture;
}

bool writeJpegFile(const QImage& picture, const QString& fileName, QWidget* owner) {
    // JPEG is written whatever the name's ending is.
    return writePictureFile(picture, fileName, "JPEG", owner);
}

// --- the picture window ---

TImageForm::TImageForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("圖案"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(608, 676);

    image = new QLabel(this);
    // Scaled contents stretch the picture to the label's whole area, without keeping its aspect
    // ratio.
    image->setScaledContents(true);
    // The Ignored policy keeps the picture's size from setting the window's size. The label then
    // takes whatever room the layout gives it.
    image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto button = [this](const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setAutoDefault(false);
        return b;
    };
    cPrint = button("列印圖案");
    cPrint->setToolTip(QStringLiteral("列印"));
    saveButton = button("儲存圖案");
    changeButton = button("更改圖案");
    cCancel = button("退出");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The stretch comes first, so the four buttons sit at the right edge in this order.
    for (QPushButton* b : {cPrint, saveButton, changeButton, cCancel}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the picture all the spare height.
    layout->addWidget(image, 1);
    layout->addLayout(buttons);

    SaveDialog1 = new FileDialog(this, FileDialog::save);
    // Both dialogs use the same jpg/bmp filter, which matches the two endings pictureFormat
    // accepts.
    SaveDialog1->setFilter(pictureFilter);
    SaveDialog1->setDefaultExt(QStringLiteral(".jpg"));
    OpenDialog1 = new FileDialog(this, FileDialog::open);
    OpenDialog1->setFilter(pictureFilter);

    connect(cPrint, &QPushButton::clicked, this, [this] { cPrintClick(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveButtonClick(); });
    connect(changeButton, &QPushButton::clicked, this, [this] { changeButtonClick(); });
    // Exit closes with mrCancel, but showPictureWindow still reads the picture back afterwards. A
    // picture changed before exiting is kept by the caller.
    bindModalResult(cCancel, mrCancel);
}

void TImageForm::FormShow() { centreOnScreen(*this); }

// The picture is whatever the label shows; a cleared label has a null pixmap and so gives a null
// image.
QImage TImageForm::picture() const { return image->pixmap().toImage(); }

void TImageForm::setPicture(const QImage& shown) {
    // A null image clears the label rather than setting an empty pixmap.
    if (shown.isNull())
        image->clear();
    else
        image->setPixmap(QPixmap::fromImage(shown));
}

void TImageForm::cPrintClick() {
    const QImage shown = picture();
    // With nothing shown there is nothing to print, and no message is given.
    if (shown.isNull()) return;
    // The returned text is empty on success, and otherwise it is shown as the reason.
    const QString failure = printPictureAtOnce(shown, this);
    if (!failure.isEmpty()) showMessageBox(failure, this);
}

void TImageForm::saveButtonClick() {
    if (!SaveDialog1->Execute()) return;
    const QString fileName = SaveDialog1->FileName;
    const char* format = pictureFormat(fileName);
    // A name with another ending, such as ".png", returns without writing and without a message.
    if (!format) return;
    // The confirmation below appears only after the file was written and committed.
    if (!writePictureFile(picture(), fileName, format, this)) return;
    showMessageBox(QStringLiteral("圖案已儲存在") + fileName, this);
}

void TImageForm::changeButtonClick() {
    if (OpenDialog1->Execute()) {
        const QImage loaded = readPictureFile(OpenDialog1->FileName, this);
        // A file that could not be read leaves the old picture on screen.
        if (!loaded.isNull()) setPicture(loaded);
    }
    // Written whether or not another picture was chosen: the file then holds what is shown.
    const QImage shown = picture();
    // Even an unchanged picture is re-encoded as JPEG into imagePath. An empty imagePath writes
    // nothing.
    if (!shown.isNull() && !imagePath.isEmpty()) writeJpegFile(shown, imagePath, this);
}

QImage showPictureWindow(QWidget* owner, const QImage& picture, const QString& imagePath) {
    // A null picture opens no window, so the caller's picture stays null.
    if (picture.isNull()) return picture;
    TImageForm form(owner);
    form.imagePath = imagePath;
    form.setPicture(picture);
    // The window lives on the stack and is freed when this function returns. Its picture is read
    // before that.
    form.showModal();
    // The picture is read back whichever button closed the window.
    return form.picture();
}

// --- the product card template ---

TPrintProductForm::TPrintProductForm(QWidget* owner) : Form(owner) {
    const QFont ming = pixelFont(QStringLiteral("細明體"), 16, true);
    const QFont courier = pixelFont(QStringLiteral("Courier New"), 11);
    // Sets only the text colour (WindowText) and keeps the rest of the control's palette.
    auto colour = [](QWidget* control, const QColor& c) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::WindowText, c);
        control->setPalette(palette);
    };
    // Each label starts black; callers then recolour the red ones.
    auto label = [&](QWidget* parent, const QFont& font, int x, int y, int w, int h) {
        auto* l = new QLabel(parent);
        l->setFont(font);
        l->setGeometry(x, y, w, h);
        colour(l, Qt::black);
        return l;
    };
    auto memo = [&](QWidget* parent, int x, int y, int w, int h) {
        auto* m = new QPlainTextEdit(parent);
        m->setFont(courier);
        m->setGeometry(x, y, w, h);
        m->setFrameShape(QFrame::NoFrame);
        colour(m, Qt::black);
        return m;
    };

    // One panel holds the whole card, so printControls can draw every field at one offset.
    printPanel = new QWidget(this);
    printPanel->setGeometry(0, 0, 353, 257);
    // Shape1 covers the full panel as the card's border, drawn under the fields.
    Shape1 = new Shape(printPanel);
    Shape1->setGeometry(0, 0, 353, 257);
    // The right edges line up at x 337: name 8+329, price 152+185, description 136+201. Category
    // ends one pixel short, at 136+200.
    id = label(printPanel, ming, 8, 8, 136, 16);
    colour(id, Qt::red);
    name = label(printPanel, ming, 8, 24, 329, 16);
    // The price uses its own bold Arial font and is right-aligned, so its digits end at the card's
    // right edge.
    price = label(printPanel, pixelFont(QStringLiteral("Arial"), 16, true), 152, 8, 185, 16);
    price->setAlignment(Qt::AlignRight | Qt::AlignTop);
    colour(price, Qt::red);
    category = label(printPanel, ming, 136, 29, 200, 16);
    category->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The picture fills x 8 to 128 and y 48 to 168, stretched to 120 × 120.
    image = label(printPanel, ming, 8, 48, 120, 120);
    image->setScaledContents(true);
    Shape2 = new Shape(printPanel);
    // The 1 px line at x 132 falls in the gap between the picture (to 128) and the description
    // (from 136).
    Shape2->setGeometry(132, 48, 1, 200);
    description = memo(printPanel, 136, 48, 201, 201);
    description->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The remark starts at y 176, eight pixels below the picture's bottom edge (48+120).
    remark = memo(printPanel, 8, 176, 121, 73);
}

void TPrintProductForm::printProductCards(PagePreview& preview, const StringGrid& grid,
                                          bool withPrices, int rowCount) {
    // A negative count means the whole grid.
    if (rowCount < 0) rowCount = grid.rowCount();
    zenkaCursor<Product> products;
    zenkaCursor<ProductCategory> categories;
    int x = 50, y = 50;
    // Row 0 is the header.
    for (int r = 1; r < rowCount; ++r) {
        const Product* product =
            products.at(dbReference<Product>(grid.cell(0, r).trimmed().toUInt()));
        // A skipped row takes no slot, so the next product's card fills its place.
        if (!product) continue;
        const QString productId = text(product->id);
        id->setText(productId);
        name->setText(text(product->name));
        description->setPlainText(text(product->description));
        remark->setPlainText(text(product->remark));
        if (withPrices) {
            price->setText(QString::fromStdString(formatMoney(formatReal(product->salePrice))));
            const ProductCategory* c = categories.at(product->category);
            category->setText(c ? text(c->name) : QString());
        } else {
            price->setText(grid.cell(2, r) + QLatin1Char(' ') + grid.cell(5, r));
            category->setText(grid.cell(1, r));
        }
        // Every field is set again for each row because one template is reused. Clearing the
        // picture keeps the last product's picture off a card that has none.
        const QImage picture = loadProductPicture(productId);
        if (picture.isNull())
            image->clear();
        else
            image->setPixmap(QPixmap::fromImage(picture));

        // The test runs before printing, with cards 257 px high. Rows start at y 50, 307, 564 and
        // 821, which are all within 850. The next row would start at 1078, so a new page begins:
        // four rows of two cards, or eight cards, to a page.
        if (y > 850) {
            preview.pages().newPage();
            y = 50;
        }
        // Draws the panel as it stands now, so all fields must be set before this call.
        preview.printControls(printPanel, x, y);
        // x alternates between 50 and 403 (50+353). y moves down one card height only after the
        // right-hand card.
        if (x == 50) {
            x = 50 + printPanel->width();
        } else {
            y += printPanel->height();
            x = 50;
        }
    }
}

bool offerProductCards(QWidget* owner, StringGrid& grid, bool withPrices, bool lastRowIsTotal) {
    if (!confirmBox(QStringLiteral("列印貨品圖案和詳細資料嗎?"), owner)) return false;
    TPrintProductForm cards(owner);
    std::unique_ptr<PagePreview> preview = makePagePreview(owner);
    // Without a preview, true is still returned, so the caller does not print its plain list
    // either.
    if (!preview) return true;
    // Example: a header, three products and a total row make five rows. The count passed is 4, so
    // rows 1 to 3 are printed.
    cards.printProductCards(*preview, grid, withPrices, lastRowIsTotal ? grid.rowCount() - 1 : grid.rowCount());
    // The template stays alive until this returns; the cards were already laid out before the
    // preview is shown.
    preview->showModal();
    return true;
}
