// The delivery note, the deposit receipt and the receipt of a stored delivery (deliveries,
// returns, quotations), printed from what the delivery note window shows, whether it is on
// screen or filled for the delivery list's batch printing and never shown. Nothing is stored.
//
// Setting.receiptType 2 fills the shop's Excel template (templatereceipt.h); any other value
// draws the note from the delivery-note layout (TDeliverySetupForm), one page per layout
// table of lines, with the quantity and amounts under the table and the contact and address
// beside it on every page.
#pragma once

class TDeliveryForm;

enum DeliveryReceiptMode {
    deliveryNoteReceipt = 0,     // the note ("列印收據 F11", batch printing)
    depositReceipt = 1,          // the deposit receipt of a note made at the sale screen
    storedDeliveryReceipt = 2,   // the receipt of a stored note: the balance received
};

// Prints form's note in mode ("請先輸入列表資料." when it has no line).
void printDeliveryReceipt(TDeliveryForm& form, int mode);
