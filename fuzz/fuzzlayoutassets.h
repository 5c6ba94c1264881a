// The fonts and logos the layout windows read back from their records (the fuzz_layout_assets
// target and its regression test).
//
// An input is a record's stored font, colour and logo: the first byte is the length of the
// font's bytes (a stored font is 60 bytes; any other length is no font), then those bytes,
// then the colour value (4 bytes, little-endian), then the logo's bytes. They go through
// LayoutFont::load and logoFromRecord as a layout window loads its record, and are drawn as
// its preview draws them: a line of text in the font and colour, the logo at half and at full
// size. The font must come out with a size a page can hold (1 to maxFontPixels of logfont.h
// pixels, or the default size for a stored height of 0, or the fallback for bytes that are no
// font), the logo null or of a real size.
#pragma once

#include "array.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzwindows.h"
#include "layoutparts.h"
#include "ui/logfont.h"

namespace korvelFuzz {

class LayoutAssetsWorld {
  public:
    LayoutAssetsWorld() : canvas(320, 240, QImage::Format_RGB32) {
        ensureApplication();
        fallback = QFont(QStringLiteral("Noto Sans CJK TC"), 12);
        // The seeds: the font and logo a layout window stores for a chosen font and picture.
        QFont chosen(QStringLiteral("Noto Sans CJK TC"));
        chosen.setPixelSize(18);
        chosen.setBold(true);
        QImage picture(48, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        QPainter(&picture).fillRect(8, 4, 20, 12, Qt::yellow);
        seeds.push_back(seedOf(chosen, 0x000080FF, picture));
        seeds.push_back(seedOf(fallback, 0, QImage()));
    }

    std::vector<std::vector<uint8_t>> seeds;

    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        const uint8_t* end = data + size;
        const size_t fontLength = size > 0 ? std::min<size_t>(data[0], size - 1) : 0;
        const uint8_t* p = size > 0 ? data + 1 : data;
        dbArray<signed char> fontBytes;
        fontBytes.assign(reinterpret_cast<const signed char*>(p), fontLength);
        p += fontLength;
        uint32_t color = 0;
        for (int i = 0; i < 4 && p < end; i++) color |= uint32_t(*p++) << (8 * i);
        dbArray<signed char> image;
        image.assign(reinterpret_cast<const signed char*>(p), size_t(end - p));

        LayoutFont font;
        font.load(fontBytes, int32_t(color), fallback);
        const QFont& qtFont = font.font();
        if (fontLength == LOGFONT::size) {
            // A stored height of 0 is the default size, which Qt keeps in points.
            const double pixels = qtFont.pixelSize() > 0 ? qtFont.pixelSize() : qtFont.pointSizeF() * 96 / 72;
            if (!(pixels >= 1 && pixels <= maxFontPixels)) {
                return "a stored font came out " + std::to_string(pixels) + " pixels high";
            }
        } else if (qtFont != fallback) {
            return "bytes that are no font did not leave the fallback";
        }
        const QImage logo = logoFromRecord(image);
        if (!logo.isNull() && (logo.width() < 1 || logo.height() < 1)) return "a logo has no size";

        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.setFont(qtFont);
        painter.setPen(font.color());
        painter.drawText(QPointF(4, canvas.height() / 2.0), QStringLiteral("統一發票 Receipt 0123456789"));
        if (!logo.isNull()) {
            painter.drawImage(QRectF(0, 0, logo.width() * 0.5, logo.height() * 0.5), logo);
            painter.drawImage(QPointF(0, 0), logo);
        }
        return "";
    }

  private:
    static std::vector<uint8_t> seedOf(const QFont& qtFont, uint32_t color, const QImage& picture) {
        const auto font = logFontFromFont(qtFont).toBytes();
        dbArray<signed char> logo;
        storeLogo(picture, logo);
        std::vector<uint8_t> seed{uint8_t(font.size())};
        seed.insert(seed.end(), font.begin(), font.end());
        for (int i = 0; i < 4; i++) seed.push_back(uint8_t(color >> (8 * i)));
        const auto* bytes = reinterpret_cast<const uint8_t*>(logo.elements());
        seed.insert(seed.end(), bytes, bytes + logo.length());
        return seed;
    }

    QFont fallback;
    QImage canvas;
};

}  // namespace korvelFuzz
