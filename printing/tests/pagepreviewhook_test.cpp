// The print preview as the lower layers' page preview: controls laid on its pages where the
// caller puts them, and a picture printed at once on the default printer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <memory>

#include "pagepreview.h"
#include "pagepreviewhook.h"
#include "printoutput.h"
#include "scriptedrunner.h"
#include "ui/controls.h"

namespace {

// Installed as the page printer for as long as it lives; print records which printer it got and
// the ops of page 0 only, and returns an empty message.
class OnePrinter : public PagePrinter {
  public:
    OnePrinter() { setPagePrinter(this); }
    ~OnePrinter() override { setPagePrinter(nullptr); }
    QStringList printerNames() override { return {"Office", "Counter"}; }
    // Index 1, "Counter", is the default, so a picture printed at once must reach print with
    // printer 1.
    int defaultPrinterIndex() override { return 1; }
    QString print(const PrintDocument& document, int printer, int, int) override {
        printers << printer;
        pictures.push_back(document.pageOps(0));
        return {};
    }
    QList<int> printers;
    std::vector<std::vector<PrintOp>> pictures;
};

TEST(PagePreviewHook, LaysControlsOutOnThePreviewsPagesAndPrintsAPicture) {
    installPagePreview();
    OnePrinter printer;
    ScriptedRunner runner;

    QWidget panel;
    panel.setGeometry(0, 0, 353, 257);
    auto* border = new Shape(&panel);
    border->setGeometry(0, 0, 353, 257);
    auto* id = new QLabel(QStringLiteral("P1"), &panel);
    id->setGeometry(8, 8, 100, 16);
    auto* rule = new Shape(&panel);
    rule->setGeometry(132, 48, 1, 200);

    std::unique_ptr<PagePreview> preview = makePagePreview(nullptr);
    ASSERT_NE(preview, nullptr);
    preview->pages().newPage();
    // Every control is shifted by (403, 307) px: the label at (8, 8) lands at (411, 315), and the
    // rule at x 132 from y 48 to 248 lands at x 535, ending at 307 + 248 = 555.
    preview->printControls(&panel, 403, 307);
    // The controls go onto the page that newPage added, index 1, so page 0 is left empty.
    ASSERT_EQ(preview->pages().pageCount(), 2);
    const std::vector<PrintOp>& ops = preview->pages().pageOps(1);
    // The border in the shape's black pen, the id over it, the rule as a line.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, PrintOpKind::rectangle);
    EXPECT_EQ(ops[0].pen.color(), QColor(Qt::black));
    EXPECT_NEAR(ops[0].rect.left(), pixelsToMm(403), 1e-6);
    EXPECT_NEAR(ops[0].rect.bottom(), pixelsToMm(307 + 257), 1e-6);
    EXPECT_EQ(ops[1].text, QStringLiteral("P1"));
    EXPECT_NEAR(ops[1].rect.left(), pixelsToMm(411), 1e-6);
    EXPECT_NEAR(ops[1].rect.top(), pixelsToMm(315), 1e-6);
    EXPECT_EQ(ops[2].kind, PrintOpKind::line);
    EXPECT_NEAR(ops[2].line.x1(), pixelsToMm(535), 1e-6);
    EXPECT_NEAR(ops[2].line.x2(), pixelsToMm(535), 1e-6);
    EXPECT_NEAR(ops[2].line.y2(), pixelsToMm(555), 1e-6);

    QImage picture(96, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    EXPECT_EQ(printPictureAtOnce(picture, nullptr), QString());
    ASSERT_EQ(printer.printers, QList<int>{1});
    ASSERT_EQ(printer.pictures[0].size(), 1u);
    EXPECT_EQ(printer.pictures[0][0].kind, PrintOpKind::picture);
    // 96 x 48 px at 96 px per inch is 25.4 x 12.7 mm, placed at 15 mm from the left and top.
    EXPECT_EQ(printer.pictures[0][0].rect, QRectF(15, 15, 25.4, 12.7));
    // Printing at once must go straight to the printer without showing any window.
    EXPECT_EQ(runner.shownCount(), 0);  // nothing shown
}

}  // namespace
