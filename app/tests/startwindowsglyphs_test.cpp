// korvel's first windows draw their Chinese texts: the login window of a shop with employees
// and the main window of a new shop, rendered offscreen to PNG files and read back. A text
// whose characters had no glyph would draw empty boxes, the same box for every character.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "aboutform.h"
#include "mainform.h"
#include "startfixture.h"

namespace {

using startTest::insertEmployee;
using startTest::ShopStart;

// widget as the screen shows it, through a PNG file in folder.
QImage screenshot(QWidget* widget, const QString& folder, const QString& name) {
    const QString file = folder + "/" + name + ".png";
    EXPECT_TRUE(widget->grab().save(file, "PNG"));
    QImage image(file, "PNG");
    EXPECT_FALSE(image.isNull()) << file.toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
}

int inkPixels(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != background;
    }
    return ink;
}

// The same control drawn with its Chinese text, with the text's characters replaced by ones
// that no font has, and with other Chinese characters: the Chinese drawings have ink and
// differ from the missing glyphs and from each other.
template <class Control>
void expectChineseDrawn(Control* control, const QString& other, const QString& folder) {
    const QString text = control->text();
    const QImage shown = screenshot(control, folder, "shown");
    QString missing = text;
    for (QChar& c : missing) {
        if (c.unicode() >= 0x3000) c = QChar(0x0378);  // unassigned: no font has it
    }
    control->setText(missing);
    const QImage boxes = screenshot(control, folder, "boxes");
    control->setText(other);
    const QImage otherShown = screenshot(control, folder, "other");
    control->setText(text);

    EXPECT_GT(inkPixels(shown), 100) << text.toStdString();
    EXPECT_NE(shown, boxes) << text.toStdString();
    EXPECT_NE(shown, otherShown) << text.toStdString();
    EXPECT_NE(otherShown, boxes) << other.toStdString();
}

class StartWindowsGlyphsTest : public ShopStart {
  protected:
    QTemporaryDir shots;
};

TEST_F(StartWindowsGlyphsTest, TheLoginWindowDrawsItsChineseTexts) {
    ASSERT_TRUE(shots.isValid());
    makeShop([] { insertEmployee({1, "1234", "E001", 0x1ffff}); });
    startLogin();
    EXPECT_GT(inkPixels(screenshot(login.get(), shots.path(), "login")), 1000);
    expectChineseDrawn(login->regName, QStringLiteral("貨品銷售公司"), shots.path());
    expectChineseDrawn(login->english, QStringLiteral("Zenka 報表系統"), shots.path());
    expectChineseDrawn(login->YesButton, QStringLiteral("離開 F4"), shots.path());
}

TEST_F(StartWindowsGlyphsTest, TheMainWindowOfANewShopDrawsItsChineseTexts) {
    ASSERT_TRUE(shots.isValid());
    bool shown = false;
    runner.expect<TMainForm>([&](TMainForm& main) {
        shown = true;
        EXPECT_GT(inkPixels(screenshot(&main, shots.path(), "main")), 1000);
        expectChineseDrawn(main.buttons[0], QStringLiteral("客戶管理 F2"), shots.path());
        expectChineseDrawn(main.regName, QStringLiteral("貨品銷售公司"), shots.path());
        expectChineseDrawn(main.statusPanel, QStringLiteral("可按 [F1] 鍵查看報表"),
                           shots.path());
        main.exitAction->execute();
    });
    runner.expect<TAboutForm>([](TAboutForm& about) { about.closeAction->execute(); });
    EXPECT_THROW(TLoginForm form, ProcessExit);
    EXPECT_TRUE(shown);
}

}  // namespace
