// The look of a document screen's line grid (see receipttable.h).
#include "model.h"
#include "typedcursor.h"

#include "receipttable.h"

#include "ui/logfont.h"
#include "ui/stringgrid.h"

void dressAsReceiptTable(StringGrid& grid) {
    dbCursor<ReceiptSetup> receiptSetup;
    // Only the first ReceiptSetup record is read; when there is none, the grid keeps its own row
    // height, font and colour.
    if (receiptSetup.select() == 0) return;
    const PageLayout& page = receiptSetup.get()->page;
    if (page.tableHeight > 0) grid.setDefaultRowHeight(page.tableHeight);
    // When fromBytes gives no font from the stored bytes, the grid keeps its own font, but the
    // colour below is still set.
    if (auto font = LOGFONT::fromBytes(page.tableFont.base(), page.tableFont.length())) {
        grid.setFont(fontFromLogFont(*font));
    }
    grid.setFontColor(colorFromColorRef(COLORREF(page.tableColor)));
}
