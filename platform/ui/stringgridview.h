// The window side of the string grid (platform layer, on Qt Widgets): a QTableView that
// shows a StringGrid and follows it, through an item model adapter. The header rows of the
// grid become the view's column headers and its header columns the row headers, so they
// stay in place while the data scroll; hidden columns, widths, row heights, colours,
// alignment and the selection follow the grid, and what the user does (select, resize a
// column, edit a cell) is written back into it.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include "ui/stringgrid.h"

// Whether the grid refused the text that a cell editor last handed over (the grid's edit
// handler said why); false for any other widget.
bool cellEditRefused(const QWidget* editor);

// The grid as a Qt item model: view row r is grid row r + fixedRows, view column c is grid
// column c + fixedCols.
//
// A grid of more data rows than windowedFrom() is shown through a window instead: the model
// holds only the rows from data row top() on that the view has room for (view row r is grid
// row r + fixedRows + top()), and moves the window as the view scrolls. Qt's views keep an
// entry per row and go over all of them at a reset, a layout or a scroll to the end; over
// the tens of millions of rows of a report of every year that is a pause of a quarter of a
// second and hundreds of megabytes, while a window costs what the screen shows.
class StringGridItemModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit StringGridItemModel(StringGrid* grid, QObject* parent = nullptr);

    // More data rows than this are shown through a window (a reset if that changes now).
    static constexpr int defaultWindowedFrom = 100000;
    int windowedFrom() const { return m_windowedFrom; }
    void setWindowedFrom(int rows);
    bool isWindowed() const { return m_windowed; }
    // The data rows of the grid, whatever the window.
    int dataRows() const;
    // The first data row in the window (0 when not windowed), and the rows it holds at most.
    int top() const { return m_windowed ? m_top : 0; }
    // Moves the window (clamped to the rows) and sets its size; nothing when not windowed.
    void setWindow(int top, int size);
    // The view row of a grid row; -1 when the row is not in the model (outside the window).
    int viewRow(int gridRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int gridCol(int viewColumn) const;
    int gridRow(int viewRow) const;

  signals:
    // Around a move or resize of the window: the rows the view holds stand for other grid
    // rows afterwards (what it reports in between is no doing of the user's).
    void windowAboutToMove();
    void windowMoved();

  private:
    bool wantsWindow(int dataRows) const { return dataRows > m_windowedFrom; }
    // Sets the window's rows and announces the change; top clamped to the rows.
    void showWindow(int top);

    QPointer<StringGrid> m_grid;
    int m_windowedFrom = defaultWindowedFrom;
    bool m_windowed = false;
    bool m_switching = false;  // a change of rows that turns the window on or off: a reset
    int m_top = 0;
    int m_count = 0;        // rows in the window
    int m_windowSize = 64;  // rows the window holds at most
};

class StringGridView : public QTableView {
    Q_OBJECT
  public:
    // The view owns its grid.
    explicit StringGridView(QWidget* parent = nullptr);
    ~StringGridView() override;

    StringGrid& grid() { return *m_grid; }
    const StringGrid& grid() const { return *m_grid; }

    // Draws the selected row as a frame round it instead of filling it with the selection
    // colour, so that rows a window paints as marked (the rows a command will act on) are
    // never mistaken for the row the cursor is on. Off by default.
    void setSelectionOutlined(bool outlined);
    bool isSelectionOutlined() const { return m_selectionOutlined; }

    // Grids of more data rows than this are shown through a window of rows (see
    // StringGridItemModel); the scroll bar, the keys, clicks and the selection still go over
    // every row of the grid. Tests make it small.
    void setWindowedFrom(int rows) { m_model->setWindowedFrom(rows); }
    // The grid row at a height in the viewport; -1 below the last row.
    int gridRowAt(int y) const;

    // Asked by an input method: a view whose current cell is in a column that takes keys as
    // typed says it takes no input method, so that the first key typed over such a cell
    // opens its editor as typed (a quantity of 3, not the zhuyin chewing makes of 3).
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  signals:
    // A click or double click on a data cell, in grid coordinates.
    void cellClicked(int col, int row);
    void cellDoubleClicked(int col, int row);

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

  private:
    // Rows the viewport shows whole (at the default height), at least one.
    int visibleRows() const;
    // Moves the window so that data row row shows as hint asks.
    void showRow(int row, ScrollHint hint);
    void setTop(int top);
    // The scroll bar over every data row, at the window's place.
    void syncScrollBar();
    // The grid's selection as far as the rows in the model hold it.
    void showSelection();
    void applyOptions();
    void applyHeaders();
    void applyColWidth(int col);
    void applyRowHeights();
    void applySelection();
    void takeSelection();

    StringGrid* m_grid;
    StringGridItemModel* m_model;
    bool m_syncing = false;
    bool m_scrolling = false;  // the scroll bar set by the view itself, not by the user
    bool m_layingOut = false;
    bool m_selectionOutlined = false;
};
