// A dialog with Chinese captions rendered offscreen to a PNG file shows Traditional Chinese
// glyphs: each character its own shape, none of them the missing-glyph box, and the shapes
// of Noto Sans CJK TC rather than the Japanese ones fontconfig picks under a C locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <set>

#include "scriptedrunner.h"
#include "shareddialogs.h"

namespace {

// The message label of the form, cut out of a PNG of the whole form written to folder.
QImage labelInScreenshot(TYesNoForm& form, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name + ".png";
    EXPECT_TRUE(form.grab().save(path, "PNG"));
    QImage screenshot(path, "PNG");
    EXPECT_FALSE(screenshot.isNull()) << path.toStdString();
    return screenshot.copy(form.msg->geometry()).convertToFormat(QImage::Format_RGB32);
}

int inkPixels(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != background;
    }
    return ink;
}

QByteArray bitsOf(const QImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

// The label's own font (its size, its weight) in one family only.
QFont withFamily(const QFont& base, const char* family) {
    QFont font = base;
    font.setFamilies({QString::fromLatin1(family)});
    return font;
}

TEST(ChineseGlyphsTest, ADialogRenderedOffscreenShowsTraditionalChineseGlyphs) {
    EXPECT_EQ(QApplication::font().families().mid(0, 2),
              (QStringList{"Noto Sans CJK TC", "AR PL UMing TW"}));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    ScriptedRunner runner;
    runner.expect<TYesNoForm>([&](TYesNoForm& form) {
        form.msg->setText(QStringLiteral("銷售貨品表格"));
        EXPECT_GT(inkPixels(labelInScreenshot(form, folder.path(), "dialog")), 100);

        // A missing glyph draws the same box (or nothing) whatever the character: real
        // glyphs differ from it and from each other.
        form.msg->setText(QString(QChar(0x0378)));  // unassigned: no font has it
        const QByteArray missing = bitsOf(labelInScreenshot(form, folder.path(), "missing"));
        std::set<QByteArray> shapes;
        const QString characters = QStringLiteral("信息確定銷售貨品說明取消");
        for (QChar character : characters) {
            form.msg->setText(QString(character));
            const QImage glyph = labelInScreenshot(form, folder.path(), "glyph");
            EXPECT_GT(inkPixels(glyph), 20) << QString(character).toStdString();
            EXPECT_NE(bitsOf(glyph), missing) << QString(character).toStdString();
            shapes.insert(bitsOf(glyph));
        }
        EXPECT_EQ(shapes.size(), std::size_t(characters.size()));

        // 直 and 骨 are drawn differently in the Traditional and the Japanese faces.
        form.msg->setText(QStringLiteral("直骨"));
        const QImage shown = labelInScreenshot(form, folder.path(), "shown");
        form.msg->setFont(withFamily(form.font(), "Noto Sans CJK TC"));
        const QImage traditional = labelInScreenshot(form, folder.path(), "traditional");
        form.msg->setFont(withFamily(form.font(), "Noto Sans CJK JP"));
        const QImage japanese = labelInScreenshot(form, folder.path(), "japanese");
        EXPECT_EQ(shown, traditional);
        EXPECT_NE(shown, japanese);
        form.setModalResult(mrOk);
    });
    EXPECT_TRUE(confirmBox(QString()));
}

}  // namespace
