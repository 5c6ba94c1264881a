// The print preview window (see printpreviewform.h).
#include "printpreviewform.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "ui/numbergate.h"
#include <QPixmap>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

#include "gridreport.h"
#include "numbertext.h"
#include "printexport.h"
#include "printoutput.h"
#include "printstringgrid.h"
#include "savedialog.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

namespace {

// Builds a font of the given family sized in pixels rather than points, so the report's sizes are
// fixed in pixels whatever the point-size settings.
QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// The printout leaves out a hidden identifier column 0 without touching the caller's grid.
class ReportGridSource : public StringGridPrintSource {
  public:
    using StringGridPrintSource::StringGridPrintSource;
    // Only column 0 narrower than 5 px is reported as 0 wide, so the printer leaves it out. For
    // example, 4 px gives 0, while 5 px gives 5. Every other column keeps the width the grid gives
    // it.
    int columnWidth(int column) const override {
        int width = StringGridPrintSource::columnWidth(column);
        return column == 0 && width < 5 ? 0 : width;
    }
};

// A page number typed by the user; the platform's conversion error when it is none.
int pageNumber(const QLineEdit* edit) {
    // The text is trimmed before conversion, so " 3 " gives 3. An empty or non-numeric text
    // throws, carrying the untrimmed text, before anything is printed.
    bool ok = false;
    int number = edit->text().trimmed().toInt(&ok);
    if (!ok) throw ConversionError(edit->text().toStdString());
    return number;
}

// Pen colour of the boxes that printControls draws for group boxes and framed panels.
const QColor silver(0xc0, 0xc0, 0xc0);

// Grids with more rows than this get a progress dialog in layOut. The value is shared by every
// preview window and changed only through setProgressAboveRows.
long long progressAboveRows = 20000;

}  // namespace

// Builds two command rows above the preview and a status bar below it, wires the grid printer's
// callbacks and the buttons, and fills the printer list. The window opens maximised.
TPrintPreviewForm::TPrintPreviewForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("列印報表"));
    setFont(pixelFont(QStringLiteral("新細明體"), 16));
    resize(800, 598);
    setWindowState(windowState() | Qt::WindowMaximized);

    // Each button belongs to the window and has autoDefault off, so giving it focus does not make
    // it the default button.
    auto button = [this](const char* caption, const char* hint = nullptr) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        if (hint) b->setToolTip(QString::fromUtf8(hint));
        b->setAutoDefault(false);
        return b;
    };
    uFirst = button("最前", "最前一頁");
    uPrevious = button("前頁", "前一頁");
    uNext = button("後頁", "後一頁");
    uLast = button("最後", "最後一頁");
    // The page buttons stay disabled until FormShow shows the first page and updateNavigation
    // enables the ones that apply.
    for (QPushButton* b : {uFirst, uPrevious, uNext, uLast}) b->setEnabled(false);
    zoomIn = button("放大");
    zoomOut = button("縮小");
    printer = new QComboBox(this);
    printer->setMinimumContentsLength(16);
    fromPage = new QLineEdit(QStringLiteral("1"), this);
    toPage = new QLineEdit(QStringLiteral("1"), this);
    for (QLineEdit* edit : {fromPage, toPage}) setNumberKind(edit, NumberKind::pages);
    // Wide enough for the page count of a report over every year (hundreds of thousands).
    for (QLineEdit* edit : {fromPage, toPage}) {
        // Each field is the width of seven zeros in its own font plus 12 px, and never less than
        // 50 px. For example, if seven digits measure 56 px, the field is at most 68 px wide.
        const int digits = edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000"));
        edit->setMaximumWidth(std::max(50, digits + 12));
    }
    printButton = button("列印");
    // drawReportHeader and writeLines take their canvas font from this button. Changing its family
    // changes the printed header and lines too.
    printButton->setFont(pixelFont(QStringLiteral("細明體"), 19));
    exportButton = button("輸出");
    Button1 = button("關閉");

    // Two rows of commands: in one row they made the window 1258 px wide at the least, its
    // print, export and close buttons off a 1024-pixel screen. A long printer name is cut in
    // the box and shown whole in its list.
    printer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // First row: the paging and zoom buttons, held at the left by the trailing stretch.
    auto* pages = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(uFirst), static_cast<QWidget*>(uPrevious),
                       static_cast<QWidget*>(uNext), static_cast<QWidget*>(uLast),
                       static_cast<QWidget*>(zoomIn), static_cast<QWidget*>(zoomOut)})
        pages->addWidget(w);
    pages->addStretch();
    // Second row: the printer box (stretch factor 1), the page range, then the print, export and
    // close buttons.
    auto* output = new QHBoxLayout;
    output->addWidget(new QLabel(QStringLiteral("列印機:"), this));
    output->addWidget(printer, 1);
    output->addWidget(new QLabel(QStringLiteral("列印頁數由:"), this));
    output->addWidget(fromPage);
    output->addWidget(new QLabel(QStringLiteral("至"), this));
    output->addWidget(toPage);
    output->addWidget(printButton);
    output->addWidget(exportButton);
    output->addWidget(Button1);
    output->addStretch();

    // The preview gets stretch 1, so it takes all the height between the command rows and the
    // status bar.
    GmPreview1 = new PrintPreview(this);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // Two fixed 100 px panels. FormShow fills the first and showCurrentPage the second.
    for (QLabel*& panel : StatusBar1Panels) {
        panel = new QLabel(this);
        panel->setFixedWidth(100);
        StatusBar1->addWidget(panel);
    }
    auto* layout = new QVBoxLayout(this);
    // The bottom margin is 0 so the status bar sits on the window's lower edge.
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(pages);
    layout->addLayout(output);
    layout->addWidget(GmPreview1, 1);
    layout->addWidget(StatusBar1);

    // A hidden grid that exportButtonClick resizes and fills with the exported rows.
    eGrid = new StringGrid(this);
    SaveDialog2 = new TSaveDialog(this);
    SaveDialog2->setDefaultExt(QStringLiteral("csv"));
    // The old binary .xls and .doc formats are not written: the spreadsheet is .xlsx and
    // the word-processor document OpenDocument text, which Word opens too.
    SaveDialog2->setFilter(QStringLiteral(
        "Comma 分隔檔案|*.csv|Excel File|*.xlsx|HTML|*.htm|ODT|*.odt"));

    // Each zoom click moves the zoom by 10. Because zoomOutClick acts only above one step, the
    // smallest zoom reachable from 80 is 10.
    GmPreview1->setZoom(80);
    GmPreview1->setZoomStep(10);
    // Every page gets a grey 13 px footer with the {NUMPAGES} and {PAGE} fields.
    GmPreview1->setFooter({QStringLiteral("總 {NUMPAGES} 頁   第 {PAGE} 頁"),
                           pixelFont(QStringLiteral("細明體"), 13), QColor(0x80, 0x80, 0x80)});
    // All options start cleared. placeGrid later sets or clears only fixedRowPerPage. The cell pen
    // is white.
    GmGridPrint1.options = 0;
    GmGridPrint1.cellPenColor = Qt::white;
    // Every later page puts the grid 15 mm down. placeGrid's copies of GmGridPrint1 keep this
    // newPage but replace drawCell.
    GmGridPrint1.newPage = [this](int page) { return GmGridPrint1GridNewPage(page); };
    GmGridPrint1.drawCell = [this](PrintCanvas& canvas, const GridPrintCell& cell) {
        GmGridPrint1DrawCell(canvas, cell);
    };

    connect(uFirst, &QPushButton::clicked, this, [this] { uFirstClick(); });
    connect(uPrevious, &QPushButton::clicked, this, [this] { uPreviousClick(); });
    connect(uNext, &QPushButton::clicked, this, [this] { uNextClick(); });
    connect(uLast, &QPushButton::clicked, this, [this] { uLastClick(); });
    connect(zoomIn, &QPushButton::clicked, this, [this] { zoomInClick(); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { zoomOutClick(); });
    connect(printButton, &QPushButton::clicked, this, [this] { printButtonClick(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { exportButtonClick(); });
    // Button1 ends the modal window with mrCancel, the same result the Esc action sets.
    bindModalResult(Button1, mrCancel);
    // Esc closes the preview as it closes every other window.
    Button1->setToolTip(QStringLiteral("關閉 Esc"));
    auto* closeKey = new Action(this, Button1->text(), Qt::Key_Escape);
    closeKey->onExecute([this] { setModalResult(mrCancel); });
    // Return or Enter in fromPage jumps to the typed page. fromPageKeyPress returns false for any
    // other key, so that key reaches the field.
    setKeyHandler(fromPage, [this](QKeyEvent& event) { return fromPageKeyPress(event); });

    // Until a grid is placed, printedGrid stays null. Export is then refused, and
    // GmGridPrint1DrawCell uses the default cell drawing.
    GmPreview1->clear();
    GmPreview1->setMargins(QMarginsF(5, 5, 5, 5));
    printedGrid = nullptr;
    PagePrinter& printers = pagePrinter();
    QStringList names = printers.printerNames();
    // With no printer listed, the box stays empty at index -1, which printPicture reports as the
    // reason it cannot print.
    if (!names.isEmpty()) {
        printer->addItems(names);
        printer->setCurrentIndex(printers.defaultPrinterIndex());
    }
}

TPrintPreviewForm::~TPrintPreviewForm() = default;

// toPage is set to the page count, so the default print range is every page. uFirstClick then
// shows page 1 and sets the navigation buttons.
void TPrintPreviewForm::FormShow() {
    StatusBar1Panels[0]->setText(QStringLiteral("總 %1 頁").arg(GmPreview1->pageCount()));
    toPage->setText(QString::number(GmPreview1->pageCount()));
    uFirstClick();
}

// --- report ---

void TPrintPreviewForm::drawReportHeader(const QString& title, const QString& subtitle,
                                         const QString& subtitle2) {
    // Drawing is bracketed by beginUpdate and endUpdate here, as in writeLines and placeGrid.
    GmPreview1->beginUpdate();
    PrintCanvas& canvas = GmPreview1->canvas();
    canvas.setFont(printButton->font());
    canvas.setFontColor(Qt::black);
    canvas.setFontSize(18);
    // The page's width in 1/100 mm, truncated, as the texts are centred on it.
    const long long width = static_cast<long long>(GmPreview1->pageWidth() * 100);
    // The left edge is computed as (width − textWidth) / 2 in hundredths, cut to whole pixels and
    // converted back to mm. For example, on a 21000 page with a 6000 wide text: 7500 gives 75 mm,
    // about 283 px at 96 px per inch.
    auto centred = [&](const QString& text, int y) {
        double textWidth = canvas.textWidth(text) * 100;
        int x = static_cast<int>(mmToPixels((width - textWidth) * 0.5 / 100));
        canvas.textOut(pixelsToMm(x), pixelsToMm(y), text);
    };
    // A subtitle of spaces only counts as blank, so it is neither written nor allowed to move the
    // rule.
    bool hasSubtitle = !subtitle.trimmed().isEmpty();
    bool hasSubtitle2 = !subtitle2.trimmed().isEmpty();
    centred(title, 50);
    if (hasSubtitle) {
        canvas.setFontSize(14);
        centred(subtitle, 75);
    }
    if (hasSubtitle2) {
        canvas.setFontSize(12);
        centred(subtitle2, 100);
    }
    canvas.setPenColor(Qt::black);
    canvas.setPen(QPen(Qt::black, pixelsToMm(1)));
    int right = static_cast<int>(mmToPixels(width / 100.0)) - 50;
    // The double rule sits at 120 px when both subtitles are present, at 100 px with the subtitle
    // alone, and at 80 px otherwise. subtitle2 alone does not move it.
    int rule = hasSubtitle && hasSubtitle2 ? 120 : hasSubtitle ? 100 : 80;
    for (int y : {rule, rule + 5})
        canvas.line(pixelsToMm(50), pixelsToMm(y), pixelsToMm(right), pixelsToMm(y));
    // The preview keeps the subtitle as its title, or the title when there is none.
    // exportButtonClick uses it as the exported table's title.
    GmPreview1->setTitle(hasSubtitle ? subtitle : title);
    GmPreview1->endUpdate();
}

bool TPrintPreviewForm::printGrid(int x, int y, StringGrid& grid, int lastTextColumn) {
    return placeGrid(x, y, grid, lastTextColumn, false);
}

bool TPrintPreviewForm::placeGrid(int x, int y, StringGrid& grid, int lastTextColumn,
                                  bool drawNow) {
    // Kept for the export and for GmGridPrint1DrawCell. Each call replaces the grid kept before
    // it.
    printedGrid = &grid;
    // -1 becomes the last column, so no column lies after it and none is right-aligned. For
    // example, with 6 columns and lastTextColumn 2, columns 3 to 5 are right-aligned.
    lastTextCol = lastTextColumn == -1 ? grid.colCount() - 1 : lastTextColumn;
    GmGridPrint1.font = grid.font();
    GmGridPrint1.fixedFont = grid.font();
    GmGridPrint1.fontColor = Qt::black;
    // GmGridPrint1 keeps its options between grids, so the fixed-row flag must be cleared
    // explicitly for a grid without fixed rows.
    if (grid.fixedRows() >= 1)
        GmGridPrint1.options |= GridPrinter::fixedRowPerPage;
    else
        GmGridPrint1.options &= ~GridPrinter::fixedRowPerPage;
    GmGridPrint1.bottomMargin = 5;
    // The pages are drawn later, when shown or printed: they draw this grid with this
    // lastTextCol whatever the window prints after it.
    GridPrinter printer = GmGridPrint1;
    // The copy is taken after the settings above, so it carries them. Its drawCell holds this grid
    // by reference and the column limit by value.
    printer.drawCell = [this, &grid, last = lastTextCol](PrintCanvas& canvas,
                                                         const GridPrintCell& cell) {
        drawReportCell(canvas, cell, grid, last);
    };
    // Shared ownership lets the layout and the pages keep the source after this call returns.
    auto source = std::make_shared<ReportGridSource>(grid);
    GmPreview1->beginUpdate();
    // drawNow draws straight onto the preview in one go, with no progress pass and no way to stop
    // it. printControls uses this path.
    if (drawNow) {
        printer.print(*GmPreview1, *source, pixelsToMm(x), pixelsToMm(y));
    } else {
        auto layout = std::make_shared<GridLayout>(printer, source, *GmPreview1, pixelsToMm(x),
                                                   pixelsToMm(y));
        // On a stop, the update bracket is closed before returning false, and no pages are added.
        if (!layOut(*layout)) {
            GmPreview1->endUpdate();
            return false;
        }
        GridLayout::addPages(layout, *GmPreview1);  // the cell drawing sees the last row
    }
    GmPreview1->endUpdate();
    // Converts the bottom edge that drawReportCell kept in 1/100 mm to whole px. For example,
    // 15000 is 150 mm, which is 566 px after truncation.
    lastRowBottom = static_cast<int>(mmToPixels(lastRowBottomHundredths / 100.0));
    return true;
}

// The setting is static, so it holds for every preview window made afterwards.
void TPrintPreviewForm::setProgressAboveRows(long long rows) { progressAboveRows = rows; }

bool TPrintPreviewForm::layOut(GridLayout& layout) {
    // Short grids are laid out in one go. Each step call gets INT_MAX until it reports done.
    if (layout.rowsToDo() <= progressAboveRows) {
        while (!layout.step(INT_MAX)) {
        }
        return true;
    }
    // The dialog belongs to the caller's window when there is one. Being application-modal, it
    // keeps every other window from taking input during the pass.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    QProgressDialog progress(QStringLiteral("正在排列列印的頁, 請稍候..."),
                             QStringLiteral("取消 Esc"), 0, 1000, owner);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::ApplicationModal);
    // The dialog appears at once. Because it neither closes nor resets at 1000, it stays until
    // this method returns.
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // 取消 and Esc (the dialog's reject) both stop the pass.
    bool stopped = false;
    // stopped is a local taken by reference. The dialog is destroyed on return, which disconnects
    // both lambdas, so they never run after stopped is gone.
    connect(&progress, &QProgressDialog::canceled, this, [&stopped] { stopped = true; });
    connect(&progress, &QDialog::rejected, this, [&stopped] { stopped = true; });
    progress.show();
    QElapsedTimer slice;
    // Each round handles pending events, checks for a stop, and then steps for at most 30 ms. For
    // example, 125000 of 500000 rows done shows 250.
    while (!layout.done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (stopped) return false;
        // Slices short enough for the windows to repaint and take Esc between them.
        slice.start();
        while (!layout.step(4) && slice.elapsed() < 30) {
        }
        progress.setValue(int(1000.0 * double(layout.rowsDone()) / double(layout.rowsToDo())));
    }
    // setValue on a modal progress dialog processes events itself, so a cancel can arrive after
    // the last check in the loop.
    return !stopped;
}

// The same 15 mm on every page, so the page number is ignored.
double TPrintPreviewForm::GmGridPrint1GridNewPage(int) { return 15; }

void TPrintPreviewForm::GmGridPrint1DrawCell(PrintCanvas& canvas, const GridPrintCell& cell) {
    // Used only when GmGridPrint1 itself draws a cell. Before any grid is placed, the library's
    // default drawing is used.
    if (!printedGrid) {
        GridPrinter::drawDefaultCell(canvas, cell);
        return;
    }
    drawReportCell(canvas, cell, *printedGrid, lastTextCol);
}

void TPrintPreviewForm::drawReportCell(PrintCanvas& canvas, const GridPrintCell& cell,
                                       const StringGrid& grid, int lastTextColumn) {
    // The pen is white, and only the cell's text is written.
    canvas.setPenColor(Qt::white);
    QString text = grid.cell(cell.column, cell.row);
    // Columns after lastTextColumn are right-aligned and centred vertically. Others use textBox's
    // default alignment.
    if (cell.column > lastTextColumn)
        canvas.textBox(cell.rect, text, Qt::AlignRight | Qt::AlignVCenter);
    else
        canvas.textBox(cell.rect, text);
    // Records the bottom of the grid's last row each time that row is drawn. For example, 148.237
    // mm is kept as 14824.
    if (cell.row == grid.rowCount() - 1)
        lastRowBottomHundredths = std::llround(cell.rect.bottom() * 100);
}

void TPrintPreviewForm::writeLines(const std::vector<ReportLine>& lines, int top) {
    // An empty list draws nothing and does not open an update bracket.
    if (lines.empty()) return;
    GmPreview1->beginUpdate();
    PrintCanvas& canvas = GmPreview1->canvas();
    canvas.setFont(printButton->font());
    canvas.setFontColor(Qt::black);
    canvas.setFontSize(14);
    for (const ReportLine& line : lines)
        canvas.textOut(pixelsToMm(line.x), pixelsToMm(top + line.y), line.text);
    GmPreview1->endUpdate();
}

void TPrintPreviewForm::landscapeAbove(const StringGrid& grid, int threshold) {
    int total = 0;
    // Hidden columns count too, and the total must exceed the threshold. With a threshold of 700,
    // a 700 px total stays portrait and 701 turns landscape. Nothing here turns a page back to
    // portrait.
    for (int c = 0; c < grid.colCount(); ++c) total += grid.colWidth(c);
    if (total > threshold) GmPreview1->setLandscape(true);
}

// --- controls drawn on the page ---

void TPrintPreviewForm::printControls(QWidget* container, int x, int y) {
    // Child positions are relative to their container, so each nested call adds its container's
    // offset. No update bracket is opened here.
    PrintCanvas& canvas = GmPreview1->canvas();
    auto mm = [](double px) { return pixelsToMm(px); };
    // The control's font and window-text colour are applied before its text is written.
    auto takeFont = [&](const QWidget* control) {
        canvas.setFont(control->font());
        canvas.setFontColor(control->palette().color(QPalette::WindowText));
    };
    // Text whose right end is at right px, or whose left edge is at left px.
    auto textAt = [&](const QString& text, int left, int right, int top, bool rightAligned) {
        // For right alignment, the text's width in mm is subtracted from the right edge.
        double at = rightAligned ? mm(right) - canvas.textWidth(text) : mm(left);
        canvas.textOut(at, mm(top), text);
    };
    auto frame = [&](int left, int top, int width, int height, const QString& caption,
                     QWidget* inner) {
        // The pen is saved and restored around the silver box, so the caption and the children
        // keep the caller's pen.
        QPen pen = canvas.pen();
        canvas.setPenColor(silver);
        canvas.rectangle(QRectF(mm(left), mm(top), mm(width), mm(height)));
        canvas.setPen(pen);
        if (!caption.isEmpty())
            canvas.textOut(mm(left + 20), mm(top - 7), QLatin1Char(' ') + caption + QLatin1Char(' '));
        printControls(inner, left, top);
    };

    for (QObject* child : container->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isHidden()) continue;
        // The exact class name is matched, so a subclass of a listed class is not drawn.
        const QString kind = QString::fromLatin1(control->metaObject()->className());
        const int l = x + control->x(), t = y + control->y();
        const int w = control->width(), h = control->height();

        if (kind == QLatin1String("QLabel")) {
            auto* label = static_cast<QLabel*>(control);
            QPixmap picture = label->pixmap();
            if (!picture.isNull()) {
                // A label with a picture draws only the picture. With scaled contents it is
                // stretched to the label's width; for example, a 200 px label and a 100 px pixmap
                // give a scale of 2.0.
                double scale = label->hasScaledContents() ? double(w) / picture.width() : 1.0;
                canvas.drawPicture(mm(l), mm(t), picture.toImage(), scale);
                continue;
            }
            takeFont(label);
            Qt::Alignment align = label->alignment();
            if (align & Qt::AlignRight)
                textAt(label->text(), l, l + w, t, true);
            else if (align & Qt::AlignHCenter)
                canvas.textOut(mm(l + w / 2) - canvas.textWidth(label->text()) / 2, mm(t),
                               label->text());
            else
                textAt(label->text(), l, l + w, t, false);
        } else if (kind == QLatin1String("QLineEdit")) {
            auto* edit = static_cast<QLineEdit*>(control);
            takeFont(edit);
            textAt(edit->text(), l, l + w, t, (edit->alignment() & Qt::AlignRight) != 0);
        } else if (kind == QLatin1String("QComboBox")) {
            takeFont(control);
            textAt(static_cast<QComboBox*>(control)->currentText(), l, l + w, t, false);
        } else if (kind == QLatin1String("QPlainTextEdit") || kind == QLatin1String("QTextEdit")) {
            takeFont(control);
            QString text = kind == QLatin1String("QTextEdit")
                               ? static_cast<QTextEdit*>(control)->toPlainText()
                               : static_cast<QPlainTextEdit*>(control)->toPlainText();
            // Lines are spaced by the canvas's text height of the whole text. Each line after a
            // newline drops by that height.
            double lineHeight = canvas.textHeight(text);
            QStringList lines = text.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i)
                canvas.textOut(mm(l), mm(t) + i * lineHeight, lines[i]);
        } else if (kind == QLatin1String("QCheckBox")) {
            auto* box = static_cast<QCheckBox*>(control);
            takeFont(box);
            // The text starts 30 px to the right of a 20 px box. A checked box gets a tick of two
            // strokes.
            canvas.textOut(mm(l + 30), mm(t), box->text());
            canvas.setPen(QPen(Qt::black, pixelsToMm(1)));
            canvas.rectangle(QRectF(mm(l), mm(t), mm(20), mm(20)));
            if (box->isChecked()) {
                canvas.line(mm(l + 3), mm(t + 7), mm(l + 7), mm(t + 17));
                canvas.line(mm(l + 7), mm(t + 17), mm(l + 17), mm(t + 3));
            }
        } else if (kind == QLatin1String("QRadioButton")) {
            auto* radio = static_cast<QRadioButton*>(control);
            takeFont(radio);
            // The radio circle is 14 px, inset by 3 px. A checked radio gets a 6 px black dot, and
            // the brush is restored afterwards.
            canvas.textOut(mm(l + 23), mm(t), radio->text());
            canvas.ellipse(QRectF(mm(l + 3), mm(t + 3), mm(14), mm(14)));
            if (radio->isChecked()) {
                QBrush brush = canvas.brush();
                canvas.setBrush(Qt::black);
                canvas.ellipse(QRectF(mm(l + 7), mm(t + 7), mm(6), mm(6)));
                canvas.setBrush(brush);
            }
        } else if (kind == QLatin1String("QDateEdit") || kind == QLatin1String("QDateTimeEdit")) {
            takeFont(control);
            QDate date = static_cast<QDateTimeEdit*>(control)->date();
            // Only the date is printed, as day/month/year. A QDateTimeEdit's time is dropped.
            canvas.textOut(mm(l), mm(t), date.toString(QStringLiteral("dd/MM/yyyy")));
        } else if (kind == QLatin1String("StringGridView")) {
            takeFont(control);
            // Drawn now: the controls are filled again for the next thing printed.
            placeGrid(l, t, static_cast<StringGridView*>(control)->grid(), lastTextCol, true);
        } else if (kind == QLatin1String("QGroupBox")) {
            // The group box is drawn as a silver box with its title, and its children are drawn at
            // offsets from the box.
            frame(l, t, w, h, static_cast<QGroupBox*>(control)->title(), control);
        } else if (kind == QLatin1String("QFrame")) {
            auto* panel = static_cast<QFrame*>(control);
            if (panel->frameShape() == QFrame::HLine || panel->frameShape() == QFrame::VLine) {
                bool across = panel->frameShape() == QFrame::HLine;
                // HLine draws along the top edge from l to l + w. VLine draws down the left edge
                // from t to t + h.
                canvas.line(mm(l), mm(t), across ? mm(l + w) : mm(l), across ? mm(t) : mm(t + h));
            } else if (panel->frameShape() != QFrame::NoFrame) {
                frame(l, t, w, h, QString(), panel);
            } else {
                // A frameless panel draws only its children.
                printControls(panel, l, t);
            }
        } else if (kind == QLatin1String("Shape")) {
            // In its own pen and brush; one pixel high or wide it is a line.
            auto* shape = static_cast<Shape*>(control);
            const QPen pen = canvas.pen();
            const QBrush brush = canvas.brush();
            // The shape's pen width is converted from px to mm. The canvas pen and brush are
            // restored after it is drawn.
            canvas.setPen(QPen(shape->pen.color(), pixelsToMm(shape->pen.widthF())));
            canvas.setBrush(shape->brush);
            if (shape->kind == Shape::ellipse)
                canvas.ellipse(QRectF(mm(l), mm(t), mm(w), mm(h)));
            else if (h == 1)
                canvas.line(mm(l), mm(t), mm(l + w), mm(t));
            else if (w == 1)
                canvas.line(mm(l), mm(t), mm(l), mm(t + h));
            else
                canvas.rectangle(QRectF(mm(l), mm(t), mm(w), mm(h)));
            canvas.setPen(pen);
            canvas.setBrush(brush);
        } else if (kind == QLatin1String("QWidget")) {
            printControls(control, l, t);  // a plain panel: its children only
        }
    }
}

QString TPrintPreviewForm::printPicture(const QImage& picture, QWidget* owner) {
    // A temporary window that is never shown and is destroyed when the call returns.
    TPrintPreviewForm form(owner);
    // The printer first: none is said before the picture is drawn.
    if (form.printer->currentIndex() < 0) {
        const QString trouble = pagePrinter().listTrouble();
        return trouble.isEmpty() ? QStringLiteral("沒有選擇列印機.") : trouble;
    }
    // Returns the print's failure text, which is empty when the picture was printed.
    form.GmPreview1->setPrinterIndex(form.printer->currentIndex());
    form.GmPreview1->canvas().drawPicture(15, 15, picture, 1.0);
    return form.GmPreview1->print();
}

// --- pages ---

void TPrintPreviewForm::showCurrentPage() {
    // The status bar shows the page 1-based.
    StatusBar1Panels[1]->setText(QStringLiteral("第 %1 頁").arg(GmPreview1->currentPage() + 1));
    updateNavigation();
}

// From the page shown: back to the first page only when not on it, on to the last only
// when not on it. Every way of moving (the buttons and a page typed in fromPage) ends here.
void TPrintPreviewForm::updateNavigation() {
    int page = GmPreview1->currentPage();
    // With a single page, last is 0, so all four buttons are disabled.
    int last = GmPreview1->pageCount() - 1;
    uFirst->setEnabled(page > 0);
    uPrevious->setEnabled(page > 0);
    uNext->setEnabled(page < last);
    uLast->setEnabled(page < last);
}

void TPrintPreviewForm::uFirstClick() {
    GmPreview1->showPage(0);
    showCurrentPage();
}

void TPrintPreviewForm::uPreviousClick() {
    // Reached only when updateNavigation enabled the button, so the page is above 0. uNextClick
    // likewise runs only below the last page.
    GmPreview1->showPage(GmPreview1->currentPage() - 1);
    showCurrentPage();
}

void TPrintPreviewForm::uNextClick() {
    GmPreview1->showPage(GmPreview1->currentPage() + 1);
    showCurrentPage();
}

void TPrintPreviewForm::uLastClick() {
    GmPreview1->showPage(GmPreview1->pageCount() - 1);
    showCurrentPage();
}

bool TPrintPreviewForm::fromPageKeyPress(QKeyEvent& event) {
    // Return or Enter is consumed in every case. A non-number is ignored silently, and the field
    // is left as it is.
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    bool ok = false;
    int page = fromPage->text().trimmed().toInt(&ok);
    if (!ok) return true;
    // Only pages from 1 to the page count are accepted. A typed 3 shows index 2.
    if (page < 1) {
        showMessageBox(QStringLiteral("頁數不能少過零."), this);
    } else if (page > GmPreview1->pageCount()) {
        showMessageBox(QStringLiteral("頁數不能太過總頁數."), this);
    } else {
        GmPreview1->showPage(page - 1);
        showCurrentPage();
    }
    // The text is selected and focused again, so the next page typed replaces it.
    fromPage->selectAll();
    fromPage->setFocus();
    return true;
}

void TPrintPreviewForm::zoomInClick() {
    GmPreview1->setZoom(GmPreview1->zoom() + GmPreview1->zoomStep());
}

void TPrintPreviewForm::zoomOutClick() {
    // The zoom never drops to 0. At 10 with a step of 10 it stays at 10, and at 15 it goes to 5.
    if (GmPreview1->zoom() > GmPreview1->zoomStep())
        GmPreview1->setZoom(GmPreview1->zoom() - GmPreview1->zoomStep());
}

// --- print and export ---

void TPrintPreviewForm::printButtonClick() {
    // The printer is set first. A non-numeric field throws before printing. Pages typed as 2 to 5
    // are passed as 1 to 4.
    GmPreview1->setPrinterIndex(printer->currentIndex());
    int first = pageNumber(fromPage);
    int last = pageNumber(toPage);
    QString failure = GmPreview1->print(first - 1, last - 1);
    if (!failure.isEmpty()) showMessageBox(failure, this);
}

void TPrintPreviewForm::exportButtonClick() {
    // The export needs a grid placed by printGrid or by a printed StringGridView.
    if (!printedGrid) {
        showMessageBox(QStringLiteral("無法使用這功能."), this);
        return;
    }
    if (!SaveDialog2->Execute()) return;
    const QString fileName = SaveDialog2->FileName;
    // A file name that maps to no format gets a message, and nothing is written.
    std::optional<ExportFormat> format = exportFormatForFile(fileName);
    if (!format) {
        showMessageBox(QStringLiteral("不能輸出這種檔案, 請選擇 csv, xlsx, htm 或 odt 檔案."), this);
        return;
    }
    // The old file is replaced only once the new one is whole (see printexport.h).
    if (QFileInfo::exists(fileName) &&
        !confirmBox(QStringLiteral("檔案存在, 取代它嗎?"), this))
        return;

    QString failure;
    {
        // The busy cursor lasts for this block only, so the message boxes below show the normal
        // cursor.
        BusyCursor busy;
        // Hidden columns (5 px or narrower) are left out; every row keeps the source's
        // cell count, the freed cells at its end empty.
        eGrid->setColCount(printedGrid->colCount());
        eGrid->setRowCount(printedGrid->rowCount());
        ExportTable table;
        table.title = GmPreview1->title();
        table.headerRows = printedGrid->fixedRows();
        for (int r = 0; r < printedGrid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < printedGrid->colCount(); ++c)
                if (printedGrid->colWidth(c) > 5) cells << printedGrid->cell(c, r);
            while (cells.size() < printedGrid->colCount()) cells << QString();
            eGrid->setRowCells(r, cells);
            table.rows.push_back(cells);
        }
        failure = exportTable(fileName, *format, table);
    }
    if (!failure.isEmpty()) {
        showMessageBox(failure, this);
        return;
    }
    // The count reported is the row count less one. For example, a grid of 101 rows reports 100.
    int rows = printedGrid->rowCount() - 1;
    if (confirmBox(QStringLiteral("%1 個資料已成功輸出到%2, 開啟嗎?").arg(rows).arg(fileName), this))
        environment().open(fileName);
}

void installGridReportPreview() {
    // The landscape test comes before the header, because drawReportHeader centres on the current
    // page width. Lines below the grid use lastRowBottom, which only printGrid sets. If the pass
    // is stopped, the window is never shown. The preview is destroyed when the lambda returns.
    setGridReportPreview([](QWidget* owner, const GridReport& report) {
        TPrintPreviewForm preview(owner);
        preview.landscapeAbove(*report.grid, report.landscapeThreshold);
        preview.drawReportHeader(report.title, report.subtitle, report.subtitle2);
        preview.writeLines(report.linesAbove, 0);
        if (!preview.printGrid(report.x, report.y, *report.grid, report.lastTextCol)) return;
        preview.writeLines(report.linesBelow, preview.lastRowBottom);
        if (report.beforeShow) report.beforeShow();
        preview.showModal();
    });
}

// The program links this layer whole, so the preview takes its place in the shell when the
// program loads, before any list window can print.
namespace {
// The comma expression runs the installer during this file's static initialisation, and the bool
// only records that it ran.
const bool gridReportPreviewInstalled = (installGridReportPreview(), true);
}
