// The roll-paper receipt layout and page (see posreceiptform.h).
#include "globals.h"
#include "typedcursor.h"

#include "defaultlayouts.h"
#include "posreceiptform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "big5.h"
#include "layoutinput.h"
#include "printoutput.h"
#include "printqueue.h"
#include "printstringgrid.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/environment.h"
#include "ui/textentry.h"

namespace {

// The size is set in pixels, not points, so the window's text is 16 pixels high whatever the
// screen's resolution.
QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Bounds for the record's int16 fields; each box stored into one of them is read within these
// bounds.
constexpr int int16Low = INT16_MIN;
constexpr int int16High = INT16_MAX;
// The widest paper a roll receipt is laid out on, millimetres.
constexpr double widestPaper = 1000;
// A cell narrower than this (1/100 mm) is not drawn: how a width of 0 leaves a column out.
constexpr long narrowestCell = 600;
// The page a receipt is drawn on before its caller knows its length, millimetres.
constexpr double receiptDrawingHeight = 600;
// The largest zoom zoomInClick allows, in percent.
constexpr int maximumZoom = 200;

// The numbers of the layout as the boxes hold them, read all at once so that a box that does
// not convert stops a drawing or a saving before anything is drawn or stored.
struct LayoutNumbers {
    // The paper's width in millimetres: a positive real no wider than widestPaper.
    double pageWidth = 0;
    int chineseLeft = 0, chineseTop = 0;
    int englishLeft = 0, englishTop = 0;
    int titleLeft = 0, titleTop = 0;
    int footLeft = 0;
    int tableLeft = 0, tableTop = 0, tableHeight = 0;
    // The six column widths, in pixels; drawTable and drawSample turn them into millimetres with
    // pixelsToMm to find the table's right edge.
    int idWidth = 0, productWidth = 0, unitPriceWidth = 0, quantityWidth = 0, priceWidth = 0,
        discountWidth = 0;
    // The number of Big5 bytes a product name's line may take.
    int charCount = 0;
    int imageLeft = 0, imageTop = 0;

    // The six table columns in their order.
    std::array<int, 6> widths() const {
        return {idWidth, productWidth, unitPriceWidth, quantityWidth, priceWidth, discountWidth};
    }
};

// Every box is read here, each with the label its error names. The first box that does not convert
// throws, before the caller has drawn or stored anything.
LayoutNumbers readNumbers(const TPOSReceiptForm& f) {
    auto whole = [](const QLineEdit* edit, const char* label) {
        return layoutWholeNumber(edit, QString::fromUtf8(label), int16Low, int16High);
    };
    LayoutNumbers n;
    n.pageWidth = layoutPositiveReal(f.pageWidth, QStringLiteral("紙寬"), widestPaper);
    n.chineseLeft = whole(f.chineseLeft, "中文名稱 橫");
    n.chineseTop = whole(f.chineseTop, "中文名稱 直");
    n.englishLeft = whole(f.englishLeft, "英文名稱 橫");
    n.englishTop = whole(f.englishTop, "英文名稱 直");
    n.titleLeft = whole(f.titleLeft, "標題 橫");
    n.titleTop = whole(f.titleTop, "標題 直");
    n.footLeft = whole(f.footLeft, "結尾 橫");
    // tableLeft alone takes the int32 range, because the record's tableLeft field is stored
    // without narrowing.
    n.tableLeft = layoutWholeNumber(f.tableLeft, QStringLiteral("表格 橫"), INT32_MIN, INT32_MAX);
    n.tableTop = whole(f.tableTop, "表格 直");
    n.tableHeight = whole(f.tableHeight, "行高");
    n.idWidth = whole(f.idWidth, "編號寬度");
    n.productWidth = whole(f.productWidth, "貨名寬度");
    n.unitPriceWidth = whole(f.unitPriceWidth, "單價寬度");
    n.quantityWidth = whole(f.quantityWidth, "量寬度");
    n.priceWidth = whole(f.priceWidth, "金額寬度");
    n.discountWidth = whole(f.discountWidth, "折扣寬度");
    // The line width is bounded to int8, the width of the record's charCount field.
    n.charCount = layoutWholeNumber(f.charCount, QStringLiteral("行字數"), INT8_MIN, INT8_MAX);
    n.imageLeft = whole(f.imageLeft, "圖案 橫");
    n.imageTop = whole(f.imageTop, "圖案 直");
    return n;
}

// The Big5 bytes one character takes on the receipt printer: 1 for ASCII, 2 for a Chinese
// character, 1 for the '?' that stands for a character Big5 lacks.
int big5Width(const QString& character) {
    // The width is the length of the byte string toBig5 returns for this one character.
    return static_cast<int>(toBig5(character.toStdString()).size());
}

// The product name of the sample receipt: long enough to wrap.
const char* const sampleName = "123456789012345678901234567890";

// Every number box of the window, 60 pixels wide, of the given kind.
QLineEdit* numberEdit(QWidget* parent, NumberKind kind) { return layoutNumberEdit(parent, kind, 60); }

}  // namespace

// Splits a product name into lines of at most charCount Big5 bytes each. A break goes at the last
// space inside the line when there is one. Otherwise it falls after the last whole character that
// fits. The name's remaining bytes, once they fit, form the last line.
QStringList wrapReceiptName(const QString& name, int charCount) {
    // At least 2, so a two-byte character always fits a line, and every pass of the loop takes one
    // character or more.
    const int n = std::max(charCount, 2);
    // The characters of the name (a character outside the basic plane stays whole).
    QStringList characters;
    // A high surrogate followed by any unit is kept as one character. A lone one at the end stays
    // by itself.
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].isHighSurrogate() && i + 1 < name.size()) {
            characters << name.mid(i, 2);
            ++i;
        } else {
            characters << QString(name[i]);
        }
    }
    std::vector<int> widths;
    for (const QString& c : characters) widths.push_back(big5Width(c));

    QStringList lines;
    qsizetype start = 0;
    // The remaining width is summed afresh from start on each pass.
    auto restWidth = [&] {
        int total = 0;
        for (size_t i = start; i < widths.size(); ++i) total += widths[i];
        return total;
    };
    auto joined = [&](qsizetype from, qsizetype to) {
        QString text;
        for (qsizetype i = from; i < to; ++i) text += characters[i];
        return text;
    };
    // With n = 8, "ABCDE FGHIJK" (12 bytes) takes "ABCDE FG". It breaks at the space, giving
    // "ABCDE", and "FGHIJK" (6 bytes) ends the list. Thirty digits with n = 10 give three lines of
    // ten.
    while (restWidth() > n) {
        // The whole characters within the first n bytes.
        qsizetype end = start;
        int used = 0;
        while (end < characters.size() && used + widths[end] <= n) used += widths[end++];
        qsizetype lineEnd = end;
        qsizetype restStart = end;
        // The line fills its n bytes exactly and the next character is a space. The line ends
        // there and the space is dropped, so "ABCDEFGH IJ" with n = 8 gives "ABCDEFGH" and "IJ".
        // The loop runs only while more than n bytes remain, so end is still inside the name.
        if (used == n && characters[end] == QLatin1String(" ")) {
            restStart = end + 1;  // the byte after the line is a space
        } else {
            // No space found leaves lineEnd at end, a hard break. A space at start itself gives an
            // empty line and skips that one space.
            for (qsizetype i = end - 1; i >= start; --i) {
                if (characters[i] == QLatin1String(" ")) {
                    lineEnd = i;
                    restStart = i + 1;
                    break;
                }
            }
        }
        lines << joined(start, lineEnd);
        start = restStart;
    }
    // The list always holds at least one line, even for an empty name; addItem relies on this.
    lines << joined(start, characters.size());
    return lines;
}

// --- construction ---

TPOSReceiptForm::TPOSReceiptForm(QWidget* owner)
    : Form(owner), texts(std::make_unique<zenkaBuffer>()) {
    setWindowTitle(QStringLiteral("零售列印機收據設定"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(800, 600);
    maximizeOnSmallScreen(*this);

    auto button = [this](const QString& caption, const QString& hint = {}) {
        auto* b = new QPushButton(caption, this);
        if (!hint.isEmpty()) b->setToolTip(hint);
        b->setAutoDefault(false);
        return b;
    };
    auto textEdit = [this] { return new QLineEdit(this); };

    chinese = textEdit();
    chineseLeft = numberEdit(this, NumberKind::length);
    chineseTop = numberEdit(this, NumberKind::length);
    english = textEdit();
    englishLeft = numberEdit(this, NumberKind::length);
    englishTop = numberEdit(this, NumberKind::length);
    title = textEdit();
    titleLeft = numberEdit(this, NumberKind::length);
    titleTop = numberEdit(this, NumberKind::length);
    foot = new QPlainTextEdit(this);
    foot->setMaximumHeight(70);
    footLeft = numberEdit(this, NumberKind::length);
    pageWidth = numberEdit(this, NumberKind::length);
    tableLeft = numberEdit(this, NumberKind::length);
    tableTop = numberEdit(this, NumberKind::length);
    tableHeight = numberEdit(this, NumberKind::length);
    idWidth = numberEdit(this, NumberKind::length);
    productWidth = numberEdit(this, NumberKind::length);
    unitPriceWidth = numberEdit(this, NumberKind::length);
    quantityWidth = numberEdit(this, NumberKind::length);
    priceWidth = numberEdit(this, NumberKind::length);
    discountWidth = numberEdit(this, NumberKind::length);
    charCount = numberEdit(this, NumberKind::count);
    printer = new QComboBox(this);
    printLine = new QCheckBox(QStringLiteral("列印橫線"), this);
    printMark = new QCheckBox(QStringLiteral("列印值分"), this);
    printRemark = new QCheckBox(QStringLiteral("列印備註"), this);
    isChinese = new QRadioButton(QStringLiteral("中文"), this);
    isEnglish = new QRadioButton(QStringLiteral("英文"), this);
    discountRate = new QComboBox(this);
    discountRate->addItems({QStringLiteral("折扣率"), QStringLiteral("折扣額"), QStringLiteral("折實價")});
    imageLeft = numberEdit(this, NumberKind::length);
    imageTop = numberEdit(this, NumberKind::length);
    image = new QLabel(this);
    image->setFixedSize(120, 60);
    image->setFrameShape(QFrame::Box);
    image->setAlignment(Qt::AlignCenter);
    table = new StringGrid(this);

    refreshButton = button(QStringLiteral("預覽收據"));
    zoomInButton = button(QStringLiteral("放大"));
    zoomOutButton = button(QStringLiteral("縮小"));
    printButton = button(QStringLiteral("列印"));
    helpButton = button(QStringLiteral("說明"));
    // The exit button's caption is left empty; its click goes to exitAction through the binding
    // below.
    exitButton = button(QString());
    testButton = button(QStringLiteral("測試"), QStringLiteral("更新收據"));
    chineseFontButton = button(QStringLiteral("字型"));
    englishFontButton = button(QStringLiteral("字型"));
    titleFontButton = button(QStringLiteral("字型"));
    footFontButton = button(QStringLiteral("字型"));
    tableFontButton = button(QStringLiteral("字型"));
    addImageButton = button(QStringLiteral("加入"), QStringLiteral("加入圖案"));
    deleteImageButton = button(QStringLiteral("刪除"), QStringLiteral("刪除圖案"));

    // The window's three commands: redraw the sample, print, and close.
    updateAction = new Action(this, QStringLiteral("預覽收據"));
    printAction = new Action(this, QStringLiteral("列印收據"));
    exitAction = new Action(this, QStringLiteral("退出"));
    updateAction->bind(refreshButton);
    exitAction->bind(exitButton);
    updateAction->onExecute([this] { refreshClick(); });
    printAction->onExecute([this] { printActionExecute(); });
    exitAction->onExecute([this] { close(); });

    // --- the layout of the window: the boxes on the left, the sample on the right ---
    auto* boxes = new QWidget;
    auto* grid = new QGridLayout(boxes);
    grid->setContentsMargins(4, 4, 4, 4);
    int row = 0;
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    // Puts a text box on one line across five columns. The next line holds its left and top boxes
    // and its font button; a null box leaves its place empty.
    auto placed = [&](const char* caption, QWidget* text, QLineEdit* left, QLineEdit* top,
                      QPushButton* fontButton) {
        grid->addWidget(label(caption), row, 0);
        grid->addWidget(text, row, 1, 1, 5);
        ++row;
        if (left) {
            grid->addWidget(label("橫:"), row, 0, Qt::AlignRight);
            grid->addWidget(left, row, 1);
        }
        if (top) {
            grid->addWidget(label("直:"), row, 2, Qt::AlignRight);
            grid->addWidget(top, row, 3);
        }
        grid->addWidget(fontButton, row, 4);
        ++row;
    };
    placed("中文名稱:", chinese, chineseLeft, chineseTop, chineseFontButton);
    placed("英文名稱:", english, englishLeft, englishTop, englishFontButton);
    placed("標題:", title, titleLeft, titleTop, titleFontButton);
    // The foot has no top box: drawSample writes it below the totals, at a height the table's
    // length sets.
    placed("結尾:", foot, footLeft, nullptr, footFontButton);

    auto pair = [&](const char* leftCaption, QWidget* left, const char* rightCaption,
                    QWidget* right) {
        grid->addWidget(label(leftCaption), row, 0, Qt::AlignRight);
        grid->addWidget(left, row, 1);
        if (right) {
            grid->addWidget(label(rightCaption), row, 2, 1, 1, Qt::AlignRight);
            grid->addWidget(right, row, 3);
        }
        ++row;
    };
    pair("紙寬:", pageWidth, "行字數:", charCount);
    // The table's line is laid out here rather than by pair, because it also carries the table's
    // font button.
    grid->addWidget(label("表格 橫:"), row, 0, Qt::AlignRight);
    grid->addWidget(tableLeft, row, 1);
    grid->addWidget(label("直:"), row, 2, Qt::AlignRight);
    grid->addWidget(tableTop, row, 3);
    grid->addWidget(tableFontButton, row, 4);
    ++row;
    pair("行高:", tableHeight, "編號寬度:", idWidth);
    pair("貨名寬度:", productWidth, "單價寬度:", unitPriceWidth);
    pair("量寬度:", quantityWidth, "金額寬度:", priceWidth);
    pair("折扣寬度:", discountWidth, "折扣:", discountRate);
    grid->addWidget(label("列印機:"), row, 0, Qt::AlignRight);
    grid->addWidget(printer, row, 1, 1, 4);
    grid->addWidget(testButton, row, 5);
    ++row;
    auto* checks = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(printLine), static_cast<QWidget*>(printMark),
                       static_cast<QWidget*>(printRemark), static_cast<QWidget*>(isChinese),
                       static_cast<QWidget*>(isEnglish)})
        checks->addWidget(w);
    checks->addStretch();
    // The five option boxes share one line across all six grid columns.
    grid->addLayout(checks, row++, 0, 1, 6);
    // The picture's place beside it, so the panel's last line is no line of its own.
    grid->addWidget(label("圖案:"), row, 0, Qt::AlignRight);
    // The picture spans two rows, beside the two lines of its own boxes and buttons.
    grid->addWidget(image, row, 1, 2, 2);
    auto* imageBoxes = new QGridLayout;
    imageBoxes->addWidget(label("橫:"), 0, 0, Qt::AlignRight);
    imageBoxes->addWidget(imageLeft, 0, 1);
    imageBoxes->addWidget(addImageButton, 0, 2);
    imageBoxes->addWidget(label("直:"), 1, 0, Qt::AlignRight);
    imageBoxes->addWidget(imageTop, 1, 1);
    imageBoxes->addWidget(deleteImageButton, 1, 2);
    grid->addLayout(imageBoxes, row, 3, 2, 3);
    row += 2;
    // The stretch goes below the last row, so the boxes stay packed at the top of the panel.
    grid->setRowStretch(row, 1);
    // Every box in view on a 1024x768 screen.
    grid->setVerticalSpacing(3);

    // The boxes scroll when the window is shorter than they are; the sample takes the rest of the
    // width.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(boxes);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(400);

    GmPreview1 = new PrintPreview(this);
    auto* tools = new QHBoxLayout;
    for (QPushButton* b : {refreshButton, zoomInButton, zoomOutButton, printButton, helpButton,
                           exitButton})
        tools->addWidget(b);
    tools->addStretch();
    auto* right = new QVBoxLayout;
    right->addLayout(tools);
    right->addWidget(GmPreview1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(scroll);
    layout->addLayout(right, 1);

    // --- handlers ---
    connect(zoomInButton, &QPushButton::clicked, this, [this] { zoomInClick(); });
    connect(zoomOutButton, &QPushButton::clicked, this, [this] { zoomOutClick(); });
    // The print button is not bound to printAction, so its click runs the action here.
    connect(printButton, &QPushButton::clicked, this, [this] { printAction->execute(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { helpClick(); });
    connect(testButton, &QPushButton::clicked, this, [this] { testButtonClick(); });
    connect(addImageButton, &QPushButton::clicked, this, [this] { addImageClick(); });
    connect(deleteImageButton, &QPushButton::clicked, this, [this] { deleteImageClick(); });
    const std::pair<QPushButton*, FontElement> fontButtons[] = {
        {chineseFontButton, chineseFont}, {englishFontButton, englishFont},
        {titleFontButton, titleFont},     {footFontButton, footFont},
        {tableFontButton, tableFont}};
    // Each font button passes its own element, copied into the lambda.
    for (auto [b, element] : fontButtons)
        connect(b, &QPushButton::clicked, this, [this, e = element] { fontButtonClick(e); });
    // Changing the language or any of the three options redraws the sample at once.
    for (QRadioButton* radio : {isChinese, isEnglish})
        connect(radio, &QRadioButton::clicked, this, [this] { refreshClick(); });
    for (QCheckBox* box : {printLine, printMark, printRemark})
        connect(box, &QCheckBox::clicked, this, [this] { refreshClick(); });

    // --- the page engine ---
    GmPreview1->setMargins(QMarginsF(0, 0, 0, 0));
    GmPreview1->setZoom(100);
    GmPreview1->setZoomStep(10);
    // The cell pen is white, so the grid draws no cell borders; rules come only from drawCell when
    // printLine is ticked. Rows do not grow: a long name is wrapped into extra rows by addItem
    // instead.
    GmGridPrint1.options = 0;
    GmGridPrint1.cellPenColor = Qt::white;
    GmGridPrint1.growRows = false;
    GmGridPrint1.drawCell = [this](PrintCanvas& canvas, const GridPrintCell& cell) {
        drawCell(canvas, cell);
    };

    // The printer box is filled before the design values are made, because
    // fillDefaultPOSReceiptSetup reads its current index.
    printerChoice.attach(printer);
    setLogo(QImage());

    // The design values, then the stored layout when there is one.
    {
        POSReceiptSetup design;
        zenkaBuffer designTexts;
        fillDefaultPOSReceiptSetup(design, designTexts, printer->currentIndex());
        loadPOSReceiptSetup(design);
    }
    dbCursor<POSReceiptSetup> stored;
    if (stored.select() > 0) loadPOSReceiptSetup(*stored.first());
}

TPOSReceiptForm::~TPOSReceiptForm() = default;

// --- record and controls ---

void TPOSReceiptForm::loadPOSReceiptSetup(const POSReceiptSetup& r) {
    // Each position and width box shows its record value as a whole number.
    auto number = [](QLineEdit* edit, long value) { edit->setText(QString::number(value)); };
    pageWidth->setText(QString::number(double(r.pageWidth)));
    number(chineseLeft, r.chineseLeft);
    number(chineseTop, r.chineseTop);
    number(englishLeft, r.englishLeft);
    number(englishTop, r.englishTop);
    number(titleLeft, r.titleLeft);
    number(titleTop, r.titleTop);
    number(footLeft, r.footLeft);
    number(tableLeft, r.tableLeft);
    number(tableTop, r.tableTop);
    number(tableHeight, r.tableHeight);
    number(idWidth, r.idWidth);
    number(productWidth, r.productWidth);
    number(quantityWidth, r.quantityWidth);
    number(priceWidth, r.priceWidth);
    number(discountWidth, r.discountWidth);
    number(unitPriceWidth, r.unitPriceWidth);
    number(imageLeft, r.imageLeft);
    number(imageTop, r.imageTop);

    // A font whose bytes are not a font keeps the window's font. Each font is applied to its
    // control as soon as it is loaded.
    auto loadFont = [this](FontElement element, const dbArray<signed char>& bytes,
                           int32_t color) {
        fonts[element].load(bytes, color, font());
        applyFont(element);
    };
    loadFont(chineseFont, r.chineseFont, r.chineseColor);
    loadFont(englishFont, r.englishFont, r.englishColor);
    loadFont(titleFont, r.titleFont, r.titleColor);
    loadFont(footFont, r.footFont, r.footColor);
    loadFont(tableFont, r.tableFont, r.tableColor);

    auto text = [](const char* value) { return QString::fromUtf8(value ? value : ""); };
    chinese->setText(text(r.chinese));
    english->setText(text(r.english));
    title->setText(text(r.title));
    QString footText = text(r.foot);
    // Stored foot text may end its lines in CR LF; the box gets single line breaks.
    footText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    foot->setPlainText(footText);

    // A stored count below 9 is shown as 10. A count of 9 is shown as 9, and drawSample then
    // raises it to 10.
    charCount->setText(r.charCount < 9 ? QStringLiteral("10") : QString::number(r.charCount));
    printerChoice.load(r.printerName, r.printer);
    printLine->setChecked(r.printLine);
    printMark->setChecked(r.printMark);
    printRemark->setChecked(r.printRemark);
    isChinese->setChecked(r.isChinese);
    // The English button is set as the opposite of the Chinese one, so exactly one of the two is
    // checked.
    isEnglish->setChecked(!r.isChinese);
    // An index outside the list leaves no item chosen (-1), and that is what storing writes back.
    discountRate->setCurrentIndex(r.discountRate >= 0 && r.discountRate < discountRate->count()
                                      ? r.discountRate
                                      : -1);

    setLogo(logoFromRecord(r.image));
}

void TPOSReceiptForm::storePOSReceiptSetup(POSReceiptSetup& r) {
    // Every box is read before any field is written, so a box that does not convert throws with
    // the record untouched.
    const LayoutNumbers n = readNumbers(*this);

    r.pageWidth = static_cast<float>(n.pageWidth);
    r.chineseLeft = int16_t(n.chineseLeft);
    r.chineseTop = int16_t(n.chineseTop);
    r.englishLeft = int16_t(n.englishLeft);
    r.englishTop = int16_t(n.englishTop);
    r.titleLeft = int16_t(n.titleLeft);
    r.titleTop = int16_t(n.titleTop);
    r.footLeft = int16_t(n.footLeft);
    // tableLeft is stored whole, as readNumbers read it with the int32 range.
    r.tableLeft = n.tableLeft;
    r.tableTop = int16_t(n.tableTop);
    r.tableHeight = int16_t(n.tableHeight);
    r.idWidth = int16_t(n.idWidth);
    r.productWidth = int16_t(n.productWidth);
    r.quantityWidth = int16_t(n.quantityWidth);
    r.priceWidth = int16_t(n.priceWidth);
    r.discountWidth = int16_t(n.discountWidth);
    r.unitPriceWidth = int16_t(n.unitPriceWidth);
    r.imageLeft = int16_t(n.imageLeft);
    r.imageTop = int16_t(n.imageTop);

    auto storeFont = [this](FontElement element, dbArray<signed char>& bytes, int32_t& color) {
        fonts[element].store(bytes, color);
    };
    storeFont(chineseFont, r.chineseFont, r.chineseColor);
    storeFont(englishFont, r.englishFont, r.englishColor);
    storeFont(titleFont, r.titleFont, r.titleColor);
    storeFont(footFont, r.footFont, r.footColor);
    storeFont(tableFont, r.tableFont, r.tableColor);

    // The buffer is emptied before the four texts and the printer's name are added, so one store
    // does not pile onto the last one's texts.
    texts->reset();
    r.chinese = texts->add(chinese->text().toStdString());
    r.english = texts->add(english->text().toStdString());
    r.title = texts->add(title->text().toStdString());
    r.foot = texts->add(foot->toPlainText().toStdString());

    // The stored count is never below 10; a box holding 7 is stored as 10.
    r.charCount = int8_t(std::max(n.charCount, 10));
    r.printerName = texts->add(printerChoice.name().toStdString());
    // The index is -1 when the chosen printer is not in the list.
    r.printer = printerChoice.index();
    r.printLine = printLine->isChecked();
    r.printMark = printMark->isChecked();
    r.printRemark = printRemark->isChecked();
    r.isChinese = isChinese->isChecked();
    r.discountRate = int8_t(discountRate->currentIndex());
}

// --- fonts and the logo ---

QFont TPOSReceiptForm::elementFont(FontElement element) const { return fonts[element].font(); }

QColor TPOSReceiptForm::elementColor(FontElement element) const { return fonts[element].color(); }

// The table takes the font and its colour directly. Each of the four text boxes takes the font,
// and the colour as its palette's Text role.
void TPOSReceiptForm::applyFont(FontElement element) {
    const LayoutFont& slot = fonts[element];
    if (element == tableFont) {
        table->setFont(slot.font());
        table->setFontColor(elementColor(element));
        return;
    }
    // Every element other than the first three, here the foot, falls to the last branch.
    QWidget* control = element == chineseFont   ? static_cast<QWidget*>(chinese)
                       : element == englishFont ? static_cast<QWidget*>(english)
                       : element == titleFont   ? static_cast<QWidget*>(title)
                                                : static_cast<QWidget*>(foot);
    control->setFont(slot.font());
    QPalette palette = control->palette();
    palette.setColor(QPalette::Text, elementColor(element));
    control->setPalette(palette);
}

void TPOSReceiptForm::fontButtonClick(FontElement element) {
    // The element is applied only when a font was confirmed, but the sample is redrawn either way.
    if (chooseLayoutFont(this, fonts[element])) applyFont(element);
    refreshClick();
}

// The full-size picture is kept for storing and drawing; the label shows a copy scaled to fit
// 120×60, keeping its proportions.
void TPOSReceiptForm::setLogo(const QImage& picture) {
    logo = picture;
    if (logo.isNull()) {
        image->clear();
    } else {
        image->setPixmap(QPixmap::fromImage(logo).scaled(image->size(), Qt::KeepAspectRatio,
                                                         Qt::SmoothTransformation));
    }
}

void TPOSReceiptForm::addImageClick() {
    // Nothing chosen, or a file that is no picture, keeps the old logo; the sample is redrawn
    // either way.
    if (const std::optional<QImage> picture = chooseLogoFile(this)) setLogo(*picture);
    refreshClick();
}

void TPOSReceiptForm::deleteImageClick() {
    setLogo(QImage());
    refreshClick();
}

// --- drawing ---

void TPOSReceiptForm::prepareTable(const QStringList& header) {
    const LayoutNumbers n = readNumbers(*this);
    table->setColCount(6);
    table->setRowCount(1);
    table->setFixedRows(0);
    table->setFixedCols(0);
    table->setRowCells(0, header);
    table->setDefaultRowHeight(n.tableHeight);
    const std::array<int, 6> widths = n.widths();
    for (int c = 0; c < 6; ++c) table->setColWidth(c, widths[c]);
}

// The line's cells go in with the name's first line in column 1. Each further line of the name
// gets a row of its own with an empty code and only the name cell.
void TPOSReceiptForm::addItem(const QStringList& cells, const QString& name, int nameCharCount) {
    const QStringList lines = wrapReceiptName(name, nameCharCount);
    int row = table->appendRow(cells);
    table->setCell(1, row, lines.front());
    for (qsizetype i = 1; i < lines.size(); ++i) table->appendRow({QString(), lines[i]});
}

void TPOSReceiptForm::drawHeader(bool cancelled) {
    const LayoutNumbers n = readNumbers(*this);
    PrintCanvas& canvas = GmPreview1->canvas();
    // The logo is drawn at half its size whenever there is one, with no top check. The three texts
    // are written only where layoutElementPrinted accepts their top.
    if (!logo.isNull()) canvas.drawPicture(n.imageLeft, n.imageTop, logo, 0.5);
    auto line = [&](FontElement element, int left, int top, const QString& text) {
        if (!layoutElementPrinted(top)) return;
        canvas.setFont(elementFont(element));
        canvas.setFontColor(elementColor(element));
        canvas.textOut(left, top, text);
    };
    line(chineseFont, n.chineseLeft, n.chineseTop, chinese->text());
    line(englishFont, n.englishLeft, n.englishTop, english->text());
    QString titleText = title->text();
    // A cancelled receipt's title is marked in the receipt's language.
    if (cancelled)
        titleText += isChinese->isChecked() ? QStringLiteral(" (已取消)") : QStringLiteral(" (VOID)");
    line(titleFont, n.titleLeft, n.titleTop, titleText);
}

void TPOSReceiptForm::drawTable() {
    const LayoutNumbers n = readNumbers(*this);
    // The table's corner is kept in the window's members for callers that place texts beside the
    // table.
    tableLeftMm = n.tableLeft;
    tableTopMm = n.tableTop;
    PrintCanvas& canvas = GmPreview1->canvas();
    canvas.setFont(elementFont(tableFont));
    canvas.setFontColor(elementColor(tableFont));
    GmGridPrint1.font = elementFont(tableFont);
    GmGridPrint1.fixedFont = elementFont(tableFont);
    GmGridPrint1.fontColor = elementColor(tableFont);
    // A table whose every cell is left out still leaves the totals below its top.
    lastRowBottom = n.tableTop * 100;
    StringGridPrintSource source(*table);
    // A roll receipt is one page, as long as its lines need: the roll printer feeds it whole
    // and cuts once at its end. Columns beyond the paper's edge are cut off there instead of
    // continuing on a page of their own, so the grid is laid out on a page wide enough; a
    // table too long for the drawing page makes the page longer, so that no line breaks
    // onto a second page (whose length the receipt's end would set, cutting the first).
    const QSizeF paper = GmPreview1->paperSize();
    double right = n.tableLeft;
    // The right edge is the table's left plus every column in millimetres, a negative width
    // counting as 0. On 80 mm paper with the table at 2 and widths making 90 mm, the right edge is
    // 92, so the page is widened to 93 while the grid prints.
    for (int width : n.widths()) right += pixelsToMm(std::max(0, width));
    double bottom = n.tableTop;
    // The bottom is the table's top plus each row's height, since rows do not grow.
    for (double height : GmGridPrint1.rowHeights(source)) bottom += height;
    const double length =
        std::max(paper.height(), bottom + GmGridPrint1.bottomMargin + GmPreview1->footerHeight() + 1);
    if (right > paper.width() || length > paper.height())
        GmPreview1->setCustomPageSize(std::max(right + 1, paper.width()), length);
    GmGridPrint1.print(*GmPreview1, source, n.tableLeft, n.tableTop);
    // After printing, the page gets back the paper's width, so the columns beyond the edge are cut
    // off there. The length stays, so the whole table remains on one page.
    GmPreview1->setCustomPageSize(paper.width(), length);
}

void TPOSReceiptForm::drawCell(PrintCanvas& canvas, const GridPrintCell& cell) {
    // A cell under 6 mm is skipped: a 5.5 mm cell gives 550, less than 600.
    if (std::lround(cell.rect.width() * 100) < narrowestCell) return;
    canvas.setPenColor(Qt::white);
    if (cell.column <= 1) {
        // A code wider than its column is written smaller rather than cut into another code.
        const QFont cellFont = canvas.font();
        shrinkToOneLine(canvas, cell.text, cell.rect.width());
        canvas.textBox(cell.rect, cell.text);
        canvas.setFont(cellFont);
    } else
        canvas.textBox(cell.rect, cell.text, Qt::AlignRight | Qt::AlignVCenter);
    // Rules are one pixel wide, in millimetres.
    const QPen rule(Qt::black, pixelsToMm(1), Qt::SolidLine);
    // The rule above the caption row is drawn only when printLine is ticked.
    if (cell.row == 0 && printLine->isChecked()) {
        canvas.setPen(rule);
        canvas.line(cell.rect.left(), cell.rect.top(), cell.rect.right(), cell.rect.top());
    }
    if (cell.row == table->rowCount() - 1) {
        // Only the last row's drawn cells set lastRowBottom, in 1/100 mm; the totals are placed
        // from it.
        lastRowBottom = static_cast<int>(std::lround(cell.rect.bottom() * 100));
        if (printLine->isChecked()) {
            canvas.setPen(rule);
            canvas.line(cell.rect.left(), cell.rect.bottom(), cell.rect.right(),
                        cell.rect.bottom());
        }
    }
}

// Draws one real receipt from a sale's grid. Row 0 is skipped. Each later row gives the code from
// column 1 and the name from 2, then price 5, quantity 4, amount 7 and discount 9. The discount
// caption is the discount box's current text.
void TPOSReceiptForm::drawReceipt(const StringGrid& sourceGrid, const QString& dateText,
                                  const QString& numberText, bool cancelled) {
    const LayoutNumbers n = readNumbers(*this);
    const bool chineseText = isChinese->isChecked();
    QStringList header;
    if (chineseText)
        header = {QStringLiteral("貨號"), QStringLiteral("貨名"), QStringLiteral("單價"),
                  QStringLiteral("量"),   QStringLiteral("總額"), discountRate->currentText()};
    else
        header = {"ID", "NAME", "PRICE", "QTY", "AMOUNT", "DISCOUNT"};
    prepareTable(header);

    // The page starts at the full drawing height and is cleared, so the table is laid out on one
    // page; drawTable sets the page's length.
    GmPreview1->beginUpdate();
    GmPreview1->setCustomPageSize(n.pageWidth, receiptDrawingHeight);
    GmPreview1->clear();
    drawHeader(cancelled);
    for (int r = 1; r < sourceGrid.rowCount(); ++r)
        addItem({sourceGrid.cell(1, r), QString(), sourceGrid.cell(5, r), sourceGrid.cell(4, r),
                 sourceGrid.cell(7, r), sourceGrid.cell(9, r)},
                sourceGrid.cell(2, r), n.charCount);
    drawTable();

    PrintCanvas& canvas = GmPreview1->canvas();
    canvas.setFont(elementFont(tableFont));
    canvas.setFontColor(elementColor(tableFont));
    canvas.setFontSize(10);
    // The date and the number go 12 and 8 mm above the table, at 10 points.
    canvas.textOut(n.tableLeft, n.tableTop - 12,
                   (chineseText ? QStringLiteral("日期: ") : QStringLiteral("DATE: ")) + dateText);
    canvas.textOut(n.tableLeft, n.tableTop - 8,
                   (chineseText ? QStringLiteral("銷售編號: ") : QStringLiteral("INVOICE: ")) +
                       numberText);
    GmPreview1->endUpdate();
}

bool TPOSReceiptForm::printReceipt() {
    return printLayoutPages(*GmPreview1, printerChoice, QStringLiteral("POS 收據設定"),
                            this);
}

// Runs a drawing and reports whether it finished. On a box error it closes any batch update the
// command left open, shows the error over the window, and returns false.
template <class F>
bool TPOSReceiptForm::guarded(F command) {
    try {
        command();
        return true;
    } catch (const LayoutInputError& error) {
        GmPreview1->endUpdate();
        showLayoutInputError(error, this);
        return false;
    }
}

// The result is dropped; a failure has already been shown.
void TPOSReceiptForm::refreshClick() { drawSample(); }

bool TPOSReceiptForm::drawSample() {
    return guarded([this] {
        // The line width is read first. A count below 10 is raised to 10 in the box as well, so a
        // box holding 8 shows 10 and the sample wraps at 10.
        int n = layoutWholeNumber(charCount, QStringLiteral("行字數"), INT8_MIN, INT8_MAX);
        if (n < 10) {
            charCount->setText(QStringLiteral("10"));
            n = 10;
        }
        const LayoutNumbers numbers = readNumbers(*this);
        const bool chineseText = isChinese->isChecked();
        if (chineseText)
            prepareTable({QStringLiteral("貨品條碼"), QStringLiteral("貨名"), QStringLiteral("單價"),
                          QStringLiteral("量"), QStringLiteral("總額"), QStringLiteral("折扣率")});
        else
            prepareTable({"ID", "NAME", "PRICE", "QTY", "AMOUNT", "DISCOUNT"});
        // The sample line carries the 30-digit name, so at 10 bytes a line it takes three rows.
        addItem({"0001", QString(), "4000", "2", "8000", "0"}, QString::fromLatin1(sampleName), n);
        double right = numbers.tableLeft;
        // The table's right edge in millimetres; the totals end near it.
        for (int width : numbers.widths()) right += pixelsToMm(width);

        GmPreview1->beginUpdate();
        // The full drawing height first, so that the table never breaks onto a second page;
        // the page gets its real length at the end.
        GmPreview1->setCustomPageSize(numbers.pageWidth, receiptDrawingHeight);
        GmPreview1->clear();
        drawHeader(false);
        drawTable();

        PrintCanvas& canvas = GmPreview1->canvas();
        QFont lineFont = elementFont(tableFont);
        canvas.setFont(lineFont);
        canvas.setFontColor(elementColor(tableFont));
        canvas.setFontSize(10);
        canvas.textOut(numbers.tableLeft, numbers.tableTop - 12,
                       chineseText ? QStringLiteral("日期: 20/12/2002 13:59")
                                   : QStringLiteral("Date: 20/12/2002 13:59"));
        canvas.textOut(numbers.tableLeft, numbers.tableTop - 8,
                       chineseText ? QStringLiteral("銷售編號: 123456")
                                   : QStringLiteral("INV: 123456"));

        // The totals: labels right of the table's middle, amounts ending near its edge.
        lineFont.setBold(true);
        canvas.setFont(lineFont);
        double size = 10;
        int labelOffset = 22;
        // Paper under 60 whole mm takes 8 points and an offset of 20, so 57.5 mm paper gives 57.
        // English labels are longer and start 6 mm further left: 26 on that paper.
        if (std::trunc(numbers.pageWidth) < 60) {
            size = 8;
            labelOffset = 20;
        }
        if (!chineseText) labelOffset += 6;
        canvas.setFontSize(size);
        // The totals start 5 mm below the last row.
        int y = lastRowBottom / 100 + 5;
        const std::pair<QString, QString> totals[] = {
            {chineseText ? QStringLiteral("總額:") : QStringLiteral("AMOUNT:"), "4000.00"},
            {chineseText ? QStringLiteral("收取:") : QStringLiteral("PAID:"), "5000.00"},
            {chineseText ? QStringLiteral("找贖:") : QStringLiteral("CHANGE:"), "1000.00"}};
        // The labels share one column; where an amount is wide enough to reach it (a big
        // font, narrow paper), the column moves left so that no label runs into its amount.
        double labelLeft = right - labelOffset;
        for (const auto& [label, amount] : totals)
            labelLeft = std::min(labelLeft, right - std::trunc(canvas.textWidth(amount) + 2) -
                                                canvas.textWidth(label) - 1);
        for (size_t i = 0; i < std::size(totals); ++i) {
            if (i > 0) y += 5;
            canvas.textOut(labelLeft, y, totals[i].first);
            const double width = canvas.textWidth(totals[i].second);
            // The amount is right-aligned to end about 2 mm before the edge, its start cut to a
            // whole millimetre.
            canvas.textOut(right - std::trunc(width + 2), y, totals[i].second);
        }
        // The three totals ended 10 mm below the first, so the left column starts on the first
        // total's line.
        y -= 10;
        QStringList left = {chineseText ? QStringLiteral("總數量: 5") : QStringLiteral("Quantity: 5"),
                            chineseText ? QStringLiteral("付款: 現金") : QStringLiteral("PAYMENT: CASH"),
                            chineseText ? QStringLiteral("經手: 陳大文") : QStringLiteral("EMP: Peter Chan"),
                            chineseText ? QStringLiteral("客戶: 李小明") : QStringLiteral("CUST: Mary Lee")};
        // The mark and remark lines are added only when their options are ticked.
        if (printMark->isChecked())
            left << (chineseText ? QStringLiteral("值分: 1000") : QStringLiteral("Mark: 1000"));
        if (printRemark->isChecked())
            left << (chineseText ? QStringLiteral("備註:") : QStringLiteral("Remark:"));
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (i > 0) y += 5;
            canvas.textOut(numbers.tableLeft, y, left[i]);
        }

        y += 10;
        // A foot left of 0 or less leaves the foot out. Its lines go 10 mm below the last left
        // line, 4 mm apart.
        if (numbers.footLeft > 0) {
            canvas.setFont(elementFont(footFont));
            canvas.setFontColor(elementColor(footFont));
            for (const QString& line : foot->toPlainText().split(QLatin1Char('\n'))) {
                canvas.textOut(numbers.footLeft, y, line);
                y += 4;
            }
        }
        // The page ends 5 mm below where the next line would start.
        GmPreview1->setCustomPageSize(numbers.pageWidth, y + 5);
        GmPreview1->endUpdate();
    });
}

// --- commands ---

void TPOSReceiptForm::printActionExecute() {
    // Printing always prints the sample just drawn, and only when the drawing finished.
    if (drawSample()) printReceipt();
}

void TPOSReceiptForm::zoomInClick() {
    // Each step adds zoomStep, never past 200.
    GmPreview1->setZoom(std::min(maximumZoom, GmPreview1->zoom() + GmPreview1->zoomStep()));
}

void TPOSReceiptForm::zoomOutClick() {
    // Zoom steps down only while it stays above one step: at step 10, 20 goes to 10 and 10 stays.
    if (GmPreview1->zoom() > GmPreview1->zoomStep())
        GmPreview1->setZoom(GmPreview1->zoom() - GmPreview1->zoomStep());
}

void TPOSReceiptForm::helpClick() {
    showHelpPage(QStringLiteral("pos.htm"), this);
}

void TPOSReceiptForm::testButtonClick() {
    std::vector<QueuedJobState> jobs;
    // The queue is asked about the printer the box shows, by its text.
    switch (printQueue().activeJobs(printer->currentText().toStdString(), jobs)) {
        case PrintQueue::Answer::noPrinter:
            showMessageBox(QStringLiteral("打?打印机失?!"), this);
            return;
        case PrintQueue::Answer::failed:
            showMessageBox(QStringLiteral("EnumJobs Error!"), this);
            return;
        case PrintQueue::Answer::ok:
            break;
    }
    // Each job in trouble gives one message, for the first of paper out, offline, paused and error
    // that holds. With no jobs, nothing is said.
    for (const QueuedJobState& job : jobs) {
        if (job.paperOut)
            showMessageBox(QStringLiteral("打印机缺紙"), this);
        else if (job.offline)
            showMessageBox(QStringLiteral("打印机離線"), this);
        else if (job.paused)
            showMessageBox(QStringLiteral("打印机暫停"), this);
        else if (job.error)
            showMessageBox(QStringLiteral("打印机錯誤"), this);
    }
}

// --- saving ---

void TPOSReceiptForm::saveLayout() {
    dbCursor<POSReceiptSetup> cursor(dbAnyCursor::dbCursorForUpdate);
    POSReceiptSetup fresh;
    // The first stored record is updated, or a fresh one inserted. A box error throws before any
    // insert or update, so nothing is committed.
    POSReceiptSetup* record = cursor.select() > 0 ? cursor.first() : &fresh;
    storePOSReceiptSetup(*record);
    storeLogo(logo, record->image);
    if (record == &fresh)
        insert(fresh);
    else
        cursor.update();
    database.commit();
}

// A layout that does not convert keeps the window open, with the error shown, so the user can
// correct the box; otherwise it is saved and committed.
void TPOSReceiptForm::FormClose(bool& keepOpen) {
    try {
        saveLayout();
    } catch (const LayoutInputError& error) {
        showLayoutInputError(error, this);
        keepOpen = true;
    }
}

// The constructor has already loaded the stored layout, so only the sample is drawn before the
// window shows. The window is freed on return, and the result is always true.
bool openPOSReceiptSetup(QWidget* owner) {
    TPOSReceiptForm form(owner);
    form.refreshClick();
    form.showModal();
    return true;
}

// The program links this layer whole, so the settings window's "POS 收據設定" opens this
// window from the program's start.
namespace {
// The opener is registered while the program loads, because the initializer runs the call.
const bool posReceiptSetupRegistered =
    (setSetupWindowOpener(SetupWindow::posReceipt, openPOSReceiptSetup), true);
}
