// The program's application object and its program-wide font (platform layer, on Qt
// Widgets). The program's main() and every test main construct an Application instead of a
// plain QApplication: it routes key presses to the forms' actions and key handlers first
// (see form.h) and is the top-level handler of exceptions that escape an event handler.
// Every text box it polishes takes no control characters (textentry.h). It also loads Qt's
// own Traditional Chinese words, so the file dialogs and the text boxes' menus speak the
// program's language. On an X11 desktop, a click or a key on a window blocked by a modal
// window brings the modal window forward (windowstacking.h).
#pragma once

#include <QApplication>
#include <QFont>
#include <exception>
#include <functional>

class Application : public QApplication {
    Q_OBJECT
  public:
    // Also installs the program font (installProgramFonts) and Qt's Chinese words
    // (installProgramTranslations).
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Called with an exception that an event handler, an action or a button let escape; the
    // program installs the handler that rolls the open transaction back and shows the error.
    // Without one the exception's text goes to the standard error stream. Returns the
    // handler it replaces.
    using ExceptionHandler = std::function<void(std::exception_ptr)>;
    static ExceptionHandler setExceptionHandler(ExceptionHandler handler);
    static void reportException(std::exception_ptr exception);
};

// The families every text of the program falls back to, Traditional Chinese shapes first:
// with a C or English locale fontconfig would otherwise pick the Japanese shapes of Noto
// Sans CJK for Chinese characters.
QStringList programFontFamilies();
// font with the program's fallback families after its own family.
QFont withProgramFallbacks(QFont font);
// Makes the application font fall back to programFontFamilies(), keeping its size.
void installProgramFonts();
// Loads Qt's own Traditional Chinese translations (qtbase_zh_TW from Qt's translations
// folder): "Look in", "File name", "Open", "Cancel" of the file dialogs, "Paste" and "Select
// All" of a text box's menu. Nothing happens when they are not installed.
void installProgramTranslations();
