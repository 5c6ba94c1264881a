// Product pictures (inventory): the picture window TImageForm ("圖案") that shows one picture
// large and prints it, saves a copy of it or replaces it from a file, and the hidden card
// template TPrintProductForm that draws a grid's products two cards side by side on the
// print preview's pages. A product's picture is the JPEG file image/<product id>.jpg under
// the base folder; the folder is expected to exist and is never created here.
//
// The picture window's protocol (the product card, the sale-line and purchase-line dialogs):
// only when the caller's own picture control holds a picture, create the window over the
// caller, set imagePath (productPicturePath of the id the caller shows; empty writes
// nowhere), copy the picture into image, show it modally, copy the picture of image back.
// showPictureWindow does all of that.
#pragma once

#include <QImage>
#include <QString>

#include "ui/form.h"

class FileDialog;
class PagePreview;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class Shape;
class StringGrid;

// Whether a product code can name a picture file inside the image folder: no
// path separator ("/" or "\\"), no "..", no control character. A product is stored only
// with such a code.
bool namesPictureFile(const QString& productId);
// The message that refuses a code namesPictureFile does not accept.
QString pictureCodeRefusal();
// image/<productId>.jpg under the base folder; empty (no file at all, so nothing is read,
// written, renamed or removed) when the code cannot name a file inside the image folder.
QString productPicturePath(const QString& productId);
// The product's picture decoded from its file; null when there is no file or it is not a
// readable JPEG.
QImage loadProductPicture(const QString& productId);
// A picture file the user chose, read by the last four characters of its name in any case:
// ".BMP" as a bitmap, ".JPG" as a JPEG. Null for any other ending; null after a message over
// owner when the file cannot be read as such a picture.
QImage readPictureFile(const QString& fileName, QWidget* owner);
// Writes picture as JPEG (the writer's default quality) to fileName. An existing file is
// replaced only once the new one is whole. Returns false after a message over owner when
// the file could not be written.
bool writeJpegFile(const QImage& picture, const QString& fileName, QWidget* owner);

class TImageForm : public Form {
    Q_OBJECT
  public:
    // The caller owns the window and frees it after use.
    explicit TImageForm(QWidget* owner);

    // The file a changed picture is written to as JPEG; empty: it is written nowhere.
    QString imagePath;

    QLabel* image;  // the picture, stretched to the area; pixmap null for none
    QPushButton* cPrint;
    QPushButton* saveButton;
    QPushButton* changeButton;
    QPushButton* cCancel;
    FileDialog* SaveDialog1;
    FileDialog* OpenDialog1;

    // The picture shown; null for none.
    QImage picture() const;
    void setPicture(const QImage& picture);

    void cPrintClick();
    void saveButtonClick();
    void changeButtonClick();

  protected:
    void FormShow() override;
};

// The whole protocol for a caller that shows picture: nothing when picture is null;
// otherwise the window over owner writing changes to imagePath, and the picture it closed
// with (a changed picture replaces the caller's).
QImage showPictureWindow(QWidget* owner, const QImage& picture, const QString& imagePath);

class TPrintProductForm : public Form {
    Q_OBJECT
  public:
    // Builds the card template; the window is never shown.
    explicit TPrintProductForm(QWidget* owner);

    // One card per grid row from row 1 to rowCount - 1 (-1: the grid's row count), the
    // product's object identifier in column 0 as decimal text, on preview's pages from
    // (50, 50) px: two cards to a row, rows one card high, a new page before a row that
    // would start below 850 px. With
    // prices: the sale price as money text and the product's category name; without:
    // cells (2, r) + " " + (5, r) as the price and (1, r) as the category. Rows whose
    // column 0 names no product are skipped. Reads the open transaction; stores nothing.
    void printProductCards(PagePreview& preview, const StringGrid& grid, bool withPrices,
                           int rowCount = -1);

    QWidget* printPanel;  // 353 x 257
    Shape* Shape1;  // the border
    QLabel* id;
    QLabel* name;
    QLabel* price;
    QLabel* category;
    QLabel* image;
    Shape* Shape2;  // the line between the picture and the description
    QPlainTextEdit* description;
    QPlainTextEdit* remark;
};

// The callers' protocol for a grid whose last row is a total row (unless lastRowIsTotal is
// false): asks "列印貨品圖案和詳細資料嗎?"; No returns false and the caller prints its plain
// list. Yes lays the cards of every row but the total row out on a new print preview over
// owner and shows it, then returns true. The grid is left as it was: its total row is
// skipped, not cut off.
bool offerProductCards(QWidget* owner, StringGrid& grid, bool withPrices, bool lastRowIsTotal = true);
