// Tests of the UTF-8 to Big5 conversion for counter devices.
#include "big5.h"

#include <gtest/gtest.h>

namespace {

TEST(Big5, ConvertsChineseAndReplacesWhatItCannotShow) {
    struct Case {
        std::string utf8;
        std::string big5;
    };
    for (const Case& c : {
             Case{"", ""}, Case{"123456.78", "123456.78"}, Case{"總數", "\xC1\x60\xBC\xC6"},
             Case{"總數: 12.50", "\xC1\x60\xBC\xC6: 12.50"},
             Case{"€", "\xA3\xE1"},                                 // Microsoft's addition to Big5
             Case{"找贖", "\xA7\xE4\xC5\xAB"}, Case{"a😀b", "a?b"},  // no Big5 for it: one mark
             Case{"\xE4\xB8"
                  "A總",
                  "?A\xC1\x60"},           // a cut sequence keeps what follows
             Case{"\xFF\xFE", "??"},       // bytes that start nothing
             Case{"總\xE7", "\xC1\x60?"},  // cut at the very end
         }) {
        EXPECT_EQ(toBig5(c.utf8), c.big5) << c.utf8;
    }
}

TEST(Big5, FittingLengthNeverSplitsACharacter) {
    const std::string mixed =
        "a\xC1\x60"
        "b\xBC\xC6";  // a 總 b 數
    struct Case {
        std::size_t maxBytes, length;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 3}, Case{4, 4}, Case{5, 4},
                   Case{6, 6}, Case{100, 6}}) {
        EXPECT_EQ(big5FittingLength(mixed, c.maxBytes), c.length) << c.maxBytes;
    }
    EXPECT_EQ(big5FittingLength("ab\xC1", 10), 3u);  // a lead byte alone at the end
}

}  // namespace
