// The purchase-order document "採購訂單設定" (printing layer): the document layout window
// (documentlayoutform.h) of the POReceiptSetup record of one document type, with a
// signature block and a shading option of its own, and the page engine the purchase-order
// window draws its orders with.
//
// Both roads construct the window and then call loadLayout with the document type
// (poReceiptPurchaseOrder) before anything else:
//   - the settings window ("採購訂單設定") then calls refreshClick, shows it modally and
//     frees it; closing stores the layout under that type and the table's widths (ColWidth
//     grid 14, table column i as column i) and commits;
//   - the purchase-order window reads the lines per page from row, and for each page calls
//     drawPurchaseOrder with a page grid whose row 0 is empty and whose rows 1.. are the
//     lines not printed yet (table column c from its column c + 1), writes its header and
//     total texts onto GmPreview1 from tableLeftMm, tableTopMm and lastRowBottom, and calls
//     printPurchaseOrder; each page takes table->rowCount() - 1 lines, and documentPages
//     tells the number of pages beforehand. The window is freed
//     without closing, so nothing is stored.
#pragma once

#include "documentlayoutform.h"

class QCheckBox;
struct POReceiptSetup;

class TPOReceiptForm : public DocumentLayoutForm {
    Q_OBJECT
  public:
    // Builds the window with the design values and applies (or first creates) the ColWidth
    // rows of grid 14; the layout is loaded by loadLayout. The caller frees the window.
    explicit TPOReceiptForm(QWidget* owner);
    ~TPOReceiptForm() override;

    // Chooses the document type, selects the default printer and loads the type's stored
    // layout when there is one.
    void loadLayout(int type);
    // The type loadLayout chose; the close stores under it.
    int documentType = 0;

    // Record to controls and back: the page-layout shape, the signature block and fixedRow.
    // Storing writes neither type nor the logo, and throws LayoutInputError, with the record
    // untouched, when a box does not convert.
    void loadPOReceiptSetup(const POReceiptSetup& record);
    void storePOReceiptSetup(POReceiptSetup& record);

    // Draws one page into GmPreview1 (cleared first, no batch update): logo at full size,
    // names, address and foot blocks, title, the signature block with its rule 2 mm above
    // and 20 mm beyond the text on either side, and the table of row + 1 rows (row r from
    // sourceGrid's row r, columns 1 to 7, up to the first row whose column 0 is empty; the
    // captions shaded when fixedRow is ticked), fewer when rows grown for long texts would
    // reach below the layout's table (documentPages). Throws LayoutInputError when a box
    // does not convert.
    void drawPurchaseOrder(const StringGrid& sourceGrid);
    // Prints the preview on the chosen printer (printPage); false, after a message, when the
    // printer did not take it.
    bool printPurchaseOrder();
    // The sample page with the purchase-order window's texts; false, after a message naming
    // the box, when a box stopped it.
    bool refreshClick() override;

    // --- the signature block and the shading ---
    QLineEdit* sign;
    QLineEdit* signLeft;
    QLineEdit* signTop;
    QPushButton* signFoot;  // the signature's font
    QCheckBox* fixedRow;    // "標題暗影"

    static constexpr int columnCount = 7;

  protected:
    void saveLayout() override;
    bool tableLine(const StringGrid& source, int row, QStringList& cells) const override;

  private:
    // Steps shared by the order and the sample: the page, the blocks, the signature and the
    // table, the table already filled.
    void drawPage(const PageLayoutNumbers& n);
    void signFootClick();

    LayoutFont signFont;
};

// The settings window's "採購訂單設定": the purchase order's layout with the sample drawn,
// shown modally.
bool openPOReceiptSetup(QWidget* owner);
