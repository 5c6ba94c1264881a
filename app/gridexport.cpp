// A list's grid written to a workbook file (see gridexport.h).
#include "gridexport.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>

#include "moneytext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/stringgrid.h"
#include "zekexcel.h"

bool exportGridToWorkbook(QWidget* owner, const QString& fileName, const StringGrid& grid, int firstRow,
                          const std::vector<int>& numberColumns) {
    if (QFileInfo::exists(fileName) && !confirmBox(QStringLiteral("檔案存在, 取代它嗎?"), owner))
        return false;
    QString failure;
    {
        BusyCursor busy;
        TZekExcel excel;
        excel.newWorkbook();
        excel.setVisible(false);
        for (int r = firstRow; r < grid.rowCount(); ++r)
            for (int c = 1; c < grid.colCount(); ++c) {
                const QString text = grid.cell(c, r);
                if (std::find(numberColumns.begin(), numberColumns.end(), c) != numberColumns.end()) {
                    try {
                        excel.setCellValue(c, r - firstRow + 1, parseMoney(text.toStdString()));
                        continue;
                    } catch (const ConversionError&) {
                    }
                }
                excel.setCellValue(c, r - firstRow + 1, text);
            }
        failure = excel.saveAs(fileName);
        excel.close();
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
