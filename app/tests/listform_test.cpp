// The list window driven headless through the modal runner: its captions and keys, picking
// a row with a click only when asked, the alignment of amount columns, and printing.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "gridreport.h"
#include "listform.h"
#include "scriptedrunner.h"
#include "ui/stringgridview.h"

namespace {

// Builds one heading row and dataRows data rows in four columns; row r holds id 8200+r, code Cr, a
// name and r*10 as an amount, so row 4 holds "8204" and "40.00". Column 0 gets width 0.
void fillList(TListForm& list, int dataRows) {
    StringGrid& grid = *list.grid;
    grid.setColCount(4);
    grid.setRowCount(dataRows + 1);
    grid.setFixedRows(1);
    grid.setColWidth(0, 0);  // the record's identifier
    grid.setRowCells(0, {"", "代號", "名稱", "金額"});
    for (int r = 1; r <= dataRows; ++r) {
        grid.setRowCells(r, {QString::number(8200 + r), QString("C%1").arg(r),
                             QString("優惠券%1").arg(r), QString("%1.00").arg(r * 10)});
    }
}

// Clicks the middle of the cell (col, row) of the list's grid.
void clickCell(TListForm& list, int col, int row) {
    StringGridView& view = *list.gridView;
    // The view's model has no heading row, so the grid row is shifted by fixedRows: grid row 3
    // with one fixed row is model row 2. The ASSERT only returns from this helper; the caller goes
    // on.
    const QModelIndex index = view.model()->index(row - list.grid->fixedRows(), col);
    ASSERT_TRUE(index.isValid());
    // Clicking the cell's visual centre sends a real mouse event through the viewport, so the
    // form's own click handling runs.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
}

TEST(ListFormTest, CaptionsKeysAndDefaults) {
    // A script registered with expect runs once the form's modal loop starts; showModal returns
    // after the script closes the window.
    ScriptedRunner runner;
    // A fresh form's defaults: one cell, no fixed rows or columns, lastTextCol -1 and no pick on
    // click.
    runner.expect<TListForm>([](TListForm& list) {
        EXPECT_EQ(list.windowTitle(), "列表");
        EXPECT_EQ(list.title->text(), "Title:");
        EXPECT_EQ(list.subTtitle->text(), "");
        EXPECT_EQ(list.closeButton->text(), "關閉 Esc");
        EXPECT_EQ(list.printButton->text(), "列印 F11");
        EXPECT_TRUE(list.actionPanel->isVisible());
        EXPECT_EQ(list.grid->colCount(), 1);
        EXPECT_EQ(list.grid->rowCount(), 1);
        EXPECT_EQ(list.grid->fixedRows(), 0);
        EXPECT_EQ(list.grid->fixedCols(), 0);
        EXPECT_EQ(list.gridView->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        EXPECT_EQ(list.lastTextCol, -1);
        EXPECT_FALSE(list.pickOnClick);
        // Escape is sent to the focused widget, which closes the list with mrCancel.
        QTest::keyClick(list.focusWidget(), Qt::Key_Escape);
    });
    TListForm list(nullptr);
    EXPECT_EQ(list.showModal(), mrCancel);
}

TEST(ListFormTest, AClickPicksADataRowOnlyWhenAsked) {
    ScriptedRunner runner;
    runner.expect<TListForm>([](TListForm& list) {
        // Without pickOnClick, the click moves the current row to 3 but leaves the list open.
        clickCell(list, 2, 3);
        EXPECT_TRUE(list.isVisible()) << "without pickOnClick a click only selects";
        EXPECT_EQ(list.grid->row(), 3);
        // Closing by the button also gives mrCancel.
        QTest::mouseClick(list.closeButton, Qt::LeftButton);
    });
    TListForm browsing(nullptr);
    fillList(browsing, 5);
    EXPECT_EQ(browsing.showModal(), mrCancel);

    runner.expect<TListForm>([](TListForm& list) {
        EXPECT_FALSE(list.actionPanel->isVisible());
        // The heading row is no data row: a click there picks nothing.
        QTest::mouseClick(list.gridView->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          {10, 5});
        EXPECT_TRUE(list.isVisible());
        // Clicking data row 4 closes the picker with mrOk and leaves row 4 current; its column 0
        // holds 8204.
        clickCell(list, 1, 4);
    });
    TListForm picker(nullptr);
    fillList(picker, 5);
    picker.pickOnClick = true;
    picker.actionPanel->hide();
    EXPECT_EQ(picker.showModal(), mrOk);
    EXPECT_EQ(picker.grid->row(), 4);
    EXPECT_EQ(picker.grid->cell(0, picker.grid->row()), "8204");

    // Without data rows there is nothing to click: the list stays open.
    runner.expect<TListForm>([](TListForm& list) {
        // With no data rows, row 1 does not exist and (0, 0) is the heading, so neither call
        // picks; close() then returns mrCancel.
        list.gridClick(1, 1);
        list.gridClick(0, 0);
        EXPECT_TRUE(list.isVisible());
        list.close();
    });
    TListForm empty(nullptr);
    fillList(empty, 0);
    empty.pickOnClick = true;
    EXPECT_EQ(empty.showModal(), mrCancel);
}

TEST(ListFormTest, AmountColumnsAfterTheLastTextColumnAreRightAligned) {
    ScriptedRunner runner;
    runner.expect<TListForm>([](TListForm& list) {
        // On data row 2, columns up to lastTextCol are left aligned and the amount column after it
        // is right aligned.
        for (int col : {0, 1, 2}) EXPECT_TRUE(list.grid->cellAlignment(col, 2) & Qt::AlignLeft);
        EXPECT_TRUE(list.grid->cellAlignment(3, 2) & Qt::AlignRight);
        list.close();
    });
    TListForm amounts(nullptr);
    fillList(amounts, 3);
    amounts.lastTextCol = 2;
    amounts.showModal();

    runner.expect<TListForm>([](TListForm& list) {
        // lastTextCol stays at its default here.
        EXPECT_TRUE(list.grid->cellAlignment(3, 2) & Qt::AlignLeft) << "-1: all left";
        list.close();
    });
    TListForm left(nullptr);
    fillList(left, 3);
    left.showModal();
}

TEST(ListFormTest, PrintShowsTheListAsAGridReport) {
    std::vector<GridReport> printed;
    // The preview hook captures each report instead of showing it, and checks that the owner is
    // the list form.
    setGridReportPreview([&](QWidget* owner, const GridReport& report) {
        EXPECT_TRUE(qobject_cast<TListForm*>(owner));
        printed.push_back(report);
    });
    ScriptedRunner runner;
    runner.expect<TListForm>([](TListForm& list) {
        QTest::keyClick(list.focusWidget(), Qt::Key_F11);
        QTest::mouseClick(list.printButton, Qt::LeftButton);
        EXPECT_TRUE(list.isVisible());
        list.close();
    });
    TListForm list(nullptr);
    fillList(list, 2);
    list.setWindowTitle("優惠券");
    list.title->setText("翠鳶科技公司");
    list.subTtitle->setText("可用優惠券");
    list.lastTextCol = 2;
    list.showModal();

    // Opened as a picker (the coupons of a sale), the list only picks: F11 prints nothing.
    runner.expect<TListForm>([](TListForm& picker) {
        QTest::keyClick(picker.gridView, Qt::Key_F11);
        picker.close();
    });
    TListForm picker(nullptr);
    fillList(picker, 2);
    picker.pickOnClick = true;
    picker.actionPanel->hide();
    picker.showModal();
    // The hook is cleared before the checks, so no later print calls into a lambda holding this
    // test's vector.
    setGridReportPreview(nullptr);

    ASSERT_EQ(printed.size(), 2u) << "F11 and the print button, not the picker's F11";
    for (const GridReport& report : printed) {
        // The window caption becomes title, the title label becomes subtitle and the subTtitle
        // label becomes subtitle2.
        EXPECT_EQ(report.title, "優惠券") << "the caption is the first header line";
        EXPECT_EQ(report.subtitle, "翠鳶科技公司");
        EXPECT_EQ(report.subtitle2, "可用優惠券");
        // The report points at the list's own grid, not at a copy.
        EXPECT_EQ(report.grid, list.grid);
        EXPECT_EQ(QPoint(report.x, report.y), QPoint(50, 150));
        EXPECT_EQ(report.lastTextCol, 2);
        EXPECT_EQ(report.landscapeThreshold, 701);
    }
}

}  // namespace
