// Printed pages of the platform layer: a document of pages measured in millimetres from the
// top-left corner of the sheet, and the canvas that draws on it. Every page is kept as the
// list of what was drawn on it (text, text boxes, lines, rectangles, ellipses, pictures),
// each with its position in millimetres, so that tests read what a window drew and where,
// and so that one recording is replayed at any resolution: on the screen at a zoom, on a
// printer, into a PDF (printoutput.h).
//
// Grid layouts give their sizes in screen pixels of 1/96 inch; pixelsToMm and mmToPixels
// convert. Font sizes are points, so a 12 pt text is 12/72 inch high on every device.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLineF>
#include <QMarginsF>
#include <QPageSize>
#include <QPen>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

inline double pixelsToMm(double px) { return px * 25.4 / 96.0; }
inline double mmToPixels(double mm) { return mm * 96.0 / 25.4; }

enum class PrintOpKind { text, textBox, line, rectangle, ellipse, picture };

// One drawing operation as recorded on a page. Positions are millimetres from the sheet's
// top-left corner; pen widths are millimetres too.
struct PrintOp {
    PrintOpKind kind = PrintOpKind::text;
    // text: the bounds of the text, its top-left corner where it was written; textBox,
    // rectangle, ellipse: the shape; picture: the area the picture fills.
    QRectF rect;
    QLineF line;  // line only
    QString text;
    QFont font;  // size in points
    QColor textColor;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;  // textBox
    bool wordWrap = false;                                   // textBox
    QPen pen;      // line, and the outline of textBox, rectangle and ellipse
    QBrush brush;  // the fill of textBox, rectangle and ellipse
    QImage picture;
};

// A centred caption at the foot of every page. "{PAGE}" stands for the page's number and
// "{NUMPAGES}" for the page count when the page is shown or printed.
struct PrintFooter {
    QString text;  // empty: no footer
    QFont font;
    QColor color = Qt::black;
};

class PrintDocument;
class PrintCanvas;

// Measures text in one font as the canvas does (in millimetres, the same on every device),
// for a pass over many texts in the same font.
class TextMeasure {
  public:
    explicit TextMeasure(const QFont& font);
    // The height text takes when wrapped into width millimetres.
    double wrappedHeight(const QString& text, double width) const;

  private:
    QFontMetricsF metrics;
};

// Pages whose drawing is made each time they are shown or printed instead of kept: a grid of
// millions of rows keeps where each of its pages begins, not what is drawn on them.
class PageMaker {
  public:
    virtual ~PageMaker() = default;
    // Draws the maker's page of index page (from 0) on canvas.
    virtual void drawPage(int page, PrintCanvas& canvas) const = 0;
};

// Draws on the last page of its document, or into a list of operations of its own. The state
// (font, text colour, pen, brush) stays as set until it is set again; the grid printer leaves
// its last cell's state behind.
class PrintCanvas {
  public:
    explicit PrintCanvas(PrintDocument& document);
    // A canvas that records into ops instead: a made page is drawn through one.
    explicit PrintCanvas(std::vector<PrintOp>& ops);

    // Takes over other's font, text colour, pen and brush.
    void takeState(const PrintCanvas& other);

    // A font given in pixels is taken as pixels of 1/96 inch and kept in points.
    void setFont(const QFont& font);
    const QFont& font() const { return currentFont; }
    void setFontSize(double points);
    void setFontColor(const QColor& color) { currentFontColor = color; }
    const QColor& fontColor() const { return currentFontColor; }
    void setPen(const QPen& pen) { currentPen = pen; }
    const QPen& pen() const { return currentPen; }
    void setPenColor(const QColor& color) { currentPen.setColor(color); }
    void setBrush(const QBrush& brush) { currentBrush = brush; }
    const QBrush& brush() const { return currentBrush; }

    // Writes one line of text with its top-left corner at (x, y); no background.
    void textOut(double x, double y, const QString& text);
    // Fills rect with the brush, outlines it with the pen and writes text inside it, aligned
    // as asked and wrapped at word breaks (and between Chinese characters) when wordWrap is
    // set. Text that does not fit is cut at the box.
    void textBox(const QRectF& rect, const QString& text,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, bool wordWrap = true);
    void line(double x1, double y1, double x2, double y2);
    void rectangle(const QRectF& rect);
    void ellipse(const QRectF& rect);
    // A picture's natural size is its pixels at 96 per inch, times scale.
    void drawPicture(double x, double y, const QImage& picture, double scale = 1.0);

    // Sizes of text in the current font, in millimetres, the same on every device.
    double textWidth(const QString& text) const;
    double textHeight(const QString& text) const;
    // The height text takes when wrapped into width millimetres.
    double wrappedTextHeight(const QString& text, double width) const;

  private:
    void startState();
    void record(PrintOp op);

    PrintDocument* document = nullptr;
    std::vector<PrintOp>* sink = nullptr;
    QFont currentFont;
    QColor currentFontColor = Qt::black;
    QPen currentPen;
    QBrush currentBrush;
};

// Pages of one size and orientation, with margins, a footer and the printer they go to.
// A document starts with one empty portrait A4 page, margins of 10 mm and no footer.
class PrintDocument {
  public:
    PrintDocument();
    virtual ~PrintDocument();
    PrintDocument(const PrintDocument&) = delete;
    PrintDocument& operator=(const PrintDocument&) = delete;

    // Paper as it stands in portrait; the orientation turns it.
    void setPaper(QPageSize::PageSizeId paper);
    void setCustomPageSize(double width, double height);
    QSizeF paperSize() const { return paper; }
    void setLandscape(bool landscape);
    bool landscape() const { return isLandscape; }
    // The sheet as drawn on: the paper turned by the orientation.
    QSizeF pageSize() const;
    double pageWidth() const { return pageSize().width(); }
    double pageHeight() const { return pageSize().height(); }

    void setMargins(const QMarginsF& margins);
    const QMarginsF& margins() const { return pageMargins; }

    void setFooter(const PrintFooter& footer);
    const PrintFooter& footer() const { return pageFooter; }
    // The footer's height in millimetres; 0 without one. It stands on the bottom margin.
    double footerHeight() const;

    // Drops every page and leaves one empty page; the canvas keeps its state.
    void clear();
    // Adds an empty page after the last one; the canvas draws on it from now on.
    void newPage();
    // Adds count pages drawn by maker when they are shown or printed: the maker's page 0 is
    // the current last page, drawn after what is already on it, and the others follow it.
    // The canvas goes on drawing on the last of them, after the maker's drawing.
    void addMadePages(std::shared_ptr<const PageMaker> maker, int count);
    int pageCount() const { return pagesTotal; }
    PrintCanvas& canvas() { return *drawingCanvas; }

    // What was drawn on the page of index page (from 0). The list of a made page is kept
    // while a few other made pages are asked for.
    const std::vector<PrintOp>& pageOps(int page) const;
    // The same followed by the footer with its page number and count filled in: everything
    // that shows on the page.
    std::vector<PrintOp> operations(int page) const;
    // Every text drawn on a page (text and text boxes), in drawing order; for tests.
    QStringList pageTexts(int page) const;

    // Changes between beginUpdate and the matching endUpdate are announced once, at the end.
    void beginUpdate();
    void endUpdate();

    // The printer used by print: an index into pagePrinter().printerNames(); -1 none.
    void setPrinterIndex(int index) { printer = index; }
    int printerIndex() const { return printer; }
    // A printer of the system's list by its name, used by print in place of the index while
    // it is not empty: a printer added or removed since the name was chosen does not change
    // which printer that is.
    void setPrinterName(const QString& name) { namedPrinter = name; }
    const QString& printerName() const { return namedPrinter; }
    void setTitle(const QString& title) { jobTitle = title; }
    const QString& title() const { return jobTitle; }
    // Prints the pages of index first to last (from 0, both included; last -1 means the
    // last page) on the printer named, else on the printer of printerIndex, as a print run
    // (printrun.h): drawn as the printer takes them, 取消 stops it. Returns an empty text
    // when the printer took every page, or else in words for the user what stopped it.
    QString print(int first = 0, int last = -1) const;

  protected:
    // Called after a change of the pages or the page setup, outside any batch update.
    virtual void changed() {}

  private:
    friend class PrintCanvas;
    void touched();

    // A page as the document keeps it: what was drawn on it, and where a maker's drawing
    // goes in that list when the page is made. The made pages between a maker's first and
    // last, on which nothing else is drawn, are kept as one entry of their count, so that a
    // document of a million made pages keeps a few entries.
    struct Page {
        std::vector<PrintOp> ops;
        int32_t maker = -1;  // index in makers; -1: a page drawn only through the canvas
        int32_t madePage = 0;  // the maker's page of the entry's first page
        uint32_t madeAt = 0;
        int32_t count = 1;  // pages of the entry
    };
    // The entry of page, an index into pages.
    std::size_t entryOf(int page) const;
    void appendEntry(Page page);
    struct MadePage {
        int page;
        std::vector<PrintOp> ops;
    };
    static constexpr std::size_t madePagesKept = 8;

    std::vector<Page> pages;
    std::vector<int> pageStarts;  // the first page of each entry of pages
    int pagesTotal = 1;
    std::vector<std::shared_ptr<const PageMaker>> makers;
    mutable std::list<MadePage> madePages;  // the latest asked for first
    std::unique_ptr<PrintCanvas> drawingCanvas;
    QSizeF paper;
    bool isLandscape = false;
    QMarginsF pageMargins{10, 10, 10, 10};
    PrintFooter pageFooter;
    int updateDepth = 0;
    bool changedInUpdate = false;
    int printer = -1;
    QString namedPrinter;
    QString jobTitle;
};

// The font as drawn and measured: the given face first, then the Chinese faces installed
// with the program, so that Traditional Chinese shows in its own shapes whatever face a
// stored layout names ("細明體" and "新細明體" exist only on Windows).
QFont printFont(const QFont& font);
