// What the report windows on the report frame share: their width on a 1024 x 768 screen before,
// during and after a run, and sorting by a header click with few rows.
#include "reportfixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>

#include "customerreportform.h"
#include "employeemonthreportform.h"
#include "employeereportform.h"
#include "productreportform.h"
#include "reportdefinitions.h"
#include "reportform.h"
#include "stockreportform.h"
#include "ui/stringgridview.h"

using namespace reportTest;

namespace {

// Empty subclass that gives these tests their own suite name over ReportFixture.
class ReportWindows : public ReportFixture {};

// A window of the frame and its close button.
struct Made {
    // Owns the window through its ReportFrame base; close belongs to that window and is valid only
    // while it lives.
    std::unique_ptr<ReportFrame> window;
    QPushButton* close;
};

template <class W>
Made made(std::unique_ptr<W> w) {
    // Read from the concrete type W before the pointer is moved and converted; after the move, w
    // is empty.
    QPushButton* close = w->closeButton;
    return {std::move(w), close};
}

TEST_F(ReportWindows, StayWithinA1024PixelScreenBeforeDuringAndAfterARun) {
    // Factories rather than windows, so each window is built fresh inside the loop and destroyed
    // at the end of its iteration.
    const std::pair<const char*, std::function<Made()>> windows[] = {
        {"報表", [] { return made(std::make_unique<TReportForm>(nullptr)); }},
        {"貨品存貨報表", [] { return made(std::make_unique<TStockReportForm>(nullptr)); }},
        {"客戶銷售退貨報表", [] { return made(std::make_unique<TCustomerReportForm>(nullptr)); }},
        {"員工銷售報表", [] { return made(std::make_unique<TEmployeeReportForm>(nullptr)); }},
        {"員工銷售月表", [] { return made(std::make_unique<TEmployeeMonthReportForm>(nullptr)); }},
        {"貨品報表", [] { return made(std::make_unique<TProductReportForm>(nullptr)); }},
    };
    for (const auto& [name, make] : windows) {
        SCOPED_TRACE(name);
        Made m = make();
        ReportFrame& w = *m.window;
        // Clears any maximized state so that the resize to 1024 x 768 takes effect.
        w.setWindowState(Qt::WindowNoState);
        w.resize(1024, 768);
        w.show();
        // Pending events are processed and the layout activated first, so the sizes read reflect
        // the latest changes; the close button's right edge, mapped into window coordinates, must
        // not pass the window's width.
        auto fits = [&](const char* when) {
            QCoreApplication::processEvents();
            w.layout()->activate();
            EXPECT_LE(w.width(), 1024) << when;
            EXPECT_LE(w.minimumSizeHint().width(), 1024) << when;
            EXPECT_LE(m.close->mapTo(&w, QPoint(m.close->width(), 0)).x(), w.width()) << when;
        };
        fits("before a run");
        ReportDefinition d;
        d.title = QStringLiteral("測試報表");
        d.kind = 3;
        // Two columns, the second formatted as quantity; the body writes a long product name into
        // column 1 to test the width with wide content.
        d.columns = {{QStringLiteral("名稱"), 100}, {QStringLiteral("數量"), 60, ColumnFormat::quantity}};
        bool ran = false;
        d.body = [&](ReportRun& run) {
            ran = true;
            // The body runs inside runDefinition, so the progress bar and cancel button are
            // checked while they are meant to be visible.
            EXPECT_TRUE(w.progressBar->isVisible());
            EXPECT_TRUE(w.cancelButton->isVisible());
            fits("while it runs");
            run.setCell(run.appendRow(), 1, QStringLiteral("特級阿里山高山烏龍茶葉禮盒裝六百公克"));
        };
        EXPECT_EQ(w.runDefinition(d), RunOutcome::completed);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(w.progressBar->isVisible());
        fits("after the run");
    }
}

// The stock window, the employee summary and the customer history sort however few rows they
// show; the report window's own reports sort from two data rows on.
TEST_F(ReportWindows, OneDataRowSortsToItselfWhereAnyCountSorts) {
    // One product, one employee, one customer and one sale, so each report below has exactly one
    // data row.
    const auto tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", productCategory("飲品"), 2, 1);
    const auto wang = employee(7, "歐陽王小明");
    const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
    sale(1, at(2026, 3, 5, 9), {{tea, 1, 50, 30}}, saleCategory("現金"), wang, member);
    database.commit();

    struct Case {
        const char* name;
        std::function<std::unique_ptr<ReportFrame>()> run;
        // Grid column including fixed columns; sorts says whether a click on it must set the
        // header's sort indicator.
        int col;
        bool sorts;
    };
    const Case cases[] = {
        {"存貨 (成本)",
         [] {
             auto w = std::make_unique<TStockReportForm>(nullptr);
             w->listOption->setCurrentIndex(0);
             w->queryActionExecute();
             return std::unique_ptr<ReportFrame>(std::move(w));
         },
         4, true},
        {"存貨 (日期)",
         [] {
             auto w = std::make_unique<TStockReportForm>(nullptr);
             w->dateButtonClick();
             return std::unique_ptr<ReportFrame>(std::move(w));
         },
         2, true},
        {"員工銷售總表",
         [&] {
             auto w = std::make_unique<TEmployeeReportForm>(nullptr);
             w->setReportEmployee(wang);
             w->reportButton->click();
             return std::unique_ptr<ReportFrame>(std::move(w));
         },
         2, true},
        {"客戶銷售退貨報表",
         [&] {
             auto w = std::make_unique<TCustomerReportForm>(nullptr);
             w->customer = member;
             w->queryActionExecute();
             return std::unique_ptr<ReportFrame>(std::move(w));
         },
         3, true},
        {"客戶銷售 (報表)",
         [] {
             auto w = std::make_unique<TReportForm>(nullptr);
             // With only one data row, a header click here must not set the indicator, as this
             // window's own reports sort from two data rows on.
             w->runDefinition(customerSummaryReport(QStringLiteral("客戶銷售"), {}));
             return std::unique_ptr<ReportFrame>(std::move(w));
         },
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ReportFrame> w = c.run();
        const QStringList before = rowsOf(w->cells());
        // One data row, plus a total row when the report has one.
        ASSERT_EQ(before.size(), w->reportOnShow().totalRow == TotalRowKind::none ? 1 : 2);
        w->headerClicked(c.col);
        const int indicator = w->grid->horizontalHeader()->sortIndicatorSection();
        // The header numbers sections without the fixed columns: with one fixed column, col 4 is
        // section 3.
        EXPECT_EQ(indicator == c.col - w->cells().fixedCols(), c.sorts);
        EXPECT_EQ(rowsOf(w->cells()), before) << "one row sorts to itself, the total row stays last";
        // A second click on the same header must also leave the single row and the total row where
        // they were.
        w->headerClicked(c.col);
        EXPECT_EQ(rowsOf(w->cells()), before);
    }
}

}  // namespace
