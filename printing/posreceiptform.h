// The roll-paper receipt "零售列印機收據設定" (printing layer): at once the editor of the one
// POSReceiptSetup record and the page engine a roll receipt is drawn and printed with.
//
// Three roads:
//   - the settings window ("POS 收據設定") constructs it, calls refreshClick to draw the
//     sample receipt, shows it modally and frees it; every close stores the controls into
//     the record (inserted when missing) and commits;
//   - the sale receipt constructs it without showing it, chooses the language
//     ((chinese ? isChinese : isEnglish)->setChecked(true): a checked radio button is not
//     unchecked by setChecked(false)), calls drawReceipt
//     with the sale screen's line grid, writes its totals below lastRowBottom from
//     tableLeftMm, sets the page's final height and calls printReceipt; the window is freed
//     without closing, so nothing is stored;
//   - the first start stores the design values (defaultlayouts.h), which are also what the
//     window shows while no record exists.
//
// Positions are whole millimetres from the page's top-left corner; the table's column
// widths and row height are screen pixels of 1/96 inch; lastRowBottom is in 1/100 mm.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "layoutparts.h"
#include "printgrid.h"
#include "printpreview.h"
#include "ui/form.h"
#include "ui/logfont.h"
#include "ui/stringgrid.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class Action;
struct POSReceiptSetup;
class zenkaBuffer;

// The lines a product name takes in the receipt's name column: lines of at most charCount
// bytes of Big5 text (a Chinese character counts 2), broken after the last space that
// fits (the space dropped) or, without one, as late as a whole character allows; a double
// byte character is never split. A charCount below 2 counts as 2.
QStringList wrapReceiptName(const QString& name, int charCount);

class TPOSReceiptForm : public Form {
    Q_OBJECT
  public:
    // Builds the window with the design values and loads the stored record when there is
    // one. The caller owns the window and frees it.
    explicit TPOSReceiptForm(QWidget* owner);
    ~TPOSReceiptForm() override;

    // Record to controls.
    void loadPOSReceiptSetup(const POSReceiptSetup& record);
    // Controls to record, texts through the window's string pool (valid until the next
    // store); the logo is not touched. Throws LayoutInputError (layoutinput.h), with the
    // record untouched, when a box does not hold a number its field takes.
    void storePOSReceiptSetup(POSReceiptSetup& record);

    // Clears the page (pageWidth x 600 mm, or longer when the item table needs it: the
    // table never breaks onto a second page) and draws the logo, the name lines, the title
    // (followed by " (已取消)" or " (VOID)" when cancelled), the item table from the rows
    // of sourceGrid below its header (its columns: 1 code, 2 name, 4 quantity, 5 unit
    // price, 7 net amount, 9 discount) and the date and number lines. Leaves lastRowBottom,
    // tableLeftMm and tableTopMm set. Throws LayoutInputError for a box that is not a number.
    void drawReceipt(const StringGrid& sourceGrid, const QString& dateText,
                     const QString& numberText, bool cancelled);
    // Prints the page on the printer chosen in printer. A printer that did not take the job
    // is reported in a message; returns whether it took it.
    bool printReceipt();
    // Draws the sample receipt from fixed sample data (the language buttons, the check boxes,
    // the font and logo buttons and "預覽收據" all end here).
    void refreshClick();

    // Bottom edge of the item table's last row, 1/100 mm (set by the cell drawing).
    int lastRowBottom = 0;
    // tableLeft and tableTop of the last drawing, millimetres.
    int tableLeftMm = 0;
    int tableTopMm = 0;

    // --- controls ---
    QLineEdit* chinese;
    QLineEdit* chineseLeft;
    QLineEdit* chineseTop;
    QLineEdit* english;
    QLineEdit* englishLeft;
    QLineEdit* englishTop;
    QLineEdit* title;
    QLineEdit* titleLeft;
    QLineEdit* titleTop;
    QPlainTextEdit* foot;
    QLineEdit* footLeft;
    QLineEdit* pageWidth;
    QLineEdit* tableLeft;
    QLineEdit* tableTop;
    QLineEdit* tableHeight;
    QLineEdit* idWidth;
    QLineEdit* productWidth;
    QLineEdit* unitPriceWidth;
    QLineEdit* quantityWidth;
    QLineEdit* priceWidth;
    QLineEdit* discountWidth;
    QLineEdit* charCount;
    QComboBox* printer;
    // The chosen printer by its name, the list box above showing it.
    LayoutPrinter printerChoice;
    QCheckBox* printLine;
    QCheckBox* printMark;
    QCheckBox* printRemark;
    QRadioButton* isChinese;  // "中文"
    QRadioButton* isEnglish;  // "英文"
    QComboBox* discountRate;
    QLineEdit* imageLeft;
    QLineEdit* imageTop;
    QLabel* image;  // shows the logo
    // The item table the grid printer draws: hidden, six columns, no fixed rows. Its font
    // and font colour are the table font of the layout.
    StringGrid* table;

    QPushButton* refreshButton;   // "預覽收據"
    QPushButton* zoomInButton;    // "放大"
    QPushButton* zoomOutButton;   // "縮小"
    QPushButton* printButton;     // "列印"
    QPushButton* helpButton;      // "說明"
    QPushButton* exitButton;      // "退出"
    QPushButton* testButton;      // "測試": the printer status test
    QPushButton* chineseFontButton;
    QPushButton* englishFontButton;
    QPushButton* titleFontButton;
    QPushButton* footFontButton;
    QPushButton* tableFontButton;
    QPushButton* addImageButton;     // "加入圖案"
    QPushButton* deleteImageButton;  // "刪除圖案"
    Action* updateAction;            // "預覽收據"
    Action* printAction;             // "列印收據"
    Action* exitAction;              // "退出"

    PrintPreview* GmPreview1;
    GridPrinter GmGridPrint1;

    // The logo; null when there is none.
    QImage logo;

    // --- handlers ---
    void printActionExecute();
    void zoomInClick();
    void zoomOutClick();
    void helpClick();
    void testButtonClick();
    void addImageClick();
    void deleteImageClick();
    // Font buttons: the font dialog on that element's font.
    enum FontElement { chineseFont, englishFont, titleFont, footFont, tableFont };
    void fontButtonClick(FontElement element);

    // The font and colour of an element as the drawing uses them.
    QFont elementFont(FontElement element) const;
    QColor elementColor(FontElement element) const;

  protected:
    void FormClose(bool& keepOpen) override;

  private:
    void applyFont(FontElement element);
    void setLogo(const QImage& picture);
    // The table's header, widths, row height and font from the controls.
    void prepareTable(const QStringList& header);
    // Adds the rows of one item to table: the wrapped name and the other five cells.
    void addItem(const QStringList& cells, const QString& name, int nameCharCount);
    // Logo, name lines and title (steps shared by the receipt and the sample).
    void drawHeader(bool cancelled);
    void drawTable();
    void drawCell(PrintCanvas& canvas, const GridPrintCell& cell);
    // Saves the layout: controls and logo into the record, inserted when missing; commits.
    void saveLayout();
    // Runs a drawing command; false, with the box that does not convert reported, when it
    // stopped.
    template <class F>
    bool guarded(F command);
    // The sample receipt; false when a box stopped it.
    bool drawSample();

    std::array<LayoutFont, 5> fonts;
    std::unique_ptr<zenkaBuffer> texts;
};

// The settings window's "POS 收據設定": the window with the sample drawn, shown modally.
bool openPOSReceiptSetup(QWidget* owner);
