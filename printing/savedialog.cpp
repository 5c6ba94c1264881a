// The export's save dialog (see savedialog.h).
#include "savedialog.h"

TSaveDialog::TSaveDialog(QWidget* owner) : FileDialog(owner, FileDialog::save) {}

bool TSaveDialog::Execute() {
    FileName.clear();
    return FileDialog::Execute();
}
