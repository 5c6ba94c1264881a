// The receipt of the sale on the sale screen (see salereceipt.h).
#include "soform.h"

#include "typedcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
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
#include "zekexcel.h"

namespace {

// The lines of a memo box; none when it is empty.
QStringList memoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}


// --- the roll receipt ---

void printRollReceipt(TSOForm& form) {
    const bool chinese = form.isChinese->isChecked();
    TPOSReceiptForm receipt(&form);
    (chinese ? receipt.isChinese : receipt.isEnglish)->setChecked(true);
    const QDateTime when = form.saleDateTime();
    const QString printedDate = dateTimeText(when);
    receipt.drawReceipt(*form.itemList, printedDate, form.id->text(), form.loadedCancel);

    // Every number of the layout is read before the page is touched again, so a box that
    // does not convert leaves no batch update open.
    const double pageWidth = parseMoney(receipt.pageWidth->text().trimmed().toStdString());
    const int footLeft =
        layoutWholeNumber(receipt.footLeft, QStringLiteral("結尾 橫"), INT16_MIN, INT16_MAX);
    double right = receipt.tableLeftMm;
    for (int c = 0; c < 6; ++c) right += pixelsToMm(std::max(0, receipt.table->colWidth(c)));

    PrintPreview& preview = *receipt.GmPreview1;
    PrintCanvas& canvas = preview.canvas();
    preview.beginUpdate();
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
        font.setFamily(name);
        canvas.setFont(font);
    }

    // The totals on the right, ending at the table's right edge.
    totalsFont.setBold(true);
    totalsFont.setPointSizeF(10);
    int labelOffset = 28;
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
    auto below = [&](const QString& text) {
        y += 5;
        canvas.textOut(left, y, text);
    };
    if (!form.customer->text().isEmpty())
        below((chinese ? QStringLiteral("客戶: ") : QStringLiteral("CUSTOMER: ")) +
              form.customer->text());
    if (!form.customerRef.isNull() && receipt.printMark->isChecked())
        below((chinese ? QStringLiteral("值分: ") : QStringLiteral("MARK: ")) + form.mark->text());
    const QStringList remark = memoLines(form.remark);
    if (!remark.isEmpty() && receipt.printRemark->isChecked()) {
        below(chinese ? QStringLiteral("備註:") : QStringLiteral("REMARK:"));
        for (const QString& line : remark) below(line);
    }

    // The closing lines of the layout.
    if (footLeft > 0) {
        y += 5;
        canvas.setFont(receipt.elementFont(TPOSReceiptForm::footFont));
        canvas.setFontColor(receipt.elementColor(TPOSReceiptForm::footFont));
        for (const QString& line : memoLines(receipt.foot)) {
            canvas.textOut(footLeft, y, line);
            y += 4;
        }
    }
    preview.setCustomPageSize(pageWidth, y + 5);
    preview.endUpdate();
    receipt.printReceipt();
}

// --- the Excel template ---

// A cell of the map ("B10"); nothing for an empty address or one the map editor would not
// have taken (a column beyond A..Z, no row).
struct CellAddress {
    int column = 0;
    int row = 0;
    bool valid() const { return column > 0 && row > 0; }
};

CellAddress cellAddress(const char* text) {
    const QString address = QString::fromUtf8(text ? text : "").trimmed();
    if (address.size() < 2) return {};
    const QChar letter = address.front();
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z')) return {};
    bool ok = false;
    const int row = address.mid(1).toInt(&ok);
    if (!ok || row < 1) return {};
    return {letter.unicode() - 64, row};
}

// The column of an item field: its first character; 0 when there is none.
int itemColumn(const char* text) {
    const QString column = QString::fromUtf8(text ? text : "").trimmed();
    if (column.isEmpty()) return 0;
    const QChar letter = column.front();
    return letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') ? letter.unicode() - 64 : 0;
}

// The item columns in the order the line cells are written.
enum ItemField { itemId, itemName, itemUnit, itemQuantity, itemPrice, itemAmount, itemNet,
                 itemRate, itemFieldCount };

void printExcelReceipt(TSOForm& form) {
    dbCursor<ExcelFormat> maps;
    if (maps.select() == 0) return;
    const ExcelFormat& map = *maps.get();
    const QString templateFile = QString::fromUtf8(map.excel ? map.excel : "");
    if (templateFile.isEmpty() || !QFileInfo(templateFile).isFile()) return;
    // A map without room for a line would never get through the sale's lines.
    const int startLine = map.startLine;
    const int endLine = map.endLine;
    if (startLine < 1 || endLine < startLine) return;

    TZekExcel excel(templateFile);
    if (excel.fileName.isEmpty()) {
        showMessageBox(QStringLiteral("無法開啟 Excel 格式檔案 ") + templateFile + QLatin1Char('.'),
                       &form);
        return;
    }
    // The workbook layer keeps every text as text, so none needs Excel's leading quote.
    auto write = [&](const char* address, const QString& value) {
        const CellAddress cell = cellAddress(address);
        if (cell.valid()) excel.setCellValue(cell.column, cell.row, value);
    };
    const QStringList address = form.address->toPlainText().split(QLatin1Char('\n'));
    auto addressLine = [&](int i) { return i < address.size() ? address[i] : QString(); };
    write(map.customer, form.customer->text());
    write(map.address1, addressLine(0));
    write(map.address2, addressLine(1));
    write(map.address3, addressLine(2));
    write(map.address4, addressLine(3));
    write(map.person, form.person->text());
    write(map.telephone, form.telephone->text());
    write(map.mobile, form.mobile->text());
    write(map.remark, form.remark->toPlainText());
    write(map.fax, form.fax->text());
    write(map.date, dateText(form.transDate->date()));
    write(map.id, form.id->text());
    write(map.payMethod, form.payMethod->text());
    write(map.employee, form.employee->text());
    write(map.total, form.totalAmount->text());
    write(map.receive, form.receive->text());
    write(map.change, form.change->text());
    write(map.totalAmount, form.totalAmount->text());
    for (const char* unused : {map.deposit, map.balance, map.installDate, map.installTime})
        write(unused, QString());

    const int columns[itemFieldCount] = {
        itemColumn(map.productId), itemColumn(map.productName), itemColumn(map.unit),
        itemColumn(map.quantity),  itemColumn(map.price),       itemColumn(map.amount),
        itemColumn(map.discount),  itemColumn(map.discountRate)};
    const CellAddress pageCell = cellAddress(map.page);
    const QString printer = QString::fromUtf8(map.printer ? map.printer : "");
    const StringGrid& grid = *form.itemList;

    int next = 1;  // the grid row of the next sale line
    for (int page = 1; next < grid.rowCount(); ++page) {
        if (pageCell.valid()) excel.setCellValue(pageCell.column, pageCell.row, QString::number(page));
        for (int row = startLine; row <= endLine; ++row)
            for (int column : columns)
                if (column > 0) excel.setCellValue(column, row, QString());
        for (int row = startLine; row <= endLine && next < grid.rowCount(); ++row, ++next) {
            const double amount = parseMoney(grid.cell(TSOForm::colAmount, next).trimmed().toStdString());
            QString rate;
            if (amount > 0) {
                const double net = parseMoney(grid.cell(TSOForm::colNet, next).trimmed().toStdString());
                rate = QString::fromStdString(formatReal((amount - net) * 100 / amount, 1)) +
                       QLatin1Char('%');
            }
            const QString cells[itemFieldCount] = {
                grid.cell(TSOForm::colCode, next),   grid.cell(TSOForm::colName, next),
                grid.cell(TSOForm::colUnit, next),   grid.cell(TSOForm::colQuantity, next),
                grid.cell(TSOForm::colPrice, next),  grid.cell(TSOForm::colAmount, next),
                grid.cell(TSOForm::colNet, next),    rate};
            for (int f = 0; f < itemFieldCount; ++f)
                if (columns[f] > 0) excel.setCellValue(columns[f], row, cells[f]);
        }
        if (printer.isEmpty())
            excel.print();
        else
            excel.printOn(printer);
    }
    // The template keeps the last page; a template that cannot take it back (an old .xls
    // without the converter) prints all the same, so its save is not worth a message.
    excel.save();
    excel.close();
}

// --- the A4 receipt ---

void printA4Receipt(TSOForm& form) {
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
    if (whole && typedRows <= 0) return;
    const int perPage = receipt.lineCount();
    const PageLayoutNumbers numbers = receipt.readPageNumbers();
    const double width = numbers.pageWidth;

    const StringGrid& lines = *form.itemList;
    const int lineTotal = form.lineCount();
    const int pageTotal = (lineTotal - 1) / perPage + 1;
    const QString printedDate = dateText(form.transDate->date());
    const QStringList remark = memoLines(form.remark);
    const LayoutFont& footFont = receipt.elementFont(DocumentLayoutForm::footElement);
    StringGrid pageGrid;
    const StringGrid* source = &lines;

    for (int start = 1, page = 1; start < lines.rowCount(); ++page) {
        QString number = form.id->text();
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
            canvas.textOut(width - 40 + 30 - std::trunc(canvas.textWidth(amount)), y, amount);
        };
        if (page == pageTotal) {
            const double y = tableBottom + 5;
            amountAt(y, chinese ? QStringLiteral("總額:") : QStringLiteral("Total:"),
                     form.totalAmount->text());
            if (form.receive->text() != form.totalAmount->text()) {
                amountAt(y + 5, chinese ? QStringLiteral("收取:") : QStringLiteral("Receive:"),
                         form.receive->text());
                amountAt(y + 10, chinese ? QStringLiteral("找贖:") : QStringLiteral("Change:"),
                         form.change->text());
            }
        }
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
            for (qsizetype j = 0; j < remark.size(); ++j)
                canvas.textOut(numbers.footLeft, receipt.remarkLineTop(int(j)), remark[j]);
        }
        preview.endUpdate();
        receipt.printReceipt();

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
}

}  // namespace

void printSaleReceiptOf(TSOForm& form) {
    if (form.itemList->rowCount() < 2) {
        showMessageBox(QStringLiteral("請先輸入銷售貨品."), &form);
        return;
    }
    try {
        switch (form.receiptType->currentIndex()) {
            case receiptRoll:
                printRollReceipt(form);
                break;
            case receiptA4:
                printA4Receipt(form);
                break;
            case receiptExcel:
                printExcelReceipt(form);
                break;
            default:
                break;  // "珠寶格式" prints nothing
        }
    } catch (const LayoutInputError& error) {
        showMessageBox(error.message(), &form);
    } catch (const ConversionError& error) {
        showMessageBox(QString::fromStdString(error.what()), &form);
    }
}

void installSaleReceiptPrinting() {
    saleScreenServices().printSaleReceipt = [](TSOForm& form, bool) { printSaleReceiptOf(form); };
}

// The program links this layer whole, so the sale screen prints its receipts from the start.
namespace {
const bool saleReceiptPrintingInstalled = (installSaleReceiptPrinting(), true);
}
