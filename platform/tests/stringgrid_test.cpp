// The string grid model and its view: cells, rows and columns, the selection through every
// change of shape, sorting, and a view that follows the grid and writes the user's doing
// back into it.
#include "ui/stringgrid.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "qtprint.h"
#include "ui/compactrows.h"
#include "ui/stringgridview.h"

namespace {

QStringList column(const StringGrid& grid, int col) {
    QStringList texts;
    for (int row = 0; row < grid.rowCount(); ++row) texts << grid.cell(col, row);
    return texts;
}

// Header row "ID | 名稱 | 數量" and the given data rows.
void fill(StringGrid& grid, const std::vector<QStringList>& rows) {
    grid.setColCount(3);
    grid.setRowCount(1);
    grid.setRowCells(0, {"ID", "名稱", "數量"});
    for (const QStringList& row : rows) grid.appendRow(row);
    grid.setFixedRows(1);
}

TEST(StringGridTest, CellsRowsAndColumns) {
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(2);
    grid.setCell(1, 1, "可樂");
    EXPECT_EQ(grid.cell(1, 1), "可樂");
    grid.setCell(3, 0, "outside");
    grid.setCell(0, -1, "outside");
    EXPECT_EQ(grid.cell(3, 0), "");
    EXPECT_EQ(grid.rowCells(0), (QStringList{"", "", ""}));

    EXPECT_EQ(grid.appendRow({"7", "茶", "2", "ignored"}), 2);
    EXPECT_EQ(grid.rowCells(2), (QStringList{"7", "茶", "2"}));
    grid.insertRow(1, {"5"});
    EXPECT_EQ(column(grid, 0), (QStringList{"", "5", "", "7"}));
    EXPECT_EQ(grid.findRow(0, "7"), 3);
    EXPECT_EQ(grid.findRow(0, "7", 4), -1);
    grid.removeRow(1);
    EXPECT_EQ(column(grid, 0), (QStringList{"", "", "7"}));
    EXPECT_EQ(grid.cell(1, 1), "可樂");

    grid.setColCount(2);
    EXPECT_EQ(grid.rowCells(2), (QStringList{"7", "茶"}));
    grid.setColCount(3);
    EXPECT_EQ(grid.cell(2, 2), "") << "a column added again starts empty";
    EXPECT_EQ(grid.colWidth(2), grid.defaultColWidth());

    grid.setColWidth(0, 0);
    EXPECT_TRUE(grid.isColHidden(0));
    grid.setRowHeight(1, 40);
    grid.setDefaultRowHeight(18);
    EXPECT_EQ(grid.rowHeight(1), 40);
    EXPECT_EQ(grid.rowHeight(2), 18);
}

TEST(StringGridTest, TheSelectionStaysOnItsRowThroughChangesOfShape) {
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(1);
    grid.setFixedRows(0);
    EXPECT_EQ(grid.row(), 0) << "without fixed rows the header row is a data row";
    grid.setFixedRows(1);
    EXPECT_TRUE(grid.selection().isEmpty()) << "no data row, nothing selected";

    struct Step {
        const char* name;
        std::function<void(StringGrid&)> change;
        int row;
    };
    const Step steps[] = {
        {"first data row appears", [](StringGrid& g) { g.appendRow({"a"}); }, 1},
        {"more rows leave it",
         [](StringGrid& g) {
             g.appendRow({"b"});
             g.appendRow({"c"});
         },
         1},
        {"select c", [](StringGrid& g) { g.setRow(3); }, 3},
        {"the header cannot be selected", [](StringGrid& g) { g.setRow(0); }, 3},
        {"insert above c", [](StringGrid& g) { g.insertRow(1, {"x"}); }, 4},
        {"remove above c", [](StringGrid& g) { g.removeRow(1); }, 3},
        {"remove c, the last row", [](StringGrid& g) { g.removeRow(3); }, 2},
        {"select a, remove it",
         [](StringGrid& g) {
             g.setRow(1);
             g.removeRow(1);
         },
         1},
        {"remove every data row", [](StringGrid& g) { g.setRowCount(1); }, -1},
        {"rows again", [](StringGrid& g) { g.setRowCount(4); }, 1},
    };
    for (const Step& step : steps) {
        step.change(grid);
        EXPECT_EQ(grid.row(), step.row) << step.name;
    }

    grid.setRowSelect(true);
    grid.setCol(2);
    EXPECT_EQ(grid.selection(), (StringGrid::Selection{0, 1, 2, 1}));
    grid.setRangeSelect(true);
    grid.setSelection({0, 2, 2, 9});
    EXPECT_EQ(grid.selection(), (StringGrid::Selection{0, 2, 2, 3})) << "clipped to the rows";
    grid.setRangeSelect(false);
    EXPECT_EQ(grid.selection(), (StringGrid::Selection{0, 2, 2, 2}));
}

TEST(StringGridTest, SortsNumbersAsNumbersAndCarriesTheWholeRow) {
    StringGrid grid;
    fill(grid, {{"1", "汽水", "10"},
                {"2", "茶", "9"},
                {"3", "咖啡", "1,200.50"},
                {"4", "水", "abc"},
                {"5", "果汁", "9"}});
    grid.setCellColor(1, 2, Qt::red);
    grid.setRowHeight(2, 40);
    grid.setRow(2);

    grid.sortByColumn(2);
    EXPECT_EQ(column(grid, 0), (QStringList{"ID", "2", "5", "1", "3", "4"}))
        << "numbers by value, equal keys in their order, text after digits";
    EXPECT_EQ(grid.row(), 1) << "the selected row moved with its content";
    EXPECT_EQ(grid.cellColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(grid.rowHeight(1), 40);

    grid.sortByColumn(2, Qt::DescendingOrder);
    EXPECT_EQ(column(grid, 0), (QStringList{"ID", "4", "3", "1", "2", "5"}));
    grid.sortByColumn(1);
    EXPECT_EQ(grid.cell(1, 0), "名稱") << "header rows stay";
}

TEST(StringGridTest, PendingRowsAreMadeWhenReadAndKeepTheirKeysWhenMoved) {
    StringGrid grid;
    grid.setColCount(2);
    grid.setRowCount(1);
    grid.setFixedRows(1);
    grid.setCell(0, 0, "title");
    std::vector<int> made;
    grid.setPendingDataRows(4, [&](int key) {
        made.push_back(key);
        return QStringList{QString::number(key * 10), "k"};
    });
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(grid.cell(0, 0), "title");
    EXPECT_TRUE(made.empty());
    grid.insertRow(1, {"new"});  // the pending rows move down and keep their keys
    grid.setCell(1, 3, "set");   // a write fills the row first
    EXPECT_EQ(grid.rowCells(3), QStringList({"10", "set"}));
    EXPECT_EQ(made, std::vector<int>({1}));
    // The keys of the rows not made yet, read without making them.
    EXPECT_EQ(grid.pendingKey(2), 0);
    EXPECT_EQ(grid.pendingKey(5), 3);
    for (int row : {0, 1, 3, 6, -1}) EXPECT_EQ(grid.pendingKey(row), -1) << row;
    EXPECT_EQ(made, std::vector<int>({1}));
    EXPECT_EQ(grid.findRow(0, "30", 1), 5);
    grid.setColCount(3);
    EXPECT_EQ(grid.rowCells(2), QStringList({"0", "k", ""}));
    EXPECT_EQ(grid.cell(0, 1), "new");
}

// Compact rows give back every text as written: short Latin-1 and figures kept in the row,
// names kept once, long texts, a row written again after later ones, cells overwritten.
TEST(StringGridTest, CompactRowsKeepEveryText) {
    const QString name = QStringLiteral("特級阿里山高山烏龍茶葉禮盒裝六百公克");
    const std::vector<QStringList> rows = {
        {"1001", "2026/03/02", name, "2", "-120.50", ""},
        {},
        {"", "", name, "0", "", "75.00%"},
        {"", QString(127, 'x'), QString(128, 'y'), QStringLiteral("café"), QString(300, QChar(0x4e00)), "é"},
        {"退貨", "", QStringLiteral("手工黑糖蜂蜜蛋捲家庭號禮盒"), "1", "30.00", "50.00"},
    };
    CompactRows stored(6);
    for (const QStringList& row : rows) {
        const int r = stored.appendRow();
        for (int c = 0; c < row.size(); ++c) stored.setCell(r, c, row[c]);
    }
    // Written again once later rows were made, and overwritten: the last text holds.
    stored.setCell(0, 5, QStringLiteral("備註"));
    stored.setCell(0, 3, QStringLiteral("3"));
    stored.setCell(4, 3, QStringLiteral("2"));
    stored.setCell(7, 0, QStringLiteral("outside"));
    stored.setCell(1, 6, QStringLiteral("outside"));
    std::vector<QStringList> expected = rows;
    expected[0][5] = "備註";
    expected[0][3] = "3";
    expected[4][3] = "2";
    ASSERT_EQ(stored.rowCount(), 5);
    for (int r = 0; r < 5; ++r) {
        QStringList full = expected[std::size_t(r)];
        while (full.size() < 6) full << QString();
        EXPECT_EQ(stored.rowCells(r), full) << r;
        for (int c = 0; c < 6; ++c) EXPECT_EQ(stored.cell(r, c), full[c]) << r << " " << c;
    }
    EXPECT_EQ(stored.cell(5, 0), QString());
    EXPECT_EQ(stored.cell(0, 6), QString());
}

// A grid over stored rows reads them where they are: reading, sorting and printing copy
// nothing into the grid; a write copies that row only.
TEST(StringGridTest, StoredRowsAreReadInPlaceAndCopiedOnlyWhenWritten) {
    auto stored = std::make_shared<CompactRows>(3);
    for (const QStringList& row : {QStringList{"1", "汽水", "10"}, {"2", "咖啡", "3.5"}, {"3", "茶", "-2"}}) {
        const int r = stored->appendRow();
        for (int c = 0; c < 3; ++c) stored->setCell(r, c, row[c]);
    }
    StringGrid grid;
    fill(grid, {});
    grid.setFixedRows(1);
    // Shown in steps: the first row, then the others as inserted rows.
    grid.setStoredDataRows(stored, 1);
    EXPECT_EQ(column(grid, 1), QStringList({"名稱", "汽水"}));
    EXPECT_EQ(grid.storedRowsToShow(), 2);
    QSignalSpy inserted(&grid, &StringGrid::rowsInserted);
    grid.appendStoredRows(5);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(grid.storedRowsToShow(), 0);
    EXPECT_EQ(column(grid, 1), QStringList({"名稱", "汽水", "咖啡", "茶"}));
    EXPECT_EQ(grid.rowCells(2), QStringList({"2", "咖啡", "3.5"}));
    EXPECT_FALSE(grid.cellColor(1, 2).isValid());
    grid.sortByColumn(2);
    EXPECT_EQ(column(grid, 1), QStringList({"名稱", "茶", "咖啡", "汽水"}));
    for (int row = 1; row < 4; ++row) EXPECT_GE(grid.pendingKey(row), 0) << "not copied by a read: " << row;
    EXPECT_EQ(grid.pendingKey(1), 2);

    grid.setCell(2, 3, "11");  // the row of 汽水
    grid.setCellColor(0, 1, Qt::red);
    EXPECT_EQ(grid.pendingKey(3), -1);
    EXPECT_EQ(grid.pendingKey(1), -1);
    EXPECT_EQ(grid.pendingKey(2), 1);
    EXPECT_EQ(grid.rowCells(3), QStringList({"1", "汽水", "11"}));
    EXPECT_EQ(stored->cell(0, 2), "10") << "the stored rows stay as they were";
    grid.insertRow(1, {"9", "水"});
    grid.removeRow(3);
    EXPECT_EQ(column(grid, 1), QStringList({"名稱", "水", "茶", "汽水"}));
    EXPECT_EQ(grid.cellColor(0, 2), QColor(Qt::red));
    grid.setRowCount(6);
    EXPECT_EQ(grid.rowCells(5), QStringList({"", "", ""}));
    grid.setRowCount(2);
    grid.setDataRows({{"5", "果汁", "1"}});
    EXPECT_EQ(column(grid, 1), QStringList({"名稱", "果汁"}));
}

TEST(StringGridTest, CellStylesAndEditing) {
    StringGrid grid;
    fill(grid, {{"1", "汽水", "10"}});
    grid.setColAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    grid.setCellAlignment(2, 0, Qt::AlignCenter);
    EXPECT_EQ(grid.cellAlignment(0, 1), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(grid.cellAlignment(2, 1), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.cellAlignment(2, 0), Qt::AlignCenter);
    grid.setRowColors(1, Qt::red, Qt::white);
    EXPECT_EQ(grid.cellColor(2, 1), QColor(Qt::red));
    EXPECT_EQ(grid.cellFontColor(0, 1), QColor(Qt::white));

    QSignalSpy edited(&grid, &StringGrid::cellEdited);
    grid.editCell(2, 1, "3");
    EXPECT_EQ(grid.cell(2, 1), "10") << "editing is off";
    grid.setEditable(true);
    grid.editCell(2, 0, "x");
    EXPECT_EQ(grid.cell(2, 0), "數量") << "header cells are never edited";
    grid.editCell(2, 1, "3");
    EXPECT_EQ(grid.cell(2, 1), "3");
    EXPECT_EQ(edited.count(), 1);
}

// Qt's model tester checks every change the adapter announces; its complaints arrive as
// warnings.
QStringList* modelWarnings = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (modelWarnings && type != QtDebugMsg && type != QtInfoMsg) *modelWarnings << message;
}

// A list refilled at once keeps its heading row in the view's header, with no rows and with
// many, and the view's model stays consistent throughout.
TEST(StringGridViewTest, DataRowsReplacedAtOnceKeepTheHeader) {
    StringGridView view;
    StringGrid& grid = view.grid();
    QAbstractItemModelTester tester(view.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid.setRowSelect(true);
    fill(grid, {});
    EXPECT_FALSE(view.horizontalHeader()->isHidden());
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_TRUE(grid.selection().isEmpty());

    grid.setDataRows({{"1", "汽水", "2"}, {"2", "茶", "3"}});
    EXPECT_EQ(column(grid, 1), (QStringList{"名稱", "汽水", "茶"}));
    EXPECT_EQ(view.model()->rowCount(), 2);
    EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), "名稱");
    EXPECT_EQ(grid.row(), 1);
    grid.setRow(2);
    grid.setDataRows({{"7", "水", "1"}});
    EXPECT_EQ(grid.row(), 1) << "the selection clipped to the rows left";
    grid.setDataRows({});
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_FALSE(view.horizontalHeader()->isHidden());
    EXPECT_TRUE(grid.selection().isEmpty());
}

TEST(StringGridViewTest, TheViewFollowsTheGridAndWritesTheUsersDoingBack) {
    QStringList warnings;
    modelWarnings = &warnings;
    const QtMessageHandler previousHandler = qInstallMessageHandler(collectWarnings);

    StringGridView view;
    StringGrid& grid = view.grid();
    QAbstractItemModelTester tester(view.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    grid.setRowSelect(true);
    grid.setColCount(4);
    grid.setRowCount(1);
    grid.setRowCells(0, {"ID", "貨品條碼", "貨品名稱", "數量"});
    // Before the first line the header is an ordinary row.
    EXPECT_EQ(view.model()->rowCount(), 1);
    EXPECT_TRUE(view.horizontalHeader()->isHidden());

    grid.appendRow({"101", "4710001", "汽水", "1"});
    grid.setFixedRows(1);
    grid.appendRow({"102", "4710002", "茶", "2"});
    grid.appendRow({"103", "4710003", "水", "3"});
    grid.setColWidth(0, 0);
    grid.setColWidth(2, 300);
    grid.setCellColor(2, 2, Qt::red);
    grid.setColAlignment(3, Qt::AlignRight | Qt::AlignVCenter);

    QAbstractItemModel* model = view.model();
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_FALSE(view.horizontalHeader()->isHidden());
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "貨品條碼");
    EXPECT_EQ(model->data(model->index(1, 2)).toString(), "茶");
    EXPECT_EQ(model->data(model->index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(Qt::Alignment(model->data(model->index(0, 3), Qt::TextAlignmentRole).toInt()),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(view.isColumnHidden(0));
    EXPECT_EQ(view.columnWidth(2), 300);

    // The grid's selection shows in the view, and the user's selection goes into the grid.
    grid.setRow(3);
    EXPECT_EQ(view.currentIndex().row(), 2);
    EXPECT_TRUE(view.selectionModel()->isRowSelected(2, {}));
    view.selectionModel()->setCurrentIndex(
        model->index(0, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(grid.row(), 1);
    EXPECT_EQ(grid.selection(), (StringGrid::Selection{0, 1, 3, 1}));

    // Removing the selected line leaves the next one selected in both.
    grid.removeRow(1);
    EXPECT_EQ(grid.row(), 1);
    EXPECT_EQ(grid.cell(0, grid.row()), "102");
    EXPECT_EQ(view.currentIndex().row(), 0);
    grid.insertRow(1, {"100"});
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "100");
    EXPECT_EQ(grid.cell(0, grid.row()), "102");
    EXPECT_EQ(view.currentIndex().row(), 1);
    grid.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(view.currentIndex().row(), grid.row() - 1);

    // Editing in place, only when the grid allows it.
    EXPECT_FALSE(model->flags(model->index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->setData(model->index(0, 3), "9"));
    grid.setEditable(true);
    EXPECT_TRUE(model->setData(model->index(0, 3), "9"));
    EXPECT_EQ(grid.cell(3, 1), "9");

    // A column the user widens keeps its width in the grid.
    view.horizontalHeader()->resizeSection(1, 123);
    EXPECT_EQ(grid.colWidth(1), 123);

    qInstallMessageHandler(previousHandler);
    modelWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// A grid's right margin moves the text of its right-aligned cells, and only theirs: the last
// dark pixel of "8888" ends that many pixels further from the cell's right edge.
TEST(StringGridViewTest, RightMarginMovesRightAlignedTextOnly) {
    StringGridView view;
    view.resize(400, 200);
    StringGrid& grid = view.grid();
    fill(grid, {{"1", "8888", "8888"}});
    grid.setColWidth(1, 120);
    grid.setColWidth(2, 120);
    grid.setColAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    QFont font;
    font.setPixelSize(16);
    grid.setFont(font);
    grid.setSelection({});
    // Pixels between the cell's right edge and its last dark pixel; the first dark pixel's
    // distance from the left edge.
    auto gaps = [&](int col) {
        const QRect cell = view.visualRect(view.model()->index(0, col));
        const QImage image = view.viewport()->grab().toImage();
        int left = -1, right = -1;
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < 100) {
                    if (left < 0) left = x - cell.left();
                    right = cell.right() - x;
                }
        return std::pair{left, right};
    };
    grid.setRightMargin(1);
    const auto [left1, right1] = gaps(2);
    const auto [textLeft1, textRight1] = gaps(1);
    ASSERT_GE(right1, 0) << "no text drawn";
    grid.setRightMargin(5);
    EXPECT_EQ(gaps(2).second, right1 + 4);
    EXPECT_EQ(gaps(1), std::pair(textLeft1, textRight1)) << "a left-aligned cell stays";
    EXPECT_EQ(grid.rightMargin(), 5);
}


// A grid of more rows than the view's window threshold is shown through a window of rows, and
// still behaves as one grid of every row: the scroll bar spans them all, the keys move over
// all of them, a click or the grid's own selection names the right grid row, the last row
// (a report's totals) shows whole at the bottom, and rows coming and going keep the model
// consistent, the window turning on and off with them.
TEST(StringGridViewTest, ABigGridIsShownThroughAWindowOverEveryRow) {
    QStringList warnings;
    modelWarnings = &warnings;
    const QtMessageHandler previousHandler = qInstallMessageHandler(collectWarnings);

    StringGridView view;
    view.setWindowedFrom(50);
    view.resize(400, 300);
    view.show();
    StringGrid& grid = view.grid();
    QAbstractItemModel* model = view.model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    grid.setRowSelect(true);
    fill(grid, {});
    constexpr int rows = 500;
    std::vector<QStringList> data;
    for (int k = 1; k <= rows; ++k) data.push_back({QString::number(k), QStringLiteral("貨品%1").arg(k), "1"});
    grid.setDataRows(data);
    QCoreApplication::processEvents();

    // What the view shows at its current cell is the grid's current row.
    auto currentShown = [&] {
        const QModelIndex current = view.currentIndex();
        return current.isValid() ? model->data(model->index(current.row(), 0)).toString() : QString();
    };
    const int page = view.viewport()->height() / grid.defaultRowHeight();
    ASSERT_GT(page, 3);
    EXPECT_LE(model->rowCount(), page + 1) << "the model holds the rows on the screen only";
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), rows - page) << "the scroll bar spans every row";
    EXPECT_EQ(grid.row(), 1);
    EXPECT_EQ(currentShown(), "1");

    struct KeyCase {
        int from;  // grid row selected first
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int to;
    };
    const KeyCase keys[] = {
        {1, Qt::Key_Down, Qt::NoModifier, 2},
        {page, Qt::Key_Down, Qt::NoModifier, page + 1},  // the window moves under the cursor
        {1, Qt::Key_Up, Qt::NoModifier, 1},
        {1, Qt::Key_PageDown, Qt::NoModifier, 1 + page},
        {300, Qt::Key_PageUp, Qt::NoModifier, 300 - page},
        {1, Qt::Key_End, Qt::ControlModifier, rows},
        {rows, Qt::Key_Down, Qt::NoModifier, rows},
        {rows, Qt::Key_Home, Qt::ControlModifier, 1},
        {rows - 1, Qt::Key_PageDown, Qt::NoModifier, rows},
        {250, Qt::Key_Right, Qt::NoModifier, 250},
    };
    for (const KeyCase& k : keys) {
        grid.setRow(k.from);
        QTest::keyClick(&view, k.key, k.modifiers);
        EXPECT_EQ(grid.row(), k.to) << "key " << k.key << " from row " << k.from;
        EXPECT_EQ(currentShown(), QString::number(k.to)) << "key " << k.key << " from row " << k.from;
    }
    // Down, row by row, across the window's end.
    grid.setRow(1);
    for (int k = 0; k < 2 * page; ++k) QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(grid.row(), 1 + 2 * page);
    EXPECT_EQ(currentShown(), QString::number(1 + 2 * page));

    // The scroll bar moves the window and leaves the selection where it was.
    grid.setRow(10);
    bar->setValue(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "201");
    EXPECT_EQ(view.visualRect(model->index(0, 0)).top(), 0) << "the window's first row shows whole";
    EXPECT_EQ(grid.row(), 10);
    EXPECT_FALSE(view.currentIndex().isValid());
    // A click names the grid row under it.
    QSignalSpy clicks(&view, &StringGridView::cellClicked);
    const QRect third = view.visualRect(model->index(2, 1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(grid.row(), 203);
    EXPECT_EQ(grid.cell(0, grid.row()), "203");
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(1).toInt(), 203);
    EXPECT_EQ(view.gridRowAt(third.center().y()), 203);
    EXPECT_EQ(bar->value(), 200) << "a click on a row shown whole does not scroll";

    // A cell being edited keeps what was typed in its own row when the window moves on.
    grid.setEditable(true);
    grid.setRow(210);
    view.edit(view.currentIndex());
    QLineEdit* editor = view.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("改");
    bar->setValue(100);
    EXPECT_EQ(grid.cell(0, 210), "改");
    EXPECT_EQ(grid.cell(0, 101), "101");
    grid.setEditable(false);

    // The end: the last row shows whole at the bottom.
    view.scrollToBottom();
    const int last = model->rowCount() - 1;
    EXPECT_EQ(model->data(model->index(last, 0)).toString(), QString::number(rows));
    EXPECT_LE(view.visualRect(model->index(last, 0)).bottom(), view.viewport()->height());
    EXPECT_EQ(view.gridRowAt(view.visualRect(model->index(last, 0)).center().y()), rows);

    // Rows written, added and removed while windowed; below the threshold every row is shown.
    grid.setCell(1, rows, "總數:");
    EXPECT_EQ(model->data(model->index(last, 1)).toString(), "總數:");
    grid.appendRow({"501", "新", "1"});
    EXPECT_EQ(bar->maximum(), rows + 1 - page);
    grid.setRow(400);
    EXPECT_EQ(currentShown(), "400");
    while (grid.rowCount() > 41) grid.removeRow(grid.rowCount() - 1);
    EXPECT_EQ(model->rowCount(), 40);
    grid.appendRow({"x"});
    EXPECT_EQ(model->rowCount(), 41);
    EXPECT_EQ(model->data(model->index(40, 0)).toString(), "x");

    // Stored rows shown in steps cross into the window on the way.
    auto stored = std::make_shared<CompactRows>(3);
    for (int k = 1; k <= 120; ++k) stored->setCell(stored->appendRow(), 0, QString::number(k));
    grid.setStoredDataRows(stored, 30);
    while (grid.storedRowsToShow() > 0) grid.appendStoredRows(30);
    view.scrollToBottom();
    EXPECT_EQ(model->data(model->index(model->rowCount() - 1, 0)).toString(), "120");

    qInstallMessageHandler(previousHandler);
    modelWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
