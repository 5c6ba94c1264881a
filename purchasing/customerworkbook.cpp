// The customer list's workbook export and import (see customerlistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "customerlistform.h"

#include <QComboBox>
#include <QFile>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "datestamp.h"
#include "globals.h"
#include "gridexport.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "workbook.h"
#include "workbookformat.h"
#include "zekexcel.h"

namespace {

// Sheet columns (from 1, column A) of the export; the import reads A to M the same way.
enum SheetColumn {
    sheetName = 1,
    sheetAddress1,
    sheetAddress2,
    sheetAddress3,
    sheetAddress4,
    sheetTelephone,
    sheetFax,
    sheetPerson,
    sheetEmail,
    sheetWebsite,
    sheetRemark,
    sheetMobile,
    sheetMark,
    sheetCategory,  // the import of a sheet of other origin reads its id here
    sheetId,
};

const char* const exportTitles[] = {"名稱", "地址一", "地址二", "地址三", "地址四", "電話", "傳真", "聯絡人",
                                    "電郵", "網址", "備註", "手提", "積分", "類別", "編號"};

// The text fields of a customer in sheet columns A to L.
std::vector<char**> textFields(Customer& c) {
    return {&c.name,      &c.address1, &c.address2, &c.address3, &c.address4, &c.telephone,
            &c.fax,       &c.person,   &c.email,    &c.website,  &c.remark,   &c.mobile};
}

// A customer read from the sheet, not stored yet.
struct SheetCustomer {
    int row;
    std::vector<std::string> texts;  // columns A to L
    std::string id;
    double mark;
};

// 積分 of a row: a number cell as it is, an empty cell 0, a text only when it reads as a
// number (as the shop's number boxes read one); nullopt for anything else.
std::optional<double> markOf(const WorkbookCell& cell) {
    switch (cell.kind) {
    case WorkbookCell::Kind::Empty:
        return 0.0;
    case WorkbookCell::Kind::Number:
        return cell.number;
    case WorkbookCell::Kind::Text:
        try {
            return parseMoney(QString::fromStdString(cell.text).trimmed().toStdString());
        } catch (const ConversionError&) {
            return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

QString refusal(int row, const QString& what) {
    return QStringLiteral("第 %1 行: ").arg(row) + what + QStringLiteral(", 沒有資料輸入.");
}

}  // namespace

void TCustomerListForm::writeExport(const QString& fileName) {
    StringGrid sheet;
    sheet.setColCount(int(std::size(exportTitles)) + 1);
    sheet.setRowCount(cells().rowCount());
    for (int c = 0; c < int(std::size(exportTitles)); ++c) sheet.setCell(c + 1, 0, QString::fromUtf8(exportTitles[c]));
    for (int r = 1; r < cells().rowCount(); ++r) {
        const dbReference<Customer> ref(cells().cell(0, r).toUInt());
        if (!isLiveRecordOf(ref)) continue;
        dbCursor<Customer> customers;
        Customer c = *customers.at(ref);
        QStringList row{QString()};
        for (char** field : textFields(c)) row << fromRecord(*field);
        row << QString::fromStdString(generalNumberText(c.mark)) << recordNameOf(c.category) << fromRecord(c.id);
        sheet.setRowCells(r, row);
    }
    exportGridToWorkbook(this, fileName, sheet, 0, {sheetMark});
}

void TCustomerListForm::importActionExecute() {
    if (category->currentIndex() <= 0) {
        showMessageBox(QStringLiteral("必須選擇輸入的類別, 如果沒有, 就必須先建立一個, 才能使用輸入功能."), this);
        category->setFocus(Qt::OtherFocusReason);
        return;
    }
    const dbReference<CustomerCategory> into = recordAtRow<CustomerCategory>(category->currentIndex() - 1);
    if (into.isNull()) return;
    if (!OpenDialog1->Execute()) return;
    const QString fileName = OpenDialog1->FileName;

    std::vector<SheetCustomer> rows;
    std::set<int> cleanedRows;
    QString failure, unread;
    {
        BusyCursor busy;
        std::optional<Workbook> book;
        try {
            book.emplace(Workbook::open(QFile::encodeName(fileName).toStdString()));
        } catch (const WorkbookError&) {
            failure = QStringLiteral("不能開啟檔案 ") + fileName + QStringLiteral(", 沒有資料輸入.");
        }
        if (book) {
            // A sheet of the export names its columns: its ids are in O and N holds the
            // category, which the filter's replaces. Any other sheet has its ids in N.
            const bool exported = book->cellText(1, sheetCategory, 1) == exportTitles[sheetCategory - 1] &&
                                  book->cellText(1, sheetId, 1) == exportTitles[sheetId - 1];
            const int idColumn = exported ? sheetId : sheetCategory;
            CustomerCategory target;
            {
                dbCursor<CustomerCategory> categories;
                target = *categories.at(into);
            }
            int32_t next = target.count;
            std::set<std::string> taken;
            const int lastRow = book->lastRow(1);
            // Every row is checked before any is stored, so a refused row leaves nothing.
            for (int r = 2; r <= lastRow && failure.isEmpty(); ++r) {
                SheetCustomer row{r, {}, {}, 0};
                bool cleaned = false;
                for (int c = sheetName; c <= sheetMobile; ++c) {
                    bool cellCleaned = false;
                    row.texts.push_back(importedText(book->cellText(1, c, r), cellCleaned).toStdString());
                    cleaned = cleaned || cellCleaned;
                }
                if (QString::fromStdString(row.texts[0]).trimmed().isEmpty()) {
                    unread = unreadRowsNote(r, book->rowsWithValues(1, r));
                    break;
                }
                // An error, or a formula saved without its result, is no text to keep.
                for (int c = sheetName; c <= sheetId && failure.isEmpty(); ++c) {
                    const bool read = c <= sheetMobile || c == idColumn;
                    if (read && book->cell(1, c, r).kind == WorkbookCell::Kind::Error)
                        failure = refusal(r, QString::fromUtf8(exportTitles[c == idColumn ? sheetId - 1 : c - 1]) +
                                                 QStringLiteral(" '") + QString::fromStdString(book->cellText(1, c, r)) +
                                                 QStringLiteral("' 不正確"));
                }
                if (!failure.isEmpty()) break;
                // The category's number advances for every row, also one with its own id.
                row.id = fromRecord(target.initString).toStdString() + std::to_string(next++);
                bool tooLong = false, idCleaned = false;
                const QString given = importedText(book->cellCode(1, idColumn, r, tooLong), idCleaned);
                if (tooLong) {
                    failure = refusal(r, longCodeReason(QString::fromUtf8(exportTitles[sheetId - 1]),
                                                        QString::fromStdString(book->cellText(1, idColumn, r))));
                    break;
                }
                if (!given.trimmed().isEmpty()) row.id = given.toStdString();
                if (cleaned || idCleaned) cleanedRows.insert(r);
                const WorkbookCell markCell = book->cell(1, sheetMark, r);
                const std::optional<double> mark = markOf(markCell);
                if (!mark) {
                    failure = refusal(r, QStringLiteral("積分 '") + QString::fromStdString(book->cellText(1, sheetMark, r)) +
                                             QStringLiteral("' 不是數字"));
                    break;
                }
                row.mark = *mark;
                const QString id = QString::fromStdString(row.id);
                if (taken.count(row.id) || !firstRecordWith<Customer>("id", id).isNull()) {
                    failure = refusal(r, QStringLiteral("客戶編號 '") + id + QStringLiteral("' 已存在"));
                    break;
                }
                taken.insert(row.id);
                rows.push_back(std::move(row));
            }
            if (failure.isEmpty()) {
                const zenkaTDateTime expires = stampOf(environment().now().addDays(target.expireDay));
                for (SheetCustomer& row : rows) {
                    zenkaBuffer texts;
                    Customer c;
                    const std::vector<char**> fields = textFields(c);
                    for (size_t i = 0; i < fields.size(); ++i) *fields[i] = texts.add(row.texts[i].c_str());
                    c.id = texts.add(row.id.c_str());
                    c.mark = row.mark;
                    c.category = into;
                    c.expireDate = expires;
                    c.price = priceLevelList;
                    c.removed = false;
                    insert(c);
                }
                dbCursor<CustomerCategory> categories(dbAnyCursor::dbCursorForUpdate);
                categories.at(into)->count = next;
                categories.update();
                database.commit();
                refreshGrid();
            }
        }
    }
    if (!failure.isEmpty()) {
        database.rollback();
        showMessageBox(failure, this);
        return;
    }
    showMessageBox(QString::number(rows.size()) + QStringLiteral("資料已成功由") + fileName + QStringLiteral("輸入.") +
                       (unread.isEmpty() ? QString() : QLatin1Char('\n') + unread) +
                       (cleanedRows.empty() ? QString() : QLatin1Char('\n') + controlCharactersNote(cleanedRows)),
                   this);
}
