// The progress of a running report and its cancel key (reports layer), shared by the report
// windows and the sales chart: a strip under the window's content with a bar and "取消 Esc",
// shown only while a report runs. It stands apart from the window's row of commands, so that
// a run never widens the window past the screen.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportrunner.h"

#include <QWidget>
#include <functional>

#include "ui/action.h"
#include "ui/form.h"

class QProgressBar;
class QPushButton;

class ReportProgress : public QWidget, public ReportHost {
    Q_OBJECT
  public:
    // A strip of form, hidden until a report runs. enableCommands(false) turns the window's
    // own commands off when a run starts, enableCommands(true) on again when it ends.
    ReportProgress(Form* form, std::function<void(bool)> enableCommands);

    QProgressBar* progressBar;
    QPushButton* cancelButton;
    Action* cancelAction;  // "取消 Esc": enabled only while a report runs

    bool isRunning() const { return m_running; }
    // Runs definition over range into target through the runner, with this strip's progress
    // and cancel key; endRead ends the read however the run ends. A second run while one is
    // under way is refused as cancelled.
    RunOutcome run(const ReportDefinition& definition, ReportRange range, StringGrid& target,
                   const std::function<void()>& endRead);
    // Asks the running report to stop at its next step (nothing when none runs).
    void cancel();

    bool progressStep(int done, int total) override;
    bool confirm(const QString& question) override;
    void message(const QString& text) override;

  private:
    void setRunning(bool running);

    Form* m_form;
    std::function<void(bool)> m_enableCommands;
    bool m_running = false;
    bool m_cancelRequested = false;
};
