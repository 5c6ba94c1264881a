// The file, colour and font choosers (platform layer, on Qt Widgets): Qt's own dialogs
// embedded in a Form, so that they are shown through the modal runner like every other
// window, and a test answers one by setting its result member and closing it with mrOk.
//
//   FileDialog dialog(this, FileDialog::save);
//   dialog.Title = "請輸入備份檔案";
//   dialog.setFilter("備份檔案|*.zkb");
//   dialog.setDefaultExt(".zkb");
//   dialog.FileName = "Korvel";
//   if (dialog.Execute()) use(dialog.FileName);   // the full path
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/form.h"

class QColorDialog;
class QFileDialog;
class QFontDialog;

class FileDialog : public Form {
    Q_OBJECT
  public:
    enum Mode { open, save };
    FileDialog(QWidget* owner, Mode mode);

    Mode mode() const { return m_mode; }
    // Filter in the form "description|pattern|description|pattern" ("HTML|*.htm").
    void setFilter(const QString& filter);
    // Added to a chosen name without an ending (".zkb" or "zkb").
    void setDefaultExt(const QString& extension);

    // The window title; empty keeps the default ("開啟" or "另存新檔").
    QString Title;
    // The proposed name before Execute; the chosen file afterwards. A test sets it before
    // closing the dialog with mrOk.
    QString FileName;

    // Shows the dialog modally; true when a file was chosen, whose full name is then in
    // FileName (with the default ending added when it had none). A save dialog never asks
    // about replacing a file: the caller does.
    bool Execute();

    QFileDialog* dialog;

  private:
    Mode m_mode;
    QString m_defaultExt;
};

class ColorDialog : public Form {
    Q_OBJECT
  public:
    explicit ColorDialog(QWidget* owner);

    // The starting colour before Execute, the chosen one after OK.
    QColor Color;
    bool Execute();

    QColorDialog* dialog;
};

class FontDialog : public Form {
    Q_OBJECT
  public:
    explicit FontDialog(QWidget* owner);

    // The starting font before Execute, the chosen one after OK.
    QFont Font;
    bool Execute();

    QFontDialog* dialog;
};
