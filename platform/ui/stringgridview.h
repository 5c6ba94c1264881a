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

// The grid as a Qt item model: view row r is grid row r + fixedRows, view column c is grid
// column c + fixedCols.
class StringGridItemModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit StringGridItemModel(StringGrid* grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int gridCol(int viewColumn) const;
    int gridRow(int viewRow) const;

  private:
    QPointer<StringGrid> m_grid;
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

  signals:
    // A click or double click on a data cell, in grid coordinates.
    void cellClicked(int col, int row);
    void cellDoubleClicked(int col, int row);

  private:
    void applyOptions();
    void applyHeaders();
    void applyColWidth(int col);
    void applyRowHeights();
    void applySelection();
    void takeSelection();

    StringGrid* m_grid;
    StringGridItemModel* m_model;
    bool m_syncing = false;
    bool m_selectionOutlined = false;
};
