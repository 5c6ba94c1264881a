// Fonts and colours as the shop's records store them, converted to and from Qt (platform
// layer). The layout records and Setting.productFont keep a font as the 60 bytes of the
// Windows ANSI logical-font record (LOGFONTA) and a colour as a Windows colour value; both
// stay byte for byte in the records, and windows convert them here when they use them.
//
// LOGFONT, 60 bytes, little-endian (DO NOT CHANGE: this is the stored form):
//   offset size field
//    0     4    lfHeight          < 0: character height in pixels; > 0: cell height
//                                 (character height plus internal leading); 0: default
//    4     4    lfWidth           average character width, 0 = from the height
//    8     4    lfEscapement      tenths of a degree
//   12     4    lfOrientation     tenths of a degree
//   16     4    lfWeight          100..900, 400 normal, 700 bold, 0 = default
//   20     1    lfItalic          non-zero: italic
//   21     1    lfUnderline
//   22     1    lfStrikeOut
//   23     1    lfCharSet         1 default, 136 Chinese Big5
//   24     1    lfOutPrecision
//   25     1    lfClipPrecision
//   26     1    lfQuality
//   27     1    lfPitchAndFamily
//   28    32    lfFaceName        NUL-terminated; Big5 or ASCII bytes
//
// COLORREF: 0x00BBGGRR. A value with the top bit set (0x80000000 | index) is a system
// colour of the Windows palette; the program takes it from the Qt palette instead.
#pragma once

#include <QColor>
#include <QFont>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct LOGFONT {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 1;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};

    static constexpr std::size_t size = 60;

    // The record in size bytes; nullopt when size is not 60 (an empty byte array means no
    // font in the records).
    static std::optional<LOGFONT> fromBytes(const void* data, std::size_t size);
    std::array<char, size> toBytes() const;

    bool operator==(const LOGFONT& other) const { return toBytes() == other.toBytes(); }
};

using COLORREF = std::uint32_t;

// The largest character height, in pixels, of a font made from a stored one; a stored height
// beyond it is taken as it.
constexpr int maxFontPixels = 2000;

// The Qt font of a stored font. The face name counts only when it is ASCII; any other face
// (the Big5 names of the Chinese Windows fonts) becomes "Noto Sans CJK TC". The program's
// Traditional Chinese families are added as fallbacks, so Chinese text in a Latin face still
// gets Traditional shapes.
QFont fontFromLogFont(const LOGFONT& logFont);

// The stored form of font: the height negative, in pixels (points at 96 dots per inch),
// the character set "default"; a family with characters other than ASCII is stored as
// "Noto Sans CJK TC".
LOGFONT logFontFromFont(const QFont& font);
// The same over a stored font: every field keeps base's bytes where base already means what
// font has (and fields that QFont does not hold, such as width, angles and character set,
// always do), so that an unchanged font is stored again byte for byte.
LOGFONT logFontFromFont(const QFont& font, const LOGFONT& base);

QColor colorFromColorRef(COLORREF color);
COLORREF colorRefFromColor(const QColor& color);
