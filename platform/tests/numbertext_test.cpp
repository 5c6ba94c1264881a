// Tests of the strict, locale-free text-to-real conversion.
#include "numbertext.h"

#include <gtest/gtest.h>

namespace {

// Checks textToReal: it reads a decimal number with an optional sign, surrounding whitespace,
// either part of the fraction and an optional exponent. Anything else throws ConversionError,
// including grouping commas, inner spaces, hexadecimal, nan, infinity and 1e400, which overflows a
// double. The error carries the input and quotes it in what().
TEST(TextToReal, ReadsDecimalNumbers) {
    struct Case {
        const char* text;
        double value;
    };
    for (Case c : {Case{"0", 0}, Case{"12", 12}, Case{"-12.5", -12.5}, Case{"+3", 3},
                   Case{".5", 0.5}, Case{"5.", 5}, Case{" 7.25\t", 7.25}, Case{"1e3", 1000},
                   Case{"2.5E-2", 0.025}, Case{"3000000000.01", 3000000000.01}}) {
        EXPECT_EQ(textToReal(c.text), c.value) << c.text;
    }
}

TEST(TextToReal, RefusesEverythingElse) {
    for (const char* text : {"", " ", "-", ".", "abc", "12a", "1.2.3", "1,234", "--1", "+-1", "- 1",
                             "1 2", "nan", "inf", "-inf", "0x10", "1e", "1e400"}) {
        try {
            textToReal(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.text(), text);
            EXPECT_NE(std::string(error.what()).find(std::string("'") + text + "'"),
                      std::string::npos);
        }
    }
}

}  // namespace
