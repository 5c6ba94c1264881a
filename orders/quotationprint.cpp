// The quotation window's "列印 F8": the quotation page by page on the quotation layout, each
// page sent to the layout's printer at once, without a preview. The layout window draws the
// page (logo, names, blocks, title, the item table and the attention lines); the name and
// address of the customer, the totals, the payment and employee lines and the remark are
// written beside its table here. Nothing is stored.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"

#include "quotationform.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cmath>

#include "globals.h"
#include "layoutinput.h"
#include "printpreview.h"
#include "quotationsetupform.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/stringgrid.h"

namespace {

// The totals, in points, and where their captions and amounts end, in mm from the left.
constexpr double totalPoints = 14;
constexpr double totalCaptionEdge = 160;
constexpr double totalAmountEdge = 190;
constexpr double detailsLeft = 110;
// The editor's columns after the line total (8, 9) are not printed.
constexpr int unprintedColumns = 2;

}  // namespace

QString quotationTelephoneFax(const QString& telephone, const QString& fax) {
    const QString tel = telephone.trimmed();
    if (fax.isEmpty()) return tel;
    return tel.isEmpty() ? fax : tel + '/' + fax;
}

void printQuotation(TQuotationForm& form) {
    // 1.
    const int lineTotal = form.lineCount();
    if (lineTotal < 1) {
        showMessageBox(QStringLiteral("請先輸入銷售貨品."), &form);
        return;
    }
    // 2, 3.
    TQuotationSetupForm layout(&form);
    for (int i = 1; i < form.itemList->colCount() - unprintedColumns; ++i)
        layout.table->setColWidth(i - 1, form.itemList->colWidth(i));
    // 4. Fewer than one row a page prints nothing.
    bool isNumber = false;
    const int typedRows = layout.row->text().trimmed().toInt(&isNumber);
    if (isNumber && typedRows < 1) return;

    // The customer's address lines, read once.
    QStringList addressLines(4);
    const bool withCustomer = !form.customerRef.isNull();
    if (withCustomer && isLiveRecordOf(form.customerRef)) {
        dbCursor<Customer> customers;
        const Customer* c = customers.at(form.customerRef);
        addressLines = {fromRecord(c->address1), fromRecord(c->address2), fromRecord(c->address3),
                        fromRecord(c->address4)};
    }
    const QStringList remarkLines = form.remark->toPlainText().split('\n');
    const QString telephoneFax = quotationTelephoneFax(form.telephone->text(), form.fax->text());

    try {
        const PageLayoutNumbers n = layout.readPageNumbers();
        // 5.
        // A page takes fewer lines than the layout's rows when long names make its rows
        // taller, so the pages are counted beforehand.
        const int pageTotal = int(layout.documentPages(*form.itemList).size());
        PrintPreview& preview = *layout.GmPreview1;
        PrintCanvas& canvas = preview.canvas();
        StringGrid pageGrid;
        // 6.
        for (int page = 1, first = 1; first <= lineTotal; ++page) {
            // a, b, c.
            QString number = form.id->text();
            if (pageTotal > 1) number += QStringLiteral(" (頁: %1/%2)").arg(page).arg(pageTotal);
            layout.drawQuotationPage(first == 1 ? *form.itemList : pageGrid, form.customer->text(),
                                     telephoneFax, dateText(form.transDate->date()), number,
                                     form.cancelled);
            preview.beginUpdate();
            // d. The attention block over the table.
            const int left = layout.tableLeftMm;
            const int top = layout.tableTopMm;
            canvas.setFont(layout.attentionFont().font());
            canvas.setFontColor(layout.attentionFont().color());
            if (!withCustomer) {
                canvas.textOut(left, top - 15, form.name->text());
            } else if (layout.printAddress->isChecked()) {
                canvas.textOut(left, top - 35, form.name->text());
                for (int i = 0; i < 4; ++i) canvas.textOut(left, top - 30 + 5 * i, addressLines[i]);
            }
            // e. The totals of the whole quotation under the table.
            double y = std::trunc(layout.lastRowBottom / 100.0) + 5;
            layout.setTableTextFont(true, totalPoints);
            layout.textEndingAt(totalCaptionEdge, y, QStringLiteral("數量:"));
            layout.textEndingAt(totalAmountEdge, y, form.totalCount->text());
            y += 7;
            layout.textEndingAt(totalCaptionEdge, y, QStringLiteral("總額:"));
            layout.textEndingAt(totalAmountEdge, y, form.totalAmount->text());
            // f.
            layout.setTableTextFont(false, totalPoints);
            y += 5;
            if (layout.printMethod->isChecked()) {
                canvas.textOut(detailsLeft, y, QStringLiteral("付款方式: ") + form.payMethod->text());
                y += 5;
            }
            if (layout.printEmployee->isChecked()) {
                canvas.textOut(detailsLeft, y, QStringLiteral("負責員工: ") + form.employee->text());
                y += 5;
            }
            // g. The remark under the foot block's heading.
            if (layout.printRemark->isChecked() && n.footTop > 0) {
                const LayoutFont& foot = layout.elementFont(DocumentLayoutForm::footElement);
                canvas.setFont(foot.font());
                canvas.setFontColor(foot.color());
                for (int j = 0; j < remarkLines.size(); ++j)
                    canvas.textOut(n.footLeft, layout.remarkLineTop(j), remarkLines[j]);
            }
            // h.
            preview.endUpdate();
            if (!layout.printQuotationPage()) return;  // the printer's refusal was shown
            // i.
            first += layout.table->rowCount() - 1;
            if (first > lineTotal) break;
            // j. The lines not printed yet, under an empty row 0 (the page drawing clears the
            // preview itself).
            pageGrid.setColCount(form.itemList->colCount());
            pageGrid.setRowCount(1);
            for (int line = first; line <= lineTotal; ++line) pageGrid.appendRow(form.itemList->rowCells(line));
        }
    } catch (const LayoutInputError& error) {
        showMessageBox(error.message(), &form);
    }
}
