// The program's application object: key routing to forms, the top-level exception handler,
// and the program-wide font (platform layer).
#include "ui/application.h"

#include <QKeyEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "ui/form.h"
#include "ui/textentry.h"
#include "ui/waiting.h"
#include "ui/windowstacking.h"

namespace {

Application::ExceptionHandler& exceptionHandler() {
    static Application::ExceptionHandler handler;
    return handler;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    installProgramFonts();
    installProgramTranslations();
    bringBlockingWindowsForward();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Exceptions must not unwind through Qt's own frames any further than here.
    try {
        // While the program waits on something outside it, input goes to the wait first.
        if (waitTakesEvent(receiver, event)) return true;
        // A second close during a window's own close steps is its question's to take.
        if (closeTakenByCloseSteps(receiver, event)) return true;
        // QApplication::notify hands an ignored key press on to the parents; the form's
        // steps must run once per key, before the control that has the focus.
        if (event->type() == QEvent::KeyPress && receiver->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(receiver);
            if (auto* form = qobject_cast<Form*>(widget->window())) {
                if (form->dispatchKey(widget, *static_cast<QKeyEvent*>(event))) return true;
            }
        }
        // Every text box of the program, whoever made it, is polished before it is first
        // shown: the one moment to make it take no control characters.
        if (event->type() == QEvent::Polish && receiver->isWidgetType())
            guardTextEntry(static_cast<QWidget*>(receiver));
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportException(std::current_exception());
        return true;
    }
}

Application::ExceptionHandler Application::setExceptionHandler(ExceptionHandler handler) {
    return std::exchange(exceptionHandler(), std::move(handler));
}

void Application::reportException(std::exception_ptr exception) {
    if (exceptionHandler()) {
        exceptionHandler()(exception);
        return;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "korvel: unknown exception\n");
    }
}

QStringList programFontFamilies() { return {"Noto Sans CJK TC", "AR PL UMing TW"}; }

QFont withProgramFallbacks(QFont font) {
    QStringList families = font.families();
    if (families.isEmpty()) families << font.family();
    for (const QString& family : programFontFamilies()) {
        if (!families.contains(family)) families << family;
    }
    font.setFamilies(families);
    return font;
}

void installProgramFonts() {
    QFont font = QApplication::font();
    font.setFamilies(programFontFamilies());
    QApplication::setFont(font);
}

void installProgramTranslations() {
    // Kept by the application: Qt asks it each time a dialog or menu is built.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The shop's program speaks Chinese whatever the machine's locale, so the catalogue is
    // chosen by name, not by QLocale::system(). Without the catalogue Qt's words stay in
    // English and nothing else changes.
    if (translator->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}
