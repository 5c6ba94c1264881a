// The folder picker "資料" (application layer): a drive and a folder, for the settings
// window's backup folder. The caller shows it modally and, on OK, reads the text of the
// label folder, which always shows the folder chosen in the folder list.
#pragma once

#include <QListWidget>
#include <QString>

#include "ui/action.h"
#include "ui/form.h"

class QComboBox;
class QLabel;
class QPushButton;

// A folder and the way to it: the folders from the root down to it, then its subfolders.
// Activating one (a double click, or Enter) makes it the folder.
class DirectoryListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit DirectoryListBox(QWidget* parent = nullptr);

    QString directory() const { return m_directory; }
    // A folder that does not exist is ignored.
    void setDirectory(const QString& path);

  signals:
    void directoryChanged(const QString& path);

  private:
    void fill();

    QString m_directory;
};

class TFolderSelectForm : public Form {
    Q_OBJECT
  public:
    explicit TFolderSelectForm(QWidget* owner);

    QComboBox* DriveComboBox1;  // the roots of the file system
    DirectoryListBox* DirectoryListBox1;
    QLabel* folder;  // the folder chosen in DirectoryListBox1
    QPushButton* saveButton;
    QPushButton* exitButton;
    Action* saveAction;  // "確定 F4": OK
    Action* exitAction;  // "取消 Esc": Cancel
    Action* helpAction;  // "說明 F1": the picker has no help page

    void DriveComboBox1Change();
    void DirectoryListBox1Change();
    void saveActionExecute();
    void exitActionExecute();

  protected:
    void FormShow() override;
};
