// Replay of recorded pages onto painters, printers and PDF files (see printoutput.h).
//
// Coordinates are turned into device dots by hand instead of scaling the painter: a scaled
// painter would shape text at a tiny point size first and then enlarge it, which on screen
// gives badly spaced glyphs. Fonts are set so that a point is 1/72 inch at the zoom drawn.
#include "printoutput.h"

#include <cups/cups.h>

#include <QBuffer>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "cupsconnection.h"
#include "newfile.h"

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

// Draws the pages of range into a PDF written to device. False when the writer cannot start.
bool renderPdf(const PrintDocument& document, QIODevice& device, PageRange range) {
    QPdfWriter writer(&device);
    writer.setTitle(document.title());
    writer.setCreator(QStringLiteral("Korvel"));
    writer.setPageLayout(printPageLayout(document));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    const double dotsPerMm = writer.resolution() / 25.4;
    for (int page = range.first; page <= range.last; ++page) {
        if (page > range.first) writer.newPage();
        renderPage(painter, document, page, dotsPerMm);
    }
    return painter.end();
}

// The system's printers are CUPS queues. A document goes to the queue as the PDF the preview
// would save, with its paper named, so that the spooler's own answer to the job (a queue that
// refuses jobs, a queue that is gone, a spooler that is silent) comes back to the user.
class SystemPagePrinter : public PagePrinter {
  public:
    QStringList printerNames() override { return list().names; }
    int defaultPrinterIndex() override { return list().defaultIndex; }
    QString defaultPrinterName() override {
        const List printers = list();
        return printers.defaultIndex < 0 ? QString() : printers.names[printers.defaultIndex];
    }

    QString print(const PrintDocument& document, int printerIndex, int first,
                  int last) override {
        const List printers = list();
        if (printers.answer == spooler::Answer::notAnswering) return silentText(QString());
        if (printerIndex < 0 || printerIndex >= printers.names.size())
            return QStringLiteral("沒有選擇列印機.");
        return printOn(document, printers.names[printerIndex], first, last);
    }

    QString printOn(const PrintDocument& document, const QString& name, int first,
                    int last) override {
        const PageRange range = clampPageRange(document, first, last);
        if (range.empty()) return QStringLiteral("沒有可以列印的頁.");
        QByteArray pdf;
        {
            QBuffer buffer(&pdf);
            if (!buffer.open(QIODevice::WriteOnly) || !renderPdf(document, buffer, range))
                return QStringLiteral("無法列印到列印機 %1.").arg(name);
        }
        const QSizeF paper = document.paperSize();
        spooler::Options options;
        if (pwg_media_t* media = pwgMediaForSize(int(std::lround(paper.width() * 100)),
                                                 int(std::lround(paper.height() * 100))))
            options.emplace_back("media", media->pwg);
        const QString title =
            document.title().isEmpty() ? QStringLiteral("Korvel") : document.title();
        const spooler::Answer answer =
            spooler::submit(name.toStdString(), title.toStdString(), "application/pdf",
                            pdf.toStdString(), options);
        switch (answer) {
            case spooler::Answer::ok:
                return {};
            case spooler::Answer::notAnswering:
                return silentText(name);
            case spooler::Answer::notFound:
                return missingPrinterText(name);
            case spooler::Answer::notAccepting:
                return QStringLiteral("列印機 %1 不接受列印工作, 列印失敗.").arg(name);
            case spooler::Answer::failed:
                break;
        }
        return QStringLiteral("無法列印到列印機 %1, 列印失敗.").arg(name);
    }

    QString listTrouble() override {
        return spooler::silent() ? silentText(QString()) : QString();
    }

  private:
    struct List {
        QStringList names;
        int defaultIndex = -1;
        spooler::Answer answer = spooler::Answer::ok;
    };
    static List list() {
        std::vector<std::string> names;
        List result;
        result.answer = spooler::destinations(names, result.defaultIndex);
        for (const std::string& name : names) result.names << QString::fromStdString(name);
        return result;
    }
    static QString silentText(const QString& name) {
        return name.isEmpty() ? QStringLiteral("列印系統沒有回應, 無法列印.")
                              : QStringLiteral("列印系統沒有回應, 無法列印到列印機 %1.").arg(name);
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
    if (!renderPdf(document, file, range)) {
        file.cancelWriting();
        return failure;
    }
    return file.commit() ? QString() : failure;
}

QString PagePrinter::printOn(const PrintDocument& document, const QString& printer, int first,
                             int last) {
    const int index = static_cast<int>(printerNames().indexOf(printer));
    if (index < 0) return missingPrinterText(printer);
    return print(document, index, first, last);
}

QString PagePrinter::defaultPrinterName() {
    const QStringList names = printerNames();
    const int index = defaultPrinterIndex();
    return index >= 0 && index < names.size() ? names[index] : QString();
}

QString missingPrinterText(const QString& printer) {
    return QStringLiteral("找不到列印機 %1, 沒有列印.").arg(printer);
}

PagePrinter& pagePrinter() {
    PagePrinter* printer = installedPagePrinter.load();
    return printer ? *printer : systemPagePrinter;
}

void setPagePrinter(PagePrinter* printer) { installedPagePrinter.store(printer); }
