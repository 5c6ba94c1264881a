// Parts every layout window shares (see layoutparts.h).
#include "array.h"

#include "layoutparts.h"

#include <QBuffer>
#include <QComboBox>
#include <QGridLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "printdocument.h"
#include "printoutput.h"
#include "printpreview.h"
#include "shareddialogs.h"
#include "ui/filedialogs.h"

// Each load clears changed. stored tells whether the record's bytes form a LOGFONT, and those
// bytes are kept for store; without one, the window shows fallback and the slot counts as never
// stored.
void LayoutFont::load(const dbArray<signed char>& record, int32_t colorValue,
                      const QFont& fallback) {
    changed = false;
    colorRef = static_cast<COLORREF>(colorValue);
    const std::optional<LOGFONT> logFont = LOGFONT::fromBytes(record.elements(), record.length());
    stored = logFont.has_value();
    if (logFont) {
        bytes = logFont->toBytes();
        qtFont = fontFromLogFont(*logFont);
    } else {
        qtFont = fallback;
    }
}

void LayoutFont::store(dbArray<signed char>& record, int32_t& colorValue) {
    // Bytes are re-encoded only when there were none or a font was chosen; otherwise the loaded
    // bytes go back unchanged. A re-encode starts from the stored LOGFONT as its base.
    if (!stored || changed) {
        LOGFONT base;
        if (stored) base = *LOGFONT::fromBytes(bytes.data(), bytes.size());
        bytes = logFontFromFont(qtFont, base).toBytes();
        stored = true;
        changed = false;
    }
    record.assign(reinterpret_cast<const signed char*>(bytes.data()), bytes.size());
    // The colour is written back as it was loaded; choose never alters it.
    colorValue = static_cast<int32_t>(colorRef);
}

void LayoutFont::choose(const QFont& chosen) {
    qtFont = chosen;
    changed = true;
}

QImage logoFromRecord(const dbArray<signed char>& image) {
    QImage picture;
    // An empty array gives a null image; data is read as JPEG only.
    if (image.length() > 0)
        picture.loadFromData(reinterpret_cast<const uchar*>(image.elements()),
                             static_cast<int>(image.length()), "JPEG");
    return picture;
}

void storeLogo(const QImage& logo, dbArray<signed char>& image) {
    QByteArray jpeg;
    if (!logo.isNull()) {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "JPEG");
    }
    // A null logo, or one the JPEG writer produced no bytes for, clears the stored image.
    if (jpeg.isEmpty())
        image.clear();
    else
        image.assign(reinterpret_cast<const signed char*>(jpeg.constData()),
                     static_cast<size_t>(jpeg.size()));
}

bool chooseLayoutFont(QWidget* owner, LayoutFont& slot) {
    FontDialog dialog(owner);
    dialog.Font = slot.font();
    // A cancelled dialog leaves the slot and its changed flag as they were.
    if (!dialog.Execute()) return false;
    slot.choose(dialog.Font);
    return true;
}

std::optional<QImage> chooseLogoFile(QWidget* owner) {
    FileDialog dialog(owner, FileDialog::open);
    dialog.setFilter(QStringLiteral("JPeg Image (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp"));
    if (!dialog.Execute()) return std::nullopt;
    const QString file = dialog.FileName;
    // The format comes from the last four characters, in any case: "logo.Jpg" gives JPEG, while
    // "logo.jpeg" ends in "JPEG", matches neither, and returns nothing without a message.
    const QString ending = file.right(4).toUpper();
    const char* format = ending == QLatin1String(".BMP")   ? "BMP"
                         : ending == QLatin1String(".JPG") ? "JPEG"
                                                           : nullptr;
    if (!format) return std::nullopt;
    QImage picture;
    if (picture.load(file, format)) return picture;
    showMessageBox(QStringLiteral("無法讀取圖案檔案 %1.").arg(file), owner);
    return std::nullopt;
}

void LayoutPrinter::attach(QComboBox* box) {
    list = box;
    PagePrinter& printers = pagePrinter();
    const QStringList names = printers.printerNames();
    // loading keeps the change signal from overwriting chosen while the list is filled and set by
    // code. With no printers the list stays empty and chosen is empty.
    loading = true;
    if (!names.isEmpty()) {
        box->addItems(names);
        systemDefault = printers.defaultPrinterName();
        // The system default printer is selected when it is found; otherwise findText gives -1,
        // which leaves nothing selected.
        box->setCurrentIndex(
            box->findText(systemDefault, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    chosen = box->currentText();
    loading = false;
    // The follower object is the connection's context, so the connection ends when the
    // LayoutPrinter drops it.
    follower = std::make_unique<QObject>();
    QObject::connect(box, &QComboBox::currentIndexChanged, follower.get(), [this] {
        if (!loading) chosen = list->currentText();
    });
}

void LayoutPrinter::load(const char* storedName, int32_t storedIndex) {
    QString name = QString::fromUtf8(storedName ? storedName : "");
    // A stored name wins; the stored index is used only when the name is empty and the index lies
    // within the list.
    if (name.isEmpty() && storedIndex >= 0 && storedIndex < list->count())
        name = list->itemText(storedIndex);
    loading = true;
    list->setCurrentIndex(
        name.isEmpty() ? -1 : list->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    loading = false;
    // chosen keeps the name even when the list does not have it, so a printer missing on this
    // machine is still stored back, and index() reports -1.
    chosen = name;
}

int LayoutPrinter::index() const {
    // The result is -1 both when nothing is chosen and when the chosen name is not in the list.
    return chosen.isEmpty() ? -1
                            : list->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

bool printLayoutPages(PrintPreview& preview, const LayoutPrinter& printer,
                      const QString& setupWindow, QWidget* owner) {
    QString failure;
    // An empty name means no printer can be used, and failure then holds the message shown; the
    // last argument is the text for when no printer is chosen, naming setupWindow.
    const QString name = findPrinter(
        printer.name(), failure,
        QStringLiteral("沒有選擇列印機. 請在 系統設定 → 收據 → %1 選擇列印機.").arg(setupWindow));
    if (name.isEmpty()) {
        showMessageBox(failure, owner);
        return false;
    }
    preview.setPrinterName(name);
    // print() returns empty text on success, or else the message to show.
    failure = preview.print();
    if (failure.isEmpty()) return true;
    showMessageBox(failure, owner);
    return false;
}

QVBoxLayout* tightGroupColumn(QWidget* panel, std::initializer_list<QGridLayout*> groupLines) {
    for (QGridLayout* lines : groupLines) {
        // Every given group grid gets the same tight spacing and margins; the column is installed
        // as panel's layout and returned for the caller to fill.
        lines->setVerticalSpacing(2);
        lines->setContentsMargins(6, 2, 6, 2);
    }
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    return column;
}

namespace {

// The font of canvas at the size that makes text fit width on one line, kept between smallest
// times its size and its size. The measure leaves a little room, so that a printer's own
// metrics never push the last character over the edge.
void shrinkFontToWidth(PrintCanvas& canvas, const QString& text, double width, double smallest) {
    // Only 97% of width counts as room. Example: width 100 gives room 97, and a 150-wide text at
    // 10 points scales by 97/150 to about 6.47 points; a 300-wide text would need 0.32, stops at
    // smallest 0.5 (5 points) and is still too wide.
    const double room = width * 0.97;
    const double wide = canvas.textWidth(text);
    if (text.isEmpty() || wide <= room || room <= 0) return;
    const double points = canvas.font().pointSizeF();
    canvas.setFontSize(points * std::max(smallest, room / wide));
}

}  // namespace

void shrinkToOneLine(PrintCanvas& canvas, const QString& text, double width) {
    if (canvas.textWidth(text) <= width * 0.97) return;
    // Written wrapped, a text with a place to break takes further lines; one that has none
    // stays one line that runs over the edge.
    if (canvas.wrappedTextHeight(text, width) > canvas.textHeight(text) * 1.5) return;
    shrinkFontToWidth(canvas, text, width, 0.5);
}

QString fitLineInBox(PrintCanvas& canvas, const QString& text, const QRectF& box) {
    // The font first shrinks to no less than two thirds of its size; if the text still does not
    // fit, it is cut.
    shrinkFontToWidth(canvas, text, box.width(), 2.0 / 3);
    const double room = box.width() * 0.97;
    if (canvas.textWidth(text) <= room) return text;
    const QString more = QStringLiteral("…");
    // A binary search finds the longest prefix that fits with the ellipsis: kept always fits (or
    // is 0) and over does not, until the two are one apart. Example: with 10 characters, 5 is
    // tried first, then 7 or 2.
    qsizetype kept = 0, over = text.size();
    while (over - kept > 1) {
        const qsizetype middle = (kept + over) / 2;
        if (canvas.textWidth(text.left(middle) + more) <= room)
            kept = middle;
        else
            over = middle;
    }
    // A cut never leaves half of a character made of two UTF-16 units.
    if (kept > 0 && text[kept - 1].isHighSurrogate()) --kept;
    // When not even one character with the ellipsis fits, the result is empty text.
    return kept > 0 ? text.left(kept) + more : QString();
}
