// The barcode label window as the cards of the shell and of the other areas reach it
// (application layer). The window belongs to the printing layer, which the shell does not
// link; the printing layer installs its opener here when the program loads, and a card's
// label command does nothing until one is installed.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Which label layout file a sheet uses: pBarcode.cfg, cBarcode.cfg or eBarcode.cfg.
enum class LabelKind { product, customer, employee };

// What a card puts on its labels: text lines 2 and 3 (line 1 is the shop's name) and the
// barcode's prefix.
struct LabelTexts {
    QString string2;
    QString string3;
    QString barcodeText;
};

// Shows the label window modally over owner; true when it closed with "儲存".
using LabelWindowOpener =
    std::function<bool(QWidget* owner, LabelKind kind, const LabelTexts& texts)>;
void setLabelWindowOpener(LabelWindowOpener opener);

// Opens the label window through the installed opener; false when none is installed.
bool openLabelWindow(QWidget* owner, LabelKind kind, const LabelTexts& texts);
