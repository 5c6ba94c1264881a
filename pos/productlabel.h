// The sale screen's "列印貨品條碼": the barcode label window for the selected line's product,
// installed as the screen's printProductLabel handler when the program loads. Tests install
// it by calling the function.
#pragma once

void installProductLabelPrinting();
