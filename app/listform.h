// The list window "列表" (application layer): a grid that the calling window fills, under a
// title and a subtitle, that prints through the print preview and, when asked, closes with
// OK on a click on a data row. The caller sets the caption, title, subTtitle, the grid,
// lastTextCol and pickOnClick, may hide actionPanel, shows the window modally and, on OK,
// reads the grid's selected row.
#pragma once

#include "ui/action.h"
#include "ui/form.h"
#include "ui/stringgrid.h"

class QLabel;
class QPushButton;
class QWidget;
class StringGridView;

class TListForm : public Form {
    Q_OBJECT
  public:
    explicit TListForm(QWidget* owner);

    QWidget* actionPanel;
    QLabel* title;      // "Title:"; the second printed header line
    QLabel* subTtitle;  // empty; the third printed header line
    QPushButton* closeButton;
    QPushButton* printButton;
    Action* closeAction;  // "關閉 Esc": Cancel
    Action* printAction;  // "列印 F11"
    // One column, one row, no fixed rows or columns until the caller shapes it.
    StringGrid* grid;
    StringGridView* gridView;

    // Columns after this one are right-aligned, on screen and in print; -1: none.
    int lastTextCol = -1;
    // A click on a data row closes the window with OK, that row selected.
    bool pickOnClick = false;

    void closeActionExecute();
    // The print preview (gridreport.h): the caption, title and subtitle as the header lines,
    // the grid from (50, 150) px, landscape when its columns add up to more than 701 px.
    // Nothing while actionPanel is hidden (a picker).
    void printActionExecute();
    // A click on the cell (col, row) of the grid.
    void gridClick(int col, int row);

  protected:
    void FormShow() override;
};
