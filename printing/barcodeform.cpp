// The barcode label window (see barcodeform.h).

// The engine's headers come before Qt's.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"

#include "barcodeform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "barcodesymbol.h"
#include "layoutparts.h"
#include "numbertext.h"
#include "printoutput.h"
#include "printrun.h"
#include "settingwizardform.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "newfile.h"
#include "ui/filedialogs.h"
#include "ui/numbergate.h"
#include "ui/textentry.h"

namespace {

// 1123 pixels of 1/96 inch make 297 mm, the height of A4 in the preview's unit.
constexpr int pixelsPer297Mm = 1123;
// More labels than this on one sheet is a typing slip (a count of thousands); the rest of
// the page is left out rather than the window made to draw for minutes.
constexpr int maxCellsPerPage = 2000;
// The first label's picture is no taller than this many pixels.
constexpr int maxImageHeight = 4000;

// Millimetres to whole pixels of 1/96 inch, truncated toward zero; kept within a range an int
// holds whatever was typed.
int toPixels(double mm) { return static_cast<int>(std::clamp(mmToPixels(mm), -1e6, 1e6)); }

QFont designFont() { return QFont(QStringLiteral("Noto Sans CJK TC"), 9); }

bool allDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

}  // namespace

QString labelFileName(LabelKind kind) {
    switch (kind) {
        case LabelKind::product:
            return QStringLiteral("pBarcode.cfg");
        case LabelKind::customer:
            return QStringLiteral("cBarcode.cfg");
        case LabelKind::employee:
            return QStringLiteral("eBarcode.cfg");
    }
    return {};
}

TBarCodeForm::TBarCodeForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("翠鳶條碼列印系統"));
    setEnterMovesFocus(true);
    resize(1000, 700);
    maximizeOnSmallScreen(*this);

    auto edit = [this](const QString& text) { return new QLineEdit(text, this); };
    auto button = [this](const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setAutoDefault(false);
        return b;
    };
    auto field = [this](QGridLayout* grid, int r, int c, const char* caption, QWidget* box) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        pairLabel(label, box);
        grid->addWidget(label, r, c);
        grid->addWidget(box, r, c + 1);
    };

    hint = new QLabel(QStringLiteral(
        "提示: 更改在左邊的設定, 然後按[預覽]鈕制預覽, 或按[設定精靈]鈕設定. "
        "最後按[列印]鈕列印條碼.        (直橫距負數值為不列印)."), this);
    hint->setWordWrap(true);

    // --- the barcode ---
    barcodeText = edit(QStringLiteral("ZENKA-"));
    value = edit(QStringLiteral("1"));
    increment = edit(QStringLiteral("1"));
    // The labels' code: its text and first number may be scanned off a label printed before.
    for (QLineEdit* box : {barcodeText, value}) setCodeBox(box);
    length = new QSpinBox(this);
    length->setRange(0, 40);
    length->setValue(0);
    barHeight = new QSpinBox(this);
    barHeight->setRange(1, 100);
    barHeight->setValue(10);
    codeFormat = new QComboBox(this);
    codeFormat->addItems(barcodeSymbologyNames());
    displayText = new QCheckBox(QStringLiteral("文字顯示"), this);
    displayText->setChecked(true);
    fontButton = button("字型");
    horizontal = edit(QStringLiteral("5"));
    vertical = edit(QStringLiteral("10"));
    BitBtn3 = button("儲存");
    auto* barcodeGroup = new QGroupBox(QStringLiteral("條碼"), this);
    auto* barcodeGrid = new QGridLayout(barcodeGroup);
    field(barcodeGrid, 0, 0, "首字串:", barcodeText);
    field(barcodeGrid, 0, 2, "開始數值:", value);
    field(barcodeGrid, 1, 0, "增加:", increment);
    field(barcodeGrid, 1, 2, "長度:", length);
    field(barcodeGrid, 2, 0, "高度:", barHeight);
    field(barcodeGrid, 2, 2, "形式:", codeFormat);
    field(barcodeGrid, 3, 0, "橫距:", horizontal);
    field(barcodeGrid, 3, 2, "直距:", vertical);
    barcodeGrid->addWidget(displayText, 4, 0);
    barcodeGrid->addWidget(fontButton, 4, 1);
    barcodeGrid->addWidget(BitBtn3, 4, 3);

    // --- the paper and the cells ---
    pageSize = new QComboBox(this);
    pageSize->addItems(labelPaperNames());
    pageSize->setCurrentIndex(1);
    pageHeight = edit(QStringLiteral("297"));
    pageWidth = edit(QStringLiteral("210"));
    topMargin = edit(QStringLiteral("15.15"));
    bottomMargin = edit(QStringLiteral("15.15"));
    leftMargin = edit(QStringLiteral("10"));
    rightMargin = edit(QStringLiteral("10"));
    pageNo = edit(QStringLiteral("1"));
    cellHeight = edit(QStringLiteral("26.70"));
    cellWidth = edit(QStringLiteral("63.33"));
    col = edit(QStringLiteral("3"));
    row = edit(QStringLiteral("10"));
    auto* paperGroup = new QGroupBox(QStringLiteral("紙張"), this);
    auto* paperGrid = new QGridLayout(paperGroup);
    field(paperGrid, 0, 0, "紙張:", pageSize);
    field(paperGrid, 0, 2, "列印頁數:", pageNo);
    field(paperGrid, 1, 0, "高度:", pageHeight);
    field(paperGrid, 1, 2, "寬度:", pageWidth);
    field(paperGrid, 2, 0, "上 (mm)", topMargin);
    field(paperGrid, 2, 2, "下 (mm)", bottomMargin);
    field(paperGrid, 3, 0, "左(mm)", leftMargin);
    field(paperGrid, 3, 2, "右(mm)", rightMargin);
    auto* cellGroup = new QGroupBox(QStringLiteral("單元"), this);
    auto* cellGrid = new QGridLayout(cellGroup);
    field(cellGrid, 0, 0, "高度:", cellHeight);
    field(cellGrid, 0, 2, "寬度:", cellWidth);
    field(cellGrid, 1, 0, "列:", col);
    field(cellGrid, 1, 2, "行:", row);

    // --- the text lines ---
    printBarcode = new QCheckBox(QStringLiteral("列印條碼"), this);
    printBarcode->setChecked(true);
    printString = new QCheckBox(QStringLiteral("列印字串"), this);
    printString->setChecked(true);
    string1 = edit(QStringLiteral("翠鳶資訊科技有限公司"));
    string2 = edit(QStringLiteral("產品: 條碼"));
    string3 = edit(QStringLiteral("價錢: HK $500"));
    string1H = edit(QStringLiteral("5"));
    string2H = edit(QStringLiteral("5"));
    string3H = edit(QStringLiteral("5"));
    string1V = edit(QStringLiteral("0"));
    string2V = edit(QStringLiteral("3"));
    string3V = edit(QStringLiteral("6"));
    // Every box but the three printed texts holds a code or a number.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        if (box != string1 && box != string2 && box != string3) takeKeysAsTyped(box);
    // What each number is: the labels' code and first number are codes; sizes, margins and
    // offsets millimetres on the paper; columns, rows and the running number's digits counts
    // of the layout; 列印頁數 pages. Boxes that share a caption are named apart in their
    // question.
    setNumberKind(barcodeText, NumberKind::code);
    setNumberKind(value, NumberKind::code);
    // 增加, the step from one label's number to the next: a count of the layout's numbering.
    setNumberKind(increment, NumberKind::count);
    setNumberKind(length, NumberKind::count);
    setNumberKind(col, NumberKind::count);
    setNumberKind(row, NumberKind::count);
    setNumberKind(pageNo, NumberKind::pages);
    setNumberKind(barHeight, NumberKind::length);
    setNumberCaption(barHeight, QStringLiteral("條碼高度"));
    const std::pair<QLineEdit*, const char*> lengths[] = {
        {horizontal, "條碼橫距"},  {vertical, "條碼直距"},     {pageHeight, "紙張高度"},
        {pageWidth, "紙張寬度"},   {topMargin, "上邊距"},      {bottomMargin, "下邊距"},
        {leftMargin, "左邊距"},    {rightMargin, "右邊距"},    {cellHeight, "單元高度"},
        {cellWidth, "單元寬度"},   {string1H, "字串一橫距"},   {string2H, "字串二橫距"},
        {string3H, "字串三橫距"},  {string1V, "字串一直距"},   {string2V, "字串二直距"},
        {string3V, "字串三直距"}};
    for (auto [box, name] : lengths) {
        setNumberKind(box, NumberKind::length);
        setNumberCaption(box, QString::fromUtf8(name));
    }
    string1F = button("字型");
    string2F = button("字型");
    string3F = button("字型");
    auto* textGroup = new QGroupBox(QStringLiteral("字串"), this);
    auto* textGrid = new QGridLayout(textGroup);
    textGrid->addWidget(printBarcode, 0, 0, 1, 2);
    textGrid->addWidget(printString, 0, 2, 1, 2);
    const char* captions[] = {"字串一:", "字串二:", "字串三:"};
    for (int i = 0; i < 3; ++i) {
        const int r = 1 + 2 * i;
        field(textGrid, r, 0, captions[i], strings()[i]);
        textGrid->addWidget(std::array{string1F, string2F, string3F}[i], r, 2);
        field(textGrid, r + 1, 0, "橫距:", stringHs()[i]);
        field(textGrid, r + 1, 2, "直距:", stringVs()[i]);
    }

    printer = new QComboBox(this);
    printerChoice = std::make_unique<LayoutPrinter>();
    printerChoice->attach(printer);

    refresh = button("預覽");
    print = button("列印");
    settingButton = button("設定精靈");
    zoomIn = button("放大");
    zoomOut = button("縮小");
    saveButton = button("儲存");
    BitBtn1 = button("退出");
    helpButton = button("說明");
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (windowNumbersPass(this)) setModalResult(mrOk);
    });
    bindModalResult(BitBtn1, mrCancel);

    GmPreview1 = new PrintPreview(this);
    GmPreview1->setMargins(QMarginsF(0, 0, 0, 0));
    GmPreview1->setZoom(50);
    GmPreview1->setZoomStep(10);
    GmPreview1->setTitle(QStringLiteral("條碼"));

    auto* groups = new QWidget;
    QVBoxLayout* left = tightGroupColumn(groups, {barcodeGrid, paperGrid, cellGrid, textGrid});
    left->addWidget(barcodeGroup);
    left->addWidget(paperGroup);
    left->addWidget(cellGroup);
    left->addWidget(textGroup);
    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(new QLabel(QStringLiteral("列印機:"), this));
    printerRow->addWidget(printer, 1);
    left->addLayout(printerRow);
    left->addStretch();
    // The groups scroll where a small screen has no room for all of them.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(groups);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(groups->minimumSizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width() + 4);
    auto* commands = new QHBoxLayout;
    for (QPushButton* b : {refresh, print, settingButton, zoomIn, zoomOut, saveButton, BitBtn1,
                           helpButton}) {
        // Narrower than the style's usual button where the row needs it.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);
        commands->addWidget(b);
    }
    auto* right = new QVBoxLayout;
    right->addLayout(commands);
    right->addWidget(GmPreview1, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(scroll);
    body->addLayout(right, 1);
    auto* whole = new QVBoxLayout(this);
    whole->addWidget(hint);
    whole->addLayout(body, 1);

    barcodeTextFont = designFont();
    stringFonts.fill(designFont());
    stringColors.fill(QColor(Qt::black));

    // A click does not take the keyboard from the box being typed in: the command judges
    // the window's numbers first (a question, and 否 stops the command), instead of the
    // box's leaving asking while the click goes on with what 否 put back.
    for (QPushButton* b : {refresh, print, settingButton, saveButton})
        b->setFocusPolicy(Qt::TabFocus);
    auto judged = [this](void (TBarCodeForm::*command)()) {
        return [this, command] {
            if (windowNumbersPass(this)) (this->*command)();
        };
    };
    connect(refresh, &QPushButton::clicked, this, judged(&TBarCodeForm::refreshClick));
    connect(print, &QPushButton::clicked, this, judged(&TBarCodeForm::printClick));
    connect(settingButton, &QPushButton::clicked, this, judged(&TBarCodeForm::settingButtonClick));
    connect(zoomIn, &QPushButton::clicked, this, [this] { zoomInClick(); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { zoomOutClick(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { helpButtonClick(); });
    connect(fontButton, &QPushButton::clicked, this, [this] { fontButtonClick(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { saveImageClick(); });
    connect(string1F, &QPushButton::clicked, this, [this] { stringFontClick(0); });
    connect(string2F, &QPushButton::clicked, this, [this] { stringFontClick(1); });
    connect(string3F, &QPushButton::clicked, this, [this] { stringFontClick(2); });
    connect(pageSize, &QComboBox::currentIndexChanged, this, [this] { pageSizeChange(); });
    connect(codeFormat, &QComboBox::activated, this, [this] { codeFormatChange(); });
    applyLabelPaper(pageSize->currentIndex(), *GmPreview1, pageHeight, pageWidth);
}

TBarCodeForm::~TBarCodeForm() = default;

// --- the layout file ---

void TBarCodeForm::showLayout() {
    const BarcodeLabelLayout& l = layout;
    value->setText(QString::number(l.value));
    increment->setText(QString::number(l.increment));
    displayText->setChecked(l.displayText);
    printBarcode->setChecked(l.printBarcode);
    printString->setChecked(l.printString);
    barHeight->setValue(std::clamp(l.barHeight, 1, 100));
    length->setValue(std::clamp(l.length, 0, 40));
    {
        const QSignalBlocker blockFormat(codeFormat);
        const QSignalBlocker blockPaper(pageSize);
        codeFormat->setCurrentIndex(l.codeFormat);
        pageSize->setCurrentIndex(l.pageSize);
    }
    pageHeight->setText(labelNumberText(l.pageHeight));
    pageWidth->setText(labelNumberText(l.pageWidth));
    topMargin->setText(labelNumberText(l.topMargin));
    bottomMargin->setText(labelNumberText(l.bottomMargin));
    leftMargin->setText(labelNumberText(l.leftMargin));
    rightMargin->setText(labelNumberText(l.rightMargin));
    cellHeight->setText(labelNumberText(l.cellHeight));
    cellWidth->setText(labelNumberText(l.cellWidth));
    horizontal->setText(labelNumberText(l.horizontal));
    vertical->setText(labelNumberText(l.vertical));
    pageNo->setText(QString::number(l.pageNo));
    col->setText(QString::number(l.col));
    row->setText(QString::number(l.row));
    barcodeText->setText(QString::fromStdString(l.barcodeText));
    for (std::size_t i = 0; i < 3; ++i) {
        strings()[i]->setText(QString::fromStdString(l.strings[i]));
        stringHs()[i]->setText(labelNumberText(l.stringH[i]));
        stringVs()[i]->setText(labelNumberText(l.stringV[i]));
    }
    // The printer by its name. A file of an older release has its place in the list alone; a
    // place the system no longer has keeps the default printer.
    if (!storedPrinterName.isEmpty() || (l.printer >= 0 && l.printer < printer->count()))
        printerChoice->load(storedPrinterName.toUtf8().constData(), l.printer);
}

void TBarCodeForm::loadLayout(const QString& path) {
    BarcodeLabelFile file;
    file.layout = layout;
    const LabelFileStatus status = readBarcodeLabelFile(path, file);
    storedPrinterName = readLabelPrinterName(path);
    if (status == LabelFileStatus::read) {
        layout = file.layout;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!file.fonts[i]) continue;
            storedFonts[i] = file.fonts[i];
            (i == 0 ? barcodeTextFont : stringFonts[i - 1]) = fontFromLogFont(*file.fonts[i]);
        }
        for (std::size_t i = 0; i < 3; ++i)
            if (file.colors[i]) stringColors[i] = colorFromColorRef(*file.colors[i]);
        showLayout();
    } else {
        const QString name = QFileInfo(path).fileName();
        if (status == LabelFileStatus::damaged)
            showMessageBox(QStringLiteral("標籤設定檔 %1 已損壞, 現用預設的設定.").arg(name), this);
        else if (status == LabelFileStatus::unreadable)
            showMessageBox(QStringLiteral("不能讀取標籤設定檔 %1, 現用預設的設定.").arg(name), this);
        {
            const QSignalBlocker blockFormat(codeFormat);
            const QSignalBlocker blockPaper(pageSize);
            pageSize->setCurrentIndex(1);  // "A4"
            codeFormat->setCurrentIndex(0);  // "Code 128B"
        }
        barcodeText->clear();
        // Customer and employee cards print one label at a time.
        if (!path.contains(QStringLiteral("pBarcode.cfg"))) {
            col->setText(QStringLiteral("1"));
            row->setText(QStringLiteral("1"));
            displayText->setChecked(false);
        }
    }
    pageSizeChange();
}

bool TBarCodeForm::saveLayout(const QString& path) {
    std::array<LOGFONT, 4> fonts;
    for (std::size_t i = 0; i < 4; ++i) {
        const QFont& font = i == 0 ? barcodeTextFont : stringFonts[i - 1];
        fonts[i] = storedFonts[i] ? logFontFromFont(font, *storedFonts[i]) : logFontFromFont(font);
    }
    std::array<COLORREF, 3> colors;
    for (std::size_t i = 0; i < 3; ++i) colors[i] = colorRefFromColor(stringColors[i]);
    if (writeBarcodeLabelFile(path, layout, fonts, colors) &&
        writeLabelPrinterName(path, printerChoice->name()))
        return true;
    showMessageBox(QStringLiteral("不能寫入標籤設定檔 %1, 這次的設定沒有儲存.").arg(QFileInfo(path).fileName()),
                   this);
    return false;
}

bool TBarCodeForm::readControls() {
    BarcodeLabelLayout l = layout;
    QLineEdit* box = nullptr;
    auto whole = [&box](QLineEdit* edit) {
        box = edit;
        bool ok = false;
        const int number = edit->text().trimmed().toInt(&ok);
        if (!ok) throw ConversionError(edit->text().toStdString());
        return static_cast<std::int32_t>(number);
    };
    auto real = [&box](QLineEdit* edit) {
        box = edit;
        return textToReal(edit->text().toStdString());
    };
    try {
        l.codeFormat = static_cast<std::int16_t>(std::max(0, codeFormat->currentIndex()));
        const QString prefix = barcodeText->text();
        l.barcodeText = (l.codeFormat >= 2 ? prefix.toUpper() : prefix).toStdString();
        l.value = whole(value);
        l.increment = whole(increment);
        l.barHeight = barHeight->value();
        l.pageNo = whole(pageNo);
        l.col = whole(col);
        l.row = whole(row);
        l.length = length->value();
        l.pageHeight = real(pageHeight);
        l.pageWidth = real(pageWidth);
        l.topMargin = real(topMargin);
        l.bottomMargin = real(bottomMargin);
        l.leftMargin = real(leftMargin);
        l.rightMargin = real(rightMargin);
        l.cellHeight = real(cellHeight);
        l.cellWidth = real(cellWidth);
        l.horizontal = real(horizontal);
        l.vertical = real(vertical);
        for (std::size_t i = 0; i < 3; ++i) {
            l.strings[i] = strings()[i]->text().toStdString();
            l.stringH[i] = real(stringHs()[i]);
            l.stringV[i] = real(stringVs()[i]);
        }
    } catch (const ConversionError& error) {
        showMessageBox(QString::fromStdString(error.what()), this);
        if (box) box->setFocus();
        return false;
    }
    l.displayText = displayText->isChecked();
    l.printBarcode = printBarcode->isChecked();
    l.printString = printString->isChecked();
    l.pageSize = std::max(0, pageSize->currentIndex());
    l.printer = static_cast<std::int16_t>(printerChoice->index());
    layout = l;
    return true;
}

// --- the label loop ---

namespace {

// Where the numbering stands before a label: the counter and the prefix it goes with.
struct LabelPosition {
    long long counter = 0;
    QString prefix;
};

// What stopped the labels: a text for the user, and whether the prefix box is emptied.
struct LabelTrouble {
    QString text;
    bool clearPrefix = false;
};

}  // namespace

// The sheets of a label run, made page by page as they are shown or printed, so a run of any
// count of pages is never held whole. Numbers run across each row, row after row, page after
// page; the position at the start of a page is known for page 0 and for the pages made
// lately, and found for any other by walking the numbers (no drawing) from the nearest one
// known before it.
class LabelSheets : public PageMaker {
  public:
    LabelSheets(const BarcodeLabelLayout& layout, const QFont& barcodeTextFont,
                const std::array<QFont, 3>& fonts, const std::array<QColor, 3>& colors,
                QSizeF sheet, int* drawnCounter)
        : l(layout),
          symbology(static_cast<BarcodeSymbology>(layout.codeFormat)),
          look{layout.barHeight * pixelsPer297Mm / 297, layout.displayText, barcodeTextFont},
          stringFonts(fonts),
          stringColors(colors),
          sheet(sheet),
          drawn(drawnCounter) {
        // The cells of a sheet, as the rows and columns reach them: a row ends at the first
        // cell beyond the paper's width. A row whose cells all lie off the page adds no cell,
        // so the rows are bounded too: a layout of two billion rows below the paper would
        // otherwise be walked row by row.
        for (int r = 0; r < l.row && r < maxCellsPerPage && int(cells.size()) < maxCellsPerPage; ++r) {
            const double y0 = l.topMargin + r * l.cellHeight;
            for (int c = 0; c < l.col && int(cells.size()) < maxCellsPerPage; ++c) {
                const double x0 = l.leftMargin + c * l.cellWidth;
                if (!(x0 <= l.pageWidth && y0 <= l.pageHeight)) break;
                cells.emplace_back(x0, y0);
            }
        }
        known[0] = LabelPosition{l.value, QString::fromStdString(l.barcodeText)};
    }

    void drawPage(int page, PrintCanvas& canvas) const override {
        if (!trouble.text.isEmpty()) return;
        if (drawn) ++*drawn;
        LabelPosition at = startOf(page);
        for (const QPointF& cell : cells) {
            if (l.printBarcode) {
                const std::optional<BarcodeSymbol> symbol = nextSymbol(at);
                if (!symbol) return;
                if (page == 0 && cell == cells.front()) first = symbol;
                drawBarcode(canvas, toPixels(cell.x() + l.horizontal), toPixels(cell.y() + l.vertical),
                            *symbol, look);
            }
            if (l.printString) drawTexts(canvas, cell);
        }
        remember(page + 1, at);
    }

    // The position at the start of page (after pages before it).
    LabelPosition startOf(int page) const {
        auto nearest = std::prev(known.upper_bound(page));
        LabelPosition at = nearest->second;
        for (int p = nearest->first; p < page; ++p) {
            if (l.printBarcode)
                for (std::size_t i = 0; i < cells.size(); ++i) step(at);
            remember(p + 1, at);
        }
        return at;
    }

    const LabelTrouble& stopped() const { return trouble; }
    // The first label's symbol, once page 0 was drawn.
    const std::optional<BarcodeSymbol>& firstSymbol() const { return first; }

  private:
    // The number of the label at, in the prefix's numbers: a prefix whose numbers are used up
    // (longer than 長度) moves on to its next first character, from 1.
    QString numberOf(LabelPosition& at) const {
        QString number = QString::asprintf("%0*lld", l.length, at.counter);
        if (l.length > 0 && number.size() > l.length && !at.prefix.isEmpty()) {
            at.prefix[0] = QChar(char16_t(at.prefix[0].unicode() + 1));
            at.counter = 1;
            number = QString::asprintf("%0*lld", l.length, at.counter);
        }
        return number;
    }
    // Past one label: its number taken, the counter moved on by 增加. Whatever was typed, the
    // counter stays within what it can hold (the last number repeats).
    void step(LabelPosition& at) const {
        numberOf(at);
        long long next = 0;
        if (!__builtin_add_overflow(at.counter, static_cast<long long>(l.increment), &next))
            at.counter = next;
    }

    // The symbol of the label at, and at moved past it; nullopt, with trouble said, when the
    // label's text cannot be a barcode of the symbology.
    std::optional<BarcodeSymbol> nextSymbol(LabelPosition& at) const {
        const QString number = numberOf(at);
        QString text = l.length >= 1 ? at.prefix + number : at.prefix;
        long long next = 0;
        if (!__builtin_add_overflow(at.counter, static_cast<long long>(l.increment), &next))
            at.counter = next;
        std::size_t digits = 0;
        const char* name = nullptr;
        switch (symbology) {
            case BarcodeSymbology::ean13: digits = 12; name = "EAN13"; break;
            case BarcodeSymbology::ean8: digits = 7; name = "EAN8"; break;
            case BarcodeSymbology::upcA: digits = 11; name = "UPC_A"; break;
            default: break;
        }
        if (name) {
            if (!allDigits(text)) {
                trouble = {QStringLiteral("%1 條碼的首字串必須是數字.").arg(QLatin1String(name)), true};
                return std::nullopt;
            }
            // A code of full length without a running number is a stored code (a product's
            // barcode), check digit included: made 12 digits and checked anew, a wrong check
            // digit would print another code, which scans as no product.
            if (l.length == 0 && text.size() == qsizetype(digits) + 1) {
                const int check = eanCheckDigit(text.left(qsizetype(digits)).toStdString());
                if (text.back().unicode() - u'0' != check) {
                    trouble = {QStringLiteral("%1 條碼 %2 的檢查碼不正確 (應是 %3), 印出來會是另一個號碼, 不能列印. 請先改正條碼.")
                                   .arg(QLatin1String(name), text, QString::number(check)),
                               false};
                    return std::nullopt;
                }
            }
            const std::string body = fitDigits(text.toStdString(), digits);
            text = QString::fromStdString(body) + QString::number(eanCheckDigit(body));
        }
        std::optional<BarcodeSymbol> symbol = encodeBarcode(symbology, text);
        if (!symbol) trouble = {QStringLiteral("條碼的首字串必須是數字."), false};
        return symbol;
    }

    // Each text line stays inside its label and on the sheet: a line too long for it is
    // written smaller, then cut, never over the labels beside.
    void drawTexts(PrintCanvas& canvas, QPointF cell) const {
        const QPointF labelEnd(std::min(cell.x() + l.cellWidth, sheet.width()),
                               std::min(cell.y() + l.cellHeight, sheet.height()));
        for (std::size_t i = 0; i < 3; ++i) {
            canvas.setFont(stringFonts[i]);
            canvas.setFontColor(stringColors[i]);
            if (l.stringH[i] < 0 || l.stringV[i] < 0) continue;
            const QString line = QString::fromStdString(l.strings[i]);
            const QRectF room(QPointF(cell.x() + l.stringH[i], cell.y() + l.stringV[i]), labelEnd);
            if (room.width() <= 0 || room.height() <= 0 || line.isEmpty()) continue;
            if (canvas.textWidth(line) <= room.width() && canvas.textHeight(line) <= room.height()) {
                canvas.textOut(room.left(), room.top(), line);
                continue;
            }
            const QString fitted = fitLineInBox(canvas, line, room);
            const QPen pen = canvas.pen();
            const QBrush brush = canvas.brush();
            canvas.setPen(Qt::NoPen);
            canvas.setBrush(Qt::NoBrush);
            canvas.textBox(QRectF(room.topLeft(),
                                  QSizeF(room.width(), std::min(room.height(), canvas.textHeight(fitted)))),
                           fitted, Qt::AlignLeft | Qt::AlignTop, false);
            canvas.setPen(pen);
            canvas.setBrush(brush);
        }
    }

    // Keeps the position at the start of page among the known ones: page 0 and the latest
    // few, which a run asks for again when it tells how far the printer got.
    void remember(int page, const LabelPosition& at) const {
        known[page] = at;
        while (known.size() > positionsKept) known.erase(std::next(known.begin()));
    }

    static constexpr std::size_t positionsKept = 512;

    const BarcodeLabelLayout l;
    const BarcodeSymbology symbology;
    const BarcodeLook look;
    const std::array<QFont, 3> stringFonts;
    const std::array<QColor, 3> stringColors;
    const QSizeF sheet;
    int* const drawn;
    std::vector<QPointF> cells;
    mutable std::map<int, LabelPosition> known;
    mutable LabelTrouble trouble;
    mutable std::optional<BarcodeSymbol> first;
};

void TBarCodeForm::setLabelPaper(PrintDocument& sheets) const {
    const BarcodeLabelLayout& l = layout;
    if (l.pageSize == customPaperIndex) {
        if (l.pageWidth > 0 && l.pageHeight > 0) sheets.setCustomPageSize(l.pageWidth, l.pageHeight);
    } else {
        sheets.setPaper(labelPaper(l.pageSize));
    }
}

bool TBarCodeForm::readLabelControls() {
    if (!readControls()) return false;
    const BarcodeLabelLayout& l = layout;
    if (l.length != 0 && QString::number(l.value).size() > l.length) {
        showMessageBox(QStringLiteral("'開始數值'的長度不能長過'長度'值."), this);
        return false;
    }
    return true;
}

std::shared_ptr<LabelSheets> TBarCodeForm::labelSheets(const PrintDocument& sheets) {
    return std::make_shared<LabelSheets>(layout, barcodeTextFont, stringFonts, stringColors,
                                         sheets.pageSize(), &pagesDrawn);
}

bool TBarCodeForm::tellTrouble(const LabelSheets& labels) {
    const LabelTrouble& trouble = labels.stopped();
    if (trouble.text.isEmpty()) return false;
    showMessageBox(trouble.text, this);
    if (trouble.clearPrefix) {
        barcodeText->clear();
        if (isVisible()) barcodeText->setFocus();
    }
    return true;
}

void TBarCodeForm::refreshClick() {
    if (!readLabelControls()) return;
    BusyCursor busy;
    struct Batch {
        PrintPreview* preview;
        explicit Batch(PrintPreview* p) : preview(p) { preview->beginUpdate(); }
        ~Batch() { preview->endUpdate(); }
    } batch(GmPreview1);
    GmPreview1->clear();
    setLabelPaper(*GmPreview1);
    // The preview is the first sheet, drawn now and kept.
    const std::shared_ptr<LabelSheets> shown = labelSheets(*GmPreview1);
    shown->drawPage(0, GmPreview1->canvas());
    firstLabelImage = QImage();
    const int imageHeight = static_cast<int>(
        std::clamp(layout.cellHeight * pixelsPer297Mm / 297, 0.0, double(maxImageHeight)));
    if (const auto& symbol = shown->firstSymbol(); symbol && imageHeight > 0) {
        firstLabelImage = QImage(symbol->width() + 5, imageHeight, QImage::Format_RGB32);
        paintBarcode(firstLabelImage, *symbol,
                     BarcodeLook{layout.barHeight * pixelsPer297Mm / 297, layout.displayText,
                                 barcodeTextFont});
    }
    tellTrouble(*shown);
}

void TBarCodeForm::printClick() {
    if (!readLabelControls()) return;
    if (layout.pageNo < 1) {
        refreshClick();
        return;
    }
    // The printer by its name, found before any label is drawn for it: one that is gone is
    // said, and the labels go nowhere else.
    QString failure;
    const QString name = findPrinter(printerChoice->name(), failure);
    if (name.isEmpty()) {
        // Nothing was printed, so no number was used.
        showMessageBox(failure, this);
        refreshClick();
        return;
    }
    // The sheets are made as the printer takes them, from the first: labels that cannot be
    // made are said before any job is opened.
    PrintDocument sheets;
    sheets.setMargins(QMarginsF(0, 0, 0, 0));
    sheets.setTitle(GmPreview1->title());
    setLabelPaper(sheets);
    const std::shared_ptr<LabelSheets> labels = labelSheets(sheets);
    sheets.addMadePages(labels, layout.pageNo);
    sheets.pageOps(0);
    PrintRun run;
    if (labels->stopped().text.isEmpty())
        run = printPages(sheets, name, 0, -1, [&labels] { return labels->stopped().text; });
    // The numbering moves on past the labels the printer took, and no further.
    if (run.pagesTaken > 0) {
        const LabelPosition next = labels->startOf(run.pagesTaken);
        barcodeText->setText(next.prefix);
        value->setText(QString::number(next.counter));
    }
    if (!labels->stopped().text.isEmpty()) {
        if (run.pagesTaken > 0) showMessageBox(run.message(), this);
        tellTrouble(*labels);
        return;
    }
    if (!run.whole()) showMessageBox(run.message(), this);
    refreshClick();
}

// --- the other commands ---

void TBarCodeForm::settingButtonClick() {
    TSettingWizardForm wizard(this);
    const std::pair<QLineEdit*, QLineEdit*> boxes[] = {
        {pageHeight, wizard.pageHeight}, {pageWidth, wizard.pageWidth},
        {topMargin, wizard.topMargin},   {bottomMargin, wizard.bottomMargin},
        {leftMargin, wizard.leftMargin}, {rightMargin, wizard.rightMargin},
        {col, wizard.col},               {row, wizard.row},
        {cellHeight, wizard.cellHeight}, {cellWidth, wizard.cellWidth},
        {horizontal, wizard.horizontal}, {vertical, wizard.vertical}};
    {
        const QSignalBlocker blockPaper(wizard.pageSize);
        wizard.pageSize->setCurrentIndex(pageSize->currentIndex());
    }
    for (auto [mine, theirs] : boxes) theirs->setText(mine->text());
    wizard.colChange();
    wizard.rowChange();
    wizard.previousButtonClick();
    if (wizard.showModal() != mrOk) return;
    {
        const QSignalBlocker blockPaper(pageSize);
        pageSize->setCurrentIndex(wizard.pageSize->currentIndex());
    }
    for (auto [mine, theirs] : boxes) mine->setText(theirs->text());
    // The size boxes follow the paper the wizard left (editable only for "自定").
    applyLabelPaper(pageSize->currentIndex(), *GmPreview1, pageHeight, pageWidth);
    refreshClick();
}

void TBarCodeForm::pageSizeChange() {
    applyLabelPaper(pageSize->currentIndex(), *GmPreview1, pageHeight, pageWidth);
}

void TBarCodeForm::codeFormatChange() {
    if (codeFormat->currentIndex() < static_cast<int>(BarcodeSymbology::code25)) return;
    if (allDigits(barcodeText->text())) return;
    showMessageBox(QStringLiteral("條碼的首字串必須是數字."), this);
    barcodeText->clear();
    barcodeText->setFocus();
}

void TBarCodeForm::fontButtonClick() {
    FontDialog dialog(this);
    dialog.Font = barcodeTextFont;
    if (dialog.Execute()) barcodeTextFont = dialog.Font;
}

void TBarCodeForm::stringFontClick(int line) {
    const auto i = static_cast<std::size_t>(line);
    FontDialog fontDialog(this);
    fontDialog.Font = stringFonts[i];
    if (!fontDialog.Execute()) return;
    stringFonts[i] = fontDialog.Font;
    ColorDialog colorDialog(this);
    colorDialog.Color = stringColors[i];
    if (colorDialog.Execute()) stringColors[i] = colorDialog.Color;
}

void TBarCodeForm::saveImageClick() {
    FileDialog dialog(this, FileDialog::save);
    dialog.setFilter(QStringLiteral("Bitmaps (*.bmp)|*.bmp"));
    dialog.setDefaultExt(QStringLiteral("bmp"));
    if (!dialog.Execute()) return;
    if (firstLabelImage.isNull() || !removeLink(dialog.FileName) ||
        !firstLabelImage.save(dialog.FileName, "BMP"))
        showMessageBox(QStringLiteral("不能儲存圖像到 %1.").arg(dialog.FileName), this);
}

void TBarCodeForm::zoomInClick() { GmPreview1->setZoom(GmPreview1->zoom() + GmPreview1->zoomStep()); }

void TBarCodeForm::zoomOutClick() {
    if (GmPreview1->zoom() > GmPreview1->zoomStep())
        GmPreview1->setZoom(GmPreview1->zoom() - GmPreview1->zoomStep());
}

void TBarCodeForm::helpButtonClick() {
    showHelpPage(QStringLiteral("ZekBarcodeC.htm"), this);
}

void TBarCodeForm::FormClose(bool& keepOpen) {
    // The block always holds the controls as they were at closing; a box that holds no
    // number keeps the window open until it is mended.
    if (!readControls()) {
        keepOpen = true;
        return;
    }
    firstLabelImage = QImage();
}

// --- the callers' protocol ---

bool openBarcodeLabels(QWidget* owner, LabelKind kind, const LabelTexts& texts) {
    const QString path = QDir(QString::fromStdString(database.baseFolder)).filePath(labelFileName(kind));
    TBarCodeForm form(owner);
    form.loadLayout(path);
    QString shopName;
    {
        dbCursor<Config> config;
        if (config.select() > 0 && config.get()->regName != nullptr)
            shopName = QString::fromUtf8(config.get()->regName);
    }
    form.string1->setText(shopName);
    form.string2->setText(texts.string2);
    form.string3->setText(texts.string3);
    form.barcodeText->setText(texts.barcodeText);
    form.refreshClick();
    const ModalResult result = form.showModal();
    if (kind != LabelKind::product || result == mrOk) form.saveLayout(path);
    return result == mrOk;
}

// The program links this layer whole, so the cards' label commands reach the window as soon
// as the program loads.
namespace {
const bool labelWindowInstalled = (setLabelWindowOpener(openBarcodeLabels), true);
}
