// The A4 receipt layout and page (see receiptform.h).
#include "globals.h"
#include "typedcursor.h"

#include "defaultlayouts.h"
#include "receiptform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "layoutinput.h"
#include "settingform.h"

namespace {

// The item table: Chinese caption (column 2 takes Setting.productUnit), English caption and
// design width in pixels.
struct ColumnDesign {
    // A null chinese caption marks the unit column; receiptDesign and writeCaptions put
    // productUnitCaption() there instead.
    const char* chinese;
    const char* english;
    int width;
};
// Entry i describes table column i, and its width is taken from the shared receiptColumnWidths, so
// the A4 receipt and the quotation start from the same column widths.
constexpr ColumnDesign columns[TReceiptForm::columnCount] = {
    {"貨品條碼", "Barcode", receiptColumnWidths[0]}, {"貨品名稱", "Item", receiptColumnWidths[1]},
    {nullptr, "Unit", receiptColumnWidths[2]},        {"數量", "Qty", receiptColumnWidths[3]},
    {"單價", "Price", receiptColumnWidths[4]},        {"總金額", "Amount", receiptColumnWidths[5]},
    {"實收", "Total", receiptColumnWidths[6]},
};
// If the column count and receiptColumnCount ever differ, the build fails here instead of the
// arrays being read past their end.
static_assert(TReceiptForm::columnCount == receiptColumnCount);
// An English receipt's code column is always this wide, pixels.
constexpr int englishCodeWidth = 70;
// The columns from here on are amounts, right-aligned.
constexpr int firstAmountColumn = 3;

// The lines above the table and the totals are written at this size, points.
constexpr double lineTextPoints = 12;

// Reads the Setting table on each call. It gives an empty caption when there is no Setting record
// or when productUnit is null, so the unit column then has a blank heading.
QString productUnitCaption() {
    dbCursor<Setting> settings;
    if (settings.select() == 0) return {};
    return QString::fromUtf8(settings.get()->productUnit ? settings.get()->productUnit : "");
}

// Builds the Design given to the base constructor. Its captions are always the Chinese ones, and
// writeCaptions rewrites row 0 for the chosen language before each page is drawn.
DocumentLayoutForm::Design receiptDesign() {
    DocumentLayoutForm::Design d;
    d.caption = QStringLiteral("收據設定");
    for (const ColumnDesign& c : columns) {
        d.columnCaptions << (c.chinese ? QString::fromUtf8(c.chinese) : productUnitCaption());
        d.columnWidths.push_back(c.width);
    }
    d.widthGrid = gridSaleLines;
    d.widthColumnOffset = 1;
    d.initialZoom = 60;
    d.previewCaption = QStringLiteral("更新收據");
    d.previewButtonCaption = QStringLiteral("預覽收據");
    d.printCaption = QStringLiteral("列印收據");
    d.printButtonCaption = QStringLiteral("列印");
    d.zoomInKey = Qt::Key_F8;
    d.zoomOutKey = Qt::Key_F9;
    d.exitKey = Qt::Key_F12;
    d.logoScale = 0.5;
    // Columns 3 to 6 (quantity, price, amount and total) are right-aligned, and the barcode, name
    // and unit columns are not.
    d.firstAmountColumn = firstAmountColumn;
    d.textColumnVertical = Qt::AlignVCenter;
    return d;
}

// The sample receipt's data.
const QStringList sampleLines[] = {
    {"0001", "翠鳶收銀系統軟件", "套", "2", "500", "1000", "1000"},
    {"0001", "翠鳶條碼掃描器", "套", "3", "1000", "3000", "3000"},
};

// Dates, numbers and amounts end 10 mm from the page's right edge.
constexpr double rightMarginMm = 10;

}  // namespace

// The option controls are created before any record is loaded, because loadReceiptSetup sets their
// states.
TReceiptForm::TReceiptForm(QWidget* owner) : DocumentLayoutForm(owner, receiptDesign()) {
    printMethod = new QCheckBox(QStringLiteral("列印付款"), this);
    printEmployee = new QCheckBox(QStringLiteral("列印員工"), this);
    printRemark = new QCheckBox(QStringLiteral("列印備註"), this);
    printBorder = new QCheckBox(QStringLiteral("列印外框"), this);
    fixedRow = new QCheckBox(QStringLiteral("標題暗影"), this);
    printBox = new QCheckBox(QStringLiteral("列印格子"), this);
    isChinese = new QRadioButton(QStringLiteral("中文"), this);
    isEnglish = new QRadioButton(QStringLiteral("英文"), this);
    auto* firstLine = new QHBoxLayout;
    auto* secondLine = new QHBoxLayout;
    // The casts give the initializer list a single element type, since the list mixes check boxes
    // and radio buttons.
    for (QWidget* w : {static_cast<QWidget*>(printMethod), static_cast<QWidget*>(printEmployee),
                       static_cast<QWidget*>(printRemark), static_cast<QWidget*>(printBorder)})
        firstLine->addWidget(w);
    for (QWidget* w : {static_cast<QWidget*>(fixedRow), static_cast<QWidget*>(printBox),
                       static_cast<QWidget*>(isChinese), static_cast<QWidget*>(isEnglish)})
        secondLine->addWidget(w);
    firstLine->addStretch();
    secondLine->addStretch();
    memberPanel->addLayout(firstLine);
    memberPanel->addLayout(secondLine);

    // These three options only update the print action and do not redraw the preview, so their
    // effect on the sample appears at the next refresh. Boxes, border and language change the
    // cells or captions, so they redraw at once.
    for (QCheckBox* box : {printMethod, printEmployee, printRemark})
        connect(box, &QCheckBox::clicked, this, [this] { updateActionExecute(); });
    for (QCheckBox* box : {printBox, printBorder})
        connect(box, &QCheckBox::clicked, this, [this] { refreshClick(); });
    for (QRadioButton* radio : {isChinese, isEnglish})
        connect(radio, &QRadioButton::clicked, this, [this] { refreshClick(); });

    // The receipt's table has no rules of the grid printer's own, and every row keeps the
    // layout's height whatever its texts.
    GmGridPrint1.options = 0;
    // With growRows off, long texts cannot push rows down, so each page always holds the layout's
    // number of rows.
    GmGridPrint1.growRows = false;

    // The design values, then the stored layout when there is one.
    {
        // The design record and its text buffer live only inside this block, so they are gone
        // before the stored record is read.
        ReceiptSetup designRecord;
        zenkaBuffer designTexts;
        fillDefaultReceiptSetup(designRecord, designTexts, printer->currentIndex());
        loadReceiptSetup(designRecord);
    }
    dbCursor<ReceiptSetup> stored;
    // Only the first stored record is loaded. When none exists, the design values stay in the
    // controls.
    if (stored.select() > 0) loadReceiptSetup(*stored.first());
}

TReceiptForm::~TReceiptForm() = default;

// --- record and controls ---

void TReceiptForm::loadReceiptSetup(const ReceiptSetup& r) {
    loadPageLayout(r.page);
    printMethod->setChecked(r.printMethod);
    printEmployee->setChecked(r.printEmployee);
    printRemark->setChecked(r.printRemark);
    printBorder->setChecked(r.printBorder);
    fixedRow->setChecked(r.fixedRow);
    printBox->setChecked(r.printBox);
    isChinese->setChecked(r.isChinese);
    // Both radio buttons are set from the one flag, so exactly one of them shows as checked.
    isEnglish->setChecked(!r.isChinese);
}

void TReceiptForm::storeReceiptSetup(ReceiptSetup& r) {
    storePageLayout(r.page);
    r.printMethod = printMethod->isChecked();
    r.printEmployee = printEmployee->isChecked();
    r.printRemark = printRemark->isChecked();
    r.printBorder = printBorder->isChecked();
    r.fixedRow = fixedRow->isChecked();
    r.printBox = printBox->isChecked();
    // Only isChinese is stored. English is read back as its opposite in loadReceiptSetup.
    r.isChinese = isChinese->isChecked();
}

void TReceiptForm::saveLayout() {
    dbCursor<ReceiptSetup> cursor(dbAnyCursor::dbCursorForUpdate);
    ReceiptSetup fresh;
    // Points either at the cursor's first record or at the local fresh record, and the test below
    // decides between update and insert.
    ReceiptSetup* record = cursor.select() > 0 ? cursor.first() : &fresh;
    storeReceiptSetup(*record);
    // The logo is written into the record after the other fields, because storeReceiptSetup does
    // not touch the image.
    storeLogo(logo, record->page.image);
    if (record == &fresh)
        insert(fresh);
    else
        cursor.update();
}

// --- the page ---

int TReceiptForm::lineCount() const { return readPageNumbers().row; }

// When English is chosen, every column takes its English caption, including the unit column. The
// unit caption is read from the database once per call.
void TReceiptForm::writeCaptions() {
    const bool chineseText = isChinese->isChecked();
    const QString unit = productUnitCaption();
    QStringList captions;
    for (const ColumnDesign& c : columns)
        captions << (!chineseText ? QString::fromLatin1(c.english)
                     : c.chinese  ? QString::fromUtf8(c.chinese)
                                  : unit);
    table->setRowCells(0, captions);
}

void TReceiptForm::drawRemarkMarker(const PageLayoutNumbers& n, const QString& marker) {
    if (printRemark->isChecked()) drawRemarkHeading(n, marker);
}

// The customer line sits 10 mm above the table's top, at the table's left edge. The sale number
// ends on that same line at the right margin, and the date ends 5 mm higher.
void TReceiptForm::drawHeaderLines(const PageLayoutNumbers& n, const QString& customer,
                                   const QString& dateText, const QString& numberText) {
    PrintCanvas& canvas = GmPreview1->canvas();
    setTableTextFont(false, lineTextPoints);
    const bool chineseText = isChinese->isChecked();
    const double y0 = tableTopMm - 10;
    canvas.textOut(tableLeftMm, y0,
                   (chineseText ? QStringLiteral("客戶: ") : QStringLiteral("Customer: ")) +
                       customer);
    // For example, a page 210 mm wide gives a right edge of 200 mm.
    const double right = n.pageWidth - rightMarginMm;
    textEndingAtWholeMm(
        right, y0 - 5,
        (chineseText ? QStringLiteral("日期: ") : QStringLiteral("Date: ")) + dateText);
    textEndingAtWholeMm(
        right, y0,
        (chineseText ? QStringLiteral("銷售編號: ") : QStringLiteral("Invoice: ")) + numberText);
}

void TReceiptForm::drawReceipt(const StringGrid& sourceGrid, const QString& customer,
                               const QString& dateText, const QString& numberText,
                               bool cancelled) {
    const PageLayoutNumbers n = readPageNumbers();
    writeCaptions();
    // An English receipt always narrows the code column to 70 pixels, and this is done before
    // prepareTable. A Chinese receipt keeps the width already set.
    if (isEnglish->isChecked()) table->setColWidth(0, englishCodeWidth);
    // The loop below fills table rows 1 to n.row from the source's rows of the same number and
    // skips source row 0. Source columns are shifted by firstSourceColumn. For example, with n.row
    // 20 and a 5-row source, rows 1 to 4 are copied.
    prepareTable(n, fixedRow->isChecked());
    // At most row lines of the source; the rest of the table stays empty.
    for (int r = 1; r <= n.row && r < sourceGrid.rowCount(); ++r)
        for (int c = 0; c < columnCount; ++c)
            table->setCell(c, r, sourceGrid.cell(c + firstSourceColumn, r));

    beginPage(n);
    // A voided sale is marked in Chinese on either language's receipt.
    drawTextElements(n, cancelled ? title->text() + QStringLiteral(" (已取消)") : title->text());
    drawRemarkMarker(n, QStringLiteral(" *** 備註 ***"));
    drawTable(n);
    // The header lines are drawn after the table, so they are written over whatever the table drew
    // above its top.
    drawHeaderLines(n, customer, dateText, numberText);
    endPage();
}

bool TReceiptForm::printReceipt() { return printPage(); }

// The sample rows are written only when the table has more than 3 rows, that is the captions, the
// two samples and at least one more row.
bool TReceiptForm::refreshClick() {
    return guarded([this] {
        const PageLayoutNumbers n = readPageNumbers();
        const bool chineseText = isChinese->isChecked();
        writeCaptions();
        prepareTable(n, fixedRow->isChecked());
        if (table->rowCount() > 3)
            for (int i = 0; i < 2; ++i) table->setRowCells(i + 1, sampleLines[i]);

        beginPage(n);
        drawTextElements(n, title->text());
        drawRemarkMarker(n, QStringLiteral(" *** 之後會列印銷售備註 ***"));
        drawTable(n);
        drawHeaderLines(n, chineseText ? QStringLiteral("陳大文") : QStringLiteral("Peter Chan"),
                        QStringLiteral("20/12/2002"), QStringLiteral("123456"));

        // Where the sale receipt puts the sale's totals.
        PrintCanvas& canvas = GmPreview1->canvas();
        const double W = n.pageWidth;
        // The totals start 5 mm below the last row drawn. For example, a lastRowBottom of 12345
        // truncates to 123, which gives a y0 of 128.
        const double y0 = std::trunc(lastRowBottom / 100.0) + 5;
        // The total captions start 40 mm (Chinese) or 50 mm (English) left of the page's right
        // edge, and the amounts end 10 mm from that edge.
        const double labelX = chineseText ? W - 40 : W - 50;
        setTableTextFont(true, lineTextPoints);
        const std::pair<QString, QString> totals[] = {
            {chineseText ? QStringLiteral("總額:") : QStringLiteral("Total:"), "4000.00"},
            {chineseText ? QStringLiteral("收取:") : QStringLiteral("Receive:"), "5000.00"},
            {chineseText ? QStringLiteral("找贖:") : QStringLiteral("Change:"), "1000.00"}};
        // Each total goes 5 mm lower than the one before, so the three land at y0, y0 + 5 and y0 +
        // 10.
        double y = y0;
        for (const auto& [label, amount] : totals) {
            canvas.textOut(labelX, y, label);
            textEndingAtWholeMm(W - rightMarginMm, y, amount);
            y += 5;
        }
        setTableTextFont(false, lineTextPoints);
        // The quantity line is always shown, and the payment and staff lines follow only when
        // ticked. They share the totals' rows, starting at y0 and going down 5 mm per line.
        QStringList left = {chineseText ? QStringLiteral("總數量: 5") : QStringLiteral("Quantity: 5")};
        if (printMethod->isChecked())
            left << (chineseText ? QStringLiteral("付款方式: 現金") : QStringLiteral("Payment: Cash"));
        if (printEmployee->isChecked())
            left << (chineseText ? QStringLiteral("經手人: 李小明") : QStringLiteral("Staff: Mary Lee"));
        // On a 210 mm page this column starts at 130 mm (Chinese) or 120 mm (English).
        const double leftX = chineseText ? W - 80 : W - 90;
        for (qsizetype i = 0; i < left.size(); ++i) canvas.textOut(leftX, y0 + 5 * i, left[i]);
        endPage();
    });
}

// --- cells ---

void TReceiptForm::drawCell(PrintCanvas& canvas, const GridPrintCell& cell) {
    // Ticking the boxes option draws every cell's rules and overrides the border option. When
    // boxes are off, the text box has no outline.
    const bool boxed = printBox->isChecked();
    if (!boxed) {
        // No outline round the text box.
        QPen none(Qt::white);
        none.setStyle(Qt::NoPen);
        canvas.setPen(none);
    }
    drawCellText(canvas, cell);
    if (boxed) {
        drawCellRules(canvas, cell);
    } else if (printBorder->isChecked()) {
        // A frame round the table and a rule under the captions.
        const QRectF& box = cell.rect;
        canvas.setPen(rulePen());
        // Row 0 gets its top and bottom rules and the last table row its bottom rule. The first
        // and last printed columns get the sides, which together make the frame with the rule
        // under the captions.
        if (cell.row == 0) canvas.line(box.left(), box.top(), box.right(), box.top());
        if (cell.row == 0 || isLastTableRow(cell))
            canvas.line(box.left(), box.bottom(), box.right(), box.bottom());
        if (cell.column == firstPrintedColumn()) canvas.line(box.left(), box.top(), box.left(), box.bottom());
        if (cell.column == lastPrintedColumn())
            canvas.line(box.right(), box.top(), box.right(), box.bottom());
    }
    // Called after drawing each cell, so lastRowBottom is up to date when refreshClick places the
    // totals.
    noteLastRow(cell);
}

// Always returns true, whatever the user does in the window.
bool openReceiptSetup(QWidget* owner) {
    TReceiptForm form(owner);
    form.refreshClick();
    form.showModal();
    return true;
}

// The program links this layer whole, so the settings window's "A4  收據設定" opens this
// window from the program's start.
namespace {
// The comma expression makes the registration run when static objects are initialised, and the
// bool exists only to hold that call.
const bool receiptSetupRegistered =
    (setSetupWindowOpener(SetupWindow::a4Receipt, openReceiptSetup), true);
}
