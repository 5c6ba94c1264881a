// The stock-take scanning list (see stocktakereadform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "stocktakereadform.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "globals.h"
#include "numbertext.h"
#include "gridreport.h"
#include "shareddialogs.h"
#include "stocktakedata.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"
#include "zekexcel.h"
#include "ui/textentry.h"

namespace {

constexpr int landscapeThreshold = 701;

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// A workbook cell as the reading's text: a code or a count kept as a number in its digits
// (Workbook::cellCode), control characters out (rows noted in cleaned); none for a whole
// number too long for the sheet to hold whole.
std::optional<QByteArray> cellText(const Workbook& book, int column, int row, std::set<int>& cleaned) {
    bool tooLong = false, controls = false;
    const std::string code = book.cellCode(1, column, row, tooLong);
    if (tooLong) return std::nullopt;
    const QByteArray text = importedText(code, controls).trimmed().toUtf8();
    if (controls) cleaned.insert(row);
    return text;
}

}  // namespace

TStockTakeReadForm::TStockTakeReadForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("列表"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(480, 560);

    barcode = new QLineEdit(this);
    setUpperCase(barcode);
    // A product's code, then the count after a comma: the box as a whole is a code, and its
    // count is judged as a quantity when the reading is taken.
    setNumberKind(barcode, NumberKind::code);
    setKeyHandler(barcode, [this](QKeyEvent& event) { return barcodeKeyPress(event); });
    // Every code scanned here is a product counted, wherever the keyboard is.
    setScansGoTo(barcode);
    title = new QLabel(QStringLiteral("共讀入數量:"), this);
    quantity = new QLabel(QStringLiteral("0"), this);
    Label1 = new QLabel(QStringLiteral("現讀入數量:"), this);
    quantityC = new QLabel(QStringLiteral("0"), this);

    auto button = [this] {
        auto* b = new QPushButton(this);
        b->setAutoDefault(false);
        return b;
    };
    selectButton = button();
    XiButton1 = button();
    ImportButton = button();
    ImportButton->setText(QStringLiteral("匯入"));
    printButton = button();
    closeButton = button();
    selectAction = new Action(this, QStringLiteral("開始盤點 F4"), Qt::Key_F4);
    clearAction = new Action(this, QStringLiteral("清除資料 F5"), Qt::Key_F5);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    selectAction->onExecute([this] { setModalResult(mrOk); });
    clearAction->onExecute([this] { clearActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    closeAction->onExecute([this] { setModalResult(mrCancel); });
    selectAction->bind(selectButton);
    clearAction->bind(XiButton1);
    printAction->bind(printButton);
    closeAction->bind(closeButton);
    connect(ImportButton, &QPushButton::clicked, this, [this] { ImportButtonClick(); });

    OpenDialog1 = new FileDialog(this, FileDialog::open);
    OpenDialog1->setFilter(QStringLiteral("Excel File|*.xls *.xlsx|Comma File|*.csv|Text File|*.txt"));
    OpenDialog1->setDefaultExt(QStringLiteral(".xls"));

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(2);
    g.setRowCount(1);
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setRowCells(0, {QStringLiteral("條碼"), QStringLiteral("數量")});
    g.setColWidth(0, 150);
    g.setColWidth(1, 50);
    for (int c = 0; c < 2; ++c) g.setColAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);

    auto* counts = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(quantity),
                       static_cast<QWidget*>(Label1), static_cast<QWidget*>(quantityC)})
        counts->addWidget(w);
    counts->addStretch();
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {selectButton, XiButton1, ImportButton, printButton, closeButton})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(barcode);
    layout->addLayout(counts);
    layout->addWidget(grid, 1);
    barcode->setFocus();
}

StringGrid& TStockTakeReadForm::cells() { return grid->grid(); }

void TStockTakeReadForm::FormShow() {
    m_total = 0;
    {
        dbCursor<StockTake> readings;
        if (readings.select() > 0)
            for (StockTake* r = readings.first(); r; r = readings.next()) m_total += r->quantity;
    }
    m_current = 0;
    showTotals();
}

void TStockTakeReadForm::showTotals() {
    quantity->setText(QString::number(m_total));
    quantityC->setText(QString::number(m_current));
}

void TStockTakeReadForm::addReading(const QString& code, int32_t count) {
    const std::string text = code.toStdString();
    StockTake reading;
    reading.barcode = const_cast<char*>(text.c_str());
    reading.quantity = count;
    insert(reading);
    m_total += count;
    m_current += count;
    showTotals();
    cells().appendRow({code, QString::number(count)});
}

bool TStockTakeReadForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    const QString entry = barcode->text().trimmed();
    if (entry.isEmpty()) return true;
    const qsizetype comma = entry.indexOf(',');
    QString code = entry;
    int32_t count = stockTakeDefaultQuantity;
    if (comma >= 0) {
        code = entry.left(comma);
        const QString countText = entry.mid(comma + 1);
        try {
            count = stockTakeCount(countText.toUtf8());
        } catch (const ConversionError& e) {
            showMessageBox(QString::fromUtf8(e.what()), this);
            return true;
        }
        // A code scanned after the comma (a product scanned with no suffix, the comma typed,
        // the next product scanned) reads as a count no shelf holds: asked about, and on no
        // the product and its comma stay for the count to be typed.
        if (!numberAnswered(QStringLiteral("數量"), count, numberKindBound(NumberKind::quantity), countText, this)) {
            const QString typed = barcode->text();
            barcode->setText(typed.left(typed.indexOf(QLatin1Char(',')) + 1));
            barcode->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    addReading(code, count);
    database.commit();
    barcode->clear();
    return true;
}

void TStockTakeReadForm::ImportButtonClick() {
    if (!OpenDialog1->Execute()) return;
    const QString fileName = OpenDialog1->FileName;
    if (!QFileInfo::exists(fileName)) return;
    try {
        // A workbook is told by its content or by its name in any case (DATA.XLS, .xlsx):
        // read as text, its bytes would be stored as readings.
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx") ||
            Workbook::looksLikeWorkbook(QFile::encodeName(fileName).toStdString()))
            importWorkbook(fileName);
        else
            importText(fileName);
    } catch (const ConversionError& e) {
        // The readings before the bad count are kept, as they are in a file read line by line.
        database.commit();
        showMessageBox(QString::fromUtf8(e.what()), this);
        return;
    }
    database.commit();
}

void TStockTakeReadForm::importWorkbook(const QString& fileName) {
    std::optional<Workbook> xls;
    try {
        xls.emplace(Workbook::open(QFile::encodeName(fileName).toStdString()));
    } catch (const WorkbookError& e) {
        showMessageBox(QString::fromUtf8(e.what()), this);
        return;
    }
    // No header row is skipped: the readings run from row 1 to the first empty column A. A
    // row that is refused keeps the readings before it, as a text file does, and says its
    // number.
    int row = 1;
    std::set<int> cleaned;
    // Said when the reading ends, refused row or not: the readings before it are kept.
    const auto sayCleaned = [&] {
        if (!cleaned.empty()) showMessageBox(controlCharactersNote(cleaned), this);
    };
    for (;; ++row) {
        const QString where = QStringLiteral("第%1行: ").arg(row);
        const std::optional<QByteArray> code = cellText(*xls, 1, row, cleaned);
        if (!code) {
            sayCleaned();
            showMessageBox(where + longCodeReason(QStringLiteral("條碼"),
                                                  QString::fromStdString(xls->cellText(1, 1, row))),
                           this);
            return;
        }
        if (code->isEmpty()) break;
        const std::optional<QByteArray> countCell = cellText(*xls, 2, row, cleaned);
        QByteArray countText = countCell ? *countCell : QByteArray::fromStdString(xls->cellText(1, 2, row)).trimmed();
        // An error, or a formula saved without its result, is no code and no count: read as
        // empty it became a count of 1.
        for (const int column : {1, 2}) {
            if (xls->cell(1, column, row).kind != WorkbookCell::Kind::Error) continue;
            sayCleaned();
            showMessageBox(where + (column == 1 ? QStringLiteral("條碼") : QStringLiteral("數量")) +
                               QStringLiteral("不正確: ") + QString::fromStdString(xls->cellText(1, column, row)),
                           this);
            return;
        }
        if (countText.isEmpty()) countText = "1";
        int32_t count = 0;
        try {
            count = stockTakeCount(countText);
        } catch (const ConversionError& e) {
            sayCleaned();
            showMessageBox(where + QString::fromUtf8(e.what()), this);
            return;
        }
        addReading(QString::fromUtf8(*code), count);
    }
    sayCleaned();
    const QString unread = unreadRowsNote(row, xls->rowsWithValues(1, row));
    if (!unread.isEmpty()) showMessageBox(unread, this);
}

void TStockTakeReadForm::importText(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessageBox(QStringLiteral("無法讀取檔案 ") + fileName + QStringLiteral("."), this);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    for (const StockTakeItem& item : readStockTakeItems(bytes)) {
        addReading(QString::fromUtf8(item.barcode), stockTakeCount(item.count));
        database.commit();
    }
}

void TStockTakeReadForm::clearActionExecute() {
    if (!confirmBox(QStringLiteral("清除所有資料"), this)) return;
    {
        dbCursor<StockTake> readings(dbCursor<StockTake>::dbCursorForUpdate);
        if (readings.select() > 0) readings.removeSelection();
    }
    database.commit();
    m_total = 0;
    m_current = 0;
    showTotals();
    cells().setRowCount(1);
    barcode->setFocus();
}

void TStockTakeReadForm::printActionExecute() {
    GridReport report;
    report.title = windowTitle();
    report.grid = &cells();
    report.x = 50;
    report.y = 130;
    report.lastTextCol = -1;
    report.landscapeThreshold = landscapeThreshold;
    showGridReport(this, report);
}
