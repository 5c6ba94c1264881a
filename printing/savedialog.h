// The save dialog of the print preview's export (printing layer): Qt's own file dialog
// inside a form, so that it is shown through the modal runner like every other window and
// tests answer it by setting FileName and closing it with mrOk.
#pragma once

#include <QString>

#include "ui/form.h"

class QFileDialog;

class TSaveDialog : public Form {
    Q_OBJECT
  public:
    explicit TSaveDialog(QWidget* owner);

    // Filter in the form "description|pattern|description|pattern" ("HTML|*.htm").
    void setFilter(const QString& filter);
    // Added to a chosen name without an ending ("csv").
    void setDefaultExt(const QString& extension);

    // The chosen file; set it before mrOk to answer the dialog without its file list.
    QString FileName;

    // Shows the dialog modally; true when a file was chosen, whose full name is then in
    // FileName (with the default ending added when it had none).
    bool Execute();

    QFileDialog* dialog;

  private:
    QString defaultExt;
};
