// The page model and its canvas (see printdocument.h). Text is measured on a reference
// device of 1200 dots per inch without hinting, so the sizes a layout computes in
// millimetres do not depend on the screen it was drawn from and match what the printer and
// the PDF writer render.
#include "printdocument.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

#include "printoutput.h"
#include "printrun.h"

namespace {

// Measuring resolution behind dotsToMm and mmToDots: 1200 dots make 25.4 mm, so a text 600 dots
// wide is 12.7 mm wide.
constexpr double referenceDpi = 1200.0;

// A 1×1 image whose resolution is set to the reference resolution, built once on the first call
// and shared by every later measurement. Font metrics taken on it use its dots per inch instead of
// a screen's.
const QImage& referenceDevice() {
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        // 1200 / 0.0254 is 47244.09 dots per metre; adding 0.5 before truncating rounds it to
        // 47244.
        int dotsPerMeter = static_cast<int>(referenceDpi / 0.0254 + 0.5);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// The font goes through printFont first, so measurements use the same face list and hinting as the
// drawing does.
QFontMetricsF referenceMetrics(const QFont& font) {
    return QFontMetricsF(printFont(font), &referenceDevice());
}

double dotsToMm(double dots) { return dots * 25.4 / referenceDpi; }
double mmToDots(double mm) { return mm * referenceDpi / 25.4; }

// A font whose size was given in pixels (as screen layouts give theirs) is kept in points,
// so the page does not depend on any device's resolution.
QFont inPoints(QFont font) {
    // Only a font sized in pixels has a positive pixelSize. Its size is turned into points at 96
    // pixels per inch: 16 px becomes 12 pt. Setting the point size makes the font sized in points
    // from then on.
    if (font.pixelSize() > 0) font.setPointSizeF(font.pixelSize() * 72.0 / 96.0);
    return font;
}

}  // namespace

// Resolves the font in three steps: sizes it in points, appends each of the two Chinese faces the
// family list lacks, and turns hinting off. Without hinting, glyph advances are not snapped to
// device pixels, which is what keeps measured widths the same on every device.
QFont printFont(const QFont& font) {
    QFont resolved = inPoints(font);
    QStringList families = resolved.families();
    // A font given only a family may report an empty family list; the family is put first so the
    // named face still leads.
    if (families.isEmpty()) families << resolved.family();
    for (const char* face : {"Noto Sans CJK TC", "AR PL UMing TW"})
        if (!families.contains(QLatin1String(face))) families << QLatin1String(face);
    resolved.setFamilies(families);
    resolved.setHintingPreference(QFont::PreferNoHinting);
    return resolved;
}

// --- canvas ---

PrintCanvas::PrintCanvas(PrintDocument& document) : document(&document) { startState(); }

// A canvas on a sink leaves document null, and record then never touches a document.
PrintCanvas::PrintCanvas(std::vector<PrintOp>& ops) : sink(&ops) { startState(); }

// Defaults shared by both constructors: 10 pt text, a black square-capped pen one screen pixel
// wide (about 0.26 mm) and a white fill. The text colour starts black from its member initializer.
void PrintCanvas::startState() {
    currentFont = QFont(QStringLiteral("Noto Sans CJK TC"));
    currentFont.setPointSizeF(10);
    currentPen = QPen(QColor(Qt::black), pixelsToMm(1), Qt::SolidLine, Qt::SquareCap,
                      Qt::MiterJoin);
    currentBrush = QBrush(Qt::white);
}

// Copies only the drawing state; where this canvas records (its document or its sink) stays as it
// was.
void PrintCanvas::takeState(const PrintCanvas& other) {
    currentFont = other.currentFont;
    currentFontColor = other.currentFontColor;
    currentPen = other.currentPen;
    currentBrush = other.currentBrush;
}

// Unlike setFont, setFontSize sets points directly, and that replaces a pixel size the font had.
void PrintCanvas::setFont(const QFont& font) { currentFont = inPoints(font); }

void PrintCanvas::setFontSize(double points) { currentFont.setPointSizeF(points); }

// A sink wins over the document. Recording into a sink calls no touched, so drawing a made page
// announces no change. Drawing on the document always goes onto the last page, and touched then
// drops a stale cached copy of that page and announces the change.
void PrintCanvas::record(PrintOp op) {
    if (sink) {
        sink->push_back(std::move(op));
        return;
    }
    document->pages.back().ops.push_back(std::move(op));
    document->touched();
}

void PrintCanvas::textOut(double x, double y, const QString& text) {
    PrintOp op;
    op.kind = PrintOpKind::text;
    // The bounds come from the current font at the reference resolution. The height is one line of
    // the font, whatever the text.
    op.rect = QRectF(x, y, textWidth(text), textHeight(text));
    op.text = text;
    op.font = currentFont;
    op.textColor = currentFontColor;
    record(std::move(op));
}

void PrintCanvas::textBox(const QRectF& rect, const QString& text, Qt::Alignment alignment,
                          bool wordWrap) {
    PrintOp op;
    op.kind = PrintOpKind::textBox;
    op.rect = rect;
    op.text = text;
    op.font = currentFont;
    op.textColor = currentFontColor;
    op.alignment = alignment;
    op.wordWrap = wordWrap;
    // The pen and brush go with a text box because the box is outlined and filled as well as
    // written in.
    op.pen = currentPen;
    op.brush = currentBrush;
    record(std::move(op));
}

void PrintCanvas::line(double x1, double y1, double x2, double y2) {
    PrintOp op;
    op.kind = PrintOpKind::line;
    op.line = QLineF(x1, y1, x2, y2);
    // Normalized so a line drawn leftwards or upwards still has positive extent: (10,20)–(5,8)
    // gives a rect at (5,8) of 5 × 12 mm.
    op.rect = QRectF(op.line.p1(), op.line.p2()).normalized();
    op.pen = currentPen;
    record(std::move(op));
}

void PrintCanvas::rectangle(const QRectF& rect) {
    PrintOp op;
    op.kind = PrintOpKind::rectangle;
    op.rect = rect;
    op.pen = currentPen;
    op.brush = currentBrush;
    record(std::move(op));
}

void PrintCanvas::ellipse(const QRectF& rect) {
    PrintOp op;
    op.kind = PrintOpKind::ellipse;
    op.rect = rect;
    op.pen = currentPen;
    op.brush = currentBrush;
    record(std::move(op));
}

void PrintCanvas::drawPicture(double x, double y, const QImage& picture, double scale) {
    // A null image records nothing at all.
    if (picture.isNull()) return;
    PrintOp op;
    op.kind = PrintOpKind::picture;
    // A 96-pixel-wide picture is 25.4 mm wide at scale 1 and 12.7 mm at scale 0.5.
    op.rect = QRectF(x, y, pixelsToMm(picture.width()) * scale,
                     pixelsToMm(picture.height()) * scale);
    op.picture = picture;
    record(std::move(op));
}

double PrintCanvas::textWidth(const QString& text) const {
    return dotsToMm(referenceMetrics(currentFont).horizontalAdvance(text));
}

double PrintCanvas::textHeight(const QString& text) const {
    // The text is not consulted: every line in a font has the same height, the empty text
    // included.
    return dotsToMm(referenceMetrics(currentFont).height());
}

double PrintCanvas::wrappedTextHeight(const QString& text, double width) const {
    // Builds a fresh TextMeasure each call; a pass over many texts keeps one TextMeasure instead.
    return TextMeasure(currentFont).wrappedHeight(text, width);
}

TextMeasure::TextMeasure(const QFont& font) : metrics(referenceMetrics(inPoints(font))) {}

double TextMeasure::wrappedHeight(const QString& text, double width) const {
    // The width becomes dots (50 mm is about 2362 dots), and a height of 1e9 dots leaves the wrap
    // unbounded downwards, so the returned bounds hold the whole wrapped text.
    QRectF bounds = metrics.boundingRect(QRectF(0, 0, mmToDots(width), 1e9),
                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return dotsToMm(bounds.height());
}

// --- document ---

PrintDocument::PrintDocument()
    : pages(1),
      pageStarts{0},
      drawingCanvas(std::make_unique<PrintCanvas>(*this)),
      paper(QPageSize::size(QPageSize::A4, QPageSize::Millimeter)) {}

PrintDocument::~PrintDocument() = default;

void PrintDocument::setPaper(QPageSize::PageSizeId id) {
    // The paper is stored as it stands in portrait; pageSize applies the orientation.
    paper = QPageSize::size(id, QPageSize::Millimeter);
    touched();
}

void PrintDocument::setCustomPageSize(double width, double height) {
    paper = QSizeF(width, height);
    touched();
}

void PrintDocument::setLandscape(bool landscape) {
    isLandscape = landscape;
    touched();
}

// Landscape swaps the sides: A4's 210 × 297 mm becomes 297 × 210 mm.
QSizeF PrintDocument::pageSize() const { return isLandscape ? paper.transposed() : paper; }

void PrintDocument::setMargins(const QMarginsF& margins) {
    pageMargins = margins;
    touched();
}

void PrintDocument::setFooter(const PrintFooter& footer) {
    pageFooter = footer;
    // Resolved once here, so footerHeight measures and operations draws the same font.
    pageFooter.font = printFont(footer.font);
    touched();
}

double PrintDocument::footerHeight() const {
    if (pageFooter.text.isEmpty()) return 0;
    return dotsToMm(referenceMetrics(pageFooter.font).height());
}

void PrintDocument::clear() {
    // Resets entries, page starts, the total, the makers and the cache of made pages together,
    // since entryOf and pageOps rely on all of them agreeing. The canvas object is kept, so its
    // state survives.
    pages.assign(1, Page{});
    pageStarts = {0};
    pagesTotal = 1;
    makers.clear();
    madePages.clear();
    touched();
}

void PrintDocument::newPage() {
    appendEntry(Page{});
    touched();
}

void PrintDocument::appendEntry(Page page) {
    // An entry starts at the running total before its count is added: with 1 page so far, an entry
    // of 5 starts at page 1 and the total becomes 6.
    pageStarts.push_back(pagesTotal);
    pagesTotal += page.count;
    pages.push_back(std::move(page));
}

std::size_t PrintDocument::entryOf(int page) const {
    // When every entry holds one page, the entry index equals the page index. Otherwise
    // upper_bound finds the first entry starting after the page, and the entry before it holds the
    // page: starts {0,1,6} and page 3 give entry 1.
    if (pages.size() == std::size_t(pagesTotal)) return std::size_t(page);
    return std::size_t(std::upper_bound(pageStarts.begin(), pageStarts.end(), page) -
                       pageStarts.begin() - 1);
}

void PrintDocument::addMadePages(std::shared_ptr<const PageMaker> maker, int count) {
    // A null maker or a count below 1 adds nothing.
    if (!maker || count <= 0) return;
    makers.push_back(std::move(maker));
    const auto index = static_cast<int32_t>(makers.size() - 1);
    Page& first = pages.back();
    first.maker = index;
    // Ops drawn so far stay before the maker's part, and ops drawn later on this page follow it.
    first.madeAt = static_cast<uint32_t>(first.ops.size());
    // With 5 made pages and the last page at index 2, the middle entry starts at page 3 with maker
    // pages 1 to 3. The final single entry starts at page 6 with maker page 4 and is where the
    // canvas draws next, leaving 7 pages. Fields in order are ops, maker, madePage, madeAt, count.
    if (count > 2) appendEntry(Page{{}, index, 1, 0, count - 2});
    if (count > 1) appendEntry(Page{{}, index, count - 1, 0, 1});
    madePages.clear();
    touched();
}

const std::vector<PrintOp>& PrintDocument::pageOps(int page) const {
    // Throws std::out_of_range for any index outside 0 to pageCount() − 1.
    if (page < 0 || page >= pageCount()) throw std::out_of_range("PrintDocument: no such page");
    const std::size_t entry = entryOf(page);
    const Page& kept = pages[entry];
    if (kept.maker < 0) return kept.ops;
    for (auto it = madePages.begin(); it != madePages.end(); ++it)
        if (it->page == page) {
            // A cache hit moves to the front without copying its ops, so the least recently asked
            // page is the one dropped first.
            madePages.splice(madePages.begin(), madePages, it);
            return madePages.front().ops;
        }
    // What was drawn before the maker's part, the maker's part, what was drawn after it.
    std::vector<PrintOp> ops(kept.ops.begin(), kept.ops.begin() + kept.madeAt);
    PrintCanvas canvas(ops);
    // The maker's page is the entry's first maker page plus the offset inside the entry: an entry
    // starting at page 3 with madePage 1 gives maker page 3 for page 5.
    makers[std::size_t(kept.maker)]->drawPage(kept.madePage + (page - pageStarts[entry]), canvas);
    ops.insert(ops.end(), kept.ops.begin() + kept.madeAt, kept.ops.end());
    madePages.push_front({page, std::move(ops)});
    if (madePages.size() > madePagesKept) madePages.pop_back();
    // The reference lives in a list node and stays valid until that node is evicted or dropped by
    // touched, addMadePages or clear.
    return madePages.front().ops;
}

std::vector<PrintOp> PrintDocument::operations(int page) const {
    // A copy, so adding the footer leaves the stored or cached page untouched.
    std::vector<PrintOp> ops = pageOps(page);
    if (!pageFooter.text.isEmpty()) {
        QString text = pageFooter.text;
        text.replace(QLatin1String("{NUMPAGES}"), QString::number(pageCount()));
        // Page numbers are shown counting from 1.
        text.replace(QLatin1String("{PAGE}"), QString::number(page + 1));
        QFontMetricsF metrics = referenceMetrics(pageFooter.font);
        double width = dotsToMm(metrics.horizontalAdvance(text));
        double height = dotsToMm(metrics.height());
        double left = pageMargins.left();
        double right = pageWidth() - pageMargins.right();
        PrintOp op;
        op.kind = PrintOpKind::text;
        // Centred between the side margins and resting on the bottom margin: a 210 mm page with 10
        // mm margins and a 30 mm footer puts it at x = 10 + (190 − 30) / 2 = 90.
        op.rect = QRectF(left + (right - left - width) / 2,
                         pageHeight() - pageMargins.bottom() - height, width, height);
        op.text = text;
        op.font = pageFooter.font;
        op.textColor = pageFooter.color;
        ops.push_back(std::move(op));
    }
    return ops;
}

QStringList PrintDocument::pageTexts(int page) const {
    QStringList texts;
    // Reads pageOps, so the footer's text is never among these.
    for (const PrintOp& op : pageOps(page))
        if (op.kind == PrintOpKind::text || op.kind == PrintOpKind::textBox) texts << op.text;
    return texts;
}

void PrintDocument::beginUpdate() { ++updateDepth; }

void PrintDocument::endUpdate() {
    // An endUpdate with no matching beginUpdate is ignored. Only the outermost endUpdate
    // announces, and only if something changed.
    if (updateDepth == 0) return;
    if (--updateDepth == 0 && changedInUpdate) {
        changedInUpdate = false;
        changed();
    }
}

void PrintDocument::touched() {
    // A made page that was drawn on since it was made is made again when asked for.
    if (!madePages.empty() && pages.back().maker >= 0) {
        const int last = pageCount() - 1;
        madePages.remove_if([last](const MadePage& made) { return made.page == last; });
    }
    if (updateDepth > 0)
        changedInUpdate = true;
    else
        changed();
}

QString PrintDocument::print(int first, int last) const {
    QString name = namedPrinter;
    if (name.isEmpty()) {
        // The index is looked up in the printer list each time print is called.
        const QStringList names = pagePrinter().printerNames();
        // No printer at that place: the printer's own word on it.
        if (printer < 0 || printer >= names.size())
            return pagePrinter().print(*this, printer, first, last);
        name = names[printer];
    }
    // printPages returns a result whose message is empty when every page was taken.
    return printPages(*this, name, first, last).message();
}
