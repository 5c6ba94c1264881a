// Tests of the platform's workbooks: numbers shown through number formats; new workbooks
// written and read back, both through the reader and by looking into the zip; a package
// written by hand (prefixed names, rich and phonetic strings, cells without references,
// shared formulas, a calculation chain) read, filled and saved with everything else kept;
// .xls files made byte by byte; atomic saves that fail; printing through a recording
// LibreOffice and spooler.
#include "workbook.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "workbookfakes.h"
#include "workbookformat.h"
#include "xlsfixture.h"

namespace fs = std::filesystem;
using workbookfakes::fileBytes;
using workbookfakes::PrintSystemInstalled;
using workbookfakes::RecordingPrintSystem;
using workbookfakes::zipEntries;

namespace {

WorkbookCell text(std::string value) { return {WorkbookCell::Kind::Text, std::move(value), 0}; }
WorkbookCell number(double value) { return {WorkbookCell::Kind::Number, "", value}; }

TEST(WorkbookFormat, CellReferences) {
    struct Case {
        int column;
        const char* name;
    };
    for (Case c : {Case{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {703, "AAA"}, {16384, "XFD"}}) {
        EXPECT_EQ(columnName(c.column), c.name);
        int column = 0, row = 0;
        EXPECT_TRUE(parseCellReference(std::string(c.name) + "7", column, row)) << c.name;
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, 7);
    }
    EXPECT_EQ(cellReference(3, 1), "C1");
    int column = 0, row = 0;
    EXPECT_TRUE(parseCellReference("$b$10", column, row));
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 10);
    for (const char* bad : {"", "B", "10", "B0", "1B", "XFE1", "A1048577", "B10 ", "B-1", "ÄB1"}) {
        EXPECT_FALSE(parseCellReference(bad, column, row)) << bad;
    }
}

TEST(WorkbookFormat, NumbersAsShown) {
    struct Case {
        double value;
        const char* format;
        const char* shown;
    };
    const Case cases[] = {
        {1234.5, "General", "1234.5"},
        {0.1 + 0.2, "General", "0.3"},
        {4710012345678, "General", "4710012345678"},  // a barcode typed as a number
        {-0.000125, "", "-0.000125"},
        {1.5e20, "General", "1.5E+20"},
        {1234.5, "#,##0.00", "1,234.50"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {1234567, "#,##0", "1,234,567"},
        {-5, "#,##0;(#,##0)", "(5)"},
        {0, "0.00;-0.00;\"免費\"", "免費"},
        {0.125, "0.0%", "12.5%"},
        {0.5, "#.00", ".50"},
        {2.5, "0.##", "2.5"},
        // Rounded as a spreadsheet shows a number: its 15 significant digits, half away from
        // zero, not its binary value half to even (10.12, 1.00, 2).
        {10.125, "0.00", "10.13"},
        {1.005, "0.00", "1.01"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {999.995, "#,##0.00", "1,000.00"},
        {1234567890123.125, "General", "1234567890123.13"},
        {12, "\"NT$\"#,##0", "NT$12"},
        {12, "[$NT$-404]#,##0.00", "NT$12.00"},
        {3, "[Red]0.00", "3.00"},
        {1234, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", " 1,234 "},
        {45296.5, "yyyy/m/d h:mm", "2024/1/5 12:00"},
        {45296, "yyyy/mm/dd", "2024/01/05"},
        {45296.75, "h:mm AM/PM", "6:00 PM"},
        {45296.25, "上午/下午hh\"時\"mm\"分\"", "上午06時00分"},
        {45296, "[$-404]e/m/d", "113/1/5"},
        {45296, "yyyy\"年\"m\"月\"d\"日\"", "2024年1月5日"},
        {45296, "dddd d mmmm yy", "Friday 5 January 24"},
        {45296.0104166667, "hh:mm:ss", "00:15:00"},
        {0.5 + 1.0 / 86400 * 0.25, "h:mm:ss.00", "12:00:00.25"},
        {1.5, "[h]:mm", "36:00"},
        {1, "yyyy-mm-dd", "1900-01-01"},
        {60, "yyyy-mm-dd", "1900-02-29"},  // the day the 1900 system counts that never was
        {61, "yyyy-mm-dd", "1900-03-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumber(c.value, c.format), c.shown) << c.value << " as " << c.format;
    }
    EXPECT_EQ(formatNumber(366, "yyyy-mm-dd", true), "1905-01-01");
    EXPECT_EQ(formatNumber(45296, builtInNumberFormat(14)), "2024/1/5");
    EXPECT_EQ(formatNumber(std::nan(""), "0.00"), "#NUM!");
}

// A number in a date column that is no date (a barcode, a mistyped price) shows as a
// spreadsheet shows it, whatever its size; the calendar's last day and second still show.
TEST(WorkbookFormat, DatesPastTheLastDayShowAsSpreadsheetsDo) {
    struct Case {
        double value;
        const char* format;
        bool date1904;
        const char* shown;
    };
    const std::string shortDate = builtInNumberFormat(14);
    const Case cases[] = {
        {2958465, shortDate.c_str(), false, "9999/12/31"},
        {2958465.99998, "yyyy/m/d hh:mm:ss", false, "9999/12/31 23:59:58"},
        {2958465.999999, "yyyy/m/d hh:mm:ss", false, "########"},  // rounds into year 10000
        {2958466, shortDate.c_str(), false, "########"},
        {4710088412345, shortDate.c_str(), false, "########"},  // a 13-digit barcode
        {1e15, shortDate.c_str(), false, "########"},
        {1e300, "[h]:mm", false, "########"},
        {9.2e18 / 86400, "h:mm:ss", false, "########"},
        {2957003, "yyyy-mm-dd", true, "9999-12-31"},
        {2957004, "yyyy-mm-dd", true, "########"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumber(c.value, c.format, c.date1904), c.shown) << c.value << " as " << c.format;
    }
}

class WorkbookFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("korvel-workbook-test-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }
    std::string file(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
};

// What the new-workbook tests write: texts of every kind, numbers, and the far corner.
struct Written {
    int column, row;
    WorkbookCell cell;
};
const std::vector<Written> writtenCells = {
    {1, 1, text("品名")},
    {2, 1, text("數量")},
    {3, 1, number(12.5)},
    {1, 2, text(" 前後空白 ")},
    {2, 2, text("第一行\r\n第二行\tTab")},
    {3, 2, text("控制\x01字元")},
    {4, 2, number(-0.000123)},
    {5, 2, text("=SUM(A1:A3)")},  // a product name, not a formula
    {6, 2, text("_x0041_ 茶 _x005F_")},  // looks like escapes, stays as it is
    {1, 3, number(4710012345678)},
    {Workbook::maxColumns, Workbook::maxRows, text("角落")},
};

TEST_F(WorkbookFiles, NewWorkbookReadsBackCellForCell) {
    Workbook book;
    EXPECT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(book.sheetName(1), "Sheet1");
    EXPECT_TRUE(book.path().empty());
    for (const Written& w : writtenCells) {
        if (w.cell.kind == WorkbookCell::Kind::Text) {
            EXPECT_TRUE(book.setText(1, w.column, w.row, w.cell.text));
        } else {
            EXPECT_TRUE(book.setNumber(1, w.column, w.row, w.cell.number));
        }
    }
    book.setText(1, 2, 3, "written, then emptied");
    book.setText(1, 2, 3, "");
    // Out of range, or not a finite number: refused, nothing written.
    EXPECT_FALSE(book.setText(1, 0, 1, "x"));
    EXPECT_FALSE(book.setText(1, 1, 0, "x"));
    EXPECT_FALSE(book.setText(2, 1, 1, "x"));
    EXPECT_FALSE(book.setText(1, Workbook::maxColumns + 1, 1, "x"));
    EXPECT_FALSE(book.setNumber(1, 6, 6, INFINITY));
    EXPECT_EQ(book.lastRow(1), Workbook::maxRows);
    EXPECT_EQ(book.lastColumn(1), Workbook::maxColumns);

    std::string path = file("export.xls");  // the exports' usual name; the content is .xlsx
    book.save(path);
    EXPECT_EQ(book.path(), path);

    Workbook read = Workbook::open(path);
    for (const Written& w : writtenCells) {
        EXPECT_EQ(read.cell(1, w.column, w.row), w.cell) << cellReference(w.column, w.row);
    }
    EXPECT_EQ(read.cell(1, 2, 3), WorkbookCell{});
    EXPECT_EQ(read.cellText(1, 3, 1), "12.5");
    EXPECT_EQ(read.cellText(1, 1, 3), "4710012345678");
    EXPECT_EQ(read.cellText(1, 6, 6), "");

    // Looked at without the reader: column 3, row 1 is C1, and the Chinese is stored as is.
    auto entries = zipEntries(path);
    ASSERT_TRUE(entries.count("xl/worksheets/sheet1.xml"));
    const std::string& sheet = entries["xl/worksheets/sheet1.xml"];
    EXPECT_NE(sheet.find("<c r=\"C1\"><v>12.5</v></c>"), std::string::npos) << sheet.substr(0, 600);
    EXPECT_NE(sheet.find("r=\"XFD1048576\""), std::string::npos);
    EXPECT_NE(entries["xl/sharedStrings.xml"].find("品名"), std::string::npos);
    EXPECT_NE(entries["xl/sharedStrings.xml"].find("_x005F_x0041_ 茶 _x005F_x005F_"), std::string::npos);
}

// The rows of an export: texts that look like escapes are written so every reader gives
// them back, control characters too, and a text longer than a cell holds is cut and named.
TEST_F(WorkbookFiles, WrittenRowsKeepEscapeLikeTextsAndNameTheCellsCut) {
    const std::string longText(Workbook::maxTextLength + 1, 'x');
    const std::vector<std::vector<std::string>> rows = {
        {"_x0041_ 茶", "a_x00zz_b", "控制\x01字元"},
        {longText, "_X0041_", longText.substr(1)},
        {"", "_x005F_x0041_", longText + longText},
    };
    const std::string path = file("rows.xlsx");
    const WrittenRows written = Workbook::writeRows(path, 3, 3, [&](int column, int row) {
        return text(rows[size_t(row) - 1][size_t(column) - 1]);
    });
    EXPECT_EQ(written.cut, (std::vector<CellAddress>{{1, 2}, {3, 3}}));
    EXPECT_TRUE(written.missing.empty());
    const Workbook read = Workbook::open(path);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(read.cellText(1, c, r), rows[size_t(r) - 1][size_t(c) - 1].substr(0, size_t(Workbook::maxTextLength)))
                << cellReference(c, r);
    const std::string sheet = zipEntries(path)["xl/worksheets/sheet1.xml"];
    // Only "_x" and four hex digits and "_" is an escape; "_x005F_x0041_" holds two.
    for (const char* raw : {"<t>_x005F_x0041_ 茶</t>", "<t>a_x00zz_b</t>", "控制_x0001_字元", "<t>_X0041_</t>",
                            "<t>_x005F_x005F_x005F_x0041_</t>"})
        EXPECT_NE(sheet.find(raw), std::string::npos) << raw;
}

TEST_F(WorkbookFiles, LongAndBrokenTextsAreMadeStorable) {
    Workbook book;
    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += "貨";  // 20000 characters, 60000 bytes
    book.setText(1, 1, 1, longText + longText);
    book.setText(1, 1, 2, std::string("ab\xFF\xFE" "cd"));
    std::string path = file("long.xlsx");
    book.save(path);
    Workbook read = Workbook::open(path);
    EXPECT_EQ(QString::fromStdString(read.cellText(1, 1, 1)).size(), Workbook::maxTextLength);
    EXPECT_EQ(read.cellText(1, 1, 2), "ab\uFFFD\uFFFDcd");
}

// A package written by hand, the way other programs write them: the sheet's elements
// carry a prefix, strings come shared (with runs and a phonetic guide), inline and from a
// formula, some rows and cells leave out their reference, B3:B4 share one formula, and the
// workbook counts dates from 1904 and keeps a calculation chain.
const std::vector<std::pair<std::string, std::string>> handWrittenPackage = {
    {"[Content_Types].xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)"},
    {"_rels/.rels",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
    {"xl/workbook.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904="1"/><bookViews><workbookView activeTab="0"/></bookViews><sheets><sheet name="發票" sheetId="1" r:id="rId1"/><sheet name="備註" sheetId="2" r:id="rId2"/></sheets><definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">'發票'!$A$1:$E$8</definedName></definedNames></workbook>)"},
    {"xl/_rels/workbook.xml.rels",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)"},
    {"xl/styles.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy/mm/dd"/></numFmts><fonts count="2"><font><sz val="12"/><name val="新細明體"/></font><font><b/><sz val="14"/><name val="新細明體"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="164" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/><xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>)"},
    {"xl/sharedStrings.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3"><si><t>品名</t></si><si><r><rPr><b/></rPr><t>大</t></r><r><t xml:space="preserve"> 特價</t></r><rPh sb="0" eb="1"><t>ダイ</t></rPh></si><si><t>_x000D_ line _x005F_x0041_</t></si></sst>)"},
    {"xl/worksheets/sheet1.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:dimension ref="A1:D4"/><x:cols><x:col min="5" max="5" width="12" style="2" customWidth="1"/></x:cols><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c><x:c r="C1" s="2"><x:v>1234.5</x:v></x:c></x:row><x:row r="2"><x:c r="A2" s="1"><x:v>0</x:v></x:c><x:c r="B2" t="inlineStr"><x:is><x:t>inline 文字</x:t></x:is></x:c><x:c r="C2" t="b"><x:v>1</x:v></x:c><x:c r="D2" t="e"><x:v>#N/A</x:v></x:c></x:row><x:row><x:c r="A3"><x:f>C1*2</x:f><x:v>2469</x:v></x:c><x:c r="B3"><x:f t="shared" ref="B3:B4" si="0">C1+1</x:f><x:v>1235.5</x:v></x:c><x:c r="C3" t="s"><x:v>2</x:v></x:c></x:row><x:row r="4" spans="1:4" s="1" customFormat="1"><x:c r="B4"><x:f t="shared" si="0"/><x:v>1236.5</x:v></x:c><x:c r="D4" t="str"><x:f>"a"&amp;"b"</x:f><x:v>ab</x:v></x:c></x:row></x:sheetData><x:mergeCells count="1"><x:mergeCell ref="A6:C6"/></x:mergeCells><x:pageSetup paperSize="9" orientation="landscape"/></x:worksheet>)"},
    {"xl/worksheets/sheet2.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>請於七日內付款</t></is></c></row></sheetData></worksheet>)"},
    {"xl/calcChain.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A3" i="1"/><c r="B3"/><c r="B4"/><c r="D4"/></calcChain>)"},
};

TEST_F(WorkbookFiles, HandWrittenPackageReadsCellForCell) {
    std::string path = file("invoice.xlsx");
    ASSERT_TRUE(workbookfakes::writeZip(path, handWrittenPackage));
    Workbook book = Workbook::open(path);
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(book.sheetName(1), "發票");
    EXPECT_EQ(book.sheetName(2), "備註");
    EXPECT_EQ(book.sheetName(3), "");
    struct Case {
        int column, row;
        WorkbookCell cell;
        const char* shown;
    };
    const Case cases[] = {
        {1, 1, text("品名"), "品名"},
        {2, 1, text("大 特價"), "大 特價"},  // after A1, though it names no cell
        {3, 1, number(1234.5), "1,234.50"},
        {1, 2, number(0), "1904/01/01"},
        {2, 2, text("inline 文字"), "inline 文字"},
        {3, 2, {WorkbookCell::Kind::Boolean, "", 1}, "TRUE"},
        {4, 2, {WorkbookCell::Kind::Error, "#N/A", 0}, "#N/A"},
        {1, 3, number(2469), "2469"},  // the row after row 2, though it names no row
        {2, 3, number(1235.5), "1235.5"},
        {3, 3, text("\r line _x0041_"), "\r line _x0041_"},
        {2, 4, number(1236.5), "1236.5"},
        {4, 4, text("ab"), "ab"},
        {1, 4, {}, ""},
        {1, 6, {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book.cell(1, c.column, c.row), c.cell) << cellReference(c.column, c.row);
        EXPECT_EQ(book.cellText(1, c.column, c.row), c.shown) << cellReference(c.column, c.row);
    }
    EXPECT_EQ(book.cellText(2, 1, 1), "請於七日內付款");
    EXPECT_EQ(book.lastRow(1), 4);
    EXPECT_EQ(book.lastColumn(1), 4);
}

// A formula saved without its result (a program that does not calculate, an =NA() never
// computed) has no value: it reads as an error showing its formula, never as an empty cell,
// which an import would take for 0 or for the end of its data.
TEST_F(WorkbookFiles, AFormulaWithoutItsResultReadsAsAnError) {
    std::vector<std::pair<std::string, std::string>> package = handWrittenPackage;
    for (auto& [name, data] : package) {
        if (name != "xl/worksheets/sheet1.xml") continue;
        data = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
               R"(<row r="1"><c r="A1" t="e"><f>NA()</f></c><c r="B1" s="2"><f>A2*2</f></c>)"
               R"(<c r="C1"><f t="shared" si="0"/></c><c r="D1" s="2"/><c r="E1"><f>A2</f><v>7</v></c></row>)"
               R"(</sheetData></worksheet>)";
    }
    const std::string path = file("uncalculated.xlsx");
    ASSERT_TRUE(workbookfakes::writeZip(path, package));
    const Workbook book = Workbook::open(path);
    const WorkbookCell error = {WorkbookCell::Kind::Error, "=NA()", 0};
    EXPECT_EQ(book.cell(1, 1, 1), error);
    EXPECT_EQ(book.cellText(1, 1, 1), "=NA()");
    EXPECT_EQ(book.cellText(1, 2, 1), "=A2*2");
    EXPECT_EQ(book.cellText(1, 3, 1), "#N/A");  // a shared formula's cell without its text
    EXPECT_EQ(book.cell(1, 4, 1), WorkbookCell{});  // a style alone is no value
    EXPECT_EQ(book.cell(1, 5, 1), number(7));
}

TEST_F(WorkbookFiles, FilledTemplateKeepsEverythingElse) {
    std::string path = file("invoice.xlsx");
    ASSERT_TRUE(workbookfakes::writeZip(path, handWrittenPackage));
    auto before = zipEntries(path);
    Workbook book = Workbook::open(path);

    book.setNumber(1, 1, 2, 366);     // A2 keeps its date style
    book.setText(1, 2, 3, "改");      // B3: the anchor of the shared formula
    book.setText(1, 3, 4, "新");      // C4: new, between B4 and D4, in a row formatted as a whole
    book.setText(1, 5, 7, "E7");      // E7: a new row, in a column formatted as a whole
    book.setText(1, 2, 1, "");        // B1 emptied
    book.setText(1, 1, 1, "品名 <&>");
    std::string saved = file("filled.xlsx");
    book.save(saved);

    auto after = zipEntries(saved);
    for (const char* kept : {"_rels/.rels", "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet2.xml"}) {
        EXPECT_EQ(after[kept], before[kept]) << kept;
    }
    // A formula cell was overwritten: the calculation chain goes, with its relationship and
    // content type, and the workbook asks for a full calculation when it is opened.
    EXPECT_FALSE(after.count("xl/calcChain.xml"));
    EXPECT_EQ(after["xl/_rels/workbook.xml.rels"].find("calcChain"), std::string::npos);
    EXPECT_EQ(after["[Content_Types].xml"].find("calcChain"), std::string::npos);
    EXPECT_NE(after["[Content_Types].xml"].find("/xl/worksheets/sheet2.xml"), std::string::npos);
    const std::string& workbookPart = after["xl/workbook.xml"];
    EXPECT_NE(workbookPart.find("</definedNames><calcPr fullCalcOnLoad=\"1\"/></workbook>"), std::string::npos)
        << workbookPart;
    EXPECT_NE(workbookPart.find("'發票'!$A$1:$E$8"), std::string::npos);

    const std::string& sheet = after["xl/worksheets/sheet1.xml"];
    for (const char* expected : {
             "<x:dimension ref=\"A1:E7\"/>",
             "<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>品名 &lt;&amp;&gt;</x:t></x:is></x:c><x:c r=\"B1\"/>",
             "<x:c r=\"A2\" s=\"1\"><x:v>366</x:v></x:c>",
             "<x:c r=\"A3\"><x:f>C1*2</x:f><x:v>2469</x:v></x:c>",
             "<x:c r=\"B3\" t=\"inlineStr\"><x:is><x:t>改</x:t></x:is></x:c>",
             "<x:row r=\"4\" s=\"1\" customFormat=\"1\"><x:c r=\"B4\"><x:v>1236.5</x:v></x:c>"
             "<x:c r=\"C4\" s=\"1\" t=\"inlineStr\"><x:is><x:t>新</x:t></x:is></x:c><x:c r=\"D4\" t=\"str\">",
             "<x:row r=\"7\"><x:c r=\"E7\" s=\"2\" t=\"inlineStr\"><x:is><x:t>E7</x:t></x:is></x:c></x:row>"
             "</x:sheetData><x:mergeCells count=\"1\"><x:mergeCell ref=\"A6:C6\"/></x:mergeCells>"
             "<x:pageSetup paperSize=\"9\" orientation=\"landscape\"/>",
         }) {
        EXPECT_NE(sheet.find(expected), std::string::npos) << expected << "\nin\n" << sheet;
    }

    Workbook read = Workbook::open(saved);
    EXPECT_EQ(read.cellText(1, 1, 2), "1905/01/01");
    EXPECT_EQ(read.cellText(1, 2, 3), "改");
    EXPECT_EQ(read.cellText(1, 2, 4), "1236.5");
    EXPECT_EQ(read.cellText(1, 3, 4), "新");
    EXPECT_EQ(read.cellText(1, 5, 7), "E7");
    EXPECT_EQ(read.cell(1, 2, 1), WorkbookCell{});
    EXPECT_EQ(read.cellText(2, 1, 1), "請於七日內付款");
    // The template itself is untouched until it is saved under its own name.
    EXPECT_EQ(zipEntries(path), before);
    read.setText(1, 1, 1, "again");
    read.save(saved);
    EXPECT_EQ(Workbook::open(saved).cellText(1, 1, 1), "again");
}

TEST_F(WorkbookFiles, OpenRefusesWhatIsNoWorkbook) {
    std::ofstream(file("notes.xls")) << "name,price\n";
    std::ofstream(file("empty.xlsx"));
    ASSERT_TRUE(workbookfakes::writeZip(file("other.xlsx"), {{"hello.txt", "hi"}}));
    ASSERT_TRUE(workbookfakes::writeZip(file("cut.xlsx"), handWrittenPackage));
    std::string cut = fileBytes(folder / "cut.xlsx");
    std::ofstream(file("cut.xlsx"), std::ios::binary) << cut.substr(0, cut.size() / 2);
    std::ofstream(file("cut.xls"), std::ios::binary) << xlsfixture::xlsFile({}).substr(0, 600);
    struct Case {
        const char* name;
        const char* message;
    };
    for (Case c : {Case{"missing.xlsx", "找不到檔案: "}, {"notes.xls", "不是 Excel 活頁簿檔: "},
                   {"empty.xlsx", "不是 Excel 活頁簿檔: "}, {"other.xlsx", "不是 Excel 活頁簿檔: "},
                   {"cut.xlsx", "Excel 檔已損壞, 無法讀取: "}, {"cut.xls", "Excel 檔已損壞, 無法讀取: "}}) {
        try {
            Workbook::open(file(c.name));
            ADD_FAILURE() << c.name << " opened";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.what(), c.message + file(c.name));
        }
    }
}

const std::vector<xlsfixture::Sheet> xlsSheets = {
    {u"銷售",
     {{0, 0, xlsfixture::Cell::Kind::Text, u"日期"},
      {0, 1, xlsfixture::Cell::Kind::Text, u"客戶"},
      {1, 0, xlsfixture::Cell::Kind::Number, u"", 12.75},
      {1, 1, xlsfixture::Cell::Kind::Integer, u"", 42},
      {2, 2, xlsfixture::Cell::Kind::Text, u"王小明"}}},
    {u"Notes", {{0, 0, xlsfixture::Cell::Kind::Text, u"x"}}},
};

TEST_F(WorkbookFiles, XlsReadsCellForCell) {
    std::string path = file("sales.xls");
    std::ofstream(path, std::ios::binary) << xlsfixture::xlsFile(xlsSheets);
    Workbook book = Workbook::open(path);
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(book.sheetName(1), "銷售");
    EXPECT_EQ(book.sheetName(2), "Notes");
    EXPECT_EQ(book.cell(1, 1, 1), text("日期"));
    EXPECT_EQ(book.cell(1, 2, 1), text("客戶"));
    EXPECT_EQ(book.cell(1, 1, 2), number(12.75));
    EXPECT_EQ(book.cell(1, 2, 2), number(42));
    EXPECT_EQ(book.cellText(1, 3, 3), "王小明");
    EXPECT_EQ(book.cell(1, 3, 1), WorkbookCell{});
    EXPECT_EQ(book.cellText(2, 1, 1), "x");
    EXPECT_EQ(book.lastRow(1), 3);
    EXPECT_EQ(book.lastColumn(1), 3);
}

// freexl ends a text at a NUL: a shared text holding one is read whole, also when its
// characters break from the SST record into a CONTINUE record (behind a flags byte there).
TEST_F(WorkbookFiles, XlsTextsHoldingANulAreReadWhole) {
    const std::u16string broken(u"紅茶\0綠茶\0烏龍", 8);
    std::string stream = xlsfixture::workbookStream(
        {{u"Sheet1", {{0, 0, xlsfixture::Cell::Kind::Text, broken}, {1, 0, xlsfixture::Cell::Kind::Text, u"普洱"}}}});
    // The SST record cut after the third character of its first text; the sheets' places grow
    // by the CONTINUE record's header and flags byte.
    std::string split;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t type = uint16_t(uint8_t(stream[at]) | uint8_t(stream[at + 1]) << 8);
        const size_t length = size_t(uint8_t(stream[at + 2]) | uint8_t(stream[at + 3]) << 8);
        std::string data = stream.substr(at + 4, length);
        at += 4 + length;
        if (type == 0x00FC) {
            const size_t cut = 8 + 3 + 3 * 2;
            xlsfixture::record(split, 0x00FC, data.substr(0, cut));
            xlsfixture::record(split, 0x003C, "\x01" + data.substr(cut));
            continue;
        }
        if (type == 0x0085) {
            const uint32_t start = uint32_t(uint8_t(data[0]) | uint8_t(data[1]) << 8) + 5;
            data[0] = char(start & 0xFF);
            data[1] = char(start >> 8);
        }
        xlsfixture::record(split, type, data);
    }
    const std::string path = file("nul.xls");
    std::ofstream(path, std::ios::binary) << xlsfixture::compoundFile(split);
    const Workbook book = Workbook::open(path);
    EXPECT_EQ(book.cellText(1, 1, 1), std::string("紅茶\0綠茶\0烏龍", 20));
    EXPECT_EQ(book.cellText(1, 1, 2), "普洱");
}

// Formula cells of an .xls read as the results the spreadsheet stored with them, on the sheet
// they stand on: not as empty cells, which an import took for 0 or for the end of its data.
TEST_F(WorkbookFiles, XlsFormulasReadAsTheirStoredResults) {
    using Kind = xlsfixture::Cell::Kind;
    const std::vector<xlsfixture::Sheet> sheets = {
        {u"Notes", {{0, 0, Kind::Text, u"x"}, {1, 1, Kind::Formula, u"#DIV/0!"}}},
        {u"貨品",
         {{0, 0, Kind::Text, u"售價"},
          {1, 0, Kind::Formula, u"", 12.5},
          {2, 0, Kind::Formula, u"#N/A"},
          {3, 0, Kind::Formula, u"王小明"},
          {3, 1, Kind::Number, u"", 7}}},
    };
    const std::string path = file("formulas.xls");
    std::ofstream(path, std::ios::binary) << xlsfixture::xlsFile(sheets);
    const Workbook book = Workbook::open(path);
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(book.cell(2, 1, 2), number(12.5));
    EXPECT_EQ(book.cell(2, 1, 3), (WorkbookCell{WorkbookCell::Kind::Error, "#N/A", 0}));
    EXPECT_EQ(book.cellText(2, 1, 3), "#N/A");
    EXPECT_EQ(book.cell(2, 1, 4), text("王小明"));
    EXPECT_EQ(book.cell(2, 2, 4), number(7));
    EXPECT_EQ(book.cellText(1, 2, 2), "#DIV/0!");
    EXPECT_EQ(book.cell(1, 1, 2), WorkbookCell{});
}

TEST_F(WorkbookFiles, XlsWithoutLibreOfficeIsNeverOverwrittenWithValuesAlone) {
    RecordingPrintSystem system;
    system.office.clear();
    PrintSystemInstalled installed(system);
    std::string path = file("invoice.xls");
    std::string original = xlsfixture::xlsFile(xlsSheets);
    std::ofstream(path, std::ios::binary) << original;

    Workbook book = Workbook::open(path);
    book.setText(1, 1, 5, "填入");
    EXPECT_THROW(book.save(path), WorkbookError);
    EXPECT_EQ(fileBytes(path), original);

    // Under another name the values are written; that file is then the workbook's own.
    std::string copy = file("copy.xls");
    book.save(copy);
    Workbook read = Workbook::open(copy);
    EXPECT_EQ(read.cellText(1, 1, 5), "填入");
    EXPECT_EQ(read.cellText(1, 3, 3), "王小明");
    EXPECT_EQ(read.cell(1, 2, 2), number(42));
    EXPECT_EQ(read.sheetName(2), "Notes");
    book.setText(1, 1, 6, "again");
    book.save(copy);
    EXPECT_EQ(Workbook::open(copy).cellText(1, 1, 6), "again");
    EXPECT_TRUE(system.runs.empty());
}

TEST_F(WorkbookFiles, XlsTemplateIsConvertedByLibreOfficeAndFilled) {
    RecordingPrintSystem system;
    PrintSystemInstalled installed(system);
    // LibreOffice's conversion stands in as the hand-written package, whose first sheet
    // holds other cells than the .xls, so the test sees which one the cells come from.
    system.onRun = [](const std::vector<std::string>& arguments, std::string&) {
        return workbookfakes::writeZip(arguments[6] + "/source.xlsx", handWrittenPackage);
    };
    std::string path = file("invoice.xls");
    std::ofstream(path, std::ios::binary) << xlsfixture::xlsFile(xlsSheets);
    Workbook book = Workbook::open(path);
    book.setNumber(1, 1, 2, 366);
    book.save(path);

    ASSERT_EQ(system.runs.size(), 1u);
    const auto& arguments = system.runs[0].arguments;
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[4], "xlsx");
    EXPECT_EQ(arguments[7], arguments[6] + "/source.xls");
    EXPECT_FALSE(fs::exists(arguments[6]));

    Workbook read = Workbook::open(path);  // .xlsx content under the old name
    EXPECT_EQ(read.cellText(1, 1, 2), "1905/01/01");
    EXPECT_EQ(read.cellText(1, 2, 1), "大 特價");
    EXPECT_EQ(zipEntries(path)["xl/styles.xml"], handWrittenPackage[4].second);
}

TEST_F(WorkbookFiles, FailedSaveLeavesTheOldFile) {
    std::string old = file("old.xlsx");
    Workbook first;
    first.setText(1, 1, 1, "舊的");
    first.save(old);
    ::chmod(old.c_str(), 0640);
    std::string oldBytes = fileBytes(old);

    // A folder in the way of the rename: the message names the target, nothing is left.
    fs::create_directories(folder / "taken.xlsx" / "inside");
    Workbook book;
    book.setText(1, 1, 1, "新的");
    try {
        book.save(file("taken.xlsx"));
        ADD_FAILURE() << "saved over a folder";
    } catch (const WorkbookError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("無法儲存檔案: " + file("taken.xlsx"))) << e.what();
    }
    EXPECT_TRUE(book.path().empty());
    EXPECT_THROW(book.save(file("no-such-folder/new.xlsx")), WorkbookError);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }

    // A write that fails half-way (the file size limit stands in for a full disk): the old
    // file is still whole.
    {
        Workbook big;
        for (int row = 1; row <= 2000; ++row) big.setText(1, 1, row, "第 " + std::to_string(row) + " 行的文字");
        rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        rlimit small = limit;
        small.rlim_cur = 4096;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_THROW(big.save(old), WorkbookError);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(fileBytes(old), oldBytes);
    }

    // A folder the user may not write to. Tests run as root, which may write anywhere:
    // the check drops to nobody's file permissions for its own thread.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    bool dropped = ::geteuid() == 0;
    if (dropped) ::setfsuid(65534);
    std::ofstream probe(file("probe"));
    bool writable = bool(probe);
    probe.close();
    if (writable) {
        if (dropped) ::setfsuid(0);
        GTEST_SKIP() << "cannot drop the right to write into " << folder;
    }
    EXPECT_THROW(book.save(old), WorkbookError);
    if (dropped) ::setfsuid(0);
    EXPECT_EQ(fileBytes(old), oldBytes);

    // A save that works replaces the file and keeps its permissions.
    book.save(old);
    EXPECT_EQ(Workbook::open(old).cellText(1, 1, 1), "新的");
    EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

class WorkbookPrinting : public WorkbookFiles {
  protected:
    RecordingPrintSystem system;
    PrintSystemInstalled installed{system};
};

TEST_F(WorkbookPrinting, PrintsOneSheetThroughLibreOfficeAndCups) {
    std::string path = file("invoice.xlsx");
    ASSERT_TRUE(workbookfakes::writeZip(path, handWrittenPackage));
    auto before = zipEntries(path);
    Workbook book = Workbook::open(path);
    book.setText(2, 1, 2, "第二頁");
    std::string printedWorkbook;
    system.onRun = [&](const std::vector<std::string>& arguments, std::string&) {
        auto entries = zipEntries(arguments.back());
        printedWorkbook = entries["xl/workbook.xml"];
        EXPECT_NE(entries["xl/worksheets/sheet2.xml"].find("第二頁"), std::string::npos);
        std::ofstream(arguments[6] + "/workbook.pdf") << "%PDF-1.4 invoice";
        return true;
    };
    book.print(2, "Counter_A4", "發票");

    ASSERT_EQ(system.runs.size(), 1u);
    EXPECT_EQ(system.runs[0].program, system.office);
    const std::vector<std::string>& arguments = system.runs[0].arguments;
    ASSERT_EQ(arguments.size(), 8u);
    std::string temporary = arguments[6];
    EXPECT_TRUE(temporary.starts_with((fs::temp_directory_path() / "korvel-workbook-").string())) << temporary;
    EXPECT_EQ(arguments, (std::vector<std::string>{"-env:UserInstallation=file://" + temporary + "/profile",
                                                   "--headless", "--norestore", "--convert-to", "pdf",
                                                   "--outdir", temporary, temporary + "/workbook.xlsx"}));
    EXPECT_FALSE(fs::exists(temporary));
    // Only the printed sheet is visible in the copy LibreOffice lays out, and it is active.
    EXPECT_NE(printedWorkbook.find("<sheet name=\"發票\" sheetId=\"1\" r:id=\"rId1\" state=\"hidden\"/>"),
              std::string::npos)
        << printedWorkbook;
    EXPECT_NE(printedWorkbook.find("<sheet name=\"備註\" sheetId=\"2\" r:id=\"rId2\"/>"), std::string::npos);
    EXPECT_NE(printedWorkbook.find("activeTab=\"1\""), std::string::npos);

    ASSERT_EQ(system.jobs.size(), 1u);
    EXPECT_EQ(system.jobs[0].printer, "Counter_A4");
    EXPECT_EQ(system.jobs[0].title, "發票");
    EXPECT_EQ(system.jobs[0].pdf, "%PDF-1.4 invoice");
    // Printing changes neither the file nor the workbook's sheets.
    EXPECT_EQ(zipEntries(path), before);
    book.save(path);
    EXPECT_EQ(zipEntries(path)["xl/workbook.xml"].find("state=\"hidden\""), std::string::npos);
}

TEST_F(WorkbookPrinting, NewWorkbookPrintsItsSheet) {
    Workbook book;
    book.setText(1, 1, 1, "清單");
    book.print(1, "", "清單");
    ASSERT_EQ(system.jobs.size(), 1u);
    EXPECT_EQ(system.jobs[0].printer, "");
    EXPECT_TRUE(book.path().empty());
}

TEST_F(WorkbookPrinting, FailuresSayWhy) {
    Workbook book;
    book.setText(1, 1, 1, "x");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"LibreOffice missing", [&] { system.office.clear(); }, Workbook::officeMissingMessage},
        {"conversion fails",
         [&] {
             system.onRun = [](const std::vector<std::string>&, std::string& output) {
                 output = "Error: source file could not be loaded\nmore";
                 return false;
             };
         },
         "LibreOffice 無法把活頁簿轉成 PDF: Error: source file could not be loaded"},
        {"conversion writes nothing",
         [&] { system.onRun = [](const std::vector<std::string>&, std::string&) { return true; }; },
         "LibreOffice 無法把活頁簿轉成 PDF"},
        {"spooler refuses", [&] { system.acceptJobs = false; }, "印表機 Counter_A4 沒有接受列印工作"},
    };
    for (const Case& c : cases) {
        system = RecordingPrintSystem();
        c.arrange();
        try {
            book.print(1, "Counter_A4", "x");
            ADD_FAILURE() << c.what << ": printed";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.what(), c.message) << c.what;
        }
        if (system.office.empty()) {
            EXPECT_TRUE(system.runs.empty());
        }
    }
    EXPECT_THROW(book.print(2, "Counter_A4", "x"), WorkbookError);
}

}  // namespace
