// The print preview as the layers below the printing layer reach it for pages they lay out
// themselves (application layer): controls of a hidden template drawn page by page, and a
// picture printed at once. The preview window belongs to the printing layer, which this one
// does not link; it installs its makers here when the program loads (as gridreport.h), and
// tests put recorders in their place.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class PrintDocument;
class QImage;
class QWidget;

// One print preview window, created hidden, drawn on, then shown or freed.
class PagePreview {
  public:
    virtual ~PagePreview() = default;
    // The preview's pages, in millimetres; newPage starts the next one.
    virtual PrintDocument& pages() = 0;
    // Draws the visible child controls of container on the current page, offset by
    // (x, y) px of 1/96 inch from the sheet's top-left corner.
    virtual void printControls(QWidget* container, int x, int y) = 0;
    // Shows the preview modally.
    virtual void showModal() = 0;
};

using PagePreviewMaker = std::function<std::unique_ptr<PagePreview>(QWidget* owner)>;
// Prints picture at (15 mm, 15 mm) at its natural size on the preview's current printer
// without showing a window; an empty text, or the reason it was not printed.
using PicturePrinter = std::function<QString(const QImage& picture, QWidget* owner)>;

// Install the makers; empty ones remove them.
void setPagePreviewMaker(PagePreviewMaker maker);
void setPicturePrinter(PicturePrinter printer);

// A new preview owned by owner; null, after "無法使用這功能.", when none is installed.
std::unique_ptr<PagePreview> makePagePreview(QWidget* owner);
// Prints picture through the installed printer; without one the reason is
// "無法使用這功能.".
QString printPictureAtOnce(const QImage& picture, QWidget* owner);
