// Rows of cell texts kept compact (platform layer): what a long report makes, held at a few
// bytes a cell instead of a string object each, so that ten years of a busy shop's sale
// detail fits beside the database in the memory of a shop's computer. A grid shows them
// without copying (StringGrid::setStoredDataRows) and reads a cell's text back when shown,
// printed or exported.
//
// A row is a run of bytes holding only its non-empty cells; a text that is not plain Latin-1
// of a few characters (a name, a label, a category) is kept once and referred to by number,
// so a product's name on a million lines costs a few bytes a line. The row last written
// stays open (plain strings) until another row is written, so a report that writes a row's
// cells one by one encodes it once; writing to an older row moves it to the end (its old
// bytes stay unused), which reports seldom do.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CompactRows {
  public:
    explicit CompactRows(int columns);

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }

    // Appends an empty row and returns its index.
    int appendRow();
    // Writes outside the rows or columns are ignored.
    void setCell(int row, int col, const QString& text);
    // Empty outside the rows or columns.
    QString cell(int row, int col) const;
    QStringList rowCells(int row) const;

    // The memory the rows take, in bytes, the texts kept once included.
    std::size_t bytes() const;
    // What a row of columns columns takes on average in a long report (a line of a sale
    // detail: a few cells, a name and figures), for an estimate before rows are made.
    static std::size_t typicalRowBytes(int columns);

  private:
    // Where a row's bytes start: block index in the high half, position in the low half.
    using Offset = uint64_t;
    static constexpr Offset emptyRow = ~Offset(0);  // no cell: no bytes
    static constexpr Offset openRow = emptyRow - 1;  // the open row: its cells in m_open

    Offset& offsetOf(int row) const;
    void seal();
    void encode(int row, const std::vector<QString>& cells);
    void decode(Offset at, std::vector<QString>& cells) const;
    const uint8_t* bytesAt(Offset at) const;
    uint8_t* reserve(std::size_t size, Offset& at);
    uint32_t intern(const QString& text, int col);

    int m_columns;
    int m_rows = 0;
    // In blocks of offsetsPerBlock, so that growing never copies them all.
    static constexpr int offsetsPerBlock = 1 << 13;
    std::vector<std::unique_ptr<Offset[]>> m_offsets;
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    std::vector<std::size_t> m_blockSizes;
    std::size_t m_blockTotal = 0;
    std::size_t m_used = 0;  // bytes used of the last block

    int m_open = -1;                  // the row whose cells are in m_openCells
    std::vector<QString> m_openCells;

    std::vector<QString> m_texts;  // the texts kept once, by number
    QHash<QString, uint32_t> m_numbers;
    std::size_t m_textBytes = 0;
    // The text last kept for each column, with its number: a report writes the same shared
    // string (a name it looked up once) again and again.
    std::vector<std::pair<QString, uint32_t>> m_lastText;
};
