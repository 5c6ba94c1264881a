// Parts every layout window of the printing layer shares: a stored font kept byte for byte,
// and the logo (chosen from a file, kept in a record as JPEG bytes).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "ui/logfont.h"

class PrintCanvas;
class PrintPreview;
class QRectF;
class QString;
class QWidget;
template <class T>
class dbArray;

// The panel of a layout window's groups, laid out tight (the groups' lines too) so that every
// box is in view on a 1024x768 screen: groups go into the returned column of panel.
class QGridLayout;
class QVBoxLayout;
QVBoxLayout* tightGroupColumn(QWidget* panel, std::initializer_list<QGridLayout*> groupLines);

class QComboBox;

// The printer of a layout, remembered by its name: the system's printers in the layout
// window's list box, and the name of the chosen one. The name holds while that printer is
// not in the list (removed, renamed, or the print system not answering): the box then shows
// none, and the layout neither loses its printer nor prints on another in its place.
class LayoutPrinter {
  public:
    // Fills box with the system's printers, the default one chosen, and follows the choice
    // made in it from then on.
    void attach(QComboBox* box);
    // The printer of a record: its name; a file of an older release names none and keeps the
    // printer's index in the list alone, read as the printer at that place now.
    void load(const char* storedName, int32_t storedIndex);
    // The system's default printer, as attach found it.
    void chooseSystemDefault() { load(systemDefault.toUtf8().constData(), -1); }
    // The name to store (empty: none chosen, the system's default prints) and the index that
    // goes beside it (-1 when the printer is not in the list).
    QString name() const { return chosen; }
    int index() const;

  private:
    QComboBox* list = nullptr;
    // The receiver of the box's signal: it goes with this object, whichever of the two the
    // window frees first.
    std::unique_ptr<QObject> follower;
    QString chosen;
    QString systemDefault;
    bool loading = false;
};

// Prints preview's pages on the layout's printer, or on the system's default one while none
// is chosen; with neither, when the chosen printer is gone, or when printing fails, says so
// over owner. setupWindow is the caption of the layout's button on the settings window's 收據
// tab, where the printer is chosen. True when the printer took the pages.
bool printLayoutPages(PrintPreview& preview, const LayoutPrinter& printer,
                      const QString& setupWindow, QWidget* owner);

// One stored font of a layout: the 60-byte LOGFONT of the record kept byte for byte until
// the user picks another font, the colour apart, and the Qt font drawn and shown with.
class LayoutFont {
  public:
    // From a record's font bytes and colour; bytes that are not a font leave fallback.
    void load(const dbArray<signed char>& bytes, int32_t colorValue, const QFont& fallback);
    // Into a record's font bytes and colour.
    void store(dbArray<signed char>& bytes, int32_t& colorValue);
    // The font the user picked in the font dialog (face, size, style); the colour stays.
    void choose(const QFont& chosen);

    const QFont& font() const { return qtFont; }
    QColor color() const { return colorFromColorRef(colorRef); }

  private:
    std::array<char, LOGFONT::size> bytes{};
    bool stored = false;   // bytes hold the record's font
    bool changed = false;  // another font was picked since
    COLORREF colorRef = 0;
    QFont qtFont;
};

// The font dialog over owner on slot's font; true, with slot changed, when a font was
// confirmed.
bool chooseLayoutFont(QWidget* owner, LayoutFont& slot);

// The logo of a record's JPEG bytes; null when they are empty or not a picture.
QImage logoFromRecord(const dbArray<signed char>& image);
// The logo into a record's image: JPEG bytes whatever file it came from, or empty without
// a logo.
void storeLogo(const QImage& logo, dbArray<signed char>& image);
// "加入圖案": a JPEG or bitmap file chosen in the open dialog, by the name's last four
// characters (".JPG", ".BMP", in any case). nullopt when nothing was chosen, when the name
// has another ending, or when the file is not a picture (said in a message over owner).
std::optional<QImage> chooseLogoFile(QWidget* owner);

// Makes canvas's font smaller, when text has no place to break a line (a 13-digit barcode, a
// product code) and is wider than width millimetres, so that it fits on one line; never below
// half its size. Texts that fit, and texts that wrap onto further lines, keep the font.
void shrinkToOneLine(PrintCanvas& canvas, const QString& text, double width);

// The line of text that box holds (a label's text line, which does not wrap): the font made
// smaller, down to two thirds of its size, until text fits box's width; text cut, ending in
// "…", where even that is too wide. The canvas keeps the font it is written in.
QString fitLineInBox(PrintCanvas& canvas, const QString& text, const QRectF& box);
