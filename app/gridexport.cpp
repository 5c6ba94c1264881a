// A list's grid written to a workbook file (see gridexport.h).
#include "gridexport.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "moneytext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/stringgrid.h"
#include "workbook.h"
#include "workbookformat.h"

namespace {

// Cells of the sheet by their place and, where the grid has a title row, their column's
// title: a few named, the rest left to " 等".
QString cellsText(const StringGrid& grid, int firstRow, const std::vector<CellAddress>& cells) {
    constexpr size_t named = 5;
    QStringList places;
    for (size_t i = 0; i < cells.size() && i < named; ++i) {
        QString place = QString::fromStdString(cellReference(cells[i].column, cells[i].row));
        // The grid's first row holds the titles, and is the sheet's first row when written.
        const int gridRow = firstRow + cells[i].row - 1;
        const QString title = gridRow > 0 ? grid.cell(cells[i].column, 0) : QString();
        if (!title.isEmpty()) place += QStringLiteral(" (%1)").arg(title);
        places << place;
    }
    return places.join(QStringLiteral(", ")) + (cells.size() > named ? QStringLiteral(" 等") : QString());
}

// What the question says of the cells not written whole; empty when every cell was.
QString cellsNotWholeText(const StringGrid& grid, int firstRow, const WrittenRows& written) {
    QStringList parts;
    if (!written.cut.empty())
        parts << QStringLiteral("%1 格的文字超過一格能容納的 %2 個字, 已截斷: %3")
                     .arg(written.cut.size())
                     .arg(Workbook::maxTextLength)
                     .arg(cellsText(grid, firstRow, written.cut));
    if (!written.missing.empty())
        parts << QStringLiteral("%1 格無法寫入, 檔案中沒有: %2")
                     .arg(written.missing.size())
                     .arg(cellsText(grid, firstRow, written.missing));
    return parts.join(QStringLiteral("; "));
}

}  // namespace

bool exportGridToWorkbook(QWidget* owner, const QString& fileName, const StringGrid& grid, int firstRow,
                          const std::vector<int>& numberColumns) {
    const int rows = std::max(0, grid.rowCount() - firstRow);
    // Said before the file is touched: a sheet would silently lose the rows below its last.
    if (rows > Workbook::maxRows) {
        showMessageBox(QStringLiteral("資料有 %1 列, 超過工作表能容納的 %2 列, 無法輸出. 請縮小日期範圍再試.")
                           .arg(rows)
                           .arg(Workbook::maxRows),
                       owner);
        return false;
    }
    if (QFileInfo::exists(fileName) && !confirmBox(QStringLiteral("檔案存在, 取代它嗎?"), owner))
        return false;
    QString failure;
    WrittenRows written;
    {
        BusyCursor busy;
        // Row after row from the grid, which reads a report's rows where they are: the
        // sheet is never held whole.
        try {
            written = Workbook::writeRows(QFile::encodeName(fileName).toStdString(), rows, std::max(0, grid.colCount() - 1),
                                [&](int column, int row) {
                                    const QString text = grid.cell(column, firstRow + row - 1);
                                    if (std::find(numberColumns.begin(), numberColumns.end(), column) !=
                                        numberColumns.end()) {
                                        try {
                                            return WorkbookCell{WorkbookCell::Kind::Number, {},
                                                                parseMoney(text.toStdString())};
                                        } catch (const ConversionError&) {
                                        }
                                    }
                                    return WorkbookCell{WorkbookCell::Kind::Text, text.toStdString(), 0};
                                });
        } catch (const WorkbookError& e) {
            failure = QString::fromStdString(e.what());
        }
    }
    if (!failure.isEmpty()) {
        showMessageBox(failure, owner);
        return false;
    }
    const QString count = QString::number(grid.rowCount() - 1);
    const QString notWhole = cellsNotWholeText(grid, firstRow, written);
    const QString question =
        notWhole.isEmpty() ? count + QStringLiteral("資料已成功輸出到") + fileName + QStringLiteral(", 開啟嗎?")
                           : count + QStringLiteral("資料已輸出到") + fileName + QStringLiteral(", 但") + notWhole +
                                 QStringLiteral(". 開啟嗎?");
    if (confirmBox(question, owner))
        environment().open(fileName);
    return true;
}
