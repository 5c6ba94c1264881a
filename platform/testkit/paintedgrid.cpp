// The painting recorder of the grid view (platform test kit).
#include "paintedgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <algorithm>

#include "ui/stringgridview.h"

namespace {

class RecordingStyle : public QProxyStyle {
  public:
    RecordingStyle(PaintedGrid& painted, int fixedRows)
        : QProxyStyle(), m_painted(painted), m_fixedRows(fixedRows) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_HeaderLabel) {
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
                header && header->orientation == Qt::Horizontal && option->rect.width() > 2) {
                m_painted.headings << header->text;
                m_painted.headingRects << option->rect;
                int widest = 0;
                for (const QString& line : header->text.split(QLatin1Char('\n')))
                    widest = std::max(widest, option->fontMetrics.horizontalAdvance(line));
                if (widest > option->rect.width()) m_painted.clippedHeadings << header->text;
            }
        } else if (element == CE_ItemViewItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                m_painted.cells << item->text;
                const bool selected = item->state & State_Selected;
                if (selected) m_painted.selectedCells << item->text;
                m_painted.cellRows << item->index.row() + m_fixedRows;
                m_painted.cellSelected << selected;
                m_painted.cellFills << (item->backgroundBrush.style() == Qt::NoBrush
                                            ? QColor()
                                            : item->backgroundBrush.color());
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // The panel under a selected row's cells, which styles fill with the selection colour
    // before the cells are drawn.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelItemViewRow && (option->state & State_Selected) &&
            styleHint(SH_ItemView_ShowDecorationSelected, option, widget))
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
                item && item->index.isValid() && item->palette.brush(QPalette::Highlight).color().alpha() > 0 &&
                item->palette.brush(QPalette::Highlight).style() != Qt::NoBrush)
                m_painted.filledRowPanels << item->index.row() + m_fixedRows;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

  private:
    PaintedGrid& m_painted;
    int m_fixedRows;  // view row r is grid row r + fixedRows
};

// The style a widget had before the recording one, and how to give it back. Under a style
// sheet (the window's or one of its parents') Qt wraps whatever style is set in a style
// sheet style of the widget's own and hands that down to the children; putting back the
// wrapper the widget had would leave the children on wrappers of the recording style, which
// is gone once paintGrid returns. A widget that had no style set on it therefore goes back
// to none, which hands the restored style down to its children again.
class StyleOf {
  public:
    explicit StyleOf(QWidget& widget)
        : m_own(widget.testAttribute(Qt::WA_SetStyle) &&
                        !widget.style()->inherits("QStyleSheetStyle")
                    ? widget.style()
                    : nullptr) {}
    void restore(QWidget& widget) const { widget.setStyle(m_own); }

  private:
    QPointer<QStyle> m_own;
};

}  // namespace

QStringList shownHeadings(const StringGridView& view) {
    const StringGrid& grid = view.grid();
    QStringList headings;
    for (int col = grid.fixedCols(); col < grid.colCount(); ++col) {
        if (grid.colWidth(col) <= 2) continue;
        QStringList lines;
        for (int row = 0; row < grid.fixedRows(); ++row) lines << grid.cell(col, row);
        headings << lines.join(QLatin1Char('\n'));
    }
    return headings;
}

PaintedGrid paintGrid(StringGridView& view) {
    PaintedGrid painted;
    QWidget* window = view.window();
    const bool wasVisible = window->isVisible();
    if (!wasVisible) window->show();
    QApplication::processEvents();

    RecordingStyle viewStyle(painted, view.grid().fixedRows());
    RecordingStyle headerStyle(painted, view.grid().fixedRows());
    QHeaderView* header = view.horizontalHeader();
    const StyleOf viewWas(view);
    const StyleOf headerWas(*header);
    view.setStyle(&viewStyle);
    header->setStyle(&headerStyle);
    // Heading labels are drawn section by section from the left; the sections the header
    // shows decide the order.
    window->grab();
    // The header first: restoring the view hands its style down to the children that
    // inherit it, the header among them once it has no style of its own.
    headerWas.restore(*header);
    viewWas.restore(view);

    // Sort the labels by where they were drawn.
    std::vector<int> order(std::size_t(painted.headings.size()));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return painted.headingRects[a].x() < painted.headingRects[b].x();
    });
    PaintedGrid sorted = painted;
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted.headings[qsizetype(i)] = painted.headings[order[i]];
        sorted.headingRects[qsizetype(i)] = painted.headingRects[order[i]];
    }
    if (!wasVisible) window->hide();
    return sorted;
}
