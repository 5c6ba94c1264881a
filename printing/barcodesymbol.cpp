// Barcode symbols of the label window (see barcodesymbol.h).
#include "barcodesymbol.h"

#include <zint.h>

#include <QPainter>
#include <array>
#include <memory>

#include "printdocument.h"

namespace {

// An empty text does not count as all digits, so the digits-only symbologies reject it here as
// well as in encodeBarcode.
bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Appends count modules of kind bar (true) or space.
void addModules(std::vector<bool>& modules, int count, bool bar) {
    modules.insert(modules.end(), static_cast<std::size_t>(count), bar);
}

// --- Code 128 (our own encoder serves EAN-128) ---

// Element widths of the 107 Code 128 patterns, bar first; 106 is the stop pattern with its
// final bar.
constexpr std::array<const char*, 107> code128Patterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};
// Values that index code128Patterns: the start of code set B, FNC1 and the stop pattern.
constexpr int code128StartB = 104;
constexpr int code128Fnc1 = 102;
constexpr int code128Stop = 106;

// Writes one pattern's widths as modules, bar and space alternating from a bar, so a width of 2
// adds two modules of the same kind. value must lie in 0..106.
void addCode128Pattern(std::vector<bool>& modules, int value) {
    bool bar = true;
    for (const char* w = code128Patterns[static_cast<std::size_t>(value)]; *w; ++w) {
        addModules(modules, *w - '0', bar);
        bar = !bar;
    }
}

// EAN-128 in code set B: start B, FNC1, the text's characters, the check value, stop. Only
// printable ASCII (and DEL) exists in code set B.
std::optional<std::vector<bool>> encodeEan128B(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::vector<int> values{code128StartB, code128Fnc1};
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte from 32 to 127 becomes value byte - 32, so 'A' (65) becomes 33. A control
        // character, or any byte of a multi-byte UTF-8 character, fails the whole text.
        if (byte < 32 || byte > 127) return std::nullopt;
        values.push_back(byte - 32);
    }
    // The check covers start B and FNC1 too. For "A" the values {104, 102, 33} give 104 + 1·102 +
    // 2·33 = 272, and 272 mod 103 = 66.
    values.push_back(code128CheckValue(values));
    values.push_back(code128Stop);
    std::vector<bool> modules;
    for (int value : values) addCode128Pattern(modules, value);
    return modules;
}

// --- interleaved 2 of 5 with a wide-to-narrow ratio of 2 ---

// Narrow (N) and wide (W) elements of each digit.
constexpr std::array<const char*, 10> interleavedPatterns = {
    "NNWWN", "WNNNW", "NWNNW", "WWNNN", "NNWNW", "WNWNN", "NWWNN", "NNNWW", "WNNWN", "NWNWN",
};

// An odd count of digits gets a leading '0', as the pairs need.
std::optional<std::vector<bool>> encodeInterleaved(std::string& digits) {
    // This changes the caller's string, and encodeBarcode shows the padded digits under the bars.
    if (!allDigits(digits)) return std::nullopt;
    // Example: "123" becomes "0123", which is read as the pairs 01 and 23.
    if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
    std::vector<bool> modules;
    for (bool bar : {true, false, true, false}) addModules(modules, 1, bar);  // start
    // In each pair the first digit's pattern sets the five bars and the second digit's pattern
    // sets the five spaces between them. Each table pattern holds two W, so a digit takes 7
    // modules, and "0123" gives 4 start + 2·14 + 4 stop = 36 modules.
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const char* bars = interleavedPatterns[static_cast<std::size_t>(digits[i] - '0')];
        const char* spaces = interleavedPatterns[static_cast<std::size_t>(digits[i + 1] - '0')];
        for (int e = 0; e < 5; ++e) {
            addModules(modules, bars[e] == 'W' ? 2 : 1, true);
            addModules(modules, spaces[e] == 'W' ? 2 : 1, false);
        }
    }
    addModules(modules, 2, true);  // stop: wide bar, narrow space, narrow bar
    addModules(modules, 1, false);
    addModules(modules, 1, true);
    return modules;
}

// --- zint ---

struct ZintDeleter {
    // Lets unique_ptr free the zint symbol on every return from zintModules.
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

// The modules zint encodes for text (UTF-8), and the text zint shows under them.
std::optional<std::pair<std::vector<bool>, std::string>> zintModules(int symbology,
                                                                     const std::string& text) {
    std::unique_ptr<zint_symbol, ZintDeleter> symbol(ZBarcode_Create());
    if (!symbol) return std::nullopt;
    symbol->symbology = symbology;
    // UNICODE_MODE: zint reads the given bytes as UTF-8.
    symbol->input_mode = UNICODE_MODE;
    // show_hrt makes zint fill symbol->text, which the EAN branch compares with the input.
    symbol->show_hrt = 1;
    const int result = ZBarcode_Encode(symbol.get(),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    // Results below ZINT_ERROR (warnings) are accepted. A symbol with no rows or no width is
    // refused.
    if (result >= ZINT_ERROR || symbol->rows < 1 || symbol->width < 1) return std::nullopt;
    // The last row is the whole symbol of a linear barcode.
    const unsigned char* row = symbol->encoded_data[symbol->rows - 1];
    std::vector<bool> modules(static_cast<std::size_t>(symbol->width));
    // encoded_data packs eight modules per byte, least significant bit first, so module 10 is bit
    // 2 of byte 1.
    for (int x = 0; x < symbol->width; ++x) modules[static_cast<std::size_t>(x)] = (row[x >> 3] >> (x & 7)) & 1;
    return std::pair{std::move(modules), std::string(reinterpret_cast<const char*>(symbol->text))};
}

}  // namespace

// The names are in BarcodeSymbology order, so a stored index picks its name.
QStringList barcodeSymbologyNames() {
    return {QStringLiteral("Code 128B"), QStringLiteral("EAN128B"), QStringLiteral("Code 39"),
            QStringLiteral("Code 93"),   QStringLiteral("Code 25"), QStringLiteral("EAN13"),
            QStringLiteral("EAN8"),      QStringLiteral("UPC_A")};
}

int eanCheckDigit(std::string_view digits) {
    int sum = 0;
    int weight = 3;
    // The weights run 3, 1, 3, ... from the rightmost digit. "123" gives 3·3 + 2·1 + 1·3 = 14, and
    // (10 - 4) % 10 = 6. A sum that is already a multiple of 10 gives 0, not 10.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = 4 - weight;
    }
    return (10 - sum % 10) % 10;
}

std::string fitDigits(std::string_view digits, std::size_t n) {
    // With n = 5, "123" gives "00123". With n = 4, "123456" gives "1234".
    if (digits.size() >= n) return std::string(digits.substr(0, n));
    return std::string(n - digits.size(), '0') + std::string(digits);
}

int code128CheckValue(const std::vector<int>& values) {
    // An empty list has no start value and gets 0.
    if (values.empty()) return 0;
    long long sum = values[0];
    // The start value and the value after it both weigh 1. The sum is kept in long long and
    // reduced only at the end.
    for (std::size_t i = 1; i < values.size(); ++i) sum += static_cast<long long>(i) * values[i];
    return static_cast<int>(sum % 103);
}

std::optional<BarcodeSymbol> encodeBarcode(BarcodeSymbology symbology, const QString& text) {
    // toStdString gives UTF-8, which zint's UNICODE_MODE and the byte checks below both read.
    std::string bytes = text.toStdString();
    if (bytes.empty()) return std::nullopt;
    BarcodeSymbol symbol;
    // The shown text is the input, except for interleaved 2 of 5, whose padded digits replace it.
    symbol.text = text;

    // The EAN family takes its full text; zint checks the check digit of EAN-13 and UPC-A
    // and computes EAN-8's, which must then be the one given.
    auto eanFamily = [&](int zintSymbology, std::size_t digits) -> std::optional<BarcodeSymbol> {
        if (bytes.size() != digits || !allDigits(bytes)) return std::nullopt;
        // EAN-8 passes its first 7 digits, and zint appends the check digit it computes. zint's
        // shown text must then equal all 8 given digits, so a wrong 8th digit fails. EAN-13 and
        // UPC-A pass every digit, and their shown text must match as well.
        const std::string input = digits == 8 ? bytes.substr(0, 7) : bytes;
        auto encoded = zintModules(zintSymbology, input);
        if (!encoded || encoded->second != bytes) return std::nullopt;
        symbol.modules = std::move(encoded->first);
        return symbol;
    };

    switch (symbology) {
        case BarcodeSymbology::ean128B: {
            auto modules = encodeEan128B(bytes);
            if (!modules) return std::nullopt;
            symbol.modules = std::move(*modules);
            return symbol;
        }
        case BarcodeSymbology::code25: {
            auto modules = encodeInterleaved(bytes);
            if (!modules) return std::nullopt;
            symbol.modules = std::move(*modules);
            symbol.text = QString::fromStdString(bytes);
            return symbol;
        }
        case BarcodeSymbology::ean13:
            return eanFamily(BARCODE_EANX, 13);
        case BarcodeSymbology::ean8:
            return eanFamily(BARCODE_EANX, 8);
        case BarcodeSymbology::upcA:
            return eanFamily(BARCODE_UPCA, 12);
        case BarcodeSymbology::code128B:
        case BarcodeSymbology::code39:
        case BarcodeSymbology::code93: {
            // Code 128B, 39 and 93 keep the input as their shown text; zint's own text is dropped.
            const int zintSymbology = symbology == BarcodeSymbology::code128B ? BARCODE_CODE128B
                                      : symbology == BarcodeSymbology::code39 ? BARCODE_CODE39
                                                                              : BARCODE_CODE93;
            auto encoded = zintModules(zintSymbology, bytes);
            if (!encoded) return std::nullopt;
            symbol.modules = std::move(encoded->first);
            return symbol;
        }
    }
    // Reached by a value outside the enumerators, as a stored index cast to the enum can be.
    return std::nullopt;
}

void drawBarcode(PrintCanvas& canvas, int left, int top, const BarcodeSymbol& symbol,
                 const BarcodeLook& look) {
    // The pen and brush are restored after the bars. The font and font colour are left as the text
    // set them.
    const QPen pen = canvas.pen();
    const QBrush brush = canvas.brush();
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(Qt::black);
    // Each run of equal modules, from start to end exclusive, makes one rectangle. An empty symbol
    // draws no bars.
    const std::size_t count = symbol.modules.size();
    for (std::size_t start = 0; start < count;) {
        std::size_t end = start;
        while (end < count && symbol.modules[end] == symbol.modules[start]) ++end;
        if (symbol.modules[start])
            canvas.rectangle(QRectF(pixelsToMm(left + static_cast<double>(start)), pixelsToMm(top),
                                    pixelsToMm(static_cast<double>(end - start)),
                                    pixelsToMm(look.barHeight)));
        start = end;
    }
    canvas.setPen(pen);
    canvas.setBrush(brush);
    if (look.showText && !symbol.text.isEmpty()) {
        canvas.setFont(look.font);
        canvas.setFontColor(Qt::black);
        const double width = canvas.textWidth(symbol.text);
        // The text is centred on the symbol's width in millimetres, so a text wider than the
        // symbol starts left of left.
        canvas.textOut(pixelsToMm(left) + (pixelsToMm(symbol.width()) - width) / 2,
                       pixelsToMm(top + look.barHeight), symbol.text);
    }
}

void paintBarcode(QImage& image, const BarcodeSymbol& symbol, const BarcodeLook& look) {
    // A null image has no pixels to fill or paint.
    if (image.isNull()) return;
    image.fill(Qt::white);
    QPainter painter(&image);
    const int count = symbol.width();
    // Bars start at row 0 and run barHeight pixels down. Spaces stay the white fill.
    for (int start = 0; start < count;) {
        int end = start;
        while (end < count && symbol.modules[static_cast<std::size_t>(end)] ==
                                  symbol.modules[static_cast<std::size_t>(start)])
            ++end;
        if (symbol.modules[static_cast<std::size_t>(start)])
            painter.fillRect(start, 0, end - start, look.barHeight, Qt::black);
        start = end;
    }
    if (look.showText && !symbol.text.isEmpty()) {
        painter.setFont(printFont(look.font));
        painter.setPen(Qt::black);
        // The text box spans the symbol's width below the bars. TextDontClip lets a wider text
        // show past it.
        const QRect below(0, look.barHeight, count, image.height() - look.barHeight);
        painter.drawText(below, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, symbol.text);
    }
}
