// The label window's opener (see labelwindow.h).
#include "labelwindow.h"

namespace {
// A function-local static exists before any installer running at load time uses it, whatever order
// the files' globals are set up in.
LabelWindowOpener& installedOpener() {
    static LabelWindowOpener opener;
    return opener;
}
}  // namespace

void setLabelWindowOpener(LabelWindowOpener opener) { installedOpener() = std::move(opener); }

bool openLabelWindow(QWidget* owner, LabelKind kind, const LabelTexts& texts) {
    const LabelWindowOpener& opener = installedOpener();
    // An empty std::function tests false; calling it would throw, so false is returned instead.
    return opener ? opener(owner, kind, texts) : false;
}
