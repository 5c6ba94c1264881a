// The product list's workbook commands (inventory): the listed products written to a workbook,
// and products, with the categories and units they name, read from a workbook of the same
// layout. One sheet, headers in row 1, one product per row from row 2:
//   A 類別  B 編號  C 條碼  D 名稱  E 單位  F 總存量  G 成本  H 售價  I 佣金  J 形容  K 備註
// Every exported cell is a text cell. The id and barcode are written behind an apostrophe, the
// spreadsheet's mark of a text; the import takes one leading apostrophe off again, so an
// exported list imports with its own codes.
//
// The import is all or nothing: every row is stored in the open transaction, committed after
// the last one; the first refused row (a code or barcode in use, a number that does not read)
// rolls the whole import back, categories and units it created included, and its message
// names the sheet row. Every text from the sheet reaches the queries as a bound value.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "productlistform.h"

#include <QProgressBar>
#include <QStatusBar>
#include <optional>
#include <string>

#include "datestamp.h"
#include "globals.h"
#include "gridexport.h"
#include "imageform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "shareddialogs.h"
#include "webshop.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "zekexcel.h"

namespace {

enum SheetColumn {
    colCategory = 1,
    colId,
    colBarcode,
    colName,
    colUnit,
    colQuantity,
    colCost,
    colPrice,
    colCommission,
    colDescription,
    colRemark,
    sheetColumns,
};

const char* const headers[] = {"類別", "編號", "條碼", "名稱", "單位", "總存量", "成本", "售價", "佣金", "形容", "備註"};

template <class T>
QString nameOf(dbReference<T> ref) {
    if (ref.isNull()) return {};
    zenkaCursor<T> records;  // null for a record removed meanwhile
    const T* record = records.at(ref);
    return record ? QString::fromUtf8(record->name) : QString();
}

// The spreadsheet's text mark in front of an exported code; one is taken off on import.
QString withoutTextMark(const QString& text) {
    return text.startsWith(QLatin1Char('\'')) ? text.mid(1) : text;
}

QString crlfLines(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return lines;
}

template <class Field>
bool anyProductWith(const char* field, const Field& value) {
    dbQuery query(field);
    query.add(value);
    dbCursor<Product> products;
    return products.select(query) > 0;
}

class ProductImport {
  public:
    explicit ProductImport(const TZekExcel& excel) : excel(excel), started(currentDateTime()) {
        dbCursor<Setting> settings;
        if (settings.select() > 0) allowSameId = settings.get()->allowSamePID;
    }

    // Stores the rows until the first with an empty category; the message of the first row
    // that is refused, if any.
    std::optional<QString> run(QProgressBar& progress) {
        int row = 2;
        for (; !excel.getCellText(colCategory, row).isEmpty(); ++row) {
            progress.setValue(row - 1);
            if (std::optional<QString> refused = storeRow(row)) return refused;
            ++imported;
        }
        unread = unreadRowsNote(row, excel.rowsWithValuesFrom(row));
        return std::nullopt;
    }

    int imported = 0;
    QString unread;  // rows after the end of the data, said with the result

  private:
    QString cell(int column, int row) const { return excel.getCellText(column, row); }

    static QString refusal(int row, const QString& reason) {
        return QStringLiteral("第") + QString::number(row) + QStringLiteral("行: ") + reason;
    }

    std::optional<QString> storeRow(int row) {
        // An error in any cell is no value to store, a name or a code of "#N/A" no more than
        // a price.
        for (int column = colCategory; column < sheetColumns; ++column) {
            if (excel.isErrorCell(column, row))
                return refusal(row, QString::fromUtf8(headers[column - 1]) + QStringLiteral("不正確: ") +
                                        cell(column, row) + QStringLiteral(", 匯入失敗."));
        }
        // A code kept as a number is read in its digits, and refused when it has more than
        // a workbook holds whole.
        QString codes[2];
        const SheetColumn codeColumns[2] = {colId, colBarcode};
        for (int n = 0; n < 2; ++n) {
            const std::optional<QString> code = excel.getCellCode(codeColumns[n], row);
            if (!code)
                return refusal(row, longCodeReason(QString::fromUtf8(headers[codeColumns[n] - 1]),
                                                   cell(codeColumns[n], row)) +
                                        QStringLiteral(", 匯入失敗."));
            codes[n] = withoutTextMark(*code).trimmed();
        }
        // A product without a name or a code is refused here as the product card refuses it.
        if (cell(colName, row).isEmpty()) return refusal(row, QStringLiteral("名稱錯誤, 匯入失敗."));
        if (codes[0].isEmpty()) return refusal(row, QStringLiteral("編號錯誤, 匯入失敗."));
        const QByteArray categoryName = cell(colCategory, row).toUtf8();
        dbReference<ProductCategory> category = firstRecordNamed<ProductCategory>(cell(colCategory, row));

        const QString idText = codes[0];
        const QByteArray id = idText.toUtf8();
        if (!namesPictureFile(idText))
            return refusal(row, QStringLiteral("貨品編號 '") + idText + QStringLiteral("': ") + pictureCodeRefusal() +
                                    QStringLiteral(" 匯入失敗."));
        if (!allowSameId && anyProductWith("id=", id.constData()))
            return refusal(row, QStringLiteral("貨品編號 '") + idText + QStringLiteral("' 已存在, 匯入失敗."));

        // Compared as it is stored, so "abc" is refused beside a stored "ABC".
        const QString barcodeText = codes[1];
        const QByteArray barcode = barcodeText.toUpper().toUtf8();
        if (anyProductWith("barcode=", barcode.constData()))
            return refusal(row, QStringLiteral("貨品條碼 '") + barcodeText + QStringLiteral("' 已存在, 匯入失敗."));

        double numbers[4] = {};
        const SheetColumn numberColumns[4] = {colQuantity, colCost, colPrice, colCommission};
        for (int n = 0; n < 4; ++n) {
            const QString text = cell(numberColumns[n], row);
            try {
                numbers[n] = parseMoney(text.toStdString());
                // Each is stored in a real4 field too: 1e39 would be stored as infinity.
                if (!real4Field(numbers[n])) throw ConversionError("out of range");
            } catch (const ConversionError&) {
                return refusal(row, QString::fromUtf8(headers[numberColumns[n] - 1]) + QStringLiteral("不正確: ") +
                                        text + QStringLiteral(", 匯入失敗."));
            }
        }

        if (category.isNull()) {
            std::string noPrefix;
            ProductCategory created;
            created.name = const_cast<char*>(categoryName.constData());
            created.initString = noPrefix.data();
            created.count = 0;
            category = insert(created);
        }
        // An empty unit cell is a product without a unit (as the export writes one), not a
        // unit of no name.
        const QByteArray unitName = cell(colUnit, row).toUtf8();
        dbReference<Unit> unit;
        if (!unitName.isEmpty()) unit = firstRecordNamed<Unit>(cell(colUnit, row));
        if (!unitName.isEmpty() && unit.isNull()) {
            Unit created;
            created.name = const_cast<char*>(unitName.constData());
            unit = insert(created);
        }

        const QByteArray name = cell(colName, row).toUtf8();
        const QByteArray description = crlfLines(cell(colDescription, row)).toUtf8();
        const QByteArray remark = crlfLines(cell(colRemark, row)).toUtf8();
        Product product;
        product.id = const_cast<char*>(id.constData());
        product.barcode = const_cast<char*>(barcode.constData());
        product.name = const_cast<char*>(name.constData());
        product.description = const_cast<char*>(description.constData());
        product.remark = const_cast<char*>(remark.constData());
        product.category = category;
        product.unit = unit;
        product.initStock = float(numbers[0]);
        product.totalQuantity = numbers[0];
        product.purchasePrice = float(numbers[1]);
        product.averagePrice = numbers[1];
        product.salePrice = product.price1 = product.price2 = product.price3 = float(numbers[2]);
        product.commission = float(numbers[3]);
        product.minPrice = 0;
        product.bound = 0;
        product.canSale = true;
        product.saleDate = started;
        product.poDate = started;
        webShopProductSaved(insert(product));
        return std::nullopt;
    }

    const TZekExcel& excel;
    const zenkaTDateTime started;
    bool allowSameId = false;
};

}  // namespace

void TProductListForm::exportActionExecute() {
    if (actionPanel->isHidden()) return;
    // The workbook layer writes .xlsx content whatever the name, so the dialog proposes that.
    FileDialog save(this, FileDialog::save);
    save.setFilter(QStringLiteral("Excel File|*.xlsx"));
    save.setDefaultExt(QStringLiteral(".xlsx"));
    if (!save.Execute()) return;

    materializeProductGrid();
    const StringGrid& list = cells();
    const bool costShown = list.colWidth(colCost) > 0;
    StringGrid sheet;
    sheet.setColCount(sheetColumns + 1);
    sheet.setRowCount(1);
    for (int c = colCategory; c < sheetColumns; ++c) sheet.setCell(c, 0, QString::fromUtf8(headers[c - 1]));
    for (int r = 1; r < list.rowCount(); ++r) {
        zenkaCursor<Product> products;
        const Product* p = products.at(dbReference<Product>(list.cell(colRecord, r).toUInt()));
        // A product removed since it was listed is left out: an empty row would end the data
        // for the import.
        if (!p) continue;
        sheet.appendRow({
                                 QString(),
                                 nameOf(p->category),
                                 QLatin1Char('\'') + QString::fromUtf8(p->id),
                                 QLatin1Char('\'') + QString::fromUtf8(p->barcode),
                                 QString::fromUtf8(p->name),
                                 nameOf(p->unit),
                                 QString::fromStdString(formatMoney2dp(p->totalQuantity)),
                                 costShown ? QString::number(p->averagePrice, 'g', 15) : QStringLiteral("0"),
                                 QString::fromStdString(formatReal(p->salePrice)),
                                 QString::fromStdString(formatReal(p->commission)),
                                 QString::fromUtf8(p->description),
                                 QString::fromUtf8(p->remark),
                             });
    }
    exportGridToWorkbook(this, save.FileName, sheet, 0);
}

void TProductListForm::importActionExecute() {
    if (actionPanel->isHidden()) return;
    FileDialog open(this, FileDialog::open);
    open.setFilter(QStringLiteral("Excel File|*.xls *.xlsx"));
    open.setDefaultExt(QStringLiteral(".xls"));
    if (!open.Execute()) return;
    const QString fileName = open.FileName;
    QString message;
    {
        BusyCursor busy;
        TZekExcel excel(fileName);
        excel.setVisible(false);
        if (excel.fileName.isEmpty()) {
            // An unreadable file opens as an empty workbook: importing that would report a
            // file as imported that was never read.
            message = QStringLiteral("不能開啟檔案 ") + fileName + QStringLiteral(", 沒有資料輸入.");
        } else {
            QProgressBar progress;
            int rows = 1;
            while (!excel.getCellText(colCategory, rows + 1).isEmpty()) ++rows;
            progress.setRange(0, rows);
            progress.setValue(0);
            StatusBar1->addWidget(&progress, 1);
            progress.show();
            ProductImport import(excel);
            if (const std::optional<QString> refused = import.run(progress)) {
                database.rollback();
                message = *refused;
            } else {
                loadProductCategories(0);
                database.commit();
                queryProducts();
                message = QString::number(import.imported) + QStringLiteral("資料已成功由") + fileName +
                          QStringLiteral("輸入.");
                if (!import.unread.isEmpty()) message += QLatin1Char('\n') + import.unread;
                if (const QString cleaned = excel.controlCharactersNote(); !cleaned.isEmpty())
                    message += QLatin1Char('\n') + cleaned;
            }
            StatusBar1->removeWidget(&progress);
        }
        excel.close();
    }
    showMessageBox(message, this);
}
