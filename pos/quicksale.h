// The main window's quick sale (point of sale): the sale screen made ready for the logged-in
// employee and shown modally over the main window.
#pragma once

class TMainForm;
class TSOForm;

// Readies a new sale screen owned by main as the main window's quick sale does (the next
// sale number, the first category, the employee and what the employee's rights hide), and
// commits, so that the sale's transaction starts clean. The caller shows it.
void prepareQuickSale(TMainForm& main, TSOForm& screen);

// The logged-in employee into screen's employee boxes, and what the employee's rights hide
// there: without the sales-records right the category commands, the number, the date and
// reprinting; reprinting also when every sale prints its receipt anyway.
void applyEmployeeToSaleScreen(TSOForm& screen);

// The quick sale: prepares a sale screen, shows it modally and frees it.
void quickSale(TMainForm& main);

// Registers quickSale as the main window's quick-sale opener. The program does so when it
// loads (it links this layer whole); tests that drive the main window call it themselves.
void installQuickSale();
