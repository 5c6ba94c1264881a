// The save dialog of the print preview's export (printing layer): the platform's save
// dialog, shown through the modal runner like every other window; tests answer it by setting
// FileName and closing it with mrOk.
#pragma once

#include "ui/filedialogs.h"

class TSaveDialog : public FileDialog {
    Q_OBJECT
  public:
    explicit TSaveDialog(QWidget* owner);

    // Shows the dialog modally with no name proposed; true when a file was chosen, whose
    // full name is then in FileName (with the default ending added when it had none). It
    // never asks about replacing a file: the export does, once it knows the format.
    bool Execute();
};
