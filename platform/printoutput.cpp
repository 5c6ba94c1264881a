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

// Pages drawn one after the other into a PDF written to a device as they come: the writer
// puts each page out when the next one starts, so a long document is never held whole.
class PdfPages {
  public:
    PdfPages(const PrintDocument& document, QIODevice& device) : writer(&device) {
        writer.setTitle(document.title());
        writer.setCreator(QStringLiteral("Korvel"));
        writer.setPageLayout(printPageLayout(document));
        started = painter.begin(&writer);
        dotsPerMm = writer.resolution() / 25.4;
    }
    // False when the writer could not start.
    bool usable() const { return started; }
    void add(const PrintDocument& document, int page) {
        if (pages++ > 0) writer.newPage();
        renderPage(painter, document, page, dotsPerMm);
    }
    int count() const { return pages; }
    // Writes the end of the file; false when that failed.
    bool end() { return painter.end(); }

  private:
    QPdfWriter writer;
    QPainter painter;
    bool started = false;
    double dotsPerMm = 1;
    int pages = 0;
};

// Draws the pages of range into a PDF written to device. False when the writer cannot start.
bool renderPdf(const PrintDocument& document, QIODevice& device, PageRange range) {
    PdfPages pdf(document, device);
    if (!pdf.usable()) return false;
    for (int page = range.first; page <= range.last; ++page) pdf.add(document, page);
    return pdf.end();
}

// What the user is told of a spooler's answer to a job on printer name.
QString silentText(const QString& name) {
    return name.isEmpty() ? QStringLiteral("列印系統沒有回應, 無法列印.")
                          : QStringLiteral("列印系統沒有回應, 無法列印到列印機 %1.").arg(name);
}

QString answerText(spooler::Answer answer, const QString& name) {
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

// The bytes of a job's document on their way to the spooler: gathered into pieces of a few
// tens of kilobytes and sent as each piece fills.
class SpoolerDevice : public QIODevice {
  public:
    explicit SpoolerDevice(spooler::Submission& job) : job(job) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    // Sends what is gathered; false once the spooler stopped taking the document.
    bool flushPiece() {
        if (taking && !piece.isEmpty()) taking = job.write(piece.constData(), std::size_t(piece.size()));
        piece.clear();
        return taking;
    }
    bool takes() const { return taking; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!taking) return -1;
        piece.append(data, size);
        if (piece.size() >= pieceBytes && !flushPiece()) return -1;
        return size;
    }

  private:
    static constexpr qsizetype pieceBytes = 64 * 1024;
    spooler::Submission& job;
    QByteArray piece;
    bool taking = true;
};

// A job of the system's spooler: its PDF drawn page by page straight into the spooler.
class SpoolerJob : public PageJob {
  public:
    explicit SpoolerJob(QString printer) : name(std::move(printer)) {}

    // Creates the job, held, before any page is drawn.
    QString open(const PrintDocument& document) {
        const QSizeF paper = document.paperSize();
        spooler::Options options;
        if (pwg_media_t* media = pwgMediaForSize(int(std::lround(paper.width() * 100)),
                                                 int(std::lround(paper.height() * 100))))
            options.emplace_back("media", media->pwg);
        const QString title =
            document.title().isEmpty() ? QStringLiteral("Korvel") : document.title();
        const spooler::Answer answer = submission.open(name.toStdString(), title.toStdString(),
                                                       "application/pdf", options);
        if (answer != spooler::Answer::ok) return answerText(answer, name);
        device = std::make_unique<SpoolerDevice>(submission);
        pdf = std::make_unique<PdfPages>(document, *device);
        if (!pdf->usable()) return QStringLiteral("無法列印到列印機 %1.").arg(name);
        return {};
    }

    QString addPage(const PrintDocument& document, int page) override {
        pdf->add(document, page);
        return device->takes() ? QString() : stoppedText();
    }

    QString finish() override {
        const bool whole = pdf->count() > 0 && pdf->end() && device->flushPiece();
        pdf.reset();
        const spooler::Answer answer = submission.finish();
        if (!whole && (answer == spooler::Answer::ok || answer == spooler::Answer::failed))
            return stoppedText();
        return answerText(answer, name);
    }

    Progress progress() override {
        spooler::JobProgress where = spooler::JobProgress::waiting;
        // A spooler that does not answer is taken as still printing: the run waits for it,
        // and 取消 gives up.
        if (spooler::jobProgress(submission.jobId(), where) != spooler::Answer::ok)
            return Progress::waiting;
        switch (where) {
            case spooler::JobProgress::printed:
                return Progress::printed;
            case spooler::JobProgress::dropped:
                return Progress::dropped;
            case spooler::JobProgress::waiting:
                break;
        }
        return Progress::waiting;
    }

  private:
    QString stoppedText() const {
        if (spooler::silent()) return silentText(name);
        return QStringLiteral("無法列印到列印機 %1, 列印失敗.").arg(name);
    }

    QString name;
    spooler::Submission submission;
    std::unique_ptr<SpoolerDevice> device;
    std::unique_ptr<PdfPages> pdf;  // drawn last, ended first
};

// The system's printers are CUPS queues. A document goes to the queue as the PDF the preview
// would save, with its paper named, so that the spooler's own answer to the job (a queue that
// refuses jobs, a queue that is gone, a spooler that is silent) comes back to the user. The
// PDF goes to the spooler as its pages are drawn.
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
        QString failure;
        std::unique_ptr<PageJob> job = openJob(document, name, failure);
        if (!job) return failure;
        for (int page = range.first; page <= range.last; ++page) {
            failure = job->addPage(document, page);
            if (!failure.isEmpty()) return failure;
        }
        return job->finish();
    }

    std::unique_ptr<PageJob> openJob(const PrintDocument& document, const QString& name,
                                     QString& failure) override {
        auto job = std::make_unique<SpoolerJob>(name);
        failure = job->open(document);
        if (!failure.isEmpty()) return nullptr;
        return job;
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
};

// A job of a printer that takes whole ranges only (printOn): the range of the pages added,
// handed over at the finish.
class GatheredJob : public PageJob {
  public:
    GatheredJob(PagePrinter& printer, QString name) : printer(printer), name(std::move(name)) {}
    QString addPage(const PrintDocument& document, int page) override {
        if (first < 0) first = page;
        last = page;
        taken = &document;
        return {};
    }
    QString finish() override {
        if (!taken) return QStringLiteral("沒有可以列印的頁.");
        return printer.printOn(*taken, name, first, last);
    }

  private:
    PagePrinter& printer;
    QString name;
    const PrintDocument* taken = nullptr;
    int first = -1;
    int last = -1;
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

std::unique_ptr<PageJob> PagePrinter::openJob(const PrintDocument&, const QString& printer,
                                              QString& failure) {
    if (!printerNames().contains(printer)) {
        failure = missingPrinterText(printer);
        return nullptr;
    }
    failure.clear();
    return std::make_unique<GatheredJob>(*this, printer);
}

QString findPrinter(const QString& chosen, QString& failure, const QString& noPrinterText) {
    PagePrinter& printers = pagePrinter();
    failure.clear();
    if (chosen.isEmpty()) {
        QString name = printers.defaultPrinterName();
        if (!name.isEmpty()) return name;
        const QString trouble = printers.listTrouble();
        failure = trouble.isEmpty() ? noPrinterText : trouble;
        return {};
    }
    if (printers.printerNames().contains(chosen)) return chosen;
    // A list left empty by a print system that does not answer says nothing of the printer.
    failure = printers.listTrouble().isEmpty() ? missingPrinterText(chosen) : silentText(chosen);
    return {};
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
