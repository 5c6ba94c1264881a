// Replay of recorded pages onto painters, printers and PDF files (see printoutput.h).
//
// Coordinates are turned into device dots by hand instead of scaling the painter: a scaled
// painter would shape text at a tiny point size first and then enlarge it, which on screen
// gives badly spaced glyphs. Fonts are set so that a point is 1/72 inch at the zoom drawn.
#include "printoutput.h"

#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <algorithm>
#include <atomic>

#include "newfile.h"
#include "rawprint.h"

namespace {

class PageRenderer {
  public:
    PageRenderer(QPainter& painter, double dotsPerMm, QPointF origin)
        : painter(painter), dotsPerMm(dotsPerMm), origin(origin) {
        double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
        fontScale = dotsPerMm * 25.4 / deviceDpi;
    }

    void draw(const PrintOp& op) {
        switch (op.kind) {
            case PrintOpKind::text:
                painter.setFont(deviceFont(op.font));
                painter.setPen(op.textColor);
                painter.drawText(QRectF(at(op.rect.topLeft()), QSizeF(1e6, 1e6)),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, op.text);
                break;
            case PrintOpKind::textBox: {
                QRectF box = area(op.rect);
                shape(op, [&] { painter.drawRect(box); });
                painter.save();
                painter.setClipRect(box, Qt::IntersectClip);
                painter.setFont(deviceFont(op.font));
                painter.setPen(op.textColor);
                int flags = static_cast<int>(op.alignment) |
                            (op.wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
                painter.drawText(box, flags, op.text);
                painter.restore();
                break;
            }
            case PrintOpKind::line:
                painter.setPen(devicePen(op.pen));
                painter.drawLine(QLineF(at(op.line.p1()), at(op.line.p2())));
                break;
            case PrintOpKind::rectangle:
                shape(op, [&] { painter.drawRect(area(op.rect)); });
                break;
            case PrintOpKind::ellipse:
                shape(op, [&] { painter.drawEllipse(area(op.rect)); });
                break;
            case PrintOpKind::picture:
                painter.drawImage(area(op.rect), op.picture);
                break;
        }
    }

  private:
    QPointF at(QPointF mm) const { return origin + mm * dotsPerMm; }
    QRectF area(const QRectF& mm) const { return QRectF(at(mm.topLeft()), mm.size() * dotsPerMm); }

    QFont deviceFont(const QFont& font) const {
        QFont shown = printFont(font);
        shown.setPointSizeF(std::max(0.1, shown.pointSizeF() * fontScale));
        return shown;
    }

    QPen devicePen(QPen pen) const {
        // At a small zoom a thin rule still shows as one dot.
        pen.setWidthF(std::max(1.0, pen.widthF() * dotsPerMm));
        pen.setCosmetic(false);
        return pen;
    }

    // The fill first and the outline over it, so a white pen hides nothing but the edge.
    template <typename Draw>
    void shape(const PrintOp& op, Draw draw) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(op.brush);
        if (op.brush.style() != Qt::NoBrush) draw();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(devicePen(op.pen));
        if (op.pen.style() != Qt::NoPen) draw();
    }

    QPainter& painter;
    double dotsPerMm;
    QPointF origin;
    double fontScale = 1;
};

QString pageFailure(const QString& name) {
    return QStringLiteral("無法列印到列印機 %1.").arg(name);
}

class SystemPagePrinter : public PagePrinter {
  public:
    QStringList printerNames() override {
        QStringList names;
        for (const std::string& name : rawPrintSpooler().printerNames())
            names << QString::fromStdString(name);
        return names;
    }

    int defaultPrinterIndex() override {
        QString name = QPrinterInfo::defaultPrinterName();
        return name.isEmpty() ? -1 : static_cast<int>(printerNames().indexOf(name));
    }

    QString print(const PrintDocument& document, int printerIndex, int first,
                  int last) override {
        QStringList names = printerNames();
        if (printerIndex < 0 || printerIndex >= names.size())
            return QStringLiteral("沒有選擇列印機.");
        PageRange range = clampPageRange(document, first, last);
        if (range.empty()) return QStringLiteral("沒有可以列印的頁.");
        const QString& name = names[printerIndex];

        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(name);
        if (!printer.isValid()) return pageFailure(name);
        printer.setDocName(document.title().isEmpty() ? QStringLiteral("Korvel")
                                                      : document.title());
        printer.setFullPage(true);
        printer.setPageLayout(printPageLayout(document));
        QPainter painter;
        if (!painter.begin(&printer)) return pageFailure(name);
        double dotsPerMm = printer.resolution() / 25.4;
        for (int page = range.first; page <= range.last; ++page) {
            if (page > range.first && !printer.newPage()) {
                printer.abort();
                return pageFailure(name);
            }
            renderPage(painter, document, page, dotsPerMm);
        }
        if (!painter.end()) return pageFailure(name);
        return printer.printerState() == QPrinter::Error ? pageFailure(name) : QString();
    }
};

SystemPagePrinter systemPagePrinter;
std::atomic<PagePrinter*> installedPagePrinter{nullptr};

}  // namespace

void renderPage(QPainter& painter, const PrintDocument& document, int page, double dotsPerMm,
                QPointF origin) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    PageRenderer renderer(painter, dotsPerMm, origin);
    for (const PrintOp& op : document.operations(page)) renderer.draw(op);
    painter.restore();
}

int printerOrDefault(int chosen) {
    PagePrinter& printer = pagePrinter();
    if (chosen >= 0 && chosen < printer.printerNames().size()) return chosen;
    return printer.defaultPrinterIndex();
}

QPageLayout printPageLayout(const PrintDocument& document) {
    QPageSize size(document.paperSize(), QPageSize::Millimeter, QString(),
                   QPageSize::ExactMatch);
    return QPageLayout(size, document.landscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

PageRange clampPageRange(const PrintDocument& document, int first, int last) {
    int lastPage = document.pageCount() - 1;
    PageRange range;
    range.first = std::max(first, 0);
    range.last = (last < 0 || last > lastPage) ? lastPage : last;
    return range;
}

QString writePdf(const PrintDocument& document, const QString& path, int first, int last) {
    QString failure = QStringLiteral("無法寫入檔案 %1.").arg(path);
    PageRange range = clampPageRange(document, first, last);
    if (range.empty()) return QStringLiteral("沒有可以列印的頁.");
    QSaveFile file(path);
    if (!removeLink(path) || !file.open(QIODevice::WriteOnly)) return failure;
    {
        QPdfWriter writer(&file);
        writer.setTitle(document.title());
        writer.setCreator(QStringLiteral("Korvel"));
        writer.setPageLayout(printPageLayout(document));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return failure;
        }
        double dotsPerMm = writer.resolution() / 25.4;
        for (int page = range.first; page <= range.last; ++page) {
            if (page > range.first) writer.newPage();
            renderPage(painter, document, page, dotsPerMm);
        }
        painter.end();
    }
    return file.commit() ? QString() : failure;
}

PagePrinter& pagePrinter() {
    PagePrinter* printer = installedPagePrinter.load();
    return printer ? *printer : systemPagePrinter;
}

void setPagePrinter(PagePrinter* printer) { installedPagePrinter.store(printer); }
