// The barcode label window "翠鳶條碼列印系統" (printing layer): sheets of labels for one
// product, customer or employee at a time. A sheet is a grid of equal cells laid over the
// paper from its top and left margins; every cell holds one barcode (symbology, bar height,
// offset in the cell, a text made of a fixed prefix and an optional running number) and up
// to three text lines, each with its own font, colour and offset. Numbers run across each
// row, row after row, page after page; printing stores the next number back into the window
// so the next sheet continues it.
//
// Callers follow one protocol (openBarcodeLabels does it for all of them):
//   TBarCodeForm form(owner);
//   form.loadLayout(path);              // base folder + pBarcode.cfg / cBarcode.cfg / eBarcode.cfg
//   form.string1->setText(...); ...; form.barcodeText->setText(...);
//   form.refreshClick();
//   ModalResult result = form.showModal();
//   form.saveLayout(path);              // products only after OK, customers and employees always
//
// Positions are millimetres from the sheet's top-left corner; barcodes are placed on whole
// pixels of 1/96 inch, one module a pixel, and their bars are barHeight x 1123 / 297 pixels
// high (1123 pixels for 297 mm).
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <memory>

#include "barcodelayout.h"
#include "labelwindow.h"
#include "printpreview.h"
#include "ui/form.h"
#include "ui/logfont.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class LayoutPrinter;
class LabelSheets;
class PrintDocument;

class TBarCodeForm : public Form {
    Q_OBJECT
  public:
    // The design values; the printer list with the system's default printer chosen. The
    // caller owns the window and frees it after showModal.
    explicit TBarCodeForm(QWidget* owner);
    ~TBarCodeForm() override;

    // Reads the layout file at path into the block and the controls, and the printer by its
    // name beside it (barcodelayout.h); a file without a name gives the printer at the place
    // it stores. A missing file gives
    // the design values on A4 with Code 128B and no prefix (and, for other files than
    // pBarcode.cfg, a single cell without the human-readable line); a file that cannot be
    // read or is not a label layout does the same after saying so.
    void loadLayout(const QString& path);
    // Writes the block, the four fonts and the three colours to path, and the printer's name
    // beside it; a file that cannot be written is reported, and an older one stays as it was.
    // Returns whether it was written.
    bool saveLayout(const QString& path);
    // Controls to block. A box that holds no number stops with the conversion error message
    // and the focus on it; false then.
    bool readControls();

    // "預覽": the first page of labels.
    void refreshClick();
    // "列印": pageNo pages on the chosen printer, looked for before any sheet is drawn; the
    // sheets are drawn as the printer takes them (printrun.h), and 取消 stops the run. Then
    // the prefix and the start number move on past the labels of the sheets the printer
    // took, and the preview is built again. A printer that takes none is reported and the
    // numbering stays where it was.
    void printClick();
    // "設定精靈": the wizard on the paper, margins, counts, cell size and barcode offset; on
    // OK its values come back and the preview is built again.
    void settingButtonClick();
    void pageSizeChange();
    // A symbology from "Code 25" on takes a prefix of digits only.
    void codeFormatChange();
    // "字型": the human-readable line's font.
    void fontButtonClick();
    // The font buttons of text lines 1 to 3 (line: 0 to 2): the font, then its colour.
    void stringFontClick(int line);
    // BitBtn3 "儲存": the first label's barcode picture into a bitmap file.
    void saveImageClick();
    void zoomInClick();
    void zoomOutClick();
    void helpButtonClick();

    // The layout block: the controls as read by readControls, or as loaded.
    BarcodeLabelLayout layout;
    // The first label's barcode as the last preview drew it; null after the window closed.
    QImage firstLabelImage;

    // The fonts and colours as the labels are drawn with them.
    QFont barcodeTextFont;              // the human-readable line's
    std::array<QFont, 3> stringFonts;   // text lines 1 to 3
    std::array<QColor, 3> stringColors;

    // --- controls ---
    QLabel* hint;
    QLineEdit* barcodeText;  // "首字串:"
    QLineEdit* value;        // "開始數值:"
    QLineEdit* increment;    // "增加:"
    QSpinBox* length;        // "長度:", 0 to 40
    QSpinBox* barHeight;     // "高度:", 1 to 100 mm
    QComboBox* codeFormat;   // "形式:"
    QCheckBox* displayText;  // "文字顯示"
    QPushButton* fontButton;  // "字型"
    QLineEdit* horizontal;   // "橫距:"
    QLineEdit* vertical;     // "直距:"
    QPushButton* BitBtn3;    // "儲存" (the picture)
    QComboBox* pageSize;     // "紙張:"
    QLineEdit* pageHeight;
    QLineEdit* pageWidth;
    QLineEdit* topMargin;
    QLineEdit* bottomMargin;
    QLineEdit* leftMargin;
    QLineEdit* rightMargin;
    QLineEdit* pageNo;       // "列印頁數:"
    QLineEdit* cellHeight;
    QLineEdit* cellWidth;
    QLineEdit* col;          // "列:"
    QLineEdit* row;          // "行:"
    QCheckBox* printBarcode;  // "列印條碼"
    QCheckBox* printString;   // "列印字串"
    QLineEdit* string1;
    QLineEdit* string2;
    QLineEdit* string3;
    QLineEdit* string1H;
    QLineEdit* string2H;
    QLineEdit* string3H;
    QLineEdit* string1V;
    QLineEdit* string2V;
    QLineEdit* string3V;
    QPushButton* string1F;
    QPushButton* string2F;
    QPushButton* string3F;
    QComboBox* printer;       // "列印機:"
    QPushButton* refresh;     // "預覽"
    QPushButton* print;       // "列印"
    QPushButton* settingButton;  // "設定精靈"
    QPushButton* zoomIn;      // "放大"
    QPushButton* zoomOut;     // "縮小"
    QPushButton* saveButton;  // "儲存": closes with OK
    QPushButton* BitBtn1;     // "退出": closes with Cancel
    QPushButton* helpButton;  // "說明"

    PrintPreview* GmPreview1;

    // Sheets of labels the window has drawn since it opened (the preview's included).
    int drawnSheets() const { return pagesDrawn; }

  protected:
    void FormClose(bool& keepOpen) override;

  private:
    // readControls, and a start number no longer than 長度; false after saying what is wrong.
    bool readLabelControls();
    // The sheets of the layout as read, on the paper of sheets, made as they are asked for:
    // the preview draws the first, a print as many as the printer takes.
    std::shared_ptr<LabelSheets> labelSheets(const PrintDocument& sheets);
    void setLabelPaper(PrintDocument& sheets) const;
    // Says what stopped labels, if anything (emptying the prefix where it is the fault);
    // true when something did.
    bool tellTrouble(const LabelSheets& labels);
    // Block to controls.
    void showLayout();
    std::array<QLineEdit*, 3> strings() const { return {string1, string2, string3}; }
    std::array<QLineEdit*, 3> stringHs() const { return {string1H, string2H, string3H}; }
    std::array<QLineEdit*, 3> stringVs() const { return {string1V, string2V, string3V}; }

    // The fonts as the file held them, kept byte for byte while unchanged: the human-readable
    // line's, then lines 1 to 3.
    std::array<std::optional<LOGFONT>, 4> storedFonts;
    // The printer chosen, by its name; the name loadLayout read (empty: none stored).
    std::unique_ptr<LayoutPrinter> printerChoice;
    QString storedPrinterName;
    int pagesDrawn = 0;
};

// The layout file of a kind of label: "pBarcode.cfg", "cBarcode.cfg" or "eBarcode.cfg".
QString labelFileName(LabelKind kind);

// The callers' protocol: the window over owner with the layout of kind from the base folder,
// line 1 the shop's name (Config.regName), lines 2 and 3 and the prefix from texts, the first
// preview, shown modally; the layout is saved back after OK for products and always for
// customers and employees. True when it closed with "儲存".
bool openBarcodeLabels(QWidget* owner, LabelKind kind, const LabelTexts& texts);
