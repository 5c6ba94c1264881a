// The A4 receipt "收據設定" (printing layer): the document layout window (documentlayoutform.h)
// of the one ReceiptSetup record, and the page engine a sale's receipt is drawn on A4 pages
// with.
//
// Three roads:
//   - the settings window ("A4  收據設定") constructs it, calls refreshClick to draw the
//     sample receipt, shows it modally and frees it; closing stores the layout and the
//     table's widths (ColWidth grid 0, table column i as column i + 1) and commits;
//   - the sale receipt constructs it without showing it, chooses the language
//     ((chinese ? isChinese : isEnglish)->setChecked(true)), may set the widths of table's
//     columns, and for every page of lineCount() lines calls drawReceipt with a grid of that
//     page's lines (row 0 captions, rows 1.. lines in the sale screen's columns), writes its
//     totals below lastRowBottom and the sale's remark under the foot block
//     (remarkLineTop), then calls printReceipt; the window is freed without closing, so
//     nothing is stored;
//   - the first start stores the design values (defaultlayouts.h), which are also what the
//     window shows while no record exists.
#pragma once

#include "documentlayoutform.h"

class QCheckBox;
class QRadioButton;
struct ReceiptSetup;

class TReceiptForm : public DocumentLayoutForm {
    Q_OBJECT
  public:
    // Builds the window with the design values, applies (or first creates) the ColWidth rows
    // of grid 0 and loads the stored layout when there is one. The caller frees the window.
    explicit TReceiptForm(QWidget* owner);
    ~TReceiptForm() override;

    // Record to controls and back: the page-layout shape and the seven options. Storing does
    // not touch the logo and throws LayoutInputError, with the record untouched, when a box
    // does not convert.
    void loadReceiptSetup(const ReceiptSetup& record);
    void storeReceiptSetup(ReceiptSetup& record);

    // Draws one receipt page into GmPreview1 (cleared first): logo, names, address, foot
    // block with the remark marker " *** 備註 ***" (printRemark), the title (followed by
    // " (已取消)" when cancelled), the table of exactly row + 1 rows (captions in the language
    // of isChinese, then the cells of sourceGrid's rows 1 to row, columns 1 to 7: code,
    // name, unit, quantity, unit price, amount, net amount; rows beyond the source empty)
    // and the customer, date and number lines above the table. Leaves lastRowBottom,
    // tableLeftMm and tableTopMm set and the canvas font the table font at 12 pt, no style.
    // Throws LayoutInputError when a box does not convert.
    void drawReceipt(const StringGrid& sourceGrid, const QString& customer,
                     const QString& dateText, const QString& numberText, bool cancelled);
    // Prints the preview on the chosen printer (printPage); false, after a message, when the
    // printer did not take it.
    bool printReceipt();
    // The sample receipt; false, after a message naming the box, when a box stopped it.
    bool refreshClick() override;
    void updateActionExecute() { refreshClick(); }

    // Sale lines per page: the row box (LayoutInputError when it is not 1 to 127).
    int lineCount() const;

    // --- the receipt's own options ---
    QCheckBox* printMethod;    // "列印付款"
    QCheckBox* printEmployee;  // "列印員工"
    QCheckBox* printRemark;    // "列印備註"
    QCheckBox* printBorder;    // "列印外框"
    QCheckBox* fixedRow;       // "標題暗影"
    QCheckBox* printBox;       // "列印格子"
    QRadioButton* isChinese;   // "中文"
    QRadioButton* isEnglish;   // "英文"

    // The columns of table and the sale-line grid column each is filled from.
    static constexpr int columnCount = 7;
    static constexpr int firstSourceColumn = 1;

  protected:
    void drawCell(PrintCanvas& canvas, const GridPrintCell& cell) override;
    void saveLayout() override;

  private:
    // Row 0's captions in the language of isChinese.
    void writeCaptions();
    // The customer, date and number lines above the table.
    void drawHeaderLines(const PageLayoutNumbers& n, const QString& customer,
                         const QString& dateText, const QString& numberText);
    // The foot block's remark marker, when the foot is printed and printRemark is ticked.
    void drawRemarkMarker(const PageLayoutNumbers& n, const QString& marker);
};

// The settings window's "A4  收據設定": the window with the sample drawn, shown modally.
bool openReceiptSetup(QWidget* owner);
