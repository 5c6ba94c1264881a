// The string grid model (platform layer).
#include "ui/stringgrid.h"

#include <limits>

#include "ui/compactrows.h"
#include "ui/numbergate.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

std::optional<double> numberOf(QString text) {
    text.remove(QLatin1Char(','));
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

StringGrid::StringGrid(QObject* parent) : QObject(parent) {}

bool StringGrid::isCell(int col, int row) const {
    return col >= 0 && col < colCount() && row >= 0 && row < rowCount();
}

// Gives a new made row holding cells, laid out to the current column count. Extra cells are
// dropped and missing ones are left empty. A freed slot is reused before the list grows. The
// handle is the slot's index bit-inverted, so slot 0 gives -1 and slot 3 gives -4, which keeps
// made handles apart from the non-negative keys of stored or pending rows.
StringGrid::RowHandle StringGrid::newMadeRow(const QStringList& cells) const {
    MadeRow* row;
    RowHandle h;
    if (!m_freeMade.empty()) {
        const int32_t index = m_freeMade.back();
        m_freeMade.pop_back();
        row = &m_made[std::size_t(index)];
        h = ~index;
    } else {
        m_made.emplace_back();
        row = &m_made.back();
        h = ~int32_t(m_made.size() - 1);
    }
    // A negative height means the row has no height of its own, and rowHeight then falls back to
    // the default.
    row->height = -1;
    row->cells.assign(std::size_t(colCount()), Cell());
    for (int c = 0; c < colCount() && c < cells.size(); ++c) row->cells[std::size_t(c)].text = cells[c];
    return h;
}

// Only made rows own a slot; a stored or pending key has nothing to free.
void StringGrid::release(RowHandle h) {
    if (!isMade(h)) return;
    const int32_t index = ~h;
    // The cells' memory goes back at once; the slot is taken by the next row made.
    std::vector<Cell>().swap(m_made[std::size_t(index)].cells);
    // The freedRow mark keeps setColCount from growing the cells of a slot that no row uses.
    m_made[std::size_t(index)].height = freedRow;
    m_freeMade.push_back(index);
}

// Drops every row from first on and frees the made slots those rows held; the rows before first
// keep their handles.
void StringGrid::truncateRows(int first) {
    for (std::size_t r = std::size_t(std::max(0, first)); r < m_rows.size(); ++r) release(m_rows[r]);
    if (std::size_t(first) < m_rows.size()) m_rows.resize(std::size_t(first));
    // A grid left without made rows starts its list of them anew.
    if (m_freeMade.size() == m_made.size()) {
        m_made.clear();
        m_freeMade.clear();
    }
}

// Turns a row into a made row the first time anything of its own is written, so the row can hold
// colours, alignment or its own height. A stored row copies its cells from the compact store and a
// pending row from the row source; any other handle starts empty. The handle in m_rows is
// rewritten in place, which is why a const reader can call this.
StringGrid::MadeRow& StringGrid::made(int row) const {
    RowHandle& h = m_rows[std::size_t(row)];
    if (!isMade(h)) {
        QStringList cells;
        if (h >= 0) cells = m_stored ? m_stored->rowCells(h) : m_rowSource ? m_rowSource(h) : QStringList();
        h = newMadeRow(cells);
    }
    return m_made[std::size_t(~h)];
}

// For a pending row, reading makes the row, because its cells come only from the source. A stored
// row is read straight from the store, so nullptr comes back and callers use the defaults.
const StringGrid::MadeRow* StringGrid::readRow(int row) const {
    const RowHandle h = m_rows[std::size_t(row)];
    if (isMade(h)) return &m_made[std::size_t(~h)];
    if (h >= 0 && !m_stored) return &made(row);
    return nullptr;
}

QString StringGrid::text(int col, int row) const {
    const RowHandle h = m_rows[std::size_t(row)];
    // Stored rows that were never made are read from the compact store without copying them.
    if (h >= 0 && m_stored) return m_stored->cell(h, col);
    const MadeRow* r = readRow(row);
    return r != nullptr && std::size_t(col) < r->cells.size() ? r->cells[std::size_t(col)].text : QString();
}

// Keeps the fixed rows and turns rows first to first+count-1 into keys 0 to count-1 for source. No
// row is asked for until it is read; the selection is then clamped into the new rows.
void StringGrid::setPendingDataRows(int count, RowSource source) {
    const int first = m_fixedRows;
    count = std::max(0, count);
    const Selection wanted = m_selection;
    emit gridAboutToBeReset();
    truncateRows(first);
    m_stored.reset();
    m_storedShown = 0;
    m_rowSource = std::move(source);
    m_rows.resize(std::size_t(first) + std::size_t(count));
    for (int k = 0; k < count; ++k) m_rows[std::size_t(first + k)] = k;
    emit gridReset();
    fixSelection(wanted);
}

// A negative count shows every stored row; a larger one is capped at what rows holds. For example,
// with 2 fixed rows and 500 stored rows, a count of 100 gives 102 rows, and 400 stay for
// appendStoredRows.
void StringGrid::setStoredDataRows(std::shared_ptr<const CompactRows> rows, int count) {
    const int first = m_fixedRows;
    const int total = rows ? rows->rowCount() : 0;
    count = count < 0 ? total : std::min(count, total);
    const Selection wanted = m_selection;
    emit gridAboutToBeReset();
    truncateRows(first);
    m_rowSource = {};
    m_stored = std::move(rows);
    // Room for every row at once (touched only as rows come), so that growing never copies.
    std::vector<RowHandle>(m_rows).swap(m_rows);
    m_rows.reserve(std::size_t(first) + std::size_t(total));
    m_rows.resize(std::size_t(first) + std::size_t(count));
    for (int k = 0; k < count; ++k) m_rows[std::size_t(first + k)] = k;
    m_storedShown = count;
    emit gridReset();
    fixSelection(wanted);
}

int StringGrid::storedRowsToShow() const { return m_stored ? m_stored->rowCount() - m_storedShown : 0; }

// Appends the next stored keys in order, up to what is left; nothing is emitted when none are
// left.
void StringGrid::appendStoredRows(int count) {
    count = std::min(count, storedRowsToShow());
    if (count <= 0) return;
    const int row = rowCount();
    const Selection wanted = m_selection;
    emit rowsAboutToBeInserted(row, count);
    for (int k = 0; k < count; ++k) m_rows.push_back(m_storedShown + k);
    m_storedShown += count;
    emit rowsInserted(row, count);
    fixSelection(wanted);
}

// The key a row still reads through, or -1 when the row is out of range or its handle is not a
// key.
int StringGrid::pendingKey(int row) const {
    return row >= 0 && row < rowCount() && m_rows[std::size_t(row)] >= 0 ? m_rows[std::size_t(row)] : -1;
}

// New columns take the default width; the fixed columns shrink with the count so none lies beyond
// the last column.
void StringGrid::setColCount(int count) {
    count = std::max(0, count);
    if (count == colCount()) return;
    const Selection wanted = m_selection;
    emit gridAboutToBeReset();
    m_colWidths.resize(std::size_t(count), m_defaultColWidth);
    m_colAlignments.resize(std::size_t(count));
    m_colKeysAsTyped.resize(std::size_t(count));
    m_colKinds.resize(std::size_t(count));
    for (MadeRow& row : m_made)
        if (row.height != freedRow) row.cells.resize(std::size_t(count));
    m_fixedCols = std::min(m_fixedCols, count);
    emit gridReset();
    fixSelection(wanted);
}

void StringGrid::setRowCount(int count) {
    count = std::max(0, count);
    if (count == rowCount()) return;
    const Selection wanted = m_selection;
    emit gridAboutToBeReset();
    if (count < rowCount()) {
        truncateRows(count);
    } else {
        // New rows are blank: they are neither made nor read from a source until something is
        // written to them.
        m_rows.resize(std::size_t(count), blankRow);
    }
    m_fixedRows = std::min(m_fixedRows, count);
    emit gridReset();
    fixSelection(wanted);
}

void StringGrid::setFixedCols(int count) {
    count = std::clamp(count, 0, colCount());
    if (count == m_fixedCols) return;
    const Selection wanted = m_selection;
    emit gridAboutToBeReset();
    m_fixedCols = count;
    emit gridReset();
    fixSelection(wanted);
}

void StringGrid::setFixedRows(int count) {
    count = std::clamp(count, 0, rowCount());
    if (count == m_fixedRows) return;
    const Selection wanted = m_selection;
    emit gridAboutToBeReset();
    m_fixedRows = count;
    emit gridReset();
    fixSelection(wanted);
}

QString StringGrid::cell(int col, int row) const {
    if (!isCell(col, row)) return {};
    return text(col, row);
}

void StringGrid::setCell(int col, int row, const QString& text) {
    if (!isCell(col, row)) return;
    // Writing what a row already holds leaves a stored row where it is.
    if (this->text(col, row) == text) return;
    made(row).cells[std::size_t(col)].text = text;
    emit cellChanged(col, row);
}

QStringList StringGrid::rowCells(int row) const {
    QStringList cells;
    if (row < 0 || row >= rowCount()) return cells;
    for (int c = 0; c < colCount(); ++c) cells << text(c, row);
    return cells;
}

void StringGrid::setRowCells(int row, const QStringList& cells) {
    for (int c = 0; c < colCount(); ++c) setCell(c, row, c < cells.size() ? cells[c] : QString());
}

// Returns the first row from from on, header rows included, whose cell in col equals text exactly;
// -1 when there is none or col is out of range.
int StringGrid::findRow(int col, const QString& text, int from) const {
    if (col < 0 || col >= colCount()) return -1;
    for (int r = std::max(0, from); r < rowCount(); ++r) {
        if (this->text(col, r) == text) return r;
    }
    return -1;
}

// Every row given becomes a made row after the fixed rows, and the stored or pending rows before
// it go.
void StringGrid::setDataRows(const std::vector<QStringList>& rows) {
    const Selection wanted = m_selection;
    emit gridAboutToBeReset();
    truncateRows(m_fixedRows);
    m_stored.reset();
    m_storedShown = 0;
    m_rowSource = {};
    m_rows.reserve(m_rows.size() + rows.size());
    for (const QStringList& cells : rows) m_rows.push_back(newMadeRow(cells));
    emit gridReset();
    fixSelection(wanted);
}

int StringGrid::appendRow(const QStringList& cells) {
    insertRow(rowCount(), cells);
    return rowCount() - 1;
}

// A row past the end is appended, and one before the start goes first. The selection moves down
// with the rows it covers: with rows 4 to 6 selected, a row inserted at 5 gives 4 to 7.
void StringGrid::insertRow(int row, const QStringList& cells) {
    row = std::clamp(row, 0, rowCount());
    // Worked out first: a view may write its own idea of the selection back while it
    // follows the change.
    Selection wanted = m_selection;
    if (!wanted.isEmpty()) {
        if (row <= wanted.top) ++wanted.top;
        if (row <= wanted.bottom) ++wanted.bottom;
    }
    // A row inserted among the header rows shifts a header row into the data rows.
    const bool header = touchesHeader(row);
    // A change among the header rows resets the whole view; any other insert is announced as just
    // that one row.
    if (header) {
        emit gridAboutToBeReset();
    } else {
        emit rowsAboutToBeInserted(row, 1);
    }
    m_rows.insert(m_rows.begin() + row, newMadeRow(cells));
    if (header) {
        emit gridReset();
    } else {
        emit rowsInserted(row, 1);
    }
    fixSelection(wanted);
}

// For example, with rows 5 to 7 selected, removing row 3 gives 4 to 6, and removing row 5 gives 5
// to 6. A single selected row 5 that is removed stays at 5, now holding the row that followed.
void StringGrid::removeRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    Selection wanted = m_selection;
    if (!wanted.isEmpty()) {
        // The rows after the removed one move up; a removed selected row hands the selection
        // to the row that takes its place.
        if (row < wanted.top) --wanted.top;
        if (row <= wanted.bottom) wanted.bottom = std::max(wanted.top, wanted.bottom - 1);
    }
    const bool header = touchesHeader(row);
    if (header) {
        emit gridAboutToBeReset();
    } else {
        emit rowsAboutToBeRemoved(row, 1);
    }
    release(m_rows[std::size_t(row)]);
    m_rows.erase(m_rows.begin() + row);
    if (header) {
        // The fixed-row count is capped at the rows left, so it never exceeds rowCount.
        m_fixedRows = std::min(m_fixedRows, rowCount());
        emit gridReset();
    } else {
        emit rowsRemoved(row, 1);
    }
    fixSelection(wanted);
}

int StringGrid::colWidth(int col) const {
    if (col < 0 || col >= colCount()) return 0;
    return m_colWidths[std::size_t(col)];
}

void StringGrid::setColWidth(int col, int width) {
    if (col < 0 || col >= colCount()) return;
    width = std::max(0, width);
    if (m_colWidths[std::size_t(col)] == width) return;
    m_colWidths[std::size_t(col)] = width;
    emit colWidthChanged(col);
}

void StringGrid::setDefaultColWidth(int width) { m_defaultColWidth = std::max(0, width); }

// Only a made row can have a height of its own; every other row has the default.
int StringGrid::rowHeight(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    const RowHandle h = m_rows[std::size_t(row)];
    const int height = isMade(h) ? m_made[std::size_t(~h)].height : -1;
    return height < 0 ? m_defaultRowHeight : height;
}

void StringGrid::setRowHeight(int row, int height) {
    if (row < 0 || row >= rowCount()) return;
    // Giving a stored row a height of its own makes it a made row.
    made(row).height = std::max(0, height);
    emit rowHeightChanged(row);
}

// The rows that are given a height of their own, in order, so that a view can apply them after a
// reset.
std::vector<int> StringGrid::rowsOfOwnHeight() const {
    std::vector<int> rows;
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (isMade(m_rows[r]) && m_made[std::size_t(~m_rows[r])].height >= 0) rows.push_back(int(r));
    return rows;
}

void StringGrid::setDefaultRowHeight(int height) {
    m_defaultRowHeight = std::max(0, height);
    // -1 tells listeners that the height of every row may have changed.
    emit rowHeightChanged(-1);
}

// Fixed rows cannot be chosen. The column of the current selection is kept, or the first data
// column when nothing is selected.
void StringGrid::setRow(int row) {
    if (row < m_fixedRows || row >= rowCount()) return;
    const int col = m_selection.left < 0 ? m_fixedCols : m_selection.left;
    fixSelection({col, row, col, row});
}

void StringGrid::setCol(int col) {
    // Needs a selection, since the new cell keeps its top row.
    if (col < m_fixedCols || col >= colCount() || m_selection.isEmpty()) return;
    fixSelection({col, m_selection.top, col, m_selection.top});
}

void StringGrid::setSelection(Selection selection) {
    if (selection.isEmpty()) return;
    fixSelection(selection);
}

void StringGrid::setRowSelect(bool on) {
    if (m_rowSelect == on) return;
    m_rowSelect = on;
    emit optionsChanged();
    fixSelection(m_selection);
}

void StringGrid::setRangeSelect(bool on) {
    if (m_rangeSelect == on) return;
    m_rangeSelect = on;
    emit optionsChanged();
    fixSelection(m_selection);
}

// Clamps wanted into the data cells, past the fixed rows and columns, and an empty wanted picks
// the first data cell. Without range selection the area shrinks to its top-left cell; with row
// selection it spans every data column. For example, with 1 fixed column out of 5, a left of 0
// becomes 1. When no data cell exists the selection is left as Selection's default.
void StringGrid::fixSelection(Selection wanted) {
    Selection fixed;
    const int firstCol = m_fixedCols, lastCol = colCount() - 1;
    const int firstRow = m_fixedRows, lastRow = rowCount() - 1;
    if (firstCol <= lastCol && firstRow <= lastRow) {
        if (wanted.isEmpty()) wanted = {firstCol, firstRow, firstCol, firstRow};
        fixed.left = std::clamp(wanted.left, firstCol, lastCol);
        fixed.top = std::clamp(wanted.top, firstRow, lastRow);
        fixed.right = std::clamp(wanted.right, fixed.left, lastCol);
        fixed.bottom = std::clamp(wanted.bottom, fixed.top, lastRow);
        if (!m_rangeSelect) {
            fixed.right = fixed.left;
            fixed.bottom = fixed.top;
        }
        if (m_rowSelect) {
            fixed.left = firstCol;
            fixed.right = lastCol;
        }
    }
    // A signal goes out only when the selection really changes, so views writing the same
    // selection back cause no loop.
    if (fixed == m_selection) return;
    m_selection = fixed;
    emit selectionChanged();
}

void StringGrid::setEditable(bool on) {
    if (m_editable == on) return;
    m_editable = on;
    emit optionsChanged();
}

bool StringGrid::isCellEditable(int col, int row) const {
    // Fixed rows and columns are never editable, whatever m_editable says.
    return m_editable && isCell(col, row) && col >= m_fixedCols && row >= m_fixedRows;
}

bool StringGrid::colTakesKeysAsTyped(int col) const {
    return col >= 0 && col < colCount() && m_colKeysAsTyped[std::size_t(col)];
}

void StringGrid::setColKeysAsTyped(int col, bool on) {
    if (col >= 0 && col < colCount()) m_colKeysAsTyped[std::size_t(col)] = on;
}

// A column given a kind also has setColKeysAsTyped called with its default argument; bound, when
// set, is asked per row in place of the kind's bound.
void StringGrid::setColKind(int col, NumberKind kind, std::function<double(int row)> bound) {
    if (col < 0 || col >= colCount()) return;
    m_colKinds[std::size_t(col)] = {kind, std::move(bound)};
    setColKeysAsTyped(col);
}

std::optional<NumberKind> StringGrid::colKind(int col) const {
    if (col < 0 || col >= colCount()) return std::nullopt;
    return m_colKinds[std::size_t(col)].kind;
}

// A column without a kind has no bound; otherwise the row's own bound is used, falling back to the
// kind's.
double StringGrid::colBound(int col, int row) const {
    const std::optional<NumberKind> kind = colKind(col);
    if (!kind) return std::numeric_limits<double>::infinity();
    const ColKind& c = m_colKinds[std::size_t(col)];
    return c.bound ? c.bound(row) : numberKindBound(*kind);
}

bool StringGrid::editCell(int col, int row, const QString& text) {
    if (!isCellEditable(col, row)) return false;
    // A number beyond what the column's cells can mean is asked about before anyone takes it.
    if (colKind(col) && text != cell(col, row)) {
        if (const std::optional<double> value = typedNumber(text)) {
            const QString heading = fixedRows() > 0 ? cell(col, 0) : QString();
            if (!numberAnswered(heading, *value, colBound(col, row), text, nullptr)) return false;
        }
    }
    // Copied: the handler may replace itself.
    if (EditHandler handler = m_editHandler) {
        const CellEdit edit = handler(col, row, text);
        // The handler may take the edit itself (taken gives true), refuse it (any other result
        // except asTyped gives false), or leave it to be stored as typed below.
        if (edit != CellEdit::asTyped) return edit == CellEdit::taken;
    }
    setCell(col, row, text);
    emit cellEdited(col, row);
    return true;
}

QColor StringGrid::cellColor(int col, int row) const {
    if (!isCell(col, row)) return {};
    // A stored row that was never made has default colours.
    const MadeRow* r = readRow(row);
    return r != nullptr ? r->cells[std::size_t(col)].background : QColor();
}

void StringGrid::setCellColor(int col, int row, const QColor& background) {
    if (!isCell(col, row)) return;
    made(row).cells[std::size_t(col)].background = background;
    emit cellChanged(col, row);
}

QColor StringGrid::cellFontColor(int col, int row) const {
    if (!isCell(col, row)) return {};
    const MadeRow* r = readRow(row);
    return r != nullptr ? r->cells[std::size_t(col)].foreground : QColor();
}

void StringGrid::setCellFontColor(int col, int row, const QColor& foreground) {
    if (!isCell(col, row)) return;
    made(row).cells[std::size_t(col)].foreground = foreground;
    emit cellChanged(col, row);
}

void StringGrid::setRowColors(int row, const QColor& background, const QColor& foreground) {
    for (int c = 0; c < colCount(); ++c) {
        setCellColor(c, row, background);
        setCellFontColor(c, row, foreground);
    }
}

Qt::Alignment StringGrid::cellAlignment(int col, int row) const {
    if (!isCell(col, row)) return {};
    const MadeRow* r = readRow(row);
    // A cell's own alignment wins, then the column's, then left and vertically centred.
    const Qt::Alignment own = r != nullptr ? r->cells[std::size_t(col)].alignment : Qt::Alignment();
    if (own) return own;
    const Qt::Alignment column = m_colAlignments[std::size_t(col)];
    if (column) return column;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

void StringGrid::setCellAlignment(int col, int row, Qt::Alignment alignment) {
    if (!isCell(col, row)) return;
    made(row).cells[std::size_t(col)].alignment = alignment;
    emit cellChanged(col, row);
}

void StringGrid::setColAlignment(int col, Qt::Alignment alignment) {
    if (col < 0 || col >= colCount()) return;
    m_colAlignments[std::size_t(col)] = alignment;
    // Every row is announced, since each cell without its own alignment changes with the column.
    for (int r = 0; r < rowCount(); ++r) emit cellChanged(col, r);
}

void StringGrid::setRightMargin(int pixels) {
    m_rightMargin = pixels;
    emit optionsChanged();
}

void StringGrid::setFont(const QFont& font) {
    m_font = font;
    emit optionsChanged();
}

void StringGrid::setFontColor(const QColor& color) {
    m_fontColor = color;
    emit optionsChanged();
}

// Sorts the data rows only; the header rows stay on top, and fewer than two data rows are left as
// they are.
void StringGrid::sortByColumn(int col, Qt::SortOrder order) {
    if (col < 0 || col >= colCount() || rowCount() - m_fixedRows < 2) return;
    const std::size_t count = std::size_t(rowCount() - m_fixedRows);
    // Each row's text and number read once: stored rows stay where they are.
    std::vector<QString> texts(count);
    std::vector<std::optional<double>> numbers(count);
    for (std::size_t i = 0; i < count; ++i) {
        texts[i] = text(col, m_fixedRows + int(i));
        numbers[i] = numberOf(texts[i]);
    }
    std::vector<int> sortedRows(count);
    std::iota(sortedRows.begin(), sortedRows.end(), 0);
    // Numbers before texts, numbers by value, texts by their characters: a strict weak
    // order whatever the column holds.
    auto ascending = [&](int a, int b) {
        const auto& nx = numbers[std::size_t(a)];
        const auto& ny = numbers[std::size_t(b)];
        if (nx && ny) return *nx < *ny;
        if (nx || ny) return nx.has_value();
        return texts[std::size_t(a)] < texts[std::size_t(b)];
    };
    auto less = [&](int a, int b) {
        // Descending swaps the arguments; stable_sort still keeps rows with equal keys in their
        // old order.
        return order == Qt::AscendingOrder ? ascending(a, b) : ascending(b, a);
    };
    std::stable_sort(sortedRows.begin(), sortedRows.end(), less);
    Selection wanted = m_selection;
    emit gridAboutToBeReset();

    std::vector<RowHandle> sorted(count);
    int newTop = -1;
    for (std::size_t i = 0; i < count; ++i) {
        // Finds where the selection's top row went, so that the selection moves with that row and
        // not with its old place.
        if (m_fixedRows + sortedRows[i] == m_selection.top) newTop = m_fixedRows + int(i);
        sorted[i] = m_rows[std::size_t(m_fixedRows + sortedRows[i])];
    }
    // Only the handles move, so made, stored and pending rows keep their cells and nothing is read
    // again.
    std::copy(sorted.begin(), sorted.end(), m_rows.begin() + m_fixedRows);
    emit gridReset();
    if (newTop >= 0) wanted.top = wanted.bottom = newTop;
    fixSelection(wanted);
}
