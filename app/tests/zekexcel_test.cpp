// The spreadsheet automation over the workbook layer: (column, row) addressing, a missing
// file becoming a new workbook, saving in place or under a new name, the closed state,
// failures that say so, and printing on a named or the default printer through a recorded
// print system.
#include "zekexcel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../../platform/tests/workbookfakes.h"
#include "scriptedrunner.h"
#include "workbook.h"

namespace {

using workbookfakes::PrintSystemInstalled;
using workbookfakes::RecordingPrintSystem;

// installed is declared after system, so it is constructed from an already built system and
// destroyed before it; folder is a fresh temporary folder for each test.
class ZekExcelTest : public ::testing::Test {
  protected:
    // path gives the std::string form the Workbook calls take, qpath the QString form TZekExcel
    // takes.
    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }
    QString qpath(const char* name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    RecordingPrintSystem system;
    PrintSystemInstalled installed{system};
};

// Workbook calls take (sheet, column, row) while TZekExcel takes (column, row) on its active
// sheet, so setText(1, 2, 5) and getCellText(2, 5) name the same cell B5.
TEST_F(ZekExcelTest, CellsAreColumnThenRowFromOne) {
    {
        // The braces end book before TZekExcel opens the same file.
        Workbook book;
        book.setText(1, 2, 5, "  B5 的字  ");
        book.setNumber(1, 1, 1, 12.5);
        book.save(path("讀.xlsx"));
    }
    TZekExcel excel(qpath("讀.xlsx"));
    EXPECT_TRUE(excel.workbookOpen);
    EXPECT_EQ(excel.fileName, qpath("讀.xlsx"));
    EXPECT_EQ(excel.getCellText(2, 5), QStringLiteral("B5 的字")) << "blanks at either end removed";
    // Column 5, row 2 (E2) was never written, so swapping the order reads an empty cell.
    EXPECT_EQ(excel.getCellText(5, 2), QString());
    EXPECT_EQ(excel.getCellText(1, 1), QStringLiteral("12.5"));

    excel.setCellValue(3, 1, QStringLiteral("0001"));
    excel.setCellValue(1, 2, 7.0);
    // Sheets that do not exist are not selected: sheet 1 stays active.
    excel.selectSheet(0);
    excel.selectSheet(2);
    EXPECT_EQ(excel.getCellText(3, 1), QStringLiteral("0001"));
    ASSERT_EQ(excel.saveAs(qpath("寫.xlsx")), QString());

    Workbook written = Workbook::open(path("寫.xlsx"));
    // A text value keeps its leading zeros, because the QString overload of setCellValue stores
    // text, not a number.
    EXPECT_EQ(written.cell(1, 3, 1), (WorkbookCell{WorkbookCell::Kind::Text, "0001", 0})) << "C1, as text";
    EXPECT_EQ(written.cell(1, 1, 2).number, 7.0);
    EXPECT_EQ(written.cellText(1, 2, 5), "  B5 的字  ");
    // saveAs under a different name writes only the new file.
    EXPECT_EQ(Workbook::open(path("讀.xlsx")).cellText(1, 3, 1), "") << "the original is untouched";
}

// Opening a file that does not exist falls back to a new workbook and clears fileName, so save has
// no path and saveAs must give one.
TEST_F(ZekExcelTest, MissingFileGivesANewWorkbookThatSavesUnderTheNewName) {
    TZekExcel excel(qpath("新.xlsx"));
    EXPECT_TRUE(excel.applicationStarted);
    EXPECT_TRUE(excel.workbookOpen);
    EXPECT_TRUE(excel.fileName.isEmpty());
    excel.setCellValue(1, 1, QStringLiteral("員工"));
    EXPECT_NE(excel.save(), QString()) << "a new workbook has no file to save to";
    EXPECT_FALSE(QFile::exists(qpath("新.xlsx")));
    ASSERT_EQ(excel.saveAs(qpath("新.xlsx")), QString());
    EXPECT_EQ(Workbook::open(path("新.xlsx")).cellText(1, 1, 1), "員工");
}

// saveAs with the name that was opened goes through save, so the file is rewritten in place and
// fileName is unchanged.
TEST_F(ZekExcelTest, SaveAsTheOpenedNameSavesInPlace) {
    Workbook().save(path("模板.xlsx"));
    TZekExcel excel(qpath("模板.xlsx"));
    excel.setCellValue(2, 2, QStringLiteral("已填"));
    ASSERT_EQ(excel.saveAs(qpath("模板.xlsx")), QString());
    EXPECT_EQ(excel.fileName, qpath("模板.xlsx"));
    EXPECT_EQ(Workbook::open(path("模板.xlsx")).cellText(1, 2, 2), "已填");
    excel.setCellValue(2, 3, QStringLiteral("再填"));
    ASSERT_EQ(excel.save(), QString());
    EXPECT_EQ(Workbook::open(path("模板.xlsx")).cellText(1, 2, 3), "再填");
}

TEST_F(ZekExcelTest, AFailedSaveSaysWhyAndLeavesTheOldFile) {
    // The default constructor opens no workbook; without newWorkbook the cell write below would be
    // ignored.
    TZekExcel excel;
    excel.newWorkbook();
    excel.setCellValue(1, 1, QStringLiteral("x"));
    QString failure = excel.saveAs(qpath("沒有這個資料夾/表.xlsx"));
    // The failure text is the workbook layer's error message, passed back rather than shown.
    EXPECT_TRUE(failure.startsWith(QStringLiteral("無法儲存檔案"))) << failure.toStdString();

    // A folder in the way of the name: the old folder stays as it was.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("佔用.xlsx/內")));
    EXPECT_NE(excel.saveAs(qpath("佔用.xlsx")), QString());
    EXPECT_TRUE(QDir(qpath("佔用.xlsx/內")).exists());
}

// a.xlsx does not exist, so the constructor starts a new workbook; after close, cell calls are
// ignored, saveAs reports that no workbook is open, and printOn returns before printing.
TEST_F(ZekExcelTest, AfterCloseNothingHappens) {
    TZekExcel excel(qpath("a.xlsx"));
    excel.setCellValue(1, 1, QStringLiteral("x"));
    excel.close();
    EXPECT_FALSE(excel.applicationStarted);
    EXPECT_FALSE(excel.workbookOpen);
    excel.setCellValue(1, 1, QStringLiteral("y"));
    EXPECT_EQ(excel.getCellText(1, 1), QString());
    EXPECT_NE(excel.saveAs(qpath("a.xlsx")), QString());
    EXPECT_FALSE(QFile::exists(qpath("a.xlsx")));
    excel.printOn(QStringLiteral("Counter"));
    EXPECT_TRUE(system.jobs.empty());
    excel.close();  // a second close does nothing
}

// With no printer chosen, activePrinter falls back to the print system's default; print passes the
// chosen name, empty at first, so job 0 has no printer name.
TEST_F(ZekExcelTest, PrintsOnTheNamedPrinterOrTheDefault) {
    ScriptedRunner runner;
    TZekExcel excel(qpath("發票.xlsx"));
    excel.setCellValue(1, 1, QStringLiteral("發票"));
    EXPECT_EQ(excel.activePrinter(), QStringLiteral("Office_Laser"));
    excel.print();
    // printOn remembers its printer, so the later print uses Counter_A4 as well.
    excel.printOn(QStringLiteral("Counter_A4"));
    EXPECT_EQ(excel.activePrinter(), QStringLiteral("Counter_A4"));
    excel.print();
    ASSERT_EQ(system.jobs.size(), 3u);
    EXPECT_EQ(system.jobs[0].printer, "");
    EXPECT_EQ(system.jobs[1].printer, "Counter_A4");
    EXPECT_EQ(system.jobs[2].printer, "Counter_A4");

    // Without LibreOffice each print says so in words, the named one after its own line.
    system.office.clear();
    runner.expectMessage(QStringLiteral("Fail to print in Counter_A4\n") +
                         QString::fromUtf8(Workbook::officeMissingMessage));
    excel.printOn(QStringLiteral("Counter_A4"));
    runner.expectMessage(QString::fromUtf8(Workbook::officeMissingMessage));
    excel.print();
    EXPECT_EQ(system.jobs.size(), 3u);
}

}  // namespace
