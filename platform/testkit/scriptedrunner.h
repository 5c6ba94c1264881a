// The modal runner of tests (platform test kit): every modal window and prompt that the code
// under test shows is answered here, without an event loop, by what the test scripted.
//
//   ScriptedRunner runner;                       // installed until it goes out of scope
//   runner.expect<TInputForm>([](TInputForm& form) {
//       QTest::keyClick(form.inputText, Qt::Key_Return);   // the real form, keys and all
//   });
//   runner.expectConfirm("取消此單嗎?", true);    // a prompt, by its exact text
//
// A window is shown (not activated) while its handler runs, with the focus where the user
// would find it; when the handler returns, showModal() returns the form's modal result. A
// window of a class without a waiting handler is answered by the next scripted prompt when
// it is a prompt; anything else fails the test and is cancelled. Expectations still waiting
// when the runner goes also fail the test. A card whose entry was refused by its OK check
// stays open, and the next handler of its class answers it as it stands.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <typeindex>
#include <utility>

#include "qtprint.h"
#include "ui/form.h"
#include "ui/prompt.h"

class ScriptedRunner : public ModalRunner {
  public:
    ScriptedRunner();
    ~ScriptedRunner() override;
    ScriptedRunner(const ScriptedRunner&) = delete;
    ScriptedRunner& operator=(const ScriptedRunner&) = delete;

    // Answers the next showing of a window of class F (exactly F, not a subclass).
    template <class F, class Handler>
    void expect(Handler handler) {
        m_windows.push_back({std::type_index(typeid(F)),
                             [h = std::move(handler)](Form& form) { h(static_cast<F&>(form)); }});
    }

    // The next prompt: its kind, its exact text and the answer.
    void expectMessage(const QString& text);
    // picture: a name to save a picture of the screen under while the question is shown
    // (see screengrab.h); none when empty.
    void expectConfirm(const QString& question, bool yes, const char* picture = nullptr);
    // entry: the text typed and confirmed; nullopt cancels.
    void expectInput(const QString& prompt, std::optional<QString> entry);

    ModalResult run(Form& form) override;

    // How many windows and prompts were shown so far.
    int shownCount() const { return m_shown; }

  private:
    struct WindowExpectation {
        std::type_index type;
        std::function<void(Form&)> handler;
    };
    struct PromptExpectation {
        PromptKind kind;
        QString text;
        bool yes;
        QString entry;
        const char* picture = nullptr;
    };

    std::deque<WindowExpectation> m_windows;
    std::deque<PromptExpectation> m_prompts;
    ModalRunner* m_previous;
    int m_shown = 0;
};

// The demangled class name of a form, for messages.
QString formClassName(const Form& form);
