// The frame of the document layout windows (printing layer). The A4 receipt, the delivery
// note, the purchase-order document and the quotation are each laid out by the user in a
// window of this frame, and the same window is the page engine their documents are drawn
// with: a printing window constructs it without showing it (the constructor loads the
// stored layout), lets it draw a page into GmPreview1, writes its own texts onto the same
// page, lets it print and frees it without closing it, so printing never stores a layout.
//
// The layout lives in the controls, not in a record kept in memory: every drawing reads the
// boxes anew (an edit shows at the next preview), and closing the window writes the boxes
// into the layout record and the table's column widths into ColWidth and commits, so a
// later cancel in another window the settings window opens cannot take the layout back.
//
// A member window derives from DocumentLayoutForm, gives its Design, adds its own controls
// to memberPanel, and supplies its record (loading, storing, the save on close), its sample
// page and its document drawing, built from the common steps below:
//
//   prepareTable(...)        the table's rows and row height, items emptied
//   beginPage()              batch update, custom page, cleared, logo
//   drawTextElements(title)  names, address, foot, title, each when its top is above 0
//   drawTable()              the item table through drawCell, lastRowBottom set
//   endPage()
//
// Units: positions are whole millimetres from the page's top-left corner (the preview's
// margins are 0); the table's column widths and row height are screen pixels of 1/96 inch;
// lastRowBottom is in 1/100 mm. A box that does not hold a number its field takes stops the
// drawing, printing or saving with LayoutInputError (layoutinput.h), which names the box.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QKeyCombination>
#include <QPen>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "layoutparts.h"
#include "printgrid.h"
#include "printpreview.h"
#include "ui/form.h"
#include "ui/logfont.h"
#include "ui/stringgrid.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class Action;
class StringGridView;
struct PageLayout;
class zenkaBuffer;
template <class T>
class dbArray;

// The numbers of the page-layout boxes, read at once so that a box that does not convert
// stops before anything is drawn or stored.
struct PageLayoutNumbers {
    double pageWidth = 0;
    double pageHeight = 0;
    int chineseLeft = 0, chineseTop = 0;
    int englishLeft = 0, englishTop = 0;
    int addressLeft = 0, addressTop = 0;
    int footLeft = 0, footTop = 0;
    int titleLeft = 0, titleTop = 0;
    int tableLeft = 0, tableTop = 0;
    int row = 0;  // item rows per page, 1 to 127
    int tableHeight = 0;
    int imageLeft = 0, imageTop = 0;
};

class DocumentLayoutForm : public Form {
    Q_OBJECT
  public:
    // What one member of the family sets apart from the others.
    struct Design {
        QString caption;  // window caption
        // The item table's design: captions of row 0 and widths in pixels.
        QStringList columnCaptions;
        std::vector<int> columnWidths;
        // ColWidth grid number of the table and the stored column of table column 0 (1 for
        // the tables that mirror the sale-item grids, whose column 0 is a hidden identifier
        // column; 0 for the tables numbered from 0).
        int8_t widthGrid = 0;
        int widthColumnOffset = 1;
        int initialZoom = 60;
        // Command captions and keys; an empty key means none. Every layout window closes with
        // 退出, has 說明, previews with F5 and prints with F11.
        QString previewCaption, previewButtonCaption;
        QString printCaption, printButtonCaption;
        QString exitCaption = QStringLiteral("退出");
        QString helpCaption = QStringLiteral("說明");
        QKeyCombination previewKey = Qt::Key_F5;
        QKeyCombination printKey = Qt::Key_F11;
        QKeyCombination zoomInKey, zoomOutKey, exitKey, helpKey;
        double logoScale = 0.5;
        // Columns from this one on are right-aligned and vertically centred; the others are
        // left-aligned with textColumnAlignment vertically.
        int firstAmountColumn = 0;
        Qt::Alignment textColumnVertical = Qt::AlignTop;
        // The print routine always takes A4 paper.
        bool alwaysA4 = false;
        // The fill of a fixed caption row; invalid: the grid's own (the button face).
        QColor fixedColor;
    };

    ~DocumentLayoutForm() override;

    // Record to controls and controls to record for the page-layout shape. Storing reads
    // every number first and changes nothing when one does not convert (LayoutInputError);
    // texts go through the window's string pool, valid until the next store. The logo is not
    // stored here (storeLogo of layoutparts.h).
    void loadPageLayout(const PageLayout& record);
    void storePageLayout(PageLayout& record);

    // Draws the sample page; a box that does not convert is reported and stops it. Returns
    // whether the page was drawn.
    virtual bool refreshClick() = 0;
    // Prints what the preview holds on the printer chosen in printer: A4 when the page boxes
    // read exactly "297" (height) and "210" (width), else a paper of the page boxes' size.
    // A printer that did not take the job is reported in a message; returns whether it did.
    bool printPage();

    // The numbers of the boxes (LayoutInputError when one does not convert).
    PageLayoutNumbers readPageNumbers() const;

    // The pages of a document whose lines are source's rows from 1 on (as tableLine reads
    // them): the number of lines each page's table holds, in order. A page takes at most row
    // lines, and fewer where rows grown for long texts would carry the table below the
    // bottom of the layout's table at its own row height, the room the layout gives it
    // (what the document writes under the table and the layout's other blocks stay where
    // the layout put them); never fewer than one. The table is left with the last page.
    // LayoutInputError when a box does not convert.
    std::vector<int> documentPages(const StringGrid& source);

    // For the texts a document writes beside its table. The canvas font: the table font
    // with its style cleared (bold when asked), at points, in the table font's colour.
    void setTableTextFont(bool bold, double points);
    // Writes text on line y so that it ends at x = right: from right minus its width, or
    // minus its width truncated to whole millimetres (which ends it up to 1 mm further right).
    void textEndingAt(double right, double y, const QString& text);
    void textEndingAtWholeMm(double right, double y, const QString& text);

    // Where line `line` (from 0) of a document's remark goes under the foot block, in mm
    // from the page's top: footTop + 4 * (lines of foot + line + 1), below the remark
    // heading.
    double remarkLineTop(int line) const;

    // Set by the last drawing: the table corner in millimetres and the bottom edge of the
    // table's last row in 1/100 mm.
    int tableLeftMm = 0;
    int tableTopMm = 0;
    int lastRowBottom = 0;

    // --- the page-layout boxes ---
    QLineEdit* chinese;
    QLineEdit* chineseLeft;
    QLineEdit* chineseTop;
    QLineEdit* english;
    QLineEdit* englishLeft;
    QLineEdit* englishTop;
    QPlainTextEdit* address;  // one printed line per line
    QLineEdit* addressLeft;
    QLineEdit* addressTop;
    QPlainTextEdit* foot;  // one printed line per line
    QLineEdit* footLeft;
    QLineEdit* footTop;
    QLineEdit* title;
    QLineEdit* titleLeft;
    QLineEdit* titleTop;
    QLabel* image;  // thumbnail of the logo
    QLineEdit* imageLeft;
    QLineEdit* imageTop;
    QLineEdit* pageHeight;
    QLineEdit* pageWidth;
    QComboBox* printer;
    // The chosen printer by its name, the list box above showing it.
    LayoutPrinter printerChoice;
    QLineEdit* tableLeft;
    QLineEdit* tableTop;
    QLineEdit* row;
    QLineEdit* tableHeight;
    // The item table: row 0 the captions, no fixed column; its font and font colour are the
    // table font; the user sizes its columns in tableView.
    StringGrid* table;
    StringGridView* tableView;

    // Font buttons and the logo buttons.
    QPushButton* chineseFont;
    QPushButton* englishFont;
    QPushButton* addressFont;
    QPushButton* footFont;
    QPushButton* titleFont;
    QPushButton* tableFont;
    QPushButton* imageButton;        // "加入圖案"
    QPushButton* deleteImageButton;  // "刪除圖案"

    // Commands and their buttons.
    Action* updateAction;  // preview
    Action* zoomInAction;
    Action* zoomOutAction;
    Action* printAction;
    Action* exitAction;
    Action* helpAction;
    QPushButton* updateButton;
    QPushButton* zoomInButton;   // "大"
    QPushButton* zoomOutButton;  // "小"
    QPushButton* printButton;
    QPushButton* cCancel;  // the exit button
    QPushButton* helpButton;

    PrintPreview* GmPreview1;
    GridPrinter GmGridPrint1;

    // The logo; null without one.
    QImage logo;

    // The fonts of the page-layout elements.
    enum Element { chineseElement, englishElement, addressElement, footElement, titleElement,
                   tableElement };
    const LayoutFont& elementFont(Element element) const { return fonts[element]; }

    // --- handlers ---
    void zoomInClick();
    void zoomOutClick();
    void helpClick();
    // The font dialog on the element's font; the control takes a confirmed font; the sample
    // is drawn again in any case.
    void fontButtonClick(Element element);
    void imageButtonClick();
    void deleteImageButtonClick();

  protected:
    DocumentLayoutForm(QWidget* owner, const Design& design);

    // The member's own controls go here, below the three groups.
    QVBoxLayout* memberPanel;

    // --- common drawing steps ---
    // The table gets itemRows + 1 rows, the item rows emptied, one fixed caption row when
    // fixedCaption, and the default row height of tableHeight.
    void prepareTable(const PageLayoutNumbers& n, bool fixedCaption);
    // A page of a document: prepareTable, then the lines of source from row first on, as
    // many as the page has room for (see documentPages); a page cut short by grown rows
    // ends its table at its last line. Returns the number of lines in the table.
    int fillDocumentTable(const PageLayoutNumbers& n, bool fixedCaption, const StringGrid& source,
                          int first = 1);
    // The table's cells of source's row `row`: columns 1 on of the source as the table's 0
    // on; false when the source has no line there. Members with another mapping override it.
    virtual bool tableLine(const StringGrid& source, int row, QStringList& cells) const;
    // Begins a batch update (when batch), sets the custom page size, clears the preview and
    // draws the logo.
    void beginPage(const PageLayoutNumbers& n, bool batch = true);
    // The names, address block, foot block and title (titleText) that have a top above 0,
    // each in its element's font.
    void drawTextElements(const PageLayoutNumbers& n, const QString& titleText);
    // The memo's lines at (left, top + 4 * i) mm in the element's font.
    void drawLines(Element element, int left, int top, const QStringList& lines);
    // The same in a font of the member's own.
    void drawLines(const LayoutFont& font, int left, int top, const QStringList& lines);
    // Lays the table out at (tableLeft, tableTop) through drawCell; sets tableLeftMm,
    // tableTopMm and lastRowBottom (also when nothing reaches the last row's cell drawing).
    void drawTable(const PageLayoutNumbers& n);
    void endPage();
    // The heading of the document's remark, on the line after the foot block, in the foot
    // font, when the foot is printed.
    void drawRemarkHeading(const PageLayoutNumbers& n, const QString& heading);


    // Cell drawing of the family: the text box, the rules (top of row 0, bottom of row 0 and
    // of the last row, left and right of every cell) and lastRowBottom. Members override it.
    virtual void drawCell(PrintCanvas& canvas, const GridPrintCell& cell);
    // Parts of the cell drawing members reuse.
    void drawCellText(PrintCanvas& canvas, const GridPrintCell& cell);
    // The family's rules in a solid black pen: the top edge on row 0, the bottom edge on
    // row 0 and on the last row, the left and right edges of every cell.
    void drawCellRules(PrintCanvas& canvas, const GridPrintCell& cell);
    void noteLastRow(const GridPrintCell& cell);
    bool isLastTableRow(const GridPrintCell& cell) const;
    // The first and the last column the grid printer prints (width above 0); -1 when none.
    int firstPrintedColumn() const;
    int lastPrintedColumn() const;
    static QPen rulePen();

    // Saving on close: the member stores its record (the close commits). Throws
    // LayoutInputError, with nothing written, when a box does not convert.
    virtual void saveLayout() = 0;
    // The table's widths into the ColWidth rows of its grid that describe its columns.
    void saveColumnWidths();

    // The font dialog on slot's font; true, with slot changed, when a font was confirmed.
    bool chooseFont(LayoutFont& slot);
    // Shows slot's font and colour in control.
    static void showFont(const LayoutFont& slot, QWidget* control);

    // Runs a drawing command; a box that does not convert ends the batch update, is
    // reported, and makes it return false.
    bool guarded(const std::function<void()>& command);

    void FormClose(bool& keepOpen) override;

    const Design design;
    std::unique_ptr<zenkaBuffer> texts;

  private:
    void applyFont(Element element);
    void useTableFont();
    // How many item rows of the filled table go on the page (see documentPages).
    int rowsThatFit(const PageLayoutNumbers& n);
    void setLogo(const QImage& picture);
    // The design widths, then those of ColWidth, or rows for the design widths when the grid
    // has none.
    void applyColumnWidths();

    std::array<LayoutFont, 6> fonts;
    bool inBatch = false;  // beginPage opened a batch update that endPage has not ended
};

// The page-size boxes as the print routine reads them: A4 only for the exact texts "297"
// and "210".
bool isA4PageText(const QString& heightText, const QString& widthText);
