// The string grid's item model adapter and view (platform layer).
#include "ui/stringgridview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QLineEdit>
#include <QMetaProperty>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

#include "ui/form.h"
#include "ui/textentry.h"

namespace {

const char* const editRefused = "cellEditRefused";

// Paints the cells as the style does, except the text of a right-aligned cell when the grid
// sets a right margin: that text then ends exactly so many pixels left of the cell's edge
// (amount columns of some lists keep clear of the grid line). With the selection outlined,
// the selected row keeps its own fill (a marked row's colour, or none) inside a frame.
class GridCellDelegate : public QStyledItemDelegate {
  public:
    GridCellDelegate(const StringGrid* grid, const StringGridView* view, QObject* parent)
        : QStyledItemDelegate(parent), m_grid(grid), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool outlined = m_view->isSelectionOutlined() && (option.state & QStyle::State_Selected);
        QStyleOptionViewItem plain = option;
        if (outlined) plain.state &= ~QStyle::State_Selected;
        paintCell(painter, plain, index);
        if (outlined) paintOutline(painter, option, index);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        const auto* model = qobject_cast<const StringGridItemModel*>(index.model());
        if (!model || !editor) return editor;
        const int col = model->gridCol(index.column());
        if (m_grid->colTakesKeysAsTyped(col)) takeKeysAsTyped(qobject_cast<QLineEdit*>(editor));
        // Named after its column's header, so that what the program says about the text
        // typed into it (characters taken out of it) names the column.
        if (m_grid->fixedRows() > 0 && editor->accessibleName().isEmpty())
            editor->setAccessibleName(m_grid->cell(col, m_grid->fixedRows() - 1).trimmed());
        return editor;
    }

    // What the grid made of the editor's text is kept on the editor, for a command that takes
    // the text first and must not run when it was refused (see cellEditRefused).
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        const QByteArray property = editor->metaObject()->userProperty().name();
        const bool taken = model->setData(index, editor->property(property.constData()), Qt::EditRole);
        editor->setProperty(editRefused, !taken);
    }

  protected:
    // A window opened over the editor's own while the editor is open (what the program says
    // about the characters taken out of a paste, the refusal of what was typed) takes the
    // focus only until it closes, and the edit then goes on. Qt would take the text and close
    // the editor at once: the editor would be deleted under its own paste, still running
    // below the message's loop, and a refusal would be said twice.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::FocusOut && object->isWidgetType()) {
            const QWidget* above = QApplication::activeModalWidget();
            if (auto* form = qobject_cast<const Form*>(QApplication::activeWindow()); form && form->isShownModally())
                above = form;
            if (above && above != static_cast<QWidget*>(object)->window()) return false;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const int margin = m_grid->rightMargin();
        if (margin < 0 || !(opt.displayAlignment & Qt::AlignRight) || opt.text.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QString text = opt.text;
        opt.text.clear();
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);  // background, selection

        const int leftMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
        const QRect textRect = opt.rect.adjusted(leftMargin, 0, -margin, 0);
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        painter->save();
        painter->setClipRect(opt.rect);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(textRect, int(opt.displayAlignment),
                          opt.fontMetrics.elidedText(text, opt.textElideMode, textRect.width()));
        painter->restore();
    }

    // A frame two pixels wide round the selected row: its top and bottom edge in every cell,
    // its ends in the first and last column shown.
    void paintOutline(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const QHeaderView* header = m_view->horizontalHeader();
        int first = -1, last = -1;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0) continue;
            if (first < 0) first = logical;
            last = logical;
        }
        const QRect r = option.rect;
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(QPalette::Text));
        painter->drawRect(r.left(), r.top(), r.width(), 2);
        painter->drawRect(r.left(), r.bottom() - 1, r.width(), 2);
        if (index.column() == first) painter->drawRect(r.left(), r.top(), 2, r.height());
        if (index.column() == last) painter->drawRect(r.right() - 1, r.top(), 2, r.height());
        painter->restore();
    }

    const StringGrid* m_grid;
    const StringGridView* m_view;
};

}  // namespace

bool cellEditRefused(const QWidget* editor) { return editor && editor->property(editRefused).toBool(); }

StringGridItemModel::StringGridItemModel(StringGrid* grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid) {
    connect(grid, &StringGrid::gridAboutToBeReset, this, [this] { beginResetModel(); });
    connect(grid, &StringGrid::gridReset, this, [this] {
        m_windowed = wantsWindow(dataRows());
        const int rows = dataRows();
        m_top = std::clamp(m_top, 0, std::max(0, rows - 1));
        m_count = std::min(m_windowSize, rows - m_top);
        endResetModel();
    });
    // Rows that turn the window on or off reset the model; in a window they move it.
    connect(grid, &StringGrid::rowsAboutToBeInserted, this, [this](int row, int count) {
        m_switching = wantsWindow(dataRows() + count) != m_windowed;
        if (m_switching) {
            beginResetModel();
        } else if (!m_windowed) {
            const int first = row - m_grid->fixedRows();
            beginInsertRows({}, first, first + count - 1);
        }
    });
    connect(grid, &StringGrid::rowsAboutToBeRemoved, this, [this](int row, int count) {
        m_switching = wantsWindow(dataRows() - count) != m_windowed;
        if (m_switching) {
            beginResetModel();
        } else if (!m_windowed) {
            const int first = row - m_grid->fixedRows();
            beginRemoveRows({}, first, first + count - 1);
        }
    });
    auto rowsChanged = [this](bool inserted) {
        if (m_switching) {
            m_switching = false;
            m_windowed = !m_windowed;
            m_top = 0;
            m_count = std::min(m_windowSize, dataRows());
            endResetModel();
        } else if (!m_windowed) {
            inserted ? endInsertRows() : endRemoveRows();
        } else {
            showWindow(m_top);
        }
    };
    connect(grid, &StringGrid::rowsInserted, this, [rowsChanged] { rowsChanged(true); });
    connect(grid, &StringGrid::rowsRemoved, this, [rowsChanged] { rowsChanged(false); });
    connect(grid, &StringGrid::cellChanged, this, [this](int col, int row) {
        const int fixedCols = m_grid->fixedCols(), fixedRows = m_grid->fixedRows();
        if (row < fixedRows && col >= fixedCols) {
            emit headerDataChanged(Qt::Horizontal, col - fixedCols, col - fixedCols);
            return;
        }
        const int at = viewRow(row);
        if (at < 0) return;
        if (col < fixedCols) {
            emit headerDataChanged(Qt::Vertical, at, at);
        } else {
            const QModelIndex cell = index(at, col - fixedCols);
            emit dataChanged(cell, cell);
        }
    });
}

void StringGridItemModel::setWindowedFrom(int rows) {
    if (rows == m_windowedFrom) return;
    beginResetModel();
    m_windowedFrom = std::max(0, rows);
    m_windowed = wantsWindow(dataRows());
    m_top = 0;
    m_count = std::min(m_windowSize, dataRows());
    endResetModel();
}

int StringGridItemModel::dataRows() const {
    return m_grid ? std::max(0, m_grid->rowCount() - m_grid->fixedRows()) : 0;
}

void StringGridItemModel::setWindow(int top, int size) {
    size = std::max(1, size);
    if (!m_windowed) {
        m_windowSize = size;
        return;
    }
    if (size == m_windowSize && std::clamp(top, 0, std::max(0, dataRows() - 1)) == m_top) return;
    m_windowSize = size;
    showWindow(top);
}

void StringGridItemModel::showWindow(int top) {
    const int rows = dataRows();
    const int columns = columnCount();
    emit windowAboutToMove();
    m_top = std::clamp(top, 0, std::max(0, rows - 1));
    // Only the rows that come or go at the end of the window change the model's shape;
    // the others change their contents.
    const int count = std::min(m_windowSize, rows - m_top);
    if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    if (m_count > 0 && columns > 0) {
        emit dataChanged(index(0, 0), index(m_count - 1, columns - 1));
        emit headerDataChanged(Qt::Vertical, 0, m_count - 1);
    }
    emit windowMoved();
}

int StringGridItemModel::viewRow(int gridRow) const {
    if (!m_grid) return -1;
    const int row = gridRow - m_grid->fixedRows() - top();
    return row >= 0 && row < rowCount() ? row : -1;
}

int StringGridItemModel::gridCol(int viewColumn) const {
    return m_grid ? viewColumn + m_grid->fixedCols() : -1;
}

int StringGridItemModel::gridRow(int viewRow) const {
    return m_grid ? viewRow + m_grid->fixedRows() + top() : -1;
}

int StringGridItemModel::rowCount(const QModelIndex& parent) const {
    if (!m_grid || parent.isValid()) return 0;
    return m_windowed ? m_count : dataRows();
}

int StringGridItemModel::columnCount(const QModelIndex& parent) const {
    if (!m_grid || parent.isValid()) return 0;
    return m_grid->colCount() - m_grid->fixedCols();
}

QVariant StringGridItemModel::data(const QModelIndex& index, int role) const {
    if (!m_grid || !index.isValid()) return {};
    const int col = gridCol(index.column()), row = gridRow(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return m_grid->cell(col, row);
        case Qt::BackgroundRole: {
            const QColor color = m_grid->cellColor(col, row);
            return color.isValid() ? QVariant(color) : QVariant();
        }
        case Qt::ForegroundRole: {
            QColor color = m_grid->cellFontColor(col, row);
            if (!color.isValid()) color = m_grid->fontColor();
            return color.isValid() ? QVariant(color) : QVariant();
        }
        case Qt::TextAlignmentRole:
            return int(m_grid->cellAlignment(col, row));
        default:
            return {};
    }
}

bool StringGridItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_grid || !index.isValid() || role != Qt::EditRole) return false;
    const int col = gridCol(index.column()), row = gridRow(index.row());
    if (!m_grid->isCellEditable(col, row)) return false;
    return m_grid->editCell(col, row, value.toString());
}

Qt::ItemFlags StringGridItemModel::flags(const QModelIndex& index) const {
    if (!m_grid || !index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_grid->isCellEditable(gridCol(index.column()), gridRow(index.row()))) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

QVariant StringGridItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!m_grid || section < 0) return {};
    if (orientation == Qt::Horizontal) {
        if (section >= columnCount()) return {};
        const int col = gridCol(section);
        if (role == Qt::DisplayRole) {
            QStringList lines;
            for (int row = 0; row < m_grid->fixedRows(); ++row) lines << m_grid->cell(col, row);
            return lines.join(QLatin1Char('\n'));
        }
        if (role == Qt::TextAlignmentRole && m_grid->fixedRows() > 0) {
            return int(m_grid->cellAlignment(col, 0));
        }
        return {};
    }
    if (section >= rowCount()) return {};
    const int row = gridRow(section);
    if (role == Qt::DisplayRole) {
        QStringList parts;
        for (int col = 0; col < m_grid->fixedCols(); ++col) parts << m_grid->cell(col, row);
        return parts.join(QLatin1Char(' '));
    }
    if (role == Qt::TextAlignmentRole && m_grid->fixedCols() > 0) {
        return int(m_grid->cellAlignment(0, row));
    }
    return {};
}

StringGridView::StringGridView(QWidget* parent)
    : QTableView(parent),
      m_grid(new StringGrid(this)),
      m_model(new StringGridItemModel(m_grid, this)) {
    setModel(m_model);
    setItemDelegate(new GridCellDelegate(m_grid, this, this));
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    setWordWrap(false);

    // A reset of the model (the grid's, or the window turned on or off) leaves the headers
    // at Qt's defaults.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyHeaders();
        for (int col = 0; col < m_grid->colCount(); ++col) applyColWidth(col);
        applyRowHeights();
        applySelection();
    });
    connect(m_grid, &StringGrid::rowsInserted, this, [this](int row, int) {
        const int height = m_grid->rowHeight(row);
        const int section = m_model->viewRow(row);
        if (!m_model->isWindowed() && section >= 0 && height != m_grid->defaultRowHeight()) {
            verticalHeader()->resizeSection(section, height);
        }
    });
    // While the window moves, the selection model follows rows that now stand for others:
    // what it reports then is not the user's doing.
    connect(m_model, &StringGridItemModel::windowAboutToMove, this, [this] {
        // An editor stays on its view row, which is about to stand for another grid row: what
        // was typed goes into the row it was typed for.
        if (state() == EditingState) {
            const QModelIndex current = currentIndex();
            if (QWidget* editor = current.isValid() ? indexWidget(current) : nullptr) {
                commitData(editor);
                closeEditor(editor, QAbstractItemDelegate::NoHint);
            }
        }
        m_syncing = true;
    });
    connect(m_model, &StringGridItemModel::windowMoved, this, [this] {
        m_syncing = false;
        applyRowHeights();
        showSelection();
        syncScrollBar();
        viewport()->update();
    });
    connect(m_grid, &StringGrid::colWidthChanged, this, [this](int col) { applyColWidth(col); });
    connect(m_grid, &StringGrid::rowHeightChanged, this, [this] { applyRowHeights(); });
    connect(m_grid, &StringGrid::cellChanged, this, [this](int col, int row) {
        if (col < m_grid->fixedCols() && row >= m_grid->fixedRows()) applyHeaders();
    });
    connect(m_grid, &StringGrid::optionsChanged, this, [this] { applyOptions(); });
    connect(m_grid, &StringGrid::selectionChanged, this, [this] { applySelection(); });

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeSelection(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { takeSelection(); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int newSize) {
                // Hiding a column resizes it to 0: that is not the user's doing.
                if (m_syncing || newSize <= 0) return;
                m_syncing = true;
                m_grid->setColWidth(m_model->gridCol(section), newSize);
                m_syncing = false;
            });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        emit cellClicked(m_model->gridCol(index.column()), m_model->gridRow(index.row()));
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        emit cellDoubleClicked(m_model->gridCol(index.column()), m_model->gridRow(index.row()));
    });

    applyOptions();
    applyHeaders();
    applyRowHeights();
}

StringGridView::~StringGridView() {
    // The base classes' destructors still run with a model; leave them one that does not
    // point at the grid, and ignore what they signal on the way.
    m_syncing = true;
    disconnect(m_grid, nullptr, this, nullptr);
    setModel(nullptr);
}

void StringGridView::setSelectionOutlined(bool outlined) {
    if (outlined == m_selectionOutlined) return;
    m_selectionOutlined = outlined;
    // The style fills a selected row's panel with the selection colour before the cells are
    // drawn: with the selection outlined that colour is clear in the view (a window takes the
    // colour of its marks from its own palette), and back to the one inherited without.
    if (outlined) {
        QPalette clear = palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            clear.setColor(group, QPalette::Highlight, Qt::transparent);
        setPalette(clear);
    } else {
        setPalette(QPalette());
    }
    viewport()->update();
}

void StringGridView::applyOptions() {
    setSelectionBehavior(m_grid->rowSelect() ? SelectRows : SelectItems);
    setSelectionMode(m_grid->rangeSelect() ? ContiguousSelection : SingleSelection);
    setEditTriggers(m_grid->isEditable() ? EditTriggers(AnyKeyPressed | EditKeyPressed)
                                         : EditTriggers(NoEditTriggers));
    if (m_grid->font().resolveMask() != 0) setFont(m_grid->font());
    viewport()->update();  // the right margin
    applySelection();
}

void StringGridView::applyHeaders() {
    horizontalHeader()->setVisible(m_grid->fixedRows() > 0);
    verticalHeader()->setVisible(m_grid->fixedCols() > 0);
    int headerWidth = 0;
    for (int col = 0; col < m_grid->fixedCols(); ++col) headerWidth += m_grid->colWidth(col);
    if (m_grid->fixedCols() > 0) verticalHeader()->setFixedWidth(headerWidth);
}

void StringGridView::applyColWidth(int col) {
    if (col < m_grid->fixedCols()) {
        applyHeaders();
        return;
    }
    const int section = col - m_grid->fixedCols();
    const int width = m_grid->colWidth(col);
    const bool wasSyncing = m_syncing;
    m_syncing = true;
    setColumnHidden(section, width <= 0);
    if (width > 0) horizontalHeader()->resizeSection(section, width);
    m_syncing = wasSyncing;
}

void StringGridView::applyRowHeights() {
    verticalHeader()->setDefaultSectionSize(std::max(1, m_grid->defaultRowHeight()));
    if (m_model->isWindowed()) {
        // The window's rows stand for other grid rows as it moves: each gets its row's height.
        for (int section = 0; section < m_model->rowCount(); ++section) {
            const int height = m_grid->rowHeight(m_model->gridRow(section));
            if ((height <= 0) != isRowHidden(section)) setRowHidden(section, height <= 0);
            if (height > 0 && height != verticalHeader()->sectionSize(section))
                verticalHeader()->resizeSection(section, height);
        }
        return;
    }
    // Only rows of a height of their own are touched: a list may hold many rows, and the
    // others stand at the default (a reset shows every section at the default).
    for (int row : m_grid->rowsOfOwnHeight()) {
        if (row < m_grid->fixedRows()) continue;
        const int height = m_grid->rowHeight(row);
        const int section = row - m_grid->fixedRows();
        if ((height <= 0) != isRowHidden(section)) setRowHidden(section, height <= 0);
        if (height > 0 && height != m_grid->defaultRowHeight()) {
            verticalHeader()->resizeSection(section, height);
        }
    }
}

void StringGridView::applySelection() {
    if (m_syncing) return;
    const StringGrid::Selection selection = m_grid->selection();
    if (m_model->isWindowed()) {
        // Brought into the window first, as an unwindowed view scrolls to it.
        if (!selection.isEmpty()) showRow(selection.top - m_grid->fixedRows(), EnsureVisible);
        showSelection();
        return;
    }
    m_syncing = true;
    if (selection.isEmpty()) {
        selectionModel()->clear();
    } else {
        const int fixedCols = m_grid->fixedCols(), fixedRows = m_grid->fixedRows();
        const QModelIndex topLeft =
            m_model->index(selection.top - fixedRows, selection.left - fixedCols);
        const QModelIndex bottomRight =
            m_model->index(selection.bottom - fixedRows, selection.right - fixedCols);
        selectionModel()->setCurrentIndex(topLeft, QItemSelectionModel::NoUpdate);
        selectionModel()->select(QItemSelection(topLeft, bottomRight),
                                 QItemSelectionModel::ClearAndSelect);
        scrollTo(topLeft);
    }
    m_syncing = false;
}

void StringGridView::showSelection() {
    if (m_syncing) return;
    m_syncing = true;
    const StringGrid::Selection selection = m_grid->selection();
    const int fixedCols = m_grid->fixedCols();
    // The part of the selection inside the window; the current cell only when it is there.
    const int first = m_model->gridRow(0), last = m_model->gridRow(m_model->rowCount() - 1);
    const int top = std::max(selection.top, first), bottom = std::min(selection.bottom, last);
    if (selection.isEmpty() || top > bottom) {
        selectionModel()->clear();
    } else {
        const QModelIndex topLeft = m_model->index(m_model->viewRow(top), selection.left - fixedCols);
        const QModelIndex bottomRight =
            m_model->index(m_model->viewRow(bottom), selection.right - fixedCols);
        const int current = m_model->viewRow(selection.top);
        if (current >= 0) {
            selectionModel()->setCurrentIndex(m_model->index(current, selection.left - fixedCols),
                                              QItemSelectionModel::NoUpdate);
        } else {
            selectionModel()->clearCurrentIndex();
        }
        selectionModel()->select(QItemSelection(topLeft, bottomRight),
                                 QItemSelectionModel::ClearAndSelect);
    }
    m_syncing = false;
}

QVariant StringGridView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && m_grid->colTakesKeysAsTyped(m_model->gridCol(current.column())))
            return false;
    }
    return QTableView::inputMethodQuery(query);
}

void StringGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The input method asks when the focus changes; moving from a name to a quantity inside
    // the view changes the answer without that.
    if (hasFocus() && current.column() != previous.column()) {
        QGuiApplication::inputMethod()->commit();
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
    }
}

int StringGridView::gridRowAt(int y) const {
    const int section = rowAt(y);
    return section < 0 ? -1 : m_model->gridRow(section);
}

int StringGridView::visibleRows() const {
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

void StringGridView::setTop(int top) {
    const int rows = m_model->dataRows();
    top = std::clamp(top, 0, std::max(0, rows - visibleRows()));
    m_model->setWindow(top, visibleRows() + 1);
}

void StringGridView::showRow(int row, ScrollHint hint) {
    const int visible = visibleRows(), top = m_model->top();
    switch (hint) {
        case PositionAtTop:
            setTop(row);
            break;
        case PositionAtBottom:
            setTop(row - visible + 1);
            break;
        case PositionAtCenter:
            setTop(row - visible / 2);
            break;
        case EnsureVisible:
            if (row < top) setTop(row);
            else if (row >= top + visible) setTop(row - visible + 1);
            break;
    }
}

void StringGridView::syncScrollBar() {
    if (!m_model->isWindowed()) return;
    QScrollBar* bar = verticalScrollBar();
    const int visible = visibleRows();
    const bool wasScrolling = m_scrolling;
    m_scrolling = true;
    bar->setRange(0, std::max(0, m_model->dataRows() - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    bar->setValue(m_model->top());
    m_scrolling = wasScrolling;
}

void StringGridView::updateGeometries() {
    if (m_layingOut) return;
    m_layingOut = true;
    const bool wasScrolling = m_scrolling;
    if (m_model->isWindowed()) {
        // A window as high as the viewport (one row more, partly shown), at the same place.
        m_model->setWindow(std::clamp(m_model->top(), 0, std::max(0, m_model->dataRows() - visibleRows())),
                           visibleRows() + 1);
        m_scrolling = true;  // Qt sets the scroll bar for the window's rows: not a move
    } else {
        m_model->setWindow(0, visibleRows() + 1);
    }
    QTableView::updateGeometries();
    m_scrolling = wasScrolling;
    // Qt puts the rows at the scroll bar's place in the window's rows: they start at the top.
    if (m_model->isWindowed()) verticalHeader()->setOffset(0);
    syncScrollBar();
    m_layingOut = false;
}

void StringGridView::scrollContentsBy(int dx, int dy) {
    if (!m_model->isWindowed()) {
        QTableView::scrollContentsBy(dx, dy);
        return;
    }
    // The rows never scroll inside the viewport: the window moves to the scroll bar's row.
    if (dx != 0) QTableView::scrollContentsBy(dx, 0);
    if (dy != 0 && !m_scrolling) setTop(verticalScrollBar()->value());
}

QModelIndex StringGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (!m_model->isWindowed()) return QTableView::moveCursor(action, modifiers);
    const int rows = m_model->dataRows();
    if (rows == 0 || m_model->columnCount() == 0) return {};
    const int fixedRows = m_grid->fixedRows();
    const int page = visibleRows();
    // From the grid's current cell, wherever the window is.
    const int row = m_grid->row() >= fixedRows ? m_grid->row() - fixedRows : m_model->top();
    const int col = currentIndex().isValid() ? currentIndex().column() : std::max(0, m_grid->col() - m_grid->fixedCols());
    const bool ctrl = modifiers & Qt::ControlModifier;
    int target;
    switch (action) {
        case MoveUp: target = row - 1; break;
        case MoveDown: target = row + 1; break;
        case MovePageUp: target = row - page; break;
        case MovePageDown: target = row + page; break;
        case MoveHome: target = ctrl ? 0 : -1; break;
        case MoveEnd: target = ctrl ? rows - 1 : -1; break;
        default: target = -1; break;
    }
    if (target == -1 && action != MoveUp && action != MovePageUp) {
        // Within the row (left, right, tab, home, end): Qt's own moves, on the row brought
        // into the window.
        showRow(row, EnsureVisible);
        showSelection();
        return QTableView::moveCursor(action, modifiers);
    }
    target = std::clamp(target, 0, rows - 1);
    // Hidden rows are passed over, in the direction of the move.
    const int step = target < row ? -1 : 1;
    while (target > 0 && target < rows - 1 && m_grid->rowHeight(target + fixedRows) <= 0) target += step;
    showRow(target, EnsureVisible);
    return m_model->index(m_model->viewRow(target + fixedRows), col);
}

void StringGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!m_model->isWindowed() || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // The current cell set while the window follows the grid is where the user scrolled to:
    // it must not pull the window back.
    if (m_syncing) return;
    const int row = m_model->gridRow(index.row()) - m_grid->fixedRows();
    const int column = index.column();
    showRow(row, hint);
    // Qt's own scrolling for the column only: the rows stay where the window put them.
    const int at = m_model->viewRow(row + m_grid->fixedRows());
    if (at < 0) return;
    const bool wasScrolling = m_scrolling;
    m_scrolling = true;
    QTableView::scrollTo(m_model->index(at, column), EnsureVisible);
    m_scrolling = wasScrolling;
    syncScrollBar();
}

void StringGridView::takeSelection() {
    if (m_syncing) return;
    const QItemSelection selected = selectionModel()->selection();
    StringGrid::Selection selection;
    if (!selected.isEmpty()) {
        selection = {INT_MAX, INT_MAX, -1, -1};
        for (const QItemSelectionRange& range : selected) {
            selection.left = std::min(selection.left, range.left());
            selection.top = std::min(selection.top, range.top());
            selection.right = std::max(selection.right, range.right());
            selection.bottom = std::max(selection.bottom, range.bottom());
        }
    } else if (currentIndex().isValid()) {
        const QModelIndex current = currentIndex();
        selection = {current.column(), current.row(), current.column(), current.row()};
    } else {
        return;
    }
    selection.left = m_model->gridCol(selection.left);
    selection.right = m_model->gridCol(selection.right);
    selection.top = m_model->gridRow(selection.top);
    selection.bottom = m_model->gridRow(selection.bottom);
    m_syncing = true;
    m_grid->setSelection(selection);
    m_syncing = false;
    // The grid may have shaped it (whole rows, one cell): show what it holds.
    if (m_grid->selection() != selection) applySelection();
}
