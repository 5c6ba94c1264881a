// The page preview widget (see printpreview.h): a scroll area holding one sheet widget that
// replays the shown page at the zoom, on a grey desk.
#include "printpreview.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "printoutput.h"

namespace {
constexpr int deskMargin = 10;  // px of desk round the sheet
}

class PrintPreview::Sheet : public QWidget {
  public:
    explicit Sheet(PrintPreview& preview) : preview(preview) {}

    double dotsPerMm() const { return logicalDpiX() / 25.4 * preview.zoom() / 100.0; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        double scale = dotsPerMm();
        QRectF page(deskMargin, deskMargin, preview.pageWidth() * scale,
                    preview.pageHeight() * scale);
        painter.fillRect(page.translated(3, 3), QColor(0x40, 0x40, 0x40));
        painter.fillRect(page, Qt::white);
        painter.setClipRect(page);
        if (preview.currentPage() < preview.pageCount())
            renderPage(painter, preview, preview.currentPage(), scale, page.topLeft());
    }

  private:
    PrintPreview& preview;
};

PrintPreview::PrintPreview(QWidget* parent) : QWidget(parent) {
    scrollArea = new QScrollArea(this);
    scrollArea->setAlignment(Qt::AlignCenter);
    scrollArea->setBackgroundRole(QPalette::Dark);
    sheet = new Sheet(*this);
    scrollArea->setWidget(sheet);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
    resizeSheet();
}

PrintPreview::~PrintPreview() = default;

QWidget* PrintPreview::sheetWidget() const { return sheet; }

void PrintPreview::setZoom(int percent) {
    zoomPercent = std::clamp(percent, minimumZoom, maximumZoom);
    resizeSheet();
}

void PrintPreview::showPage(int page) {
    shownPage = std::clamp(page, 0, pageCount() - 1);
    sheet->update();
    emit pageShown(shownPage);
}

void PrintPreview::changed() {
    if (shownPage >= pageCount()) shownPage = pageCount() - 1;
    resizeSheet();
    emit pagesChanged();
}

// A page size comes from layout files and records the shop can edit; one of a size no screen
// can show (or not a number) is shown at the largest size a widget can take, instead of being
// turned into an int it does not fit.
static int sheetPixels(double millimetres, double dotsPerMm, int margin) {
    double pixels = millimetres * dotsPerMm;
    double limit = double(QWIDGETSIZE_MAX - margin);
    if (!(pixels > 0)) return margin;
    return static_cast<int>(std::min(pixels, limit)) + margin;
}

void PrintPreview::resizeSheet() {
    double scale = sheet->dotsPerMm();
    int margin = 2 * deskMargin + 3;
    sheet->resize(sheetPixels(pageWidth(), scale, margin), sheetPixels(pageHeight(), scale, margin));
    sheet->update();
}
