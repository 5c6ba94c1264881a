// A shop for the tests of the layout windows (printing tests): the program's database opened
// in a folder of the test's own (its base folder) with no records, a printer list of two
// printers that records what it is given to print, the fake environment and the scripted
// modal runner.
#pragma once

// The engine's headers come before Qt's.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "fakeenvironment.h"
#include "printoutput.h"
#include "scriptedrunner.h"
#include "shareddialogs.h"

namespace layoutTest {

class RecordingPagePrinter : public PagePrinter {
  public:
    RecordingPagePrinter() { setPagePrinter(this); }
    ~RecordingPagePrinter() override { setPagePrinter(nullptr); }

    struct Job {
        int printer;
        QSizeF paper;
        std::vector<PrintOp> ops;  // of the first sheet
        int sheets = 1;
        QString pdf;  // the job as a PDF file, when pdfFolder is set
    };
    std::vector<Job> jobs;
    QString failure;  // what print answers; empty: the printer took the job
    int defaultPrinter = 1;  // -1: the system has no default printer
    QString pdfFolder;       // set: every job is also written there as job-N.pdf

    QStringList printerNames() override { return {"Office", "Receipt"}; }
    int defaultPrinterIndex() override { return defaultPrinter; }
    QString print(const PrintDocument& document, int printer, int first, int last) override {
        PageRange range = clampPageRange(document, first, last);
        if (!failure.isEmpty()) return failure;
        Job job{printer, document.paperSize(), document.pageOps(range.first),
                range.last - range.first + 1, {}};
        if (!pdfFolder.isEmpty()) {
            job.pdf = QStringLiteral("%1/job-%2.pdf").arg(pdfFolder).arg(jobs.size() + 1);
            const QString written = writePdf(document, job.pdf, range.first, range.last);
            if (!written.isEmpty()) return written;
        }
        jobs.push_back(std::move(job));
        return {};
    }
};

class LayoutShop : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's dialogs where the platform asks for one, as at start-up.
        installSharedDialogs();
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        database.baseFolder.clear();
        ASSERT_TRUE(database.open("Korvel"));
        base = QString::fromStdString(database.baseFolder);
    }

    void TearDown() override {
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        QDir::setCurrent(previousFolder);
    }

    QString pathOf(const QString& name) const { return QDir(base).filePath(name); }

    static bool writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir folder;
    QString previousFolder;
    QString base;
    FakeEnvironment env;
    RecordingPagePrinter printers;
    ScriptedRunner runner;
};

template <class T>
int countOf() {
    dbCursor<T> all;
    return all.select();
}

// The first text or text box that reads text on a recorded page; null when none.
inline const PrintOp* textOp(const std::vector<PrintOp>& ops, const QString& text) {
    for (const PrintOp& op : ops)
        if ((op.kind == PrintOpKind::text || op.kind == PrintOpKind::textBox) && op.text == text)
            return &op;
    return nullptr;
}

// The text reads text and starts at (x, y) mm on the recorded page ops.
#define EXPECT_TEXT_AT(ops, text, x, y)                                     \
    do {                                                                    \
        const QString text_ = (text);                                       \
        const PrintOp* found_ = layoutTest::textOp(ops, text_);             \
        ASSERT_NE(found_, nullptr) << text_.toStdString();                  \
        EXPECT_NEAR(found_->rect.left(), (x), 1e-6) << text_.toStdString(); \
        EXPECT_NEAR(found_->rect.top(), (y), 1e-6) << text_.toStdString();  \
    } while (0)

// The lines drawn on a recorded page.
inline std::vector<QLineF> lineOps(const std::vector<PrintOp>& ops) {
    std::vector<QLineF> lines;
    for (const PrintOp& op : ops)
        if (op.kind == PrintOpKind::line) lines.push_back(op.line);
    return lines;
}

// A product name of 60 Chinese characters, its own for every i: long enough to wrap in any
// document's name column.
inline QString longChineseName(int i) {
    static const QString characters = QStringLiteral(
        "特級高山烏龍茶葉禮盒裝附贈精美紫砂茶具組合臺灣阿里山凍頂手採春茶清香型真空包裝四兩"
        "罐每罐一百五十克限量珍藏版");
    const int turn = i % int(characters.size());
    return (characters.mid(turn) + characters.left(turn)).left(60);
}

// How many of lines (texts of the table's rows, in order) each recorded job holds, taken in
// order: a job's run ends at the first line it lacks. The runs add up to lines.size() only
// when every line was printed, once and in order.
inline std::vector<int> linesPerJob(const std::vector<RecordingPagePrinter::Job>& jobs,
                                    const QStringList& lines) {
    std::vector<int> runs;
    int next = 0;
    for (const RecordingPagePrinter::Job& job : jobs) {
        const int first = next;
        while (next < lines.size() && textOp(job.ops, lines[next])) ++next;
        runs.push_back(next - first);
    }
    return runs;
}

// The lowest edge of anything drawn on a recorded page, millimetres from the top.
inline double lowestInk(const std::vector<PrintOp>& ops) {
    double lowest = 0;
    for (const PrintOp& op : ops)
        lowest = std::max(lowest, op.kind == PrintOpKind::line ? std::max(op.line.y1(), op.line.y2())
                                                               : op.rect.bottom());
    return lowest;
}

// Whether text, written in op's font, is whole in op's box: on one line within its width, or,
// in a box that wraps, in lines within its height (at least the one line a box is for).
// A text with no place to break a line (a barcode, an amount) must fit the width whatever
// the box does: wrapped, it runs over the edge and is cut there.
inline bool wholeInItsBox(const PrintOp& op) {
    PrintDocument measure;
    PrintCanvas& canvas = measure.canvas();
    canvas.setFont(op.font);
    const double width = canvas.textWidth(op.text);
    if (width <= op.rect.width() + 1e-6) return true;
    if (!op.wordWrap || !op.text.contains(QRegularExpression(QStringLiteral("[\\s\\x{3000}-\\x{9fff}]"))))
        return false;
    const double room = std::max(op.rect.height(), canvas.textHeight(op.text)) + 1e-6;
    return canvas.wrappedTextHeight(op.text, op.rect.width()) <= room;
}

// Everything drawn on a recorded page lies inside area (the paper, a label) and every text box
// holds its text whole (wholeInItsBox); texts written on a line are as wide as their text.
inline void expectWholeInside(const std::vector<PrintOp>& ops, const QRectF& area) {
    const QRectF within = area.adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
    for (const PrintOp& op : ops) {
        // By the corners: a line's or a rule's box has no width or no height, which QRectF
        // does not count as inside anything.
        const QRectF shape =
            op.kind == PrintOpKind::line ? QRectF(op.line.p1(), op.line.p2()).normalized() : op.rect;
        const bool inside = within.contains(shape.topLeft()) && within.contains(shape.bottomRight());
        EXPECT_TRUE(inside)
            << op.text.toStdString() << " at " << shape.left() << "," << shape.top() << " "
            << shape.width() << "x" << shape.height();
        if (op.kind == PrintOpKind::textBox && !op.text.isEmpty()) {
            EXPECT_TRUE(wholeInItsBox(op))
                << op.text.toStdString() << " cut by its box of " << op.rect.width() << "x"
                << op.rect.height() << " mm";
        }
    }
}

// A document printed as jobs of one sheet each, everything on every sheet whole and inside
// the paper, and each of texts on one of the sheets.
inline void expectSheetsWholeWith(const std::vector<RecordingPagePrinter::Job>& jobs,
                                  const QStringList& texts) {
    ASSERT_FALSE(jobs.empty());
    for (const RecordingPagePrinter::Job& job : jobs) {
        EXPECT_EQ(job.sheets, 1);
        expectWholeInside(job.ops, QRectF(QPointF(0, 0), job.paper));
    }
    for (const QString& text : texts)
        EXPECT_TRUE(std::any_of(jobs.begin(), jobs.end(), [&](const RecordingPagePrinter::Job& job) {
            return textOp(job.ops, text) != nullptr;
        })) << text.toStdString();
}

// Shows window as a user opens it, saves a picture of the whole screen to path and checks
// that the window lies on the screen whole.
inline void grabScreen(QWidget& window, const QString& path) {
    window.show();
    window.activateWindow();
    QTest::qWait(300);
    QScreen* screen = window.screen();
    EXPECT_TRUE(screen->availableGeometry().contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    EXPECT_TRUE(screen->grabWindow(0).save(path, "PNG")) << path.toStdString();
}

// One word of a PDF as pdftotext reads it back: its text and its box in millimetres.
struct PdfWord {
    QString text;
    QRectF box;
};

// The words of every page of a PDF file (pdftotext -bbox), in reading order. Qt maps
// glyphs Chinese characters share with the Kangxi radicals back to the radicals;
// compatibility normalisation undoes that.
inline std::vector<std::vector<PdfWord>> pdfWords(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!tool.waitForFinished(60000)) return {};
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    const double mmPerPoint = 25.4 / 72;
    static const QRegularExpression word(QStringLiteral(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    std::vector<std::vector<PdfWord>> pages;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty()) continue;
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        pages.back().push_back({m.captured(5).normalized(QString::NormalizationForm_KC),
                                QRectF(topLeft * mmPerPoint, bottomRight * mmPerPoint)});
    }
    return pages;
}

// The widths of a grid's ColWidth rows by column.
inline std::vector<int> columnWidthsOf(int grid) {
    std::vector<int> widths;
    const std::string condition = "type=" + std::to_string(grid) + " order by col";
    dbCursor<ColWidth> rows;
    if (rows.select(condition.c_str()) > 0) {
        do widths.push_back(rows.get()->width);
        while (rows.next());
    }
    return widths;
}

// The bytes of a stored byte array.
inline QByteArray bytesOf(const dbArray<signed char>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.elements()), qsizetype(a.length()));
}

}  // namespace layoutTest
