// Tests of the print preview window: the report header and the grid as they land on the
// pages (millimetres checked), the page navigation, zoom, printing a range and the exports,
// driven headless through the scripted modal runner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "fakeenvironment.h"
#include "gridreport.h"
#include "numbertext.h"
#include "printoutput.h"
#include "printpreviewform.h"
#include "savedialog.h"
#include "scriptedrunner.h"
#include "ui/stringgridview.h"

namespace printPreviewFormTest {

class FakePagePrinter : public PagePrinter {
  public:
    // While it lives, this object is the registered page printer, and it hands itself back to
    // nullptr when destroyed. Each fixture builds a fresh one, so every test starts with an empty
    // job list.
    FakePagePrinter() { setPagePrinter(this); }
    ~FakePagePrinter() override { setPagePrinter(nullptr); }

    // One recorded print: the chosen printer index, the first and last pages after clamping
    // (zero-based), and the ops of the first printed page, so a test can inspect what landed on
    // paper.
    struct Job {
        int printer, first, last;
        std::vector<PrintOp> firstPage;
    };
    std::vector<Job> jobs;

    // Two printers with index 1 as the default, so a form that preselects the default shows
    // "Counter", as PrintsTheTypedRangeOnTheChosenPrinter checks.
    QStringList printerNames() override { return {"Office", "Counter"}; }
    int defaultPrinterIndex() override { return 1; }
    // The range is clamped through clampPageRange before it is recorded, so a job holds the pages
    // the document would really print. The empty string returned is what printPicture hands back
    // in the test below.
    QString print(const PrintDocument& document, int printer, int first, int last) override {
        PageRange range = clampPageRange(document, first, last);
        jobs.push_back({printer, range.first, range.last, document.pageOps(range.first)});
        return {};
    }
};

// Each test gets its own printer, runner and environment. Modal windows, messages and
// confirmations are queued on the runner before the call that opens them.
class PrintPreviewFormTest : public ::testing::Test {
  protected:
    FakePagePrinter printers;
    ScriptedRunner runner;
    FakeEnvironment environment;
};

// A list grid as the list windows hand it over: a hidden identifier column, a caption row
// and rows of a code, a name and two amounts.
void fillGrid(StringGrid& grid, int dataRows, int idWidth = 1, int fixedRows = 1) {
    // Five columns, with column 0 the identifier column. Its width decides whether it prints: 1 px
    // and 4 px are left out, while 5 px is printed, as the tests below show.
    grid.setColCount(5);
    // Row 0 holds the captions, so the grid has one more row than dataRows. With fixedRows 0 that
    // row is drawn as an ordinary row.
    grid.setRowCount(dataRows + 1);
    grid.setFixedRows(fixedRows);
    QFont font(QStringLiteral("新細明體"));
    font.setPixelSize(16);
    grid.setFont(font);
    // Columns 1 to 4 add up to 460 px, so with the default idWidth of 1 the grid is 461 px wide,
    // the figure the landscape threshold tests use.
    int widths[] = {idWidth, 100, 150, 120, 90};
    for (int c = 0; c < 5; ++c) grid.setColWidth(c, widths[c]);
    grid.setRowCells(0, {"", "貨號", "貨名", "數量", "金額"});
    // Row 1 gives "1001", "0001", "貨品1", "1", "3.50". Row 7 gives quantity "0" because of r % 7.
    // The code is zero-padded to four digits, so row 3000 prints "3000".
    for (int r = 1; r <= dataRows; ++r)
        grid.setRowCells(r, {QString::number(1000 + r), QStringLiteral("%1").arg(r, 4, 10, QChar('0')),
                             QStringLiteral("貨品%1").arg(r), QString::number(r % 7),
                             QStringLiteral("%1.50").arg(r * 3)});
}

// One placed text with its rectangle in millimetres. op gives the tests the font, alignment, pen
// and brush the text was drawn with.
struct Placed {
    QString text;
    QRectF rect;
    const PrintOp* op;
};

// Collects the text and text-box ops of one page in drawing order and skips lines and pictures.
// Callers index by position (front(), [i], [4]), so the order matters.
std::vector<Placed> texts(const PrintDocument& document, int page) {
    std::vector<Placed> placed;
    for (const PrintOp& op : document.pageOps(page))
        if (op.kind == PrintOpKind::text || op.kind == PrintOpKind::textBox)
            placed.push_back({op.text, op.rect, &op});
    return placed;
}

// Matches the text exactly and returns the earliest drawn match. Returns nullptr when nothing
// matches, which tests use to prove a text is absent.
const Placed* find(const std::vector<Placed>& placed, const QString& text) {
    for (const Placed& p : placed)
        if (p.text == text) return &p;
    return nullptr;
}

// The text placed with its top at top: texts repeat down a column (the quantities), so a
// cell is told by its text and its row's top together.
const Placed* findAt(const std::vector<Placed>& placed, const QString& text, double top) {
    // The 1e-9 tolerance only absorbs floating error, so tops must come from the same conversion
    // to match.
    for (const Placed& p : placed)
        if (p.text == text && std::abs(p.rect.top() - top) < 1e-9) return &p;
    return nullptr;
}

// One grid row is 24 px at 96 px per inch: 24 × 25.4 / 96 = 6.35 mm.
constexpr double rowMm = 24 * 25.4 / 96;

TEST_F(PrintPreviewFormTest, ReportHeaderDrawsTheLinesGivenAndItsRules) {
    const QString title = QStringLiteral("翠鳶科技公司");
    const QString list = QStringLiteral("銷售貨品列表");
    const QString range = QStringLiteral("由01/01/2024至31/01/2024   總數量: 5   總金額: 100.00");
    // Each case lists the expected header lines with their tops in px, and the y in px of the
    // first of the two rules. The second rule lies 5 px lower.
    struct Case {
        const char* name;
        QString subtitle, subtitle2;
        bool landscape;
        std::vector<std::pair<QString, int>> lines;  // text and top in px
        // "blank subtitles" shows that whitespace-only subtitles count as absent. "second subtitle
        // alone" shows the second line keeps its own 100 px top when the first is missing.
        int rule;
    } cases[] = {
        {"title only", "", "", false, {{title, 50}}, 80},
        {"blank subtitles", "   ", " ", false, {{title, 50}}, 80},
        {"subtitle", list, "", false, {{title, 50}, {list, 75}}, 100},
        {"both subtitles", list, range, false, {{title, 50}, {list, 75}, {range, 100}}, 120},
        {"second subtitle alone", "", range, false, {{title, 50}, {range, 100}}, 80},
        {"landscape", list, "", true, {{title, 50}, {list, 75}}, 100},
    };
    for (const Case& c : cases) {
        // A fresh form per case, so no ops from an earlier case stay on page 0.
        TPrintPreviewForm form(nullptr);
        // Landscape is set before the header is drawn because the page width it changes decides
        // both the centring and the right end of the rules.
        form.GmPreview1->setLandscape(c.landscape);
        form.drawReportHeader(title, c.subtitle, c.subtitle2);
        const double pageWidth = form.GmPreview1->pageWidth();

        std::vector<Placed> placed = texts(*form.GmPreview1, 0);
        ASSERT_EQ(placed.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const auto& [text, top] = c.lines[i];
            EXPECT_EQ(placed[i].text, text) << c.name;
            EXPECT_NEAR(placed[i].rect.top(), pixelsToMm(top), 1e-9) << c.name;
            EXPECT_NEAR(placed[i].rect.center().x(), pageWidth / 2, pixelsToMm(1)) << c.name;
            // Font sizes by line: 18 pt for the title, 14 pt for the first subtitle, 12 pt for the
            // second.
            double size = text == title ? 18 : text == list ? 14 : 12;
            EXPECT_EQ(placed[i].op->font.pointSizeF(), size) << c.name;
        }

        std::vector<QLineF> rules;
        for (const PrintOp& op : form.GmPreview1->pageOps(0))
            if (op.kind == PrintOpKind::line) rules.push_back(op.line);
        // The rules end 50 px in from the right edge: the page width is converted to px, truncated
        // by int, then reduced by 50. For example, a 210 mm page gives 793.7 px, then 793, then
        // 743.
        const int right = int(mmToPixels(pageWidth)) - 50;
        ASSERT_EQ(rules.size(), 2u) << c.name;
        for (int i = 0; i < 2; ++i) {
            // Each rule is horizontal (y1 equals y2), starts at 50 px, and the pair sits at c.rule
            // and c.rule + 5 px.
            EXPECT_NEAR(rules[i].y1(), pixelsToMm(c.rule + 5 * i), 1e-9) << c.name;
            EXPECT_NEAR(rules[i].y2(), pixelsToMm(c.rule + 5 * i), 1e-9) << c.name;
            EXPECT_NEAR(rules[i].x1(), pixelsToMm(50), 1e-9) << c.name;
            EXPECT_NEAR(rules[i].x2(), pixelsToMm(right), 1e-9) << c.name;
        }
    }
}

TEST_F(PrintPreviewFormTest, GridFlowsOverPagesWithoutItsHiddenColumn) {
    // Runs the same layout with a caption row and without one, because the carry-over to page 2
    // differs.
    for (int fixedRows : {1, 0}) {
        SCOPED_TRACE(fixedRows ? "with a caption row" : "without a fixed row");
        TPrintPreviewForm form(nullptr);
        StringGrid grid;
        // idWidth 4 keeps column 0 narrow enough to be left out of the print.
        fillGrid(grid, 100, 4, fixedRows);
        form.drawReportHeader(QStringLiteral("翠鳶科技公司"), QStringLiteral("銷售貨品列表"), "");
        // Column 2 is passed as the last text column; the alignment check below shows that later
        // columns are right-aligned.
        form.printGrid(50, 130, grid, 2);
        PrintPreview& pages = *form.GmPreview1;

        // printGrid must leave the caller's column widths as they were.
        EXPECT_EQ(grid.colWidth(0), 4) << "the caller's grid keeps its width";
        const double top = pixelsToMm(130);
        // Rows must end above this limit: the 297 mm page height less 5 mm less the footer height.
        const double limit = 297 - 5 - pages.footerHeight();
        // Whole rows that fit on page 1 from 130 px (34.396 mm). With a 10 mm footer, for example:
        // (282 − 34.396) / 6.35 = 38.99, so 38 rows.
        const int firstPageRows = int((limit - top) / rowMm);
        ASSERT_GE(pages.pageCount(), 3);

        // Page 1: rows from 130 px down, columns from 50 px, the hidden column left out.
        std::vector<Placed> first = texts(pages, 0);
        // "1001" is row 1's identifier; its absence proves column 0 was not printed.
        EXPECT_EQ(find(first, "1001"), nullptr);
        const double left = pixelsToMm(50);
        // Indexed by grid column, with entry 0 unused. Each printed column starts at 50 px plus
        // the widths of the printed columns before it: 100, 100 + 150 = 250, 250 + 120 = 370.
        const double columnLeft[] = {0, left, left + pixelsToMm(100), left + pixelsToMm(250),
                                     left + pixelsToMm(370)};
        // Checks the caption (or first) row, the next row and the last row that fits on page 1.
        for (int r : {0, 1, firstPageRows - 1}) {
            for (int c = 1; c < 5; ++c) {
                // Row r is expected exactly r rows below top, which catches any gap or drift
                // between rows.
                const Placed* cell = findAt(first, grid.cell(c, r), top + r * rowMm);
                ASSERT_NE(cell, nullptr) << "row " << r << " column " << c << " not at its row's top";
                EXPECT_NEAR(cell->rect.left(), columnLeft[c], 1e-9);
                EXPECT_NEAR(cell->rect.height(), rowMm, 1e-9);
                // Columns after the last text column are right-aligned and centred.
                Qt::Alignment expected = c > 2 ? (Qt::AlignRight | Qt::AlignVCenter)
                                               : (Qt::AlignLeft | Qt::AlignTop);
                EXPECT_EQ(cell->op->alignment, expected) << "column " << c;
                EXPECT_EQ(cell->op->pen.color(), QColor(Qt::white));
                // Only rows inside the fixed rows get the light grey brush, so the caption row is
                // shaded only when fixedRows is 1.
                EXPECT_EQ(cell->op->brush.color(), r < fixedRows ? QColor(0xf0, 0xf0, 0xf0)
                                                                 : QColor(Qt::white));
            }
        }
        // Row firstPageRows is the first that does not fit; its name must not be on page 1.
        EXPECT_EQ(find(first, grid.cell(2, firstPageRows)), nullptr);

        // Page 2: 15 mm from the top, the caption row first when the grid has one.
        std::vector<Placed> second = texts(pages, 1);
        const Placed* firstCell = &second.front();
        const Placed* nextRow = find(second, grid.cell(2, firstPageRows));
        ASSERT_NE(nextRow, nullptr);
        // With a caption row, page 2 repeats the first caption before any data. Without one, page
        // 2 starts with the code of the first row carried over.
        EXPECT_EQ(firstCell->text, fixedRows ? QStringLiteral("貨號") : grid.cell(1, firstPageRows));
        EXPECT_NEAR(firstCell->rect.top(), 15, 1e-9);
        // Continuation pages start at 15 mm. The carried row sits one row lower when the caption
        // is repeated above it.
        EXPECT_NEAR(nextRow->rect.top(), fixedRows ? 15 + rowMm : 15, 1e-9);

        // The last row's bottom, in px, for the callers that write under the grid.
        const Placed* last = find(texts(pages, pages.pageCount() - 1), grid.cell(2, 100));
        ASSERT_NE(last, nullptr);
        // lastRowBottom is in px: the bottom in mm is rounded to 0.01 mm, converted, then
        // truncated. For example, 100.004 mm gives 100.00 mm, then 377.95 px, then 377.
        EXPECT_EQ(form.lastRowBottom, int(mmToPixels(std::llround(last->rect.bottom() * 100) / 100.0)));
        // No text on any page may reach below the printable limit.
        for (int page = 0; page < pages.pageCount(); ++page)
            for (const Placed& p : texts(pages, page))
                EXPECT_LE(p.rect.bottom(), limit + 1e-9) << "page " << page + 1;
    }
}

TEST_F(PrintPreviewFormTest, EveryColumnIsLeftAlignedWithoutALastTextColumnAndWideIdsPrint) {
    TPrintPreviewForm form(nullptr);
    StringGrid grid;
    // A 5 px identifier column and no last text column (-1).
    fillGrid(grid, 3, 5);
    form.printGrid(50, 130, grid, -1);
    std::vector<Placed> placed = texts(*form.GmPreview1, 0);
    ASSERT_NE(find(placed, "1001"), nullptr) << "a column 0 of 5 px is printed";
    // With no last text column, every printed cell is left- and top-aligned, the identifier
    // included.
    for (const Placed& p : placed) EXPECT_EQ(p.op->alignment, Qt::AlignLeft | Qt::AlignTop);
}

// Landscape is chosen only when the total column width is strictly above the threshold.
TEST_F(PrintPreviewFormTest, LandscapeOnlyAboveTheListsThreshold) {
    struct Case {
        int width, threshold;
        bool landscape;
    } cases[] = {{700, 700, false}, {701, 700, true}, {701, 701, false}, {702, 701, true}};
    for (const Case& c : cases) {
        TPrintPreviewForm form(nullptr);
        StringGrid grid;
        grid.setColCount(3);
        grid.setColWidth(0, 1);
        grid.setColWidth(1, 300);
        // The third column takes the rest, so the widths add up to c.width exactly: 1 + 300 +
        // (width − 301).
        grid.setColWidth(2, c.width - 301);
        form.landscapeAbove(grid, c.threshold);
        EXPECT_EQ(form.GmPreview1->landscape(), c.landscape) << c.width << " / " << c.threshold;
    }
}

TEST_F(PrintPreviewFormTest, ListWindowsOfTheShellPrintThroughTheInstalledPreview) {
    // showGridReport goes through the preview installed here; setGridReportPreview(nullptr) at the
    // end takes it off again.
    installGridReportPreview();
    StringGrid grid;
    fillGrid(grid, 3);
    GridReport report;
    report.title = QStringLiteral("翠鳶科技公司");
    report.subtitle = QStringLiteral("員工列表");
    report.grid = &grid;
    report.y = 150;
    report.lastTextCol = 2;
    report.landscapeThreshold = 461;  // the grid's columns add up to 461 px
    bool committed = false;
    // beforeShow has to run before the preview window appears, and the scripted handler checks
    // that it did.
    report.beforeShow = [&] { committed = true; };
    // Queued before showGridReport, which stays in the modal window until Button1 ends it; this
    // handler runs while the window is shown.
    runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& preview) {
        EXPECT_TRUE(committed) << "the caller's step before the window shows";
        EXPECT_FALSE(preview.GmPreview1->landscape());
        std::vector<Placed> placed = texts(*preview.GmPreview1, 0);
        ASSERT_NE(find(placed, QStringLiteral("員工列表")), nullptr);
        const Placed* code = find(placed, QStringLiteral("0001"));
        ASSERT_NE(code, nullptr);
        EXPECT_NEAR(code->rect.left(), pixelsToMm(50), 1e-9);
        // The code "0001" lies one row below y 150 because the caption row takes the first row
        // there.
        EXPECT_NEAR(code->rect.top(), pixelsToMm(150) + rowMm, 1e-9);
        EXPECT_EQ(find(placed, QStringLiteral("1001")), nullptr);
        // "3.50" is in column 4, after lastTextCol 2, so it is right-aligned and vertically
        // centred.
        EXPECT_EQ(find(placed, QStringLiteral("3.50"))->op->alignment, Qt::AlignRight | Qt::AlignVCenter);
        preview.Button1->click();
    });
    showGridReport(nullptr, report);

    // The same report again with the threshold one below the 461 px total, which tips it to
    // landscape.
    report.landscapeThreshold = 460;
    runner.expect<TPrintPreviewForm>([](TPrintPreviewForm& preview) {
        EXPECT_TRUE(preview.GmPreview1->landscape());
        preview.Button1->click();
    });
    showGridReport(nullptr, report);
    setGridReportPreview(nullptr);
}

TEST_F(PrintPreviewFormTest, ReportLinesStandAboveTheGridAndUnderItsLastPage) {
    installGridReportPreview();
    StringGrid grid;
    // 60 rows from y 180 under the header take exactly two pages.
    fillGrid(grid, 60);  // two pages
    GridReport report;
    report.title = QStringLiteral("翠鳶科技公司");
    report.subtitle = QStringLiteral("退貨表格");
    report.grid = &grid;
    report.y = 180;
    // Each entry gives x, y and text in px on the first page; the checks below confirm left 50 /
    // top 130 and left 60.
    report.linesAbove = {{50, 130, QStringLiteral("日期: 2026/03/05")}, {60, 150, QStringLiteral("客戶: 陳大文")}};
    // These y values count from lastRowBottom, so the lines follow the grid's last row on its last
    // page.
    report.linesBelow = {{50, 50, QStringLiteral("備註:")}, {50, 75, QStringLiteral("包裝破損")}};
    runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& preview) {
        ASSERT_EQ(preview.GmPreview1->pageCount(), 2);
        const std::vector<Placed> first = texts(*preview.GmPreview1, 0);
        const Placed* date = find(first, QStringLiteral("日期: 2026/03/05"));
        ASSERT_NE(date, nullptr);
        EXPECT_NEAR(date->rect.left(), pixelsToMm(50), 1e-9);
        EXPECT_NEAR(date->rect.top(), pixelsToMm(130), 1e-9);
        EXPECT_EQ(date->op->font.pointSizeF(), 14);
        const Placed* customer = find(first, QStringLiteral("客戶: 陳大文"));
        ASSERT_NE(customer, nullptr);
        EXPECT_NEAR(customer->rect.left(), pixelsToMm(60), 1e-9);
        // Nothing from linesBelow may appear on page 1, since the grid continues onto page 2.
        EXPECT_EQ(find(first, QStringLiteral("備註:")), nullptr) << "the remark follows the last row";
        const std::vector<Placed> last = texts(*preview.GmPreview1, 1);
        const Placed* heading = find(last, QStringLiteral("備註:"));
        const Placed* note = find(last, QStringLiteral("包裝破損"));
        const Placed* lastRow = find(last, QStringLiteral("0060"));
        ASSERT_NE(heading, nullptr);
        ASSERT_NE(note, nullptr);
        ASSERT_NE(lastRow, nullptr);
        EXPECT_NEAR(heading->rect.top(), pixelsToMm(preview.lastRowBottom + 50), 1e-9);
        EXPECT_NEAR(note->rect.top(), pixelsToMm(preview.lastRowBottom + 75), 1e-9);
        // lastRowBottom is truncated to whole px, so it may sit up to about 0.3 mm above the last
        // row's bottom.
        EXPECT_NEAR(pixelsToMm(preview.lastRowBottom), lastRow->rect.top() + rowMm, 0.3);
        preview.Button1->click();
    });
    showGridReport(nullptr, report);
    setGridReportPreview(nullptr);
}

TEST_F(PrintPreviewFormTest, NavigatesThePagesAndJumpsToATypedPage) {
    TPrintPreviewForm form(nullptr);
    StringGrid grid;
    fillGrid(grid, 100);
    form.drawReportHeader(QStringLiteral("翠鳶科技公司"), QStringLiteral("銷售貨品列表"), "");
    form.printGrid(50, 130, grid, 2);
    // 100 rows from 130 px under a one-subtitle header make exactly three pages.
    ASSERT_EQ(form.GmPreview1->pageCount(), 3);

    // Returns the enabled state of first, previous, next and last, in that order.
    auto buttons = [&] {
        return std::vector<bool>{form.uFirst->isEnabled(), form.uPrevious->isEnabled(),
                                 form.uNext->isEnabled(), form.uLast->isEnabled()};
    };
    // currentPage is zero-based, while the status text shows the one-based page.
    auto shows = [&](int page) {
        EXPECT_EQ(form.GmPreview1->currentPage(), page - 1);
        EXPECT_EQ(form.StatusBar1Panels[1]->text(), QStringLiteral("第 %1 頁").arg(page));
    };
    // Types a page into fromPage and presses Return. A numeric entry is left selected afterwards;
    // a non-numeric one leaves no selection.
    auto typePage = [&](const QString& text) {
        form.fromPage->setText(text);
        QTest::keyClick(form.fromPage, Qt::Key_Return);
        bool isNumber = false;
        text.toInt(&isNumber);
        EXPECT_EQ(form.fromPage->selectedText(), isNumber ? text : QString()) << "selected after Enter";
    };
    // Two messages are queued in order, for "0" and for "9". Typing "三" queues none and leaves the
    // page unchanged.
    runner.expectMessage(QStringLiteral("頁數不能少過零."));
    runner.expectMessage(QStringLiteral("頁數不能太過總頁數."));
    runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& shown) {
        EXPECT_EQ(shown.StatusBar1Panels[0]->text(), QStringLiteral("總 3 頁"));
        // toPage is prefilled with the page count.
        EXPECT_EQ(shown.toPage->text(), "3");
        shows(1);
        // On page 1 only next and last are enabled; on the last page only first and previous.
        EXPECT_EQ(buttons(), (std::vector<bool>{false, false, true, true}));
        QTest::mouseClick(shown.uNext, Qt::LeftButton);
        shows(2);
        EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, true}));
        QTest::mouseClick(shown.uLast, Qt::LeftButton);
        shows(3);
        EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false}));
        QTest::mouseClick(shown.uPrevious, Qt::LeftButton);
        shows(2);
        QTest::mouseClick(shown.uFirst, Qt::LeftButton);
        shows(1);

        typePage("0");
        shows(1);
        typePage("9");
        shows(1);
        typePage("3");
        shows(3);
        EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false}));
        typePage("三");
        shows(3);
        QTest::mouseClick(shown.Button1, Qt::LeftButton);
    });
    // Button1 ends the modal loop with mrCancel.
    EXPECT_EQ(form.showModal(), mrCancel);
}

// A long grid is laid out in a pass that shows its progress and lets the windows repaint
// between its steps; Esc or 取消 on the progress stops it and nothing is shown. Left alone,
// the preview pages through it, drawing each page as it is shown.
TEST_F(PrintPreviewFormTest, LongGridIsLaidOutInStepsThatEscOrCancelStops) {
    installGridReportPreview();
    // Lowered so that the 3000 rows go through the stepped layout with progress; it is set back to
    // 20000 at the end.
    TPrintPreviewForm::setProgressAboveRows(100);
    StringGrid grid;
    fillGrid(grid, 3000);
    GridReport report;
    report.title = QStringLiteral("翠鳶科技公司");
    report.subtitle = QStringLiteral("銷售詳表");
    report.grid = &grid;
    enum class Stop { escape, cancelButton, none };
    for (Stop stop : {Stop::escape, Stop::cancelButton, Stop::none}) {
        SCOPED_TRACE(int(stop));
        bool sawProgress = false;
        // Fires once the layout lets events run. It finds the visible progress dialog and stops it
        // with Esc or with the "取消 Esc" button, or only notes that it appeared.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<QProgressDialog*>(w);
                if (!progress || !progress->isVisible()) continue;
                sawProgress = true;
                if (stop == Stop::escape) QTest::keyClick(progress, Qt::Key_Escape);
                if (stop == Stop::cancelButton)
                    for (QPushButton* b : progress->findChildren<QPushButton*>())
                        if (b->text() == QStringLiteral("取消 Esc")) b->click();
            }
        });
        // A preview is expected only when nothing is stopped; a stopped layout shows no window.
        if (stop == Stop::none)
            runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& shown) {
                const int pages = shown.GmPreview1->pageCount();
                EXPECT_GT(pages, 60);
                EXPECT_EQ(shown.StatusBar1Panels[0]->text(), QStringLiteral("總 %1 頁").arg(pages));
                QTest::mouseClick(shown.uLast, Qt::LeftButton);
                EXPECT_EQ(shown.StatusBar1Panels[1]->text(), QStringLiteral("第 %1 頁").arg(pages));
                const std::vector<PrintOp> last = shown.GmPreview1->operations(pages - 1);
                ASSERT_FALSE(last.empty());
                // The last op on the last page is the footer, whose total and current page are
                // equal there.
                EXPECT_EQ(last.back().text, QStringLiteral("總 %1 頁   第 %1 頁").arg(pages));
                // "3000" is row 3000's code, so the final row reached the last page.
                EXPECT_NE(find(texts(*shown.GmPreview1, pages - 1), QStringLiteral("3000")), nullptr);
                QTest::mouseClick(shown.uPrevious, Qt::LeftButton);
                EXPECT_EQ(shown.GmPreview1->currentPage(), pages - 2);
                shown.fromPage->setText(QString::number(pages / 2));
                QTest::keyClick(shown.fromPage, Qt::Key_Return);
                EXPECT_EQ(shown.GmPreview1->currentPage(), pages / 2 - 1);
                // Rows continue from page to page with the heading row on top of each.
                const std::vector<Placed> middle = texts(*shown.GmPreview1, pages / 2 - 1);
                const std::vector<Placed> next = texts(*shown.GmPreview1, pages / 2);
                ASSERT_NE(find(middle, QStringLiteral("貨號")), nullptr);
                ASSERT_NE(find(next, QStringLiteral("貨號")), nullptr);
                // Each row adds four texts, code first. size() − 4 is then the last row's code on
                // the page, and index 4 on the next page is the first data row's code after the
                // four captions.
                const int lastOfMiddle = middle[middle.size() - 4].text.toInt();
                EXPECT_EQ(next[4].text.toInt(), lastOfMiddle + 1);
                QTest::mouseClick(shown.uFirst, Qt::LeftButton);
                // Page 1 still holds row 1 when shown again after the jumps.
                EXPECT_NE(find(texts(*shown.GmPreview1, 0), QStringLiteral("0001")), nullptr);
                shown.Button1->click();
            });
        showGridReport(nullptr, report);
        EXPECT_TRUE(sawProgress) << "the windows took their events while the pages were laid out";
    }
    TPrintPreviewForm::setProgressAboveRows(20000);
    setGridReportPreview(nullptr);
}

TEST_F(PrintPreviewFormTest, OnePageLeavesEveryNavigationButtonOff) {
    TPrintPreviewForm form(nullptr);
    StringGrid grid;
    fillGrid(grid, 3);
    form.printGrid(50, 130, grid, 2);
    runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& shown) {
        for (QPushButton* b : {shown.uFirst, shown.uPrevious, shown.uNext, shown.uLast})
            EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(shown.StatusBar1Panels[0]->text(), QStringLiteral("總 1 頁"));
        // Ends the modal loop directly instead of clicking a button.
        shown.setModalResult(mrCancel);
    });
    form.showModal();
}

// On a 1024x768 screen, with a printer of a long name, every command of the window lies whole
// inside it, so the title bar and 列印, 輸出 and 關閉 are reachable; Esc closes it as it closes
// every other window.
TEST_F(PrintPreviewFormTest, FitsA1024x768ScreenAndEscCloses) {
    // A very long printer name puts the widest possible entry into the printer combo box.
    struct LongNamedPrinters : FakePagePrinter {
        QStringList printerNames() override {
            return {"Office", "HP_LaserJet_Professional_M1217nfw_MFP_USB_CN12345678_A1B2C3"};
        }
    } longNames;
    // 32 px are left for the frame and title bar.
    const QSize room(1024, 768 - 32);  // what the screen leaves inside the frame and title bar
    TPrintPreviewForm form(nullptr);
    StringGrid grid;
    fillGrid(grid, 120);
    // Wider columns, long codes and long names under a landscape three-line header make the
    // fullest layout the window must still fit.
    grid.setColWidth(1, 130);
    grid.setColWidth(2, 420);
    for (int r = 1; r <= 120; ++r) {
        grid.setCell(1, r, QString::number(4710088412345LL + r));
        grid.setCell(2, r, QStringLiteral("特級阿里山高山烏龍茶葉禮盒裝六百公克加贈精美手工茶具組 %1").arg(r));
    }
    form.GmPreview1->setLandscape(true);
    form.drawReportHeader(QStringLiteral("翠鳶科技有限公司"), QStringLiteral("銷售貨品列表"),
                          QStringLiteral("由01/03/2026至31/03/2026   總數量: 1,234   總金額: 1,234,567.50"));
    form.printGrid(50, 150, grid, 2);
    runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& shown) {
        EXPECT_LE(shown.minimumSizeHint().width(), room.width());
        EXPECT_LE(shown.minimumSizeHint().height(), room.height());
        shown.setWindowState(Qt::WindowNoState);
        shown.resize(room);
        QApplication::processEvents();
        EXPECT_LE(shown.width(), room.width());
        EXPECT_LE(shown.height(), room.height());
        const QRect inside = shown.rect();
        for (QWidget* w : shown.findChildren<QWidget*>()) {
            if (!qobject_cast<QPushButton*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QLineEdit*>(w))
                continue;
            // Hidden widgets and the line edit inside a combo box are skipped; only commands the
            // user can reach are checked.
            if (!w->isVisibleTo(&shown) || qobject_cast<QComboBox*>(w->parentWidget())) continue;
            const QRect at(w->mapTo(&shown, QPoint(0, 0)), w->size());
            const QString name = qobject_cast<QPushButton*>(w) ? qobject_cast<QPushButton*>(w)->text()
                                                               : w->metaObject()->className();
            EXPECT_TRUE(inside.contains(at)) << name.toStdString() << " at " << at.x() << "," << at.y() << " "
                                             << at.width() << "x" << at.height();
            // A command may not be narrowed below the smaller of its size hint and minimum size
            // hint.
            EXPECT_GE(w->width(), std::min(w->sizeHint().width(), w->minimumSizeHint().width()))
                << name.toStdString() << " squeezed";
        }
        const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
        // A screenshot is written only when the environment variable names a folder.
        if (!grabs.isEmpty()) EXPECT_TRUE(shown.grab().save(QDir(grabs).filePath("print-preview-list.png")));
        QTest::keyClick(&shown, Qt::Key_Escape);
    });
    EXPECT_EQ(form.showModal(), mrCancel);
}

TEST_F(PrintPreviewFormTest, ZoomMovesByItsStepAndNeverToNothing) {
    struct Case {
        int zoom;
        bool in;
        int after;
    } cases[] = {{80, true, 90}, {400, true, 400}, {20, false, 10}, {10, false, 10}, {80, false, 70}};
    TPrintPreviewForm form(nullptr);
    EXPECT_EQ(form.GmPreview1->zoom(), 80);
    for (const Case& c : cases) {
        form.GmPreview1->setZoom(c.zoom);
        QTest::mouseClick(c.in ? form.zoomIn : form.zoomOut, Qt::LeftButton);
        EXPECT_EQ(form.GmPreview1->zoom(), c.after) << c.zoom << (c.in ? " in" : " out");
    }
}

TEST_F(PrintPreviewFormTest, PrintsTheTypedRangeOnTheChosenPrinter) {
    TPrintPreviewForm form(nullptr);
    StringGrid grid;
    fillGrid(grid, 100);
    form.printGrid(50, 130, grid, 2);
    EXPECT_EQ(form.printer->count(), 2);
    EXPECT_EQ(form.printer->currentIndex(), 1) << "the default printer is chosen";

    form.printer->setCurrentIndex(0);
    // The typed pages 2 and 3 reach the printer as the zero-based range 1 to 2.
    form.fromPage->setText("2");
    form.toPage->setText("3");
    QTest::mouseClick(form.printButton, Qt::LeftButton);
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].printer, 0);
    EXPECT_EQ(printers.jobs[0].first, 1);
    EXPECT_EQ(printers.jobs[0].last, 2);

    // A page field that is no number stops the print with the conversion error.
    form.toPage->setText("三");
    // A non-numeric page throws ConversionError before any job is recorded.
    EXPECT_THROW(form.printButtonClick(), ConversionError);
    EXPECT_EQ(printers.jobs.size(), 1u);

    // A picture printed straight away lands at 15 mm, 15 mm on the default printer.
    QImage picture(96, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    EXPECT_EQ(TPrintPreviewForm::printPicture(picture, nullptr), QString());
    ASSERT_EQ(printers.jobs.size(), 2u);
    EXPECT_EQ(printers.jobs[1].printer, 1);
    ASSERT_EQ(printers.jobs[1].firstPage.size(), 1u);
    EXPECT_EQ(printers.jobs[1].firstPage[0].kind, PrintOpKind::picture);
    EXPECT_EQ(printers.jobs[1].firstPage[0].rect, QRectF(15, 15, 25.4, 12.7));
}

// The lines of a comma-separated export, its fields split at the commas.
std::vector<QStringList> csvRows(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
    std::vector<QStringList> rows;
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) rows.push_back(line.split(','));
    return rows;
}

TEST_F(PrintPreviewFormTest, ExportsTheGridWithoutItsHiddenColumns) {
    QTemporaryDir folder;
    TPrintPreviewForm form(nullptr);

    // Before any grid is printed, export shows this message instead of a save dialog.
    runner.expectMessage(QStringLiteral("無法使用這功能."));
    form.exportButtonClick();

    StringGrid grid;
    fillGrid(grid, 2);
    form.printGrid(50, 130, grid, 2);
    // Queues a save dialog that takes the given name and answers OK.
    auto saveAs = [&](const QString& name) {
        runner.expect<TSaveDialog>([name](TSaveDialog& dialog) {
            dialog.FileName = name;
            dialog.setModalResult(mrOk);
        });
    };

    // A name without an ending takes .csv; the file opens when the user says yes.
    const QString csv = folder.filePath(QStringLiteral("銷售貨品列表.csv"));
    saveAs(folder.filePath(QStringLiteral("銷售貨品列表")));
    // The count is the 2 data rows; the path carries the .csv ending that was added.
    runner.expectConfirm(QStringLiteral("2 個資料已成功輸出到%1, 開啟嗎?").arg(csv), true);
    form.exportButtonClick();
    std::vector<QStringList> expected = {
        {"貨號", "貨名", "數量", "金額", ""},
        {"0001", "貨品1", "1", "3.50", ""},
        {"0002", "貨品2", "2", "6.50", ""},
    };
    EXPECT_EQ(csvRows(csv), expected);
    // environment records each file opened, and only the Yes answer opens one.
    EXPECT_EQ(environment.opened, QStringList{csv});

    // An existing file: No leaves it, Yes replaces it.
    QFile::remove(csv);
    {
        QFile old(csv);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // A file of 3 bytes, so a kept file is easy to tell from a rewritten one.
        old.write("old");
    }
    saveAs(csv);
    runner.expectConfirm(QStringLiteral("檔案存在, 取代它嗎?"), false);
    form.exportButtonClick();
    QFile kept(csv);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    saveAs(csv);
    runner.expectConfirm(QStringLiteral("檔案存在, 取代它嗎?"), true);
    runner.expectConfirm(QStringLiteral("2 個資料已成功輸出到%1, 開啟嗎?").arg(csv), false);
    form.exportButtonClick();
    EXPECT_EQ(csvRows(csv), expected);
    // The second export was answered No to opening, so only the first opening is recorded.
    EXPECT_EQ(environment.opened.size(), 1);

    // The other formats by their endings; an ending that names no format writes nothing.
    for (const char* ending : {"htm", "xlsx", "odt"}) {
        // Each ending picks its format, and every export still asks whether to open the file.
        QString path = folder.filePath(QStringLiteral("列表.%1").arg(QLatin1String(ending)));
        saveAs(path);
        runner.expectConfirm(QStringLiteral("2 個資料已成功輸出到%1, 開啟嗎?").arg(path), false);
        form.exportButtonClick();
        EXPECT_TRUE(QFile::exists(path)) << ending;
    }
    QFile html(folder.filePath(QStringLiteral("列表.htm")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    QString page = QString::fromUtf8(html.readAll());
    // The HTML export writes one table row per grid row, without the identifier column.
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td>0002</td><td>貨品2</td><td>2</td><td>6.50</td><td></td></tr>")))
        << page.toStdString();

    saveAs(folder.filePath(QStringLiteral("列表.xls")));
    // .xls names no format, so only this message is shown and no file is written.
    runner.expectMessage(QStringLiteral("不能輸出這種檔案, 請選擇 csv, xlsx, htm 或 odt 檔案."));
    form.exportButtonClick();
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("列表.xls"))));

    // A place that cannot be written: the reason is shown, nothing else asked.
    QString nowhere = folder.filePath(QStringLiteral("missing/列表.csv"));
    saveAs(nowhere);
    runner.expectMessage(QStringLiteral("無法寫入檔案 %1.").arg(nowhere));
    form.exportButtonClick();
}

TEST_F(PrintPreviewFormTest, DrawsTheVisibleControlsOfAPanel) {
    TPrintPreviewForm form(nullptr);
    QWidget card;
    auto* name = new QLabel(QStringLiteral("貨品卡"), &card);
    name->setGeometry(10, 20, 200, 24);
    auto* price = new QLabel(QStringLiteral("$100.00"), &card);
    price->setGeometry(10, 50, 200, 24);
    price->setAlignment(Qt::AlignRight);
    auto* hidden = new QLabel(QStringLiteral("隱藏"), &card);
    hidden->setGeometry(10, 80, 200, 24);
    hidden->hide();
    auto* box = new QCheckBox(QStringLiteral("含稅"), &card);
    box->setGeometry(10, 110, 100, 24);
    box->setChecked(true);
    auto* group = new QGroupBox(QStringLiteral("備註"), &card);
    group->setGeometry(10, 150, 200, 80);
    auto* note = new QLineEdit(QStringLiteral("新貨"), group);
    note->setGeometry(5, 20, 100, 24);
    // A grid on a card is printed as it stands when the card is: the caller fills the card
    // again for the next product.
    auto* sizes = new StringGridView(&card);
    sizes->setGeometry(10, 240, 200, 60);
    // The grid's cells are taken as they stand when printControls runs, so the later change to
    // "小號" must not appear.
    fillGrid(sizes->grid(), 1);
    sizes->grid().setCell(2, 1, QStringLiteral("大號"));

    // Controls are placed at their position in the card plus (50, 100) px: the label at (10, 20)
    // lands at (60, 120).
    form.printControls(&card, 50, 100);
    sizes->grid().setCell(2, 1, QStringLiteral("小號"));
    std::vector<Placed> placed = texts(*form.GmPreview1, 0);
    EXPECT_NE(find(placed, QStringLiteral("大號")), nullptr);
    EXPECT_EQ(find(placed, QStringLiteral("小號")), nullptr);
    EXPECT_EQ(find(placed, QStringLiteral("隱藏")), nullptr);
    const Placed* title = find(placed, QStringLiteral("貨品卡"));
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->rect.left(), pixelsToMm(60), 1e-9);
    EXPECT_NEAR(title->rect.top(), pixelsToMm(120), 1e-9);
    const Placed* amount = find(placed, QStringLiteral("$100.00"));
    ASSERT_NE(amount, nullptr);
    // A right-aligned label ends at its own right edge: 10 + 200 + 50 = 260 px.
    EXPECT_NEAR(amount->rect.right(), pixelsToMm(260), 1e-9) << "right-aligned to its edge";
    const Placed* tax = find(placed, QStringLiteral("含稅"));
    ASSERT_NE(tax, nullptr);
    // The check box's text starts 30 px right of the box's left edge at 60 px, as placed here.
    EXPECT_NEAR(tax->rect.left(), pixelsToMm(90), 1e-9);
    // The group caption is padded with a space on each side and drawn 7 px above the group's top:
    // 150 + 100 − 7 = 243 px.
    const Placed* caption = find(placed, QStringLiteral(" 備註 "));
    ASSERT_NE(caption, nullptr);
    EXPECT_NEAR(caption->rect.top(), pixelsToMm(250 - 7), 1e-9);
    const Placed* inner = find(placed, QStringLiteral("新貨"));
    ASSERT_NE(inner, nullptr);
    // A child's offset adds its group's: 5 + 10 + 50 = 65 and 20 + 150 + 100 = 270 px.
    EXPECT_NEAR(inner->rect.left(), pixelsToMm(65), 1e-9);
    EXPECT_NEAR(inner->rect.top(), pixelsToMm(270), 1e-9);
    int ticks = 0;
    for (const PrintOp& op : form.GmPreview1->pageOps(0)) ticks += op.kind == PrintOpKind::line;
    // Only the tick of the checked box draws lines on this card, two of them.
    EXPECT_EQ(ticks, 2) << "the tick of the checked box";
}

}  // namespace printPreviewFormTest
