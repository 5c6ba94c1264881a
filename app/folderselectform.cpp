// The folder picker (application layer).
#include "folderselectform.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Each item keeps its full absolute path under this role, because its visible text is only an
// indented name; activating an item reads the path back from here.
constexpr int pathRole = Qt::UserRole;
// A folder at depth 3 is therefore prefixed by 6 blanks.
constexpr int indentPerLevel = 2;  // blanks

}  // namespace

// Only a user's activation (double click or Enter) moves the list; changing the current item with
// the arrow keys does not.
DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setDirectory(item->data(pathRole).toString());
    });
}

void DirectoryListBox::setDirectory(const QString& path) {
    const QFileInfo info(path);
    // A path that is not an existing folder leaves the list and the signal untouched.
    if (!info.isDir()) return;
    // The canonical form makes two spellings of one folder (a trailing "..", a symbolic link)
    // compare equal, so they cause no refill and no second signal.
    const QString canonical = info.canonicalFilePath();
    if (canonical == m_directory) return;
    m_directory = canonical;
    fill();
    emit directoryChanged(m_directory);
}

void DirectoryListBox::fill() {
    clear();
    // The way down from the root, each folder one step further in.
    QStringList way;
    // Walks up with cdUp, prepending each level, until cdUp fails at the root. For /home/u the way
    // becomes "/", "/home", "/home/u".
    for (QDir dir(m_directory);; ) {
        way.prepend(dir.absolutePath());
        if (!dir.cdUp()) break;
    }
    int level = 0;
    QListWidgetItem* current = nullptr;
    auto add = [this](const QString& path, int depth) {
        // A root's file name is empty, so a root is shown by its whole path.
        const QString name = QDir(path).isRoot() ? path : QFileInfo(path).fileName();
        auto* item = new QListWidgetItem(QString(depth * indentPerLevel, QLatin1Char(' ')) + name);
        item->setData(pathRole, path);
        addItem(item);
        return item;
    };
    // After this loop current is the item of the folder itself, at depth way.size() - 1, and level
    // is one deeper: for /home/u the folder is at depth 2 and its subfolders at depth 3.
    for (const QString& path : way) current = add(path, level++);
    const QDir here(m_directory);
    for (const QString& name :
         here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        add(here.absoluteFilePath(name), level);
    }
    // The highlighted item is the folder itself, not one of its subfolders.
    setCurrentItem(current);
}

TFolderSelectForm::TFolderSelectForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("資料"));
    resize(420, 400);

    DriveComboBox1 = new QComboBox(this);
    for (const QFileInfo& drive : QDir::drives()) DriveComboBox1->addItem(drive.absolutePath());
    DirectoryListBox1 = new DirectoryListBox(this);
    folder = new QLabel(this);
    folder->setWordWrap(true);
    saveButton = new QPushButton(this);
    exitButton = new QPushButton(this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("磁碟:"), this), 0, 0);
    layout->addWidget(DriveComboBox1, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("資料夾:"), this), 1, 0, Qt::AlignTop);
    layout->addWidget(DirectoryListBox1, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("選擇:"), this), 2, 0);
    layout->addWidget(folder, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(exitButton);
    layout->addLayout(buttons, 3, 0, 1, 2);

    saveAction = new Action(this, QStringLiteral("確定 F4"), Qt::Key_F4);
    exitAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    saveAction->onExecute([this] { saveActionExecute(); });
    exitAction->onExecute([this] { exitActionExecute(); });
    saveAction->bind(saveButton);
    exitAction->bind(exitButton);

    // activated fires only on a user's choice, so the setCurrentIndex in DirectoryListBox1Change
    // does not loop back into setDirectory.
    connect(DriveComboBox1, &QComboBox::activated, this, [this] { DriveComboBox1Change(); });
    connect(DirectoryListBox1, &DirectoryListBox::directoryChanged, this,
            [this] { DirectoryListBox1Change(); });
    // m_directory starts empty, so this first call always refills and emits. The connect above
    // must come first, or the label and drive would stay blank until the user moves.
    DirectoryListBox1->setDirectory(QDir::currentPath());
}

void TFolderSelectForm::FormShow() { centreOnScreen(*this); }

void TFolderSelectForm::DriveComboBox1Change() {
    DirectoryListBox1->setDirectory(DriveComboBox1->currentText());
}

void TFolderSelectForm::DirectoryListBox1Change() {
    folder->setText(DirectoryListBox1->directory());
    // The drive shown is the root the folder lies under.
    QString root = DirectoryListBox1->directory();
    // Climbs with cdUp until it fails, leaving root as the top of the path, e.g. "/" for /home/u;
    // a root itself stays as it is.
    for (QDir dir(root); dir.cdUp();) root = dir.absolutePath();
    const int index = DriveComboBox1->findText(root);
    // When no drive entry has that text, the combo keeps the drive it showed.
    if (index >= 0) DriveComboBox1->setCurrentIndex(index);
}

void TFolderSelectForm::saveActionExecute() { setModalResult(mrOk); }

void TFolderSelectForm::exitActionExecute() { setModalResult(mrCancel); }
