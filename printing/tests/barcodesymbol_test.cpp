// Tests of the label window's barcode symbols: the check digits of each symbology against
// known values, the module counts of symbols encoded through zint and through our own
// encoders, and our Code 128 table against zint's.
#include <gtest/gtest.h>

#include <string>

#include "barcodesymbol.h"
#include "qtprint.h"

namespace {

std::string bits(const BarcodeSymbol& symbol) {
    std::string s;
    for (bool bar : symbol.modules) s += bar ? '1' : '0';
    return s;
}

TEST(BarcodeSymbol, CheckDigitsOfTheEanFamily) {
    const struct {
        const char* digits;
        int check;
    } cases[] = {
        {"471008843001", 4},  // EAN-13
        {"400638133393", 1},
        {"590123412345", 7},
        {"000000012305", 1},
        {"000000000000", 0},
        {"9638507", 4},       // EAN-8
        {"7351353", 7},
        {"03600029145", 2},   // UPC-A
        {"01234567890", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(eanCheckDigit(c.digits), c.check) << c.digits;
}

TEST(BarcodeSymbol, DigitsPaddedOrCut) {
    EXPECT_EQ(fitDigits("12305", 12), "000000012305");
    EXPECT_EQ(fitDigits("12345678901234", 12), "123456789012");
    EXPECT_EQ(fitDigits("1234567", 7), "1234567");
    EXPECT_EQ(fitDigits("", 7), "0000000");
}

TEST(BarcodeSymbol, Code128CheckValue) {
    // Start B (104) then "PJJ123C": 104 + 48 + 2*42 + 3*42 + 4*17 + 5*18 + 6*19 + 7*35 = 879.
    EXPECT_EQ(code128CheckValue({104, 48, 42, 42, 17, 18, 19, 35}), 879 % 103);
    EXPECT_EQ(code128CheckValue({104}), 1);
}

TEST(BarcodeSymbol, ModuleCountsOfEverySymbology) {
    const struct {
        BarcodeSymbology symbology;
        const char* text;
        int modules;
    } cases[] = {
        {BarcodeSymbology::code128B, "ZENKA-0001", (1 + 10 + 1) * 11 + 13},
        {BarcodeSymbology::ean128B, "ZENKA-0001", (2 + 10 + 1) * 11 + 13},
        // Nine elements of which three are wide (2 modules), a narrow gap between characters.
        {BarcodeSymbology::code39, "ABC", 5 * 13 - 1},
        // Start, data, the two check characters and stop, 9 modules each, and the end bar.
        {BarcodeSymbology::code93, "ABC", (1 + 3 + 2 + 1) * 9 + 1},
        {BarcodeSymbology::code25, "1234", 4 + 4 * 7 + 4},
        {BarcodeSymbology::ean13, "4710088430014", 95},
        {BarcodeSymbology::ean8, "96385074", 67},
        {BarcodeSymbology::upcA, "036000291452", 95},
    };
    for (const auto& c : cases) {
        const auto symbol = encodeBarcode(c.symbology, QString::fromLatin1(c.text));
        ASSERT_TRUE(symbol) << c.text;
        EXPECT_EQ(symbol->width(), c.modules) << c.text;
        EXPECT_TRUE(symbol->modules.front() && symbol->modules.back()) << c.text;
    }
}

TEST(BarcodeSymbol, TextsASymbologyCannotCarry) {
    const struct {
        BarcodeSymbology symbology;
        QString text;
    } cases[] = {
        {BarcodeSymbology::ean13, "4710088430015"},  // wrong check digit
        {BarcodeSymbology::ean13, "471008843001"},   // check digit missing
        {BarcodeSymbology::ean8, "96385075"},
        {BarcodeSymbology::upcA, "03600029145A"},
        {BarcodeSymbology::code25, "12A4"},
        {BarcodeSymbology::ean128B, QStringLiteral("貨品")},
        {BarcodeSymbology::code39, QStringLiteral("A#B")},
        {BarcodeSymbology::code128B, ""},
    };
    for (const auto& c : cases) EXPECT_FALSE(encodeBarcode(c.symbology, c.text)) << c.text.toStdString();
}

TEST(BarcodeSymbol, InterleavedTwoOfFiveHasWideElementsOfTwoModules) {
    const auto symbol = encodeBarcode(BarcodeSymbology::code25, "1234");
    ASSERT_TRUE(symbol);
    // Start 1010; the pair 1 and 2: bars WNNNW of 1, spaces NWNNW of 2; ...; stop 1101.
    EXPECT_EQ(bits(*symbol).substr(0, 18), "1010" "11010010101100");
    EXPECT_EQ(bits(*symbol).substr(bits(*symbol).size() - 4), "1101");
    // An odd count of digits gets a leading zero, shown in the text too.
    const auto odd = encodeBarcode(BarcodeSymbology::code25, "123");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->text, "0123");
    EXPECT_EQ(bits(*odd), bits(*encodeBarcode(BarcodeSymbology::code25, "0123")));
}

TEST(BarcodeSymbol, OurCode128TableMatchesZintOverEveryPrintableCharacter) {
    // zint takes up to 80 characters of code set B: the 95 in two halves.
    for (char first : {' ', 'P'}) {
        QString text;
        for (char c = first; c < first + 48 && c < 127; ++c) text += QLatin1Char(c);
        const auto ours = encodeBarcode(BarcodeSymbology::ean128B, text);
        const auto zints = encodeBarcode(BarcodeSymbology::code128B, text);
        ASSERT_TRUE(ours && zints) << text.toStdString();
        // The same start B; ours then has FNC1 (411131) before the same data characters.
        EXPECT_EQ(bits(*ours).substr(0, 11), bits(*zints).substr(0, 11));
        EXPECT_EQ(bits(*ours).substr(11, 11), "11110101110");
        const std::size_t data = 11 * static_cast<std::size_t>(text.size());
        EXPECT_EQ(bits(*ours).substr(22, data), bits(*zints).substr(11, data));
        // Both end in the 13-module stop pattern.
        EXPECT_EQ(bits(*ours).substr(bits(*ours).size() - 13), "1100011101011");
    }
}

}  // namespace
