// The print preview of lists and reports (printing layer): "列印報表". A list or report
// window creates it, turns its page to landscape when its grid is wide, writes a report
// header, hands over its grid, shows it modally and frees it. The window pages through the
// printout, zooms, prints a page range on a chosen printer and exports the grid to a
// spreadsheet, comma-separated, HTML or OpenDocument text file.
//
// Report positions are screen pixels of 1/96 inch from the sheet's top-left corner; the
// page's margins are 5 mm and the grid continues 15 mm below the top of every later page.
#pragma once

#include <QImage>
#include <QString>
#include <array>

#include "gridreport.h"
#include "printgrid.h"
#include "printpreview.h"
#include "ui/form.h"
#include "ui/stringgrid.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class TSaveDialog;

class TPrintPreviewForm : public Form {
    Q_OBJECT
  public:
    // The caller owns the window and frees it after use.
    explicit TPrintPreviewForm(QWidget* owner);
    ~TPrintPreviewForm() override;

    // Writes the report header on the current page: title (18 pt) centred at 50 px, the
    // subtitle (14 pt) at 75 px and subtitle2 (12 pt) at 100 px when they are not blank,
    // then a double rule under them.
    void drawReportHeader(const QString& title, const QString& subtitle,
                          const QString& subtitle2);
    // Prints the whole grid from (x, y) px over as many pages as it needs and keeps it for
    // the export. Columns after lastTextCol are right-aligned (-1: none). A column 0
    // narrower than 5 px (the hidden record identifiers) is left out; the grid's fixed row
    // is repeated on every later page. The grid must outlive the window.
    // The pages are drawn when they are shown or printed; only where each begins is kept.
    // Finding that takes a pass over the rows, which for a long grid shows its progress,
    // repaints the windows between its steps and stops on Esc or 取消: then nothing is
    // added to the pages and printGrid returns false.
    bool printGrid(int x, int y, StringGrid& grid, int lastTextCol);
    // Writes lines at 14 pt on the current page, each at (x, top + y) px.
    void writeLines(const std::vector<ReportLine>& lines, int top);
    // Draws the visible child controls of container on the current page, their positions
    // offset by (x, y) px.
    void printControls(QWidget* container, int x, int y);
    // Turns the page to landscape when the widths of all columns of grid, hidden ones
    // included, add up to more than threshold px (each list sets its own, 700 or 701).
    void landscapeAbove(const StringGrid& grid, int threshold);

    // Prints picture at (15 mm, 15 mm), natural size, on the default printer without
    // showing a window. Returns an empty text, or the reason it was not printed.
    static QString printPicture(const QImage& picture, QWidget* owner);

    // After printGrid: the bottom edge of the grid's last row, in px, so that a caller can
    // write below it.
    int lastRowBottom = 0;

    QPushButton* uFirst;
    QPushButton* uPrevious;
    QPushButton* uNext;
    QPushButton* uLast;
    QPushButton* zoomIn;
    QPushButton* zoomOut;
    QComboBox* printer;
    QLineEdit* fromPage;
    QLineEdit* toPage;
    QPushButton* printButton;
    QPushButton* exportButton;
    QPushButton* Button1;
    QStatusBar* StatusBar1;
    // Panel 0: the page count; panel 1: the page shown.
    std::array<QLabel*, 2> StatusBar1Panels;
    PrintPreview* GmPreview1;
    GridPrinter GmGridPrint1;
    StringGrid* eGrid;
    TSaveDialog* SaveDialog2;

    void uFirstClick();
    void uPreviousClick();
    void uNextClick();
    void uLastClick();
    bool fromPageKeyPress(QKeyEvent& event);
    void zoomInClick();
    void zoomOutClick();
    void printButtonClick();
    void exportButtonClick();
    double GmGridPrint1GridNewPage(int page);
    void GmGridPrint1DrawCell(PrintCanvas& canvas, const GridPrintCell& cell);

    // Grids of more rows than this show the progress of their pass (tests lower it).
    static void setProgressAboveRows(long long rows);

  protected:
    void FormShow() override;

  private:
    // printGrid, the grid's pages drawn when shown (as printGrid) or at once (drawNow).
    bool placeGrid(int x, int y, StringGrid& grid, int lastTextColumn, bool drawNow);
    // The pass over the rows of layout, in steps; false when the user stopped it.
    bool layOut(GridLayout& layout);
    void drawReportCell(PrintCanvas& canvas, const GridPrintCell& cell, const StringGrid& grid,
                        int lastTextColumn);

    void showCurrentPage();
    void updateNavigation();

    StringGrid* printedGrid = nullptr;
    int lastTextCol = -1;
    long long lastRowBottomHundredths = 0;  // 1/100 mm, set by the cell drawing
};

// Installs the print preview as the one the list windows of the application layer print
// their grids through (gridreport.h): the caller's protocol of every list print, from the
// landscape test to showing the window. The program does this once at start-up.
void installGridReportPreview();
