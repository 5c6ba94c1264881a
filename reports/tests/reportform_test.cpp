// The report window's frame on definitions of its own and of the product reports: the opening
// state, sorting with the total row kept last, totals taken from the texts shown, print and
// export, a run cancelled part-way, and a report refused as too large for the memory.
#include "reportfixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "namedrecords.h"
#include "reportform.h"
#include "shareddialogs.h"
#include "ui/filedialogs.h"
#include "ui/stringgridview.h"
#include "workbook.h"

using namespace reportTest;

namespace {

// A report of fixed rows: one per value, the value shown as money, summed from the texts.
ReportDefinition fixedReport(std::vector<double> values, int kind = 3, bool printsRange = true) {
    ReportDefinition d;
    d.title = QStringLiteral("測試報表");
    d.kind = kind;
    d.columns = {{QStringLiteral("名稱"), 200}, {QStringLiteral("編號"), 70},
                 {QStringLiteral("金額"), 70, ColumnFormat::money, ColumnTotal::shownMoney}};
    d.lastTextCol = 2;
    d.printsRange = printsRange;
    d.body = [values](ReportRun& run) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int r = run.appendRow();
            run.setRecord(r, uint32_t(i + 1));
            run.setCell(r, 1, QStringLiteral("品名%1").arg(i));
            run.setCell(r, 2, QString::number(i));
            run.setCell(r, 3, moneyText(values[i]));
        }
    };
    return d;
}

int widthSum(const StringGrid& g) {
    int sum = 0;
    for (int c = 0; c < g.colCount(); ++c) sum += g.colWidth(c);
    return sum;
}

class ReportFormTest : public ReportFixture {};

TEST_F(ReportFormTest, OpensEmptyOverTodayAndQueryDoesNothing) {
    TReportForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "報表");
    EXPECT_EQ(form.reportKind(), 2);
    EXPECT_EQ(form.lastTextCol(), 0);
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(form.cells().colCount(), 1);
    EXPECT_EQ(form.fromDate->value().stamp, at(2026, 3, 5).stamp);
    // Through the last millisecond of the day, not 23:59:00.
    EXPECT_EQ(momentOf(form.toDate->value()), QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59, 999)));
    EXPECT_TRUE(form.supplierFilter.isNull() && form.customerFilter.isNull() && form.productFilter.isNull() &&
                form.employeeFilter.isNull());
    form.queryButton->click();
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(runner.shownCount(), 0);
    // 26 commands; those of this window's reports are enabled.
    EXPECT_EQ(form.reportPanel->findChildren<QPushButton*>().size(), 26);
    EXPECT_TRUE(form.soButton->isEnabled() && form.poButton->isEnabled() && form.soDetailButton->isEnabled());
    // Picking another day keeps the time of day.
    form.toDate->setDate(QDate(2026, 3, 9));
    EXPECT_EQ(momentOf(form.toDate->value()), QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59, 999)));
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.modalResult(), mrCancel);
}

TEST_F(ReportFormTest, SortingKeepsTheTotalRowLastAndNumbersByValue) {
    struct Case {
        std::vector<double> values;
        int kind;
        bool sortable;
        bool sorts;
    };
    const Case cases[] = {
        {{10, 9.5}, 3, true, true},       // two data rows
        {{10}, 3, true, false},           // one data row
        {{10, 9.5, 100}, 13, false, false},  // a report of multi-row groups
    };
    for (const Case& c : cases) {
        TReportForm form(nullptr);
        ReportDefinition d = fixedReport(c.values, c.kind);
        d.sortable = c.sortable;
        ASSERT_EQ(form.runDefinition(d), RunOutcome::completed);
        const QStringList before = rowsOf(form.cells());
        form.headerClicked(3);
        const QStringList after = rowsOf(form.cells());
        EXPECT_EQ(after.last(), before.last()) << "the total row stays last";
        if (!c.sorts) {
            EXPECT_EQ(after, before) << c.kind;
            continue;
        }
        EXPECT_EQ(after, QStringList({"品名1|1|9.50", "品名0|0|10.00", "總數:|2|19.50"})) << "9.5 before 10";
        form.headerClicked(3);
        EXPECT_EQ(rowsOf(form.cells()), QStringList({"品名0|0|10.00", "品名1|1|9.50", "總數:|2|19.50"}));
    }
}

// A report of more rows than the grid's window threshold (made small here) shows them through
// a window: the scroll bar reaches every row, the bottom shows the total row whole, sorting
// keeps it there, and a double click names the grid row under the mouse.
TEST_F(ReportFormTest, AReportOfManyRowsIsScrolledToItsTotalRowThroughAWindow) {
    TReportForm form(nullptr);
    form.grid->setWindowedFrom(20);
    form.resize(1024, 768);
    form.show();
    std::vector<double> values;
    for (int i = 0; i < 300; ++i) values.push_back(1000 - i);
    ASSERT_EQ(form.runDefinition(fixedReport(values)), RunOutcome::completed);
    QCoreApplication::processEvents();
    const StringGrid& g = form.cells();
    const QAbstractItemModel* model = form.grid->model();
    ASSERT_EQ(g.rowCount(), 302);
    EXPECT_LT(model->rowCount(), 60) << "the rows on the screen only";
    QScrollBar* bar = form.grid->verticalScrollBar();
    EXPECT_EQ(bar->maximum() + bar->pageStep(), 301) << "the scroll bar spans every row";

    // The texts of the last row shown, from the view's model.
    auto lastShown = [&] {
        const int last = model->rowCount() - 1;
        QStringList cells;
        for (int c = 1; c < model->columnCount(); ++c) cells << model->data(model->index(last, c)).toString();
        EXPECT_LE(form.grid->visualRect(model->index(last, 1)).bottom(), form.grid->viewport()->height());
        return cells.join('|');
    };
    // 1000 + 999 + ... + 701.
    const QString total = QStringLiteral("總數:|300|255150.00");
    form.grid->scrollToBottom();
    EXPECT_EQ(lastShown(), total);
    form.headerClicked(3);
    form.grid->scrollToBottom();
    EXPECT_EQ(lastShown(), total) << "sorted, the total row stays last";
    EXPECT_EQ(g.cell(3, 1), "701.00");

    bar->setValue(150);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.grid->visualRect(model->index(0, 1)).top(), 0) << "the window's first row shows whole";
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), g.cell(1, 151));
    QSignalSpy doubleClicks(form.grid, &StringGridView::cellDoubleClicked);
    const QRect cell = form.grid->visualRect(model->index(4, 1));
    QTest::mouseClick(form.grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(form.grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_FALSE(doubleClicks.isEmpty());
    const int row = doubleClicks.last().at(1).toInt();
    EXPECT_EQ(row, 155);
    EXPECT_EQ(g.cell(1, row), model->data(model->index(4, 1)).toString());
}

TEST_F(ReportFormTest, TotalsAddUpTheFiguresAsShown) {
    struct Case {
        int decimals;
        std::vector<double> values;
        QString total;  // the sum of what is shown, not of the values
    };
    const Case cases[] = {
        {2, {1.004, 1.004, 1.004}, "3.00"},  // exactly 3.012
        {0, {0.6, 0.6, 0.6}, "3"},           // exactly 1.8
        {2, {}, "0"},
    };
    for (const Case& c : cases) {
        decimalLength = c.decimals;
        TReportForm form(nullptr);
        ASSERT_EQ(form.runDefinition(fixedReport(c.values)), RunOutcome::completed);
        const StringGrid& g = form.cells();
        EXPECT_EQ(g.rowCells(g.rowCount() - 1),
                  QStringList({"", "總數:", QString::number(c.values.size()), c.total}));
        EXPECT_EQ(form.lastTextCol(), 2);
        EXPECT_EQ(g.cellAlignment(2, 1) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        EXPECT_EQ(g.cellAlignment(3, 1) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
}

// Figures over many years outgrow a column sized for one sale's: the column widens until
// its longest figure, in the total row or in a row the report writes (a summary), shows whole
// (the printed page takes the grid's widths); a column whose figures fit keeps its width.
TEST_F(ReportFormTest, AFigureWiderThanItsColumnWidensIt) {
    struct Case {
        std::vector<double> values;
        QString total;
        QString widest;
        bool widened;
    };
    const Case cases[] = {
        {{5, 6, 7}, "18.00", "18.00", false},
        {{1281969408.11, 1281969408.12}, "2563938816.23", "2563938816.23", true},
        {{2563938816.23, -2563938816.23}, "0", "-2563938816.23", true},
    };
    for (const Case& c : cases) {
        TReportForm form(nullptr);
        ASSERT_EQ(form.runDefinition(fixedReport(c.values)), RunOutcome::completed);
        const StringGrid& g = form.cells();
        ASSERT_EQ(g.cell(3, g.rowCount() - 1), c.total);
        const int textWidth = QFontMetrics(form.grid->font()).horizontalAdvance(c.widest);
        EXPECT_GT(g.colWidth(3), textWidth) << c.total.toStdString();
        EXPECT_EQ(g.colWidth(3) > 70, c.widened) << c.total.toStdString();
        EXPECT_EQ(g.colWidth(1), 200);  // the text columns keep theirs
    }
}

TEST_F(ReportFormTest, PrintsLandscapeOver701PixelsAndTheRangeWhereItHasOne) {
    std::optional<GridReport> shown;
    setGridReportPreview([&](QWidget*, const GridReport& report) { shown = report; });
    struct Case {
        int nameWidth;  // 1 + name + 70 + 70
        int kind;
        bool printsRange;
        bool landscape;
    };
    for (const Case& c : {Case{560, 3, true, false}, Case{561, 3, true, true}, Case{200, 12, false, false}}) {
        TReportForm form(nullptr);
        form.fromDate->setValue(at(2026, 3, 1));
        ReportDefinition d = fixedReport({5, 6, 7}, c.kind, c.printsRange);
        d.columns[0].width = c.nameWidth;
        form.runDefinition(d);
        shown.reset();
        form.printAction->execute();
        ASSERT_TRUE(shown);
        EXPECT_EQ(widthSum(*shown->grid) > shown->landscapeThreshold, c.landscape) << c.nameWidth;
        EXPECT_EQ(shown->title, "翠鳶科技公司");
        EXPECT_EQ(shown->subtitle, "測試報表");
        EXPECT_EQ(shown->subtitle2, c.printsRange ? QStringLiteral("由2026/03/01至2026/03/05") : QString());
        EXPECT_EQ(shown->y, c.printsRange ? 150 : 130);
        EXPECT_EQ(shown->lastTextCol, 2);
        EXPECT_EQ(shown->grid->rowCount(), 5);
    }
}

TEST_F(ReportFormTest, ExportWritesTitlesRowsAndTotalWithoutIds) {
    TReportForm form(nullptr);
    runner.expectMessage(QStringLiteral("沒有資料."));
    form.exportAction->execute();

    form.runDefinition(fixedReport({5, 6.5, 7}));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("報表.xlsx"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("4資料已成功輸出到%1, 開啟嗎?").arg(file), false);
    form.exportAction->execute();
    {
        Workbook book = Workbook::open(file.toStdString());
        EXPECT_EQ(book.lastRow(1), 5) << "titles, three rows, the total";
        EXPECT_EQ(book.lastColumn(1), 3) << "no ID column";
        EXPECT_EQ(book.cellText(1, 1, 1), "名稱");
        EXPECT_EQ(book.cellText(1, 1, 3), "品名1");
        EXPECT_EQ(book.cellText(1, 2, 3), "1") << "a text column keeps its text";
        EXPECT_EQ(book.cell(1, 3, 3).kind, WorkbookCell::Kind::Number);
        EXPECT_EQ(book.cell(1, 3, 3).number, 6.5);
        EXPECT_EQ(book.cellText(1, 1, 5), "總數:");
        EXPECT_EQ(book.cell(1, 3, 5).number, 18.5);
    }

    // No to replacing keeps the old file as it was.
    const QByteArray old = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    form.runDefinition(fixedReport({1}));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("檔案存在, 取代它嗎?"), false);
    form.exportAction->execute();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
}

// Cancels a running report as the user's Esc does: at the run's next step.
void cancelWhenRunning(TReportForm& form, bool& pressed) {
    QTimer::singleShot(0, &form, [&form, &pressed] {
        if (!form.isRunning()) return cancelWhenRunning(form, pressed);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        form.dispatchKey(form.grid, esc);
        pressed = true;
    });
}

TEST_F(ReportFormTest, ACancelledRunLeavesTheGridAndHoldsNoLock) {
    const auto drinks = productCategory("飲品");
    const auto tea = product("4710000000017", "高山烏龍茶", drinks);
    const auto cash = saleCategory("現金");
    for (int i = 0; i < 3; ++i) sale(100 + i, at(2026, 3, 5, 9 + i), {{tea, 1, 50, 30}}, cash);
    database.commit();

    TReportForm form(nullptr);
    form.runDefinition(fixedReport({5, 6}));
    const QStringList before = rowsOf(form.cells(), true);

    bool pressed = false;
    runner.expect<TYesNoForm>([&](TYesNoForm& question) {
        cancelWhenRunning(form, pressed);
        question.setModalResult(mrOk);
    });
    form.invoiceReport->execute();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(form.isRunning());
    EXPECT_EQ(rowsOf(form.cells(), true), before);
    EXPECT_EQ(form.reportKind(), 3) << "the kind of the report still shown";
    EXPECT_EQ(form.windowTitle(), "測試報表");
    EXPECT_TRUE(form.closeAction->isEnabled());
    EXPECT_FALSE(form.progressBar->isVisible());

    // Another process takes the write lock and commits at once.
    korvelTest::ChildProcess writer([&](korvelTest::Channel&) {
        dbDatabase other(dbDatabase::dbAllAccess);
        if (!other.open(folder.dbName(), folder.file().c_str(), 2000)) return 3;
        if (!other.beginTransaction(dbDatabase::dbExclusiveLock)) return 4;
        other.commit();
        other.close();
        return 0;
    });
    EXPECT_TRUE(writer.exitedCleanly());
}

// A report larger than the memory left says so and makes nothing: refused from its estimate
// before anything is read (the sale detail asks no question of its rows), or, without an
// estimate, as soon as its rows outgrow the memory; the report on show stays.
TEST_F(ReportFormTest, AReportTooLargeForTheMemoryIsRefusedAndMakesNothing) {
    const auto drinks = productCategory("飲品");
    const auto tea = product("4710000000017", "高山烏龍茶", drinks);
    const auto cash = saleCategory("現金");
    for (int i = 0; i < 3; ++i) {
        const auto s = sale(100 + i, at(2026, 3, 5, 9 + i), {{tea, 1, 50, 30}}, cash);
        // Made, the sale detail would ask whether to list the returns: nothing expects it.
        saleReturn(s, at(2026, 3, 6), {{tea, 1, 50, 30}});
    }
    database.commit();

    TReportForm form(nullptr);
    form.fromDate->setValue(at(2026, 3, 1));
    form.toDate->setDate(QDate(2026, 3, 5));
    form.runDefinition(fixedReport({5, 6}));
    const QStringList before = rowsOf(form.cells(), true);

    // Three sales of one line each: a line, a total, a profit and a blank row each, and two
    // rows a returned line.
    env.memory = 1000;
    runner.expect<TYesNoForm>([](TYesNoForm& q) { q.setModalResult(mrOk); });
    runner.expectMessage(QStringLiteral("報表太大: 約 18 行, 電腦的記憶體不夠. 請縮小日期範圍再試."));
    form.invoiceReport->execute();
    EXPECT_EQ(rowsOf(form.cells(), true), before);
    EXPECT_EQ(form.reportKind(), 3);
    EXPECT_EQ(form.windowTitle(), "測試報表");

    ReportDefinition many = fixedReport({});
    many.body = [](ReportRun& run) {
        for (int i = 0; i < 20000; ++i) {
            run.setCell(run.appendRow(), 1, QStringLiteral("品名%1").arg(i));
            if (i % 1000 == 0) run.tickNow(i, 20000);
        }
    };
    env.memory = 100000;
    runner.expectMessage(QStringLiteral("報表太大, 電腦的記憶體不夠. 請縮小日期範圍再試."));
    EXPECT_EQ(form.runDefinition(many), RunOutcome::tooLarge);
    EXPECT_EQ(rowsOf(form.cells(), true), before);

    // With the memory there, both are made.
    env.memory = quint64(8) << 30;
    EXPECT_EQ(form.runDefinition(many), RunOutcome::completed);
    EXPECT_EQ(form.cells().rowCount(), 20002);
    runner.expect<TYesNoForm>([](TYesNoForm& q) { q.setModalResult(mrOk); });
    runner.expectConfirm(QStringLiteral("列出退貨資料嗎?"), true);
    form.invoiceReport->execute();
    EXPECT_EQ(form.reportKind(), 13);
}

// More rows than a sheet holds are not exported (a sheet would drop those below its last),
// and pages that would not fit in the memory are not laid out: each says so and makes nothing.
TEST_F(ReportFormTest, ExportAndPrintBeyondWhatFitsSaySoAndMakeNothing) {
    ReportDefinition sheetful = fixedReport({});
    sheetful.columns[2].total = ColumnTotal::none;
    sheetful.totalRow = TotalRowKind::none;
    sheetful.body = [](ReportRun& run) {
        for (int i = 0; i < Workbook::maxRows; ++i) run.appendRow();
        run.setCell(0, 1, QStringLiteral("品名"));
    };
    TReportForm form(nullptr);
    ASSERT_EQ(form.runDefinition(sheetful), RunOutcome::completed);
    ASSERT_EQ(form.cells().rowCount(), Workbook::maxRows + 1);

    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("報表.xlsx"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectMessage(QStringLiteral("資料有 1048577 列, 超過工作表能容納的 1048576 列, 無法輸出. 請縮小日期範圍再試."));
    form.exportAction->execute();
    EXPECT_FALSE(QFile::exists(file));

    bool shown = false;
    setGridReportPreview([&](QWidget*, const GridReport&) { shown = true; });
    // The preview keeps each row's height and where each page begins, a few bytes a row: a
    // million rows print in 256 MB, not in 8 MB.
    env.memory = quint64(1) << 23;
    runner.expectMessage(QStringLiteral("報表太大: 1048576 行, 電腦的記憶體不夠列印. 請縮小日期範圍再試."));
    form.printAction->execute();
    EXPECT_FALSE(shown);
    env.memory = quint64(1) << 28;
    form.printAction->execute();
    EXPECT_TRUE(shown);
    installGridReportPreview();
}

TEST_F(ReportFormTest, TheRunnerStopsPartWayAndEndsItsRead) {
    // A host that stops the run at its third step.
    struct Stopping : ReportHost {
        int steps = 0;
        bool progressStep(int, int) override { return ++steps < 3; }
        bool confirm(const QString&) override { return true; }
        void message(const QString&) override {}
    } host;
    StringGrid g;
    g.setColCount(2);
    g.setRowCount(2);
    g.setCell(1, 1, QStringLiteral("舊"));
    int reads = 0, ends = 0;
    ReportDefinition d = fixedReport({1, 2});
    d.body = [&](ReportRun& run) {
        ListQuery all;
        run.forEach<Config>(all, [&](dbReference<Config>, const Config&) { ++reads; });
        run.forEach<Config>(all, [&](dbReference<Config>, const Config&) { ++reads; });
        run.appendRow();
    };
    EXPECT_EQ(runReport(d, {at(2026, 3, 1), at(2026, 3, 5)}, g, host, [&] { ++ends; }), RunOutcome::cancelled);
    EXPECT_EQ(reads, 1) << "the first pass was read, the second never";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.cell(1, 1), "舊");
}

// The first question of a report about a big table reads the table's ids between progress
// steps: Esc is taken there, and a run stopped there leaves nothing that answers wrongly.
TEST_F(ReportFormTest, TheFirstReadOfATablesIdsTakesProgressStepsAndEsc) {
    std::vector<dbReference<SaleItem>> lines;
    for (int i = 0; i < 5000; ++i) {
        SaleItem line;
        line.quantity = 1;
        lines.push_back(insert(line));
    }
    const dbReference<SaleItem> notALine(productCategory("雜貨").objectId());
    database.commit();
    struct Host : ReportHost {
        int steps = 0;
        int stopAt = 0;  // 0: never
        bool progressStep(int, int) override { return ++steps != stopAt; }
        bool confirm(const QString&) override { return true; }
        void message(const QString&) override {}
        std::chrono::microseconds recordSetStep() const override { return std::chrono::microseconds(0); }
    };
    int found = 0;
    ReportDefinition d = fixedReport({});
    d.body = [&](ReportRun& run) {
        found = 0;
        run.tickNow(0, 0);
        for (const auto& line : lines) found += isLiveRecordOf(line);
        found += isLiveRecordOf(notALine);
    };
    const dbTableDescriptor* lineTable = dbTableOf<SaleItem>::descriptor();
    auto reopen = [&] {
        database.close();
        ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
    };
    StringGrid g;
    reopen();
    Host stopping;
    stopping.stopAt = 3;
    EXPECT_EQ(runReport(d, {at(2026, 3, 1), at(2026, 3, 5)}, g, stopping, [] { database.commit(); }),
              RunOutcome::cancelled);
    EXPECT_EQ(stopping.steps, 3) << "stopped while the lines were read";
    EXPECT_EQ(found, 0);
    EXPECT_EQ(database.getMembershipBuildCount(lineTable), 0u);
    // Asked now, at once, and then by a whole run: every line, and nothing else.
    EXPECT_TRUE(isLiveRecordOf(lines[4321]));
    EXPECT_FALSE(isLiveRecordOf(notALine));
    database.commit();
    reopen();
    Host going;
    EXPECT_EQ(runReport(d, {at(2026, 3, 1), at(2026, 3, 5)}, g, going, [] { database.commit(); }),
              RunOutcome::completed);
    EXPECT_GT(going.steps, 3);
    EXPECT_EQ(found, 5000);
    EXPECT_EQ(database.getMembershipBuildCount(lineTable), 1u);
}

}  // namespace

namespace {

// What products cost stays out of every report of the report window, and out of its print
// and export, for an employee who may not see it (the product card's right); one who may
// sees it. The shop's costs are figures that occur nowhere else: a unit cost, a line's cost,
// a profit, a stock's value at cost, a purchase price and amount.
TEST_F(ReportFormTest, NoReportShowsACostToAnEmployeeWithoutTheCostRight) {
    shopSetting([](Setting& s) { s.displayCost = true; });
    const auto drinks = productCategory("飲品");
    const auto tea = product("4710000000017", "凍頂烏龍茶", drinks, 7, 37.13);
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(tea)->salePrice = 100;
        products.at(tea)->bound = 9;  // short of stock
        products.update();
    }
    const auto cash = saleCategory("現金");
    const auto seller = employee(7, "王小明");
    const auto sold = sale(3001, at(2026, 3, 5, 9), {{tea, 3, 100, 37.13f}}, cash, seller);
    saleReturn(sold, at(2026, 3, 5, 10), {{tea, 1, 100, 37.13f}});
    purchase(4001, at(2026, 3, 5, 8), {{tea, 10, 37.13f, 0}});
    database.commit();
    const QStringList costs = {"37.13", "111.39", "188.61", "62.87", "259.91", "371.30"};

    struct Report {
        const char* command;
        std::function<void(ScriptedRunner&)> answers;
    };
    const std::vector<Report> reports = {
        {"貨品銷售", [](ScriptedRunner& r) { r.expectConfirm(QStringLiteral("請選擇報表類別:"), false); }},
        {"貨品銷售", [](ScriptedRunner& r) { r.expectConfirm(QStringLiteral("請選擇報表類別:"), true); }},
        {"銷售詳表",
         [](ScriptedRunner& r) {
             r.expectConfirm(QStringLiteral("請選擇排序資料:"), true);
             r.expectConfirm(QStringLiteral("列出退貨資料嗎?"), true);
         }},
        {"員工佣金", {}},
        {"銷售折扣", {}},
        {"退貨詳表", {}},
        {"貨品採購", {}},
        {"期初存貨", {}},
        {"類別存貨", {}},
        {"缺貨報表", {}},
    };
    for (const bool right : {true, false}) {
        logInEmployee(right ? 20 : 21, right);
        for (const Report& report : reports) {
            SCOPED_TRACE(std::string(report.command) + (right ? ", may see costs" : ", may not see costs"));
            TReportForm form(nullptr);
            if (report.answers) report.answers(runner);
            form.commandButton(QString::fromUtf8(report.command))->click();
            const StringGrid& g = form.cells();
            ASSERT_GT(g.rowCount(), 1);
            QStringList shown;
            for (int r = 0; r < g.rowCount(); ++r)
                for (int c = 1; c < g.colCount(); ++c)
                    if (!g.cell(c, r).isEmpty()) shown << g.cell(c, r);
            bool anyCost = false;
            for (const QString& cost : costs) anyCost = anyCost || shown.contains(cost);
            EXPECT_EQ(anyCost, right) << shown.join(' ').toStdString();
            // What is hidden takes no room, so that the print and the preview's export leave it
            // out too.
            for (int c = 1; c < g.colCount(); ++c)
                if (g.cell(c, 0).isEmpty()) EXPECT_EQ(g.colWidth(c), 0) << c;
        }
        database.rollback();
    }
}

}  // namespace
