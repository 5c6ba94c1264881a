// Barcode symbols of the label window (printing layer): the eight symbologies a label can
// carry, their check digits, the encoding of a text into the row of modules of a symbol, and
// its drawing with one module per screen pixel of 1/96 inch, a wide element two modules, and
// the human-readable line centred under the bars.
//
// zint encodes Code 128 (code set B), Code 39, Code 93 (with its two check characters),
// EAN-13, EAN-8 and UPC-A. Two symbols are our own because zint has no option for them:
// EAN-128 in code set B over any printable ASCII text (zint's GS1-128 takes only
// application-identifier data) and interleaved 2 of 5 with a wide-to-narrow ratio of 2 (zint
// draws 3).
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PrintCanvas;

// The symbology of a label, by the index the label layout file stores (DO NOT RENUMBER: the
// values are stored in pBarcode.cfg, cBarcode.cfg and eBarcode.cfg).
enum class BarcodeSymbology {
    code128B = 0,  // "Code 128B"
    ean128B = 1,   // "EAN128B"
    code39 = 2,    // "Code 39"
    code93 = 3,    // "Code 93"
    code25 = 4,    // "Code 25": interleaved 2 of 5
    ean13 = 5,     // "EAN13"
    ean8 = 6,      // "EAN8"
    upcA = 7,      // "UPC_A"
};
constexpr int barcodeSymbologyCount = 8;

// The symbology list of the label window, in index order.
QStringList barcodeSymbologyNames();

// The check digit of the EAN family (EAN-13 over 12 digits, EAN-8 over 7, UPC-A over 11):
// weights 3 and 1 alternating from the rightmost digit, the digit that makes the sum a
// multiple of 10. REQUIRES: digits holds only '0' to '9'.
int eanCheckDigit(std::string_view digits);

// digits made n digits long: left-padded with '0' when shorter, cut to its first n digits
// when longer.
std::string fitDigits(std::string_view digits, std::size_t n);

// The Code 128 check value of a symbol's values, the start code first: the start value plus
// each following value times its position, modulo 103.
int code128CheckValue(const std::vector<int>& values);

// One encoded symbol: its modules from the left (true = bar) and the human-readable text.
struct BarcodeSymbol {
    std::vector<bool> modules;
    QString text;
    // Modules, which are pixels of 1/96 inch as drawn.
    int width() const { return static_cast<int>(modules.size()); }
};

// The symbol of text, or nullopt when the symbology cannot carry it (a letter in a digits-only
// symbology, a character outside the symbology's set, a wrong EAN check digit, an empty
// text). EAN-13, EAN-8 and UPC-A take their whole text, check digit included (13, 8 and 12
// digits).
std::optional<BarcodeSymbol> encodeBarcode(BarcodeSymbology symbology, const QString& text);

// How a symbol is drawn: bars of barHeight pixels, one module per pixel, and, when showText
// is set, its text centred under the bars in font.
struct BarcodeLook {
    int barHeight = 0;  // pixels of 1/96 inch
    bool showText = true;
    QFont font;
};

// Draws symbol on canvas with its top-left corner at (left, top), given in whole pixels of
// 1/96 inch. The bars are black rectangles, one per run of bar modules.
void drawBarcode(PrintCanvas& canvas, int left, int top, const BarcodeSymbol& symbol,
                 const BarcodeLook& look);

// The same drawn at the top-left corner of image, one pixel per module, after filling the
// image white.
void paintBarcode(QImage& image, const BarcodeSymbol& symbol, const BarcodeLook& look);
