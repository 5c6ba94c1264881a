// The label-sheet wizard (see settingwizardform.h).
#include "settingwizardform.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>

#include "barcodelayout.h"
#include "moneytext.h"
#include "numbertext.h"
#include "shareddialogs.h"
#include "ui/numbergate.h"
#include "ui/textentry.h"

namespace {

// More cells than this would not show in the drawing anyway.
constexpr int drawnCountLimit = 200;

// The help text of step 1, put in the help box by previousButtonClick, which the constructor also
// calls.
const QString paperHelp = QStringLiteral(
    "這個設定精靈可以快捷地為你設定紙張和各個距離的數值. 在說明的下面是設定的值, "
    "右面顯示一張紙和各設定的意思.\n\n"
    "現在你可以選擇紙張, 和輸入紙張的頁緣距離. 最後輸入單元的列數和行數, 然後按 [下一步] 鈕制.");
// The help text of step 2, put in the help box when nextButtonClick moves on from step 1.
const QString cellHelp = QStringLiteral(
    "右圖顯示了一個單元, 單元的高度和寬度已由上一頁的設定自動計算出, "
    "你可以更改這些值或按 [上一步]鈕制重新設定上一步的數值.\n\n"
    "現在你可以輸入條碼在單元的直距和橫距 (如圖), 然後按[完成]鈕制完成設定.");

// A count typed into col or row that the drawing can show.
std::optional<int> drawnCount(const QLineEdit* edit) {
    bool ok = false;
    const int count = edit->text().trimmed().toInt(&ok);
    // Blank, non-numeric, zero, negative and above-200 texts all give no count, so colChange and
    // rowChange then keep the grid as drawn: typing "0" into col leaves the four columns of the
    // default.
    if (!ok || count < 1 || count > drawnCountLimit) return std::nullopt;
    return count;
}

// A box's decimal number; ConversionError, naming the text, when it holds none.
double realOf(const QLineEdit* edit) { return textToReal(edit->text().toStdString()); }

// Unlike drawnCount, any whole number passes, zero and negatives included; nextButtonClick checks
// the range itself. The error carries the untrimmed text, so the message shows what the box holds.
int wholeOf(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    if (!ok) throw ConversionError(edit->text().toStdString());
    return value;
}

}  // namespace

// Both steps are built at once; the previousButtonClick at the end hides step 2's widgets, so the
// window opens on step 1.
TSettingWizardForm::TSettingWizardForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("設定精靈"));
    setEnterMovesFocus(true);

    // Every box of the wizard holds a number.
    auto edit = [this](const char* text) {
        auto* box = new QLineEdit(QString::fromUtf8(text), this);
        takeKeysAsTyped(box);
        return box;
    };
    auto field = [this](QGridLayout* layout, int r, int c, const char* caption, QWidget* box) {
        layout->addWidget(new QLabel(QString::fromUtf8(caption), this), r, c);
        layout->addWidget(box, r, c + 1);
    };

    // --- step 1: the paper ---
    paperSetting = new QGroupBox(QStringLiteral("紙張設定"), this);
    pageSize = new QComboBox(paperSetting);
    pageSize->addItems(labelPaperNames());
    // Set before pageSizeChange is connected, so the boxes keep the "297" and "210" given here
    // instead of being filled from the paper list.
    pageSize->setCurrentIndex(1);  // "A4"
    pageHeight = edit("297");
    pageWidth = edit("210");
    // The paper size comes from the paper list; the grey base marks these two boxes as read-only
    // while a named paper is chosen.
    for (QLineEdit* box : {pageHeight, pageWidth}) {
        box->setReadOnly(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, QColor(0xc0, 0xc0, 0xc0));
        box->setPalette(palette);
    }
    topMargin = edit("15.15");
    bottomMargin = edit("15.15");
    leftMargin = edit("10");
    rightMargin = edit("10");
    col = edit("4");
    row = edit("18");
    auto* paperFields = new QGridLayout(paperSetting);
    field(paperFields, 0, 0, "紙張:", pageSize);
    field(paperFields, 1, 0, "高度:", pageHeight);
    field(paperFields, 1, 2, "寬度:", pageWidth);
    field(paperFields, 2, 0, "上 (mm)", topMargin);
    field(paperFields, 2, 2, "下 (mm)", bottomMargin);
    field(paperFields, 3, 0, "左(mm)", leftMargin);
    field(paperFields, 3, 2, "右(mm)", rightMargin);
    field(paperFields, 4, 0, "列:", col);
    field(paperFields, 4, 2, "行:", row);

    // The sheet: the margins around it, the cell grid inside.
    paperDraw = new QFrame(this);
    grid = new QTableWidget(paperDraw);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A fixed size gives colChange and rowChange a known width and height to divide among the
    // cells.
    grid->setFixedSize(170, 240);
    auto* sheet = new QGridLayout(paperDraw);
    auto caption = [this](const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    sheet->addWidget(caption("上"), 0, 1);
    sheet->addWidget(caption("左"), 1, 0);
    sheet->addWidget(grid, 1, 1);
    sheet->addWidget(caption("右"), 1, 2);
    sheet->addWidget(caption("下"), 2, 1);
    sheet->addWidget(caption("寬度"), 3, 1);
    sheet->addWidget(caption("高度"), 1, 3);

    // --- step 2: the cell ---
    cellSetting = new QGroupBox(QStringLiteral("單元設定"), this);
    cellHeight = edit("15");
    cellWidth = edit("50");
    auto* cellFields = new QGridLayout(cellSetting);
    field(cellFields, 0, 0, "高度:", cellHeight);
    field(cellFields, 1, 0, "寬度:", cellWidth);
    barcodeSetting = new QGroupBox(QStringLiteral("條碼位置"), this);
    horizontal = edit("0");
    vertical = edit("0");
    auto* barcodeFields = new QGridLayout(barcodeSetting);
    field(barcodeFields, 0, 0, "橫距:", horizontal);
    field(barcodeFields, 1, 0, "直距:", vertical);
    cellDraw = new QFrame(this);
    auto* cell = new QGridLayout(cellDraw);
    auto* cellBox = new QFrame(cellDraw);
    cellBox->setFrameShape(QFrame::Box);
    cellBox->setFixedSize(200, 100);
    cell->addWidget(caption("直距"), 0, 1);
    cell->addWidget(caption("橫距"), 1, 0);
    cell->addWidget(cellBox, 1, 1);
    cell->addWidget(caption("高度"), 1, 2);
    cell->addWidget(caption("寬度"), 2, 1);

    help = new QPlainTextEdit(this);
    help->setReadOnly(true);
    help->setFocusPolicy(Qt::NoFocus);
    help->setFixedHeight(110);

    auto button = [this](const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAutoDefault(false);
        return b;
    };
    previousButton = button("上一步");
    nextButton = button("下一步");
    cancelButton = button("取消");
    bindModalResult(cancelButton, mrCancel);
    // The sizes and offsets are millimetres on the paper, the counts the sheet's columns and
    // rows; each named apart in its question, where two boxes share a caption.
    const std::pair<QLineEdit*, const char*> lengths[] = {
        {pageHeight, "紙張高度"},  {pageWidth, "紙張寬度"},   {topMargin, "上邊距"},
        {bottomMargin, "下邊距"},  {leftMargin, "左邊距"},    {rightMargin, "右邊距"},
        {cellHeight, "單元高度"},  {cellWidth, "單元寬度"},   {horizontal, "條碼橫距"},
        {vertical, "條碼直距"}};
    for (auto [box, name] : lengths) {
        setNumberKind(box, NumberKind::length);
        setNumberCaption(box, QString::fromUtf8(name));
    }
    setNumberKind(col, NumberKind::count);
    setNumberKind(row, NumberKind::count);
    // A click does not take the keyboard from the box being typed in: the command judges
    // its number first (a question, and 否 stops the command), instead of the box's leaving
    // asking while the click goes on.
    for (QPushButton* b : {previousButton, nextButton}) b->setFocusPolicy(Qt::TabFocus);
    connect(previousButton, &QPushButton::clicked, this, [this] {
        if (windowNumbersPass(this)) previousButtonClick();
    });
    connect(nextButton, &QPushButton::clicked, this, [this] {
        if (windowNumbersPass(this)) nextButtonClick();
    });
    // Connected only after every box has its starting text, so building the boxes fires none of
    // these; colChange and rowChange are called once by hand at the end instead.
    connect(pageSize, &QComboBox::currentIndexChanged, this, [this] { pageSizeChange(); });
    connect(col, &QLineEdit::textChanged, this, [this] { colChange(); });
    connect(row, &QLineEdit::textChanged, this, [this] { rowChange(); });

    auto* left = new QVBoxLayout;
    left->addWidget(help);
    left->addWidget(paperSetting);
    left->addWidget(cellSetting);
    left->addWidget(barcodeSetting);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(paperDraw);
    right->addWidget(cellDraw);
    right->addStretch();
    auto* steps = new QHBoxLayout;
    steps->addLayout(left);
    steps->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(previousButton);
    buttons->addWidget(nextButton);
    buttons->addWidget(cancelButton);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(steps);
    whole->addLayout(buttons);

    // The first choice of the custom paper therefore starts from A4's size.
    GmPreview1.setPaper(QPageSize::A4);
    colChange();
    rowChange();
    previousButtonClick();
}

// isHidden rather than isVisible: it answers from the button's own hidden flag, so it is right
// even before the window is shown, as in tests that call nextButtonClick on a wizard never shown.
bool TSettingWizardForm::onCellStep() const { return !previousButton->isHidden(); }

void TSettingWizardForm::colChange() {
    const auto count = drawnCount(col);
    if (!count) return;
    grid->setColumnCount(*count);
    // Integer pixels with 10 kept back: with 4 columns each is (170 - 10) / 4 = 40 px wide, with 3
    // columns 53 px.
    const int width = (grid->width() - 10) / *count;
    for (int c = 0; c < *count; ++c) grid->setColumnWidth(c, width);
}

void TSettingWizardForm::rowChange() {
    const auto count = drawnCount(row);
    if (!count) return;
    grid->setRowCount(*count);
    // Lets many rows shrink below the style's smallest row height: 200 rows get (240 - 10) / 200 =
    // 1 px each, 18 rows get 12 px.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize((grid->height() - 10) / *count);
}

void TSettingWizardForm::pageSizeChange() {
    // This may make the height and width boxes editable (the custom paper) or fill them from the
    // named paper.
    applyLabelPaper(pageSize->currentIndex(), GmPreview1, pageHeight, pageWidth);
    if (pageSize->currentIndex() == customPaperIndex) {
        // The custom paper starts as the paper shown before it.
        const QSizeF size = GmPreview1.paperSize();
        pageHeight->setText(labelNumberText(size.height()));
        pageWidth->setText(labelNumberText(size.width()));
    }
}

void TSettingWizardForm::nextButtonClick() {
    // On step 2 nothing is read again: the cell size and offsets stay as the boxes hold them,
    // including a cell size typed over the computed one.
    if (onCellStep()) {
        setModalResult(mrOk);
        return;
    }
    double height = 0, width = 0, top = 0, bottom = 0, left = 0, right = 0;
    int rows = 0, cols = 0;
    // Set to each box just before its conversion, so the catch can put the focus on the box that
    // failed.
    QLineEdit* box = nullptr;
    try {
        const std::pair<QLineEdit*, double*> reals[] = {
            {pageHeight, &height}, {pageWidth, &width}, {topMargin, &top},
            {bottomMargin, &bottom}, {leftMargin, &left}, {rightMargin, &right}};
        for (auto [edit, value] : reals) {
            box = edit;
            *value = realOf(edit);
        }
        // Rows are read before columns, so when both boxes hold no number the message names row's
        // text.
        box = row;
        rows = wholeOf(row);
        box = col;
        cols = wholeOf(col);
    } catch (const ConversionError& error) {
        showMessageBox(QString::fromStdString(error.what()), this);
        box->setFocus();
        return;
    }
    // Cells are counted; none across or down would leave no cell to size.
    if (rows < 1 || cols < 1) {
        showMessageBox(QStringLiteral("列數和行數必須大於 0."), this);
        (cols < 1 ? col : row)->setFocus();
        return;
    }
    // Margins come off the paper, then the rest is shared out: A4 with 15.15 top and bottom and 18
    // rows gives (297 - 30.3) / 18 = 14.816…, shown as "14.82"; 210 wide with 10 and 10 and 4
    // columns gives "47.50".
    cellHeight->setText(QString::fromStdString(formatReal((height - top - bottom) / rows, 2)));
    cellWidth->setText(QString::fromStdString(formatReal((width - left - right) / cols, 2)));

    // Showing previousButton is what makes onCellStep true from here on.
    paperSetting->hide();
    paperDraw->hide();
    cellSetting->show();
    barcodeSetting->show();
    cellDraw->show();
    previousButton->show();
    nextButton->setText(QStringLiteral("完成"));
    help->setPlainText(cellHelp);
}

// The cell boxes are not reset here; the next nextButtonClick computes the cell size again over
// whatever step 2 held.
void TSettingWizardForm::previousButtonClick() {
    paperSetting->show();
    paperDraw->show();
    cellSetting->hide();
    barcodeSetting->hide();
    cellDraw->hide();
    previousButton->hide();
    nextButton->setText(QStringLiteral("下一步"));
    help->setPlainText(paperHelp);
}
