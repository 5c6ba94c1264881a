// The label layout file of the barcode label window (printing layer): pBarcode.cfg
// (products), cBarcode.cfg (customers) and eBarcode.cfg (employees) in the base folder, one
// sheet layout each, and the paper list the label window and its wizard share.
//
// File, 844 bytes, little-endian, no header or version (DO NOT CHANGE: files of earlier runs
// are read back with this layout):
//   offset size content
//     0    592  the layout block (below)
//   592     60  font of the barcode's human-readable line, LOGFONTA (ui/logfont.h)
//   652     60  font of text line 1, LOGFONTA
//   712     60  font of text line 2, LOGFONTA
//   772     60  font of text line 3, LOGFONTA
//   832      4  colour of line 1's font, int32 Windows colour value
//   836      4  colour of line 2's font
//   840      4  colour of line 3's font
// The human-readable line's colour is not kept: it is always black.
//
// Layout block, 592 bytes (texts zero-terminated and zero-padded to their field, so a field
// of n bytes holds n - 1 bytes of text; reserved bytes are written back as they were read):
//   offset size type    field
//     0    24  text    barcodeText (prefix of every barcode)
//    24     4  int32   value (start number)         28  4 int32  increment
//    32     1  bool    displayText                  33  3 reserved
//    36     4  int32   barHeight (whole mm)         40  4 reserved
//    44     4  int32   pageSize (paper index, 8 = custom)
//    48     8  double  pageHeight (mm)              56  8 double pageWidth (mm)
//    64     4  int32   pageNo (pages per print)     68  4 reserved
//    72     8  double  topMargin     80 8 leftMargin     88 8 rightMargin    96 8 bottomMargin
//   104     8  double  cellHeight   112 8 cellWidth
//   120     4  int32   col          124 12 reserved
//   136     4  int32   row          140 12 reserved
//   152     4  int32   length (digits of the running number, 0 = none)
//   156     2  int16   codeFormat (barcodesymbol.h's index)   158 114 reserved
//   272     8  double  horizontal   280 8 vertical (barcode offset in the cell, mm)
//   288     4  reserved
//   292    80  text    string1      372 80 string2      452 80 string3
//   532     4  reserved
//   536     8  double  string1H .. 552 string3H, 560 string1V .. 576 string3V (mm)
//   584     1  bool    printBarcode 585 1 printString
//   586     2  int16   printer (printer list index, -1 = none)
//   588     4  reserved
//
// Texts are UTF-8 in the file, as everywhere inside the program; a text longer than its field
// is cut at the last whole character that fits. A Chinese character takes 3 bytes, so a text
// line holds 26 of them.
#pragma once

#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/logfont.h"

class PrintDocument;
class QLineEdit;

struct BarcodeLabelLayout {
    static constexpr std::size_t size = 592;

    std::string barcodeText;
    std::int32_t value = 0;
    std::int32_t increment = 0;
    bool displayText = false;
    std::int32_t barHeight = 0;
    std::int32_t pageSize = 0;
    double pageHeight = 0;
    double pageWidth = 0;
    std::int32_t pageNo = 0;
    double topMargin = 0;
    double leftMargin = 0;
    double rightMargin = 0;
    double bottomMargin = 0;
    double cellHeight = 0;
    double cellWidth = 0;
    std::int32_t col = 0;
    std::int32_t row = 0;
    std::int32_t length = 0;
    std::int16_t codeFormat = 0;
    double horizontal = 0;
    double vertical = 0;
    std::array<std::string, 3> strings;
    std::array<double, 3> stringH{};
    std::array<double, 3> stringV{};
    bool printBarcode = false;
    bool printString = false;
    std::int16_t printer = 0;

    // The block as it was last read, whose reserved bytes are written back unchanged; zero in
    // a new block.
    std::array<char, size> raw{};

    std::array<char, size> toBytes() const;
    // Lays count bytes (at most size) over the start of this block's bytes and reads the
    // fields back from the result, so a short file keeps the rest of the block.
    void readBytes(const char* data, std::size_t count);
};

struct BarcodeLabelFile {
    static constexpr std::size_t size = BarcodeLabelLayout::size + 4 * LOGFONT::size + 3 * 4;

    BarcodeLabelLayout layout;
    // The human-readable line's font, then the fonts of text lines 1 to 3; nullopt when the
    // file ends before the font.
    std::array<std::optional<LOGFONT>, 4> fonts;
    // The colours of text lines 1 to 3; nullopt when the file ends before the colour.
    std::array<std::optional<COLORREF>, 3> colors;
};

enum class LabelFileStatus {
    read,        // read, whole or short
    missing,     // no such file
    unreadable,  // the file exists and could not be read
    damaged,     // not a label layout: longer than one, or holding values none can hold
};

// Reads the file at path into file; file.layout keeps what a short file does not reach.
// Unless the status is read, file is left as it was.
LabelFileStatus readBarcodeLabelFile(const QString& path, BarcodeLabelFile& file);

// Writes the layout, the four fonts and the three colours, whole or not at all (an older file
// stays as it was when writing fails). False when the file could not be written.
bool writeBarcodeLabelFile(const QString& path, const BarcodeLabelLayout& layout,
                           const std::array<LOGFONT, 4>& fonts,
                           const std::array<COLORREF, 3>& colors);

// The label printer by its name, in a file beside the layout file (pBarcode.cfg:
// pBarcode.printer), one UTF-8 line. The layout file keeps the printer's place in the list
// only, as other releases read it, and a place names another printer once a queue is added
// or removed before it. Empty when no name is stored.
QString readLabelPrinterName(const QString& layoutPath);
// Stores name beside the layout file, whole or not at all; false when it could not be written.
bool writeLabelPrinterName(const QString& layoutPath, const QString& name);

// The paper list of the label window and its wizard, in the order of the stored index:
// "A3", "A4", "A5", "A6", "B5", "C5", "Letter", "Legal", "自定".
QStringList labelPaperNames();
constexpr int labelPaperCount = 9;
constexpr int customPaperIndex = 8;
// The paper of a named index; QPageSize::Custom for "自定" and an index outside the list.
QPageSize::PageSizeId labelPaper(int index);

// The paper choice index shown in the two size boxes: a named paper sets document's paper and
// writes its height and width in mm into the boxes, read-only and silver; "自定" keeps the
// boxes' texts, makes them editable and white and, when they hold a size, gives it to
// document.
void applyLabelPaper(int index, PrintDocument& document, QLineEdit* pageHeight,
                     QLineEdit* pageWidth);

// A number shown in a box of the label windows: general decimal text, up to 15 significant
// digits ("297", "15.15", "215.9").
QString labelNumberText(double value);
