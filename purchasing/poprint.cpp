// The purchase order editor: printing the order as the window shows it (see poform.h). The
// purchase-order layout window draws each page (company texts, logo, the item table, the
// signature); the order's supplier, contact, date, number, page and total are written
// beside its table here. Nothing is stored: an order can be printed before it is saved.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "poform.h"

#include <QDateEdit>
#include <QLineEdit>
#include <cmath>

#include "layoutinput.h"
#include "poreceiptform.h"
#include "printpreview.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/stringgrid.h"

namespace {

// The page grid's columns from the editor's: everything up to the ordered quantity, then
// the amount; the received quantity is not printed.
constexpr int printedColumns[] = {TPOForm::colRecord,  TPOForm::colCode,  TPOForm::colName,
                                  TPOForm::colRemark,  TPOForm::colUnit,  TPOForm::colPrice,
                                  TPOForm::colOrdered, TPOForm::colAmount};
constexpr int pageGridColumns = int(std::size(printedColumns));

// The texts beside the table, in points; the right-hand ones end here, in mm from the left.
constexpr double lineTextPoints = 12;
constexpr double rightEdge = 195;
constexpr double totalLeft = 160;

}  // namespace

void TPOForm::printActionExecute() {
    const int lineTotal = itemList->rowCount() - 1;
    if (lineTotal < 1) {
        showMessageBox(QStringLiteral("最少要輸入一個採購貨品"), this);
        return;
    }
    TPOReceiptForm layout(this);
    layout.loadLayout(poReceiptPurchaseOrder);
    try {
        // A layout whose lines per page are not a whole number from 1 cannot be paged: it
        // is named in the message and nothing prints.
        // The pages are counted beforehand: a page takes fewer lines than the layout's rows
        // when long names make its rows taller.
        StringGrid pageGrid;
        auto fillPageGrid = [&](int start) {
            pageGrid.setColCount(pageGridColumns);
            pageGrid.setRowCount(1);
            for (int line = start; line <= lineTotal; ++line) {
                QStringList cells;
                for (int c : printedColumns) cells << itemList->cell(c, line);
                pageGrid.appendRow(cells);
            }
        };
        fillPageGrid(1);
        const int pageTotal = int(layout.documentPages(pageGrid).size());
        PrintPreview& preview = *layout.GmPreview1;
        PrintCanvas& canvas = preview.canvas();
        for (int page = 1, start = 1; start <= lineTotal; ++page) {
            fillPageGrid(start);
            layout.drawPurchaseOrder(pageGrid);

            const int left = layout.tableLeftMm;
            double y = layout.tableTopMm - 15;
            preview.beginUpdate();
            layout.setTableTextFont(false, lineTextPoints);
            if (!supplier->text().trimmed().isEmpty())
                canvas.textOut(left, y, QStringLiteral("供應商: ") + supplier->text());
            if (!person->text().trimmed().isEmpty())
                canvas.textOut(left, y + 5, QStringLiteral("聯絡人: ") + person->text());
            layout.textEndingAtWholeMm(rightEdge, y, QStringLiteral("日期: ") + dateText(transDate->date()));
            y += 5;
            layout.textEndingAtWholeMm(rightEdge, y, QStringLiteral("採購編號: ") + id->text());

            layout.setTableTextFont(true, lineTextPoints);
            y = std::trunc(layout.lastRowBottom / 100.0) + 5;
            canvas.textOut(left, y, QStringLiteral("頁: %1/%2").arg(page).arg(pageTotal));
            canvas.textOut(totalLeft, y, QStringLiteral("總金額:"));
            layout.textEndingAtWholeMm(rightEdge, y, totalAmount->text());
            preview.endUpdate();
            if (!layout.printPurchaseOrder()) return;  // the printer's refusal was shown

            start += layout.table->rowCount() - 1;
            if (start <= lineTotal) preview.clear();
        }
    } catch (const LayoutInputError& error) {
        showMessageBox(error.message(), this);
    }
}
