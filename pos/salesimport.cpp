// The sales list's import (point of sale): sales read from a workbook, one sale of one line per
// worksheet row, stored as if they had been rung up. Each row lowers its product's stock, adds
// its amount to the customer's points and, in a cash category, to the drawer balance.
//
// Row 1 of the first sheet is a header; the data ends at the first row whose column A is empty.
//   A date and time   B customer name (may be empty)   C product barcode   D quantity (whole)
//   E unit price      F sale category name              G employee number (may be empty)
//   H remark          I to Q further remark lines
// Customers, products, categories and employees are only looked up (every typed text a bound
// value), never created.
//
// All or nothing: the rows are stored inside the database's open transaction, which is
// committed after the last row; any row that is refused rolls the whole import back, so no
// sale, stock, point, number or drawer change of it remains.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "solistform.h"

#include <QRegularExpression>
#include <optional>
#include <string>

#include "datestamp.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "shareddialogs.h"
#include "salerecords.h"
#include "soform.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "zekexcel.h"

namespace {

enum ImportColumn {
    colDate = 1,
    colCustomer = 2,
    colBarcode = 3,
    colQuantity = 4,
    colPrice = 5,
    colCategory = 6,
    colEmployee = 7,
    colRemark = 8,
    colLastRemark = 17,
};

// A date typed as text: year/month/day, with "/" or "-", optionally followed by a time of
// hours and minutes (and seconds). A text in any other order is refused, not guessed:
// 03/04/2026 is 3 April on one machine and 4 March on another, and 3/4/26 does not even say
// its century. None also for a day outside the years 1900 to 9999.
std::optional<QDateTime> dateTimeOfText(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})([/-])(\\d{1,2})\\2(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch parts = form.match(text);
    if (!parts.hasMatch()) return std::nullopt;
    const QDate day(parts.captured(1).toInt(), parts.captured(3).toInt(), parts.captured(4).toInt());
    // A workbook's calendar runs from 1900 to 9999, and so does every date a shop keeps: a
    // year outside it is a slip, and would be stored as a stamp no window or report shows.
    if (!day.isValid() || day < QDate(1900, 1, 1)) return std::nullopt;
    const QTime time = parts.captured(5).isEmpty()
                           ? QTime(0, 0)
                           : QTime(parts.captured(5).toInt(), parts.captured(6).toInt(), parts.captured(7).toInt());
    if (!time.isValid()) return std::nullopt;
    return QDateTime(day, time);
}

template <class T>
T recordAt(dbReference<T> ref) {
    dbCursor<T> records;
    return *records.at(ref);
}

// Why a row was refused: the whole message for the user.
struct Refusal {
    QString message;
};

struct ImportTotals {
    int rows = 0;
    int32_t nextNumber = 0;
    double cash = 0;
};

class SalesImport {
  public:
    explicit SalesImport(const TZekExcel& excel) : excel(excel) {
        dbCursor<Setting> settings;
        if (settings.select() > 0) {
            allowNegative = settings.get()->allowNegative;
            totals.nextNumber = settings.get()->soID;
        }
    }

    // Stores every row; the refusal of the first row that cannot be stored, if any.
    std::optional<Refusal> run() {
        int row = 2;
        for (; !excel.getCellText(colDate, row).isEmpty(); ++row) {
            if (std::optional<Refusal> refused = storeRow(row)) return refused;
            ++totals.rows;
        }
        unread = unreadRowsNote(row, excel.rowsWithValuesFrom(row));
        return std::nullopt;
    }

    ImportTotals totals;
    QString unread;  // rows after the end of the data, said with the result

  private:
    QString cell(int column, int row) const { return excel.getCellText(column, row); }

    static Refusal notFound(int row, const char* what, const QString& text) {
        return {QStringLiteral("找不到第") + QString::number(row) + QString::fromUtf8(what) + text};
    }
    // A cell whose text does not convert: named by row and column, the import refused.
    static Refusal unreadable(int row, const char* what, const QString& text) {
        return {QStringLiteral("第") + QString::number(row) + QString::fromUtf8(what) + text};
    }

    static Refusal longCode(int row, const QString& shown) {
        return {QStringLiteral("第%1行的").arg(row) + longCodeReason(QStringLiteral("條碼"), shown)};
    }

    std::optional<Refusal> storeRow(int row) {
        // A date cell is read by its value, never through the order its format shows.
        const QString dateText = cell(colDate, row);
        const QString dateValue = excel.getCellDate(colDate, row);
        const std::optional<QDateTime> when = dateTimeOfText(dateValue.isEmpty() ? dateText : dateValue);
        if (!when) return unreadable(row, "行的日期不正確: ", dateText);

        const QString customerName = cell(colCustomer, row);
        dbReference<Customer> customer;
        if (!customerName.isEmpty()) {
            customer = customers.find(customerName);
            if (customer.isNull()) return notFound(row, "行的客戶名稱: ", customerName);
        }

        const std::optional<QString> barcodeText = excel.getCellCode(colBarcode, row);
        if (!barcodeText) return longCode(row, cell(colBarcode, row));
        const dbReference<Product> productRef = productWithBarcode(barcodeText->toUpper());
        if (productRef.isNull()) return notFound(row, "行的條碼: ", *barcodeText);

        const QString quantityText = cell(colQuantity, row);
        bool whole = false;
        const int quantity = quantityText.toInt(&whole);
        if (!whole || !real4Field(quantity)) return unreadable(row, "行的數量不正確: ", quantityText);
        const QString priceText = cell(colPrice, row);
        double price = 0;
        try {
            // An empty cell is a slip, not a free item.
            if (priceText.isEmpty()) return unreadable(row, "行的單價不正確: ", priceText);
            price = parseMoney(priceText.toStdString());
        } catch (const ConversionError&) {
            return unreadable(row, "行的單價不正確: ", priceText);
        }
        const double amount = price * quantity;
        // The price and the amount (the sale's receive) are stored as real4.
        if (!real4Field(price) || !real4Field(amount)) return unreadable(row, "行的單價不正確: ", priceText);

        float cost = 0;
        {
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            Product* product = products.at(productRef);
            if (!allowNegative && product->totalQuantity < quantity)
                return Refusal{QStringLiteral("貨品條碼 '") + QString::fromUtf8(product->barcode) +
                               QStringLiteral("' 沒有足夠庫存, 不能銷售.")};
            cost = float(product->averagePrice);
            product->totalQuantity -= quantity;
            products.update();
        }
        if (!customer.isNull()) {
            dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
            customers.at(customer)->mark += amount;
            customers.update();
        }

        const QString categoryName = cell(colCategory, row);
        const dbReference<SaleOrderCategory> category = firstRecordNamed<SaleOrderCategory>(categoryName);
        if (category.isNull()) return notFound(row, "行的銷售類別: ", categoryName);

        const QString employeeText = cell(colEmployee, row);
        dbReference<Employee> employee;
        if (!employeeText.isEmpty()) {
            // A number that is not one finds no employee: the text never reaches the query.
            bool isNumber = false;
            int32_t number = employeeText.toInt(&isNumber);
            if (isNumber) {
                dbQuery query("id=");
                query.add(number);
                dbCursor<Employee> employees;
                if (employees.select(query) > 0) employee = employees.currentRef();
            }
            if (employee.isNull()) return notFound(row, "行的員工編號: ", employeeText);
        }

        // An error cell ("#N/A", a formula saved without its result) is no remark to keep.
        for (int column = colRemark; column <= colLastRemark; ++column) {
            if (excel.isErrorCell(column, row)) return unreadable(row, "行的備註不正確: ", cell(column, row));
        }
        QString remark = cell(colRemark, row);
        for (int column = colRemark + 1; column <= colLastRemark; ++column) {
            const QString line = cell(column, row);
            if (!line.isEmpty()) remark += QStringLiteral("\r\n") + line;
        }

        SaleItem line;
        line.averagePrice = cost;
        line.price = float(price);
        line.quantity = float(quantity);
        line.product = productRef;
        line.checked = false;
        const dbReference<SaleItem> lineRef = insert(line);

        // A number a stored sale already holds is passed over, as the sale screen does.
        const int32_t number = firstFreeSaleNumber(totals.nextNumber);
        std::string remarkText = remark.toStdString();
        std::string noName;
        SaleOrder sale;
        sale.id = number;
        sale.transDate = stampOf(*when);
        sale.customer = customer;
        sale.saleItems.append(lineRef);
        sale.category = category;
        sale.employee = employee;
        sale.remark = remarkText.data();
        sale.name = noName.data();
        sale.discount = 0;
        sale.receive = float(amount);
        sale.cancel = false;
        insert(sale);

        totals.nextNumber = number + 1;
        if (recordAt(category).cash) totals.cash += amount;
        return std::nullopt;
    }

    const TZekExcel& excel;
    bool allowNegative = false;
    // A shop has thousands of customers: read once, not once a row.
    RecordsByName<Customer> customers;
};

}  // namespace

void TSOListForm::importActionExecute() {
    if (!OpenDialog1->Execute()) return;
    const QString fileName = OpenDialog1->FileName;
    QString message;
    {
        BusyCursor busy;
        TZekExcel excel(fileName);
        excel.setVisible(false);
        if (excel.fileName.isEmpty()) {
            // The workbook layer starts an empty workbook in place of one it cannot read;
            // importing that would report a file as imported that was never read.
            message = QStringLiteral("不能開啟檔案 ") + fileName + QStringLiteral(", 沒有資料輸入.");
        } else {
            SalesImport import(excel);
            if (const std::optional<Refusal> refused = import.run()) {
                database.rollback();
                message = refused->message;
            } else {
                {
                    dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
                    if (settings.select() > 0) {
                        settings.get()->soID = import.totals.nextNumber;
                        settings.update();
                    }
                }
                {
                    dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
                    if (config.select() > 0) {
                        config.get()->cash += import.totals.cash;
                        config.update();
                    }
                }
                database.commit();
                querySales();
                message = QString::number(import.totals.rows) + QStringLiteral("資料已成功由") + fileName +
                          QStringLiteral("輸入.");
                if (!import.unread.isEmpty()) message += QLatin1Char('\n') + import.unread;
                if (const QString cleaned = excel.controlCharactersNote(); !cleaned.isEmpty())
                    message += QLatin1Char('\n') + cleaned;
            }
        }
        excel.close();
    }
    showMessageBox(message, this);
}
