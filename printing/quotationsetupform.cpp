// The quotation layout and page (see quotationsetupform.h).
#include "globals.h"
#include "typedcursor.h"

#include "defaultlayouts.h"
#include "layoutrecord.h"
#include "quotationsetupform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "settingform.h"
#include "ui/action.h"

namespace {

const char* const captions[TQuotationSetupForm::columnCount] = {"貨號", "貨品名稱", "數量",  "單價",
                                                                "折扣", "實價",     "總金額"};
static_assert(TQuotationSetupForm::columnCount == receiptColumnCount);
// The quantity on is right-aligned.
constexpr int firstAmountColumn = 2;

// The date and the number end here, and the totals' figures; millimetres from the page's
// left.
constexpr double rightEdge = 190;
// The totals' captions end here.
constexpr double totalCaptionEdge = 160;
// The payment method and the employee start here.
constexpr double detailsLeft = 110;
// The totals are written at this size, points.
constexpr double totalPoints = 14;

DocumentLayoutForm::Design quotationDesign() {
    DocumentLayoutForm::Design d;
    d.caption = QStringLiteral("報價單設定");
    for (int c = 0; c < TQuotationSetupForm::columnCount; ++c) {
        d.columnCaptions << QString::fromUtf8(captions[c]);
        // The widths of the sale-line grid, which the quotation's table shares with the
        // A4 receipt: the first start writes these.
        d.columnWidths.push_back(receiptColumnWidths[c]);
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
    d.firstAmountColumn = firstAmountColumn;
    d.textColumnVertical = Qt::AlignVCenter;
    d.alwaysA4 = true;
    d.fixedColor = QColor(0xc0, 0xc0, 0xc0);  // silver
    return d;
}

const QStringList sampleLines[] = {
    {"0001", "翠鳶收銀系統軟件", "2", "500", "0", "500", "1000"},
    {"0002", "翠鳶條碼掃描器", "3", "1000", "0", "1000", "3000"},
};

}  // namespace

TQuotationSetupForm::TQuotationSetupForm(QWidget* owner)
    : DocumentLayoutForm(owner, quotationDesign()) {
    printMethod = new QCheckBox(QStringLiteral("列印付款"), this);
    printEmployee = new QCheckBox(QStringLiteral("列印員工"), this);
    printRemark = new QCheckBox(QStringLiteral("列印備註"), this);
    printAddress = new QCheckBox(QStringLiteral("列印地止"), this);
    attn = new QLabel(QStringLiteral("Attn字型"), this);
    attnFont = new QPushButton(QStringLiteral("字型"), this);
    attnFont->setAutoDefault(false);
    auto* options = new QHBoxLayout;
    for (QCheckBox* box : {printMethod, printEmployee, printRemark, printAddress}) {
        options->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this] { refreshClick(); });
    }
    options->addStretch();
    auto* attention = new QHBoxLayout;
    attention->addWidget(attn);
    attention->addWidget(attnFont);
    attention->addStretch();
    memberPanel->addLayout(options);
    memberPanel->addLayout(attention);
    connect(attnFont, &QPushButton::clicked, this, [this] { attnFontClick(); });

    // Column lines, the grid's frame and the captions again on a further page; the cells
    // draw the one rule under the captions themselves.
    GmGridPrint1.options =
        GridPrinter::verticalLines | GridPrinter::fixedRowPerPage | GridPrinter::border;

    // The sample goes to the printer on A4 as a quotation does.
    printAction->onExecute([this] {
        if (refreshClick()) printQuotationPage();
    });

    // The design values, then the stored layout when there is one.
    {
        QuotationSetup designRecord;
        zenkaBuffer designTexts;
        fillDefaultQuotationSetup(designRecord, designTexts, printer->currentIndex());
        loadQuotationSetup(designRecord);
    }
    dbCursor<QuotationSetup> stored;
    if (stored.select() > 0) loadQuotationSetup(*stored.first());
}

TQuotationSetupForm::~TQuotationSetupForm() = default;

// --- record and controls ---

void TQuotationSetupForm::loadQuotationSetup(const QuotationSetup& r) {
    loadPageLayout(r.page);
    printMethod->setChecked(r.printMethod);
    printEmployee->setChecked(r.printEmployee);
    printRemark->setChecked(r.printRemark);
    printAddress->setChecked(r.printAddress);
    attnSlot.load(r.attnFont, r.attnColor, font());
    showFont(attnSlot, attn);
}

void TQuotationSetupForm::storeQuotationSetup(QuotationSetup& r) {
    storePageLayout(r.page);
    r.printMethod = printMethod->isChecked();
    r.printEmployee = printEmployee->isChecked();
    r.printRemark = printRemark->isChecked();
    r.printAddress = printAddress->isChecked();
    attnSlot.store(r.attnFont, r.attnColor);
}

void TQuotationSetupForm::saveLayout() {
    dbCursor<QuotationSetup> cursor(dbAnyCursor::dbCursorForUpdate);
    saveFirstLayoutRecord(cursor, cursor.select() > 0, [this](QuotationSetup& record, bool) {
        storeQuotationSetup(record);
        storeLogo(logo, record.page.image);
    });
}

void TQuotationSetupForm::attnFontClick() {
    if (chooseFont(attnSlot)) showFont(attnSlot, attn);
    refreshClick();
}

// --- the page ---

void TQuotationSetupForm::drawPage(const PageLayoutNumbers& n, const QString& titleText,
                                   const QString& remarkHeading) {
    beginPage(n);
    drawTextElements(n, titleText);
    if (printRemark->isChecked()) drawRemarkHeading(n, remarkHeading);
    drawTable(n);
}

void TQuotationSetupForm::drawAttention(const PageLayoutNumbers& n, const QString& customer,
                                        const QString& telephoneFax, const QString& dateText,
                                        const QString& numberText) {
    PrintCanvas& canvas = GmPreview1->canvas();
    canvas.setFont(attnSlot.font());
    canvas.setFontColor(attnSlot.color());
    canvas.textOut(n.tableLeft, n.tableTop - 10, QStringLiteral("致: ") + customer);
    canvas.textOut(n.tableLeft, n.tableTop - 5, QStringLiteral("Tel/Fax: ") + telephoneFax);
    textEndingAtWholeMm(rightEdge, n.tableTop - 10, QStringLiteral("日期: ") + dateText);
    textEndingAtWholeMm(rightEdge, n.tableTop - 5, QStringLiteral("報價編號: ") + numberText);
}

void TQuotationSetupForm::drawQuotationPage(const StringGrid& sourceGrid, const QString& customer,
                                            const QString& telephoneFax, const QString& dateText,
                                            const QString& numberText, bool cancelled) {
    const PageLayoutNumbers n = readPageNumbers();
    // A printed quotation's captions are not shaded; only the sample shows the shading.
    fillDocumentTable(n, false, sourceGrid);
    drawPage(n, cancelled ? title->text() + QStringLiteral(" (Cancelled)") : title->text(),
             QStringLiteral(" *** 備註 ***"));
    drawAttention(n, customer, telephoneFax, dateText, numberText);
    endPage();
}

bool TQuotationSetupForm::printQuotationPage() {
    const bool printed = printPage();
    guarded([this] {
        const PageLayoutNumbers n = readPageNumbers();
        GmPreview1->setCustomPageSize(n.pageWidth, n.pageHeight);
    });
    return printed;
}

bool TQuotationSetupForm::refreshClick() {
    return guarded([this] {
        const PageLayoutNumbers n = readPageNumbers();
        prepareTable(n, true);
        if (table->rowCount() > 3)
            for (int i = 0; i < 2; ++i) table->setRowCells(i + 1, sampleLines[i]);
        drawPage(n, title->text(), QStringLiteral(" *** Remark ***"));

        // Where the quotation window puts the customer's address.
        PrintCanvas& canvas = GmPreview1->canvas();
        const int left = n.tableLeft;
        const int top = n.tableTop;
        canvas.setFont(attnSlot.font());
        canvas.setFontColor(attnSlot.color());
        if (printAddress->isChecked()) {
            canvas.textOut(left, top - 35, QStringLiteral("Quotation Name:"));
            for (int i = 1; i <= 4; ++i)
                canvas.textOut(left, top - 35 + 5 * i, QStringLiteral("Address %1").arg(i));
        }
        drawAttention(n, QStringLiteral("陳大文"), QString(), QStringLiteral("20/12/2002"),
                      QStringLiteral("123456"));

        // And the totals, the payment method and the employee.
        setTableTextFont(true, totalPoints);
        const int y = lastRowBottom / 100 + 5;
        textEndingAtWholeMm(totalCaptionEdge, y, QStringLiteral("數量:"));
        textEndingAtWholeMm(rightEdge, y, QStringLiteral("3"));
        textEndingAtWholeMm(totalCaptionEdge, y + 7, QStringLiteral("總額:"));
        textEndingAtWholeMm(rightEdge, y + 7, QStringLiteral("4000.00"));
        setTableTextFont(false, totalPoints);
        int detailTop = y + 7 + 5;
        if (printMethod->isChecked()) {
            canvas.textOut(detailsLeft, detailTop, QStringLiteral("付款方式: Cash"));
            detailTop += 5;
        }
        if (printEmployee->isChecked())
            canvas.textOut(detailsLeft, detailTop, QStringLiteral("負責員工: 李小明"));
        endPage();
    });
}

// --- cells ---

void TQuotationSetupForm::drawCell(PrintCanvas& canvas, const GridPrintCell& cell) {
    // No outline round the text box: the grid printer draws the column lines and the frame.
    QPen none(Qt::white);
    none.setStyle(Qt::NoPen);
    canvas.setPen(none);
    canvas.setFont(elementFont(tableElement).font());
    drawCellText(canvas, cell);
    // The one rule between the captions and the lines.
    if (cell.row == 1) {
        canvas.setPen(rulePen());
        canvas.line(cell.rect.left(), cell.rect.top(), cell.rect.right(), cell.rect.top());
    }
    noteLastRow(cell);
}

bool openQuotationSetup(QWidget* owner) {
    TQuotationSetupForm form(owner);
    form.refreshClick();
    form.showModal();
    return true;
}

// The program links this layer whole, so the settings window's "報價單設定" opens this
// window from the program's start.
namespace {
const bool quotationSetupRegistered =
    (setSetupWindowOpener(SetupWindow::quotation, openQuotationSetup), true);
}
