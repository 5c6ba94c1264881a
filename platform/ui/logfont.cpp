// Stored Windows fonts and colours to and from QFont and QColor (platform layer).
#include "ui/logfont.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/application.h"

namespace {

// Both directions map any face with a non-ASCII character to this one name, so a Big5 face read
// and written back as a new record is stored as this ASCII name, not as its first bytes.
const char* const chineseFace = "Noto Sans CJK TC";

// Assembles the four bytes low byte first through unsigned shifts, so the top byte never shifts
// into a sign bit; the final cast gives the signed value, e.g. bytes F6 FF FF FF read as -10.
std::int32_t readInt32(const unsigned char* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// The inverse of readInt32, low byte first: -10 is written as F6 FF FF FF.
void writeInt32(char* p, std::int32_t value) {
    const auto v = std::uint32_t(value);
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

// The family a stored face name stands for; empty when the record names none.
QString familyOfFace(const char (&face)[32]) {
    // Bounded by the 32-byte array, so a face with no NUL is taken whole rather than read past its
    // end; an all-NUL face gives length 0 and so an empty family.
    const std::size_t length = strnlen(face, sizeof face);
    bool ascii = true;
    // One byte at or above 0x80 makes the whole name non-ASCII; the bytes are never decoded, only
    // replaced by chineseFace.
    for (std::size_t i = 0; i < length; ++i) ascii = ascii && (unsigned char)face[i] < 0x80;
    if (!ascii) return QString::fromLatin1(chineseFace);
    return QString::fromLatin1(face, qsizetype(length));
}

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// families() can be empty on a font set only through setFamily, so family() stands in then.
QString primaryFamily(const QFont& font) {
    const QStringList families = font.families();
    return families.isEmpty() ? font.family() : families.first();
}

// A set pixel size wins; otherwise points go to pixels at 96 per inch, e.g. 9 pt becomes 12 px and
// 10.5 pt becomes 14 px.
int pixelHeightOf(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return int(std::lround(font.pointSizeF() * 96.0 / 72.0));
}

// The character height (em) of a font whose cell height (ascent plus descent) is cell pixels.
int emOfCellHeight(QFont font, int cell) {
    // Measures the font at cell pixels and scales by cell over the measured cell: with cell 20 and
    // ascent plus descent 25, the em is 20*20/25 = 16. A font that measures nothing keeps cell as
    // it is.
    font.setPixelSize(cell);
    const qreal measured = QFontMetricsF(font).ascent() + QFontMetricsF(font).descent();
    if (measured <= 0) return cell;
    return std::clamp(int(std::lround(double(cell) * cell / measured)), 1, maxFontPixels);
}

LOGFONT canonicalLogFont(const QFont& font) {
    LOGFONT logFont;
    // Negative, so the height means the character height; fields not set here keep the struct's
    // defaults (width, angles and precisions 0, character set 1).
    logFont.lfHeight = -pixelHeightOf(font);
    logFont.lfWeight = font.weight();
    logFont.lfItalic = font.italic() ? 1 : 0;
    logFont.lfUnderline = font.underline() ? 1 : 0;
    logFont.lfStrikeOut = font.strikeOut() ? 1 : 0;
    QString family = primaryFamily(font);
    if (!isAscii(family)) family = QString::fromLatin1(chineseFace);
    // At most 31 bytes, so the zero-filled array always keeps a terminating NUL; the family is
    // ASCII by now, so its Latin-1 bytes are its ASCII bytes.
    const QByteArray face = family.toLatin1().left(sizeof logFont.lfFaceName - 1);
    std::memcpy(logFont.lfFaceName, face.constData(), std::size_t(face.size()));
    return logFont;
}

}  // namespace

std::optional<LOGFONT> LOGFONT::fromBytes(const void* data, std::size_t length) {
    // Only exactly 60 bytes is a record; an empty or shorter array gives nullopt.
    if (length != size || !data) return std::nullopt;
    const auto* p = static_cast<const unsigned char*>(data);
    LOGFONT logFont;
    // Each field is read at its fixed offset in the stored layout, whatever the struct's padding
    // or the host's byte order.
    logFont.lfHeight = readInt32(p + 0);
    logFont.lfWidth = readInt32(p + 4);
    logFont.lfEscapement = readInt32(p + 8);
    logFont.lfOrientation = readInt32(p + 12);
    logFont.lfWeight = readInt32(p + 16);
    logFont.lfItalic = p[20];
    logFont.lfUnderline = p[21];
    logFont.lfStrikeOut = p[22];
    logFont.lfCharSet = p[23];
    logFont.lfOutPrecision = p[24];
    logFont.lfClipPrecision = p[25];
    logFont.lfQuality = p[26];
    logFont.lfPitchAndFamily = p[27];
    // All 32 bytes are copied, including any after the NUL, so toBytes gives the stored bytes back
    // unchanged.
    std::memcpy(logFont.lfFaceName, p + 28, sizeof logFont.lfFaceName);
    return logFont;
}

std::array<char, LOGFONT::size> LOGFONT::toBytes() const {
    std::array<char, size> bytes{};
    char* p = bytes.data();
    writeInt32(p + 0, lfHeight);
    writeInt32(p + 4, lfWidth);
    writeInt32(p + 8, lfEscapement);
    writeInt32(p + 12, lfOrientation);
    writeInt32(p + 16, lfWeight);
    p[20] = char(lfItalic);
    p[21] = char(lfUnderline);
    p[22] = char(lfStrikeOut);
    p[23] = char(lfCharSet);
    p[24] = char(lfOutPrecision);
    p[25] = char(lfClipPrecision);
    p[26] = char(lfQuality);
    p[27] = char(lfPitchAndFamily);
    std::memcpy(p + 28, lfFaceName, sizeof lfFaceName);
    return bytes;
}

QFont fontFromLogFont(const LOGFONT& logFont) {
    QFont font;
    const QString family = familyOfFace(logFont.lfFaceName);
    font.setFamilies(family.isEmpty() ? programFontFamilies() : QStringList{family});
    font = withProgramFallbacks(font);
    // A height beyond any page (only a damaged record holds one) is the largest there is.
    const int height = int(std::clamp<std::int64_t>(logFont.lfHeight, -maxFontPixels, maxFontPixels));
    // -16 becomes a 16 px character height; a positive 20 is a cell height turned into an em
    // through emOfCellHeight; 0 leaves the font's default size.
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        font.setPixelSize(emOfCellHeight(font, height));
    }
    // A stored 0 means the default weight, Normal; the clamp keeps a damaged value within the
    // range Qt accepts.
    const int weight = logFont.lfWeight == 0 ? int(QFont::Normal) : logFont.lfWeight;
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    return font;
}

LOGFONT logFontFromFont(const QFont& font) { return canonicalLogFont(font); }

LOGFONT logFontFromFont(const QFont& font, const LOGFONT& base) {
    // Each field keeps base's bytes when base already means what font has.
    const LOGFONT fresh = canonicalLogFont(font);
    // Base is judged by what it decodes to: a base with cell height 20 that decodes to 16 px keeps
    // its 20 when font is 16 px, and a Big5 face that decodes to chineseFace keeps its Big5 bytes
    // while font stays in that family.
    const QFont baseFont = fontFromLogFont(base);
    LOGFONT logFont = base;
    if (pixelHeightOf(baseFont) != pixelHeightOf(font)) logFont.lfHeight = fresh.lfHeight;
    if (baseFont.weight() != font.weight()) logFont.lfWeight = fresh.lfWeight;
    if (baseFont.italic() != font.italic()) logFont.lfItalic = fresh.lfItalic;
    if (baseFont.underline() != font.underline()) logFont.lfUnderline = fresh.lfUnderline;
    if (baseFont.strikeOut() != font.strikeOut()) logFont.lfStrikeOut = fresh.lfStrikeOut;
    if (primaryFamily(baseFont) != primaryFamily(font)) {
        std::memcpy(logFont.lfFaceName, fresh.lfFaceName, sizeof logFont.lfFaceName);
    }
    return logFont;
}

QColor colorFromColorRef(COLORREF color) {
    // The top bit marks a system colour whose index is the low byte; an index not listed takes the
    // palette's window text colour.
    if (color & 0x80000000u) {
        // The Windows system colours by index, as the Qt palette has them.
        const QPalette palette = QGuiApplication::palette();
        switch (color & 0xFF) {
            case 4:  // menu
                return palette.color(QPalette::Window);
            case 5:  // window
                return palette.color(QPalette::Base);
            case 7:  // menu text
            case 8:  // window text
                return palette.color(QPalette::Text);
            case 12:  // application workspace
                return palette.color(QPalette::Mid);
            case 13:  // highlight
                return palette.color(QPalette::Highlight);
            case 14:  // highlighted text
                return palette.color(QPalette::HighlightedText);
            case 15:  // button face
                return palette.color(QPalette::Button);
            case 16:  // button shadow
                return palette.color(QPalette::Dark);
            case 17:  // grey text
                return palette.color(QPalette::Disabled, QPalette::Text);
            case 18:  // button text
                return palette.color(QPalette::ButtonText);
            case 20:  // button highlight
                return palette.color(QPalette::Light);
            case 21:  // 3-D dark shadow
                return palette.color(QPalette::Shadow);
            case 22:  // 3-D light
                return palette.color(QPalette::Midlight);
            case 23:  // tooltip text
                return palette.color(QPalette::ToolTipText);
            case 24:  // tooltip background
                return palette.color(QPalette::ToolTipBase);
            default:
                return palette.color(QPalette::WindowText);
        }
    }
    // COLORREF is 0x00BBGGRR, red in the lowest byte: 0x00336699 becomes red 0x99, green 0x66,
    // blue 0x33.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

COLORREF colorRefFromColor(const QColor& color) {
    // Any colour spec is converted to RGB first and alpha is dropped; the top byte stays 0, so the
    // result is never a system colour and a palette colour is stored as its current RGB.
    const QColor rgb = color.toRgb();
    return COLORREF(rgb.red()) | COLORREF(rgb.green()) << 8 | COLORREF(rgb.blue()) << 16;
}
