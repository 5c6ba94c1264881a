// What the targets over the windows' files share: the program's Application on Qt's
// offscreen platform, made once per process, and a modal runner that answers every prompt
// with OK and keeps its text, so a target can tell what the user would have been told.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ui/application.h"
#include "ui/form.h"
#include "ui/prompt.h"

namespace korvelFuzz {

// The Application of the process (tests have theirs already: then this makes none).
inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "korvel-fuzz";
    static char* argv[] = {name, nullptr};
    new Application(argc, argv);  // lives as long as the process
}

class PromptRecorder : public ModalRunner {
  public:
    PromptRecorder() : previous(&modalRunner()) { setModalRunner(this); }
    ~PromptRecorder() override { setModalRunner(previous); }
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    ModalResult run(Form& form) override {
        if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            shown << prompt->promptText();
            prompt->answerPrompt(true, QString());
            return form.modalResult() == mrNone ? mrOk : form.modalResult();
        }
        shown << QStringLiteral("window ") + form.windowTitle();
        return mrCancel;
    }

    QStringList shown;

  private:
    ModalRunner* previous;
};

}  // namespace korvelFuzz
