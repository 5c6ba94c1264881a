// The progress strip of a running report (see reportprogress.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportprogress.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "shareddialogs.h"

ReportProgress::ReportProgress(Form* form, std::function<void(bool)> enableCommands)
    : QWidget(form), m_form(form), m_enableCommands(std::move(enableCommands)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    progressBar = new QProgressBar(this);
    progressBar->setFixedWidth(200);
    row->addWidget(progressBar);
    cancelButton = new QPushButton(this);
    cancelButton->setAutoDefault(false);
    cancelButton->setFocusPolicy(Qt::NoFocus);
    cancelButton->setToolTip(QStringLiteral("停止這個報表"));
    row->addWidget(cancelButton);
    row->addStretch();
    // Esc stops a running report: the window's own Esc command is off while one runs.
    cancelAction = new Action(form, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    cancelAction->onExecute([this] { cancel(); });
    cancelAction->setEnabled(false);
    cancelAction->bind(cancelButton);
    hide();
}

RunOutcome ReportProgress::run(const ReportDefinition& definition, ReportRange range, StringGrid& target,
                               const std::function<void()>& endRead) {
    if (m_running) return RunOutcome::cancelled;
    setRunning(true);
    RunOutcome outcome = RunOutcome::cancelled;
    try {
        outcome = runReport(definition, range, target, *this, endRead);
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    return outcome;
}

void ReportProgress::cancel() {
    if (m_running) m_cancelRequested = true;
}

void ReportProgress::setRunning(bool running) {
    m_running = running;
    m_cancelRequested = false;
    if (m_enableCommands) m_enableCommands(!running);
    cancelAction->setEnabled(running);
    progressBar->setValue(0);
    setVisible(running);
}

bool ReportProgress::progressStep(int done, int total) {
    progressBar->setMaximum(std::max(total, 1));
    progressBar->setValue(std::min(done, std::max(total, 1)));
    // The window repaints and takes the cancel key between slices of the run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !m_cancelRequested;
}

bool ReportProgress::confirm(const QString& question) { return confirmBox(question, m_form); }

void ReportProgress::message(const QString& text) { showMessageBox(text, m_form); }
