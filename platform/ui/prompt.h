// The interface of the program's prompts: the message, confirmation and input boxes
// (platform layer). The prompts are forms like any other and go through the modal runner;
// this interface lets a test answer them by their text, as the user would, without knowing
// their classes.
#pragma once

#include <QString>

enum class PromptKind { message, confirm, input };

class Prompt {
  public:
    virtual ~Prompt() = default;
    virtual PromptKind promptKind() const = 0;
    // The text the user reads (the message, the question, the input's prompt).
    virtual QString promptText() const = 0;
    // Answers as the user would: yes (OK, confirm, or enter text), or no (cancel). Whether
    // the prompt closes is the prompt's own rule.
    virtual void answerPrompt(bool yes, const QString& text) = 0;
};
