// What a grid view put on screen (platform test kit): the window holding the view is painted
// the way it is on a display, through a style that notes the heading labels and the cells it
// draws. A test then reads the heading a user sees, not what the model holds: a header that
// is hidden, squeezed to nothing or never told of its rows paints no label at all.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QStringList>

class StringGridView;

struct PaintedGrid {
    QStringList headings;        // the column header's labels, left to right
    QList<QRect> headingRects;   // where each was drawn, in the header's coordinates
    QStringList clippedHeadings; // labels wider than the room their section gave them
    QStringList cells;           // data cells drawn, row by row
    QStringList selectedCells;   // those of them drawn as selected
    QList<int> cellRows;         // the grid row of each of cells
    QList<bool> cellSelected;    // each of cells drawn as selected
    QList<QColor> cellFills;     // the fill each of cells asked for; invalid for none
    QList<int> filledRowPanels;  // grid rows whose panel under the cells the style filled
                                 // with the selection colour
};

// The headings a grid holds for the columns it shows, left to right: what paintGrid should
// find painted. Hidden columns and the record columns a pixel or two wide, which key a row
// to its record and show nothing, are left out.
QStringList shownHeadings(const StringGridView& view);

// Paints view's window once and reports what the view drew. The window is laid out at its
// current size first (shown, on the offscreen platform).
PaintedGrid paintGrid(StringGridView& view);
