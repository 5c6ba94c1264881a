// The string grid as a model without a window (platform layer): cells of text in columns and
// rows, fixed header rows and columns, column widths (0 hides a column) and row heights,
// the selection, in-place editing, sorting, and per-cell colours and alignment. Business
// code reads and writes it, tests read it, and a StringGridView (stringgridview.h) shows it.
//
// Cells are addressed (col, row), column first. Rows 0 .. fixedRows-1 are the header rows,
// columns 0 .. fixedCols-1 the header columns; the rest are data cells. The selection is
// always inside the data cells, or empty (-1) when there is no data cell.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

#include "ui/numbergate.h"

class CompactRows;

class StringGrid : public QObject {
    Q_OBJECT
  public:
    // Bounds of the selection, inclusive; all -1 when nothing is selected.
    struct Selection {
        int left = -1;
        int top = -1;
        int right = -1;
        int bottom = -1;
        bool isEmpty() const { return top < 0; }
        bool operator==(const Selection&) const = default;
    };

    explicit StringGrid(QObject* parent = nullptr);

    int colCount() const { return int(m_colWidths.size()); }
    void setColCount(int count);
    int rowCount() const { return int(m_rows.size()); }
    // New rows are empty; rows beyond count are dropped.
    void setRowCount(int count);
    int fixedCols() const { return m_fixedCols; }
    void setFixedCols(int count);
    int fixedRows() const { return m_fixedRows; }
    void setFixedRows(int count);

    // Empty outside the grid; writes outside the grid are ignored.
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    QStringList rowCells(int row) const;
    // Sets the row's cells from the left; cells beyond the list are emptied.
    void setRowCells(int row, const QStringList& cells);
    // The first row from `from` on whose cell in col is text; -1 when none.
    int findRow(int col, const QString& text, int from = 0) const;

    // Replaces every data row by rows (cells from the left) and keeps the header rows, in
    // one reset: a view follows a list of thousands of rows at once and keeps its header.
    // Lists fill themselves through this instead of silencing the grid, which would leave a
    // view with a shape it was never told of.
    void setDataRows(const std::vector<QStringList>& rows);
    // The same with rows whose cells are made when something first reads them, so that only
    // the rows read are ever formatted: the view reads the rows it shows, while sorting,
    // printing and export read every row as before. Data row k (0-based) gets its cells from
    // source(k) when first read, wherever sorting or inserts have moved it by then.
    using RowSource = std::function<QStringList(int key)>;
    void setPendingDataRows(int count, RowSource source);
    // Replaces every data row by the rows of rows, which stay where they are: a read takes a
    // cell's text from them each time (the view the rows it shows, print and export every
    // row), and a row is copied into the grid only when something writes to it (a text, a
    // colour, its height). A report of millions of rows thus holds them once, compactly.
    // Data row k (0-based) is rows' row k, wherever sorting or inserts have moved it.
    // count: how many of them to show now (all when -1); appendStoredRows shows the others,
    // so that a view takes millions of rows in steps, the window repainting between them.
    void setStoredDataRows(std::shared_ptr<const CompactRows> rows, int count = -1);
    // Appends the next count stored rows not shown yet (as inserted rows, not a reset).
    void appendStoredRows(int count);
    // The stored rows not shown yet.
    int storedRowsToShow() const;
    // The key of row while its cells are not made yet, without making them; -1 for a row
    // whose cells are made (or one outside the grid).
    int pendingKey(int row) const;
    // Appends a row (cells from the left) and returns its index.
    int appendRow(const QStringList& cells = {});
    // Inserts a row before row (rowCount() appends).
    void insertRow(int row, const QStringList& cells = {});
    void removeRow(int row);

    // Widths in pixels; 0 or less hides the column.
    int colWidth(int col) const;
    void setColWidth(int col, int width);
    bool isColHidden(int col) const { return colWidth(col) <= 0; }
    int defaultColWidth() const { return m_defaultColWidth; }
    // Also the width of every column added later.
    void setDefaultColWidth(int width);
    int rowHeight(int row) const;
    void setRowHeight(int row, int height);
    int defaultRowHeight() const { return m_defaultRowHeight; }
    // The height of every row that has none of its own.
    void setDefaultRowHeight(int height);
    // The rows given a height of their own, in order: a view of millions of rows applies
    // these and leaves the others at the default.
    std::vector<int> rowsOfOwnHeight() const;

    // The current cell: the anchor of the selection; -1 when nothing is selected.
    int col() const { return m_selection.left; }
    int row() const { return m_selection.top; }
    // Selects the row (and keeps the column); ignored outside the data rows.
    void setRow(int row);
    void setCol(int col);
    Selection selection() const { return m_selection; }
    // Clipped to the data cells; one cell (or row) unless range selection is on.
    void setSelection(Selection selection);
    // Whole-row selection: the selection spans every data column.
    bool rowSelect() const { return m_rowSelect; }
    void setRowSelect(bool on);
    // Several rows (or cells) at once.
    bool rangeSelect() const { return m_rangeSelect; }
    void setRangeSelect(bool on);

    // In-place editing of the data cells by the user.
    bool isEditable() const { return m_editable; }
    void setEditable(bool on);
    bool isCellEditable(int col, int row) const;
    // A column of codes or numbers: the editor of its cells takes keys as typed, whatever
    // the input method's state (see takeKeysAsTyped); other columns keep the input method.
    bool colTakesKeysAsTyped(int col) const;
    void setColKeysAsTyped(int col, bool on = true);
    // What a column's cells take (numbergate.h): a column with a kind takes keys as typed, and
    // a number typed into one of its cells beyond the kind's bound (or the column's own bound
    // for that row) is asked about before the cell takes it, as "<heading>是否<typed>嗎?".
    // Columns without a kind take text.
    void setColKind(int col, NumberKind kind, std::function<double(int row)> bound = {});
    std::optional<NumberKind> colKind(int col) const;
    double colBound(int col, int row) const;
    // A text the user typed into a cell: handed to the edit handler when there is one, else
    // (or when the handler leaves it) set, then cellEdited. False when the handler refused
    // it (or the cell takes no edits): a command that was to work on what the cells show
    // then does not run.
    bool editCell(int col, int row, const QString& text);
    // What the edit handler made of a text the user typed into a cell, before the cell holds
    // it: left to the cell to take as typed; taken (the handler wrote the cell's new text
    // itself); or refused (the handler told the user why and left the cell as it was). A
    // window whose cells stand for stored values (a quantity, a price) takes or refuses what
    // is typed there, so that a cell never shows a value that nothing stores.
    enum class CellEdit { asTyped, taken, refused };
    using EditHandler = std::function<CellEdit(int col, int row, const QString& text)>;
    void setEditHandler(EditHandler handler) { m_editHandler = std::move(handler); }

    // Colours of a cell; an invalid colour means the view's own.
    QColor cellColor(int col, int row) const;
    void setCellColor(int col, int row, const QColor& background);
    QColor cellFontColor(int col, int row) const;
    void setCellFontColor(int col, int row, const QColor& foreground);
    // Both colours of every cell of the row.
    void setRowColors(int row, const QColor& background, const QColor& foreground);
    // Alignment of a cell: its own, else its column's, else left and vertically centred.
    Qt::Alignment cellAlignment(int col, int row) const;
    void setCellAlignment(int col, int row, Qt::Alignment alignment);
    void setColAlignment(int col, Qt::Alignment alignment);
    // Pixels between the text of a right-aligned cell and the cell's right edge; -1 (the
    // default) leaves the spacing to the view's style.
    int rightMargin() const { return m_rightMargin; }
    void setRightMargin(int pixels);

    // Font and text colour of the whole grid; defaults mean the view's own.
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);

    // Sorts the data rows by col, stably, with their colours and heights: cells that read as
    // numbers (thousands separators allowed) first, by value, then the others by their
    // text. The selected row stays selected where it moved to.
    void sortByColumn(int col, Qt::SortOrder order = Qt::AscendingOrder);

  signals:
    // Changes of shape are announced before and after, as Qt's item models need them.
    void rowsAboutToBeInserted(int row, int count);
    void rowsInserted(int row, int count);
    void rowsAboutToBeRemoved(int row, int count);
    void rowsRemoved(int row, int count);
    void gridAboutToBeReset();
    void gridReset();                    // counts, fixed counts, header rows or order changed
    void cellChanged(int col, int row);  // text, colours or alignment
    void colWidthChanged(int col);
    void rowHeightChanged(int row);  // -1: the default height
    void optionsChanged();           // selection kinds, editing, font, margin
    void selectionChanged();
    void cellEdited(int col, int row);

  private:
    struct Cell {
        QString text;
        QColor background;
        QColor foreground;
        Qt::Alignment alignment;
    };
    // A row whose cells the grid holds.
    struct MadeRow {
        std::vector<Cell> cells;
        int height = -1;  // -1: the default; freedRow: a slot free for the next row made
    };
    static constexpr int freedRow = -2;
    // A row as the grid lists it, four bytes whatever its cells: made (~index in m_made), not
    // made yet (>= 0: its key, read from the row source or the stored rows), or blank.
    using RowHandle = int32_t;
    static constexpr RowHandle blankRow = INT32_MIN;
    static bool isMade(RowHandle h) { return h < 0 && h != blankRow; }

    bool isCell(int col, int row) const;
    // The row made: a pending row is filled from its source, a stored or blank one copied.
    MadeRow& made(int row) const;
    // The row if it is made, else nullptr; makes nothing, except that a row of the row source
    // is filled on its first read (its cells are formatted once).
    const MadeRow* readRow(int row) const;
    QString text(int col, int row) const;
    RowHandle newMadeRow(const QStringList& cells) const;
    void release(RowHandle h);
    // Drops the rows from first on.
    void truncateRows(int first);
    // Whether inserting or removing row changes the header rows (then the grid is reset).
    bool touchesHeader(int row) const { return row < m_fixedRows; }
    // Brings the selection back inside the data cells after a change of shape.
    void fixSelection(Selection wanted);

    // Mutable: reading a pending row fills it.
    mutable std::vector<RowHandle> m_rows;
    mutable std::deque<MadeRow> m_made;
    mutable std::vector<int32_t> m_freeMade;
    RowSource m_rowSource;
    std::shared_ptr<const CompactRows> m_stored;
    int m_storedShown = 0;  // the stored rows taken into m_rows so far
    std::vector<int> m_colWidths;
    std::vector<Qt::Alignment> m_colAlignments;
    std::vector<bool> m_colKeysAsTyped;
    struct ColKind {
        std::optional<NumberKind> kind;
        std::function<double(int row)> bound;
    };
    std::vector<ColKind> m_colKinds;
    int m_fixedCols = 0;
    int m_fixedRows = 0;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    int m_rightMargin = -1;
    Selection m_selection;
    bool m_rowSelect = false;
    bool m_rangeSelect = false;
    bool m_editable = false;
    EditHandler m_editHandler;
    QFont m_font;
    QColor m_fontColor;
};
