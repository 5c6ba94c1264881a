// A list's grid written to a workbook file (see gridexport.h).
#include "gridexport.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>

#include "moneytext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/stringgrid.h"
#include "workbook.h"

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
    {
        BusyCursor busy;
        // Row after row from the grid, which reads a report's rows where they are: the
        // sheet is never held whole.
        try {
            Workbook::writeRows(QFile::encodeName(fileName).toStdString(), rows, std::max(0, grid.colCount() - 1),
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
    if (confirmBox(QString::number(grid.rowCount() - 1) + QStringLiteral("資料已成功輸出到") + fileName +
                       QStringLiteral(", 開啟嗎?"),
                   owner))
        environment().open(fileName);
    return true;
}
