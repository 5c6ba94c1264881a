// The look of a document screen's line grid (application layer): the sale and purchase
// screens show their lines as the A4 receipt layout (ReceiptSetup) prints its item table.
#pragma once

class StringGrid;

// Gives grid the receipt table's row height (when above 0), its font (when one is stored;
// otherwise the grid keeps its own) and its font colour. Nothing without a layout record.
void dressAsReceiptTable(StringGrid& grid);
