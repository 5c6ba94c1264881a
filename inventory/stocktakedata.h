// The readings of a stock take as text (inventory): the data collector's file data.txt, the
// comma-separated and text files the scanning list imports, and the entry typed there.
//
// The file is single-byte text read byte by byte. An item ends at a CR; an LF is ignored
// wherever it stands, so CR LF and CR line ends both work and a lone LF ends nothing. Within
// an item the bytes before the first comma are the barcode and the bytes after it the count;
// later commas are dropped, their neighbours stay in the count ("A,1,2" counts 12). An item
// ended by a CR always counts, even with an empty barcode (an empty line is the empty
// barcode once); the last item, ended by the end of the file, only when its barcode is not
// empty. An empty count (no comma, or nothing after it) is 1.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "numbertext.h"

struct StockTakeItem {
    QByteArray barcode;
    QByteArray count;  // as written; "1" when the item gave none
};

std::vector<StockTakeItem> readStockTakeItems(const QByteArray& bytes);

// The collector's items as the sale screen takes them: only those ended by a CR (the last
// item, without one, is one the collector did not finish), each count as written, empty when
// the item gave none (the sale screen needs a count).
std::vector<StockTakeItem> readCollectorItems(const QByteArray& bytes);

// A count below zero: a number, but no count of goods on a shelf.
class NegativeCount : public ConversionError {
  public:
    explicit NegativeCount(const QByteArray& text);
    const char* what() const noexcept override { return message.c_str(); }

  private:
    std::string message;
};

// A count: a whole number from 0 up, with an optional sign and blanks around it, that an int4
// holds. Throws NegativeCount for one below 0 and ConversionError (numbertext.h), whose
// message names the text, for anything else.
int32_t stockTakeCount(const QByteArray& text);
