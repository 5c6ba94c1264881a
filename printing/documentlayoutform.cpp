// The frame of the document layout windows (see documentlayoutform.h).
#include "globals.h"
#include "layouts.h"
#include "typedcursor.h"

#include "documentlayoutform.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "layoutinput.h"
#include "printoutput.h"
#include "printstringgrid.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/environment.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

namespace {

// storePageLayout stores positions and heights as int16_t, so the boxes are read within that
// range.
constexpr int int16Low = INT16_MIN;
constexpr int int16High = INT16_MAX;
// storePageLayout casts row to int8_t, which allows at most 127 table rows.
constexpr int mostRowsPerPage = INT8_MAX;  // row is one signed byte
// The largest paper side a layout is drawn on, millimetres.
constexpr double largestPaper = 2000;
// zoomInClick caps the zoom at this value.
constexpr int maximumZoom = 200;
constexpr int zoomStep = 10;
// Memo lines are this far apart, millimetres.
constexpr int memoLineMm = 4;

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// The shortest text that reads back as the same float (145, 297, 210.5).
QString floatText(float value) {
    // std::to_chars with no format writes the shortest form that reads back as the same float. 32
    // chars hold any float.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QStringList memoLines(const QPlainTextEdit* memo) {
    // Gives one entry per line. An empty memo still gives one empty line, which remarkLineTop
    // counts.
    return memo->toPlainText().split(QLatin1Char('\n'));
}

QString recordText(const char* value) {
    // A null record field reads as empty. CRLF becomes LF, so a memo line keeps no trailing
    // carriage return when memoLines splits it.
    QString text = QString::fromUtf8(value ? value : "");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// The item table as the grid printer reads it, its fixed row filled in the member's colour.
class LayoutTableSource : public StringGridPrintSource {
  public:
    LayoutTableSource(const StringGrid& grid, const QColor& fixed)
        : StringGridPrintSource(grid), fixed(fixed) {}
    // An invalid design colour, such as a default QColor, falls back to the grid source's own
    // colour.
    QColor fixedColor() const override {
        return fixed.isValid() ? fixed : StringGridPrintSource::fixedColor();
    }

  private:
    QColor fixed;
};

QLineEdit* numberEdit(QWidget* parent, NumberKind kind) { return layoutNumberEdit(parent, kind, 50); }

}  // namespace

bool isA4PageText(const QString& heightText, const QString& widthText) {
    // Only the exact text matches: "297.0" or " 297" is not A4. The height is the first argument.
    return heightText == QLatin1String("297") && widthText == QLatin1String("210");
}

// --- construction ---

DocumentLayoutForm::DocumentLayoutForm(QWidget* owner, const Design& design)
    : Form(owner), design(design), texts(std::make_unique<zenkaBuffer>()) {
    setWindowTitle(design.caption);
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(800, 600);
    maximizeOnSmallScreen(*this);

    auto button = [this](const QString& caption, const QString& hint = {}) {
        auto* b = new QPushButton(caption, this);
        if (!hint.isEmpty()) b->setToolTip(hint);
        b->setAutoDefault(false);
        return b;
    };
    auto memo = [this] {
        auto* m = new QPlainTextEdit(this);
        m->setMaximumHeight(60);
        // No wrapping, so each line on screen is one of the lines drawLines prints memoLineMm
        // apart.
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        return m;
    };

    chinese = new QLineEdit(this);
    chineseLeft = numberEdit(this, NumberKind::length);
    chineseTop = numberEdit(this, NumberKind::length);
    english = new QLineEdit(this);
    englishLeft = numberEdit(this, NumberKind::length);
    englishTop = numberEdit(this, NumberKind::length);
    address = memo();
    addressLeft = numberEdit(this, NumberKind::length);
    addressTop = numberEdit(this, NumberKind::length);
    foot = memo();
    footLeft = numberEdit(this, NumberKind::length);
    footTop = numberEdit(this, NumberKind::length);
    title = new QLineEdit(this);
    titleLeft = numberEdit(this, NumberKind::length);
    titleTop = numberEdit(this, NumberKind::length);
    image = new QLabel(this);
    image->setFixedSize(80, 40);
    image->setFrameShape(QFrame::Box);
    image->setAlignment(Qt::AlignCenter);
    imageLeft = numberEdit(this, NumberKind::length);
    imageTop = numberEdit(this, NumberKind::length);
    pageHeight = numberEdit(this, NumberKind::length);
    pageWidth = numberEdit(this, NumberKind::length);
    printer = new QComboBox(this);
    tableLeft = numberEdit(this, NumberKind::length);
    tableTop = numberEdit(this, NumberKind::length);
    row = numberEdit(this, NumberKind::count);
    tableHeight = numberEdit(this, NumberKind::length);
    tableView = new StringGridView(this);
    // table points into tableView's grid, which lives as long as the view, a child of this window.
    table = &tableView->grid();
    tableView->setMaximumHeight(90);

    chineseFont = button(QStringLiteral("字型"));
    englishFont = button(QStringLiteral("字型"));
    addressFont = button(QStringLiteral("字型"));
    footFont = button(QStringLiteral("字型"));
    titleFont = button(QStringLiteral("字型"));
    tableFont = button(QStringLiteral("字型"));
    imageButton = button(QStringLiteral("加入"), QStringLiteral("加入圖案"));
    deleteImageButton = button(QStringLiteral("刪除"), QStringLiteral("刪除圖案"));

    updateButton = button(QString());
    zoomInButton = button(QString());
    zoomOutButton = button(QString());
    printButton = button(QString());
    cCancel = button(QString());
    helpButton = button(QString());
    // Each Action is bound to its button, and the design supplies the caption and key.
    updateAction = new Action(this, design.previewCaption, design.previewKey);
    zoomInAction = new Action(this, QStringLiteral("大"), design.zoomInKey);
    zoomOutAction = new Action(this, QStringLiteral("小"), design.zoomOutKey);
    printAction = new Action(this, design.printCaption, design.printKey);
    exitAction = new Action(this, design.exitCaption, design.exitKey);
    helpAction = new Action(this, design.helpCaption, design.helpKey);
    updateAction->bind(updateButton);
    zoomInAction->bind(zoomInButton);
    zoomOutAction->bind(zoomOutButton);
    printAction->bind(printButton);
    exitAction->bind(cCancel);
    helpAction->bind(helpButton);
    // A non-empty design caption is set after bind, so it is the last text the button receives.
    if (!design.previewButtonCaption.isEmpty()) updateButton->setText(design.previewButtonCaption);
    if (!design.printButtonCaption.isEmpty()) printButton->setText(design.printButtonCaption);

    // --- the window: the groups on the left, the commands, the page and the table right ---
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };

    auto* placeBox = new QGroupBox(QStringLiteral("位置設定"), this);
    auto* place = new QGridLayout(placeBox);
    place->addWidget(label("直(mm)"), 0, 2);
    place->addWidget(label("橫(mm)"), 0, 3);
    // r is the grid row that element fills next. The image rows follow the five text elements.
    int r = 1;
    auto element = [&](const char* caption, QWidget* text, QLineEdit* top, QLineEdit* left,
                       QPushButton* fontButton) {
        // The columns follow the header row: column 2 is 直 (top) and column 3 is 橫 (left), so each
        // call passes top before left.
        place->addWidget(label(caption), r, 0, Qt::AlignRight | Qt::AlignTop);
        place->addWidget(text, r, 1);
        place->addWidget(top, r, 2, Qt::AlignTop);
        place->addWidget(left, r, 3, Qt::AlignTop);
        place->addWidget(fontButton, r, 4, Qt::AlignTop);
        ++r;
    };
    element("公司名稱 (中):", chinese, chineseTop, chineseLeft, chineseFont);
    element("公司名稱 (英):", english, englishTop, englishLeft, englishFont);
    element("地址:", address, addressTop, addressLeft, addressFont);
    element("尾部:", foot, footTop, footLeft, footFont);
    element("標題:", title, titleTop, titleLeft, titleFont);
    place->addWidget(label("圖案:"), r, 0, Qt::AlignRight | Qt::AlignTop);
    // The image preview spans two rows, beside the add and delete buttons at r and r + 1.
    place->addWidget(image, r, 1, 2, 1, Qt::AlignLeft);
    auto* imageBoxes = new QGridLayout;
    imageBoxes->addWidget(label("直:"), 0, 0);
    imageBoxes->addWidget(imageTop, 0, 1);
    imageBoxes->addWidget(label("橫:"), 1, 0);
    imageBoxes->addWidget(imageLeft, 1, 1);
    place->addLayout(imageBoxes, r, 2, 2, 2);
    place->addWidget(imageButton, r, 4);
    place->addWidget(deleteImageButton, r + 1, 4);

    // Two captioned boxes side by side on one line of a group.
    auto boxPair = [&](QGridLayout* grid, int line, const char* firstCaption, QWidget* first,
                       const char* secondCaption, QWidget* second) {
        grid->addWidget(label(firstCaption), line, 0, Qt::AlignRight);
        grid->addWidget(first, line, 1);
        grid->addWidget(label(secondCaption), line, 2, Qt::AlignRight);
        grid->addWidget(second, line, 3);
    };
    auto* paperBox = new QGroupBox(QStringLiteral("紙張設定"), this);
    auto* paper = new QGridLayout(paperBox);
    boxPair(paper, 0, "高度:", pageHeight, "寬度:", pageWidth);
    paper->addWidget(label("(mm)"), 0, 4);
    paper->addWidget(label("列印機:"), 1, 0, Qt::AlignRight);
    paper->addWidget(printer, 1, 1, 1, 4);

    auto* tableBox = new QGroupBox(QStringLiteral("表格設定"), this);
    auto* tableBoxes = new QGridLayout(tableBox);
    boxPair(tableBoxes, 0, "直(mm):", tableTop, "橫(mm):", tableLeft);
    boxPair(tableBoxes, 1, "行數:", row, "行高:", tableHeight);
    tableBoxes->addWidget(tableFont, 0, 4);

    auto* groups = new QWidget;
    QVBoxLayout* left = tightGroupColumn(groups, {place, paper, tableBoxes});
    left->addWidget(placeBox);
    left->addWidget(paperBox);
    left->addWidget(tableBox);
    memberPanel = new QVBoxLayout;
    left->addLayout(memberPanel);
    left->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(groups);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(380);

    GmPreview1 = new PrintPreview(this);
    auto* commands = new QHBoxLayout;
    for (QPushButton* b : {updateButton, zoomInButton, zoomOutButton, printButton, helpButton,
                           cCancel})
        commands->addWidget(b);
    commands->addStretch();
    auto* right = new QVBoxLayout;
    right->addLayout(commands);
    right->addWidget(GmPreview1, 1);
    right->addWidget(tableView);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(scroll);
    layout->addLayout(right, 1);

    // --- handlers ---
    updateAction->onExecute([this] { refreshClick(); });
    zoomInAction->onExecute([this] { zoomInClick(); });
    zoomOutAction->onExecute([this] { zoomOutClick(); });
    // Prints only when the refresh drew without a box error, so the printed page matches the
    // boxes.
    printAction->onExecute([this] {
        if (refreshClick()) printPage();
    });
    exitAction->onExecute([this] { close(); });
    helpAction->onExecute([this] { helpClick(); });
    const std::pair<QPushButton*, Element> fontButtons[] = {
        {chineseFont, chineseElement}, {englishFont, englishElement},
        {addressFont, addressElement}, {footFont, footElement},
        {titleFont, titleElement},     {tableFont, tableElement}};
    // e is copied into the lambda by name because a structured binding cannot be captured directly
    // before C++20.
    for (auto [b, e] : fontButtons)
        connect(b, &QPushButton::clicked, this, [this, e = e] { fontButtonClick(e); });
    connect(imageButton, &QPushButton::clicked, this, [this] { imageButtonClick(); });
    connect(deleteImageButton, &QPushButton::clicked, this, [this] { deleteImageButtonClick(); });

    // --- the page engine ---
    GmPreview1->setMargins(QMarginsF(0, 0, 0, 0));
    GmPreview1->setZoom(design.initialZoom);
    GmPreview1->setZoomStep(zoomStep);
    // The grid printer hands every cell it lays out back to drawCell.
    GmGridPrint1.drawCell = [this](PrintCanvas& canvas, const GridPrintCell& cell) {
        drawCell(canvas, cell);
    };

    // The table with its captions and widths.
    table->setColCount(int(design.columnCaptions.size()));
    // The table starts as its caption row alone; prepareTable adds the body rows for each page.
    table->setRowCount(1);
    table->setRowCells(0, design.columnCaptions);
    for (int c = 0; c < table->colCount(); ++c)
        table->setColWidth(c, c < int(design.columnWidths.size()) ? design.columnWidths[c] : 64);
    // Stored widths replace the design widths. When nothing is stored yet, the design widths are
    // written instead.
    applyColumnWidths();

    printerChoice.attach(printer);
    setLogo(QImage());
}

DocumentLayoutForm::~DocumentLayoutForm() = default;

void DocumentLayoutForm::applyColumnWidths() {
    dbQuery query("type=");
    int32_t grid = design.widthGrid;
    query.add(grid);
    dbCursor<ColWidth> widths;
    // Stored columns are numbered from widthColumnOffset, and rows whose column falls outside the
    // table are ignored. The early return leaves stored rows as they are.
    if (widths.select(query) > 0) {
        do {
            const ColWidth* w = widths.get();
            const int column = w->col - design.widthColumnOffset;
            if (column >= 0 && column < table->colCount()) table->setColWidth(column, w->width);
        } while (widths.next());
        return;
    }
    auto add = [&](int column, int width) {
        ColWidth w;
        w.type = design.widthGrid;
        w.col = int8_t(column);
        w.width = int16_t(width);
        insert(w);
    };
    // Column 0 of the sale-item grids these tables mirror is their hidden identifier column.
    if (design.widthColumnOffset == 1) add(0, 1);
    for (int c = 0; c < table->colCount(); ++c)
        add(c + design.widthColumnOffset, table->colWidth(c));
}

void DocumentLayoutForm::saveColumnWidths() {
    dbQuery query("type=");
    int32_t grid = design.widthGrid;
    query.add(grid);
    dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
    // Only existing rows are updated. applyColumnWidths inserts them when the window is built;
    // without them no width is stored.
    if (widths.select(query) == 0) return;
    do {
        ColWidth* w = widths.get();
        const int column = w->col - design.widthColumnOffset;
        if (column < 0 || column >= table->colCount()) continue;
        // A negative width stores 0, and a width above 32767 stores 32767.
        w->width = int16_t(std::clamp(table->colWidth(column), 0, int16High));
        widths.update();
    } while (widths.next());
}

// --- record and controls ---

PageLayoutNumbers DocumentLayoutForm::readPageNumbers() const {
    // Each box is converted with the label that an error names. The first box that fails stops the
    // read, so the reading order decides which box is reported.
    auto whole = [](const QLineEdit* edit, const char* label) {
        return layoutWholeNumber(edit, QString::fromUtf8(label), int16Low, int16High);
    };
    PageLayoutNumbers n;
    n.chineseTop = whole(chineseTop, "公司名稱 (中) 直");
    n.chineseLeft = whole(chineseLeft, "公司名稱 (中) 橫");
    n.englishTop = whole(englishTop, "公司名稱 (英) 直");
    n.englishLeft = whole(englishLeft, "公司名稱 (英) 橫");
    n.addressTop = whole(addressTop, "地址 直");
    n.addressLeft = whole(addressLeft, "地址 橫");
    n.footTop = whole(footTop, "尾部 直");
    n.footLeft = whole(footLeft, "尾部 橫");
    n.titleTop = whole(titleTop, "標題 直");
    n.titleLeft = whole(titleLeft, "標題 橫");
    n.imageTop = whole(imageTop, "圖案 直");
    n.imageLeft = whole(imageLeft, "圖案 橫");
    // The paper sides are positive reals up to 2000 mm; every other value is a whole number.
    n.pageHeight = layoutPositiveReal(pageHeight, QStringLiteral("紙張高度"), largestPaper);
    n.pageWidth = layoutPositiveReal(pageWidth, QStringLiteral("紙張寬度"), largestPaper);
    n.tableTop = whole(tableTop, "表格 直");
    n.tableLeft = whole(tableLeft, "表格 橫");
    // At least one row, so rowsThatFit and fillDocumentTable always have a body row.
    n.row = layoutWholeNumber(row, QStringLiteral("行數"), 1, mostRowsPerPage);
    n.tableHeight = layoutWholeNumber(tableHeight, QStringLiteral("行高"), 1, int16High);
    return n;
}

void DocumentLayoutForm::loadPageLayout(const PageLayout& r) {
    auto number = [](QLineEdit* edit, long value) { edit->setText(QString::number(value)); };
    // floatText shows a stored 210.5 as "210.5", and layoutPositiveReal reads it back as the same
    // value.
    pageHeight->setText(floatText(r.pageHeight));
    pageWidth->setText(floatText(r.pageWidth));
    number(chineseLeft, r.chineseLeft);
    number(chineseTop, r.chineseTop);
    number(englishLeft, r.englishLeft);
    number(englishTop, r.englishTop);
    number(addressLeft, r.addressLeft);
    number(addressTop, r.addressTop);
    number(footLeft, r.footLeft);
    number(footTop, r.footTop);
    number(titleLeft, r.titleLeft);
    number(titleTop, r.titleTop);
    number(tableLeft, r.tableLeft);
    number(tableTop, r.tableTop);
    number(row, r.row);
    number(tableHeight, r.tableHeight);
    number(imageLeft, r.imageLeft);
    number(imageTop, r.imageTop);

    // Each font slot loads from the record's bytes and colour, then shows on its control.
    auto loadFont = [this](Element element, const dbArray<signed char>& bytes, int32_t color) {
        fonts[element].load(bytes, color, font());
        applyFont(element);
    };
    loadFont(chineseElement, r.chineseFont, r.chineseColor);
    loadFont(englishElement, r.englishFont, r.englishColor);
    loadFont(addressElement, r.addressFont, r.addressColor);
    loadFont(footElement, r.footFont, r.footColor);
    loadFont(titleElement, r.titleFont, r.titleColor);
    loadFont(tableElement, r.tableFont, r.tableColor);

    chinese->setText(recordText(r.chinese));
    english->setText(recordText(r.english));
    title->setText(recordText(r.title));
    address->setPlainText(recordText(r.address));
    foot->setPlainText(recordText(r.foot));

    // Shows the record's logo, or clears it when logoFromRecord gives a null image.
    setLogo(logoFromRecord(r.image));
    printerChoice.load(r.printerName, r.printer);
}

void DocumentLayoutForm::storePageLayout(PageLayout& r) {
    // All numbers are read first, so a box that does not convert throws before any field of r is
    // written. The casts below stay in range because readPageNumbers checked each bound.
    const PageLayoutNumbers n = readPageNumbers();
    r.pageHeight = static_cast<float>(n.pageHeight);
    r.pageWidth = static_cast<float>(n.pageWidth);
    r.chineseLeft = int16_t(n.chineseLeft);
    r.chineseTop = int16_t(n.chineseTop);
    r.englishLeft = int16_t(n.englishLeft);
    r.englishTop = int16_t(n.englishTop);
    r.addressLeft = int16_t(n.addressLeft);
    r.addressTop = int16_t(n.addressTop);
    r.footLeft = int16_t(n.footLeft);
    r.footTop = int16_t(n.footTop);
    r.titleLeft = int16_t(n.titleLeft);
    r.titleTop = int16_t(n.titleTop);
    r.tableLeft = int16_t(n.tableLeft);
    r.tableTop = int16_t(n.tableTop);
    r.row = int8_t(n.row);
    r.tableHeight = int16_t(n.tableHeight);
    r.imageLeft = int16_t(n.imageLeft);
    r.imageTop = int16_t(n.imageTop);

    fonts[chineseElement].store(r.chineseFont, r.chineseColor);
    fonts[englishElement].store(r.englishFont, r.englishColor);
    fonts[addressElement].store(r.addressFont, r.addressColor);
    fonts[footElement].store(r.footFont, r.footColor);
    fonts[titleElement].store(r.titleFont, r.titleColor);
    fonts[tableElement].store(r.tableFont, r.tableColor);

    // The record's text fields take what texts->add returns, from this window's buffer, which is
    // reset before the new texts are added.
    texts->reset();
    r.chinese = texts->add(chinese->text().toStdString());
    r.english = texts->add(english->text().toStdString());
    r.title = texts->add(title->text().toStdString());
    r.address = texts->add(address->toPlainText().toStdString());
    r.foot = texts->add(foot->toPlainText().toStdString());
    r.printerName = texts->add(printerChoice.name().toStdString());
    // The printer is saved both by name and by index, as loadPageLayout reads it back.
    r.printer = printerChoice.index();
}

// --- fonts and the logo ---

void DocumentLayoutForm::showFont(const LayoutFont& slot, QWidget* control) {
    control->setFont(slot.font());
    QPalette palette = control->palette();
    // The text colour goes through the palette's Text role.
    palette.setColor(QPalette::Text, slot.color());
    control->setPalette(palette);
}

void DocumentLayoutForm::applyFont(Element element) {
    const LayoutFont& slot = fonts[element];
    // The table's font goes to the grid itself rather than to an edit control.
    if (element == tableElement) {
        table->setFont(slot.font());
        table->setFontColor(slot.color());
        return;
    }
    // Any element other than the first four maps to the title box.
    showFont(slot, element == chineseElement   ? static_cast<QWidget*>(chinese)
                   : element == englishElement ? static_cast<QWidget*>(english)
                   : element == addressElement ? static_cast<QWidget*>(address)
                   : element == footElement    ? static_cast<QWidget*>(foot)
                                               : static_cast<QWidget*>(title));
}

bool DocumentLayoutForm::chooseFont(LayoutFont& slot) { return chooseLayoutFont(this, slot); }

void DocumentLayoutForm::fontButtonClick(Element element) {
    // The page is redrawn even when chooseFont returns false.
    if (chooseFont(fonts[element])) applyFont(element);
    refreshClick();
}

void DocumentLayoutForm::setLogo(const QImage& picture) {
    // logo keeps the full picture for printing. The label shows only a copy stretched to its 80 by
    // 40 size, with the aspect ratio ignored.
    logo = picture;
    if (logo.isNull()) {
        image->clear();
    } else {
        image->setPixmap(QPixmap::fromImage(logo).scaled(image->size(), Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation));
    }
}

void DocumentLayoutForm::imageButtonClick() {
    // When the chooser gives no image, the current logo stays.
    if (const std::optional<QImage> picture = chooseLogoFile(this)) setLogo(*picture);
    refreshClick();
}

void DocumentLayoutForm::deleteImageButtonClick() {
    setLogo(QImage());
    refreshClick();
}

// --- drawing ---

void DocumentLayoutForm::prepareTable(const PageLayoutNumbers& n, bool fixedCaption) {
    table->setFixedRows(0);
    // Row 0 keeps its captions, and rows 1 to n.row are cleared, so n.row 3 gives 4 rows.
    table->setRowCount(n.row + 1);
    for (int r = 1; r < table->rowCount(); ++r) table->setRowCells(r, {});
    table->setFixedCols(0);
    table->setFixedRows(fixedCaption ? 1 : 0);
    // Every row starts at the layout's row height in pixels; the grid printer may grow rows for
    // long texts.
    table->setDefaultRowHeight(n.tableHeight);
}

void DocumentLayoutForm::beginPage(const PageLayoutNumbers& n, bool batch) {
    // A batch holds the preview's updates until endPage.
    if (batch) {
        GmPreview1->beginUpdate();
        inBatch = true;
    }
    // The page is sized before it is cleared, and the logo is drawn first, so later text lies over
    // it.
    GmPreview1->setCustomPageSize(n.pageWidth, n.pageHeight);
    GmPreview1->clear();
    if (!logo.isNull())
        GmPreview1->canvas().drawPicture(n.imageLeft, n.imageTop, logo, design.logoScale);
}

void DocumentLayoutForm::drawLines(Element element, int left, int top, const QStringList& lines) {
    drawLines(fonts[element], left, top, lines);
}

void DocumentLayoutForm::drawLines(const LayoutFont& slot, int left, int top,
                                   const QStringList& lines) {
    // An element whose top layoutElementPrinted rejects is not drawn at all.
    if (!layoutElementPrinted(top)) return;
    PrintCanvas& canvas = GmPreview1->canvas();
    canvas.setFont(slot.font());
    canvas.setFontColor(slot.color());
    // Line i is drawn memoLineMm·i below top, so the third address line under a top of 40 goes at
    // 48.
    for (qsizetype i = 0; i < lines.size(); ++i)
        canvas.textOut(left, top + memoLineMm * int(i), lines[i]);
}

void DocumentLayoutForm::drawTextElements(const PageLayoutNumbers& n, const QString& titleText) {
    drawLines(chineseElement, n.chineseLeft, n.chineseTop, {chinese->text()});
    drawLines(englishElement, n.englishLeft, n.englishTop, {english->text()});
    drawLines(addressElement, n.addressLeft, n.addressTop, memoLines(address));
    drawLines(footElement, n.footLeft, n.footTop, memoLines(foot));
    drawLines(titleElement, n.titleLeft, n.titleTop, {titleText});
}

void DocumentLayoutForm::useTableFont() {
    // The caption row takes the same font as the body.
    const LayoutFont& tableFontSlot = fonts[tableElement];
    GmGridPrint1.font = tableFontSlot.font();
    GmGridPrint1.fixedFont = tableFontSlot.font();
    GmGridPrint1.fontColor = tableFontSlot.color();
}

bool DocumentLayoutForm::tableLine(const StringGrid& source, int row, QStringList& cells) const {
    // Source row 0 holds captions and is skipped, as is source column 0: table column c takes
    // source column c + 1. false ends the fill.
    if (row < 1 || row >= source.rowCount()) return false;
    cells.clear();
    for (int c = 0; c < table->colCount(); ++c) cells << source.cell(c + 1, row);
    return true;
}

int DocumentLayoutForm::rowsThatFit(const PageLayoutNumbers& n) {
    useTableFont();
    // Gets the height of every current table row in millimetres, caption first, as the grid
    // printer would lay them out.
    const std::vector<double> heights =
        GmGridPrint1.rowHeights(GmPreview1->canvas(), LayoutTableSource(*table, design.fixedColor));
    const double captionBottom = n.tableTop + heights[0];
    // The body may use n.row rows of the design height. The epsilon keeps a table that exactly
    // fills that space from losing its last row to rounding.
    const double limit = captionBottom + n.row * pixelsToMm(n.tableHeight) + 1e-6;
    double bottom = captionBottom + heights[1];
    // The first row is kept even when it alone passes the limit. Example: with n.row 3 and rows
    // grown to 1.5 design heights, row 2 ends at exactly 3 heights and fits, while row 3 would end
    // at 4.5, so the count stops at 2.
    int rows = 1;
    while (rows < n.row && bottom + heights[rows + 1] <= limit) bottom += heights[++rows];
    return rows;
}

int DocumentLayoutForm::fillDocumentTable(const PageLayoutNumbers& n, bool fixedCaption,
                                          const StringGrid& source, int first) {
    prepareTable(n, fixedCaption);
    int lines = 0;
    QStringList cells;
    // Fills up to n.row lines starting at source row first, stopping when tableLine has no more.
    while (lines < n.row && tableLine(source, first + lines, cells))
        table->setRowCells(++lines, cells);
    // Measured after filling, so rows grown by the actual texts count.
    const int rows = rowsThatFit(n);
    // Rows that do not fit are dropped, and their lines wait for the next page.
    if (rows < n.row) table->setRowCount(rows + 1);
    // Returns the lines placed on this page. This is fewer than n.row on the last page or when
    // grown rows leave no room.
    return std::min(lines, rows);
}

std::vector<int> DocumentLayoutForm::documentPages(const StringGrid& source) {
    const PageLayoutNumbers n = readPageNumbers();
    std::vector<int> pages;
    QStringList cells;
    // Each page holds at least one line, since a line exists and rowsThatFit keeps one row, so
    // first always advances. Five lines at two per page give {2, 2, 1}. The table is left holding
    // the last page.
    for (int first = 1; tableLine(source, first, cells); first += pages.back())
        pages.push_back(fillDocumentTable(n, false, source, first));
    return pages;
}

void DocumentLayoutForm::drawTable(const PageLayoutNumbers& n) {
    // The table's corner is kept for callers that write their own block beside the table.
    // lastRowBottom is in hundredths of a millimetre.
    tableLeftMm = n.tableLeft;
    tableTopMm = n.tableTop;
    useTableFont();
    // Where the caller's texts go should the last row never reach the cell drawing.
    lastRowBottom = n.tableTop * 100;
    LayoutTableSource source(*table, design.fixedColor);
    // Cells reach drawCell during this call, and drawCell updates lastRowBottom.
    GmGridPrint1.print(*GmPreview1, source, n.tableLeft, n.tableTop);
}

void DocumentLayoutForm::endPage() {
    // Ends only a batch that beginPage began. Without one it does nothing, so guarded can call it
    // after any failure.
    if (!inBatch) return;
    inBatch = false;
    GmPreview1->endUpdate();
}

double DocumentLayoutForm::remarkLineTop(int line) const {
    // Reads the foot's top directly, so it throws LayoutInputError when that box does not convert.
    const int top = layoutWholeNumber(footTop, QStringLiteral("尾部 直"), int16Low, int16High);
    return top + double(memoLineMm) * (int(memoLines(foot).size()) + line + 1);
}

void DocumentLayoutForm::drawRemarkHeading(const PageLayoutNumbers& n, const QString& heading) {
    // Skipped along with the foot when layoutElementPrinted rejects the foot's top.
    if (!layoutElementPrinted(n.footTop)) return;
    drawLines(footElement, n.footLeft, n.footTop + memoLineMm * int(memoLines(foot).size()),
              {heading});
}

void DocumentLayoutForm::setTableTextFont(bool bold, double points) {
    const LayoutFont& slot = fonts[tableElement];
    // Uses the table font's family and colour at the given size, keeping only boldness from the
    // caller; italic, underline and strike-out are always off.
    QFont plain = slot.font();
    plain.setBold(bold);
    plain.setItalic(false);
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    PrintCanvas& canvas = GmPreview1->canvas();
    canvas.setFont(plain);
    canvas.setFontSize(points);
    canvas.setFontColor(slot.color());
}

void DocumentLayoutForm::textEndingAt(double right, double y, const QString& text) {
    PrintCanvas& canvas = GmPreview1->canvas();
    // right minus the width puts the text's end at right.
    canvas.textOut(right - canvas.textWidth(text), y, text);
}

void DocumentLayoutForm::textEndingAtWholeMm(double right, double y, const QString& text) {
    PrintCanvas& canvas = GmPreview1->canvas();
    // The width is truncated, so the text can end up to one unit past right: a width of 23.7 at
    // right 100 starts at 77, not 76.3.
    canvas.textOut(right - std::trunc(canvas.textWidth(text)), y, text);
}

// One pixel wide, expressed in millimetres.
QPen DocumentLayoutForm::rulePen() { return QPen(Qt::black, pixelsToMm(1), Qt::SolidLine); }

bool DocumentLayoutForm::isLastTableRow(const GridPrintCell& cell) const {
    // The last row of the table as it stands now, after fillDocumentTable may have cut it.
    return cell.row == table->rowCount() - 1;
}

int DocumentLayoutForm::firstPrintedColumn() const {
    // The first column with a positive width, or -1 when every column has width zero or less.
    for (int c = 0; c < table->colCount(); ++c)
        if (table->colWidth(c) > 0) return c;
    return -1;
}

int DocumentLayoutForm::lastPrintedColumn() const {
    for (int c = table->colCount() - 1; c >= 0; --c)
        if (table->colWidth(c) > 0) return c;
    return -1;
}

namespace {

// The start of text that fills the whole lines box holds at canvas's font, ending in "…" when
// the text goes on; text itself when it fits. At least one line, the one a row is for. The
// lines are measured a little narrower than the box, so that a printer's own metrics never
// push a word onto a line the box has no room for.
QString wholeLines(const PrintCanvas& canvas, const QString& text, const QRectF& box) {
    if (text.isEmpty()) return text;
    const double width = box.width() * 0.97;
    // The box's own height: n wrapped lines take a little more than n single lines (the
    // font's leading), so a multiple of one line's height would leave the last line out.
    const double room = std::max(box.height(), canvas.wrappedTextHeight(text.left(1), width)) + 1e-6;
    if (canvas.wrappedTextHeight(text, width) <= room) return text;
    const QString more = QStringLiteral("…");
    // Binary search on the kept length. kept is the longest prefix known to fit with "…", and over
    // is the shortest known not to; the whole text starts as over because it did not fit. A kept
    // of 0 yields "…" alone.
    qsizetype kept = 0, over = text.size();
    while (over - kept > 1) {
        // A 10-character text tries 5 first, then 2 or 7, and so on until over is kept + 1.
        const qsizetype middle = (kept + over) / 2;
        if (canvas.wrappedTextHeight(text.left(middle) + more, width) <= room)
            kept = middle;
        else
            over = middle;
    }
    return text.left(kept) + more;
}

}  // namespace

void DocumentLayoutForm::drawCellText(PrintCanvas& canvas, const GridPrintCell& cell) {
    // Columns from firstAmountColumn onward are right aligned and centred vertically; the others
    // are left aligned with the design's vertical alignment.
    const Qt::Alignment alignment = cell.column >= design.firstAmountColumn
                                        ? Qt::AlignRight | Qt::AlignVCenter
                                        : Qt::AlignLeft | design.textColumnVertical;
    // A row that keeps its height (the A4 receipt's) shows a long name in the whole lines it
    // holds, from the name's start: wrapped past the row and centred, it showed a slice of
    // cut lines from the name's middle. A row that holds the whole name shows it whole.
    const QString text = GmGridPrint1.growRows ? cell.text : wholeLines(canvas, cell.text, cell.rect);
    // A text without a place to break (a 13-digit barcode in the code column) that is wider
    // than its cell is written smaller: cut at the cell's edge it read as another code.
    const QFont cellFont = canvas.font();
    shrinkToOneLine(canvas, text, cell.rect.width());
    canvas.textBox(cell.rect, text, alignment);
    // Restores the font that shrinkToOneLine may have changed, so the next cell starts from the
    // table font.
    canvas.setFont(cellFont);
}

void DocumentLayoutForm::drawCellRules(PrintCanvas& canvas, const GridPrintCell& cell) {
    const QRectF& box = cell.rect;
    canvas.setPen(rulePen());
    // Only the caption row gets a top rule, and only it and the last row get a bottom rule, so
    // body rows are ruled at the sides alone.
    if (cell.row == 0) canvas.line(box.left(), box.top(), box.right(), box.top());
    if (cell.row == 0 || isLastTableRow(cell))
        canvas.line(box.left(), box.bottom(), box.right(), box.bottom());
    canvas.line(box.left(), box.top(), box.left(), box.bottom());
    canvas.line(box.right(), box.top(), box.right(), box.bottom());
}

void DocumentLayoutForm::noteLastRow(const GridPrintCell& cell) {
    // A bottom of 123.456 mm stores 12346, and drawSignature divides by 100 to place its line at
    // 123.
    if (isLastTableRow(cell)) lastRowBottom = int(std::lround(cell.rect.bottom() * 100));
}

void DocumentLayoutForm::drawCell(PrintCanvas& canvas, const GridPrintCell& cell) {
    // Each cell gets its text, then its rules, then its bottom noted.
    drawCellText(canvas, cell);
    drawCellRules(canvas, cell);
    noteLastRow(cell);
}

bool DocumentLayoutForm::guarded(const std::function<void()>& command) {
    // Only LayoutInputError is caught; any other exception passes through. endPage runs first, so
    // a batch begun by beginPage is not left open behind the message.
    try {
        command();
        return true;
    } catch (const LayoutInputError& error) {
        endPage();
        showLayoutInputError(error, this);
        return false;
    }
}

// --- commands ---

bool DocumentLayoutForm::printPage() {
    // alwaysA4, or boxes that read exactly 297 by 210, print on A4. Other sizes are read again and
    // may stop the print with a box message.
    if (design.alwaysA4 || isA4PageText(pageHeight->text(), pageWidth->text())) {
        GmPreview1->setPaper(QPageSize::A4);
    } else {
        const bool read = guarded([this] {
            const double height =
                layoutPositiveReal(pageHeight, QStringLiteral("紙張高度"), largestPaper);
            const double width =
                layoutPositiveReal(pageWidth, QStringLiteral("紙張寬度"), largestPaper);
            // Width before height, the same order beginPage uses.
            GmPreview1->setCustomPageSize(width, height);
        });
        if (!read) return false;
    }
    // The result of printLayoutPages is returned as is.
    return printLayoutPages(*GmPreview1, printerChoice, windowTitle(), this);
}

void DocumentLayoutForm::zoomInClick() {
    // Capped at maximumZoom.
    GmPreview1->setZoom(std::min(maximumZoom, GmPreview1->zoom() + GmPreview1->zoomStep()));
}

void DocumentLayoutForm::zoomOutClick() {
    // The zoom never reaches 0: at zoom 10 with step 10 nothing changes, and at 15 it goes to 5.
    if (GmPreview1->zoom() > GmPreview1->zoomStep())
        GmPreview1->setZoom(GmPreview1->zoom() - GmPreview1->zoomStep());
}

void DocumentLayoutForm::helpClick() {
    // The four layout windows share one help page.
    showHelpPage(QStringLiteral("a4.htm"), this);
}

// --- saving ---

void DocumentLayoutForm::FormClose(bool& keepOpen) {
    try {
        // saveLayout runs first and reads the boxes, so a box error throws before any width is
        // written and before the commit. The window then stays open.
        saveLayout();
        saveColumnWidths();
        // Committed here: the settings window opens further windows before its own commit,
        // and a cancel in one of them rolls the open transaction back.
        database.commit();
    } catch (const LayoutInputError& error) {
        showLayoutInputError(error, this);
        keepOpen = true;
    }
}
