// The print preview window as the page preview and the picture printer of the layers below
// this one (pagepreview.h), the way installGridReportPreview serves their list printing.
#pragma once

// Installs both makers; the program does this once when it loads.
void installPagePreview();
