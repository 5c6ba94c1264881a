// The export's save dialog (see savedialog.h). The file dialog is embedded as a plain
// widget (never the desktop's native dialog), so the form around it decides when it closes.
#include "savedialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QVBoxLayout>

TSaveDialog::TSaveDialog(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("另存新檔"));
    dialog = new QFileDialog(this);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        FileName = file;
        setModalResult(mrOk);
    });
    connect(dialog, &QFileDialog::rejected, this, [this] { setModalResult(mrCancel); });
    resize(640, 420);
}

void TSaveDialog::setFilter(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    dialog->setNameFilters(filters);
}

void TSaveDialog::setDefaultExt(const QString& extension) {
    defaultExt = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    dialog->setDefaultSuffix(defaultExt);
}

bool TSaveDialog::Execute() {
    FileName.clear();
    if (showModal() != mrOk || FileName.isEmpty()) return false;
    QFileInfo chosen(FileName);
    if (chosen.suffix().isEmpty() && !defaultExt.isEmpty())
        FileName += QLatin1Char('.') + defaultExt;
    FileName = QFileInfo(FileName).absoluteFilePath();
    return true;
}
