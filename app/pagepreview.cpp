// The hooks through which the layers below printing reach the print preview (see
// pagepreview.h).
#include "pagepreview.h"

#include "shareddialogs.h"

namespace {

// Function-local statics are built on first use, so installing a maker at load does not depend on
// the order in which files are initialized; both stay empty until set.
PagePreviewMaker& installedMaker() {
    static PagePreviewMaker maker;
    return maker;
}

PicturePrinter& installedPrinter() {
    static PicturePrinter printer;
    return printer;
}

}  // namespace

void setPagePreviewMaker(PagePreviewMaker maker) { installedMaker() = std::move(maker); }

void setPicturePrinter(PicturePrinter printer) { installedPrinter() = std::move(printer); }

std::unique_ptr<PagePreview> makePagePreview(QWidget* owner) {
    // Empty when never installed or removed by an empty one: the user is told and callers get
    // null, which they must check.
    if (!installedMaker()) {
        showMessageBox(QStringLiteral("無法使用這功能."), owner);
        return nullptr;
    }
    return installedMaker()(owner);
}

QString printPictureAtOnce(const QImage& picture, QWidget* owner) {
    // The reason is returned, not shown, so the caller decides how to tell it.
    if (!installedPrinter()) return QStringLiteral("無法使用這功能.");
    return installedPrinter()(picture, owner);
}
