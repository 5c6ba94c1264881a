// Tests of the printed pages: a grid laid out over pages (positions in millimetres, repeated
// fixed rows, page breaks, columns continued on further pages), the footer, the replay onto
// an image and into a PDF, and the table exports read back cell for cell.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QXmlStreamReader>
#include <functional>
#include <map>

#include "printdocument.h"
#include "printexport.h"
#include "printgrid.h"
#include "printoutput.h"
#include "qtprint.h"


namespace {

// Exercises grid printing, page replay and table exports through a fake grid source and small
// readers for every output. GridPrinter::print lays a GridPrintSource onto a PrintDocument from a
// start point in millimetres, records text boxes, lines and fills as PrintOps for each page, and
// returns the first and last page and the grid's bottom. GridLayout does the same work in steps
// and then hands its pages to the document. Pages are read back with pageOps, or with operations,
// which adds the footer, and are replayed by renderPage and writePdf. The exports write an
// ExportTable to a file; CSV, workbook, HTML and OpenDocument readers parse it back for comparison
// with the table.
void ensureApplication() {
    // These are static because QApplication keeps references to argc and argv for its whole life;
    // the application is created once and shared by every test.
    static int argc = 1;
    static char name[] = "print_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class PrintTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureApplication(); }
};

// A grid of "r<row>c<col>" texts with given column widths and 24 px rows.
class TestGrid : public GridPrintSource {
  public:
    // By default there is one header row and no fixed column.
    TestGrid(std::vector<int> widths, int rows, int fixedRowCount = 1, int fixedColumnCount = 0)
        : widths(std::move(widths)), rows(rows), fixedRowCount(fixedRowCount),
          fixedColumnCount(fixedColumnCount) {}
    int columnCount() const override { return int(widths.size()); }
    int rowCount() const override { return rows; }
    int fixedRows() const override { return fixedRowCount; }
    int fixedColumns() const override { return fixedColumnCount; }
    int columnWidth(int column) const override { return widths[column]; }
    // Every row is 24 px, which rowMm turns into millimetres.
    int rowHeight(int) const override { return 24; }
    QString cell(int column, int row) const override {
        // The key is (column, row); a cell with no entry gets its own name, so a text found on a
        // page tells which cell it came from.
        auto found = texts.find({column, row});
        if (found != texts.end()) return found->second;
        return QStringLiteral("r%1c%2").arg(row).arg(column);
    }

    std::map<std::pair<int, int>, QString> texts;

  private:
    std::vector<int> widths;
    int rows, fixedRowCount, fixedColumnCount;
};

struct PlacedText {
    QString text;
    QRectF rect;
};

std::vector<PlacedText> boxes(const PrintDocument& document, int page) {
    std::vector<PlacedText> placed;
    // Keeps only text boxes, in recording order; lines and fills are left out.
    for (const PrintOp& op : document.pageOps(page))
        if (op.kind == PrintOpKind::textBox) placed.push_back({op.text, op.rect});
    return placed;
}

const PlacedText* find(const std::vector<PlacedText>& placed, const QString& text) {
    // Returns the first box with that text, or null; the pointer is valid only while the vector
    // lives.
    for (const PlacedText& p : placed)
        if (p.text == text) return &p;
    return nullptr;
}

// The page setup the list printouts use: A4, margins of 5 mm, the grid breaking 5 mm
// above the bottom edge and continuing 15 mm below the top of every further page.
GridPrinter listPrinter() {
    GridPrinter printer;
    // No lines, no repeated header and fixed row heights, unless a test sets them.
    printer.options = 0;
    printer.growRows = false;
    printer.bottomMargin = 5;
    // Every further page starts the grid 15 mm from the top, whatever its number.
    printer.newPage = [](int) { return 15.0; };
    return printer;
}

// 24 px at 96 pixels per inch, in millimetres.
constexpr double rowMm = 24 * 25.4 / 96;  // 6.35

TEST_F(PrintTest, GridFlowsOverPagesWithItsHeaderRepeated) {
    PrintDocument document;
    document.setMargins(QMarginsF(5, 5, 5, 5));
    TestGrid grid({100, 200, 150}, 100);
    GridPrinter printer = listPrinter();
    printer.options = GridPrinter::fixedRowPerPage;
    const double x = pixelsToMm(50), y = pixelsToMm(150);  // 13.229.., 39.6875
    GridPrintResult result = printer.print(document, grid, x, y);

    // 292 mm is the limit: page 1 takes rows 0-38 from 39.6875 mm; page 2 the header at 15
    // and rows 39-80; page 3 the header and rows 81-99.
    ASSERT_EQ(document.pageCount(), 3);
    EXPECT_EQ(result.firstPage, 0);
    EXPECT_EQ(result.lastPage, 2);
    struct Expected {
        int page;
        const char* text;
        double left, top;
    };
    // Column 1 starts after column 0's 100 px, and column 2 after 100 + 200 = 300 px.
    const double col1 = x + pixelsToMm(100), col2 = x + pixelsToMm(300);
    for (const Expected& e : std::initializer_list<Expected>{
             {0, "r0c0", x, y},
             {0, "r0c2", col2, y},
             {0, "r1c1", col1, y + rowMm},
             {0, "r38c2", col2, y + 38 * rowMm},
             {1, "r0c0", x, 15},
             {1, "r39c0", x, 15 + rowMm},
             {1, "r80c1", col1, 15 + 42 * rowMm},
             {2, "r0c1", col1, 15},
             {2, "r81c0", x, 15 + rowMm},
             {2, "r99c2", col2, 15 + 19 * rowMm},
         }) {
        const std::vector<PlacedText> onPage = boxes(document, e.page);
        const PlacedText* placed = find(onPage, QString::fromLatin1(e.text));
        ASSERT_NE(placed, nullptr) << e.text << " on page " << e.page + 1;
        EXPECT_NEAR(placed->rect.left(), e.left, 1e-9) << e.text;
        EXPECT_NEAR(placed->rect.top(), e.top, 1e-9) << e.text;
        EXPECT_NEAR(placed->rect.height(), rowMm, 1e-9) << e.text;
    }
    // Row 38 ends at 39.6875 + 39 × 6.35 = 287.3375 mm; row 39 would end at 293.6875, past 292.
    EXPECT_EQ(find(boxes(document, 0), "r39c0"), nullptr) << "row 39 would cross the limit";
    // Page 2 holds the header and rows 39-80, 43 rows of three boxes, ending at 15 + 43 × 6.35 =
    // 288.05 mm; one more row would reach 294.4.
    EXPECT_EQ(boxes(document, 1).size(), 43u * 3);
    EXPECT_EQ(boxes(document, 2).size(), 20u * 3);
    // The bottom is where the last row ends on the last page: 15 + 20 × 6.35 = 142 mm.
    EXPECT_NEAR(result.bottom, 15 + 20 * rowMm, 1e-9);
}

TEST_F(PrintTest, HeaderIsRepeatedOnlyWhenAskedAndWhenTheGridHasOne) {
    struct Case {
        const char* name;
        int fixedRows;
        unsigned options;
        bool repeated;
    } cases[] = {
        {"fixed row, repeated", 1, GridPrinter::fixedRowPerPage, true},
        {"fixed row, option off", 1, 0, false},
        {"no fixed row", 0, GridPrinter::fixedRowPerPage, false},
    };
    for (const Case& c : cases) {
        PrintDocument document;
        document.setMargins(QMarginsF(5, 5, 5, 5));
        // 60 rows from 39.6875 mm: rows 0-38 fill page 1 and the rest go to page 2, whether or not
        // a header is repeated.
        TestGrid grid({100}, 60, c.fixedRows);
        GridPrinter printer = listPrinter();
        printer.options = c.options;
        printer.print(document, grid, 10, pixelsToMm(150));
        ASSERT_EQ(document.pageCount(), 2) << c.name;
        std::vector<PlacedText> second = boxes(document, 1);
        // Without the option, or without a fixed row, page 2 starts directly with row 39 at 15 mm.
        EXPECT_EQ(second.front().text, c.repeated ? "r0c0" : "r39c0") << c.name;
        EXPECT_NEAR(second.front().rect.top(), 15, 1e-9) << c.name;
        const PlacedText* row39 = find(second, "r39c0");
        ASSERT_NE(row39, nullptr) << c.name;
        EXPECT_NEAR(row39->rect.top(), c.repeated ? 15 + rowMm : 15, 1e-9) << c.name;
    }
}

TEST_F(PrintTest, HeaderStaysWithTheFirstRowAndFooterShortensThePage) {
    // A grid starting so low that its header fits but the first row does not moves whole.
    PrintDocument low;
    low.setMargins(QMarginsF(5, 5, 5, 5));
    TestGrid grid({100}, 3);
    GridPrinter printer = listPrinter();
    printer.options = GridPrinter::fixedRowPerPage;
    // The top is 1.5 rows above the 292 mm limit: the header fits but the first row does not, so
    // neither goes on page 1.
    printer.print(low, grid, 10, 292 - 1.5 * rowMm);
    ASSERT_EQ(low.pageCount(), 2);
    // Page 1 gets no box of the grid; the header moves with the first row.
    EXPECT_TRUE(boxes(low, 0).empty());
    const std::vector<PlacedText> second = boxes(low, 1);
    EXPECT_NEAR(find(second, "r0c0")->rect.top(), 15, 1e-9);

    // The footer's height is taken off the room above the bottom limit.
    PrintDocument withFooter;
    withFooter.setMargins(QMarginsF(5, 5, 5, 5));
    QFont footerFont(QStringLiteral("細明體"));
    footerFont.setPixelSize(13);
    withFooter.setFooter({QStringLiteral("總 {NUMPAGES} 頁   第 {PAGE} 頁"), footerFont, Qt::gray});
    ASSERT_GT(withFooter.footerHeight(), 0);
    TestGrid tall({100}, 100);
    printer.print(withFooter, tall, 10, pixelsToMm(150));
    // A4 is 297 mm high; the bottom margin and the footer's height are taken off.
    double limit = 297 - 5 - withFooter.footerHeight();
    for (int page = 0; page < withFooter.pageCount(); ++page)
        for (const PlacedText& p : boxes(withFooter, page))
            EXPECT_LE(p.rect.bottom(), limit + 1e-9) << p.text.toStdString();

    // The footer shows each page's number and the count, centred above the bottom margin.
    std::vector<PrintOp> ops = withFooter.operations(1);
    const PrintOp& footer = ops.back();
    // {PAGE} counts from 1, so page index 1 shows 2; {NUMPAGES} shows the page count.
    EXPECT_EQ(footer.text, QStringLiteral("總 %1 頁   第 2 頁").arg(withFooter.pageCount()));
    // A4's 210 mm width with equal margins centres at 105 mm; the footer's bottom sits at 297 - 5
    // = 292 mm.
    EXPECT_NEAR(footer.rect.center().x(), 105, 1e-6);
    EXPECT_NEAR(footer.rect.bottom(), 292, 1e-6);
    EXPECT_EQ(footer.textColor, QColor(Qt::gray));
    EXPECT_EQ(withFooter.pageOps(1).size() + 1, ops.size());
}

TEST_F(PrintTest, ColumnsWiderThanThePageContinueOnFurtherPages) {
    // Five columns of 300 px (79.375 mm) from x 10 on A4 portrait with a 5 mm right margin
    // (205 mm): two columns per page; each run prints every row again on a new page.
    struct Case {
        int fixedColumns;
        std::vector<std::vector<int>> runs;
    } cases[] = {
        {0, {{0, 1}, {2, 3}, {4}}},
        {1, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}},
    };
    // Two 79.375 mm columns from x 10 end at 168.75 mm, within 205; a third would reach 248.125.
    // With one fixed column, each run repeats column 0 and adds one more.
    for (const Case& c : cases) {
        PrintDocument document;
        document.setMargins(QMarginsF(5, 5, 5, 5));
        // Five rows, a header and four data rows, fit on one page height, so extra pages come only
        // from the column runs.
        TestGrid grid({300, 300, 300, 300, 300}, 5, 1, c.fixedColumns);
        GridPrinter printer = listPrinter();
        printer.print(document, grid, 10, 20);
        ASSERT_EQ(document.pageCount(), int(c.runs.size())) << c.fixedColumns;
        for (int page = 0; page < document.pageCount(); ++page) {
            std::vector<PlacedText> placed = boxes(document, page);
            const std::vector<int>& columns = c.runs[page];
            ASSERT_EQ(placed.size(), columns.size() * 5) << "page " << page + 1;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const PlacedText* top = find(placed, QStringLiteral("r0c%1").arg(columns[i]));
                ASSERT_NE(top, nullptr) << "page " << page + 1 << " column " << columns[i];
                // Columns in a run sit side by side from x 10, whatever their index in the grid.
                EXPECT_NEAR(top->rect.left(), 10 + i * pixelsToMm(300), 1e-9);
                // The first run starts at y 20; each later run starts a new page at newPage's 15
                // mm.
                EXPECT_NEAR(top->rect.top(), page == 0 ? 20 : 15, 1e-9);
            }
        }
    }
}

TEST_F(PrintTest, CellDrawingIsToldEachPrintedCellWithItsFill) {
    PrintDocument document;
    // Column 0 has no width; row 0 is the fixed row.
    TestGrid grid({0, 80, 80}, 3, 1);
    GridPrinter printer;
    printer.growRows = false;
    printer.cellPenColor = Qt::white;
    std::vector<std::pair<int, int>> drawn;
    printer.drawCell = [&](PrintCanvas& canvas, const GridPrintCell& cell) {
        drawn.push_back({cell.column, cell.row});
        // The brush is the grid's fixedColor for the fixed row and white otherwise; the pen is
        // cellPenColor.
        EXPECT_EQ(canvas.brush().color(),
                  cell.row == 0 ? grid.fixedColor() : QColor(Qt::white));
        EXPECT_EQ(canvas.pen().color(), QColor(Qt::white));
        EXPECT_EQ(cell.text, grid.cell(cell.column, cell.row));
        // Column 1 starts at x 20 because column 0 takes no width.
        EXPECT_NEAR(cell.rect.left(), 20 + (cell.column - 1) * pixelsToMm(80), 1e-9);
    };
    printer.print(document, grid, 20, 30);
    // Column 0 has no width: it is neither drawn nor told.
    std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};
    EXPECT_EQ(drawn, expected);
}

TEST_F(PrintTest, RowsGrowToTheirWrappedTextUnlessToldNotTo) {
    TestGrid grid({40, 40}, 3, 0);
    // The key is (column, row), so the long text sits in column 0 of row 1.
    grid.texts[{0, 1}] = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
    for (bool grow : {true, false}) {
        PrintDocument document;
        GridPrinter printer;
        printer.growRows = grow;
        printer.font.setPointSize(12);
        GridPrintResult result = printer.print(document, grid, 10, 10);
        std::vector<PlacedText> placed = boxes(document, 0);
        // r1c1 shares row 1 with the long text, so its box takes that row's height.
        double second = find(placed, "r1c1")->rect.height();
        EXPECT_NEAR(find(placed, "r0c0")->rect.height(), rowMm, 1e-9);
        if (grow) {
            EXPECT_GT(second, 2 * rowMm) << "twenty characters in 10.6 mm take several lines";
            // Row 2 starts under the grown row: 10 + 6.35 + that row's height.
            EXPECT_NEAR(find(placed, "r2c0")->rect.top(), 10 + rowMm + second, 1e-9);
        } else {
            EXPECT_NEAR(second, rowMm, 1e-9);
            // Three rows of fixed height from y 10.
            EXPECT_NEAR(result.bottom, 10 + 3 * rowMm, 1e-9);
        }
    }
}

TEST_F(PrintTest, LinesAndBorderFollowTheOptions) {
    auto lineCount = [](unsigned options) {
        PrintDocument document;
        TestGrid grid({50, 50, 50}, 4);
        GridPrinter printer;
        printer.growRows = false;
        printer.options = options;
        printer.print(document, grid, 10, 10);
        int lines = 0;
        // The bool adds one for each line operation.
        for (const PrintOp& op : document.pageOps(0)) lines += op.kind == PrintOpKind::line;
        return lines;
    };
    EXPECT_EQ(lineCount(0), 0);
    // The border is four lines, one per side; inner lines fall only between the three columns (2)
    // and the four rows (3), not along the edges.
    EXPECT_EQ(lineCount(GridPrinter::border), 4);
    EXPECT_EQ(lineCount(GridPrinter::verticalLines), 2);
    EXPECT_EQ(lineCount(GridPrinter::horizontalLines), 3);
}

// --- replay ---

// Two operations are the same when every field a page is drawn from is.
::testing::AssertionResult sameOp(const PrintOp& a, const PrintOp& b) {
    if (a.kind == b.kind && a.rect == b.rect && a.line == b.line && a.text == b.text &&
        a.font == b.font && a.textColor == b.textColor && a.alignment == b.alignment &&
        a.wordWrap == b.wordWrap && a.pen == b.pen && a.brush == b.brush &&
        a.picture == b.picture)
        return ::testing::AssertionSuccess();
    // Shows both sides' kind, text and top, so a failure shows where the two operations part.
    return ::testing::AssertionFailure()
           << "kind " << int(a.kind) << "/" << int(b.kind) << " text '" << a.text.toStdString()
           << "'/'" << b.text.toStdString() << "' at " << a.rect.top() << "/" << b.rect.top();
}

TEST_F(PrintTest, PagedGridDrawsThePagesOfThePrintedOne) {
    // A page header before the grid and a line after it on its last page, as the report
    // printouts draw; the paged document must show the same operations page by page,
    // footer with its page count included, in whatever order the pages are asked for.
    const QString wrapped = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
    struct Case {
        const char* name;
        std::vector<int> widths;
        int rows, fixedRows, fixedColumns;
        unsigned options;
        bool growRows;
        double y;
    } cases[] = {
        {"list, fixed row repeated", {1, 100, 200, 150}, 120, 1, 0, GridPrinter::fixedRowPerPage,
         false, 39.6875},
        {"no fixed row, rules", {100, 200}, 90, 0, 0, GridPrinter::verticalLines |
         GridPrinter::horizontalLines | GridPrinter::border, false, 30},
        {"runs of columns, fixed column", {300, 300, 300, 300}, 70, 1, 1,
         GridPrinter::fixedRowPerPage | GridPrinter::border, true, 20},
        {"wrapped rows", {40, 120, 60}, 80, 2, 0, GridPrinter::fixedRowPerPage, true, 50},
        {"no room for the first row", {100, 100}, 60, 1, 0, GridPrinter::fixedRowPerPage, false,
         285},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = std::make_shared<TestGrid>(c.widths, c.rows, c.fixedRows, c.fixedColumns);
        // Every seventh row from 3 gets 5 + r % 25 characters: row 3 gets 8, row 10 gets 15, row
        // 24 gets 29.
        for (int r = 3; r < c.rows; r += 7) grid->texts[{1, r}] = wrapped.left(5 + r % 25);
        GridPrinter printer = listPrinter();
        printer.options = c.options;
        printer.growRows = c.growRows;
        printer.font.setPointSize(12);
        printer.fixedFont.setPointSize(10);

        // Builds the same document with print or with GridLayout, each with the footer, a heading
        // before the grid and a total under it.
        auto document = [&](bool paged) {
            auto d = std::make_unique<PrintDocument>();
            d->setMargins(QMarginsF(5, 5, 5, 5));
            d->setFooter({QStringLiteral("總 {NUMPAGES} 頁   第 {PAGE} 頁"), QFont(), Qt::gray});
            // Drawn on the first page before the grid, so the grid's pages must keep it.
            d->canvas().textOut(50, 10, QStringLiteral("標題"));
            GridPrintResult result;
            if (paged) {
                // The layout gets the printer, the shared grid and the document, starting at x 13
                // and the case's y.
                auto layout = std::make_shared<GridLayout>(printer, grid, *d, 13, c.y);
                // step is called with 7 until it returns true, as a caller doing the work in parts
                // would.
                while (!layout->step(7)) {
                }
                result = layout->result();
                // addPages is given the shared layout and adds the layout's pages to the document.
                GridLayout::addPages(layout, *d);
            } else {
                result = printer.print(*d, *grid, 13, c.y);
            }
            // Placed from result.bottom, so a different bottom from the paged layout would move
            // this text.
            d->canvas().textOut(13, result.bottom + 2, QStringLiteral("合計"));
            return std::make_pair(std::move(d), result);
        };
        auto [printed, printedResult] = document(false);
        auto [paged, pagedResult] = document(true);
        ASSERT_GT(printed->pageCount(), 2);
        ASSERT_EQ(paged->pageCount(), printed->pageCount());
        EXPECT_EQ(pagedResult.firstPage, printedResult.firstPage);
        EXPECT_EQ(pagedResult.lastPage, printedResult.lastPage);
        EXPECT_DOUBLE_EQ(pagedResult.bottom, printedResult.bottom);
        std::vector<int> order;
        // Pages are asked for last to first and then first to last, so a page's contents must not
        // depend on which page was produced before it.
        for (int p = paged->pageCount() - 1; p >= 0; --p) order.push_back(p);
        for (int p = 0; p < paged->pageCount(); ++p) order.push_back(p);
        for (int page : order) {
            std::vector<PrintOp> want = printed->operations(page), got = paged->operations(page);
            ASSERT_EQ(got.size(), want.size()) << "page " << page + 1;
            for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_TRUE(sameOp(got[i], want[i])) << "page " << page + 1 << " op " << i;
        }
    }
}

TEST_F(PrintTest, ReplayPutsShapesWhereTheyWereRecorded) {
    PrintDocument document;
    document.setCustomPageSize(50, 40);
    PrintCanvas& canvas = document.canvas();
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(Qt::black);
    canvas.rectangle(QRectF(10, 10, 10, 5));
    QImage image(500, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderPage(painter, document, 0, 10.0);
    painter.end();
    // At 10 pixels per mm the rectangle covers x 100-200 and y 100-150: (150, 125) is inside, (95,
    // 125) lies to its left, and (150, 155) lies below it.
    EXPECT_EQ(image.pixelColor(150, 125), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(95, 125), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(150, 155), QColor(Qt::white));
}

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Returns empty text if the tool has not finished within 60 seconds; only standard output is
    // read.
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(PrintTest, PdfHasThePagesAtTheirPaperSize) {
    QTemporaryDir folder;
    struct Case {
        const char* name;
        QSizeF paper;
        bool landscape;
        const char* pageSize;
    } cases[] = {
        {"A4 portrait", {210, 297}, false, "595 x 842 pts (A4)"},
        {"A4 landscape", {210, 297}, true, "842 x 595 pts (A4)"},
        {"roll receipt", {80, 200}, false, "227 x 567 pts"},
        {"delivery note", {210, 145}, false, "595 x 411 pts"},
    };
    // Point sizes are millimetres × 72 / 25.4, printed rounded by pdfinfo: 80 mm is 226.8 and
    // shows as 227, 200 mm shows as 567, and 145 mm as 411.
    for (const Case& c : cases) {
        PrintDocument document;
        document.setCustomPageSize(c.paper.width(), c.paper.height());
        // Landscape swaps width and height, so A4 shows as 842 x 595.
        document.setLandscape(c.landscape);
        document.canvas().textOut(10, 10, QStringLiteral("貨品存貨報表"));
        document.newPage();
        document.canvas().textOut(10, 10, QStringLiteral("第二頁"));
        QString path = folder.filePath(QStringLiteral("out.pdf"));
        // An empty string means success; a failure returns its message.
        ASSERT_EQ(writePdf(document, path), QString()) << c.name;
        QString info = runTool(QStringLiteral("pdfinfo"), {path});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
            << c.name << "\n" << info.toStdString();
        EXPECT_TRUE(info.contains(QLatin1String(c.pageSize))) << c.name << "\n"
                                                             << info.toStdString();
        // Qt maps glyphs that Chinese characters share with the Kangxi radicals back to the
        // radicals (二 comes out as U+2F06); compatibility normalisation undoes that.
        QString text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")})
                           .normalized(QString::NormalizationForm_KC);
        EXPECT_TRUE(text.contains(QStringLiteral("貨品存貨報表"))) << c.name;
        EXPECT_TRUE(text.contains(QStringLiteral("第二頁"))) << c.name;
    }
}

// --- exports ---

ExportTable sampleTable() {
    // The cells hold what a writer must escape or keep: commas, quotes, markup characters, a line
    // break, a tab, leading and trailing spaces, an empty cell, and texts that look like numbers.
    ExportTable table;
    table.title = QStringLiteral("銷售貨品列表");
    table.headerRows = 1;
    table.rows = {
        {QStringLiteral("貨號"), QStringLiteral("貨名"), QStringLiteral("數量"),
         QStringLiteral("金額")},
        {QStringLiteral("0001"), QStringLiteral("紅茶, 大杯"), QStringLiteral("2"),
         QStringLiteral("1000.50")},
        {QStringLiteral("A-2"), QStringLiteral("說 \"特價\" 的<貨>&"), QStringLiteral("-3"),
         QStringLiteral("1,000.00")},
        {QStringLiteral("多行"), QStringLiteral("第一行\n第二行"), QString(), QStringLiteral("0")},
        {QStringLiteral("  前後  空格 "), QStringLiteral("a\tb"), QStringLiteral("1e5"),
         QStringLiteral("007")},
    };
    return table;
}

// One member of a zip package (a workbook or an OpenDocument file) as text.
QString unzipped(const QString& archive, const QString& member) {
    QByteArray name = QFile::encodeName(archive);
    // Gives empty text if the archive cannot be opened, the member is missing or a read falls
    // short.
    zip_t* zip = zip_open(name.constData(), ZIP_RDONLY, nullptr);
    if (!zip) return {};
    QByteArray bytes;
    QByteArray memberName = member.toUtf8();
    zip_stat_t stat;
    if (zip_stat(zip, memberName.constData(), 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(zip, memberName.constData(), 0)) {
            bytes.resize(qsizetype(stat.size));
            // A short read clears the bytes instead of returning part of the member.
            if (zip_fread(file, bytes.data(), stat.size) != zip_int64_t(stat.size)) bytes.clear();
            zip_fclose(file);
        }
    }
    zip_close(zip);
    return QString::fromUtf8(bytes);
}

// Cells of the first sheet of a workbook as texts keyed by "B3"; numbers keep a "#" mark.
std::map<QString, QString> sheetCells(const QString& path) {
    QStringList shared;
    QXmlStreamReader strings(unzipped(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd())
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"si")
            shared << strings.readElementText(QXmlStreamReader::IncludeChildElements);
    std::map<QString, QString> cells;
    QXmlStreamReader sheet(unzipped(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString reference, type;
    while (!sheet.atEnd()) {
        if (sheet.readNext() != QXmlStreamReader::StartElement) continue;
        if (sheet.name() == u"c") {
            // Each c element sets the reference and type used by the v that follows; a cell with
            // no v gets no entry.
            reference = sheet.attributes().value("r").toString();
            type = sheet.attributes().value("t").toString();
        } else if (sheet.name() == u"v") {
            QString value = sheet.readElementText();
            // t="s" makes the value an index into the shared strings; any other value is kept with
            // a '#' mark.
            cells[reference] = type == u"s" ? shared.value(value.toInt()) : "#" + value;
        }
    }
    return cells;
}

QString cellName(int column, int row) {
    // One letter per column, so only A-Z; rows count from 1, so (3, 1) is D2.
    return QString(QChar('A' + column)) + QString::number(row + 1);
}

std::vector<QStringList> parseCsv(QByteArray bytes) {
    // The file must begin with the UTF-8 byte order mark, which is dropped before parsing.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    QString text = QString::fromUtf8(bytes.mid(3));
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        QChar ch = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one quote character, and commas and line breaks
            // belong to the field.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (ch == '"') quoted = false;
            else field += ch;
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            row << field;
            field.clear();
        } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += ch;
        }
    }
    // Nothing may be left over, which holds only if the last row also ended in CR LF.
    EXPECT_TRUE(row.isEmpty() && field.isEmpty()) << "the last line ends in CR LF";
    return rows;
}

// The cells of the table of an OpenDocument text, with its line breaks, tabs and runs of
// spaces turned back into characters.
std::vector<QStringList> documentTable(const QString& path) {
    std::vector<QStringList> rows;
    QXmlStreamReader content(unzipped(path, QStringLiteral("content.xml")));
    QString cell;
    bool inCell = false;
    while (!content.atEnd()) {
        content.readNext();
        if (content.isStartElement()) {
            // Each row starts a new list; a cell's text is appended when the cell closes.
            if (content.name() == u"table-row") rows.emplace_back();
            if (content.name() == u"table-cell") inCell = true, cell.clear();
            if (content.name() == u"line-break") cell += '\n';
            if (content.name() == u"tab") cell += '\t';
            // text:s stands for text:c spaces, so runs of spaces come back as they were.
            if (content.name() == u"s")
                cell += QString(content.attributes().value("text:c").toInt(), ' ');
        } else if (content.isCharacters() && inCell) {
            cell += content.text();
        } else if (content.isEndElement() && content.name() == u"table-cell") {
            rows.back() << cell;
            inCell = false;
        }
    }
    return rows;
}

TEST_F(PrintTest, EveryExportReadsBackCellForCell) {
    QTemporaryDir folder;
    ExportTable table = sampleTable();

    QString csv = folder.filePath(QStringLiteral("列表.csv"));
    ASSERT_EQ(exportTable(csv, ExportFormat::csv, table), QString());
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    std::vector<QStringList> csvRows = parseCsv(csvFile.readAll());
    EXPECT_EQ(csvRows, table.rows);

    QString html = folder.filePath(QStringLiteral("列表.htm"));
    ASSERT_EQ(exportTable(html, ExportFormat::html, table), QString());
    QFile htmlFile(html);
    ASSERT_TRUE(htmlFile.open(QIODevice::ReadOnly));
    QByteArray htmlBytes = htmlFile.readAll();
    EXPECT_TRUE(htmlBytes.contains("<meta charset=\"utf-8\">"));
    // The header row is written as th cells.
    EXPECT_TRUE(htmlBytes.contains("<th>貨號</th>"));
    QTextDocument page;
    page.setHtml(QString::fromUtf8(htmlBytes));
    QTextTable* htmlTable = nullptr;
    // The first block that lies inside a table yields the table.
    for (QTextBlock block = page.begin(); block.isValid() && !htmlTable; block = block.next())
        htmlTable = qobject_cast<QTextTable*>(QTextCursor(block).currentTable());
    ASSERT_NE(htmlTable, nullptr);
    ASSERT_EQ(htmlTable->rows(), int(table.rows.size()));
    for (int r = 0; r < htmlTable->rows(); ++r)
        for (int c = 0; c < htmlTable->columns(); ++c) {
            QTextTableCell cell = htmlTable->cellAt(r, c);
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            // A line break inside a cell comes back from selectedText as U+2028 and is turned back
            // into a newline.
            QString text = cursor.selectedText().replace(QChar::LineSeparator, '\n');
            EXPECT_EQ(text, table.rows[r][c]) << "html " << r << "," << c;
        }

    QString xlsx = folder.filePath(QStringLiteral("列表.xlsx"));
    ASSERT_EQ(exportTable(xlsx, ExportFormat::workbook, table), QString());
    std::map<QString, QString> cells = sheetCells(xlsx);
    for (int r = 0; r < int(table.rows.size()); ++r)
        for (int c = 0; c < table.rows[r].size(); ++c) {
            QString text = table.rows[r][c];
            auto found = cells.find(cellName(c, r));
            // An empty cell must not be written at all.
            if (text.isEmpty()) {
                EXPECT_EQ(found, cells.end()) << cellName(c, r).toStdString();
                continue;
            }
            ASSERT_NE(found, cells.end()) << cellName(c, r).toStdString();
            QString value = found->second;
            if (value.startsWith('#'))  // numbers are stored as numbers, same value
                EXPECT_DOUBLE_EQ(value.mid(1).toDouble(), text.toDouble()) << text.toStdString();
            else
                EXPECT_EQ(value, text) << cellName(c, r).toStdString();
        }
    EXPECT_TRUE(cells["D2"].startsWith('#')) << "amounts are numbers";
    EXPECT_TRUE(cells["C3"].startsWith('#')) << "negative counts are numbers";
    EXPECT_EQ(cells["A2"], QStringLiteral("0001")) << "codes keep their leading zeros";
    EXPECT_EQ(cells["D3"], QStringLiteral("1,000.00")) << "texts with separators stay texts";

    QString odt = folder.filePath(QStringLiteral("列表.odt"));
    ASSERT_EQ(exportTable(odt, ExportFormat::document, table), QString());
    // The mimetype member names the package type of an OpenDocument text.
    EXPECT_EQ(unzipped(odt, QStringLiteral("mimetype")),
              QStringLiteral("application/vnd.oasis.opendocument.text"));
    EXPECT_EQ(documentTable(odt), table.rows);
}

// A link at the name an export or a PDF is written to is replaced by the new file; the file it
// points to, another of the user's, is left as it was.
TEST_F(PrintTest, ExportsReplaceALinkAtTheirName) {
    QTemporaryDir folder;
    const QString victim = folder.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    PrintDocument document;
    document.canvas().textOut(10, 10, QStringLiteral("貨品存貨報表"));
    const struct {
        const char* name;
        std::function<QString(const QString&)> write;
    } cases[] = {
        {"列表.csv", [](const QString& path) { return exportTable(path, ExportFormat::csv, sampleTable()); }},
        {"列表.htm", [](const QString& path) { return exportTable(path, ExportFormat::html, sampleTable()); }},
        {"列表.xlsx", [](const QString& path) { return exportTable(path, ExportFormat::workbook, sampleTable()); }},
        {"列表.odt", [](const QString& path) { return exportTable(path, ExportFormat::document, sampleTable()); }},
        {"報表.pdf", [&](const QString& path) { return writePdf(document, path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromUtf8(c.name));
        // A symbolic link to another file is put where the output is to be written.
        ASSERT_TRUE(QFile::link(victim, path));
        EXPECT_EQ(c.write(path), QString());
        // After writing, the name holds a regular file with the output, not the link.
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_GT(QFileInfo(path).size(), 0);
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file the link pointed to keeps its bytes.
        EXPECT_EQ(file.readAll(), QByteArray("precious"));
    }
}

// The ending is matched regardless of case; .xls, .doc, .txt and a name without an ending give no
// format.
TEST(PrintExport, FormatFollowsTheFileEnding) {
    struct Case {
        const char* name;
        std::optional<ExportFormat> format;
    } cases[] = {
        {"a.xlsx", ExportFormat::workbook}, {"a.XLSX", ExportFormat::workbook},
        {"a.csv", ExportFormat::csv},       {"a.htm", ExportFormat::html},
        {"a.html", ExportFormat::html},     {"a.odt", ExportFormat::document},
        {"a.xls", std::nullopt},            {"a.doc", std::nullopt},
        {"csv", std::nullopt},              {"a.txt", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportFormatForFile(QString::fromLatin1(c.name)), c.format) << c.name;
}

// Runs body with the effective user of nobody when the tests run as root, who may write
// anywhere; the folder's permissions then bind.
template <typename Body>
void asUnprivilegedUser(Body body) {
    bool root = ::geteuid() == 0;
    if (root) {
        // Only the effective user changes, so seteuid(0) can switch back afterwards.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    body();
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
}

TEST_F(PrintTest, FailedExportSaysSoAndLeavesTheOldFile) {
    QTemporaryDir folder;
    // Others must be able to enter the temporary folder to reach the locked folder inside it.
    QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) |
                                             QFileDevice::ReadOther | QFileDevice::ExeOther);
    QDir(folder.path()).mkdir(QStringLiteral("locked"));
    QString locked = folder.filePath(QStringLiteral("locked"));
    for (ExportFormat format :
         {ExportFormat::csv, ExportFormat::html, ExportFormat::workbook, ExportFormat::document}) {
        QString path = locked + QStringLiteral("/old.out");
        QFile::remove(path);
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        // No one may write in locked, so no new file can be made there, while old.out itself stays
        // writable by everyone.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadOther | QFileDevice::WriteOther);
        QString failure;
        asUnprivilegedUser([&] { failure = exportTable(path, format, sampleTable()); });
        // Write permission is given back so the next pass and the folder's removal can delete
        // old.out.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        // The failure message names the file.
        EXPECT_TRUE(failure.contains(path)) << int(format) << ": " << failure.toStdString();
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        // The old file keeps its contents and is still the only file in the folder, hidden ones
        // included.
        EXPECT_EQ(old.readAll(), QByteArray("old contents")) << int(format);
        EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden).size(), 1) << int(format);
    }
    // A folder that does not exist.
    QString missing = folder.filePath(QStringLiteral("missing/a.csv"));
    EXPECT_FALSE(exportTable(missing, ExportFormat::csv, sampleTable()).isEmpty());
    // The export fails and leaves nothing behind.
    EXPECT_FALSE(QFile::exists(missing));
}

}  // namespace
