// The receipt of the sale on the sale screen (see salereceipt.h).
#include "soform.h"

#include "typedcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <cmath>
#include <vector>

#include "layoutinput.h"
#include "moneytext.h"
#include "posreceiptform.h"
#include "receiptform.h"
#include "salereceipt.h"
#include "ui/controls.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "templatereceipt.h"

namespace {

// The lines of a memo box; none when it is empty.
QStringList memoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    // Otherwise split on each newline, keeping empty parts, so a trailing newline adds an empty
    // last line.
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}


// --- the roll receipt ---

bool printRollReceipt(TSOForm& form) {
    // The receipt's language follows the sale screen's isChinese box.
    const bool chinese = form.isChinese->isChecked();
    TPOSReceiptForm receipt(&form);
    (chinese ? receipt.isChinese : receipt.isEnglish)->setChecked(true);
    const QDateTime when = form.saleDateTime();
    const QString printedDate = dateTimeText(when);
    // drawReceipt lays out the item table from the sale grid; the totals below are placed from the
    // table it leaves.
    receipt.drawReceipt(*form.itemList, printedDate, form.id->text(), form.loadedCancel);

    // Every number of the layout is read before the page is touched again, so a box that
    // does not convert leaves no batch update open.
    const double pageWidth = parseMoney(receipt.pageWidth->text().trimmed().toStdString());
    // layoutWholeNumber reads the foot's left position bounded to the 16-bit range; an error from
    // it or from parseMoney reaches printSaleReceiptOf, which shows its message.
    const int footLeft =
        layoutWholeNumber(receipt.footLeft, QStringLiteral("結尾 橫"), INT16_MIN, INT16_MAX);
    double right = receipt.tableLeftMm;
    // The table's right edge: its left edge in millimetres plus its first six column widths
    // converted from pixels, a negative width counting as 0.
    for (int c = 0; c < 6; ++c) right += pixelsToMm(std::max(0, receipt.table->colWidth(c)));

    PrintPreview& preview = *receipt.GmPreview1;
    PrintCanvas& canvas = preview.canvas();
    preview.beginUpdate();
    // Taken before the drawer font below, so the totals start from the canvas's own font.
    QFont totalsFont = canvas.font();

    // A drawer on the receipt printer's parallel port: that printer's font "control" opens
    // it when it prints the letter A.
    if (form.cashierPort == drawerLpt1) {
        QFont font = canvas.font();
        const QString name = font.family();
        font.setPointSizeF(10);
        font.setFamily(QStringLiteral("control"));
        canvas.setFont(font);
        canvas.textOut(0, 0, QStringLiteral("A"));
        // Only the family is restored; the size stays 10 until the totals font is set.
        font.setFamily(name);
        canvas.setFont(font);
    }

    // The totals on the right, ending at the table's right edge.
    totalsFont.setBold(true);
    totalsFont.setPointSizeF(10);
    int labelOffset = 28;
    // Labels start labelOffset left of the right edge: 28 at 10 points, 20 at 8 points on paper
    // under 60 wide, 6 more for the longer English labels, e.g. 26 on a 58-wide English roll.
    if (std::trunc(pageWidth) < 60) {
        totalsFont.setPointSizeF(8);
        labelOffset = 20;
    }
    if (!chinese) labelOffset += 6;
    canvas.setFont(totalsFont);
    const int top = static_cast<int>(std::trunc(receipt.lastRowBottom / 100.0)) + 5;
    const std::pair<QString, QString> totals[] = {
        {chinese ? QStringLiteral("總額:") : QStringLiteral("AMOUNT:"), form.totalAmount->text()},
        {chinese ? QStringLiteral("收取:") : QStringLiteral("PAID:"), form.receive->text()},
        {chinese ? QStringLiteral("找贖:") : QStringLiteral("CHANGE:"), form.change->text()}};
    for (int i = 0; i < 3; ++i) {
        const double y = top + 5 * i;
        canvas.textOut(right - labelOffset, y, totals[i].first);
        // Each amount is right-aligned to end 2 short of the table's right edge.
        canvas.textOut(right - (canvas.textWidth(totals[i].second) + 2), y, totals[i].second);
    }

    // The sale's particulars on the left; the staff line shares the row of the change.
    const double left = receipt.tableLeftMm;
    double y = top;
    canvas.textOut(left, y, (chinese ? QStringLiteral("總數量: ") : QStringLiteral("QUANTITY: ")) +
                                form.totalCount->text());
    y += 5;
    canvas.textOut(left, y, (chinese ? QStringLiteral("付款: ") : QStringLiteral("PAYMENT: ")) +
                                form.payMethod->text());
    y += 5;
    canvas.textOut(left, y, (chinese ? QStringLiteral("經手: ") : QStringLiteral("EMP: ")) +
                                form.employee->text());
    // below steps down before drawing, so each optional line lands under the last one drawn and y
    // always holds the lowest row.
    auto below = [&](const QString& text) {
        y += 5;
        canvas.textOut(left, y, text);
    };
    if (!form.customer->text().isEmpty())
        below((chinese ? QStringLiteral("客戶: ") : QStringLiteral("CUSTOMER: ")) +
              form.customer->text());
    // The mark prints only for a sale with a customer record and when the layout's printMark box
    // is checked.
    if (!form.customerRef.isNull() && receipt.printMark->isChecked())
        below((chinese ? QStringLiteral("值分: ") : QStringLiteral("MARK: ")) + form.mark->text());
    const QStringList remark = memoLines(form.remark);
    if (!remark.isEmpty() && receipt.printRemark->isChecked()) {
        below(chinese ? QStringLiteral("備註:") : QStringLiteral("REMARK:"));
        for (const QString& line : remark) below(line);
    }

    // The closing lines of the layout.
    if (footLeft > 0) {
        // A foot left position of 0 or less prints no closing lines at all.
        y += 5;
        canvas.setFont(receipt.elementFont(TPOSReceiptForm::footFont));
        canvas.setFontColor(receipt.elementColor(TPOSReceiptForm::footFont));
        // Foot lines are 4 apart, in the layout's own foot font and colour.
        for (const QString& line : memoLines(receipt.foot)) {
            canvas.textOut(footLeft, y, line);
            y += 4;
        }
    }
    // The page is as long as what was drawn: the last y plus 5, so the roll stops after the last
    // line.
    preview.setCustomPageSize(pageWidth, y + 5);
    preview.endUpdate();
    // false here makes printSaleReceiptOf stop before any further copies.
    return receipt.printReceipt();
}

// --- the Excel template ---

bool printExcelReceipt(TSOForm& form, int copies) {
    const QStringList address = form.address->toPlainText().split(QLatin1Char('\n'));
    // Only the first four address lines are used; missing ones are empty.
    auto addressLine = [&](int i) { return i < address.size() ? address[i] : QString(); };
    TemplateReceipt receipt;
    receipt.printer = templatePrinter();
    // Each pair names an ExcelFormat field and its text; total and totalAmount both take the
    // screen's total.
    receipt.header = {{&ExcelFormat::customer, form.customer->text()},
                      {&ExcelFormat::address1, addressLine(0)},
                      {&ExcelFormat::address2, addressLine(1)},
                      {&ExcelFormat::address3, addressLine(2)},
                      {&ExcelFormat::address4, addressLine(3)},
                      {&ExcelFormat::person, form.person->text()},
                      {&ExcelFormat::telephone, form.telephone->text()},
                      {&ExcelFormat::mobile, form.mobile->text()},
                      {&ExcelFormat::remark, form.remark->toPlainText()},
                      {&ExcelFormat::fax, form.fax->text()},
                      {&ExcelFormat::date, dateText(form.transDate->date())},
                      {&ExcelFormat::id, form.id->text()},
                      {&ExcelFormat::payMethod, form.payMethod->text()},
                      {&ExcelFormat::employee, form.employee->text()},
                      {&ExcelFormat::total, form.totalAmount->text()},
                      {&ExcelFormat::receive, form.receive->text()},
                      {&ExcelFormat::change, form.change->text()},
                      {&ExcelFormat::totalAmount, form.totalAmount->text()}};
    const StringGrid& grid = *form.itemList;
    // Row 0 of the sale grid is its caption, so sale lines start at row 1.
    for (int row = 1; row < grid.rowCount(); ++row)
        receipt.items.push_back({grid.cell(TSOForm::colCode, row), grid.cell(TSOForm::colName, row),
                                 grid.cell(TSOForm::colUnit, row), grid.cell(TSOForm::colQuantity, row),
                                 grid.cell(TSOForm::colPrice, row), grid.cell(TSOForm::colAmount, row),
                                 grid.cell(TSOForm::colNet, row),
                                 discountRateText(grid.cell(TSOForm::colAmount, row),
                                                  grid.cell(TSOForm::colNet, row))});
    // The copies go to printTemplateReceiptBehind together rather than one call per copy.
    return printTemplateReceiptBehind(receipt, &form, copies);
}

// --- the A4 receipt ---

bool printA4Receipt(TSOForm& form) {
    const bool chinese = form.isChinese->isChecked();
    TReceiptForm receipt(&form);
    (chinese ? receipt.isChinese : receipt.isEnglish)->setChecked(true);
    // The table takes the sale grid's widths (its last column keeps its own).
    for (int k = 1; k < receipt.table->colCount(); ++k)
        receipt.table->setColWidth(k - 1, form.itemList->colWidth(k));

    // A layout of no lines a page prints nothing; one below that would never get through
    // the sale's lines, so it prints nothing either.
    bool whole = false;
    const int typedRows = receipt.row->text().trimmed().toInt(&whole);
    if (whole && typedRows <= 0) return true;
    const int perPage = receipt.lineCount();
    const PageLayoutNumbers numbers = receipt.readPageNumbers();
    const double width = numbers.pageWidth;

    const StringGrid& lines = *form.itemList;
    const int lineTotal = form.lineCount();
    // E.g. 25 lines at 10 a page: (25 - 1) / 10 + 1 = 3 pages.
    const int pageTotal = (lineTotal - 1) / perPage + 1;
    const QString printedDate = dateText(form.transDate->date());
    const QStringList remark = memoLines(form.remark);
    const LayoutFont& footFont = receipt.elementFont(DocumentLayoutForm::footElement);
    StringGrid pageGrid;
    const StringGrid* source = &lines;

    // start is the sale grid row the page begins at; the first page draws from the sale grid
    // itself, later ones from pageGrid.
    for (int start = 1, page = 1; start < lines.rowCount(); ++page) {
        QString number = form.id->text();
        // A page number is added only when the lines need more than one page, e.g. " (Page: 2/3)".
        if (lineTotal > perPage)
            number += (chinese ? QStringLiteral(" (頁: %1/%2)") : QStringLiteral(" (Page: %1/%2)"))
                          .arg(page)
                          .arg(pageTotal);
        receipt.drawReceipt(*source, form.customer->text(), printedDate, number, form.loadedCancel);

        PrintPreview& preview = *receipt.GmPreview1;
        PrintCanvas& canvas = preview.canvas();
        preview.beginUpdate();
        QFont bold = canvas.font();
        bold.setBold(true);
        canvas.setFont(bold);
        const int tableBottom = static_cast<int>(std::trunc(receipt.lastRowBottom / 100.0));
        // An amount ends 10 mm inside the paper's right edge.
        auto amountAt = [&](double y, const QString& label, const QString& amount) {
            canvas.textOut(width - (chinese ? 40 : 50), y, label);
            // The label starts 40 from the right edge, 50 for the longer English labels.
            canvas.textOut(width - 40 + 30 - std::trunc(canvas.textWidth(amount)), y, amount);
        };
        // The totals print on the last page only.
        if (page == pageTotal) {
            const double y = tableBottom + 5;
            amountAt(y, chinese ? QStringLiteral("總額:") : QStringLiteral("Total:"),
                     form.totalAmount->text());
            // Receive and change only when the amount paid is not shown equal to the total,
            // compared as texts.
            if (form.receive->text() != form.totalAmount->text()) {
                amountAt(y + 5, chinese ? QStringLiteral("收取:") : QStringLiteral("Receive:"),
                         form.receive->text());
                amountAt(y + 10, chinese ? QStringLiteral("找贖:") : QStringLiteral("Change:"),
                         form.change->text());
            }
        }
        // Quantity, payment and staff repeat on every page, 90 from the right edge, each optional
        // one 5 lower.
        double y = tableBottom + 5;
        canvas.textOut(width - 90, y, (chinese ? QStringLiteral("總數量: ") : QStringLiteral("Quantity: ")) +
                                          form.totalCount->text());
        if (receipt.printMethod->isChecked()) {
            y += 5;
            canvas.textOut(width - 90, y,
                           (chinese ? QStringLiteral("付款方式: ") : QStringLiteral("Payment: ")) +
                               form.payMethod->text());
        }
        if (receipt.printEmployee->isChecked()) {
            y += 5;
            canvas.textOut(width - 90, y,
                           (chinese ? QStringLiteral("經手人: ") : QStringLiteral("Staff: ")) +
                               form.employee->text());
        }
        // The sale's remark continues the layout's foot block, under its marker.
        if (receipt.printRemark->isChecked() && numbers.footTop > 0) {
            canvas.setFont(footFont.font());
            canvas.setFontColor(footFont.color());
            // Each remark line goes at the top the layout gives its index.
            for (qsizetype j = 0; j < remark.size(); ++j)
                canvas.textOut(numbers.footLeft, receipt.remarkLineTop(int(j)), remark[j]);
        }
        preview.endUpdate();
        // A page that fails to print ends the receipt and with it all further copies.
        if (!receipt.printReceipt()) return false;

        // The page's table printed its row count less the caption row of lines, e.g. start 1 with
        // an 11-row table moves to 11.
        start += receipt.table->rowCount() - 1;
        if (start >= lines.rowCount()) break;
        // The next page's lines: the grid's rows from start on, below an empty caption row.
        preview.clear();
        pageGrid.setColCount(lines.colCount());
        pageGrid.setRowCount(1);
        pageGrid.setRowCells(0, {});
        for (int r = start; r < lines.rowCount(); ++r) pageGrid.appendRow(lines.rowCells(r));
        source = &pageGrid;
    }
    return true;
}

}  // namespace

bool printSaleReceiptOf(TSOForm& form, int copies) {
    // Fewer than 2 rows means only the caption row, no sale line.
    if (form.itemList->rowCount() < 2) {
        showMessageBox(QStringLiteral("請先輸入銷售貨品."), &form);
        return false;
    }
    try {
        // The receipt type's index chooses the layout; roll and A4 print once per copy, so 0
        // copies prints nothing and still succeeds.
        switch (form.receiptType->currentIndex()) {
            case receiptRoll:
                for (int i = 0; i < copies; ++i)
                    if (!printRollReceipt(form)) return false;
                return true;
            case receiptA4:
                for (int i = 0; i < copies; ++i)
                    if (!printA4Receipt(form)) return false;
                return true;
            case receiptExcel:
                // The template takes all copies in one call; fewer than one is a success with
                // nothing printed.
                return copies < 1 || printExcelReceipt(form, copies);
            default:
                return true;  // "珠寶格式" prints nothing
        }
    } catch (const LayoutInputError& error) {
        // A layout box that does not convert stops the printing with its message and a false
        // result.
        showMessageBox(error.message(), &form);
    } catch (const ConversionError& error) {
        showMessageBox(QString::fromStdString(error.what()), &form);
    }
    return false;
}

void installSaleReceiptPrinting() {
    // The middle bool the service passes is ignored.
    saleScreenServices().printSaleReceipt = [](TSOForm& form, bool, int copies) {
        return printSaleReceiptOf(form, copies);
    };
}

// The program links this layer whole, so the sale screen prints its receipts from the start.
namespace {
// Initialising this constant at load runs the installation before any sale screen needs it.
const bool saleReceiptPrintingInstalled = (installSaleReceiptPrinting(), true);
}
