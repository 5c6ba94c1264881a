// The stock-take readings as text (see stocktakedata.h).
#include "stocktakedata.h"

#include <charconv>
#include <string_view>

#include "numbertext.h"

namespace {

// The items of bytes, each ended by a CR; what follows the last CR goes to unfinished.
std::vector<StockTakeItem> itemsEndedByCr(const QByteArray& bytes, StockTakeItem& unfinished) {
    // "A,2\r\nB" gives the item A with count "2" when the CR is reached, skips the LF, and leaves
    // B in unfinished.
    std::vector<StockTakeItem> items;
    StockTakeItem item;
    bool inCount = false;
    for (const char c : bytes) {
        if (c == '\r') {
            items.push_back(std::move(item));
            item = StockTakeItem();
            inCount = false;
        } else if (c == '\n') {
            continue;
        } else if (c == ',') {
            inCount = true;
        } else {
            (inCount ? item.count : item.barcode).append(c);
        }
    }
    unfinished = std::move(item);
    return items;
}

}  // namespace

// A last item with an empty barcode is dropped, then every empty count becomes "1": "X\r" gives X
// with count "1".
std::vector<StockTakeItem> readStockTakeItems(const QByteArray& bytes) {
    StockTakeItem last;
    std::vector<StockTakeItem> items = itemsEndedByCr(bytes, last);
    if (!last.barcode.isEmpty()) items.push_back(std::move(last));
    for (StockTakeItem& item : items)
        if (item.count.isEmpty()) item.count = "1";
    return items;
}

// The unfinished item is read and discarded, and counts are not defaulted.
std::vector<StockTakeItem> readCollectorItems(const QByteArray& bytes) {
    StockTakeItem unfinished;
    return itemsEndedByCr(bytes, unfinished);
}

// The message is built once into a member, so the pointer what() returns lives as long as the
// exception.
NegativeCount::NegativeCount(const QByteArray& text)
    : ConversionError(std::string_view(text.constData(), size_t(text.size()))),
      message("盤點數量不能是負數: '" + text.toStdString() + "'.") {}

// " +12 " reads 12; "-3" throws NegativeCount; "+-3" keeps its plus, which from_chars refuses;
// "12x" stops early and "99999999999" overflows int32_t, both ConversionError; blank text is
// ConversionError too.
int32_t stockTakeCount(const QByteArray& text) {
    std::string_view t(text.constData(), size_t(text.size()));
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    // from_chars takes no '+'; a leading plus is still a whole number.
    if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || error != std::errc() || end != t.data() + t.size())
        throw ConversionError(std::string_view(text.constData(), size_t(text.size())));
    if (value < 0) throw NegativeCount(text);
    return value;
}
