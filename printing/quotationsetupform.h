// The quotation "報價單設定" (printing layer): the document layout window
// (documentlayoutform.h) of the one QuotationSetup record, with four print options and the
// attention font of its own, and the page engine the quotation window draws its quotations
// with, always printed on A4.
//
// Two roads:
//   - the settings window ("報價單設定") constructs it, calls refreshClick, shows it modally
//     and frees it; closing stores the layout and the table's widths (ColWidth grid 0, shared
//     with the sale-item grids, table column i as column i + 1; only columns 1 to 7) and
//     commits;
//   - the quotation window constructs it without showing it, may set the widths of table's
//     columns, reads the lines per page from row (printing nothing for 0), and for each page
//     calls drawQuotationPage with its item grid (first page) or a page grid whose row 0 is
//     empty and whose rows 1.. are the lines not printed yet, writes its own texts onto
//     GmPreview1 (the address lines in attentionFont() from tableTopMm - 35 when
//     printAddress is ticked, the totals below lastRowBottom, the payment and the employee
//     as ticked, the remark lines from remarkLineTop(0) when printRemark is ticked and the
//     foot is printed), and calls printQuotationPage; each page takes table->rowCount() - 1
//     lines, and documentPages tells the number of pages beforehand. The window is freed without closing, so nothing is stored.
#pragma once

#include "documentlayoutform.h"

class QCheckBox;
struct QuotationSetup;

class TQuotationSetupForm : public DocumentLayoutForm {
    Q_OBJECT
  public:
    // Builds the window with the design values, applies (or first creates) the ColWidth rows
    // of grid 0 and loads the stored layout when there is one. The caller frees the window.
    explicit TQuotationSetupForm(QWidget* owner);
    ~TQuotationSetupForm() override;

    // Record to controls and back: the page-layout shape, the four options and the
    // attention font. Storing does not touch the logo and throws LayoutInputError, with the
    // record untouched, when a box does not convert.
    void loadQuotationSetup(const QuotationSetup& record);
    void storeQuotationSetup(QuotationSetup& record);

    // Draws one page into GmPreview1 (cleared first): logo, names, address and foot blocks,
    // the remark heading " *** 備註 ***" after the foot when printRemark is ticked, the
    // title (followed by " (Cancelled)" when cancelled), the table of row + 1 rows (row r
    // from sourceGrid's row r, columns 1 to 7; rows beyond the source empty; fewer rows when
    // rows grown for long texts would reach below the layout's table, documentPages) and, in
    // the attention font, "致: " + customer and "Tel/Fax: " + telephone/fax above the
    // table's left, the date and number ending at 190 mm. Throws LayoutInputError when a
    // box does not convert.
    void drawQuotationPage(const StringGrid& sourceGrid, const QString& customer,
                           const QString& telephoneFax, const QString& dateText,
                           const QString& numberText, bool cancelled);
    // Prints the preview on A4 on the chosen printer, then shows the layout's page size
    // again; false, after a message, when the printer did not take it.
    bool printQuotationPage();
    // The sample page with the quotation window's texts; false, after a message naming the
    // box, when a box stopped it.
    bool refreshClick() override;

    // The font (with its colour) of the attention lines and of the customer's address.
    const LayoutFont& attentionFont() const { return attnSlot; }

    // --- the quotation's own options ---
    QCheckBox* printMethod;    // "列印付款"
    QCheckBox* printEmployee;  // "列印員工"
    QCheckBox* printRemark;    // "列印備註"
    QCheckBox* printAddress;   // "列印地止"
    QLabel* attn;              // "Attn字型", shown in the attention font
    QPushButton* attnFont;

    static constexpr int columnCount = 7;

  protected:
    void drawCell(PrintCanvas& canvas, const GridPrintCell& cell) override;
    void saveLayout() override;

  private:
    // The page up to the table, the table filled: blocks, remark heading, title, table.
    void drawPage(const PageLayoutNumbers& n, const QString& titleText,
                  const QString& remarkHeading);
    // The attention lines above the table.
    void drawAttention(const PageLayoutNumbers& n, const QString& customer,
                       const QString& telephoneFax, const QString& dateText,
                       const QString& numberText);
    void attnFontClick();

    LayoutFont attnSlot;
};

// The settings window's "報價單設定": the window with the sample drawn, shown modally.
bool openQuotationSetup(QWidget* owner);
