// The program's spreadsheet automation over the workbook layer (see zekexcel.h).
#include "zekexcel.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "shareddialogs.h"
#include "ui/textentry.h"
#include "workbook.h"
#include "workbookprint.h"

namespace {

// QFile::encodeName gives the file system's byte encoding, so names with Chinese characters reach
// the workbook layer as the disk expects.
std::string localName(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// Nothing is said when no rows are left; end=12, unread=3 gives a note naming row 12 and 3 unread
// rows.
QString unreadRowsNote(int end, int unread) {
    if (unread <= 0) return {};
    return QStringLiteral("第%1行的A欄是空的, 輸入到此為止; 第%1行起還有%2行資料沒有輸入.").arg(end).arg(unread);
}

// cleaned is set when controlCharactersRemoved counts at least one character, and only then is the
// text rewritten.
QString importedText(const std::string& text, bool& cleaned) {
    const QString read = QString::fromStdString(text);
    cleaned = controlCharactersRemoved(read, true) > 0;
    return cleaned ? withoutControlCharacters(read, true) : read;
}

QString longCodeReason(const QString& what, const QString& shown) {
    return QStringLiteral("%1 '%2' 是位數太多的數字, 活頁簿存不下它的每一位; 請把這一欄設為文字, 重新輸入號碼")
        .arg(what, shown);
}

// A std::set keeps rows ascending and without duplicates, so {7, 3} reads as "3, 7".
QString controlCharactersNote(const std::set<int>& rows) {
    if (rows.empty()) return {};
    QStringList numbers;
    for (const int row : rows) numbers << QString::number(row);
    return QStringLiteral("第%1行的文字含有控制字元, 已刪除.").arg(numbers.join(QStringLiteral(", ")));
}

TZekExcel::TZekExcel() { createApplication(); }

// fileName is set first because openWorkbook reads it; a missing or unreadable file ends with a
// new workbook and an empty fileName.
TZekExcel::TZekExcel(const QString& name) : fileName(name) {
    createApplication();
    openWorkbook();
    selectSheet(1);
}

TZekExcel::~TZekExcel() { close(); }

void TZekExcel::createApplication() { applicationStarted = true; }

void TZekExcel::setVisible(bool) {}

// Does nothing after close. The old workbook and its cleaned rows are dropped first, and a
// WorkbookError leads to a new empty workbook rather than an error.
void TZekExcel::openWorkbook() {
    if (!applicationStarted) return;
    closeWorkbook();
    try {
        workbook = std::make_unique<Workbook>(Workbook::open(localName(fileName)));
        activeSheet = 1;
        workbookOpen = true;
    } catch (const WorkbookError&) {
        newWorkbook();
    }
}

void TZekExcel::newWorkbook() {
    workbook = std::make_unique<Workbook>();
    activeSheet = 1;
    workbookOpen = true;
    fileName.clear();
}

// Clearing rowsCleaned keeps the control-character note limited to the workbook currently open.
void TZekExcel::closeWorkbook() {
    workbook.reset();
    rowsCleaned.clear();
    workbookOpen = false;
}

// Numbers below 1 or beyond the sheet count are ignored, leaving the current sheet active.
void TZekExcel::selectSheet(int n) {
    if (workbookOpen && n >= 1 && n <= workbook->sheetCount()) activeSheet = n;
}

// Although const, this records the row in rowsCleaned when control characters were removed; blanks
// are trimmed after that cleaning.
QString TZekExcel::getCellText(int column, int row) const {
    if (!workbookOpen) return {};
    bool cleaned = false;
    const QString text = importedText(workbook->cellText(activeSheet, column, row), cleaned).trimmed();
    if (cleaned) rowsCleaned.insert(row);
    return text;
}

QString TZekExcel::getCellDate(int column, int row) const {
    if (!workbookOpen) return {};
    return QString::fromStdString(workbook->cellDate(activeSheet, column, row));
}

// nullopt only when the workbook reports a number too long to keep every digit; with no workbook
// open the result is an empty string, not nullopt.
std::optional<QString> TZekExcel::getCellCode(int column, int row) const {
    if (!workbookOpen) return QString();
    bool tooLong = false;
    const std::string code = workbook->cellCode(activeSheet, column, row, tooLong);
    if (tooLong) return std::nullopt;
    bool cleaned = false;
    const QString text = importedText(code, cleaned).trimmed();
    if (cleaned) rowsCleaned.insert(row);
    return text;
}

QString TZekExcel::controlCharactersNote() const { return ::controlCharactersNote(rowsCleaned); }

bool TZekExcel::isErrorCell(int column, int row) const {
    return workbookOpen && workbook->cell(activeSheet, column, row).kind == WorkbookCell::Kind::Error;
}

int TZekExcel::rowsWithValuesFrom(int row) const {
    return workbookOpen ? workbook->rowsWithValues(activeSheet, row) : 0;
}

void TZekExcel::setCellValue(int column, int row, const QString& text) {
    if (workbookOpen) workbook->setText(activeSheet, column, row, text.toStdString());
}

void TZekExcel::setCellValue(int column, int row, double number) {
    if (workbookOpen) workbook->setNumber(activeSheet, column, row, number);
}

// Saves to the workbook's own path rather than fileName; a new workbook has none. An empty result
// means success.
QString TZekExcel::save() {
    if (!workbookOpen) return QStringLiteral("沒有開啟的活頁簿.");
    if (workbook->path().empty()) return QStringLiteral("新的活頁簿還沒有檔案名稱, 無法儲存.");
    try {
        workbook->save(workbook->path());
    } catch (const WorkbookError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// A matching name goes through save; any other name writes a copy, and fileName is not changed
// here.
QString TZekExcel::saveAs(const QString& name) {
    if (!workbookOpen) return QStringLiteral("沒有開啟的活頁簿.");
    if (name == fileName) return save();
    try {
        workbook->save(localName(name));
    } catch (const WorkbookError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// The job title is the file's name without its folder, or Korvel for a new workbook; an empty
// printer name is passed on as it is.
QString TZekExcel::printActiveSheet(const QString& printerName) {
    if (!workbookOpen) return {};
    QString title = fileName.isEmpty() ? QStringLiteral("Korvel") : QFileInfo(fileName).fileName();
    try {
        workbook->print(activeSheet, printerName.toStdString(), title.toStdString());
    } catch (const WorkbookError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

void TZekExcel::print() {
    const QString failure = printQuietly(QString());
    if (!failure.isEmpty()) showMessageBox(failure);
}

void TZekExcel::printOn(const QString& printerName) {
    const QString failure = printQuietly(printerName);
    if (!failure.isEmpty()) showMessageBox(failure);
}

// An empty name reprints on the remembered printer with the bare reason. A named printer is
// remembered before printing, even if the print fails, and its failure reads "Fail to print in
// Counter_A4\n" followed by the reason.
QString TZekExcel::printQuietly(const QString& printerName) {
    if (printerName.isEmpty()) return printActiveSheet(printerChosen);
    if (!workbookOpen) return {};
    printerChosen = printerName;
    const QString failure = printActiveSheet(printerName);
    if (failure.isEmpty()) return {};
    return QStringLiteral("Fail to print in ") + printerName + QLatin1Char('\n') + failure;
}

QString TZekExcel::activePrinter() const {
    if (!printerChosen.isEmpty()) return printerChosen;
    return QString::fromStdString(workbookPrintSystem().defaultPrinter());
}

// A second call returns at once; afterwards every cell, save and print call finds no workbook.
void TZekExcel::close() {
    if (!applicationStarted) return;
    closeWorkbook();
    applicationStarted = false;
}
