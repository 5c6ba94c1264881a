// The label layout file (see barcodelayout.h).
#include "barcodelayout.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <bit>
#include <cmath>
#include <cstring>

#include "newfile.h"
#include "printdocument.h"

namespace {

// --- little-endian fields ---

template <class T>
void put(char* at, T value) {
    using U = std::make_unsigned_t<T>;
    // Casting to the unsigned type first keeps the right shifts free of sign bits, so a negative
    // value writes all-ones bytes: int16 -1 becomes ff ff.
    auto bits = static_cast<U>(value);
    // Lowest byte first: int32 0x01020304 lands as 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

template <class T>
T get(const char* at) {
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    // Each byte passes through unsigned char, so a byte such as 0xff is not sign-extended over the
    // higher bits before it is ORed in.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<U>(static_cast<unsigned char>(at[i])) << (8 * i);
    // Casting back to T restores the sign, so bytes ff ff read as int16 give -1.
    return static_cast<T>(bits);
}

// A double travels as its 64-bit pattern through the integer path, so its eight bytes take the
// same low-byte-first order as the integer fields.
void putDouble(char* at, double value) { put(at, std::bit_cast<std::int64_t>(value)); }
double getDouble(const char* at) { return std::bit_cast<double>(get<std::int64_t>(at)); }

// The text cut to at most fieldSize - 1 bytes without splitting a UTF-8 character, then
// zero-padded.
void putText(char* at, std::size_t fieldSize, const std::string& text) {
    // n keeps room for at least one zero byte. In a 24-byte field, a prefix of 3-byte Chinese
    // characters gives n = 23, which falls in the eighth character. The step back stops at its
    // lead byte (21), so seven whole characters are kept.
    std::size_t n = std::min(text.size(), fieldSize - 1);
    // Step back over continuation bytes (10xxxxxx) so the cut falls before a whole character.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
    // Zeroing the whole field first writes the terminator and the padding, so no tail of an older,
    // longer text in raw survives behind the new one.
    std::memset(at, 0, fieldSize);
    std::memcpy(at, text.data(), n);
}

std::string getText(const char* at, std::size_t fieldSize) {
    // The text ends at the first zero byte; a field with none is taken whole and never runs on
    // into the next field.
    const void* end = std::memchr(at, 0, fieldSize);
    const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - at) : fieldSize;
    // Bytes that are not UTF-8 come back as replacement characters rather than as garbage.
    return QString::fromUtf8(at, static_cast<qsizetype>(n)).toStdString();
}

// Offsets of the layout block.
namespace at {
constexpr std::size_t barcodeText = 0, value = 24, increment = 28, displayText = 32,
                      barHeight = 36, pageSize = 44, pageHeight = 48, pageWidth = 56,
                      pageNo = 64, topMargin = 72, leftMargin = 80, rightMargin = 88,
                      bottomMargin = 96, cellHeight = 104, cellWidth = 112, col = 120,
                      row = 136, length = 152, codeFormat = 156, horizontal = 272,
                      vertical = 280, string1 = 292, string1H = 536, string1V = 560,
                      printBarcode = 584, printString = 585, printer = 586;
constexpr std::size_t prefixSize = 24, stringSize = 80;
}  // namespace at

// A block counts as a layout only when every millimetre value is a finite double, codeFormat is 0
// to 7 and pageSize is 0 to 8. NaN or infinite values read from bytes of another kind of file make
// it damaged.
bool holdsALayout(const BarcodeLabelLayout& l) {
    for (double v : {l.pageHeight, l.pageWidth, l.topMargin, l.leftMargin, l.rightMargin,
                     l.bottomMargin, l.cellHeight, l.cellWidth, l.horizontal, l.vertical})
        if (!std::isfinite(v)) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(l.stringH[i]) || !std::isfinite(l.stringV[i])) return false;
    return l.codeFormat >= 0 && l.codeFormat < 8 && l.pageSize >= 0 &&
           l.pageSize < labelPaperCount;
}

}  // namespace

std::array<char, BarcodeLabelLayout::size> BarcodeLabelLayout::toBytes() const {
    // Starting from raw keeps the reserved bytes as the last read left them (zero in a new block);
    // only the named fields are overwritten.
    std::array<char, size> b = raw;
    char* p = b.data();
    putText(p + at::barcodeText, at::prefixSize, barcodeText);
    put(p + at::value, value);
    put(p + at::increment, increment);
    // A boolean is one byte, 1 or 0; readBytes takes any nonzero byte as true.
    p[at::displayText] = displayText ? 1 : 0;
    put(p + at::barHeight, barHeight);
    put(p + at::pageSize, pageSize);
    putDouble(p + at::pageHeight, pageHeight);
    putDouble(p + at::pageWidth, pageWidth);
    put(p + at::pageNo, pageNo);
    putDouble(p + at::topMargin, topMargin);
    putDouble(p + at::leftMargin, leftMargin);
    putDouble(p + at::rightMargin, rightMargin);
    putDouble(p + at::bottomMargin, bottomMargin);
    putDouble(p + at::cellHeight, cellHeight);
    putDouble(p + at::cellWidth, cellWidth);
    put(p + at::col, col);
    put(p + at::row, row);
    put(p + at::length, length);
    // codeFormat and printer are int16, so put writes two bytes for them; the int32 fields take
    // four.
    put(p + at::codeFormat, codeFormat);
    putDouble(p + at::horizontal, horizontal);
    putDouble(p + at::vertical, vertical);
    for (std::size_t i = 0; i < 3; ++i) {
        putText(p + at::string1 + i * at::stringSize, at::stringSize, strings[i]);
        putDouble(p + at::string1H + i * 8, stringH[i]);
        putDouble(p + at::string1V + i * 8, stringV[i]);
    }
    p[at::printBarcode] = printBarcode ? 1 : 0;
    p[at::printString] = printString ? 1 : 0;
    put(p + at::printer, printer);
    return b;
}

void BarcodeLabelLayout::readBytes(const char* data, std::size_t count) {
    // Starting from this block's own bytes means a short input replaces only its leading part:
    // after a 300-byte file, the printBarcode, printString and printer fields keep their current
    // values.
    std::array<char, size> b = toBytes();
    // The min keeps a longer input from writing past the block.
    std::memcpy(b.data(), data, std::min(count, size));
    const char* p = b.data();
    // raw takes the merged bytes, so a later save writes the reserved bytes back as they were
    // read.
    raw = b;
    barcodeText = getText(p + at::barcodeText, at::prefixSize);
    value = get<std::int32_t>(p + at::value);
    increment = get<std::int32_t>(p + at::increment);
    displayText = p[at::displayText] != 0;
    barHeight = get<std::int32_t>(p + at::barHeight);
    pageSize = get<std::int32_t>(p + at::pageSize);
    pageHeight = getDouble(p + at::pageHeight);
    pageWidth = getDouble(p + at::pageWidth);
    pageNo = get<std::int32_t>(p + at::pageNo);
    topMargin = getDouble(p + at::topMargin);
    leftMargin = getDouble(p + at::leftMargin);
    rightMargin = getDouble(p + at::rightMargin);
    bottomMargin = getDouble(p + at::bottomMargin);
    cellHeight = getDouble(p + at::cellHeight);
    cellWidth = getDouble(p + at::cellWidth);
    col = get<std::int32_t>(p + at::col);
    row = get<std::int32_t>(p + at::row);
    length = get<std::int32_t>(p + at::length);
    // The read widths match what toBytes writes: int16 for codeFormat and printer, int32 for the
    // other whole numbers.
    codeFormat = get<std::int16_t>(p + at::codeFormat);
    horizontal = getDouble(p + at::horizontal);
    vertical = getDouble(p + at::vertical);
    for (std::size_t i = 0; i < 3; ++i) {
        strings[i] = getText(p + at::string1 + i * at::stringSize, at::stringSize);
        stringH[i] = getDouble(p + at::string1H + i * 8);
        stringV[i] = getDouble(p + at::string1V + i * 8);
    }
    printBarcode = p[at::printBarcode] != 0;
    printString = p[at::printString] != 0;
    printer = get<std::int16_t>(p + at::printer);
}

LabelFileStatus readBarcodeLabelFile(const QString& path, BarcodeLabelFile& file) {
    QFile in(path);
    if (!in.exists()) return LabelFileStatus::missing;
    if (!in.open(QIODevice::ReadOnly)) return LabelFileStatus::unreadable;
    // A file longer than 844 bytes is rejected as damaged; a shorter one is read as far as it
    // goes.
    if (in.size() > static_cast<qint64>(BarcodeLabelFile::size)) return LabelFileStatus::damaged;
    const QByteArray bytes = in.read(BarcodeLabelFile::size);
    if (in.error() != QFileDevice::NoError) return LabelFileStatus::unreadable;

    // The work is done on a copy, and file is assigned only on success, so every other status
    // leaves the caller's block, fonts and colours untouched.
    BarcodeLabelFile read = file;
    const auto n = static_cast<std::size_t>(bytes.size());
    read.layout.readBytes(bytes.constData(), n);
    if (!holdsALayout(read.layout)) return LabelFileStatus::damaged;
    std::size_t offset = BarcodeLabelLayout::size;
    for (auto& font : read.fonts) {
        if (offset + LOGFONT::size <= n) font = LOGFONT::fromBytes(bytes.constData() + offset, LOGFONT::size);
        offset += LOGFONT::size;
    }
    for (auto& color : read.colors) {
        if (offset + 4 <= n) color = get<std::uint32_t>(bytes.constData() + offset);
        offset += 4;
    }
    file = read;
    return LabelFileStatus::read;
}

namespace {
// Writes bytes to path whole, or leaves an older file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces path only on commit, so any failure below
    // leaves an older file as it was.
    QSaveFile out(path);
    if (!removeLink(path) || !out.open(QIODevice::WriteOnly)) return false;
    // A short write cancels, discarding the temporary file; commit's own result is returned.
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
}  // namespace

bool writeBarcodeLabelFile(const QString& path, const BarcodeLabelLayout& layout,
                           const std::array<LOGFONT, 4>& fonts,
                           const std::array<COLORREF, 3>& colors) {
    // The bytes follow the file table: the 592-byte block, four 60-byte font records and three
    // 4-byte colours, 844 in all.
    QByteArray bytes;
    bytes.reserve(BarcodeLabelFile::size);
    const auto block = layout.toBytes();
    bytes.append(block.data(), static_cast<qsizetype>(block.size()));
    for (const LOGFONT& font : fonts) {
        const auto record = font.toBytes();
        bytes.append(record.data(), static_cast<qsizetype>(record.size()));
    }
    for (COLORREF color : colors) {
        char four[4];
        // Each colour goes low byte first, matching get<std::uint32_t> in the reader.
        put(four, color);
        bytes.append(four, 4);
    }
    return writeWhole(path, bytes);
}

namespace {
QString labelPrinterPath(const QString& layoutPath) {
    QString path = layoutPath;
    // A trailing ".cfg" in any letter case gives way to ".printer": "pBarcode.CFG" gives
    // "pBarcode.printer", and a path without it just gets ".printer" added.
    if (path.endsWith(QLatin1String(".cfg"), Qt::CaseInsensitive)) path.chop(4);
    return path + QStringLiteral(".printer");
}
}  // namespace

QString readLabelPrinterName(const QString& layoutPath) {
    QFile in(labelPrinterPath(layoutPath));
    // A missing or unreadable name file gives an empty name, the same as none stored.
    if (!in.open(QIODevice::ReadOnly)) return {};
    // Only the first line counts; trimming drops the newline writeLabelPrinterName adds, and
    // surrounding spaces.
    return QString::fromUtf8(in.readLine(4096)).trimmed();
}

bool writeLabelPrinterName(const QString& layoutPath, const QString& name) {
    const QString path = labelPrinterPath(layoutPath);
    const QByteArray bytes = name.toUtf8() + '\n';
    return writeWhole(path, bytes);
}

// The order is the stored pageSize index, shared with labelPaper's table; "自定" is last, at
// customPaperIndex.
QStringList labelPaperNames() {
    return {QStringLiteral("A3"), QStringLiteral("A4"),     QStringLiteral("A5"),
            QStringLiteral("A6"), QStringLiteral("B5"),     QStringLiteral("C5"),
            QStringLiteral("Letter"), QStringLiteral("Legal"), QStringLiteral("自定")};
}

QPageSize::PageSizeId labelPaper(int index) {
    // B5 is the B5 of the shops' printers, 182 x 257 mm (JIS), as Windows names it.
    static constexpr QPageSize::PageSizeId papers[] = {
        QPageSize::A3, QPageSize::A4, QPageSize::A5,     QPageSize::A6,
        QPageSize::JisB5, QPageSize::C5E, QPageSize::Letter, QPageSize::Legal};
    // Negative indexes and 8 or more give Custom, so the eight-entry table is never read past its
    // end.
    if (index < 0 || index >= customPaperIndex) return QPageSize::Custom;
    return papers[index];
}

// Fifteen significant digits in 'g' form: 297 shows "297" and 215.9 shows "215.9", without
// trailing zeros.
QString labelNumberText(double value) { return QString::number(value, 'g', 15); }

void applyLabelPaper(int index, PrintDocument& document, QLineEdit* pageHeight,
                     QLineEdit* pageWidth) {
    const QPageSize::PageSizeId paper = labelPaper(index);
    const bool custom = paper == QPageSize::Custom;
    if (!custom) {
        document.setPaper(paper);
        // The boxes show the size the document reports after taking the paper; A4 gives 297 and
        // 210.
        const QSizeF size = document.paperSize();
        pageHeight->setText(labelNumberText(size.height()));
        pageWidth->setText(labelNumberText(size.width()));
    } else {
        bool heightOk = false, widthOk = false;
        const double height = pageHeight->text().trimmed().toDouble(&heightOk);
        const double width = pageWidth->text().trimmed().toDouble(&widthOk);
        // A box that does not parse or is not positive leaves the document's size as it was;
        // setCustomPageSize takes the width first.
        if (heightOk && widthOk && height > 0 && width > 0) document.setCustomPageSize(width, height);
    }
    for (QLineEdit* edit : {pageHeight, pageWidth}) {
        edit->setReadOnly(!custom);
        QPalette palette = edit->palette();
        // A named paper's boxes become silver (c0c0c0) and read-only; custom ones become white and
        // editable.
        palette.setColor(QPalette::Base, custom ? QColor(Qt::white) : QColor(0xc0, 0xc0, 0xc0));
        edit->setPalette(palette);
    }
}
