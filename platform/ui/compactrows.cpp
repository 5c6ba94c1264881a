// Rows of cell texts kept compact (see compactrows.h).
//
// A sealed row's bytes: for each non-empty cell, its column (a varint), then a tag byte and
// the text: a tag below 0x80 is the length of a Latin-1 text whose bytes follow; 0x80 + n
// is followed by the number of a kept text in n bytes, least significant first. A row ends
// where its count of cells (a varint before them) says.
#include "ui/compactrows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t blockBytes = std::size_t(1) << 20;
constexpr int longestInline = 0x7f;

bool isShortLatin1(const QString& text) {
    if (text.size() > longestInline) return false;
    for (QChar c : text)
        if (c.unicode() > 0xff) return false;
    return true;
}

std::size_t varintSize(uint32_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

uint8_t* putVarint(uint8_t* p, uint32_t v) {
    while (v >= 0x80) {
        *p++ = uint8_t(v | 0x80);
        v >>= 7;
    }
    *p++ = uint8_t(v);
    return p;
}

const uint8_t* getVarint(const uint8_t* p, uint32_t& v) {
    v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= uint32_t(b & 0x7f) << shift;
        if ((b & 0x80) == 0) return p;
    }
}

std::size_t numberSize(uint32_t n) { return n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4; }

// The text of the cell at p, and where the next cell starts.
const uint8_t* skipText(const uint8_t* p) {
    const uint8_t tag = *p++;
    return p + (tag < 0x80 ? tag : tag - 0x80);
}

}  // namespace

CompactRows::CompactRows(int columns) : m_columns(std::max(0, columns)), m_lastText(std::size_t(m_columns)) {}

CompactRows::Offset& CompactRows::offsetOf(int row) const {
    return m_offsets[std::size_t(row / offsetsPerBlock)][std::size_t(row % offsetsPerBlock)];
}

int CompactRows::appendRow() {
    if (m_rows % offsetsPerBlock == 0) m_offsets.push_back(std::make_unique<Offset[]>(offsetsPerBlock));
    offsetOf(m_rows) = emptyRow;
    return m_rows++;
}

void CompactRows::setCell(int row, int col, const QString& text) {
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns) return;
    if (row != m_open) {
        if (text.isEmpty() && offsetOf(row) == emptyRow) return;
        seal();
        m_openCells.assign(std::size_t(m_columns), QString());
        const Offset at = offsetOf(row);
        if (at != emptyRow) decode(at, m_openCells);
        m_open = row;
        offsetOf(row) = openRow;
    }
    m_openCells[std::size_t(col)] = text;
}

void CompactRows::seal() {
    if (m_open < 0) return;
    const int row = m_open;
    m_open = -1;
    encode(row, m_openCells);
}

uint32_t CompactRows::intern(const QString& text, int col) {
    auto& last = m_lastText[std::size_t(col)];
    // The same shared string again (a name a report looked up once): no hashing.
    if (text.constData() == last.first.constData() && text.size() == last.first.size()) return last.second;
    auto it = m_numbers.constFind(text);
    uint32_t number;
    if (it != m_numbers.constEnd()) {
        number = it.value();
    } else {
        number = uint32_t(m_texts.size());
        m_texts.push_back(text);
        m_numbers.insert(text, number);
        m_textBytes += std::size_t(text.size()) * 2;
    }
    last = {text, number};
    return number;
}

uint8_t* CompactRows::reserve(std::size_t size, Offset& at) {
    if (m_blocks.empty() || m_used + size > m_blockSizes.back()) {
        const std::size_t blockSize = std::max(blockBytes, size);
        m_blocks.push_back(std::make_unique<uint8_t[]>(blockSize));
        m_blockSizes.push_back(blockSize);
        m_blockTotal += blockSize;
        m_used = 0;
    }
    at = (Offset(m_blocks.size() - 1) << 32) | Offset(m_used);
    uint8_t* p = m_blocks.back().get() + m_used;
    m_used += size;
    return p;
}

void CompactRows::encode(int row, const std::vector<QString>& cells) {
    // Sizes first, so that a row never straddles two blocks.
    struct Coded {
        uint32_t col;
        bool inlineText;
        uint32_t number;
    };
    std::vector<Coded> coded;
    std::size_t size = 0;
    for (int c = 0; c < m_columns; ++c) {
        const QString& text = cells[std::size_t(c)];
        if (text.isEmpty()) continue;
        Coded k{uint32_t(c), isShortLatin1(text), 0};
        size += varintSize(k.col) + 1;
        if (k.inlineText) {
            size += std::size_t(text.size());
        } else {
            k.number = intern(text, c);
            size += numberSize(k.number);
        }
        coded.push_back(k);
    }
    if (coded.empty()) {
        offsetOf(row) = emptyRow;
        return;
    }
    size += varintSize(uint32_t(coded.size()));
    Offset at;
    uint8_t* p = reserve(size, at);
    p = putVarint(p, uint32_t(coded.size()));
    for (const Coded& k : coded) {
        p = putVarint(p, k.col);
        if (k.inlineText) {
            const QString& text = cells[k.col];
            *p++ = uint8_t(text.size());
            for (QChar ch : text) *p++ = uint8_t(ch.unicode());
        } else {
            const std::size_t n = numberSize(k.number);
            *p++ = uint8_t(0x80 + n);
            for (std::size_t i = 0; i < n; ++i) *p++ = uint8_t(k.number >> (8 * i));
        }
    }
    offsetOf(row) = at;
}

const uint8_t* CompactRows::bytesAt(Offset at) const {
    return m_blocks[std::size_t(at >> 32)].get() + std::size_t(at & 0xffffffffu);
}

namespace {

QString textAt(const uint8_t* p, const std::vector<QString>& texts) {
    const uint8_t tag = *p++;
    if (tag < 0x80) return QString::fromLatin1(reinterpret_cast<const char*>(p), tag);
    uint32_t number = 0;
    for (int i = 0; i < tag - 0x80; ++i) number |= uint32_t(p[i]) << (8 * i);
    return texts[number];
}

// Calls visit(col, text) for each cell of the sealed row at p, in column order, until it
// returns false; text points at the cell's tag.
template <class Visit>
void visitCells(const uint8_t* p, Visit visit) {
    uint32_t count;
    p = getVarint(p, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t col;
        p = getVarint(p, col);
        if (!visit(col, p)) return;
        p = skipText(p);
    }
}

}  // namespace

void CompactRows::decode(Offset at, std::vector<QString>& cells) const {
    visitCells(bytesAt(at), [&](uint32_t col, const uint8_t* text) {
        cells[col] = textAt(text, m_texts);
        return true;
    });
}

QString CompactRows::cell(int row, int col) const {
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns) return {};
    if (row == m_open) return m_openCells[std::size_t(col)];
    const Offset at = offsetOf(row);
    QString found;
    if (at == emptyRow) return found;
    visitCells(bytesAt(at), [&](uint32_t c, const uint8_t* text) {
        if (c == uint32_t(col)) found = textAt(text, m_texts);
        // Cells are kept in column order: none further on is col.
        return c < uint32_t(col);
    });
    return found;
}

QStringList CompactRows::rowCells(int row) const {
    QStringList cells;
    if (row < 0 || row >= m_rows) return cells;
    std::vector<QString> all(static_cast<std::size_t>(m_columns));
    if (row == m_open) {
        all = m_openCells;
    } else if (offsetOf(row) != emptyRow) {
        decode(offsetOf(row), all);
    }
    cells.reserve(m_columns);
    for (QString& text : all) cells.append(std::move(text));
    return cells;
}

std::size_t CompactRows::bytes() const {
    std::size_t total = m_offsets.size() * offsetsPerBlock * sizeof(Offset) + m_blockTotal;
    // A kept text: its characters, the string beside them, and its entry in the table.
    total += m_textBytes + m_texts.capacity() * sizeof(QString) + std::size_t(m_numbers.size()) * 48;
    return total;
}

std::size_t CompactRows::typicalRowBytes(int columns) {
    // The row's place, and about three bytes a column: half the cells empty, the others a
    // column, a tag and a short figure or a text's number.
    return sizeof(Offset) + 3 * std::size_t(std::max(0, columns));
}
