// The delivery note "送貨單設定" (printing layer): the document layout window
// (documentlayoutform.h) of the one DeliverySetup record, and the page engine the delivery
// window draws its delivery notes, deposit receipts and receipts with.
//
// Two roads:
//   - the settings window ("送貨單設定") constructs it, calls refreshClick to draw the sample
//     page, shows it modally and frees it; closing stores the layout and the table's widths
//     (ColWidth grid 12, table column i as column i + 1) and commits;
//   - the delivery window constructs it without showing it and, page by page, calls
//     drawDeliveryNote with its item grid (first page) or a page grid whose row 0 is empty
//     and whose rows 1.. are the lines not printed yet, writes its own block (quantity,
//     amounts, contact, address) onto GmPreview1 from tableLeftMm, tableTopMm,
//     tableRightMm(), lastRowBottom and documentPrefix(), and calls printDeliveryNote;
//     each page takes table->rowCount() - 1 lines. The window is freed without closing, so
//     nothing is stored.
#pragma once

#include "documentlayoutform.h"

struct DeliverySetup;

class TDeliverySetupForm : public DocumentLayoutForm {
    Q_OBJECT
  public:
    // The documents drawDeliveryNote draws; any mode other than the first two is a receipt.
    enum Mode { deliveryNoteMode = 0, depositReceiptMode = 1, receiptMode = 2 };

    // Builds the window with the design values, applies (or first creates) the ColWidth rows
    // of grid 12 and loads the stored layout when there is one. The caller frees the window.
    explicit TDeliverySetupForm(QWidget* owner);
    ~TDeliverySetupForm() override;

    // Record to controls and back. Storing does not touch the logo and throws
    // LayoutInputError, with the record untouched, when a box does not convert.
    void loadDeliverySetup(const DeliverySetup& record);
    void storeDeliverySetup(DeliverySetup& record);

    // Draws one page into GmPreview1 (cleared first): logo, names, address and foot blocks,
    // the title (mode 0 the layout's title, 1 "定金收據", others "收據"), the table of
    // row + 1 rows (captions shaded; row r from sourceGrid's row r: code from column 1,
    // name 2, quantity 4, amount 7; rows beyond the source empty; fewer rows when rows grown
    // for long texts would reach below the layout's table, documentPages), the sale's
    // number (when not empty) and date left above the table, the delivery date ending at
    // the table's right edge, the delivery number and the install date (when not empty)
    // right of it, and in mode 0 the receiver's signature line under the table's right.
    // Throws LayoutInputError when a box does not convert.
    void drawDeliveryNote(const StringGrid& sourceGrid, const QString& saleDate,
                          const QString& deliveryDate, const QString& installDate,
                          const QString& saleNumber, const QString& deliveryNumber, int mode);
    // Prints the preview on the chosen printer (printPage); false, after a message, when the
    // printer did not take it. The preview keeps the paper it was printed on.
    bool printDeliveryNote();
    // The sample page with the delivery window's block; false, after a message naming the
    // box, when a box stopped it.
    bool refreshClick() override;

    // What the header texts start with: "送貨", or the first 4 Big5 bytes (two Chinese
    // characters) of the title when it is longer than that.
    QString documentPrefix() const;
    // The table's right edge: tableLeft plus the column widths in millimetres, truncated
    // (LayoutInputError when tableLeft does not convert).
    int tableRightMm() const;

    static constexpr int columnCount = 4;

  protected:
    void saveLayout() override;
    bool tableLine(const StringGrid& source, int row, QStringList& cells) const override;

  private:
    int tableRightMm(int left) const;
    // The line the receiver signs on, from 5 mm right of the table to 200 mm, level with the
    // table's bottom, and "收貨人簽署" centred under it.
    void drawSignature(int tableRight);
};

// The settings window's "送貨單設定": the window with the sample drawn, shown modally.
bool openDeliverySetup(QWidget* owner);
