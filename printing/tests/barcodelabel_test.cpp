// Tests of the barcode label window and its layout file: the file written and read back byte
// for byte (reserved bytes kept, short, missing, damaged and unwritable files), labels laid
// out on the recording canvas with their positions in millimetres and running numbers, the
// print advancing the numbering, the wizard's cell sizes, and the cards' label commands.
#include "layoutfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "barcodeform.h"
#include "barcodelayout.h"
#include "barcodesymbol.h"
#include "employeeform.h"
#include "numberkinds.h"
#include "pacedkeys.h"
#include "printrun.h"
#include "settingwizardform.h"
#include "shareddialogs.h"
#include "ui/filedialogs.h"
#include "ui/waiting.h"
#include "../../platform/tests/testapart.h"

namespace {

// Every page of every print job, as texts and operations.
class AllPagesPrinter : public PagePrinter {
  public:
    AllPagesPrinter() { setPagePrinter(this); }
    ~AllPagesPrinter() override { setPagePrinter(nullptr); }
    struct Job {
        int printer;
        std::vector<QStringList> pageTexts;
    };
    std::vector<Job> jobs;
    QString failure;
    QStringList printerNames() override { return {"Office", "Labels"}; }
    int defaultPrinterIndex() override { return 0; }
    QString print(const PrintDocument& document, int printer, int first, int last) override {
        if (!failure.isEmpty()) return failure;
        Job job{printer, {}};
        const PageRange range = clampPageRange(document, first, last);
        for (int p = range.first; p <= range.last; ++p) job.pageTexts.push_back(document.pageTexts(p));
        jobs.push_back(job);
        return {};
    }
};

// A system's printers as a test sets them, taking pages without keeping them: it counts
// them, and the texts of the last page it took.
class CountingPrinter : public PagePrinter {
  public:
    CountingPrinter(QStringList names, int defaultIndex) : names(std::move(names)), defaultIndex(defaultIndex) {
        setPagePrinter(this);
    }
    ~CountingPrinter() override { setPagePrinter(nullptr); }
    QStringList printerNames() override { return names; }
    int defaultPrinterIndex() override { return defaultIndex; }
    QString print(const PrintDocument& document, int, int first, int last) override {
        const PageRange range = clampPageRange(document, first, last);
        for (int p = range.first; p <= range.last; ++p) {
            lastPage = document.pageTexts(p);
            ++pages;
        }
        return {};
    }
    QStringList names;
    int defaultIndex;
    long long pages = 0;
    QStringList lastPage;
};

// The memory the process holds in RAM, in bytes.
long long residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

class BarcodeLabels : public layoutTest::LayoutShop {
  protected:
    // The window as a caller opens it on a missing product file: the design values, with
    // the caller's prefix, and the human-readable line in a font of its own so the tests
    // tell it from the text lines.
    void open(TBarCodeForm& form) {
        form.loadLayout(pathOf("pBarcode.cfg"));
        form.barcodeText->setText("ZENKA-");
        form.barcodeTextFont = QFont("LabelDigits", 8);
    }
    const std::vector<PrintOp>& page(TBarCodeForm& form, int index = 0) {
        return form.GmPreview1->pageOps(index);
    }
    AllPagesPrinter printed;
};

QStringList barcodeTexts(const std::vector<PrintOp>& ops, const QString& font) {
    QStringList texts;
    for (const PrintOp& op : ops)
        if (op.kind == PrintOpKind::text && op.font.family() == font) texts << op.text;
    return texts;
}

std::vector<QPointF> barOrigins(const std::vector<PrintOp>& ops) {
    // The first bar of each barcode: a rectangle right after a non-rectangle.
    std::vector<QPointF> origins;
    bool previousWasBar = false;
    for (const PrintOp& op : ops) {
        const bool bar = op.kind == PrintOpKind::rectangle;
        if (bar && !previousWasBar) origins.push_back(op.rect.topLeft());
        previousWasBar = bar;
    }
    return origins;
}

const PrintOp* textAt(const std::vector<PrintOp>& ops, const QString& text) {
    for (const PrintOp& op : ops)
        if (op.kind == PrintOpKind::text && op.text == text) return &op;
    return nullptr;
}

double truncatedMm(double mm) { return pixelsToMm(static_cast<int>(mmToPixels(mm))); }

// --- the layout file ---

TEST_F(BarcodeLabels, LayoutFileRoundTripKeepsEveryFieldAndReservedByte) {
    BarcodeLabelLayout layout;
    layout.raw[158] = 0x5a;  // a reserved byte of an earlier file
    layout.barcodeText = "P-";
    layout.value = 998;
    layout.increment = 2;
    layout.displayText = true;
    layout.barHeight = 12;
    layout.pageSize = customPaperIndex;
    layout.pageHeight = 100.5;
    layout.pageWidth = 80.25;
    layout.pageNo = 3;
    layout.topMargin = 1.5;
    layout.leftMargin = 2.5;
    layout.rightMargin = 3.5;
    layout.bottomMargin = 4.5;
    layout.cellHeight = 26.67;
    layout.cellWidth = 63.33;
    layout.col = 3;
    layout.row = 10;
    layout.length = 4;
    layout.codeFormat = 5;
    layout.horizontal = -1;
    layout.vertical = 7;
    layout.strings = {"陳記士多", "產品: 條碼", "$12.50"};
    layout.stringH = {5, 6, 7};
    layout.stringV = {0, 3, -1};
    layout.printBarcode = true;
    layout.printString = false;
    layout.printer = 1;
    LOGFONT font;
    font.lfHeight = -16;
    std::strcpy(font.lfFaceName, "Arial");
    const std::array<LOGFONT, 4> fonts{font, LOGFONT(), font, LOGFONT()};
    const std::array<COLORREF, 3> colors{0x0000ff, 0x00ff00, 0xff0000};
    const QString path = pathOf("pBarcode.cfg");
    ASSERT_TRUE(writeBarcodeLabelFile(path, layout, fonts, colors));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 844);
    // The fixed places of the format.
    EXPECT_EQ(bytes.mid(0, 3), QByteArray("P-\0", 3));
    EXPECT_EQ(bytes.mid(24, 4), QByteArray("\xe6\x03\0\0", 4));  // 998
    EXPECT_EQ(bytes.at(156), 5);
    EXPECT_EQ(bytes.at(158), 0x5a);
    EXPECT_EQ(bytes.mid(292, 12), QByteArrayLiteral("陳記士多"));
    EXPECT_EQ(bytes.mid(586, 2), QByteArray("\1\0", 2));
    EXPECT_EQ(bytes.mid(592 + 28, 5), QByteArray("Arial"));
    EXPECT_EQ(bytes.mid(832, 4), QByteArray("\xff\0\0\0", 4));

    BarcodeLabelFile read;
    ASSERT_EQ(readBarcodeLabelFile(path, read), LabelFileStatus::read);
    EXPECT_EQ(read.layout.toBytes(), layout.toBytes());
    EXPECT_EQ(read.layout.strings[0], "陳記士多");
    EXPECT_EQ(read.layout.value, 998);
    EXPECT_EQ(read.layout.stringV[2], -1);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(read.fonts[i], fonts[i]) << i;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read.colors[i], colors[i]) << i;
}

TEST_F(BarcodeLabels, TextsLongerThanTheirFieldAreCutAtAWholeCharacter) {
    BarcodeLabelLayout layout;
    layout.strings[0] = std::string(27 * 3, 'x');  // too long for 79 bytes
    layout.strings[1] = QString(30, QChar(0x4e2d)).toStdString();  // 30 x 3 bytes
    BarcodeLabelLayout back;
    const auto bytes = layout.toBytes();
    back.readBytes(bytes.data(), bytes.size());
    EXPECT_EQ(back.strings[0], std::string(79, 'x'));
    EXPECT_EQ(back.strings[1], QString(26, QChar(0x4e2d)).toStdString());
}

TEST_F(BarcodeLabels, ShortMissingAndDamagedFiles) {
    BarcodeLabelFile before;
    before.layout.col = 7;
    before.layout.printer = 3;

    // A short file fills the block from its start; the rest and the fonts stay.
    BarcodeLabelLayout head;
    head.barcodeText = "AB";
    head.value = 42;
    const auto headBytes = head.toBytes();
    ASSERT_TRUE(writeFile(pathOf("short.cfg"), QByteArray(headBytes.data(), 100)));
    BarcodeLabelFile shortFile = before;
    ASSERT_EQ(readBarcodeLabelFile(pathOf("short.cfg"), shortFile), LabelFileStatus::read);
    EXPECT_EQ(shortFile.layout.barcodeText, "AB");
    EXPECT_EQ(shortFile.layout.value, 42);
    EXPECT_EQ(shortFile.layout.col, 7);
    EXPECT_EQ(shortFile.layout.printer, 3);
    EXPECT_FALSE(shortFile.fonts[0]);
    EXPECT_FALSE(shortFile.colors[2]);

    BarcodeLabelFile untouched = before;
    EXPECT_EQ(readBarcodeLabelFile(pathOf("none.cfg"), untouched), LabelFileStatus::missing);

    // Longer than a layout, an unknown symbology, a size that is not a number: not a layout,
    // and the file stays as it was.
    QByteArray tooLong(900, '\0');
    QByteArray badFormat(844, '\0');
    badFormat[156] = 9;
    QByteArray badNumber(844, '\0');
    badNumber.replace(104, 8, QByteArray("\0\0\0\0\0\0\xf8\x7f", 8));  // NaN cell height
    for (const QByteArray& bytes : {tooLong, badFormat, badNumber}) {
        ASSERT_TRUE(writeFile(pathOf("bad.cfg"), bytes));
        BarcodeLabelFile damaged = before;
        EXPECT_EQ(readBarcodeLabelFile(pathOf("bad.cfg"), damaged), LabelFileStatus::damaged);
        EXPECT_EQ(damaged.layout.col, 7);
        QFile file(pathOf("bad.cfg"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
}

TEST_F(BarcodeLabels, WindowSavesAndLoadsItsLayout) {
    const QString path = pathOf("pBarcode.cfg");
    {
        TBarCodeForm form(nullptr);
        form.loadLayout(path);
        form.barcodeText->setText("ab");
        form.codeFormat->setCurrentIndex(2);  // Code 39: the prefix is kept in capitals
        form.length->setValue(3);
        form.col->setText("4");
        form.string2->setText(QStringLiteral("貨品名稱"));
        form.string2V->setText("-1");
        form.stringFonts[1] = QFont("DejaVu Sans", 14);
        form.stringColors[1] = QColor(0, 0, 255);
        form.printer->setCurrentIndex(1);
        ASSERT_TRUE(form.readControls());
        ASSERT_TRUE(form.saveLayout(path));
    }
    TBarCodeForm form(nullptr);
    form.loadLayout(path);
    EXPECT_EQ(form.barcodeText->text(), "AB");
    EXPECT_EQ(form.codeFormat->currentIndex(), 2);
    EXPECT_EQ(form.length->value(), 3);
    EXPECT_EQ(form.col->text(), "4");
    EXPECT_EQ(form.row->text(), "10");
    EXPECT_EQ(form.cellWidth->text(), "63.33");
    EXPECT_EQ(form.string2->text(), QStringLiteral("貨品名稱"));
    EXPECT_EQ(form.string2V->text(), "-1");
    EXPECT_EQ(form.stringFonts[1].family(), "DejaVu Sans");
    EXPECT_EQ(form.stringColors[1], QColor(0, 0, 255));
    EXPECT_EQ(form.printer->currentIndex(), 1);
    EXPECT_EQ(form.pageSize->currentText(), "A4");
    EXPECT_TRUE(form.pageHeight->isReadOnly());
}

TEST_F(BarcodeLabels, MissingAndEmptyFilesGiveTheirDefaults) {
    {
        TBarCodeForm form(nullptr);
        form.loadLayout(pathOf("cBarcode.cfg"));
        EXPECT_EQ(form.col->text(), "1");
        EXPECT_EQ(form.row->text(), "1");
        EXPECT_FALSE(form.displayText->isChecked());
        EXPECT_EQ(form.barcodeText->text(), "");
        EXPECT_EQ(form.pageSize->currentText(), "A4");
        EXPECT_EQ(form.codeFormat->currentText(), "Code 128B");
        EXPECT_EQ(form.cellHeight->text(), "26.70");
    }
    {
        // The product file keeps the design sheet of 3 x 10.
        TBarCodeForm form(nullptr);
        form.loadLayout(pathOf("pBarcode.cfg"));
        EXPECT_EQ(form.col->text(), "3");
        EXPECT_TRUE(form.displayText->isChecked());
    }
    {
        // An empty file: every value zero, the paper index 0 ("A3") applied, no cells.
        ASSERT_TRUE(writeFile(pathOf("eBarcode.cfg"), QByteArray()));
        TBarCodeForm form(nullptr);
        form.loadLayout(pathOf("eBarcode.cfg"));
        EXPECT_EQ(form.pageSize->currentText(), "A3");
        EXPECT_EQ(form.pageHeight->text(), "420");
        EXPECT_EQ(form.pageWidth->text(), "297");
        EXPECT_EQ(form.col->text(), "0");
        EXPECT_EQ(form.codeFormat->currentText(), "Code 128B");
        form.refreshClick();
        EXPECT_TRUE(page(form).empty());
    }
}

TEST_F(BarcodeLabels, DamagedAndUnwritableFilesAreReported) {
    ASSERT_TRUE(writeFile(pathOf("cBarcode.cfg"), QByteArray(900, 'x')));
    TBarCodeForm form(nullptr);
    runner.expectMessage(QStringLiteral("標籤設定檔 cBarcode.cfg 已損壞, 現用預設的設定."));
    form.loadLayout(pathOf("cBarcode.cfg"));
    EXPECT_EQ(form.col->text(), "1");
    EXPECT_EQ(form.pageSize->currentText(), "A4");

    // A folder where the file should be cannot be written over.
    ASSERT_TRUE(QDir(base).mkdir("eBarcode.cfg"));
    runner.expectMessage(QStringLiteral("不能寫入標籤設定檔 eBarcode.cfg, 這次的設定沒有儲存."));
    EXPECT_FALSE(form.saveLayout(pathOf("eBarcode.cfg")));
}

TEST_F(BarcodeLabels, PaperChoices) {
    TBarCodeForm form(nullptr);
    open(form);
    const struct {
        const char* paper;
        const char* height;
        const char* width;
    } cases[] = {{"Letter", "279.4", "215.9"}, {"Legal", "355.6", "215.9"}, {"A5", "210", "148"}};
    for (const auto& c : cases) {
        form.pageSize->setCurrentText(c.paper);
        EXPECT_EQ(form.pageHeight->text(), c.height) << c.paper;
        EXPECT_EQ(form.pageWidth->text(), c.width) << c.paper;
        EXPECT_TRUE(form.pageHeight->isReadOnly());
        form.refreshClick();
        EXPECT_NEAR(form.GmPreview1->pageHeight(), QString(c.height).toDouble(), 0.01);
    }
    form.pageSize->setCurrentText(QStringLiteral("自定"));
    EXPECT_FALSE(form.pageHeight->isReadOnly());
    form.pageHeight->setText("100");
    form.pageWidth->setText("60");
    form.refreshClick();
    EXPECT_EQ(form.GmPreview1->pageSize(), QSizeF(60, 100));
}

// --- the labels ---

TEST_F(BarcodeLabels, SheetOfLabelsWithPositionsInMillimetres) {
    TBarCodeForm form(nullptr);
    open(form);
    form.barcodeText->setText("P");
    form.value->setText("998");
    form.length->setValue(3);
    form.refreshClick();
    const auto& ops = page(form);
    const QString font = form.barcodeTextFont.family();

    // 3 x 10 cells; numbers run across each row and the prefix moves on after 999.
    const QStringList texts = barcodeTexts(ops, font);
    ASSERT_EQ(texts.size(), 30);
    EXPECT_EQ(texts.mid(0, 5), (QStringList{"P998", "P999", "Q001", "Q002", "Q003"}));
    EXPECT_EQ(texts.last(), "Q028");

    // Each barcode at its cell's corner plus the offset (5, 10), on whole pixels.
    const auto origins = barOrigins(ops);
    ASSERT_EQ(origins.size(), 30u);
    EXPECT_NEAR(origins[0].x(), truncatedMm(10 + 5), 1e-9);
    EXPECT_NEAR(origins[0].y(), truncatedMm(15.15 + 10), 1e-9);
    EXPECT_NEAR(origins[4].x(), truncatedMm(10 + 63.33 + 5), 1e-9);
    EXPECT_NEAR(origins[4].y(), truncatedMm(15.15 + 26.70 + 10), 1e-9);
    // Bars of 10 mm are 37 pixels high (10 x 1123 / 297).
    for (const PrintOp& op : ops)
        if (op.kind == PrintOpKind::rectangle) {
            EXPECT_NEAR(op.rect.height(), pixelsToMm(37), 1e-9);
            break;
        }

    // The text lines at their offsets in millimetres, line by line in every cell.
    const PrintOp* line3 = nullptr;
    int line3Count = 0;
    for (const PrintOp& op : ops)
        if (op.text == QStringLiteral("價錢: HK $500")) {
            if (!line3) line3 = &op;
            ++line3Count;
        }
    ASSERT_TRUE(line3);
    EXPECT_EQ(line3Count, 30);
    EXPECT_NEAR(line3->rect.left(), 10 + 5, 1e-9);
    EXPECT_NEAR(line3->rect.top(), 15.15 + 6, 1e-9);
    const PrintOp* line1 = textAt(ops, QStringLiteral("翠鳶資訊科技有限公司"));
    ASSERT_TRUE(line1);
    EXPECT_NEAR(line1->rect.top(), 15.15, 1e-9);

    // The first label's picture: the symbol plus 5 pixels wide, one cell high.
    EXPECT_EQ(form.firstLabelImage.height(), static_cast<int>(26.70 * 1123 / 297));
    EXPECT_GT(form.firstLabelImage.width(), 5);
    // "儲存" keeps it as a bitmap file.
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = pathOf("label.bmp");
        dialog.setModalResult(mrOk);
    });
    form.BitBtn3->click();
    EXPECT_EQ(QImage(pathOf("label.bmp")).size(), form.firstLabelImage.size());
}

TEST_F(BarcodeLabels, CellsBeyondThePaperAndLeftOutLines) {
    TBarCodeForm form(nullptr);
    open(form);
    form.pageSize->setCurrentText(QStringLiteral("自定"));
    form.pageWidth->setText("100");
    form.pageHeight->setText("60");
    form.leftMargin->setText("10");
    form.topMargin->setText("10");
    form.cellWidth->setText("45");   // columns at 10, 55, 100 (on the edge), 145
    form.cellHeight->setText("25");  // rows at 10, 35, 60 (on the edge), 85
    form.col->setText("5");
    form.row->setText("5");
    form.length->setValue(2);
    form.barcodeText->setText("A");
    form.string2V->setText("-1");
    form.refreshClick();
    const auto& ops = page(form);
    EXPECT_EQ(barOrigins(ops).size(), 9u);
    EXPECT_EQ(barcodeTexts(ops, form.barcodeTextFont.family()).last(), "A09");
    EXPECT_FALSE(textAt(ops, QStringLiteral("產品: 條碼")));
    EXPECT_TRUE(textAt(ops, QStringLiteral("價錢: HK $500")));
}

TEST_F(BarcodeLabels, PrintingAdvancesTheNumbering) {
    TBarCodeForm form(nullptr);
    open(form);
    form.barcodeText->setText("P");
    form.value->setText("998");
    form.length->setValue(3);
    form.pageNo->setText("2");
    form.printer->setCurrentIndex(1);
    form.printClick();
    ASSERT_EQ(printed.jobs.size(), 1u);
    EXPECT_EQ(printed.jobs[0].printer, 1);
    ASSERT_EQ(printed.jobs[0].pageTexts.size(), 2u);
    EXPECT_TRUE(printed.jobs[0].pageTexts[1].contains("Q058"));
    // 60 labels from P998: the next is Q059.
    EXPECT_EQ(form.barcodeText->text(), "Q");
    EXPECT_EQ(form.value->text(), "59");
    // The preview is built again from the new values.
    EXPECT_EQ(barcodeTexts(page(form), form.barcodeTextFont.family()).first(), "Q059");

    // A printer that does not take the job: said, and no number is used.
    printed.failure = QStringLiteral("印表機沒有回應.");
    runner.expectMessage(QStringLiteral("印表機沒有回應."));
    form.printClick();
    EXPECT_EQ(form.value->text(), "59");
}

// 列印 with no printer to print on: said at once, before any sheet is drawn for the print,
// whatever count of pages is typed.
TEST_F(BarcodeLabels, NoPrinterIsSaidBeforeAnySheetIsDrawn) {
    struct Case {
        const char* name;
        QStringList printers;
        int defaultPrinter;
        const char* chosen;  // stored beside the layout; empty: none
        QString said;
    };
    const Case cases[] = {
        {"no printer in the system", {}, -1, "", QStringLiteral("沒有選擇列印機.")},
        {"printers, none of them the default", {"Office"}, -1, "", QStringLiteral("沒有選擇列印機.")},
        {"the chosen printer is gone", {"Office"}, 0, "Sticker",
         QStringLiteral("找不到列印機 Sticker, 沒有列印.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPrinter system(c.printers, c.defaultPrinter);
        const QString path = pathOf("pBarcode.cfg");
        {
            TBarCodeForm saved(nullptr);
            saved.loadLayout(path);
            ASSERT_TRUE(saved.readControls());
            ASSERT_TRUE(saved.saveLayout(path));
            ASSERT_TRUE(writeLabelPrinterName(path, QString::fromLatin1(c.chosen)));
        }
        TBarCodeForm form(nullptr);
        open(form);
        form.refreshClick();
        const int drawnBefore = form.drawnSheets();
        form.pageNo->setText("2000");
        int sheetsWhenSaid = -1;
        int drawnWhenSaid = -1;
        runner.expect<TYesNoForm>([&](TYesNoForm& box) {
            EXPECT_EQ(box.msg->text(), c.said);
            sheetsWhenSaid = form.GmPreview1->pageCount();
            drawnWhenSaid = form.drawnSheets();
            box.YesButton->click();
        });
        form.printClick();
        EXPECT_EQ(sheetsWhenSaid, 1) << "sheets drawn for the print before the printer was looked for";
        EXPECT_EQ(drawnWhenSaid, drawnBefore) << "sheets drawn for the print before the printer was looked for";
        EXPECT_EQ(system.pages, 0);
        EXPECT_EQ(form.value->text(), "1");
    }
}

// A code that lands in 列印頁數, typed or scanned at a slow scanner's pace, ended by Return,
// by Tab or by nothing: asked about on every road that takes it, and 否 puts the box back
// and prints nothing (the memory stays where it was).
TEST_F(BarcodeLabels, ACodeInThePageCountIsAskedAndNoPrintsNothing) {
    CountingPrinter system({"Labels"}, 0);
    TBarCodeForm form(nullptr);
    open(form);
    form.refreshClick();
    form.show();
    QApplication::setActiveWindow(&form);
    // Were a run to start all the same, it stops at once rather than print millions.
    setWaitingWindowObserver([](WaitingWindow& window) { window.giveUp(); });
    struct Road {
        const char* name;
        int gapMs;
        KeySuffix suffix;
        std::function<void()> command;  // after the keys; none: the suffix takes it
    };
    const Road roads[] = {
        {"a scan at 60 ms a key, Return", 60, KeySuffix::returnKey, {}},
        {"a scan at 80 ms a key, Tab", 80, KeySuffix::tab, {}},
        {"a scan at 60 ms a key, unended, then 列印 clicked", 60, KeySuffix::none,
         [&] { QTest::mouseClick(form.print, Qt::LeftButton); }},
        {"typed by hand, then 預覽 clicked", personGapMs, KeySuffix::none,
         [&] { QTest::mouseClick(form.refresh, Qt::LeftButton); }},
        {"typed by hand, then 儲存 clicked", personGapMs, KeySuffix::none,
         [&] { QTest::mouseClick(form.saveButton, Qt::LeftButton); }},
    };
    const long long before = residentBytes();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        form.pageNo->setText("1");
        form.pageNo->setFocus();
        form.pageNo->selectAll();
        runner.expectConfirm(QStringLiteral("列印頁數是否47110001嗎?"), false);
        typeAtPace(&form, QStringLiteral("47110001"), road.gapMs, road.suffix);
        if (road.command) road.command();
        QApplication::processEvents();
        EXPECT_EQ(form.pageNo->text(), "1");
        EXPECT_EQ(system.pages, 0);
        EXPECT_EQ(form.modalResult(), mrNone);
        EXPECT_EQ(form.value->text(), "1");
    }
    setWaitingWindowObserver({});
    const long long after = residentBytes();
    std::printf("resident memory: before %.1f MB, after %.1f MB\n", before / 1e6, after / 1e6);
    EXPECT_LT(after - before, 32ll << 20);
}

// A count of millions in 列印頁數: the sheets are drawn as the printer takes them, the memory
// stays where it was, and 取消 stops the run; the numbering moves on past the labels the
// printer took, as the message says. Run apart with its memory bounded, so a print that
// draws every sheet first ends that run, not the machine's memory.
TEST_F(BarcodeLabels, AMillionsCountPrintsAsThePrinterTakesItAndCancelStopsIt) {
    if (!runningApart()) {
        runCurrentTestApart();
        return;
    }
    {
        QFile status(QStringLiteral("/proc/self/status"));
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("VmSize:\\s*(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
        ASSERT_TRUE(size.hasMatch());
        const rlim_t bound = rlim_t(size.captured(1).toLongLong() * 1024) + (rlim_t(1) << 30);
        const rlimit limit{bound, bound};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
    CountingPrinter system({"Labels"}, 0);
    TBarCodeForm form(nullptr);
    open(form);
    form.length->setValue(9);
    form.refreshClick();
    form.show();
    QApplication::setActiveWindow(&form);
    form.pageNo->setFocus();
    form.pageNo->selectAll();
    constexpr long long cancelAfter = 3 * pagesPerJob;
    long long before = residentBytes();
    long long highest = before;
    setWaitingWindowObserver([&](WaitingWindow& window) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&, w = &window] {
            highest = std::max(highest, residentBytes());
            if (system.pages >= cancelAfter) w->giveUp();
        });
        poll->start(10);
    });
    QString said;
    // Typed at a slow scanner's pace, asked about, and 是: the user means it.
    runner.expect<TYesNoForm>([&](TYesNoForm& box) {
        EXPECT_EQ(box.msg->text(), QStringLiteral("列印頁數是否47110001嗎?"));
        box.YesButton->click();
    });
    runner.expect<TYesNoForm>([&](TYesNoForm& box) {
        said = box.msg->text();
        box.YesButton->click();
    });
    typeAtPace(&form, QStringLiteral("47110001"), 60, KeySuffix::none);
    QTest::mouseClick(form.print, Qt::LeftButton);
    setWaitingWindowObserver({});
    const long long after = residentBytes();
    highest = std::max(highest, after);
    std::printf("resident memory: before %.1f MB, highest during the run %.1f MB, after %.1f MB\n",
                before / 1e6, highest / 1e6, after / 1e6);
    EXPECT_LT(highest - before, 64ll << 20) << "the run held what it drew";

    const QRegularExpressionMatch taken = QRegularExpression(
        QStringLiteral("^列印已取消: 第 1 至 (\\d+) 頁已送到列印機, 其餘 (\\d+) 頁沒有列印\\.$")).match(said);
    ASSERT_TRUE(taken.hasMatch()) << said.toStdString();
    const long long pagesTaken = taken.captured(1).toLongLong();
    EXPECT_EQ(pagesTaken, system.pages);
    EXPECT_EQ(pagesTaken + taken.captured(2).toLongLong(), 47110001);
    EXPECT_GE(pagesTaken, cancelAfter);
    EXPECT_LT(pagesTaken, 47110001);
    // 30 labels a sheet from ZENKA-000000001: the last the printer took, and the next.
    EXPECT_TRUE(system.lastPage.contains(QStringLiteral("ZENKA-%1").arg(pagesTaken * 30, 9, 10, QLatin1Char('0'))));
    EXPECT_EQ(form.barcodeText->text(), "ZENKA-");
    EXPECT_EQ(form.value->text(), QString::number(pagesTaken * 30 + 1));
}

// Memory that runs out while the sheets are drawn: the run lets go of what it held and says
// so in words; no label was printed, so the numbering stays.
TEST_F(BarcodeLabels, MemoryRunningOutInARunIsSaidInWords) {
    class OutOfMemory : public CountingPrinter {
      public:
        OutOfMemory() : CountingPrinter({"Labels"}, 0) {}
        QString print(const PrintDocument&, int, int, int) override { throw std::bad_alloc(); }
    } system;
    TBarCodeForm form(nullptr);
    open(form);
    form.pageNo->setText("3");
    runner.expectMessage(QStringLiteral("記憶體不足, 沒有再列印."));
    form.printClick();
    EXPECT_EQ(form.value->text(), "1");
}

TEST_F(BarcodeLabels, CounterWithoutNumberAndWithoutBarcodes) {
    TBarCodeForm form(nullptr);
    open(form);
    form.barcodeText->setText("ZENKA-");
    form.increment->setText("2");
    form.printClick();
    // No number on the labels, yet each one counts.
    EXPECT_EQ(printed.jobs.back().pageTexts[0].count("ZENKA-"), 30);
    EXPECT_EQ(form.value->text(), "61");

    form.printBarcode->setChecked(false);
    form.printClick();
    EXPECT_EQ(form.value->text(), "61");
    EXPECT_TRUE(barOrigins(page(form)).empty());
}

TEST_F(BarcodeLabels, EanTextsAndRefusals) {
    TBarCodeForm form(nullptr);
    open(form);
    form.codeFormat->setCurrentIndex(static_cast<int>(BarcodeSymbology::ean13));
    form.barcodeText->setText("123");
    form.length->setValue(2);
    form.value->setText("5");
    form.refreshClick();
    EXPECT_EQ(barcodeTexts(page(form), form.barcodeTextFont.family()).first(), "0000000123051");

    form.barcodeText->setText("12345678901234");
    form.length->setValue(0);
    form.refreshClick();
    EXPECT_EQ(barcodeTexts(page(form), form.barcodeTextFont.family()).first(), "1234567890128");

    form.barcodeText->setText("12A");
    runner.expectMessage(QStringLiteral("EAN13 條碼的首字串必須是數字."));
    form.refreshClick();
    EXPECT_EQ(form.barcodeText->text(), "");

    form.length->setValue(2);
    form.value->setText("100");
    runner.expectMessage(QStringLiteral("'開始數值'的長度不能長過'長度'值."));
    form.refreshClick();

    // Choosing a digits-only symbology for a prefix with letters.
    form.codeFormat->setCurrentIndex(static_cast<int>(BarcodeSymbology::code128B));
    form.barcodeText->setText("AB1");
    form.codeFormat->setCurrentIndex(static_cast<int>(BarcodeSymbology::code25));
    runner.expectMessage(QStringLiteral("條碼的首字串必須是數字."));
    form.codeFormatChange();
    EXPECT_EQ(form.barcodeText->text(), "");

    // A box without a number stops the preview and keeps the window open.
    form.cellWidth->setText("abc");
    runner.expectMessage(QStringLiteral("'abc' 不是有效的數字."));
    form.refreshClick();
    runner.expectMessage(QStringLiteral("'abc' 不是有效的數字."));
    bool keepOpen = false;
    runner.expect<TBarCodeForm>([&](TBarCodeForm& shown) {
        shown.BitBtn1->click();
        keepOpen = shown.modalResult() == mrNone;
        shown.cellWidth->setText("50");
        shown.BitBtn1->click();
    });
    EXPECT_EQ(form.showModal(), mrCancel);
    EXPECT_TRUE(keepOpen);
    EXPECT_EQ(form.layout.cellWidth, 50);
}

// A sheet of the default labels for a product with a 13-digit EAN code and a name of 60
// Chinese characters: every label's barcode and texts stay inside the label's own rectangle,
// whole where they are written (a name too long for the label is written smaller and cut
// with "…"), and the code prints as it is stored.
TEST_F(BarcodeLabels, EveryTextStaysInsideItsLabel) {
    TBarCodeForm form(nullptr);
    open(form);
    form.codeFormat->setCurrentIndex(static_cast<int>(BarcodeSymbology::ean13));
    form.barcodeText->setText("4712345678900");
    form.string2->setText(layoutTest::longChineseName(0));
    form.refreshClick();
    const auto& ops = page(form);
    EXPECT_EQ(barcodeTexts(ops, form.barcodeTextFont.family()),
              QStringList(QVector<QString>(30, QStringLiteral("4712345678900"))));
    // The default sheet: 3 x 10 labels of 63.33 x 26.70 mm from (10, 15.15).
    const double left = 10, top = 15.15, width = 63.33, height = 26.70;
    int names = 0;
    for (const PrintOp& op : ops) {
        const int c = int(std::floor((op.rect.left() - left) / width + 1e-9));
        const int r = int(std::floor((op.rect.top() - top) / height + 1e-9));
        ASSERT_TRUE(c >= 0 && c < 3 && r >= 0 && r < 10) << op.text.toStdString();
        const QRectF label(left + c * width, top + r * height, width, height);
        SCOPED_TRACE("label " + std::to_string(r) + "," + std::to_string(c));
        layoutTest::expectWholeInside({op}, label);
        names += op.text.startsWith(layoutTest::longChineseName(0).left(4));
    }
    EXPECT_EQ(names, 30);
    if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty())
        layoutTest::grabScreen(form, QDir(grabs).filePath("label-sheet-ean13-long-name.png"));
}

// A label for a stored code (no running number) whose check digit is wrong is refused with
// the reason: made 12 digits and given its right check digit it would print another code.
// A code whose check digit is right prints as it is stored.
TEST_F(BarcodeLabels, StoredCodeWithAWrongCheckDigitIsRefused) {
    struct Case {
        BarcodeSymbology symbology;
        const char* code;
        const char* message;  // empty: printed as stored
    } cases[] = {
        {BarcodeSymbology::ean13, "4712345678903",
         "EAN13 條碼 4712345678903 的檢查碼不正確 (應是 0), 印出來會是另一個號碼, 不能列印. 請先改正條碼."},
        {BarcodeSymbology::ean8, "12345678",
         "EAN8 條碼 12345678 的檢查碼不正確 (應是 0), 印出來會是另一個號碼, 不能列印. 請先改正條碼."},
        {BarcodeSymbology::upcA, "036000291453",
         "UPC_A 條碼 036000291453 的檢查碼不正確 (應是 2), 印出來會是另一個號碼, 不能列印. 請先改正條碼."},
        {BarcodeSymbology::ean13, "4712345678900", ""},
        {BarcodeSymbology::ean8, "12345670", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        printed.jobs.clear();
        TBarCodeForm form(nullptr);
        open(form);
        form.codeFormat->setCurrentIndex(static_cast<int>(c.symbology));
        form.barcodeText->setText(QString::fromUtf8(c.code));
        form.pageNo->setText("1");
        const bool refused = *c.message != 0;
        if (refused) runner.expectMessage(QString::fromUtf8(c.message));
        form.printClick();
        ASSERT_EQ(printed.jobs.size(), refused ? 0u : 1u);
        if (!refused)
            EXPECT_EQ(barcodeTexts(page(form), form.barcodeTextFont.family()).first(), QString::fromUtf8(c.code));
    }
}

// --- the wizard ---

TEST_F(BarcodeLabels, WizardCellSizes) {
    const struct {
        const char* paper;
        const char* col;
        const char* row;
        const char* cellHeight;
        const char* cellWidth;
    } cases[] = {
        {"A4", "3", "10", "26.67", "63.33"},
        {"A4", "4", "18", "14.82", "47.50"},
        {"A5", "2", "5", "35.94", "64.00"},
        {"Letter", "3", "11", "22.65", "65.30"},
    };
    for (const auto& c : cases) {
        TSettingWizardForm wizard(nullptr);
        wizard.pageSize->setCurrentText(c.paper);
        wizard.col->setText(c.col);
        wizard.row->setText(c.row);
        wizard.nextButtonClick();
        ASSERT_TRUE(wizard.onCellStep()) << c.paper;
        EXPECT_EQ(wizard.cellHeight->text(), c.cellHeight) << c.paper << " " << c.row;
        EXPECT_EQ(wizard.cellWidth->text(), c.cellWidth) << c.paper << " " << c.col;
        EXPECT_EQ(wizard.nextButton->text(), QStringLiteral("完成"));
        EXPECT_TRUE(wizard.help->toPlainText().startsWith(QStringLiteral("右圖顯示了一個單元")));
        EXPECT_EQ(wizard.grid->columnCount(), QString(c.col).toInt());
    }
}

TEST_F(BarcodeLabels, WizardRefusesWhatGivesNoCell) {
    TSettingWizardForm wizard(nullptr);
    wizard.topMargin->setText("1,5");
    runner.expectMessage(QStringLiteral("'1,5' 不是有效的數字."));
    wizard.nextButtonClick();
    EXPECT_FALSE(wizard.onCellStep());
    wizard.topMargin->setText("15.15");
    wizard.col->setText("0");
    runner.expectMessage(QStringLiteral("列數和行數必須大於 0."));
    wizard.nextButtonClick();
    EXPECT_FALSE(wizard.onCellStep());
    EXPECT_EQ(wizard.grid->columnCount(), 4);  // a count of 0 leaves the drawing as it was
}

TEST_F(BarcodeLabels, WizardFromTheLabelWindow) {
    TBarCodeForm form(nullptr);
    open(form);
    form.horizontal->setText("2");

    // Cancel keeps every value; the wizard shows the window's values on step 1.
    runner.expect<TSettingWizardForm>([](TSettingWizardForm& wizard) {
        EXPECT_FALSE(wizard.onCellStep());
        EXPECT_EQ(wizard.col->text(), "3");
        EXPECT_EQ(wizard.horizontal->text(), "2");
        wizard.col->setText("5");
        wizard.nextButtonClick();
        wizard.cancelButton->click();
    });
    form.settingButtonClick();
    EXPECT_EQ(form.col->text(), "3");
    EXPECT_EQ(form.cellWidth->text(), "63.33");

    // OK brings the thirteen values back and rebuilds the preview; going back and forward
    // again computes the cell size anew over a size typed on step 2.
    runner.expect<TSettingWizardForm>([](TSettingWizardForm& wizard) {
        wizard.pageSize->setCurrentText("A5");
        wizard.col->setText("2");
        wizard.row->setText("5");
        wizard.nextButtonClick();
        wizard.cellWidth->setText("99");
        wizard.previousButtonClick();
        wizard.nextButtonClick();
        wizard.vertical->setText("4");
        wizard.nextButtonClick();
    });
    form.settingButtonClick();
    EXPECT_EQ(form.pageSize->currentText(), "A5");
    EXPECT_EQ(form.pageHeight->text(), "210");
    EXPECT_EQ(form.col->text(), "2");
    EXPECT_EQ(form.cellWidth->text(), "64.00");
    EXPECT_EQ(form.cellHeight->text(), "35.94");
    EXPECT_EQ(form.vertical->text(), "4");
    EXPECT_EQ(barOrigins(page(form)).size(), 10u);
    EXPECT_NEAR(form.GmPreview1->pageHeight(), 210, 0.01);
}

// Every box of the label window and of its wizard that takes a number says what the number
// is; a code typed into the wizard's 列 is asked about before 下一步 takes it, and 否 stays
// on the paper's step with the count as it was.
TEST_F(BarcodeLabels, EveryNumberOfTheLabelWindowsHasItsKind) {
    TBarCodeForm form(nullptr);
    form.show();
    EXPECT_EQ(numbersWithoutKind(form), QStringList());
    TSettingWizardForm wizard(nullptr);
    wizard.show();
    EXPECT_EQ(numbersWithoutKind(wizard), QStringList());

    QApplication::setActiveWindow(&wizard);
    wizard.col->setFocus();
    wizard.col->selectAll();
    typeAtPace(&wizard, QStringLiteral("47110001"), 80, KeySuffix::none);
    runner.expectConfirm(QStringLiteral("列是否47110001嗎?"), false);
    QTest::mouseClick(wizard.nextButton, Qt::LeftButton);
    EXPECT_FALSE(wizard.onCellStep());
    EXPECT_EQ(wizard.col->text(), "4");
}

// --- the cards ---

TEST_F(BarcodeLabels, EmployeeCardOpensTheLabelsAndAlwaysSaves) {
    zenkaBuffer texts;
    Config shop;
    shop.regName = texts.add("翠鳶科技公司");
    insert(shop);

    TEmployeeForm card(nullptr);
    card.id->setText("7");
    card.name->setText(QStringLiteral("陳大文"));
    card.barcode->setText("E0007");
    runner.expect<TBarCodeForm>([](TBarCodeForm& form) {
        EXPECT_EQ(form.string1->text(), QStringLiteral("翠鳶科技公司"));
        EXPECT_EQ(form.string2->text(), QStringLiteral("員工編號: 7"));
        EXPECT_EQ(form.string3->text(), QStringLiteral("員工名稱: 陳大文"));
        EXPECT_EQ(form.barcodeText->text(), "E0007");
        EXPECT_EQ(form.col->text(), "1");  // a new employee file: one label
        EXPECT_EQ(barOrigins(form.GmPreview1->pageOps(0)).size(), 1u);
        form.BitBtn1->click();
    });
    card.printActionExecute();
    BarcodeLabelFile saved;
    ASSERT_EQ(readBarcodeLabelFile(pathOf("eBarcode.cfg"), saved), LabelFileStatus::read);
    EXPECT_EQ(saved.layout.barcodeText, "E0007");
    EXPECT_EQ(saved.layout.strings[2], "員工名稱: 陳大文");

    // Product labels are saved only after "儲存".
    runner.expect<TBarCodeForm>([](TBarCodeForm& form) { form.BitBtn1->click(); });
    EXPECT_FALSE(openLabelWindow(nullptr, LabelKind::product, {"x", "$1", "123"}));
    EXPECT_FALSE(QFile::exists(pathOf("pBarcode.cfg")));
    runner.expect<TBarCodeForm>([](TBarCodeForm& form) { form.saveButton->click(); });
    EXPECT_TRUE(openLabelWindow(nullptr, LabelKind::product, {"x", "$1", "123"}));
    EXPECT_TRUE(QFile::exists(pathOf("pBarcode.cfg")));
}

}  // namespace
