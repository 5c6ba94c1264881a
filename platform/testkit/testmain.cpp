// The main() of every test program that shows windows (platform test kit): GoogleTest over
// the program's Application on Qt's offscreen platform, so tests need no display. An
// exception that escapes an event handler fails the running test.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "ui/application.h"

namespace {

QtMessageHandler qtHandler = nullptr;

// The offscreen platform says this for every window shown; it tells nothing.
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
    if (qtHandler) {
        qtHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    Application application(argc, argv);
    qtHandler = qInstallMessageHandler(quietOffscreen);
    Application::setExceptionHandler([](std::exception_ptr exception) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception escaped an event handler: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "unknown exception escaped an event handler";
        }
    });
    return RUN_ALL_TESTS();
}
