// Fonts and colours of the records: the 60-byte Windows font records and the colour values
// read into Qt and stored again.
#include "ui/logfont.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <cstring>

#include "qtprint.h"

namespace {

// Checks the conversions between LOGFONT records, their 60-byte form, QFont, and COLORREF values
// and QColor. A record goes to bytes with toBytes and back with fromBytes, to a QFont with
// fontFromLogFont, and to a record again with logFontFromFont. logFontFromFont can take a base
// record, and the fields Qt cannot hold are taken from it. The round-trip tests compare raw bytes,
// so anything the QFont side drops must come back from that base. record sets only the height, the
// weight and the face name, and copies at most sizeof lfFaceName - 1 bytes, so it never writes the
// last byte of the array.
LOGFONT record(std::int32_t height, std::int32_t weight, const char* face) {
    LOGFONT font;
    font.lfHeight = height;
    font.lfWeight = weight;
    std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
    return font;
}

// The Big5 bytes of 細明體, the login window's font on the Windows machines.
const char mingLiuBig5[] = "\xB2\xD3\xA9\xFA\xC5\xE9";

TEST(LogFontTest, StoredFontsGoThroughQtAndBackByteForByte) {
    std::vector<LOGFONT> records;
    LOGFONT login = record(-16, 400, mingLiuBig5);
    // QFont has no character set, so this value can survive the round trip only through the base
    // record.
    login.lfCharSet = 136;
    records.push_back(login);
    LOGFONT bold = record(-12, 700, "Arial");
    bold.lfItalic = 1;
    bold.lfOutPrecision = 3;
    bold.lfQuality = 4;
    bold.lfPitchAndFamily = 34;
    records.push_back(bold);
    LOGFONT cell = record(20, 400, "Courier New");
    cell.lfUnderline = 255;  // any non-zero byte means yes, and stays as it was
    cell.lfStrikeOut = 1;
    cell.lfWidth = 8;
    cell.lfEscapement = 900;
    records.push_back(cell);
    // Zero height, zero weight and an empty face: the round trip must hold even with no face name
    // to look up.
    records.push_back(record(0, 0, ""));
    // Bytes after the face name's end are kept too.
    LOGFONT tail = record(-11, 400, "Arial");
    // Index 30 lies well past the terminating zero of "Arial", in bytes a C string reader never
    // sees, so only a byte copy from the base keeps them.
    tail.lfFaceName[30] = 'x';
    records.push_back(tail);

    for (const LOGFONT& stored : records) {
        // Labels each failure with the face name; the Big5 face prints as raw bytes.
        SCOPED_TRACE(stored.lfFaceName);
        const auto bytes = stored.toBytes();
        // fromBytes returns an empty optional when it cannot read a record, as the two checks
        // after the loop show.
        const std::optional<LOGFONT> read = LOGFONT::fromBytes(bytes.data(), bytes.size());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->toBytes(), bytes);
        // Through a font chooser that hands the same font back as a new QFont.
        QFont chosen;
        // toString and fromString stand for a chooser handing back a new QFont equal to the one
        // shown, so none of the record travels inside it.
        ASSERT_TRUE(chosen.fromString(fontFromLogFont(*read).toString()));
        // With the read record as base, every byte must come back, including underline 255, the
        // escapement, the character set and the tail after the face name.
        EXPECT_EQ(logFontFromFont(chosen, *read).toBytes(), bytes);
    }
    // 59 bytes, one short of a whole record, is refused.
    EXPECT_FALSE(LOGFONT::fromBytes(records[0].toBytes().data(), 59).has_value());
    EXPECT_FALSE(LOGFONT::fromBytes(nullptr, 0).has_value()) << "an empty byte array: no font";
}

TEST(LogFontTest, TheLayoutIsLittleEndianWithTheFaceNameAtOffset28) {
    LOGFONT font = record(-16, 700, "Arial");
    font.lfCharSet = 136;
    const auto bytes = font.toBytes();
    // Offset 0 holds lfHeight (-16 here) and offset 16 holds lfWeight (700, which is 0x2BC) as
    // little-endian 32-bit integers; offset 23 is the one-byte lfCharSet.
    EXPECT_EQ(std::memcmp(bytes.data(), "\xF0\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 16, "\xBC\x02\x00\x00", 4), 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes[23]), 136);
    // The face name begins at offset 28 and is zero-terminated, so the string comparison stops at
    // its end.
    EXPECT_STREQ(bytes.data() + 28, "Arial");
}

TEST(LogFontTest, FontsFromStoredRecords) {
    struct Case {
        LOGFONT stored;
        QString family;
        int pixelSize;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {record(-16, 400, mingLiuBig5), "Noto Sans CJK TC", 16, QFont::Normal},
        {record(-12, 700, "Arial"), "Arial", 12, QFont::Bold},
        {record(-9, 0, "PMingLiU"), "PMingLiU", 9, QFont::Normal},
    };
    for (const Case& c : cases) {
        // The Big5 face comes out as the family "Noto Sans CJK TC" while the Latin faces keep
        // their names; a negative height becomes the pixel size, and weight 0 reads as normal.
        const QFont font = fontFromLogFont(c.stored);
        EXPECT_EQ(font.families().value(0), c.family);
        EXPECT_TRUE(font.families().contains("Noto Sans CJK TC"))
            << "Traditional shapes as fallback";
        EXPECT_EQ(font.pixelSize(), c.pixelSize);
        EXPECT_EQ(font.weight(), c.weight);
    }
    // A positive height is the cell, ascent plus descent: the character itself is smaller.
    const QFont cell = fontFromLogFont(record(20, 400, "Noto Sans CJK TC"));
    EXPECT_GT(cell.pixelSize(), 10);
    EXPECT_LT(cell.pixelSize(), 20);
}

TEST(LogFontTest, ChangedFontsAreStoredInTheWindowsForm) {
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(14);
    arial.setBold(true);
    // With no base record, bold becomes 700, the pixel size becomes a negative height, and the
    // character set is 1.
    LOGFONT fresh = logFontFromFont(arial);
    EXPECT_EQ(fresh.lfHeight, -14);
    EXPECT_EQ(fresh.lfWeight, 700);
    EXPECT_EQ(fresh.lfCharSet, 1);
    EXPECT_STREQ(fresh.lfFaceName, "Arial");

    QFont points(QStringLiteral("Arial"));
    points.setPointSize(12);
    // 12 points is 12/72 inch; at 96 dots that is 16 pixels, stored as -16 because the value is a
    // character height.
    EXPECT_EQ(logFontFromFont(points).lfHeight, -16) << "12 points at 96 dots per inch";

    // A new face over a stored Chinese font: the character set stays the record's.
    LOGFONT login = record(-16, 400, mingLiuBig5);
    login.lfCharSet = 136;
    QFont changed = fontFromLogFont(login);
    changed.setFamilies({"Arial"});
    // With the record as base, the face takes the new family while charset 136 and height -16 stay
    // the record's.
    const LOGFONT stored = logFontFromFont(changed, login);
    EXPECT_STREQ(stored.lfFaceName, "Arial");
    EXPECT_EQ(stored.lfCharSet, 136);
    EXPECT_EQ(stored.lfHeight, -16);

    QFont chinese;
    chinese.setFamilies({QStringLiteral("標楷體")});
    // A family named only in Chinese is stored under the fallback family's face name.
    EXPECT_STREQ(logFontFromFont(chinese).lfFaceName, "Noto Sans CJK TC");
}

TEST(ColorRefTest, WindowsColourValuesAndQtColours) {
    struct Case {
        COLORREF stored;
        QColor color;
    };
    const Case cases[] = {
        {0x000000FF, QColor(255, 0, 0)}, {0x0000FF00, QColor(0, 255, 0)},
        {0x00FF0000, QColor(0, 0, 255)}, {0x00563412, QColor(0x12, 0x34, 0x56)},
        {0x00000000, QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // A COLORREF holds red in its low byte, then green, then blue: 0x00563412 reads as red
        // 0x12, green 0x34, blue 0x56, and colorRefFromColor packs them back in the same order.
        EXPECT_EQ(colorFromColorRef(c.stored), c.color) << std::hex << c.stored;
        EXPECT_EQ(colorRefFromColor(c.color), c.stored) << std::hex << c.stored;
    }
    const QPalette palette = QGuiApplication::palette();
    // With the top bit set, the low bits pick a system colour, which is taken from the application
    // palette: 8 gives the text colour, 0x0F the button colour.
    EXPECT_EQ(colorFromColorRef(0x80000008), palette.color(QPalette::Text)) << "window text";
    EXPECT_EQ(colorFromColorRef(0x8000000F), palette.color(QPalette::Button)) << "button face";
}

}  // namespace
