// The list window frame and its query builder, on a small list of customers defined the way
// every list is: the stored column widths, the picker, print and export, the rows made only
// when read, and filters whose typed texts are bound values.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../engine/tests/testutil.h"
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <climits>
#include <map>
#include <optional>

#include "fakeenvironment.h"
#include "globals.h"
#include "gridreport.h"
#include "listquery.h"
#include "listwindow.h"
#include "scriptedrunner.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"

namespace {

// Customers by name and id; the name column is as wide as the test asks.
class NameList : public ListWindowForm {
  public:
    explicit NameList(int nameWidth = 200)
        : ListWindowForm(nullptr, {QStringLiteral("名單"), gridCustomerList,
                                   {{QStringLiteral("名稱"), nameWidth}, {QStringLiteral("編號"), 60}}, 1, 1,
                                   QStringLiteral("member.htm")}) {
        name = addFilterEdit(QStringLiteral("名稱:"));
        finishFilters();
        refreshGrid();
    }
    void refreshGrid() override {
        ListQuery q;
        q.contains("name", name->text());
        fillGrid<Customer>(q, [this](dbReference<Customer>, const Customer& c) {
            ++formatted;
            return QStringList{QString::fromUtf8(c.name), QString::fromUtf8(c.id)};
        });
    }
    QLineEdit* name;
    int formatted = 0;
};

// A list whose every command, and one of its own, only says that it ran.
class CommandList : public NameList {
  public:
    CommandList() {
        addAction(QStringLiteral("匯入 F6"), Qt::Key_F6, [this] { ran << QStringLiteral("import"); });
    }
    void insertActionExecute() override { ran << QStringLiteral("insert"); }
    void updateActionExecute() override { ran << QStringLiteral("update"); }
    void deleteActionExecute() override { ran << QStringLiteral("delete"); }
    void exportActionExecute() override { ran << QStringLiteral("export"); }
    void printActionExecute() override { ran << QStringLiteral("print"); }
    QStringList ran;
};

class ListWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.folder().c_str()), 0);
        database.baseFolder.clear();
        ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
        Config shop;
        shop.regName = texts.add("翠鳶科技公司");
        insert(shop);
        database.commit();
    }
    void TearDown() override {
        setGridReportPreview(nullptr);
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        ASSERT_EQ(chdir(previousFolder.c_str()), 0);
    }
    dbReference<Customer> add(const char* id, const char* name, double expireStamp = -1) {
        Customer c;
        c.id = texts.add(id);
        c.name = texts.add(name);
        c.expireDate = zenkaTDateTime(expireStamp);
        return insert(c);
    }
    // The stored widths of the list's grid, by column; empty when none.
    std::vector<int> storedWidths() {
        std::vector<int> widths(3, -1);
        dbCursor<ColWidth> rows;
        int32_t type = gridCustomerList;
        dbQuery q("type=");
        q.add(type);
        if (rows.select(q) == 0) return {};
        for (ColWidth* w = rows.first(); w; w = rows.next()) widths.at(size_t(w->col)) = w->width;
        return widths;
    }

    korvelTest::TempDbFolder folder;
    std::string previousFolder;
    zenkaBuffer texts;
    FakeEnvironment env;
    ScriptedRunner runner;
};

TEST_F(ListWindowTest, ColumnWidthsArePlantedCommittedAtCloseAndRestored) {
    {
        NameList list;
        EXPECT_EQ(list.windowTitle(), "名單");
        EXPECT_EQ(list.cells().rowCells(0), QStringList({"ID", "名稱", "編號"}));
        EXPECT_EQ(storedWidths(), std::vector<int>({1, 200, 60})) << "one row per column";
        database.rollback();
        EXPECT_TRUE(storedWidths().empty()) << "the first opening does not commit them";
    }
    {
        NameList list;
        list.cells().setColWidth(1, 333);
        QTest::keyClick(list.grid, Qt::Key_Escape);
        EXPECT_EQ(list.modalResult(), mrCancel);
        database.rollback();
        EXPECT_EQ(storedWidths(), std::vector<int>({1, 333, 60})) << "the close committed them";
    }
    {
        NameList list;
        EXPECT_EQ(list.cells().colWidth(1), 333);
        // A picker closed with Esc: Cancel, and the widths stay as stored.
        list.actionPanel->hide();
        list.cells().setColWidth(1, 90);
        QTest::keyClick(list.grid, Qt::Key_Escape);
        EXPECT_EQ(list.modalResult(), mrCancel);
        database.rollback();
        EXPECT_EQ(storedWidths(), std::vector<int>({1, 333, 60}));
    }
}

TEST_F(ListWindowTest, PickerChoosesARecordRowOnlyAndNormalModeRunsUpdate) {
    {
        NameList empty;
        empty.actionPanel->hide();
        QTest::keyClick(empty.grid, Qt::Key_Return);
        EXPECT_EQ(empty.modalResult(), mrNone) << "Enter in an empty picker leaves it open";
    }
    const dbReference<Customer> b = (add("A1", "甲"), add("B2", "乙"));
    database.commit();
    NameList picker;
    picker.actionPanel->hide();
    EXPECT_EQ(picker.cells().fixedRows(), 1);
    picker.cells().setRow(2);
    QTest::keyClick(picker.grid, Qt::Key_Return);
    EXPECT_EQ(picker.modalResult(), mrOk);
    EXPECT_EQ(picker.cells().cell(0, picker.cells().selection().top), QString::number(b.objectId()));

    // Normal mode without the update right: Enter does nothing; with no row selected the
    // selected record is refused.
    NameList list;
    int updates = 0;
    list.updateAction->onExecute([&] { ++updates; });
    list.updateAction->setEnabled(false);
    QTest::keyClick(list.grid, Qt::Key_Return);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(list.modalResult(), mrNone);
    list.updateAction->setEnabled(true);
    QTest::keyClick(list.grid, Qt::Key_Return);
    EXPECT_EQ(updates, 1);
    list.name->setText(QStringLiteral("沒有"));
    QTest::keyClick(list.name, Qt::Key_Return);
    EXPECT_EQ(list.recordRowCount(), 0);
    runner.expectMessage(QStringLiteral("沒有選擇資料."));
    EXPECT_TRUE(list.selectedRecord<Customer>().isNull());
}

// A list opened as a picker only picks: no command of it runs, by key or by button, the
// list's own commands included; help and close still answer.
TEST_F(ListWindowTest, APickerRunsNoCommandButHelpAndClose) {
    add("A1", "甲");
    database.commit();
    struct Command {
        Qt::Key key;
        QString ran;
    };
    const std::vector<Command> commands = {{Qt::Key_F2, "insert"}, {Qt::Key_F3, "update"}, {Qt::Key_F4, "delete"},
                                           {Qt::Key_F5, "export"}, {Qt::Key_F6, "import"}, {Qt::Key_F11, "print"}};
    QStringList all;
    for (const Command& c : commands) all << c.ran;
    for (const bool picker : {false, true}) {
        SCOPED_TRACE(picker ? "picker" : "list");
        CommandList list;
        if (picker) list.actionPanel->hide();
        list.cells().setRow(1);
        for (const Command& c : commands) QTest::keyClick(list.grid, c.key);
        // The buttons too, as a click would reach them.
        for (QPushButton* button : list.actionPanel->findChildren<QPushButton*>())
            if (button->text() != QStringLiteral("說明 F1") && button->text() != QStringLiteral("關閉 Esc"))
                button->click();
        QStringList expected = picker ? QStringList() : all + all;
        expected.sort();
        list.ran.sort();
        EXPECT_EQ(list.ran, expected);
        EXPECT_EQ(list.modalResult(), mrNone);
        if (!picker) continue;
        const QString page = QString::fromStdString(database.baseFolder) + "/help/member.htm";
        runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + page);
        QTest::keyClick(list.grid, Qt::Key_F1);
        QTest::keyClick(list.grid, Qt::Key_Escape);
        EXPECT_EQ(list.modalResult(), mrCancel);
    }
}

// The selected row's record removed, its id then given to a record of another table: the row
// names no customer any more, and the list says there is none selected.
TEST_F(ListWindowTest, ASelectedRowWhoseIdWentToAnotherTableIsNotARecordOfTheList) {
    add("A1", "甲");
    const dbReference<Customer> b = add("B2", "乙");
    database.commit();
    NameList list;
    database.commit();
    list.cells().setRow(2);
    EXPECT_TRUE(list.selectedRecord<Customer>() == b);
    {
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(b);
        customers.remove();
    }
    runner.expectMessage(QStringLiteral("沒有選擇資料."));
    EXPECT_TRUE(list.selectedRecord<Customer>().isNull()) << "removed";
    ColWidth width;
    width.type = gridCustomerList;
    width.col = 9;
    width.width = 30;
    ASSERT_EQ(insert(width).objectId(), b.objectId());
    database.commit();
    runner.expectMessage(QStringLiteral("沒有選擇資料."));
    EXPECT_TRUE(list.selectedRecord<Customer>().isNull()) << "its id now a column width";
    list.cells().setRow(1);
    EXPECT_EQ(QString::fromUtf8(dbCursor<Customer>().at(list.selectedRecord<Customer>())->name), "甲");
}

// Every command button of a list tells its purpose when the pointer rests on it: the frame's
// own commands, a list's commands with a hint of their own, and those without one (their
// caption without the key).
TEST_F(ListWindowTest, EveryCommandButtonCarriesAHint) {
    struct HintedList : NameList {
        HintedList() {
            addAction(QStringLiteral("匯入 F6"), Qt::Key_F6, [] {});
            addAction(QStringLiteral("列印收據"), {}, [] {}, QStringLiteral("列印輸出"));
            addAction(QStringLiteral("全選 Ctrl-A"), QKeyCombination(Qt::CTRL, Qt::Key_A), [] {});
            deleteAction->setCaption(QStringLiteral("注銷 F4"));
            setHint(deleteAction, QStringLiteral("取消資料"));
        }
    } list;
    std::map<QString, QString> hints;
    for (QPushButton* b : list.actionPanel->findChildren<QPushButton*>()) hints[b->text()] = b->toolTip();
    const std::map<QString, QString> expected = {
        {"加入 F2", "加入資料"}, {"更改 F3", "更改資料"}, {"注銷 F4", "取消資料"}, {"匯出 F5", "輸出資料"},
        {"列印 F11", "列印資料"}, {"說明 F1", "開啟說明"}, {"關閉 Esc", "關閉視窗"}, {"匯入 F6", "匯入"},
        {"列印收據", "列印輸出"}, {"全選 Ctrl-A", "全選"},
    };
    EXPECT_EQ(hints, expected);
}

TEST_F(ListWindowTest, PrintAndExportEdgeCases) {
    std::optional<GridReport> shown;
    setGridReportPreview([&](QWidget*, const GridReport& report) { shown = report; });
    auto widthSum = [](const StringGrid& g) {
        int sum = 0;
        for (int c = 0; c < g.colCount(); ++c) sum += g.colWidth(c);
        return sum;
    };
    // Columns of 1 + 639 + 60 = 700 px print portrait, 701 landscape.
    struct Case {
        int nameWidth;
        bool landscape;
    };
    for (const Case& c : {Case{639, false}, Case{640, true}}) {
        database.rollback();
        NameList list(c.nameWidth);
        list.cells().setColWidth(1, c.nameWidth);
        shown.reset();
        QTest::keyClick(list.grid, Qt::Key_F11);
        ASSERT_TRUE(shown);
        EXPECT_EQ(widthSum(*shown->grid) > shown->landscapeThreshold, c.landscape) << c.nameWidth;
        EXPECT_EQ(shown->title, "翠鳶科技公司");
        EXPECT_EQ(shown->subtitle, "名單");
        EXPECT_EQ(shown->grid->rowCount(), 1) << "an empty list prints its title row";
        EXPECT_EQ(shown->lastTextCol, 1);
    }

    NameList empty;
    runner.expectMessage(QStringLiteral("沒有資料."));
    QTest::keyClick(empty.grid, Qt::Key_F5);

    add("A1", "O'Brien");
    add("B2", "100% 陳");
    add("C3", "李");
    database.commit();
    NameList list;
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("名單.xlsx"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("3資料已成功輸出到%1, 開啟嗎?").arg(file), false);
    QTest::keyClick(list.grid, Qt::Key_F5);
    Workbook book = Workbook::open(file.toStdString());
    EXPECT_EQ(book.lastRow(1), 4) << "titles and three records";
    EXPECT_EQ(book.cellText(1, 1, 1), "名稱");
    EXPECT_EQ(book.cellText(1, 1, 3), "100% 陳");

    // A picker neither prints nor exports.
    list.actionPanel->hide();
    shown.reset();
    QTest::keyClick(list.grid, Qt::Key_F11);
    QTest::keyClick(list.grid, Qt::Key_F5);
    EXPECT_FALSE(shown);
}

TEST_F(ListWindowTest, RowsAreFormattedOnlyWhenRead) {
    for (int i = 0; i < 500; ++i) add(("N" + std::to_string(i)).c_str(), ("名" + std::to_string(i)).c_str());
    database.commit();
    NameList list;
    EXPECT_EQ(list.recordRowCount(), 500);
    EXPECT_EQ(list.formatted, 0) << "nothing is read before the view shows rows";
    EXPECT_EQ(list.cells().cell(2, 7), "N6");
    EXPECT_EQ(list.formatted, 1);
    // A command over every row reads the records' ids without the rows' texts: the same ids
    // the rows show once made.
    std::vector<uint32_t> ids;
    for (int row = 0; row <= 501; ++row) ids.push_back(list.recordIdAt(row));
    EXPECT_EQ(list.formatted, 1);
    EXPECT_EQ(ids.front(), 0u) << "the title row";
    EXPECT_EQ(ids.back(), 0u) << "past the last row";
    for (int row = 1; row <= 500; ++row) ASSERT_EQ(ids[size_t(row)], list.cells().cell(0, row).toUInt()) << row;
    // Sorting reads every row; the rows keep their records.
    list.cells().sortByColumn(2, Qt::DescendingOrder);
    EXPECT_EQ(list.formatted, 500);
    EXPECT_EQ(list.cells().cell(2, 1), "N99");
    EXPECT_EQ(list.cells().cell(1, 1), "名99");
    EXPECT_EQ(list.recordIdAt(1), ids[100]) << "N99 was the 100th row";
}

TEST_F(ListWindowTest, TypedFiltersAreBoundValuesAndDayRangesTakeTheWholeLastDay) {
    add("Q1", "O'Brien");
    add("Q2", "100% 純");
    add("Q3", "1000 純");
    add("Q4", "' or '1'='1");
    add("Q5", "under_score");
    database.commit();
    struct Case {
        const char* typed;
        QStringList ids;
    };
    const Case cases[] = {
        {"'", {"Q1", "Q4"}},
        {"%", {"Q2"}},
        {"' or '1'='1", {"Q4"}},
        {"_", {"Q5"}},
        {"  ", {"Q1", "Q2", "Q3", "Q4", "Q5"}},
    };
    for (const Case& c : cases) {
        ListQuery q;
        q.contains("name", QString::fromUtf8(c.typed));
        dbCursor<Customer> rows;
        QStringList ids;
        const int n = q.isEmpty() ? rows.select() : rows.select(q.query());
        for (Customer* r = n > 0 ? rows.first() : nullptr; r; r = rows.next()) ids << QString::fromUtf8(r->id);
        EXPECT_EQ(ids, c.ids) << c.typed;
    }

    // The last day runs through 23:59:59.999; the day after starts outside.
    const QDate day(2026, 3, 5);
    const double start = rangeStart(day).stamp;
    add("D1", "a", start + (23 * 3600 + 59 * 60 + 59.5) / 86400.0);
    add("D2", "b", start + 1);
    add("D3", "c", start - 1e-7);
    ListQuery range;
    range.dateRange("expireDate", day, day);
    dbCursor<Customer> rows;
    ASSERT_EQ(rows.select(range.query()), 1);
    EXPECT_STREQ(rows.first()->id, "D1");

    // Number filters: whole numbers only, read by the shop's number reader.
    int32_t n = 0;
    for (const char* good : {"12", " 12 ", "12.0", "-3"}) EXPECT_TRUE(readWholeNumber(good, n)) << good;
    for (const char* bad : {"12.5", "1,2", "abc", "99999999999", ""}) EXPECT_FALSE(readWholeNumber(bad, n)) << bad;
    QLineEdit edit(QStringLiteral("x1"));
    ListQuery numbers;
    runner.expectMessage(QStringLiteral("編號必須是整數."));
    EXPECT_FALSE(numbers.wholeNumber("id", &edit, QStringLiteral("編號必須是整數."), nullptr));
}

}  // namespace
