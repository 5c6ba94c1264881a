// The delivery-note layout and page (see deliverysetupform.h).
#include "globals.h"
#include "typedcursor.h"

#include "defaultlayouts.h"
#include "deliverysetupform.h"
#include "layoutrecord.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "big5.h"
#include "settingform.h"
#include "ui/action.h"

namespace {

// The item table: captions and design widths in pixels. The delivery window's item grid
// feeds column i from its column sourceColumns[i].
const char* const captions[TDeliverySetupForm::columnCount] = {"貨號", "貨品名稱", "數量", "金額"};
// The code column holds a 13-digit barcode whole; the name gives up that room, so the table
// keeps its width on the page.
constexpr int designWidths[TDeliverySetupForm::columnCount] = {110, 225, 60, 60};
constexpr int sourceColumns[TDeliverySetupForm::columnCount] = {1, 2, 4, 7};
// The amount column on is right-aligned.
constexpr int firstAmountColumn = 3;

// The texts beside the table are written at this size, points.
constexpr double lineTextPoints = 12;
// The receiver's signature line ends here, millimetres from the page's left.
constexpr int signatureLineEnd = 200;
// Header prefixes longer than the title's first this many Big5 bytes are cut.
constexpr std::size_t prefixBytes = 4;

DocumentLayoutForm::Design deliveryDesign() {
    DocumentLayoutForm::Design d;
    d.caption = QStringLiteral("送貨單設定");
    for (int c = 0; c < TDeliverySetupForm::columnCount; ++c) {
        d.columnCaptions << QString::fromUtf8(captions[c]);
        d.columnWidths.push_back(designWidths[c]);
    }
    d.widthGrid = gridDeliverySetup;
    d.widthColumnOffset = 1;
    d.initialZoom = 70;
    d.previewCaption = QStringLiteral("預覽");
    d.printCaption = QStringLiteral("列印");
    d.zoomInKey = Qt::Key_F6;
    d.zoomOutKey = Qt::Key_F7;
    d.exitKey = Qt::Key_Escape;
    d.helpKey = Qt::Key_F1;
    d.logoScale = 0.5;
    d.firstAmountColumn = firstAmountColumn;
    d.textColumnVertical = Qt::AlignTop;
    return d;
}

// The sample page's data.
const QStringList sampleLines[] = {
    {"0001", "翠鳶收銀系統軟件", "套", "2"},
    {"0002", "翠鳶條碼掃描器", "套", "3"},
};
const QStringList sampleAddress = {"九龍彌敦道 123 號", "翠鳶大廈", "12 樓 A 室", "香港"};

}  // namespace

TDeliverySetupForm::TDeliverySetupForm(QWidget* owner)
    : DocumentLayoutForm(owner, deliveryDesign()) {
    zoomInAction->setCaption(QStringLiteral("放大"));
    zoomOutAction->setCaption(QStringLiteral("縮小"));
    updateButton->setToolTip(QStringLiteral("預覽收據"));
    zoomInButton->setToolTip(QStringLiteral("放大"));
    zoomOutButton->setToolTip(QStringLiteral("縮小"));
    printButton->setToolTip(QStringLiteral("列印收據"));
    cCancel->setToolTip(QStringLiteral("退出這個視窗"));

    // The sample goes to the printer on the paper of the layout's page size, and the preview
    // then shows that page size again.
    printAction->onExecute([this] {
        if (!refreshClick()) return;
        printDeliveryNote();
        guarded([this] {
            const PageLayoutNumbers n = readPageNumbers();
            GmPreview1->setCustomPageSize(n.pageWidth, n.pageHeight);
        });
    });

    // The design values, then the stored layout when there is one.
    {
        DeliverySetup designRecord;
        zenkaBuffer designTexts;
        fillDefaultDeliverySetup(designRecord, designTexts, printer->currentIndex());
        loadDeliverySetup(designRecord);
    }
    dbCursor<DeliverySetup> stored;
    if (stored.select() > 0) loadDeliverySetup(*stored.first());
}

TDeliverySetupForm::~TDeliverySetupForm() = default;

// --- record and controls ---

void TDeliverySetupForm::loadDeliverySetup(const DeliverySetup& r) { loadPageLayout(r.page); }

void TDeliverySetupForm::storeDeliverySetup(DeliverySetup& r) { storePageLayout(r.page); }

void TDeliverySetupForm::saveLayout() {
    dbCursor<DeliverySetup> cursor(dbAnyCursor::dbCursorForUpdate);
    saveFirstLayoutRecord(cursor, cursor.select() > 0, [this](DeliverySetup& record, bool) {
        storeDeliverySetup(record);
        storeLogo(logo, record.page.image);
    });
}

// --- the page ---

QString TDeliverySetupForm::documentPrefix() const {
    const QString text = title->text();
    if (toBig5(text.toStdString()).size() <= prefixBytes) return QStringLiteral("送貨");
    // Whole characters only: a character cut in half would print as nonsense.
    QString prefix;
    std::size_t bytes = 0;
    for (char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        bytes += toBig5(character.toStdString()).size();
        if (bytes > prefixBytes) break;
        prefix += character;
    }
    return prefix;
}

int TDeliverySetupForm::tableRightMm(int left) const {
    int pixels = 0;
    for (int c = 0; c < table->colCount(); ++c) pixels += std::max(0, table->colWidth(c));
    return int(pixelsToMm(pixels) + left);
}

int TDeliverySetupForm::tableRightMm() const { return tableRightMm(readPageNumbers().tableLeft); }

void TDeliverySetupForm::drawSignature(int tableRight) {
    PrintCanvas& canvas = GmPreview1->canvas();
    const int bottom = lastRowBottom / 100;
    const int start = tableRight + 5;
    canvas.setPen(rulePen());
    canvas.line(start, bottom, signatureLineEnd, bottom);
    setTableTextFont(false, lineTextPoints);
    const QString caption = QStringLiteral("收貨人簽署");
    const int width = int(canvas.textWidth(caption));
    canvas.textOut(start + (signatureLineEnd - start - width) / 2, bottom + 4, caption);
}

void TDeliverySetupForm::drawDeliveryNote(const StringGrid& sourceGrid, const QString& saleDate,
                                          const QString& deliveryDate, const QString& installDate,
                                          const QString& saleNumber, const QString& deliveryNumber,
                                          int mode) {
    const PageLayoutNumbers n = readPageNumbers();
    fillDocumentTable(n, true, sourceGrid);

    beginPage(n);
    drawTextElements(n, mode == deliveryNoteMode     ? title->text()
                        : mode == depositReceiptMode ? QStringLiteral("定金收據")
                                                     : QStringLiteral("收據"));
    drawTable(n);

    PrintCanvas& canvas = GmPreview1->canvas();
    const int left = n.tableLeft;
    const int top = n.tableTop;
    const int right = tableRightMm(left);
    const QString prefix = documentPrefix();
    setTableTextFont(false, lineTextPoints);
    if (!saleNumber.isEmpty())
        canvas.textOut(left, top - 10, QStringLiteral("銷售編號: ") + saleNumber);
    canvas.textOut(left, top - 5, QStringLiteral("銷售日期: ") + saleDate);
    textEndingAt(right, top - 5, prefix + QStringLiteral("日期: ") + deliveryDate);
    canvas.textOut(right + 5, top - 10, prefix + QStringLiteral("編號: ") + deliveryNumber);
    if (!installDate.isEmpty())
        canvas.textOut(right + 5, top - 5, QStringLiteral("安裝日期: ") + installDate);
    if (mode == deliveryNoteMode) drawSignature(right);
    endPage();
}

bool TDeliverySetupForm::tableLine(const StringGrid& source, int row, QStringList& cells) const {
    if (row < 1 || row >= source.rowCount()) return false;
    cells.clear();
    for (int column : sourceColumns) cells << source.cell(column, row);
    return true;
}

bool TDeliverySetupForm::printDeliveryNote() { return printPage(); }

bool TDeliverySetupForm::refreshClick() {
    return guarded([this] {
        const PageLayoutNumbers n = readPageNumbers();
        // The caption row is shaded once the sample lines fill the table.
        const bool room = n.row + 1 > 3;
        prepareTable(n, room || table->fixedRows() > 0);
        if (room)
            for (int i = 0; i < 2; ++i) table->setRowCells(i + 1, sampleLines[i]);

        beginPage(n);
        drawTextElements(n, title->text());
        drawTable(n);

        PrintCanvas& canvas = GmPreview1->canvas();
        const int left = n.tableLeft;
        const int top = n.tableTop;
        const int right = tableRightMm(left);
        const int beside = right + 5;
        const QString prefix = documentPrefix();
        setTableTextFont(false, lineTextPoints);
        canvas.textOut(left, top - 10, QStringLiteral("銷售編號: 200400001"));
        canvas.textOut(left, top - 5, QStringLiteral("銷售日期: 20/12/2002"));
        canvas.textOut(beside, top - 10, prefix + QStringLiteral("編號: 123456"));
        canvas.textOut(beside, top - 5, prefix + QStringLiteral("日期: 200400001"));

        // Where the delivery window puts the quantity and the amounts.
        setTableTextFont(true, lineTextPoints);
        const int y = lastRowBottom / 100 + 5;
        const std::pair<QString, QString> amounts[] = {
            {prefix + QStringLiteral("數量:"), QStringLiteral("5")},
            {QStringLiteral("應收總額:"), QStringLiteral("4000.00")},
            {QStringLiteral("已收訂金:"), QStringLiteral("1000.00")},
            {QStringLiteral("應收餘額:"), QStringLiteral("3000.00")}};
        for (int i = 0; i < 4; ++i) {
            canvas.textOut(left, y + 5 * i, amounts[i].first);
            textEndingAt(left + 50, y + 5 * i, amounts[i].second);
        }

        // And the contact and the address.
        setTableTextFont(false, lineTextPoints);
        canvas.textOut(beside, top + 3, QStringLiteral("聯絡人: 陳大文"));
        canvas.textOut(beside, top + 8, QStringLiteral("聯絡電話: 2345 6789"));
        canvas.textOut(beside, top + 16, prefix + QStringLiteral("地址:"));
        for (qsizetype i = 0; i < sampleAddress.size(); ++i)
            canvas.textOut(beside, top + 21 + 5 * int(i), sampleAddress[i]);

        drawSignature(right);
        endPage();
    });
}

bool openDeliverySetup(QWidget* owner) {
    TDeliverySetupForm form(owner);
    form.refreshClick();
    form.showModal();
    return true;
}

// The program links this layer whole, so the settings window's "送貨單設定" opens this
// window from the program's start.
namespace {
const bool deliverySetupRegistered =
    (setSetupWindowOpener(SetupWindow::deliveryNote, openDeliverySetup), true);
}
