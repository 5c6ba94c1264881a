// The file, colour and font choosers (see filedialogs.h). Each Qt dialog is embedded as a
// plain widget (never the desktop's native dialog), so the form around it decides when it
// closes.
#include "ui/filedialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/numbergate.h"

namespace {

// Qt::Widget turns the dialog into a plain child that fills the form. Only its rejection is wired
// here, to Cancel; each chooser wires its own selected signal, which carries the chosen value, to
// mrOk.
void embed(Form* form, QDialog* dialog) {
    dialog->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    QObject::connect(dialog, &QDialog::rejected, form, [form] { form->setModalResult(mrCancel); });
}

}  // namespace

FileDialog::FileDialog(QWidget* owner, Mode mode) : Form(owner), m_mode(mode) {
    dialog = new QFileDialog(this);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(mode == save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening accepts only an existing file.
    dialog->setFileMode(mode == save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    embed(this, dialog);
    // A file's name or folder is whatever is typed, however fast.
    setCodeBox(dialog);
    // FileName is set before the result, so Execute finds it when showModal returns.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        FileName = file;
        setModalResult(mrOk);
    });
    resize(640, 420);
}

void FileDialog::setFilter(const QString& filter) {
    // Parts go in pairs: "HTML|*.htm|Text|*.txt" gives "HTML (*.htm)" and "Text (*.txt)"; a last
    // description without a pattern is dropped.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    }
    dialog->setNameFilters(filters);
}

void FileDialog::setDefaultExt(const QString& extension) {
    // One leading dot is dropped: ".zkb" and "zkb" both store "zkb", the form Qt's default suffix
    // takes.
    m_defaultExt = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    dialog->setDefaultSuffix(m_defaultExt);
}

bool FileDialog::Execute() {
    setWindowTitle(!Title.isEmpty() ? Title
                                    : (m_mode == save ? QStringLiteral("另存新檔")
                                                      : QStringLiteral("開啟")));
    if (!FileName.isEmpty()) dialog->selectFile(FileName);
    // This is also false on OK with an empty FileName, as when a test closes with mrOk without
    // setting it.
    if (showModal() != mrOk || FileName.isEmpty()) return false;
    // The ending is added here too, since a FileName set without the dialog never meets Qt's
    // default suffix: "Korvel" becomes "Korvel.zkb", while "Korvel.bak" keeps its ending.
    if (QFileInfo(FileName).suffix().isEmpty() && !m_defaultExt.isEmpty()) {
        FileName += QLatin1Char('.') + m_defaultExt;
    }
    // The name is resolved against the process's current folder, so a bare name comes back as a
    // full path.
    FileName = QFileInfo(FileName).absoluteFilePath();
    return true;
}

ColorDialog::ColorDialog(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("色彩"));
    dialog = new QColorDialog(this);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    embed(this, dialog);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& color) {
        Color = color;
        setModalResult(mrOk);
    });
}

bool ColorDialog::Execute() {
    // Color changes only through colorSelected, so after Cancel it still holds the starting
    // colour.
    dialog->setCurrentColor(Color);
    return showModal() == mrOk;
}

FontDialog::FontDialog(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("字型"));
    dialog = new QFontDialog(this);
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    embed(this, dialog);
    // The size box (the one edit with a validator) takes a type size in points.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        // Edits without a validator keep their plain behaviour.
        if (!edit->validator()) continue;
        setNumberKind(edit, NumberKind::length);
        setNumberCaption(edit, QStringLiteral("大小"));
    }
    connect(dialog, &QFontDialog::fontSelected, this, [this](const QFont& font) {
        Font = font;
        setModalResult(mrOk);
    });
}

bool FontDialog::Execute() {
    dialog->setCurrentFont(Font);
    return showModal() == mrOk;
}
