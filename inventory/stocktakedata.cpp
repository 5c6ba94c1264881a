// The stock-take readings as text (see stocktakedata.h).
#include "stocktakedata.h"

#include <charconv>
#include <string_view>

#include "numbertext.h"

std::vector<StockTakeItem> readStockTakeItems(const QByteArray& bytes) {
    std::vector<StockTakeItem> items;
    StockTakeItem item;
    bool inCount = false;
    auto finish = [&] {
        if (item.count.isEmpty()) item.count = "1";
        items.push_back(std::move(item));
        item = StockTakeItem();
        inCount = false;
    };
    for (const char c : bytes) {
        if (c == '\r') {
            finish();
        } else if (c == '\n') {
            continue;
        } else if (c == ',') {
            inCount = true;
        } else {
            (inCount ? item.count : item.barcode).append(c);
        }
    }
    if (!item.barcode.isEmpty()) finish();
    return items;
}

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
    return value;
}
