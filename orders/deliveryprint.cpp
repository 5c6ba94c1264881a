// The delivery note and its receipts (see deliveryprint.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "deliveryprint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <cmath>

#include "deliveryform.h"
#include "deliverysetupform.h"
#include "layoutinput.h"
#include "moneytext.h"
#include "printpreview.h"
#include "shareddialogs.h"
#include "templatereceipt.h"
#include "ui/controls.h"

namespace {

// Shared by the template header and the drawn note: the delivery date, " 時段: ", then the period
// combo's current text.
QString deliveryDateText(const TDeliveryForm& form) {
    return dateText(form.transDate->date()) + QStringLiteral(" 時段: ") + form.period->currentText();
}

// The install date, for a note that has one.
QString installDateText(const TDeliveryForm& form) {
    // Empty when the note needs no install, so both printouts leave the install date blank.
    return form.needInstall->isChecked() ? dateText(form.installDate->date()) : QString();
}

// --- the Excel template ---

void printOnTemplate(TDeliveryForm& form) {
    // Read once so that the install date and the install time go blank together when the box is
    // unchecked.
    const bool install = form.needInstall->isChecked();
    TemplateReceipt receipt;
    receipt.header = {{&ExcelFormat::customer, form.customer->text()},
                      {&ExcelFormat::address1, form.address1->text()},
                      {&ExcelFormat::address2, form.address2->text()},
                      {&ExcelFormat::address3, form.address3->text()},
                      {&ExcelFormat::address4, form.address4->text()},
                      {&ExcelFormat::person, form.person->text()},
                      {&ExcelFormat::telephone, form.telephone->text()},
                      {&ExcelFormat::mobile, form.mobile->text()},
                      {&ExcelFormat::remark, form.remark->text()},
                      {&ExcelFormat::fax, form.fax->text()},
                      {&ExcelFormat::date, deliveryDateText(form)},
                      {&ExcelFormat::id, form.id->text()},
                      {&ExcelFormat::payMethod, form.category->currentText()},
                      {&ExcelFormat::employee, form.employee->text()},
                      {&ExcelFormat::total, form.totalAmount->text()},
                      {&ExcelFormat::receive, form.deposit->text()},
                      {&ExcelFormat::change, form.cash->text()},
                      {&ExcelFormat::totalAmount, form.totalAmount->text()},
                      {&ExcelFormat::deposit, form.deposit->text()},
                      {&ExcelFormat::balance, form.cash->text()},
                      {&ExcelFormat::installDate, installDateText(form)},
                      {&ExcelFormat::installTime, install ? form.installTime->text() : QString()}};
    // Row 0 of the item grid holds the captions, so the lines start at row 1. Each line becomes
    // one template item, whose discount text comes from its amount and net cells.
    const StringGrid& grid = *form.itemList;
    for (int row = 1; row < grid.rowCount(); ++row)
        receipt.items.push_back(
            {grid.cell(TDeliveryForm::colCode, row), grid.cell(TDeliveryForm::colName, row),
             grid.cell(TDeliveryForm::colUnit, row), grid.cell(TDeliveryForm::colQuantity, row),
             grid.cell(TDeliveryForm::colPrice, row), grid.cell(TDeliveryForm::colAmount, row),
             grid.cell(TDeliveryForm::colNet, row),
             discountRateText(grid.cell(TDeliveryForm::colAmount, row), grid.cell(TDeliveryForm::colNet, row))});
    // The template prints on the current printer, not the sale receipt's.
    printTemplateReceipt(receipt, &form);
}

// --- the drawn layout ---

void printOnLayout(TDeliveryForm& form, int mode) {
    // The layout window is owned by the form and lives only for this print. Its preview is redrawn
    // for each page.
    TDeliverySetupForm layout(&form);
    // The layout's boxes are read first: a page of no lines is refused there (LayoutInputError),
    // so the pages always advance.
    layout.readPageNumbers();
    const QString install = installDateText(form);
    const StringGrid& lines = *form.itemList;
    StringGrid pageGrid;
    const StringGrid* source = &lines;
    // The layout's document prefix goes before both "數量:" and "地址:".
    const QString label = layout.documentPrefix();
    // The contact block starts 5 right of the table's edge, so a table ending at 150 puts it at
    // 155.
    const int contactLeft = layout.tableRightMm() + 5;

    // next is the note row that starts the current page. It begins at 1 because row 0 holds the
    // captions.
    for (int next = 1;;) {
        layout.drawDeliveryNote(*source, dateText(form.saleDate->date()), deliveryDateText(form), install,
                                form.invoice->text(), form.id->text(), mode);
        PrintPreview& preview = *layout.GmPreview1;
        PrintCanvas& canvas = preview.canvas();
        preview.beginUpdate();
        QFont font = canvas.font();
        font.setBold(true);
        canvas.setFont(font);

        // The quantity and amounts under the table, values ending 50 mm right of its left.
        int y = int(std::trunc(layout.lastRowBottom / 100.0));
        // The first summary line's y is the last row's bottom divided by 100 and truncated. Each
        // summary line then moves y down by 5.
        const int x = layout.tableLeftMm;
        auto summary = [&](const QString& caption, const QString& value) {
            canvas.textOut(x, y, caption);
            // The value is right-aligned at x + 50, so a value 12 wide starts at x + 38.
            canvas.textOut(x + 50 - canvas.textWidth(value), y, value);
            y += 5;
        };
        summary(label + QStringLiteral("數量:"), form.totalCount->text());
        // The stored-delivery receipt never shows the total or the deposit. The other modes show
        // them only when printDeposit is checked.
        if (mode != storedDeliveryReceipt && form.printDeposit->isChecked()) {
            summary(QStringLiteral("應收總額:"), form.totalAmount->text());
            summary(QStringLiteral("已收訂金:"), form.deposit->text());
        }
        // A stored note's receipt always ends with the received balance. The other modes print the
        // balance due only when printCash is checked.
        if (mode == storedDeliveryReceipt)
            summary(QStringLiteral("己收餘額:"), form.cash->text());
        else if (form.printCash->isChecked())
            summary(QStringLiteral("應收餘額:"), form.cash->text());

        // The contact and the address beside the table.
        font.setBold(false);
        font.setPointSizeF(12);
        canvas.setFont(font);
        // The contact lines start 3 below the table's top, 5 apart. There is an 8 gap before the
        // address caption, then 5 per address line.
        y = layout.tableTopMm + 3;
        canvas.textOut(contactLeft, y, QStringLiteral("聯絡人: ") + form.person->text());
        y += 5;
        canvas.textOut(contactLeft, y, QStringLiteral("聯絡電話: ") + form.telephone->text());
        y += 8;
        canvas.textOut(contactLeft, y, label + QStringLiteral("地址:"));
        for (const QLineEdit* address : {form.address1, form.address2, form.address3, form.address4}) {
            y += 5;
            canvas.textOut(contactLeft, y, address->text());
        }
        preview.endUpdate();
        layout.printDeliveryNote();

        // A page whose long names grew its rows holds fewer lines than the layout's rows.
        next += layout.table->rowCount() - 1;
        // The table held one caption row plus the lines that fit on the page. With 15 rows (14
        // lines) and tables of 11 rows, next goes 1, 11, then 21, which stops after the second
        // page.
        if (next >= lines.rowCount()) break;
        // The next page's lines: the note's rows from next on, below an empty caption row.
        preview.clear();
        pageGrid.setColCount(lines.colCount());
        pageGrid.setRowCount(1);
        // The empty row 0 keeps the remaining lines at row 1 and on, the same as in the note's own
        // grid.
        pageGrid.setRowCells(0, {});
        for (int r = next; r < lines.rowCount(); ++r) pageGrid.appendRow(lines.rowCells(r));
        source = &pageGrid;
    }
}

}  // namespace

void printDeliveryReceipt(TDeliveryForm& form, int mode) {
    // A grid of fewer than 2 rows has only its caption row, so there is no line to print.
    if (form.itemList->rowCount() < 2) {
        showMessageBox(QStringLiteral("請先輸入列表資料."), &form);
        return;
    }
    // When no Setting record exists, the roll layout is used. The cursor closes in its own scope
    // before printing starts.
    int type = receiptRoll;
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) type = settings.get()->receiptType;
    }
    // Both error kinds end the print with their message shown on the form, and nothing is
    // rethrown.
    try {
        if (type == receiptExcel)
            printOnTemplate(form);
        else
            printOnLayout(form, mode);
    } catch (const LayoutInputError& error) {
        showMessageBox(error.message(), &form);
    } catch (const ConversionError& error) {
        showMessageBox(QString::fromStdString(error.what()), &form);
    }
}

// The note itself, as "列印收據 F11" prints it.
void TDeliveryForm::printActionExecute() { printDeliveryReceipt(*this, deliveryNoteReceipt); }

void TDeliveryForm::depositButtonClick() {
    // A window with no stored sale (a null saleRef) prints the deposit receipt. A window with a
    // stored sale prints the receipt of the balance received.
    printDeliveryReceipt(*this, saleRef.isNull() ? depositReceipt : storedDeliveryReceipt);
}
