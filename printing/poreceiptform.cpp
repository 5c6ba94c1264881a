// The purchase-order layout and page (see poreceiptform.h).
#include "globals.h"
#include "typedcursor.h"

#include "defaultlayouts.h"
#include "layoutrecord.h"
#include "poreceiptform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "layoutinput.h"
#include "ui/numbergate.h"
#include "printoutput.h"
#include "settingform.h"
#include "ui/controls.h"
#include "ui/action.h"
#include "ui/environment.h"
#include "ui/textentry.h"

namespace {

// The seven table captions, in the column order purchaseOrderDesign pairs with designWidths; the
// array is sized by columnCount, so a caption added or dropped must change both arrays together.
const char* const captions[TPOReceiptForm::columnCount] = {"貨號", "貨名", "備註",  "單位",
                                                           "單價", "數量", "總金額"};
// The code column holds a 13-digit barcode whole; the name gives up that room, so the table
// keeps its width on the page.
constexpr int designWidths[TPOReceiptForm::columnCount] = {110, 260, 60, 60, 80, 60, 80};
// The unit price on is right-aligned.
constexpr int firstAmountColumn = 4;

// The texts beside the table are written at this size, points.
constexpr double lineTextPoints = 12;
// The date, the number and the total end here, millimetres from the page's left.
constexpr double rightEdge = 195;
// The total's caption starts here.
constexpr double totalLeft = 160;
// The signature's rule runs this far above the text and beyond it on either side.
constexpr int ruleAbove = 2;
constexpr int ruleBeyond = 20;

// Builds the Design that DocumentLayoutForm's constructor lays the window out from. Caption i and
// width i go in as one column. The offset of 0 makes table column i ColWidth column i of
// gridPOReceiptSetup, which is what the header's account of the saved widths relies on.
DocumentLayoutForm::Design purchaseOrderDesign() {
    DocumentLayoutForm::Design d;
    d.caption = QStringLiteral("採購訂單設定");
    for (int c = 0; c < TPOReceiptForm::columnCount; ++c) {
        d.columnCaptions << QString::fromUtf8(captions[c]);
        d.columnWidths.push_back(designWidths[c]);
    }
    d.widthGrid = gridPOReceiptSetup;
    d.widthColumnOffset = 0;
    d.initialZoom = 60;
    d.previewCaption = QStringLiteral("更新收據");
    d.previewButtonCaption = QStringLiteral("預覽");
    d.printCaption = QStringLiteral("列印收據");
    d.printButtonCaption = QStringLiteral("列印");
    d.zoomInKey = Qt::Key_F8;
    d.zoomOutKey = Qt::Key_F9;
    d.exitKey = Qt::Key_Escape;
    d.logoScale = 1.0;
    // Columns from this index on (單價, 數量, 總金額) are right-aligned, so changing the caption order
    // must move this number too.
    d.firstAmountColumn = firstAmountColumn;
    d.textColumnVertical = Qt::AlignTop;
    return d;
}

// The two sample lines refreshClick writes into table rows 1 and 2, seven cells each in caption
// order. The first leaves its quantity empty.
const QStringList sampleLines[] = {
    {"0001", "翠鳶收銀系統軟件", "貨品備註1", "套", "2", "", "1000"},
    {"0001", "翠鳶條碼掃描器", "貨品備註1", "套", "2", "1000", "2000"},
};

// Reads a signature box as a whole number in int16 range, the width of the record's signLeft and
// signTop fields; a box that does not convert throws, and the error names label.
int signNumber(const QLineEdit* edit, const char* label) {
    return layoutWholeNumber(edit, QString::fromUtf8(label), INT16_MIN, INT16_MAX);
}

}  // namespace

// The base window is built from the design first. The signature line and the shading box are then
// added to memberPanel. Last, the design record is loaded, so every control holds a value before
// loadLayout replaces them with a stored layout.
TPOReceiptForm::TPOReceiptForm(QWidget* owner) : DocumentLayoutForm(owner, purchaseOrderDesign()) {
    zoomInAction->setCaption(QStringLiteral("放大"));
    zoomOutAction->setCaption(QStringLiteral("縮小"));
    cCancel->setToolTip(QStringLiteral("退出這個視窗"));

    sign = new QLineEdit(this);
    signLeft = new QLineEdit(this);
    signTop = new QLineEdit(this);
    // Only the two position boxes are narrowed and take lengths; the signature text box stretches
    // across the line.
    for (QLineEdit* edit : {signLeft, signTop}) {
        edit->setMaximumWidth(50);
        setNumberKind(edit, NumberKind::length);
    }
    signFoot = new QPushButton(QStringLiteral("字型"), this);
    signFoot->setAutoDefault(false);
    fixedRow = new QCheckBox(QStringLiteral("標題暗影"), this);
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("簽署:"), this));
    line->addWidget(sign, 1);
    line->addWidget(signTop);
    line->addWidget(signLeft);
    line->addWidget(signFoot);
    memberPanel->addLayout(line);
    memberPanel->addWidget(fixedRow);
    // The font button opens the dialog and redraws the sample; see signFootClick.
    connect(signFoot, &QPushButton::clicked, this, [this] { signFootClick(); });

    // The design values are filled for the printer the box currently shows, then loaded while
    // designTexts is still in scope.
    POReceiptSetup designRecord;
    zenkaBuffer designTexts;
    fillDefaultPOReceiptSetup(designRecord, designTexts, printer->currentIndex());
    loadPOReceiptSetup(designRecord);
}

TPOReceiptForm::~TPOReceiptForm() = default;

// The printer goes back to the system's default before the query. A type with no stored record
// keeps the constructor's design values. Only the first record of that type is loaded.
void TPOReceiptForm::loadLayout(int type) {
    documentType = type;
    printerChoice.chooseSystemDefault();
    dbQuery query("type=");
    int32_t wanted = type;
    query.add(wanted);
    dbCursor<POReceiptSetup> stored;
    if (stored.select(query) > 0) loadPOReceiptSetup(*stored.first());
}

// --- record and controls ---

void TPOReceiptForm::loadPOReceiptSetup(const POReceiptSetup& r) {
    loadPageLayout(r.page);
    sign->setText(QString::fromUtf8(r.sign ? r.sign : ""));
    // The window's own font is the fallback when the record's bytes are not a font.
    signFont.load(r.signFont, r.signColor, font());
    showFont(signFont, sign);
    signLeft->setText(QString::number(r.signLeft));
    signTop->setText(QString::number(r.signTop));
    fixedRow->setChecked(r.fixedRow);
}

void TPOReceiptForm::storePOReceiptSetup(POReceiptSetup& r) {
    // Every number first, so a box that does not convert leaves the record as it was.
    readPageNumbers();
    const int left = signNumber(signLeft, "簽署 橫");
    const int top = signNumber(signTop, "簽署 直");
    storePageLayout(r.page);
    // The signature text is added to the window's texts buffer, and the record gets back what add
    // returns.
    r.sign = texts->add(sign->text().toStdString());
    signFont.store(r.signFont, r.signColor);
    // The cast keeps the value whole, since signNumber already bounded it to the int16 range.
    r.signLeft = int16_t(left);
    r.signTop = int16_t(top);
    r.fixedRow = fixedRow->isChecked();
}

// Updates the first record of documentType, or inserts a fresh one. The type is written only into
// a fresh record, because a selected record already carries it. The logo is stored after the
// fields. Nothing is committed here.
void TPOReceiptForm::saveLayout() {
    dbQuery query("type=");
    int32_t type = documentType;
    query.add(type);
    dbCursor<POReceiptSetup> cursor(dbAnyCursor::dbCursorForUpdate);
    saveFirstLayoutRecord(cursor, cursor.select(query) > 0,
                          [this](POReceiptSetup& record, bool fresh) {
                              storePOReceiptSetup(record);
                              if (fresh) record.type = documentType;
                              storeLogo(logo, record.page.image);
                          });
}

void TPOReceiptForm::signFootClick() {
    // The sample is redrawn even when the dialog was cancelled.
    if (chooseFont(signFont)) showFont(signFont, sign);
    refreshClick();
}

// --- the page ---

void TPOReceiptForm::drawPage(const PageLayoutNumbers& n) {
    drawTextElements(n, title->text());
    // Both boxes are read again here, so a box that no longer converts throws before the signature
    // is drawn.
    const int left = signNumber(signLeft, "簽署 橫");
    const int top = signNumber(signTop, "簽署 直");
    // The signature and its rule are drawn only when layoutElementPrinted accepts its top.
    if (layoutElementPrinted(top)) {
        PrintCanvas& canvas = GmPreview1->canvas();
        canvas.setFont(signFont.font());
        canvas.setFontColor(signFont.color());
        canvas.textOut(left, top, sign->text());
        const int width = int(canvas.textWidth(sign->text()));
        canvas.setPen(rulePen());
        // The rule runs ruleAbove mm above the text's top. It starts ruleBeyond mm before the text
        // and ends ruleBeyond mm past it. For left 30 and a width of 25, it runs from 10 to 75, at
        // top − 2.
        canvas.line(left - ruleBeyond, top - ruleAbove, left + width + ruleBeyond, top - ruleAbove);
    }
    drawTable(n);
}

// Every number is read before the table is filled, so a bad box throws with the page untouched.
// beginPage is called with false here, where the sample passes no second argument.
void TPOReceiptForm::drawPurchaseOrder(const StringGrid& sourceGrid) {
    const PageLayoutNumbers n = readPageNumbers();
    signNumber(signLeft, "簽署 橫");
    signNumber(signTop, "簽署 直");
    fillDocumentTable(n, fixedRow->isChecked(), sourceGrid);
    beginPage(n, false);
    drawPage(n);
}

// Rows past the grid's end still go to the base class; only a row inside the grid with an empty
// column 0 ends the order.
bool TPOReceiptForm::tableLine(const StringGrid& source, int row, QStringList& cells) const {
    // An order's lines end at the first line without its first column.
    if (row < source.rowCount() && source.cell(0, row).isEmpty()) return false;
    return DocumentLayoutForm::tableLine(source, row, cells);
}

bool TPOReceiptForm::printPurchaseOrder() { return printPage(); }

bool TPOReceiptForm::refreshClick() {
    // guarded catches a box error and turns it into a message and false.
    return guarded([this] {
        const PageLayoutNumbers n = readPageNumbers();
        signNumber(signLeft, "簽署 橫");
        signNumber(signTop, "簽署 直");
        prepareTable(n, fixedRow->isChecked());
        // Row 0 holds the captions. The two sample lines go into rows 1 and 2, and only when the
        // table has more than three rows.
        if (table->rowCount() > 3)
            for (int i = 0; i < 2; ++i) table->setRowCells(i + 1, sampleLines[i]);

        beginPage(n);
        drawPage(n);

        // Where the purchase-order window puts the supplier, the date, the number and the
        // total.
        PrintCanvas& canvas = GmPreview1->canvas();
        const int left = n.tableLeft;
        const int top = n.tableTop;
        setTableTextFont(false, lineTextPoints);
        canvas.textOut(left, top - 15, QStringLiteral("客戶: ABC有限公司"));
        textEndingAtWholeMm(
            rightEdge, top - 15,
            QStringLiteral("日期: ") +
                dateText(environment().today()));
        canvas.textOut(left, top - 10, QStringLiteral("聯絡人: 陳大文"));
        textEndingAtWholeMm(rightEdge, top - 10, QStringLiteral("銷售編號: 123456"));
        setTableTextFont(true, lineTextPoints);
        // lastRowBottom is in 1/100 mm, so 12345 gives 123 mm, and the total goes 5 mm lower, at
        // 128.
        const int y = lastRowBottom / 100 + 5;
        canvas.textOut(totalLeft, y, QStringLiteral("總金額:"));
        textEndingAtWholeMm(rightEdge, y, QStringLiteral("3000.00"));
        endPage();
    });
}

// The window lives on the stack and is freed on return. loadLayout comes before refreshClick, as
// the header requires, and the result is always true.
bool openPOReceiptSetup(QWidget* owner) {
    TPOReceiptForm form(owner);
    form.loadLayout(poReceiptPurchaseOrder);
    form.refreshClick();
    form.showModal();
    return true;
}

// The program links this layer whole, so the settings window's "採購訂單設定" opens this
// window from the program's start.
namespace {
// The opener is registered while the program loads, because the initializer runs the call.
const bool poReceiptSetupRegistered =
    (setSetupWindowOpener(SetupWindow::purchaseOrder, openPOReceiptSetup), true);
}
