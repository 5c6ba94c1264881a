// A receipt on the shop's Excel template (see templatereceipt.h).
#include "templatereceipt.h"

#include "typedcursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "moneytext.h"
#include "shareddialogs.h"
#include "zekexcel.h"

namespace {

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

}  // namespace

QString templatePrinter() {
    dbCursor<ExcelFormat> maps;
    if (maps.select() == 0) return {};
    const char* printer = maps.get()->printer;
    return QString::fromUtf8(printer ? printer : "");
}

QString discountRateText(const QString& amount, const QString& charged) {
    const double before = parseMoney(amount.trimmed().toStdString());
    if (!(before > 0)) return {};
    const double net = parseMoney(charged.trimmed().toStdString());
    return QString::fromStdString(formatReal((before - net) * 100 / before, 1)) + QLatin1Char('%');
}

bool printTemplateReceipt(const TemplateReceipt& receipt, QWidget* owner) {
    dbCursor<ExcelFormat> maps;
    if (maps.select() == 0) {
        showMessageBox(QStringLiteral("找不到 Excel 格式檔案."), owner);
        return false;
    }
    const ExcelFormat map = *maps.get();
    const QString templateFile = QString::fromUtf8(map.excel ? map.excel : "");
    if (templateFile.isEmpty() || !QFileInfo(templateFile).isFile()) {
        showMessageBox(QStringLiteral("找不到 Excel 格式檔案."), owner);
        return false;
    }
    // A block without a row would never get through the items.
    const int startLine = map.startLine;
    const int endLine = map.endLine;
    if (startLine < 1 || endLine < startLine) {
        showMessageBox(QStringLiteral("Excel 格式的貨品開始行和結束行錯誤, 不能列印."), owner);
        return false;
    }

    // The copy keeps the template's own name, so its kind (.xlsx, .xls) goes with it.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QFileInfo(templateFile).fileName());
    if (!folder.isValid() || !QFile::copy(templateFile, copy)) {
        showMessageBox(QStringLiteral("無法開啟 Excel 格式檔案 ") + templateFile + QLatin1Char('.'), owner);
        return false;
    }
    TZekExcel excel(copy);
    if (excel.fileName.isEmpty()) {
        showMessageBox(QStringLiteral("無法開啟 Excel 格式檔案 ") + templateFile + QLatin1Char('.'), owner);
        return false;
    }
    for (const auto& [field, text] : receipt.header) {
        const CellAddress cell = cellAddress(map.*field);
        if (cell.valid()) excel.setCellValue(cell.column, cell.row, text);
    }

    const int columns[TemplateReceipt::itemFieldCount] = {
        itemColumn(map.productId), itemColumn(map.productName), itemColumn(map.unit),
        itemColumn(map.quantity),  itemColumn(map.price),       itemColumn(map.amount),
        itemColumn(map.discount),  itemColumn(map.discountRate)};
    const CellAddress pageCell = cellAddress(map.page);
    size_t next = 0;
    for (int page = 1; next < receipt.items.size(); ++page) {
        if (pageCell.valid()) excel.setCellValue(pageCell.column, pageCell.row, QString::number(page));
        for (int row = startLine; row <= endLine; ++row)
            for (int column : columns)
                if (column > 0) excel.setCellValue(column, row, QString());
        for (int row = startLine; row <= endLine && next < receipt.items.size(); ++row, ++next)
            for (int f = 0; f < TemplateReceipt::itemFieldCount; ++f)
                if (columns[f] > 0) excel.setCellValue(columns[f], row, receipt.items[next][size_t(f)]);
        if (receipt.printer.isEmpty())
            excel.print();
        else
            excel.printOn(receipt.printer);
    }
    excel.close();
    return true;
}
