// The sales list (filters, rows, printing, export, the picker) and its commands on a stored
// sale: copy into a new sale, header edit, void and restore.
#include "saleslistfixture.h"

#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QLabel>
#include <QDateEdit>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "../../platform/tests/pseudoterminal.h"
#include "check.h"
#include "listquery.h"
#include "select.h"
#include "gridreport.h"
#include "mainform.h"
#include "pacedkeys.h"
#include "paintedgrid.h"
#include "qtprint.h"
#include "shareddialogs.h"
#include "solistform.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"

using namespace saleTest;

namespace {

// --- the list ---

struct FilterCase {
    // Label printed by SCOPED_TRACE when a case fails.
    const char* what;
    // Sets the case's filter widgets on a freshly opened list before querySales runs.
    std::function<void(TSOListForm&)> set;
    // Sale numbers in the order the grid lists them, newest first; empty when the filter should
    // match nothing.
    std::vector<int> listed;
};

// Six sales from day 3 to day 6 of March 2026. The default range is yesterday and today, so only
// 102 to 105 show when no filter is set.
TEST_F(SalesList, FiltersChooseTheSalesNewestFirst) {
    const auto chan = addCustomer("C001", "陳大文");
    const auto lee = addCustomer("C0011", "李小明");
    // 101 and 106 fall outside the default range and are reached only by the "one earlier day"
    // case.
    addSale({101, at(3, 12, 0), {}, chan, "舊單"});                        // before the range
    addSale({102, at(4, 0, 0), {}, chan, "送貨 九龍"});
    // The remark "O'Brien 的單" and 104's "O''Brien" tell a literal quote from a doubled one: a
    // remark filter of O'Brien must match 103 only.
    addSale({103, at(4, 18, 30), creditCategory, lee, "O'Brien 的單"});
    addSale({104, at(5, 9, 15), creditCategory, {}, "O''Brien", true});
    // 500 ms before midnight: the default range has to run to the end of the last day, not stop at
    // 23:59:59.000, or 105 drops out of the first case.
    addSale({105, at(5, 23, 59, 59, 500), {}, lee, "100% 新貨"});  // the last day's last second
    addSale({106, at(6, 0, 0), {}, chan, ""});                             // after the range

    // Every date set in this test is in March 2026, so a case only names its day.
    auto date = [](QDateEdit* edit, int day) { edit->setDate(QDate(2026, 3, day)); };
    // Category index 2 lists 104 and 103, the two credit sales. "C00" finds nothing, so the
    // customer filter matches whole ids only, and "C001" leaves out C0011's sales. Blank number or
    // customer text counts as no filter.
    const std::vector<FilterCase> cases = {
        {"yesterday and today, through the last millisecond", [](TSOListForm&) {}, {105, 104, 103, 102}},
        {"category by name", [](TSOListForm& l) { l.category->setCurrentIndex(2); }, {104, 103}},
        {"sale number", [](TSOListForm& l) { l.id->setText(QStringLiteral("103")); }, {103}},
        {"blank number", [](TSOListForm& l) { l.id->setText(QStringLiteral("  ")); }, {105, 104, 103, 102}},
        {"customer id exactly", [](TSOListForm& l) { l.customer->setText(QStringLiteral("C001")); }, {102}},
        {"part of a customer id", [](TSOListForm& l) { l.customer->setText(QStringLiteral("C00")); }, {}},
        {"blank customer", [](TSOListForm& l) { l.customer->setText(QStringLiteral(" ")); }, {105, 104, 103, 102}},
        {"remark anywhere", [](TSOListForm& l) { l.remark->setText(QStringLiteral("九龍")); }, {102}},
        {"a quote finds only itself", [](TSOListForm& l) { l.remark->setText(QStringLiteral("O'Brien")); }, {103}},
        {"a percent sign is a character", [](TSOListForm& l) { l.remark->setText(QStringLiteral("%")); }, {105}},
        {"not voided", [](TSOListForm& l) { l.cancel->setCurrentIndex(TSOListForm::showValid); }, {105, 103, 102}},
        {"voided", [](TSOListForm& l) { l.cancel->setCurrentIndex(TSOListForm::showVoided); }, {104}},
        {"one earlier day", [&](TSOListForm& l) { date(l.fromDate, 3); date(l.toDate, 3); }, {101}},
        {"filters combine", [](TSOListForm& l) {
             // Credit gives 104 and 103; 104 is voided, so with showValid only 103 remains.
             l.category->setCurrentIndex(2);
             l.cancel->setCurrentIndex(TSOListForm::showValid);
         }, {103}},
    };
    // A new list for each case, so no filter from the previous case carries over.
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        TSOListForm& l = openList();
        c.set(l);
        // querySales returns true when the filter text is accepted; the refusal of a non-whole
        // number is tested after the loop.
        EXPECT_TRUE(l.querySales());
        EXPECT_EQ(numbers(), c.listed);
        // The status panel shows how many sales are listed, so it must agree with the expected
        // count, including 0.
        EXPECT_EQ(l.statusPanel->text(), QStringLiteral("顯示銷售數量: ") + QString::number(c.listed.size()));
        // Drops whatever the case left uncommitted before the next case opens its list.
        database.rollback();
    }

    // A number that is not whole is refused and the list stays.
    TSOListForm& l = openList();
    // "10x" is not a whole number, so querySales shows the message expected on the next line and
    // returns false.
    l.id->setText(QStringLiteral("10x"));
    runner.expectMessage(QStringLiteral("銷售編號必須是整數."));
    EXPECT_FALSE(l.querySales());
    // The grid still holds what the list showed when it opened, not an empty result.
    EXPECT_EQ(numbers(), (std::vector<int>{105, 104, 103, 102}));
}

// A sale number is looked up through its hash index, whatever the days (ten years of sales
// are not walked for one number), and a customer's id through the customers'; what they find
// is what the filters say, a customer id shared by two customers included, and a number with a customer never
// asks a sale without customer for its customer's id.
TEST_F(SalesList, NumbersAndCustomersAreFoundThroughTheirIndexes) {
    // twin shares chan's id C001, and C003 has no sales, so the id filter meets both a shared id
    // and an unused one.
    const auto chan = addCustomer("C001", "陳大文");
    const auto lee = addCustomer("C002", "李小明");
    const auto twin = addCustomer("C001", "陳小文");
    addCustomer("C003", "張三");
    // Seeded sales cycle through no customer, chan, lee, twin: sale 1000+i has rotation[i % 4], so
    // 1002 is lee's and 1004 has no customer.
    const std::vector<dbReference<Customer>> rotation = {{}, chan, lee, twin};
    struct Seeded {
        int number;
        QDateTime when;
        dbReference<Customer> customer;
        bool cancel;
    };
    std::vector<Seeded> seeded;
    // 120 sales a week apart from 2024-01-01, each at a distinct moment, so newest-first order has
    // no ties. Every fifth one (i % 5 == 0, as with 1000 and 1005) is voided.
    for (int i = 0; i < 120; ++i) {
        const Seeded sale{1000 + i, QDateTime(QDate(2024, 1, 1).addDays(i * 7), QTime(10, i % 60)),
                          rotation[size_t(i % 4)], i % 5 == 0};
        seeded.push_back(sale);
        addSale({sale.number, sale.when, {}, sale.customer, "", sale.cancel});
    }
    // Builds the expected list from the seeded data itself: the sales keep accepts, sorted newest
    // first as the grid lists them.
    auto expected = [&](const std::function<bool(const Seeded&)>& keep) {
        std::vector<const Seeded*> found;
        for (const Seeded& sale : seeded)
            if (keep(sale)) found.push_back(&sale);
        std::sort(found.begin(), found.end(), [](const Seeded* a, const Seeded* b) { return a->when > b->when; });
        std::vector<int> numbers;
        for (const Seeded* sale : found) numbers.push_back(sale->number);
        return numbers;
    };
    // chan and twin share C001, so filtering by that id must return both customers' sales.
    auto ofChan = [&](const Seeded& s) { return s.customer == chan || s.customer == twin; };
    struct IndexCase {
        const char* what;
        const char* number;
        const char* customer;
        // An index into the cancel combo: showAll, showValid or showVoided.
        int shown;  // TSOListForm::CancelFilter
        std::function<bool(const Seeded&)> keep;
        // The three customer-only cases set this to false, and their trace is not checked.
        bool indexed = true;  // found through an index (false: among the days' sales)
    };
    // Worked example: 1005 is i = 5, chan's sale and voided, and showAll still finds it. 1002 with
    // C002 matches lee, but 1002 with C003 does not. 1004 has no customer, so pairing it with C002
    // finds nothing.
    const std::vector<IndexCase> cases = {
        {"one number", "1005", "", TSOListForm::showAll, [](const Seeded& s) { return s.number == 1005; }},
        {"a number no sale has", "99", "", TSOListForm::showAll, [](const Seeded&) { return false; }},
        {"a number with its customer", "1002", "C002", TSOListForm::showAll,
         [](const Seeded& s) { return s.number == 1002; }},
        {"a number with another customer", "1002", "C003", TSOListForm::showAll, [](const Seeded&) { return false; }},
        {"a number with a customer id two share", "1001", "C001", TSOListForm::showAll,
         [](const Seeded& s) { return s.number == 1001; }},
        {"a number of a sale without customer, with a customer", "1004", "C002", TSOListForm::showAll,
         [](const Seeded&) { return false; }},
        {"a customer id two customers share", "", "C001", TSOListForm::showAll, ofChan, false},
        {"a customer's sales not voided", "", "C002", TSOListForm::showValid,
         [&](const Seeded& s) { return s.customer == lee && !s.cancel; }, false},
        {"a customer id no customer has", "", "C009", TSOListForm::showAll, [](const Seeded&) { return false; }, false},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        TSOListForm& l = openList();
        // A range from 2020 to 2030 covers every seeded week, so only the number and customer
        // filters narrow the result.
        l.fromDate->setDate(QDate(2020, 1, 1));
        l.toDate->setDate(QDate(2030, 12, 31));
        l.id->setText(QString::fromUtf8(c.number));
        l.customer->setText(QString::fromUtf8(c.customer));
        l.cancel->setCurrentIndex(c.shown);
        ASSERT_TRUE(l.querySales());
        // Taken straight after the query, before anything else reads the sales.
        const dbSelectTrace trace = dbLastSelectTrace();
        EXPECT_EQ(numbers(), expected(c.keep));
        if (c.indexed) {
            // An indexed lookup must use at least one hash search and no T-tree search, whatever
            // the date range.
            EXPECT_EQ(trace.path, dbSelectPath::index);
            EXPECT_GE(trace.hashSearches, 1);
            EXPECT_EQ(trace.treeSearches, 0) << "the days' T-tree was walked";
        }
        database.rollback();
    }
}

// Every year's sales are read a part of the days at a time under the one wait: the rows are
// those of one walk over the whole range, in its order, equal stamps included; Esc during
// the search gives it up and the list stays as it was, rows and count.
TEST_F(SalesList, ALongSearchIsReadInPartsThatEscGivesUp) {
    // 150 sales in pairs: i and i+1 (i even) share one stamp, 15 days after the previous pair. The
    // last pair lands 74 × 15 = 1110 days after 2023-01-01.
    for (int i = 0; i < 150; ++i) {
        // Pairs of sales at one stamp, wherever a part of the range may end.
        const QDateTime when(QDate(2023, 1, 1).addDays(i / 2 * 15), QTime(9, 30));
        addSale({2000 + i, when, {}, {}, ""});
    }
    // Sale 3000 is the only one inside the default yesterday-and-today range.
    addSale({3000, at(5, 9, 0), {}, {}, ""});  // today's

    TSOListForm& l = openList();
    EXPECT_EQ(numbers(), std::vector<int>{3000});
    l.fromDate->setDate(QDate(2020, 1, 1));
    // Widening the start to 2020 takes in all 151 sales, well over the part read at a time.
    ASSERT_TRUE(l.querySales());
    std::vector<uint32_t> oneWalk;
    {
        ListQuery q;
        q.dateRange("transDate", QDate(2020, 1, 1), l.toDate->date());
        q.orderByDescending("transDate");
        dbCursor<SaleOrder> sales;
        if (sales.select(q.query()) > 0)
            do oneWalk.push_back(sales.currentRef().objectId());
            while (sales.next());
    }
    ASSERT_EQ(oneWalk.size(), 151u);
    std::vector<uint32_t> listed;
    // Rows start at 1 because row 0 is the heading row.
    for (int row = 1; row <= l.recordRowCount(); ++row) listed.push_back(l.recordIdAt(row));
    EXPECT_EQ(listed, oneWalk);

    // Narrowing to one day first shows the list holding only 3000 before the Esc test.
    l.fromDate->setDate(l.toDate->date());
    ASSERT_TRUE(l.querySales());
    ASSERT_EQ(numbers(), std::vector<int>{3000});
    l.fromDate->setDate(QDate(2020, 1, 1));
    // The Escape is posted before the long query starts, so the query meets it while it reads and
    // must give up.
    QCoreApplication::postEvent(l.grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    l.querySales();
    // Discards the key press if the query never took it, so it cannot reach later code.
    QCoreApplication::removePostedEvents(l.grid, QEvent::KeyPress);
    // After giving up, the rows and the count are still those of the one-day list.
    EXPECT_EQ(numbers(), std::vector<int>{3000});
    EXPECT_EQ(l.statusPanel->text(), QStringLiteral("顯示銷售數量: 1"));
}

// The heading row is what the window paints above the rows, empty or not, and never a
// selected row of its own; the sale screen's lists share the grid and are read the same way.
TEST_F(SalesList, HeadingRowIsPaintedAboveTheSales) {
    // Eight headings, the same before and after sales exist.
    const QStringList headings{"日期", "類別", "編號", "客戶", "員工", "總數量", "總金額", "己注銷"};
    TSOListForm& l = openList();
    // Large enough for every heading to fit, so a clipped heading is a real fault.
    l.resize(1024, 768);
    PaintedGrid painted = paintGrid(*l.grid);
    EXPECT_EQ(painted.headings, headings) << "no sales";
    EXPECT_TRUE(painted.cells.isEmpty()) << painted.cells.join(" ").toStdString();
    EXPECT_TRUE(painted.selectedCells.isEmpty()) << painted.selectedCells.join(" ").toStdString();

    const auto a = addProduct({"A", 10});
    // One and a half minutes before now keeps both sales inside the default range, with 302 the
    // newer and so the first, selected row.
    addSale({301, environment().now().addSecs(-60), {}, {}, "", false, {{a, 1, 10, 0}}});
    addSale({302, environment().now().addSecs(-30), {}, {}, "", false, {{a, 2, 10, 0}}});
    l.querySales();
    painted = paintGrid(*l.grid);
    EXPECT_EQ(painted.headings, headings) << "two sales";
    EXPECT_TRUE(painted.cells.contains("302")) << painted.cells.join(" ").toStdString();
    EXPECT_TRUE(painted.selectedCells.contains("302")) << painted.selectedCells.join(" ").toStdString();
    EXPECT_FALSE(painted.selectedCells.contains("301")) << painted.selectedCells.join(" ").toStdString();
    // If the heading were drawn as a grid row, "編號" would turn up among the cells.
    EXPECT_FALSE(painted.cells.contains("編號")) << "the heading drawn as a row";
    EXPECT_TRUE(painted.clippedHeadings.isEmpty()) << painted.clippedHeadings.join(" ").toStdString();
}

TEST_F(SalesList, RowsShowTheSaleAndThePrintoutSumsThem) {
    const auto a = addProduct({"A", 10});
    const auto b = addProduct({"B", 3});
    const auto chan = addCustomer("C001", "陳大文");
    const auto clerk = addEmployee(7, "黃店員");
    // Sale 201 is credit, voided and has two lines: 2 × 12.5 + 1.5 × 3 = 29.50 over 3.50 units, as
    // its row shows.
    addSale({201, at(5, 9, 5), creditCategory, chan, "", true, {{a, 2, 12.5f, 0}, {b, 1.5f, 3, 0}}, clerk});
    addSale({202, at(5, 10, 0), {}, {}, "", false, {{a, 1, 1000, 0}}});
    TSOListForm& l = openList();
    // A heading row and the two sales; 202 is newer, so it is row 1 and 201 row 2.
    ASSERT_EQ(grid().rowCount(), 3);
    EXPECT_EQ(grid().fixedRows(), 1);
    // mid(1) skips the grid's first column; the rest are date, category, number, "id name" of the
    // customer, employee, quantity, amount and voided.
    EXPECT_EQ(grid().rowCells(2).mid(1),
              (QStringList{"2026/03/05 09:05", "月結", "201", "C001 陳大文", "黃店員", "3.50", "29.50", "是"}));
    EXPECT_EQ(grid().rowCells(1).mid(1, 5),
              (QStringList{"2026/03/05 10:00", "現金", "202", "", ""}));
    EXPECT_EQ(grid().cell(TSOListForm::colAmount, 1), QStringLiteral("1000.00"));

    // Printed with the shop's name, the range and the two sums; the widths stored with it.
    std::optional<GridReport> shown;
    // Stands in for the preview window: keeps the report and runs its beforeShow as showing the
    // report would.
    setGridReportPreview([&](QWidget*, const GridReport& report) {
        shown = report;
        if (report.beforeShow) report.beforeShow();
    });
    l.printAction->execute();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->subtitle, QStringLiteral("銷售貨品列表"));
    // The sums cover both sales, voided 201 included: 3.5 + 1 = 4.50 units and 29.50 + 1000 =
    // 1029.50.
    EXPECT_EQ(shown->subtitle2, QStringLiteral("由2026/03/04至2026/03/05") +
                                    QStringLiteral("   總數量: 4.50   總金額: 1029.50"));
    EXPECT_EQ(shown->y, 150);
    EXPECT_EQ(shown->lastTextCol, TSOListForm::colEmployee);
    EXPECT_EQ(shown->landscapeThreshold, 700);
    // After the rollback only committed rows remain, so printing committed one stored width per
    // column.
    database.rollback();
    EXPECT_EQ(widthRows(), TSOListForm::columnCount);
}

TEST_F(SalesList, ExportWritesTheRowsFromCellA1) {
    const auto a = addProduct({"A", 10});
    // A customer id with a quote must reach the sheet as it is.
    addSale({301, at(5, 8, 0), {}, addCustomer("C'1", "何太"), "", false, {{a, 2, 5, 0}}});
    addSale({302, at(5, 9, 0)});
    TSOListForm& l = openList();
    QTemporaryDir out;
    // Given without an extension, the file name gets ".xlsx" added, and the confirmation and the
    // opened file use that name.
    const QString target = out.filePath(QStringLiteral("銷售"));
    const QString written = target + QStringLiteral(".xlsx");
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = target;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("2資料已成功輸出到") + written + QStringLiteral(", 開啟嗎?"), true);
    l.exportAction->execute();
    // Answering yes to the confirmation opens the written file through the environment.
    EXPECT_EQ(env.opened, QStringList{written});
    Workbook book = Workbook::open(written.toStdString());
    // Two sales make two rows and eight columns, with no heading row: A1 holds the newest sale's
    // date.
    EXPECT_EQ(book.lastRow(1), 2);
    EXPECT_EQ(book.lastColumn(1), 8);
    EXPECT_EQ(book.cellText(1, 1, 1), "2026/03/05 09:00");
    EXPECT_EQ(book.cellText(1, 4, 2), "C'1 何太");
    // 2 × 5 = 10, written as a number cell, not as text.
    EXPECT_EQ(book.cellText(1, 7, 2), "10");
    EXPECT_EQ(book.cell(1, 7, 2).kind, WorkbookCell::Kind::Number);
    EXPECT_EQ(book.cellText(1, 8, 2), "否");

    // A declined replacement leaves the file alone; a cancelled dialog does nothing.
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = written;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("檔案存在, 取代它嗎?"), false);
    l.exportAction->execute();
    runner.expect<FileDialog>([&](FileDialog& dialog) { dialog.setModalResult(mrCancel); });
    l.exportAction->execute();
    EXPECT_EQ(env.opened.size(), 1);

    // An empty list gives an empty sheet.
    l.id->setText(QStringLiteral("9999"));
    l.querySales();
    const QString empty = out.filePath(QStringLiteral("空.xlsx"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = empty;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("0資料已成功輸出到") + empty + QStringLiteral(", 開啟嗎?"), false);
    l.exportAction->execute();
    EXPECT_EQ(Workbook::open(empty.toStdString()).cellText(1, 1, 1), "");
}

TEST_F(SalesList, PickerReturnsTheChosenSaleAndStoresNothing) {
    addSale({401, at(5, 8, 0)});
    const auto chosen = addSale({402, at(5, 9, 0)});
    addSale({403, at(5, 10, 0), {}, {}, "", true});
    // The voided 403 is filtered out below, so the grid lists 402 as row 1 and 401 as row 2.
    TSOListForm& l = openList();
    // The purchase order's and the return's way of picking.
    l.cancel->setCurrentIndex(TSOListForm::showValid);
    l.cancel->setEnabled(false);
    l.querySales();
    l.actionPanel->hide();
    runner.expect<TSOListForm>([&](TSOListForm& form) {
        // The commands of the list do nothing here: no question, no window.
        form.deleteAction->execute();
        form.insertAction->execute();
        form.printAction->execute();
        form.exportAction->execute();
        // Enter on the chosen row closes the picker with mrOk and selectedSale returns that sale.
        selectNumber(402);
        QKeyEvent enter = enterKey();
        form.gridKeyPress(enter);
    });
    EXPECT_EQ(l.showModal(), mrOk);
    EXPECT_EQ(l.selectedSale(), chosen);
    runner.expect<TSOListForm>([&](TSOListForm& form) {
        selectNumber(401);
        // Row 2 is 401, so the double click picks 401 and leaves the grid on its row.
        form.gridDblClick(1, 2);
    });
    EXPECT_EQ(l.showModal(), mrOk);
    EXPECT_EQ(l.grid->grid().cell(TSOListForm::colNumber, l.grid->grid().row()), QStringLiteral("401"));
    // Closing without a choice gives mrCancel.
    runner.expect<TSOListForm>([](TSOListForm& form) { form.closeAction->execute(); });
    EXPECT_EQ(l.showModal(), mrCancel);
    EXPECT_FALSE(isVoided(chosen));
    // A picker commits no column widths, so after the rollback none are left.
    database.rollback();
    EXPECT_EQ(widthRows(), 0) << "a picker stores no widths";

    // The list itself stores them when it closes.
    TSOListForm& book = openList();
    // Only the full list stores widths on close; after the rollback the one committed row for the
    // customer column holds 155, and a new list opens with it.
    book.grid->grid().setColWidth(TSOListForm::colCustomer, 155);
    book.closeAction->execute();
    database.rollback();
    dbQuery query("type=1 and col=4");
    dbCursor<ColWidth> widths;
    ASSERT_EQ(widths.select(query), 1);
    EXPECT_EQ(widths.get()->width, 155);
    EXPECT_EQ(openList().grid->grid().colWidth(TSOListForm::colCustomer), 155);
}

TEST_F(SalesList, MainMenuOpensTheListWithTheEmployeesRights) {
    addProduct({"A", 10});
    TMainForm main(nullptr);
    // No right to add and the right to delete: the list enables delete and disables insert.
    main.addRights = 0;
    main.deleteRights = 1;
    runner.expect<TSOListForm>([](TSOListForm& form) {
        EXPECT_FALSE(form.insertAction->isEnabled());
        EXPECT_TRUE(form.deleteAction->isEnabled());
        form.closeAction->execute();
    });
    main.saleActionExecute();
}

// An import stores sales: an employee who may not add sales cannot import them either, by
// F6 or by the button; one who may is asked for the workbook.
TEST_F(SalesList, ImportNeedsTheRightToAddSales) {
    addProduct({"A", 10});
    // Runs once without and once with the right to add sales.
    for (const bool mayAdd : {false, true}) {
        SCOPED_TRACE(mayAdd ? "may add sales" : "may not add sales");
        Employee e;
        // Each pass inserts its own employee under a different id.
        e.id = mayAdd ? 2 : 1;
        e.name = texts.add("店員");
        e.permission = int32_t(permissionBits[0] | permissionBits[1] | permissionBits[2]);
        // The right to add sales is bit 0 of the add permissions; the first pass has no add right
        // at all.
        e.addPermission = mayAdd ? int32_t(permissionBits[0]) : 0;
        currentEmployee = insert(e);
        database.commit();
        TMainForm main(nullptr);
        main.addRights = e.addPermission;
        main.applyPermission(e.permission);
        const int shownBefore = runner.shownCount();
        runner.expect<TSOListForm>([&](TSOListForm& form) {
            EXPECT_EQ(form.importAction->isEnabled(), mayAdd);
            // Each file dialog shown is expected and cancelled, so no file is read.
            if (mayAdd) runner.expect<FileDialog>([](FileDialog& dialog) { dialog.setModalResult(mrCancel); });
            QTest::keyClick(form.grid, Qt::Key_F6);
            if (mayAdd) runner.expect<FileDialog>([](FileDialog& dialog) { dialog.setModalResult(mrCancel); });
            // The import button is found by its label, which names F6 as its key.
            for (QPushButton* button : form.actionPanel->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("匯入 F6")) QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(form.grid, Qt::Key_Escape);
        });
        // F3 on the main form's first button opens the sales list.
        QTest::keyClick(main.buttons[0], Qt::Key_F3);
        // With the right: the list and two file dialogs, 3 windows; without: the list alone, so
        // neither F6 nor the button opened a dialog.
        EXPECT_EQ(runner.shownCount() - shownBefore, mayAdd ? 3 : 1);
        EXPECT_EQ(countOf<SaleOrder>(), 0);
    }
}

// The sales list opened as a picker, as the purchase order and the return (選擇銷售) and the
// quotation's history view open it, by a cashier who may log in and sell and nothing else:
// no key or click edits, copies, voids, exports, imports or prints there. Only Enter or a
// double click picks, and Esc closes.
TEST_F(SalesList, APickerOfSalesOnlyPicks) {
    const auto item = addProduct({"A", 20, 7, 10});
    const auto member = addCustomer("C001", "陳大文", 100);
    addSale({601, at(5, 11, 0), {}, member, "備註", false, {{item, 3, 20, 12}}});
    setDrawer(500);
    Employee cashier;
    cashier.id = 9;
    cashier.name = texts.add("收銀員");
    // Bits 0 and 1 only, so the cashier holds no right to edit, void, export, import or print
    // sales.
    cashier.permission = int32_t(permissionBits[0] | permissionBits[1]);
    currentEmployee = insert(cashier);
    database.commit();
    // Snapshot of every row, compared after each picker to show nothing was written.
    const auto before = rows();

    struct Picker {
        const char* what;
        std::function<void(TSOListForm&)> open;
    };
    // The two ways pickers are opened differ in their filters and in whether the query runs before
    // or after the panel is hidden.
    const std::vector<Picker> pickers = {
        {"選擇銷售 of a purchase order or a return",
         [](TSOListForm& l) {
             l.cancel->setCurrentIndex(TSOListForm::showValid);
             l.cancel->setEnabled(false);
             l.querySales();
             l.actionPanel->hide();
         }},
        {"the quotation's earlier sales",
         [](TSOListForm& l) {
             l.customer->setText(QStringLiteral("C001"));
             l.cancel->setCurrentIndex(TSOListForm::showValid);
             l.actionPanel->hide();
             l.querySales();
         }},
    };
    for (const Picker& p : pickers) {
        SCOPED_TRACE(p.what);
        TSOListForm& l = openList();
        p.open(l);
        const int shownBefore = runner.shownCount();
        runner.expect<TSOListForm>([&](TSOListForm& form) {
            selectNumber(601);
            // The keys of the list's commands, including F6 for import; none may open a window or
            // close the picker.
            for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F11})
                QTest::keyClick(form.grid, key);
            EXPECT_EQ(form.modalResult(), mrNone);
            QTest::keyClick(form.grid, Qt::Key_Escape);
        });
        EXPECT_EQ(l.showModal(), mrCancel);
        // Only the list itself was shown, so no command key raised a dialog.
        EXPECT_EQ(runner.shownCount() - shownBefore, 1) << "no window but the list";
        runner.expect<TSOListForm>([&](TSOListForm& form) {
            selectNumber(601);
            form.gridDblClick(1, form.cells().row());
        });
        EXPECT_EQ(l.showModal(), mrOk) << "a double click picks";
        EXPECT_EQ(l.cells().cell(TSOListForm::colNumber, l.cells().row()), QStringLiteral("601"));
        database.rollback();
        EXPECT_EQ(rows(), before);
        // The sale is cash, and the drawer still holds 500: nothing was voided or copied.
        EXPECT_DOUBLE_EQ(drawer(), 500);
    }
}

// --- void and restore ---

// A code scanned while 注銷 asks is no answer: its leading 4 voids nothing, the question stays,
// and 4 or 6 pressed alone still answer.
TEST_F(SalesList, AScanWhileVoidAsksAnswersNothing) {
    struct Case {
        const char* what;
        // Typed as a barcode scanner types, fast and ending with Return; null types nothing.
        const char* scanned;  // at a scanner's pace, with Return
        const char* alone;    // then pressed alone
        bool voided;
    };
    // The scan starts with 4, the answer that voids; only the 4 pressed alone after it may void
    // the sale.
    const Case cases[] = {
        {"a scan, then 6 alone", "47110001", "6", false},
        {"a scan, then 4 alone", "47110001", "4", true},
        {"6 alone", nullptr, "6", false},
    };
    const auto item = addProduct({"A", 20, 7, 10});
    int number = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sale number for each case, so the sales do not clash in the list.
        ++number;
        const auto sale = addSale({number, at(5, 11, 0), {}, {}, "", false, {{item, 1, 20, 10}}});
        TSOListForm& l = openList();
        selectNumber(number);
        runner.expect<TYesNoForm>([&](TYesNoForm& question) {
            EXPECT_EQ(question.msg->text(), QStringLiteral("注銷銷售編號 '%1' 嗎?").arg(number));
            // Types the scan and then the single key into the question; the expected text is
            // checked first.
            scanThenAnswer(&question, c.scanned, c.alone);
        });
        l.deleteAction->execute();
        // The void commits, so after the rollback isVoided shows only what was committed.
        database.rollback();
        EXPECT_EQ(isVoided(sale), c.voided);
        // Closes the list so the next case opens a new one.
        list.reset();
    }
}


TEST_F(SalesList, VoidAndRestoreGiveEverythingBackExactly) {
    // A pseudo terminal stands in for the cash drawer's serial port, so the bytes sent to it can
    // be read.
    PseudoTerminal drawerPort;
    ASSERT_TRUE(drawerPort.ready());
    setDevicePath("COM1", drawerPort.slavePath());
    changeSetting([](Setting& s) { s.cashier_port = drawerCom1; });
    const auto item = addProduct({"A", 20, 7, 10});
    const auto member = addCustomer("C001", "陳大文", 100);
    setDrawer(500);
    // Three at 20 with a line cost of 12, sold from a stock that stood at 10; the product now
    // holds 7 at a cost of 10.
    const auto sale = addSale({501, at(5, 11, 0), {}, member, "", false, {{item, 3, 20, 12}}});
    const auto before = rows();

    TSOListForm& l = openList();
    selectNumber(501);
    runner.expectConfirm(QStringLiteral("注銷銷售編號 '501' 嗎?"), true);
    l.deleteAction->execute();
    // Voiding a cash sale writes one byte to the drawer port.
    EXPECT_EQ(drawerPort.written(), "\x07");
    database.rollback();  // committed by the command
    EXPECT_TRUE(isVoided(sale));
    EXPECT_DOUBLE_EQ(stockOf(item), 10);
    // Stock comes back to 10 and the cost averages in the line's cost: (7 × 10 + 3 × 12) / 10 =
    // 10.6. Points lose the 60 the sale earned: 100 → 40; the drawer pays out 60: 500 → 440.
    EXPECT_NEAR(productOf(item).averagePrice, 10.6, 1e-9);
    EXPECT_DOUBLE_EQ(pointsOf(member), 40);
    EXPECT_DOUBLE_EQ(drawer(), 440);
    EXPECT_EQ(grid().cell(TSOListForm::colCancel, grid().row()), QStringLiteral("是"));
    EXPECT_TRUE(fileConsistent());

    runner.expectConfirm(QStringLiteral("銷售編號 '501'已注銷, 取消注銷嗎?."), true);
    l.deleteAction->execute();
    // The restore writes nothing more to the port.
    EXPECT_EQ(drawerPort.written(), "\x07");
    database.rollback();
    EXPECT_FALSE(isVoided(sale));
    EXPECT_DOUBLE_EQ(stockOf(item), 7);
    // The restore takes the line back out: (10 × 10.6 − 3 × 12) / 7 = 10, with stock 7, points 100
    // and drawer 500.
    EXPECT_NEAR(productOf(item).averagePrice, 10, 1e-9);
    EXPECT_DOUBLE_EQ(pointsOf(member), 100);
    EXPECT_DOUBLE_EQ(drawer(), 500);
    EXPECT_EQ(grid().cell(TSOListForm::colCancel, grid().row()), QStringLiteral("否"));
    EXPECT_TRUE(fileConsistent());
    // The rows differ from before only in the cost's last bits, if at all.
    const auto after = rows();
    // The product row is left out because its cost, after the division and multiplication, may
    // differ in the last bits.
    for (const auto& [id, bytes] : before) {
        if (id != item.objectId()) {
            EXPECT_EQ(after.at(id), bytes) << id;
        }
    }
    // Clears the device path so no later test writes to this pseudo terminal.
    setDevicePath("COM1", "");
}

// Half a cooker at 179.11 and half at 179.12 rung up on the sale screen: each line shows
// 89.56 (0 decimals: 90) and the screen takes their sum. The drawer and the points book what
// changed hands, the list shows it, and the void gives back exactly that.
TEST_F(SalesList, PartUnitsBookWhatTheScreenTook) {
    struct Case {
        int decimals;
        const char* shown;
        double took;
    };
    // With 2 decimals: 0.5 × 179.11 = 89.555 shows 89.56, 0.5 × 179.12 = 89.56, total 179.12. With
    // 0 decimals each line shows 90, total 180.
    for (const Case& c : {Case{2, "179.12", 179.12}, Case{0, "180", 180}}) {
        SCOPED_TRACE(c.decimals);
        changeSetting([&](Setting& s) { s.dec_len = int8_t(c.decimals); });
        // The global decimal count is set along with the stored setting, so the screen formats
        // with the same count.
        decimalLength = c.decimals;
        setDrawer(500);
        addProduct({"COOKER-A", 179.11f, 50, 400});
        addProduct({"COOKER-B", 179.12f, 50, 400});
        const auto member = addCustomer("C001", "陳大文", 0);
        open();
        screen->showCustomer(member);
        scan(QStringLiteral("COOKER-A"), QStringLiteral("0.5"));
        scan(QStringLiteral("COOKER-B"), QStringLiteral("0.5"));
        EXPECT_EQ(total(), QString::fromUtf8(c.shown));
        // 603 for 2 decimals and 601 for 0, so the two cases' sales differ.
        const int number = 601 + c.decimals;
        screen->id->setText(QString::number(number));
        screen->saveActionExecute();
        // The drawer and the points take the total as the screen showed it, not the sum of
        // unrounded lines.
        EXPECT_NEAR(drawer(), 500 + c.took, 1e-9);
        EXPECT_NEAR(pointsOf(member), c.took, 1e-9);

        TSOListForm& l = openList();
        selectNumber(number);
        EXPECT_EQ(grid().cell(TSOListForm::colAmount, grid().row()), QString::fromUtf8(c.shown));
        runner.expectConfirm(QStringLiteral("注銷銷售編號 '%1' 嗎?").arg(number), true);
        l.deleteAction->execute();
        // The void gives back exactly what the save booked, leaving drawer and points at their
        // starting values.
        EXPECT_NEAR(drawer(), 500, 1e-9);
        EXPECT_NEAR(pointsOf(member), 0, 1e-9);
        screen.reset();
    }
}

// Product, line and customer figures before the sale, then the expected stock, cost and points
// after the void and after the restore.
struct StockCase {
    const char* what;
    double stock;
    double cost;
    float purchasePrice;
    float quantity;
    float lineCost;
    double points;
    double salePrice;
    // After the void, then after the restore.
    double voidedStock, voidedCost, voidedPoints;
    double restoredStock, restoredCost, restoredPoints;
    // Stock and cost that other work left between the void and the restore; none when the
    // stock is NaN.
    double laterStock = std::numeric_limits<double>::quiet_NaN(), laterCost = 0;
};

TEST_F(SalesList, VoidAndRestoreAtTheEdgesOfStockAndPoints) {
    // Case 1: void takes stock from −2 to 0, so the cost becomes the purchase price 8; points 100
    // − 2 × 5 = 90. Case 2: the void would take 80 points from 50 and stops at 0; the restore
    // gives back only the 50 taken. Case 3: void gives (1 × 10 + 4 × 20) / 5 = 18 and 80 points.
    const std::vector<StockCase> cases = {
        {"stock from below nothing to nothing takes the purchase price", -2, 9, 8, 2, 11, 100, 5,
         0, 8, 90, -2, 11, 100},
        {"points do not go below nothing and the restore gives back what the void took", 10, 4,
         4, 2, 4, 50, 40, 12, 4, 0, 10, 4, 50},
        // Taking 4 at 20 out of 5 at 12.857 would leave a cost of -15.715.
        {"a restore whose average would go below nothing takes the purchase price", 1, 10, 8, 4,
         20, 100, 5, 5, 18, 80, 1, 8, 100, 5, 12.857},
    };
    // Every case is a credit sale, so the drawer must stay at 0 throughout.
    setDrawer(0);
    int number = 600;
    for (const StockCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The sale number doubles as the barcode and the customer id, keeping each case's product
        // and customer apart.
        const std::string code = std::to_string(number);
        const auto item = addProduct({code.c_str(), 1, c.stock, c.cost});
        {
            // purchasePrice is not among the values addProduct takes, so it is written here and
            // committed before the sale.
            dbCursor<Product> p(dbAnyCursor::dbCursorForUpdate);
            p.at(item)->purchasePrice = c.purchasePrice;
            p.update();
            database.commit();
        }
        const auto member = addCustomer(code.c_str(), "會員", c.points);
        // The number is raised first, so the sale uses the next number, and the code built above
        // stays one below it.
        addSale({++number, at(5, 11, 0), creditCategory, member, "", false,
                 {{item, c.quantity, float(c.salePrice), c.lineCost}}});
        TSOListForm& l = openList();
        selectNumber(number);
        runner.expectConfirm(QStringLiteral("注銷銷售編號 '%1' 嗎?").arg(number), true);
        l.deleteAction->execute();
        EXPECT_DOUBLE_EQ(stockOf(item), c.voidedStock);
        EXPECT_NEAR(productOf(item).averagePrice, c.voidedCost, 1e-6);
        EXPECT_DOUBLE_EQ(pointsOf(member), c.voidedPoints);
        // NaN marks no change between the void and the restore.
        if (!std::isnan(c.laterStock)) {
            dbCursor<Product> p(dbAnyCursor::dbCursorForUpdate);
            p.at(item)->totalQuantity = c.laterStock;
            p.get()->averagePrice = c.laterCost;
            p.update();
            database.commit();
        }
        runner.expectConfirm(QStringLiteral("銷售編號 '%1'已注銷, 取消注銷嗎?.").arg(number), true);
        l.deleteAction->execute();
        EXPECT_DOUBLE_EQ(stockOf(item), c.restoredStock);
        EXPECT_NEAR(productOf(item).averagePrice, c.restoredCost, 1e-6);
        EXPECT_DOUBLE_EQ(pointsOf(member), c.restoredPoints);
        EXPECT_DOUBLE_EQ(drawer(), 0) << "a credit sale leaves the drawer alone";
    }
}

// The filter 9999 empties the list, so delete, update and insert each find no row and show their
// message.
TEST_F(SalesList, RefusedOrDeclinedVoidChangesNothing) {
    const auto item = addProduct({"A", 20, 7, 10});
    const auto sale = addSale({701, at(5, 11, 0), {}, {}, "", false, {{item, 3, 20, 12}}});
    TSOListForm& l = openList();
    l.id->setText(QStringLiteral("9999"));
    l.querySales();
    runner.expectMessage(QStringLiteral("沒有選擇資料."));
    l.deleteAction->execute();
    runner.expectMessage(QStringLiteral("沒有選擇資料."));
    l.updateAction->execute();
    runner.expectMessage(QStringLiteral("請選擇資料."));
    l.insertAction->execute();

    l.id->clear();
    l.querySales();
    // The list's query is committed so the snapshot below counts from a settled state.
    database.commit();
    const auto before = rows();
    selectNumber(701);
    // A no to the question leaves every row as it was.
    runner.expectConfirm(QStringLiteral("注銷銷售編號 '701' 嗎?"), false);
    l.deleteAction->execute();
    EXPECT_EQ(rows(), before);

    // Any return recorded against the sale refuses the void with a message, and the rollback shows
    // nothing was committed.
    SaleReturn back;
    back.so = sale;
    back.remark = texts.add("");
    insert(back);
    database.commit();
    const auto withReturn = rows();
    runner.expectMessage(QStringLiteral("這銷售有退貨記錄, 不能注銷."));
    l.deleteAction->execute();
    database.rollback();
    EXPECT_EQ(rows(), withReturn);
}

TEST_F(SalesList, LinkedPurchaseOrderDecidesWhichStockComesBack) {
    // Stock given is after the sale: A sold 2, B sold 3, both now 5.
    const auto notReceived = addProduct({"A", 20, 5, 10});
    const auto otherQuantity = addProduct({"B", 20, 5, 10});
    const auto sale = addSale({801, at(5, 11, 0), creditCategory, {}, "", false,
                               {{notReceived, 2, 20, 10}, {otherQuantity, 3, 20, 10}}});
    // Item a ordered 2, as many as the sale took of A; item b ordered 4, not the 3 sold of B.
    PurchaseItem a;
    a.product = notReceived;
    a.ordered = 2;
    a.quantity = 0;
    PurchaseItem b;
    b.product = otherQuantity;
    b.ordered = 4;
    b.quantity = 0;
    PurchaseOrder order;
    order.id = 9;
    order.remark = texts.add("");
    // Linking the order to the sale makes the void ask a second question about the link.
    order.so = sale;
    order.purchaseItems.append(insert(a));
    order.purchaseItems.append(insert(b));
    const auto orderRef = insert(order);
    database.commit();

    TSOListForm& l = openList();
    selectNumber(801);
    runner.expectConfirm(QStringLiteral("注銷銷售編號 '801' 嗎?"), true);
    // Declining the second question stops the void even though the first was answered yes.
    runner.expectConfirm(QStringLiteral("這銷售編號 '801' 有採購編號 '9' 連結, 注銷後會刪除這連結, 注銷嗎?"), false);
    l.deleteAction->execute();
    EXPECT_FALSE(isVoided(sale));

    runner.expectConfirm(QStringLiteral("注銷銷售編號 '801' 嗎?"), true);
    runner.expectConfirm(QStringLiteral("這銷售編號 '801' 有採購編號 '9' 連結, 注銷後會刪除這連結, 注銷嗎?"), true);
    l.deleteAction->execute();
    database.rollback();
    EXPECT_TRUE(isVoided(sale));
    // A's stock stays 5 and B's rises by the 3 sold, to 8; the void clears the order's link to the
    // sale.
    EXPECT_DOUBLE_EQ(stockOf(notReceived), 5);
    EXPECT_DOUBLE_EQ(stockOf(otherQuantity), 8);
    dbCursor<PurchaseOrder> orders;
    EXPECT_TRUE(orders.at(orderRef)->so.isNull());
}

struct DrawerCase {
    const char* what;
    bool cashSale;
    bool delivery;
    bool completed;
    bool cashDelivery;
    // Drawer after the void, starting from 1000; the restore must bring it back to 1000.
    double drawerAfterVoid;
};

TEST_F(SalesList, DrawerGivesBackWhatTheSaleAndItsDeliveryPutIn) {
    const auto item = addProduct({"A", 100, 50, 10});
    const auto member = addCustomer("C1", "客");
    DeliveryCategory onAccount;
    // A non-cash delivery category for the "delivered on account" cases.
    onAccount.name = onAccount.payMethod = texts.add("月結");
    const auto creditDelivery = insert(onAccount);
    dbCursor<DeliveryCategory> deliveryCategories;
    // A cash delivery category must already be stored; the test stops if none is.
    ASSERT_GT(deliveryCategories.select("cash=true"), 0);
    const auto cashDelivery = deliveryCategories.currentRef();
    database.commit();

    // Each delivery has deposit 30 and balance 70. A cash sale put in the deposit, or the whole
    // 100 without delivery; a completed cash delivery put in the balance. So a credit sale
    // delivered for cash gives back 70 only.
    const std::vector<DrawerCase> cases = {
        {"cash sale without delivery", true, false, false, false, 1000 - 100},
        {"credit sale", false, false, false, false, 1000},
        {"cash sale, delivery open: the deposit", true, true, false, true, 1000 - 30},
        {"cash sale, delivered for cash: the deposit and the balance", true, true, true, true, 1000 - 100},
        {"cash sale, delivered on account: the deposit", true, true, true, false, 1000 - 30},
        {"credit sale, delivered for cash: the balance", false, true, true, true, 1000 - 70},
    };
    int number = 900;
    for (const DrawerCase& c : cases) {
        SCOPED_TRACE(c.what);
        setDrawer(1000);
        const auto sale = addSale({++number, at(5, 11, 0), c.cashSale ? cashCategory : creditCategory,
                                   member, "", false, {{item, 1, 100, 10}}});
        if (c.delivery) {
            Delivery d;
            d.id = number;
            d.deposit = 30;
            d.cash = 70;
            d.so = sale;
            d.remark = texts.add("");
            d.category = c.cashDelivery ? cashDelivery : creditDelivery;
            // An open delivery keeps the not-completed marker instead of a date.
            d.completeDate = c.completed ? stampOf(QDate(2026, 3, 6)) : zenkaTDateTime(deliveryNotCompleted);
            const auto note = insert(d);
            // The sale is stored first so the delivery can point to it, then the sale is linked
            // back to the delivery.
            dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
            sales.at(sale)->delivery = note;
            sales.update();
            database.commit();
        }
        TSOListForm& l = openList();
        selectNumber(number);
        runner.expectConfirm(QStringLiteral("注銷銷售編號 '%1' 嗎?").arg(number), true);
        l.deleteAction->execute();
        EXPECT_DOUBLE_EQ(drawer(), c.drawerAfterVoid);
        runner.expectConfirm(QStringLiteral("銷售編號 '%1'已注銷, 取消注銷嗎?.").arg(number), true);
        l.deleteAction->execute();
        EXPECT_DOUBLE_EQ(drawer(), 1000);
    }
}

// --- header edit and copy ---

TEST_F(SalesList, HeaderEditMovesCategoryCustomerEmployeeAndRemark) {
    const auto item = addProduct({"A", 40, 10, 5});
    const auto first = addCustomer("C001", "陳大文", 200);
    const auto second = addCustomer("C002", "李小明", 10);
    // A member's discount would reprice lines being entered, not those of a stored sale.
    makeMember(second);
    const auto clerk = addEmployee(7, "黃店員");
    // A cash sale of 2 × 40 = 80, earning the first customer 80 of their 200 points.
    const auto sale = addSale({1001, at(5, 11, 0), {}, first, "舊備註", false, {{item, 2, 40, 5}}});
    // With a delivery note the drawer held the deposit, not the whole sale.
    Delivery d;
    d.id = 1;
    d.deposit = 30;
    d.cash = 50;
    d.so = sale;
    d.remark = texts.add("");
    d.completeDate = zenkaTDateTime(deliveryNotCompleted);
    const auto note = insert(d);
    {
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(sale)->delivery = note;
        sales.update();
    }
    database.commit();
    // The drawer held the 30 deposit of this sale within its 300.
    setDrawer(300);

    TSOListForm& l = openList();
    selectNumber(1001);
    runner.expect<TSOForm>([&](TSOForm& form) {
        // A header edit hides the action panel and locks the number and the money received; the
        // delivery button stays.
        EXPECT_TRUE(form.actionPanel->isHidden());
        EXPECT_FALSE(form.id->isEnabled());
        EXPECT_FALSE(form.receive->isEnabled());
        EXPECT_FALSE(form.historyAction->isVisible());
        EXPECT_FALSE(form.deliveryButton->isHidden());
        EXPECT_EQ(form.totalAmount->text(), QStringLiteral("80.00"));
        form.category->setCurrentIndex(1);
        form.categoryChange();
        form.showCustomer(second);
        form.employeeRef = clerk;
        form.remark->setPlainText(QStringLiteral("新備註 'x'"));
        form.saveActionExecute();
    });
    // Enter on the selected row opens the stored sale for a header edit.
    QKeyEvent enter = enterKey();
    l.gridKeyPress(enter);
    database.rollback();
    dbCursor<SaleOrder> sales;
    const SaleOrder* s = sales.at(sale);
    EXPECT_EQ(s->category, creditCategory);
    EXPECT_EQ(s->customer, second);
    EXPECT_EQ(s->employee, clerk);
    EXPECT_STREQ(s->remark, "新備註 'x'");
    EXPECT_EQ(s->id, 1001);
    dbCursor<SaleItem> lines;
    EXPECT_FLOAT_EQ(lines.at(s->saleItems[0])->price, 40);
    // Moving to credit takes the 30 deposit out of the drawer: 300 → 270. The 80 points move from
    // the first customer (200 → 120) to the second (10 → 90).
    EXPECT_DOUBLE_EQ(drawer(), 270);
    EXPECT_DOUBLE_EQ(pointsOf(first), 120);
    EXPECT_DOUBLE_EQ(pointsOf(second), 90);
    EXPECT_EQ(grid().rowCells(grid().row()).mid(2, 4),
              (QStringList{"月結", "1001", "C002 李小明", "黃店員"}));

    // Voided, the sale can only be looked at; a void after the move gives the drawer nothing
    // more back, as the deposit already left it.
    runner.expectConfirm(QStringLiteral("注銷銷售編號 '1001' 嗎?"), true);
    l.deleteAction->execute();
    // The deposit already left when the sale moved to credit, so the void pays out nothing more.
    EXPECT_DOUBLE_EQ(drawer(), 270);
    runner.expect<TSOForm>([](TSOForm& form) {
        EXPECT_FALSE(form.saveAction->isEnabled());
        form.cancelActionExecute();
    });
    // A double click on the voided sale opens it with saving disabled.
    l.gridDblClick(1, grid().row());
}

// A header edit writes no line, whatever handler of the screen the user goes through with
// Enter: a cash sale of one cooker (sold at 1000, listed at 1100 since, 10 % off the sale)
// moved onto a card with a 3 % surcharge keeps its line, and the drawer and the points move
// by the 1000 the sale is worth.
struct HeaderRoad {
    // Used by PrintTo and as the test name suffix.
    const char* name;
    // Keys and clicks made on the header edit screen; the test saves afterwards.
    std::function<void(TSOForm&)> walk;  // on the screen, before 儲存
    bool toCard;                         // the sale ends on the card category
    bool toSecondCustomer;
};
// Shows the road's name in gtest output instead of the struct's bytes.
void PrintTo(const HeaderRoad& c, std::ostream* out) { *out << c.name; }

class HeaderEditRoads : public SalesList, public ::testing::WithParamInterface<HeaderRoad> {};

TEST_P(HeaderEditRoads, LeaveTheStoredLinesAsTheyAre) {
    const HeaderRoad& road = GetParam();
    // With net prices shown, the line at 1000 with 10 % off still totals 1000.
    changeSetting([](Setting& s) { s.priceDisplay = 1; });  // net prices: lines at the list price match
    // List price 1000, stock 49 after the sale, cost 400.
    const auto cooker = addProduct({"4901234567894", 1000, 49, 400, 0, {}, 0, 0, 0, "日本製電飯煲連蒸籠及配件"});
    {
        SaleOrderCategory card;
        card.name = texts.add("信用卡");
        card.payMethod = texts.add("信用卡");
        card.cash = false;
        // A non-cash category with ratio 3; picking it must not reprice the stored line.
        card.ratio = 3;
        insert(card);
    }
    const auto first = addCustomer("C001", "陳大文", 1000);
    const auto second = addCustomer("C002", "李小明", 0);
    makeMember(second);
    addEmployee(7, "黃店員");
    const auto sale = addSale({1001, at(5, 11, 0), {}, first, "", false, {{cooker, 1, 1000, 400}}});
    {
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        // Discount 10 % and received 1200 are set on the stored sale, and the list price rises to
        // 1100, so any recalculation would show in the line or the totals.
        sales.at(sale)->discount = 10;
        sales.at(sale)->receive = 1200;
        sales.update();
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(cooker)->salePrice = 1100;
        products.update();
    }
    database.commit();
    // The drawer held the 1000 of the cash sale.
    setDrawer(1000);

    openList();
    selectNumber(1001);
    runner.expect<TSOForm>([&](TSOForm& form) {
        road.walk(form);
        // Whatever the road, the screen still shows 1000 total, 1200 received and 200 change.
        EXPECT_EQ(form.totalAmount->text(), QStringLiteral("1000.00"));
        EXPECT_EQ(form.receive->text(), QStringLiteral("1200.00"));
        EXPECT_EQ(form.change->text(), QStringLiteral("200.00"));
        form.saveAction->execute();
    });
    // The update command opens the screen whose handler was queued above.
    list->updateAction->execute();
    database.rollback();

    dbCursor<SaleOrder> sales;
    const SaleOrder* s = sales.at(sale);
    ASSERT_EQ(s->saleItems.length(), 1u);
    dbCursor<SaleItem> lines;
    const SaleItem* line = lines.at(s->saleItems[0]);
    // Price, quantity and stock are unchanged, so no handler rewrote the line.
    EXPECT_EQ(line->price, 1000.0f);
    EXPECT_EQ(line->quantity, 1.0f);
    EXPECT_DOUBLE_EQ(stockOf(cooker), 49);
    EXPECT_EQ(s->category == cashCategory, !road.toCard);
    // A move to the card takes the whole 1000 out of the drawer; otherwise it stays.
    EXPECT_DOUBLE_EQ(drawer(), road.toCard ? 0 : 1000);
    // Points follow the customer: 1000 move from the first to the second only when the sale moves
    // to them.
    EXPECT_DOUBLE_EQ(pointsOf(first), road.toSecondCustomer ? 0 : 1000);
    EXPECT_DOUBLE_EQ(pointsOf(second), road.toSecondCustomer ? 1000 : 0);
}

void pressEnter(QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }

INSTANTIATE_TEST_SUITE_P(
    EveryHandler, HeaderEditRoads,
    ::testing::Values(
        HeaderRoad{"CardChosenEnterInTheCategoryBox",
                   [](TSOForm& f) {
                       // Index 2 is the card category inserted above.
                       f.category->setCurrentIndex(2);
                       f.categoryChange();
                       pressEnter(f.category);
                   },
                   true, false},
        HeaderRoad{"CardSteppedToByKeyTwoThenEnter",
                   [](TSOForm& f) {
                       // Pressing 2 twice steps through the category box to the card.
                       QTest::keyClick(f.category, Qt::Key_2);
                       QTest::keyClick(f.category, Qt::Key_2);
                       pressEnter(f.category);
                   },
                   true, false},
        HeaderRoad{"CategoryWithoutSurchargeEnter",
                   [](TSOForm& f) {
                       // Credit first, then back to cash, so the sale ends where it started.
                       f.category->setCurrentIndex(1);
                       f.categoryChange();
                       pressEnter(f.category);
                       f.category->setCurrentIndex(0);
                       f.categoryChange();
                       pressEnter(f.category);
                   },
                   false, false},
        HeaderRoad{"MemberTypedEnterInTheCustomerBox",
                   [](TSOForm& f) {
                       // Typing the member's id and Enter moves the sale, and its points, to them.
                       f.customerId->setText(QStringLiteral("C002"));
                       pressEnter(f.customerId);
                   },
                   false, true},
        HeaderRoad{"EmployeeTypedEnterInTheEmployeeBox",
                   [](TSOForm& f) {
                       f.employeeId->setText(QStringLiteral("7"));
                       pressEnter(f.employeeId);
                   },
                   false, false},
        HeaderRoad{"EnterInTheReturnPagesBoxes",
                   [](TSOForm& f) {
                       // Enter in boxes that belong to returns must write nothing.
                       pressEnter(f.returnCount);
                       pressEnter(f.returnAmount);
                   },
                   false, false},
        HeaderRoad{"EnterInTheMoneyBoxes",
                   [](TSOForm& f) {
                       pressEnter(f.totalAmount);
                       pressEnter(f.change);
                       // Clicking this label as well as pressing Enter in the money boxes must
                       // leave the line untouched.
                       f.Label16Click();
                   },
                   false, false}),
    [](const ::testing::TestParamInfo<HeaderRoad>& info) { return std::string(info.param.name); });

TEST_F(SalesList, CancelledHeaderEditLeavesEveryRowAsItWas) {
    const auto item = addProduct({"A", 40, 10, 5});
    const auto first = addCustomer("C001", "陳大文", 200);
    const auto second = addCustomer("C002", "李小明", 10);
    addSale({1101, at(5, 11, 0), {}, first, "備註", false, {{item, 2, 40, 5}}});
    setDrawer(300);
    TSOListForm& l = openList();
    // The list's query is committed so the snapshot below is taken from a settled state.
    database.commit();
    const auto before = rows();
    selectNumber(1101);
    runner.expect<TSOForm>([&](TSOForm& form) {
        form.category->setCurrentIndex(1);
        form.showCustomer(second);
        form.remark->setPlainText(QStringLiteral("不要"));
        // Cancelling drops the category, customer and remark changed above.
        form.cancelActionExecute();
    });
    l.updateAction->execute();
    // Compared before and after the rollback: nothing was written, committed or not.
    EXPECT_EQ(rows(), before);
    database.rollback();
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(SalesList, CopyStartsANewSaleFromTheOldLines) {
    const auto item = addProduct({"A", 40, 10, 5});
    const auto clerk = addEmployee(3, "店長");
    // The copy takes the employee working now, not the one on the old sale.
    currentEmployee = clerk;
    addSale({1201, at(4, 11, 0), creditCategory, {}, "抄這張", false, {{item, 2, 35, 5}}});
    // The next number is set to 1201, which the old sale holds, so the copy must take 1202.
    changeSetting([](Setting& s) { s.soID = 1201; });
    TSOListForm& l = openList();
    // Category index 2 is credit, which lists 1201 from yesterday.
    l.category->setCurrentIndex(2);
    l.querySales();
    database.commit();
    const auto before = rows();
    selectNumber(1201);
    runner.expect<TSOForm>([&](TSOForm& form) {
        EXPECT_TRUE(form.timeEdit->isHidden());
        EXPECT_EQ(form.category->currentText(), QStringLiteral("月結"));
        EXPECT_EQ(form.id->text(), QStringLiteral("1202")) << "1201 is taken";
        EXPECT_EQ(form.employee->text(), QStringLiteral("店長"));
        EXPECT_EQ(form.employeeId->text(), QStringLiteral("3"));
        EXPECT_EQ(form.lineCount(), 1);
        EXPECT_EQ(form.totalAmount->text(), QStringLiteral("70.00"));
        EXPECT_EQ(form.remark->toPlainText(), QStringLiteral("抄這張"));
        // While the copy is open its lines already hold their stock: 10 → 8. Cancelling puts it
        // back, as the rows equal the snapshot afterwards.
        EXPECT_DOUBLE_EQ(stockOf(item), 8);
        // Cancelling a copy with lines asks first; yes discards it.
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        form.cancelActionExecute();
    });
    l.insertAction->execute();
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(numbers(), (std::vector<int>{1201}));

    // Saved, the copy is a new sale of today, listed first.
    selectNumber(1201);
    runner.expect<TSOForm>([&](TSOForm& form) {
        form.saveActionExecute();
        form.cancelActionExecute();
    });
    l.insertAction->execute();
    database.rollback();
    // The saved copy is dated today, so it lists before yesterday's 1201; its 2 units keep the
    // stock at 8 and its amount is 2 × 35 = 70.00.
    EXPECT_EQ(numbers(), (std::vector<int>{1202, 1201}));
    EXPECT_DOUBLE_EQ(stockOf(item), 8);
    EXPECT_EQ(grid().cell(TSOListForm::colAmount, 1), QStringLiteral("70.00"));
}

}  // namespace
