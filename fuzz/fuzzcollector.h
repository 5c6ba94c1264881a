// The data collector's data.txt (the fuzz_collector target and its regression test).
//
// The input is the file as the collector's reader program leaves it. It is read the two ways
// the program reads it: as the stock take's readings (readStockTakeItems, every item counted)
// and as the sale screen's lines (readCollectorItems, only the items ended by a CR), and every
// count goes through stockTakeCount. The readers must account for every byte: each CR ends
// one item, no barcode or count holds a CR, an LF or a comma, and the barcodes and counts
// hold every other byte, in order. A count is either refused with ConversionError, naming
// the text, refused as a negative count when it is a whole number below 0, or is the whole
// number the text holds.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "numbertext.h"
#include "stocktakedata.h"

namespace korvelFuzz {

class CollectorWorld {
  public:
    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        const std::vector<StockTakeItem> sale = readCollectorItems(bytes);
        const std::vector<StockTakeItem> stock = readStockTakeItems(bytes);

        // What the file holds, item by item: one per CR, and what follows the last CR.
        const QList<QByteArray> pieces = bytes.split('\r');
        std::vector<StockTakeItem> written;
        for (const QByteArray& piece : pieces) written.push_back(itemOf(piece));
        const StockTakeItem unfinished = written.back();
        written.pop_back();

        if (sale.size() != written.size()) return "the sale screen's items are not one per CR";
        for (size_t i = 0; i < sale.size(); i++) {
            if (sale[i].barcode != written[i].barcode || sale[i].count != written[i].count) {
                return "the sale screen's item " + std::to_string(i) + " is not the one written";
            }
        }
        if (!unfinished.barcode.isEmpty()) written.push_back(unfinished);
        if (stock.size() != written.size()) return "the stock take's items are not one per CR";
        for (size_t i = 0; i < stock.size(); i++) {
            const QByteArray count = written[i].count.isEmpty() ? QByteArray("1") : written[i].count;
            if (stock[i].barcode != written[i].barcode || stock[i].count != count) {
                return "the stock take's item " + std::to_string(i) + " is not the one written";
            }
        }
        for (const std::vector<StockTakeItem>* items : {&stock, &sale}) {
            for (const StockTakeItem& item : *items) {
                const std::string failure = checkCount(item.count);
                if (!failure.empty()) return failure;
            }
        }
        return "";
    }

  private:
    // The item of the bytes between two CRs: LFs dropped, the barcode up to the first comma,
    // the count after it without further commas.
    static StockTakeItem itemOf(QByteArray piece) {
        piece.replace('\n', "");
        StockTakeItem item;
        const qsizetype comma = piece.indexOf(',');
        item.barcode = comma < 0 ? piece : piece.left(comma);
        if (comma >= 0) item.count = piece.mid(comma + 1).replace(',', "");
        return item;
    }

    // A whole number with an optional sign and blanks around it, in int32.
    static bool wholeNumber(const QByteArray& text, int32_t& value) {
        qsizetype begin = 0, end = text.size();
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (begin < end && blank(text[begin])) begin++;
        while (end > begin && blank(text[end - 1])) end--;
        bool negative = false;
        if (begin < end && (text[begin] == '+' || text[begin] == '-')) negative = text[begin++] == '-';
        if (begin == end) return false;
        int64_t magnitude = 0;
        for (qsizetype i = begin; i < end; i++) {
            if (text[i] < '0' || text[i] > '9') return false;
            magnitude = magnitude * 10 + (text[i] - '0');
            if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
        }
        const int64_t signedValue = negative ? -magnitude : magnitude;
        if (signedValue > std::numeric_limits<int32_t>::max()) return false;
        value = int32_t(signedValue);
        return true;
    }

    static std::string checkCount(const QByteArray& text) {
        int32_t expected = 0;
        const bool whole = wholeNumber(text, expected);
        try {
            const int32_t value = stockTakeCount(text);
            if (!whole) return "the count \"" + text.toStdString() + "\" was taken";
            if (value != expected) return "the count \"" + text.toStdString() + "\" was misread";
        } catch (const NegativeCount&) {
            if (!whole || expected >= 0) return "the count \"" + text.toStdString() + "\" was refused as negative";
        } catch (const ConversionError& e) {
            if (whole) return "the count \"" + text.toStdString() + "\" was refused";
            if (std::string(e.what()).empty()) return "a refused count has no message";
        }
        return "";
    }
};

}  // namespace korvelFuzz
