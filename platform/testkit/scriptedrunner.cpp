// The scripted modal runner of tests (platform test kit).
#include "scriptedrunner.h"
#include "screengrab.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// The runner in use before any ScriptedRunner: the one to restore. modalRunner() gives the
// program's runner when nothing is installed, and setModalRunner(nullptr) restores it.
ModalRunner* currentInstalled = nullptr;

const char* kindName(PromptKind kind) {
    switch (kind) {
        case PromptKind::message:
            return "message";
        case PromptKind::confirm:
            return "confirmation";
        case PromptKind::input:
            return "input";
    }
    return "?";
}

QString demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> result(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && result ? result.get() : name);
}

}  // namespace

QString formClassName(const Form& form) { return demangled(typeid(form).name()); }

ScriptedRunner::ScriptedRunner() : m_previous(currentInstalled) {
    currentInstalled = this;
    setModalRunner(this);
}

ScriptedRunner::~ScriptedRunner() {
    currentInstalled = m_previous;
    setModalRunner(m_previous);
    for (const WindowExpectation& window : m_windows) {
        ADD_FAILURE() << "expected window " << demangled(window.type.name()).toStdString()
                      << " was never shown";
    }
    for (const PromptExpectation& prompt : m_prompts) {
        ADD_FAILURE() << "expected " << kindName(prompt.kind) << " prompt \""
                      << prompt.text.toStdString() << "\" was never shown";
    }
}

void ScriptedRunner::expectMessage(const QString& text) {
    m_prompts.push_back({PromptKind::message, text, true, {}});
}

void ScriptedRunner::expectConfirm(const QString& question, bool yes, const char* picture) {
    m_prompts.push_back({PromptKind::confirm, question, yes, {}, picture});
}

void ScriptedRunner::expectInput(const QString& prompt, std::optional<QString> entry) {
    m_prompts.push_back({PromptKind::input, prompt, entry.has_value(), entry.value_or(QString())});
}

ModalResult ScriptedRunner::run(Form& form) {
    ++m_shown;
    // Shown as the user would see it (layouts, visibility, focus), but never activated and
    // without an event loop: the handler drives it directly.
    form.show();

    const std::type_index type(typeid(form));
    auto window = std::find_if(m_windows.begin(), m_windows.end(),
                               [&](const WindowExpectation& w) { return w.type == type; });
    auto* prompt = dynamic_cast<Prompt*>(&form);
    if (window != m_windows.end()) {
        std::function<void(Form&)> handler = std::move(window->handler);
        m_windows.erase(window);
        int refused = form.refusedEntries();
        handler(form);
        // A card whose entry its check refused stays open, as it does for the user; the
        // next scripted showing of its class goes on with it, as a card shown again by a
        // loop of its caller would.
        while (form.isVisible() && !form.isHidden() && form.refusedEntries() > refused) {
            auto next = std::find_if(m_windows.begin(), m_windows.end(),
                                     [&](const WindowExpectation& w) { return w.type == type; });
            if (next == m_windows.end()) break;
            ++m_shown;
            refused = form.refusedEntries();
            handler = std::move(next->handler);
            m_windows.erase(next);
            handler(form);
        }
    } else if (prompt && !m_prompts.empty()) {
        const PromptExpectation expected = m_prompts.front();
        m_prompts.pop_front();
        EXPECT_EQ(kindName(prompt->promptKind()), std::string(kindName(expected.kind)))
            << "prompt \"" << prompt->promptText().toStdString() << "\"";
        EXPECT_EQ(prompt->promptText().toStdString(), expected.text.toStdString());
        if (expected.picture) grabScreen(form, expected.picture);
        prompt->answerPrompt(expected.yes, expected.entry);
        EXPECT_NE(form.modalResult(), mrNone) << "the prompt \"" << expected.text.toStdString()
                                              << "\" stayed open after its scripted answer";
    } else {
        ADD_FAILURE() << "unexpected modal window " << formClassName(form).toStdString()
                      << (prompt ? " \"" + prompt->promptText().toStdString() + "\"" : "")
                      << " (titled \"" << form.windowTitle().toStdString() << "\")";
        form.hide();
        return mrCancel;
    }
    if (form.isVisible()) form.hide();
    return form.modalResult();
}
