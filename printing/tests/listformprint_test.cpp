// The list window printed through the print preview: its caption, title and subtitle as the
// report header, its grid under them, and the page turned only for a wide list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "gridreport.h"
#include "listform.h"
#include "printpreviewform.h"
#include "scriptedrunner.h"

namespace {

TEST(ListPrintingTest, F11ShowsTheListInThePrintPreview) {
    installGridReportPreview();
    struct Case {
        int nameWidth;
        bool landscape;
    } cases[] = {{500, false}, {600, true}};  // with the other columns: 701 and 801 px
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameWidth);
        ScriptedRunner runner;
        runner.expect<TListForm>([](TListForm& list) {
            QTest::keyClick(list.focusWidget(), Qt::Key_F11);
            list.close();
        });
        runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& preview) {
            EXPECT_EQ(preview.GmPreview1->landscape(), c.landscape);
            const QStringList texts = preview.GmPreview1->pageTexts(0);
            for (const char* text : {"優惠券", "翠鳶科技公司", "可用優惠券", "名稱", "滿百減十",
                                     "100.00"}) {
                EXPECT_TRUE(texts.contains(text)) << text;
            }
            EXPECT_FALSE(texts.contains("8201")) << "the hidden identifier column";
            preview.close();
        });
        TListForm list(nullptr);
        list.setWindowTitle("優惠券");
        list.title->setText("翠鳶科技公司");
        list.subTtitle->setText("可用優惠券");
        StringGrid& grid = *list.grid;
        grid.setColCount(3);
        grid.setRowCount(2);
        grid.setFixedRows(1);
        grid.setColWidth(0, 1);
        grid.setColWidth(1, c.nameWidth);
        grid.setColWidth(2, 200);
        grid.setRowCells(0, {"", "名稱", "金額"});
        grid.setRowCells(1, {"8201", "滿百減十", "100.00"});
        list.lastTextCol = 1;
        list.showModal();
    }
    setGridReportPreview(nullptr);
}

}  // namespace
