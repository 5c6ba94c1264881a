// The frame of the list windows (see listwindow.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "listwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>

#include "columnwidths.h"
#include "costright.h"
#include "globals.h"
#include "gridexport.h"
#include "shareddialogs.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "ui/waiting.h"

namespace {

// Sizes are set in pixels, not points, under a font family named directly.
QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(pixels);
    return font;
}

// Both the main Return key and the keypad Enter key count.
bool isEnterKey(const QKeyEvent& event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

// A command's caption without its key ("轉為銷售 F5" → "轉為銷售").
QString purposeOf(const QString& caption) {
    // Removes trailing whitespace followed by an F-key, Esc or a Ctrl- key at the caption's end,
    // so "說明 F1" becomes "說明". A caption without such a key comes back unchanged. The expression
    // is static so it is compiled once.
    static const QRegularExpression key(QStringLiteral("\\s+(F\\d+|Esc|Ctrl-\\S+)$"));
    return QString(caption).remove(key);
}

// The buttons take no focus and are not auto-default, so the focus stays in the grid or a filter
// and Enter reaches their key handlers.
QPushButton* commandButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// The commands are created while m_printButton is still null, so each one goes just before the
// stretch, in the order made. Once print's button is recorded, commands added later go in before
// print.
ListWindowForm::ListWindowForm(QWidget* owner, ListWindowDesign design)
    : Form(owner), m_design(std::move(design)) {
    setWindowTitle(m_design.caption);
    setFont(pixelFont(16));
    resize(1000, 700);
    setWindowState(windowState() | Qt::WindowMaximized);

    actionPanel = new QWidget(this);
    actionPanel->setFixedHeight(41);
    m_actions = new QHBoxLayout(actionPanel);
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->addStretch();
    // Wraps a member function pointer in a closure for addCommand; with an empty hint the tooltip
    // starts as the caption without its key, and setHint below replaces it.
    auto make = [this](const QString& caption, QKeyCombination key, auto handler, bool inPicker = false) {
        return addCommand(caption, key, [this, handler] { (this->*handler)(); }, {}, inPicker);
    };
    insertAction = make(QStringLiteral("加入 F2"), Qt::Key_F2, &ListWindowForm::insertActionExecute);
    updateAction = make(QStringLiteral("更改 F3"), Qt::Key_F3, &ListWindowForm::updateActionExecute);
    deleteAction = make(QStringLiteral("刪除 F4"), Qt::Key_F4, &ListWindowForm::deleteActionExecute);
    exportAction = make(QStringLiteral("匯出 F5"), Qt::Key_F5, &ListWindowForm::exportActionExecute);
    printAction = make(QStringLiteral("列印 F11"), Qt::Key_F11, &ListWindowForm::printActionExecute);
    // m_lastButton is the button addCommand has just made, here print's.
    QPushButton* printButton = m_lastButton;
    // Help and close are the only commands a picker answers.
    helpAction = make(QStringLiteral("說明 F1"), Qt::Key_F1, &ListWindowForm::helpActionExecute, true);
    closeAction = make(QStringLiteral("關閉 Esc"), Qt::Key_Escape, &ListWindowForm::closeActionExecute, true);
    // The hints of the frame's commands; a list whose commands mean more says so itself.
    setHint(insertAction, QStringLiteral("加入資料"));
    setHint(updateAction, QStringLiteral("更改資料"));
    setHint(deleteAction, QStringLiteral("刪除資料"));
    setHint(exportAction, QStringLiteral("輸出資料"));
    setHint(printAction, QStringLiteral("列印資料"));
    setHint(helpAction, QStringLiteral("開啟說明"));
    setHint(closeAction, QStringLiteral("關閉視窗"));
    // A list's own actions go in before print.
    m_printButton = printButton;

    // The workbook is written as .xlsx whatever the name says, so the dialog proposes that.
    SaveDialog2 = new FileDialog(this, FileDialog::save);
    SaveDialog2->setFilter(QStringLiteral("Excel File|*.xlsx"));
    SaveDialog2->setDefaultExt(QStringLiteral(".xlsx"));

    filterPanel = new QWidget(this);
    m_filters = new QGridLayout(filterPanel);
    m_filters->setContentsMargins(0, 0, 0, 0);
    searchButton = new QPushButton(QStringLiteral("尋找"), filterPanel);
    searchButton->setAutoDefault(false);
    connect(searchButton, &QPushButton::clicked, this, [this] { searchButtonClick(); });

    grid = new StringGridView(this);
    StringGrid& g = cells();
    // One grid column more than the design has: column 0 holds the record id. For example, 5
    // design columns make a 6-column grid.
    const int columnCount = int(m_design.columns.size()) + 1;
    g.setColCount(columnCount);
    g.setRowCount(1);
    // The title row stays a header, with or without records under it.
    g.setFixedRows(1);
    g.setRowSelect(true);
    g.setDefaultRowHeight(21);
    g.setFont(pixelFont(11));
    g.setCell(0, 0, QStringLiteral("ID"));
    // A width of 1 keeps the id column out of sight while its cells still hold the ids that
    // recordIdAt and selectedRecordId read.
    g.setColWidth(0, 1);
    for (int c = 1; c < columnCount; ++c) {
        g.setCell(c, 0, m_design.columns[size_t(c - 1)].title);
        g.setColWidth(c, m_design.columns[size_t(c - 1)].width);
    }
    // Column c is right-aligned when c > alignmentThreshold. With a threshold of 3, columns 0 to 3
    // are left-aligned and 4 onwards right-aligned.
    for (int c = 0; c < columnCount; ++c)
        g.setColAlignment(c, Qt::AlignVCenter |
                                 (c > m_design.alignmentThreshold ? Qt::AlignRight : Qt::AlignLeft));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(grid, &StringGridView::cellDoubleClicked, this, [this](int col, int row) { gridDblClick(col, row); });
    setKeyHandler(grid, [this](QKeyEvent& event) { return gridKeyPress(event); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addWidget(filterPanel);
    layout->addWidget(grid, 1);

    // noStoredWidths turns storing off, so closeActionExecute writes nothing. A list that stores
    // widths restores them here and writes them back on close; otherwise stored widths are only
    // applied.
    if (m_design.gridNumber == noStoredWidths)
        m_design.storesWidths = false;
    else if (m_design.storesWidths)
        restoreColumnWidths(g, m_design.gridNumber, columnCount);
    else
        applyStoredColumnWidths(g, m_design.gridNumber, columnCount);
    // For an employee who does not see costs, the header text is cleared and the width set to 0.
    // The kept list also clears those cells in every row from showRecords and appendTotalRow, and
    // it goes to updateStoredColumnWidths on close.
    if (!m_design.costColumns.empty() && !employeeSeesCosts()) {
        m_hiddenCostColumns = m_design.costColumns;
        for (const int c : m_hiddenCostColumns) {
            g.setCell(c, 0, QString());
            g.setColWidth(c, 0);
        }
    }
}

// Indexes past the row's end are skipped, so a short row is not extended.
void ListWindowForm::hideCosts(QStringList& row, const std::vector<int>& hidden) {
    for (const int c : hidden)
        if (c < row.size()) row[c].clear();
}

ListWindowForm::~ListWindowForm() = default;

StringGrid& ListWindowForm::cells() { return grid->grid(); }
const StringGrid& ListWindowForm::cells() const { return grid->grid(); }

// A picker is any list whose actionPanel the caller has hidden; nothing else marks it.
bool ListWindowForm::isPicker() const { return actionPanel->isHidden(); }

Action* ListWindowForm::addAction(const QString& caption, QKeyCombination key, std::function<void()> run,
                                  const QString& hint) {
    return addCommand(caption, key, std::move(run), hint, false);
}

Action* ListWindowForm::addCommand(const QString& caption, QKeyCombination key, std::function<void()> run,
                                   const QString& hint, bool inPicker) {
    auto* action = new Action(this, caption, key);
    // A list opened as a picker only picks: its keys reach the form with actionPanel hidden,
    // and none of its editing, printing, exporting or importing commands may run there.
    if (inPicker)
        action->onExecute(std::move(run));
    else
        action->onExecute([this, run = std::move(run)] {
            // The test runs at each execution, not at creation, so hiding actionPanel after the
            // commands exist still blocks them, their keys included.
            if (!isPicker()) run();
        });
    QPushButton* button = commandButton(actionPanel);
    // Every command button says what it does when the pointer rests on it: without a hint of
    // its own, its caption without the key.
    button->setToolTip(hint.isEmpty() ? purposeOf(caption) : hint);
    action->bind(button);
    m_commandButtons.emplace_back(action, button);
    // The frame's own actions go in order before the stretch; later ones before print.
    const int at = m_printButton ? m_actions->indexOf(m_printButton) : m_actions->count() - 1;
    m_actions->insertWidget(at, button);
    m_lastButton = button;
    return action;
}

// Looks the action up among the command buttons; an action not made by addCommand changes nothing.
void ListWindowForm::setHint(Action* action, const QString& hint) {
    for (const auto& [a, button] : m_commandButtons)
        if (a == action) button->setToolTip(hint);
}

// The label and the control take the next cells of the current filter row; an empty label takes no
// cell.
void ListWindowForm::addFilter(const QString& label, QWidget* control) {
    if (!label.isEmpty()) m_filters->addWidget(new QLabel(label, filterPanel), m_filterRow, m_filterCol++);
    m_filters->addWidget(control, m_filterRow, m_filterCol++);
}

// A control not in the layout is only hidden. Otherwise the label in the cell just left of it is
// hidden too; a control in column 0 has none.
void ListWindowForm::hideFilter(QWidget* control) {
    control->hide();
    const int index = m_filters->indexOf(control);
    if (index < 0) return;
    int row = 0, col = 0, rows = 0, cols = 0;
    m_filters->getItemPosition(index, &row, &col, &rows, &cols);
    if (col == 0) return;
    if (QLayoutItem* before = m_filters->itemAtPosition(row, col - 1))
        if (auto* label = qobject_cast<QLabel*>(before->widget())) label->hide();
}

void ListWindowForm::newFilterLine() {
    ++m_filterRow;
    m_filterCol = 0;
}

// Starts a new row if the current one holds anything, lets the box span every column (span -1),
// then moves on so later filters go below it.
QHBoxLayout* ListWindowForm::addFilterBox() {
    if (m_filterCol > 0) newFilterLine();
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    m_filters->addLayout(box, m_filterRow, 0, 1, -1);
    newFilterLine();
    return box;
}

QLineEdit* ListWindowForm::addFilterEdit(const QString& label) {
    auto* edit = new QLineEdit(filterPanel);
    setKeyHandler(edit, [this](QKeyEvent& event) { return searchKeyPress(event); });
    // A search box finds by what is typed in it, a code scanned off a label included.
    setCodeBox(edit);
    addFilter(label, edit);
    return edit;
}

// activated is emitted only for the user's choice, not for setCurrentIndex from code.
QComboBox* ListWindowForm::addFilterCombo(const QString& label, const QStringList& items) {
    auto* combo = new QComboBox(filterPanel);
    combo->addItems(items);
    // The user's choices only: a list that sets a filter itself refreshes when it wants.
    connect(combo, &QComboBox::activated, this, [this] { refreshGrid(); });
    addFilter(label, combo);
    return combo;
}

QDateEdit* ListWindowForm::addFilterDate(const QString& label, const QDate& date) {
    auto* edit = new QDateEdit(date, filterPanel);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    setKeyHandler(edit, [this](QKeyEvent& event) { return searchKeyPress(event); });
    addFilter(label, edit);
    return edit;
}

// Must follow the last filter: the search button takes the next cell of the current row, and the
// stretch column after it keeps the filters packed to the left.
void ListWindowForm::finishFilters() {
    m_filters->addWidget(searchButton, m_filterRow, m_filterCol++);
    m_filters->setColumnStretch(m_filterCol, 1);
}

// Marks are cleared first because their row numbers belong to the previous list. The grid is given
// a count and a callback that turns a key (an index into ids) into a row: the id as column 0, then
// rowTexts, with cost cells cleared. The first data row is selected when there is one.
void ListWindowForm::showRecords(std::vector<uint32_t> ids, std::function<QStringList(uint32_t id)> rowTexts) {
    clearMarks();
    const int count = int(ids.size());
    m_recordIds = std::make_shared<const std::vector<uint32_t>>(std::move(ids));
    // The rows may be made after the window is gone (a grid copied aside): nothing of it is
    // kept but copies.
    cells().setPendingDataRows(count, [ids = m_recordIds, rowTexts = std::move(rowTexts),
                                       hidden = m_hiddenCostColumns](int key) {
        const uint32_t id = (*ids)[size_t(key)];
        QStringList row = rowTexts(id);
        row.prepend(QString::number(id));
        hideCosts(row, hidden);
        return row;
    });
    m_totalRows = 0;
    if (count > 0) cells().setRow(1);
}

// The empty first cell leaves the row without an id. The counter lets recordRowCount and
// selectedRow leave total rows out, so totals are appended after the records.
void ListWindowForm::appendTotalRow(const QStringList& rowCells) {
    StringGrid& g = cells();
    QStringList row = QStringList{QString()} + rowCells;
    hideCosts(row, m_hiddenCostColumns);
    g.appendRow(row);
    ++m_totalRows;
}

// For example, 12 grid rows with 2 totals give 12 - 1 - 2 = 9 records; the result never drops
// below 0.
int ListWindowForm::recordRowCount() const { return std::max(0, cells().rowCount() - 1 - m_totalRows); }

void ListWindowForm::repaintBetweenSteps() {
    // Not the user's input: a click or a key would reach the window in the middle of its
    // refresh.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Splits the query's walked range into parts, runs select once per part while rewriting the
// range's two bounds, and then calls buildMembershipStep. It returns what waitWhile returns.
bool ListWindowForm::readInSteps(ListQuery& query, const dbTableDescriptor* table,
                                 const std::function<void()>& select) {
    using Clock = std::chrono::steady_clock;
    // A part of the range takes about this long; its length follows what the last one took.
    constexpr double partMs = 25;
    ListQuery::WalkedRange range = query.walkedRange();
    // Only a field with a T-tree is walked by parts: without one every part would be a scan.
    if (range) {
        const std::string field = range.field;
        bool indexed = false;
        // A field counts when a tree-indexed field has a T-tree and its path is the field itself
        // or starts with the field followed by ".".
        for (const dbFieldDescriptor* f = table->treeIndexedFields; f; f = f->nextTreeIndexed)
            if (f->tTree != 0 && f->pathName && (field == f->pathName || std::string(f->pathName).rfind(field + '.', 0) == 0))
                indexed = true;
        if (!indexed) range = {};
    }
    const double first = range ? range.from->stamp : 0;
    const double last = range ? range.to->stamp : 0;
    // The part not read yet is [first, next] going down, [next, last] going up.
    double next = range.descending ? last : first;
    double days = 7;
    bool selected = false;
    dbDatabase* db = table->getDatabase();
    const bool done = waitWhile(QStringLiteral("正在尋找資料, 請稍候..."), [&](int) {
        if (!selected) {
            // Without a walked range, or with first > last, the whole query is selected once.
            if (!range || first > last) {
                select();
                selected = true;
                return false;
            }
            // Going up the part is [next, min(last, next + days)]; going down, [max(first, next -
            // days), next]. For example, first = 100, last = 120 and days = 7 give the part [100,
            // 107] going up.
            const double from = range.descending ? std::max(first, next - days) : next;
            const double to = range.descending ? next : std::min(last, next + days);
            range.from->stamp = from;
            range.to->stamp = to;
            const Clock::time_point start = Clock::now();
            select();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Steady changes, and a day at least: a part slowed by the first reads of the
            // file must not leave the rest of the range to parts too small to end.
            days = std::max(1.0, days * std::clamp(partMs / std::max(ms, 0.1), 0.5, 2.0));
            // Bounds are inclusive: the next part ends just short of this one's far bound.
            if (range.descending ? from <= first : to >= last)
                selected = true;
            else
                next = range.descending ? std::nextafter(from, -HUGE_VAL) : std::nextafter(to, HUGE_VAL);
            return false;
        }
        // After the parts, each step is the result of one buildMembershipStep; a missing or closed
        // database ends the loop at once.
        return db == nullptr || !db->isOpen() ||
               db->buildMembershipStep(table, std::chrono::duration_cast<std::chrono::microseconds>(recordSetStep));
    });
    // Restores the original bounds so that later runs of the query cover the whole range again.
    if (range) {
        range.from->stamp = first;
        range.to->stamp = last;
    }
    return done;
}

// Header rows, total rows and rows out of range give 0. Otherwise the id list is read through the
// row's pending key; a negative or out-of-list key falls back to the text in column 0.
uint32_t ListWindowForm::recordIdAt(int row) const {
    if (row < 1 || row > recordRowCount()) return 0;
    const int key = cells().pendingKey(row);
    if (key >= 0 && m_recordIds && size_t(key) < m_recordIds->size()) return (*m_recordIds)[size_t(key)];
    return cells().cell(0, row).toUInt();
}

// The selection's top row is returned only when it is a record row; the title row and total rows
// give 0.
int ListWindowForm::selectedRow() const {
    const StringGrid& g = cells();
    const int row = g.selection().top;
    return row >= 1 && row < g.rowCount() - m_totalRows ? row : 0;
}

// The id comes from column 0 of the selected row and must be a live record of table; otherwise a
// message is shown and 0 returned.
uint32_t ListWindowForm::selectedRecordId(const dbTableDescriptor* table) {
    const int row = selectedRow();
    const uint32_t id = row > 0 ? cells().cell(0, row).toUInt() : 0;
    if (id == 0 || !database.isLiveRecordId(id) || !database.isLiveRecordOf(table, id)) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return 0;
    }
    return id;
}

// Enter refreshes the list and is consumed; any other key returns false and goes on to the
// control.
bool ListWindowForm::searchKeyPress(QKeyEvent& event) {
    if (!isEnterKey(event)) return false;
    refreshGrid();
    return true;
}

// The title row and the id column are ignored. A normal list runs update; a picker closes with OK
// only when a record row is selected.
void ListWindowForm::gridDblClick(int col, int row) {
    if (row < 1 || col < 1 || row >= cells().rowCount()) return;
    if (!isPicker())
        updateAction->execute();
    else if (selectedRow() > 0)
        setModalResult(mrOk);
}

bool ListWindowForm::gridKeyPress(QKeyEvent& event) {
    if (!isEnterKey(event)) return false;
    if (!isPicker())
        updateAction->execute();
    else if (selectedRow() > 0)
        setModalResult(mrOk);
    return true;
}

// Widths are written only by a non-picker list that stores them, and commit runs only when
// updateStoredColumnWidths reports true. The window always closes with Cancel.
void ListWindowForm::closeActionExecute() {
    if (!isPicker() && m_design.storesWidths &&
        updateStoredColumnWidths(cells(), m_design.gridNumber, cells().colCount(), m_hiddenCostColumns))
        database.commit();
    setModalResult(mrCancel);
}

GridReport ListWindowForm::printReport() {
    GridReport report = listGridReport(*this, cells());
    report.lastTextCol = m_design.printAlignmentColumn;
    // With a threshold of 700, a grid whose columns add up to more than that prints in landscape.
    report.landscapeThreshold = 700;
    return report;
}

void ListWindowForm::printActionExecute() {
    if (isPicker()) return;
    GridReport report = printReport();
    // When printCommits is set, the database is committed just before the preview shows.
    if (printCommits) report.beforeShow = [] { database.commit(); };
    showGridReport(this, report);
}

void ListWindowForm::exportActionExecute() {
    if (isPicker()) return;
    // An empty list is refused unless exportsEmptyList is set; a cancelled dialog writes nothing.
    if (recordRowCount() == 0 && !exportsEmptyList) {
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }
    if (!SaveDialog2->Execute()) return;
    writeExport(SaveDialog2->FileName);
}

void ListWindowForm::writeExport(const QString& fileName) {
    exportGridToWorkbook(this, fileName, cells(), exportFirstRow, exportNumberColumns);
}

void ListWindowForm::helpActionExecute() {
    showHelpPage(m_design.helpPage, this);
}

// --- marks ---

void ListWindowForm::enableRowMarks() {
    // Calling it again changes nothing, so the filter, key handler and connection are installed
    // once.
    if (m_marksEnabled) return;
    m_marksEnabled = true;
    // A marked row and the selected row must not look alike: the selected row is outlined.
    grid->setSelectionOutlined(true);
    // The marking mouse is taken at the press, before the view moves the selected row.
    grid->viewport()->installEventFilter(this);
    // Replaces the grid's key handler: the mark keys are tried first, then Enter as before.
    setKeyHandler(grid, [this](QKeyEvent& event) { return markKeyPress(event) || gridKeyPress(event); });
    // The anchor follows the selection, and the marks at that moment become the base of the next
    // Shift range. While extendMarksTo moves the row itself, m_extending keeps both unchanged.
    connect(&cells(), &StringGrid::selectionChanged, this, [this] {
        if (m_extending) return;
        m_anchor = selectedRow();
        m_marksBeforeRange = m_marked;
    });
}

void ListWindowForm::clearMarks() {
    // The set is emptied before repainting, so each row that was marked is painted as unmarked.
    const std::set<int> painted = std::move(m_marked);
    m_marked.clear();
    for (int row : painted) paintMark(row);
    m_marksBeforeRange.clear();
    m_anchor = 0;
}

// Only record rows can be marked. Outside a range extension, the new set becomes the base for the
// next Shift range.
void ListWindowForm::setRowMarked(int row, bool marked) {
    if (row < 1 || row > recordRowCount()) return;
    if (marked)
        m_marked.insert(row);
    else
        m_marked.erase(row);
    paintMark(row);
    if (!m_extending) m_marksBeforeRange = m_marked;
}

void ListWindowForm::paintMark(int row) {
    if (row < 1 || row >= cells().rowCount()) return;
    if (isRowMarked(row))
        cells().setRowColors(row, palette().color(QPalette::Highlight), Qt::white);
    else
        cells().setRowColors(row, QColor(), QColor());
}

// The range from the anchor to row is added to the base marks, not to the current ones. With base
// {2}, anchor 5 and row 8, the result is {2, 5, 6, 7, 8}; a shorter later range drops rows from
// the longer one. Rows in either the old or the new set are repainted. An invalid anchor falls
// back to row.
void ListWindowForm::extendMarksTo(int row) {
    if (row < 1 || row > recordRowCount()) return;
    const int anchor = m_anchor >= 1 && m_anchor <= recordRowCount() ? m_anchor : row;
    std::set<int> marks = m_marksBeforeRange;
    for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r) marks.insert(r);
    std::set<int> changed = marks;
    changed.insert(m_marked.begin(), m_marked.end());
    m_marked = std::move(marks);
    for (int r : changed) paintMark(r);
    m_anchor = anchor;
    m_extending = true;
    cells().setRow(row);
    m_extending = false;
}

// Shift extends the marks to the row. Ctrl toggles the row and selects it; a row outside the
// records is ignored.
void ListWindowForm::gridClick(int row, Qt::KeyboardModifiers modifiers) {
    if (row < 1 || row > recordRowCount()) return;
    if (modifiers & Qt::ShiftModifier) {
        extendMarksTo(row);
        return;
    }
    if (modifiers & Qt::ControlModifier) setRowMarked(row, !isRowMarked(row));
    cells().setRow(row);
}

bool ListWindowForm::markKeyPress(QKeyEvent& event) {
    // The keypad flag is dropped so that keypad arrows and space count as the main keys.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int row = selectedRow();
    if (event.key() == Qt::Key_Space && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
        if (row > 0) setRowMarked(row, !isRowMarked(row));
        return true;
    }
    if ((event.key() == Qt::Key_Up || event.key() == Qt::Key_Down) && modifiers == Qt::ShiftModifier) {
        // The target is clamped to the records, so Shift+Up on row 1 stays at 1. These keys are
        // consumed even when no row is selected.
        if (row > 0) extendMarksTo(std::clamp(row + (event.key() == Qt::Key_Up ? -1 : 1), 1, recordRowCount()));
        return true;
    }
    if (event.key() == Qt::Key_A && modifiers == Qt::ControlModifier) {
        for (int r = 1; r <= recordRowCount(); ++r) setRowMarked(r, true);
        return true;
    }
    return false;
}

// Only left presses with Shift or Ctrl on the viewport are taken, before the view moves the
// selection itself. Any row at or above 0 is consumed, so a press on the title row is taken and
// does nothing. Everything else goes on to Form.
bool ListWindowForm::eventFilter(QObject* watched, QEvent* event) {
    if (m_marksEnabled && watched == grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const Qt::KeyboardModifiers modifiers = press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (press->button() == Qt::LeftButton && modifiers != Qt::NoModifier) {
            const int row = grid->gridRowAt(int(press->position().y()));
            if (row >= 0) {
                gridClick(row, modifiers);
                return true;
            }
        }
    }
    return Form::eventFilter(watched, event);
}
