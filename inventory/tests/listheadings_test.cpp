// The stock's list windows paint their heading row above the rows, an empty list included,
// and never paint it as a selected row.
#include "storefixture.h"

#include <QFontMetrics>
#include <functional>
#include <memory>

#include "discountform.h"
#include "packagelistform.h"
#include "paintedgrid.h"
#include "productlistform.h"
#include "qtprint.h"
#include "stocklistform.h"
#include "stocktakeform.h"
#include "stocktakereadform.h"
#include "ui/stringgridview.h"

namespace {

// Adds nothing to StoreTest, so these tests run over the store fixture's database under their own
// suite name.
class ListHeadings : public StoreTest {};

// One list window to check: a label for the failure trace, a factory that builds the form with no
// parent, and an accessor that reaches its grid view.
struct ListWindow {
    const char* name;
    std::function<std::unique_ptr<Form>()> open;
    std::function<StringGridView*(Form&)> grid;
};

// The grid accessor casts the Form back to T, so it may only be given a form made by the same
// entry's open.
template <class T>
ListWindow window(const char* name) {
    return {name, [] { return std::unique_ptr<Form>(new T(nullptr)); },
            [](Form& form) { return static_cast<T&>(form).grid; }};
}

TEST_F(ListHeadings, EveryEmptyListPaintsItsHeadingRow) {
    const ListWindow windows[] = {
        window<TProductListForm>("貨品列表"),      window<TStockListForm>("存貨更正列表"),
        window<TPackageListForm>("組合列表"),      window<TDiscountListForm>("組合折扣列表"),
        window<TStockTakeForm>("盤點"),            window<TStockTakeReadForm>("盤點機資料"),
    };
    for (const ListWindow& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<Form> form = w.open();
        // A fixed 1024x768 size, so each grid lays out its columns the same way on every run.
        form->resize(1024, 768);
        StringGridView& view = *w.grid(*form);
        // The painted heading row must match the view's headings, no cell may be painted as
        // selected, and no heading text may appear among the body cells.
        const PaintedGrid painted = paintGrid(view);
        EXPECT_FALSE(shownHeadings(view).isEmpty());
        EXPECT_EQ(painted.headings, shownHeadings(view));
        EXPECT_TRUE(painted.selectedCells.isEmpty()) << painted.selectedCells.join(' ').toStdString();
        for (const QString& heading : shownHeadings(view))
            EXPECT_FALSE(painted.cells.contains(heading)) << heading.toStdString() << " drawn as a row";
        // Rolled back per window, so whatever one form writes while opening does not reach the
        // next.
        database.rollback();
    }
}

// A new shop's product list shows every heading and a 13-digit barcode whole in the
// design widths.
TEST_F(ListHeadings, ProductListDesignWidthsHoldHeadingsAndA13DigitBarcode) {
    TProductListForm form(nullptr);
    form.resize(1024, 768);
    const PaintedGrid painted = paintGrid(*form.grid);
    EXPECT_EQ(painted.headings, shownHeadings(*form.grid));
    EXPECT_TRUE(painted.clippedHeadings.isEmpty()) << painted.clippedHeadings.join(' ').toStdString();
    // The barcode column must be wider than the advance of 13 digits in the grid's own font, so
    // the code is never cut.
    const QFontMetrics metrics(form.cells().font());
    EXPECT_GT(form.cells().colWidth(TProductListForm::colBarcode),
              metrics.horizontalAdvance(QStringLiteral("4891234567890")))
        << "barcode column " << form.cells().colWidth(TProductListForm::colBarcode);
    database.rollback();
}

}  // namespace
