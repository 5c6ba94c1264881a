// The program's entry and its top-level error handler (application shell).
#include "program.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QThread>
#include <memory>
#include <new>

#include "exception.h"
#include "deviceports.h"
#include "globals.h"
#include "loginform.h"
#include "shareddialogs.h"
#include "singleinstance.h"
#include "ui/environment.h"
#include "ui/application.h"
#include "ui/waiting.h"
#include "ui/windowstacking.h"

namespace {

// The name of the rule that lets one copy run: the lock file and the socket are named after
// it, and it is the application's title.
constexpr const char* instanceName = "Korvel2010";

}  // namespace

QString exceptionText(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const dbException& e) {
        // The file has reached the largest size it can have: the change was refused before
        // anything of it was written, and the rollback before this box drops it.
        if (e.getErrCode() == dbOutOfMemoryError) {
            return QStringLiteral("資料庫檔案已達最大容量 (2 GB), 這次的資料沒有儲存.");
        }
        // The engine's own text names the system call in English; the cashier needs to know
        // the disk is full and that the rollback before this box kept nothing of the change.
        if (e.diskFull()) return QStringLiteral("磁碟已滿, 這次的資料沒有儲存.");
        // Another program put another file at the shop's path (a restore) or removed it: what
        // this one stores would be lost, and the file there is the one a new start opens.
        if (e.fileLost()) {
            return QStringLiteral("商店檔案已被另一個程式取代或刪除, 這次的資料沒有儲存. "
                                  "請重新執行本程式.");
        }
        if (e.getMsg() != nullptr && *e.getMsg() != '\0') return QString::fromUtf8(e.getMsg());
        return QStringLiteral("資料庫錯誤 (%1).").arg(e.getErrCode());
    } catch (const std::bad_alloc&) {
        // By the time this box shows, what the work held is freed with it; said in words,
        // never as the library's English (or as an empty box where nothing could be said).
        return QStringLiteral("記憶體不足, 這次的工作沒有完成.");
    } catch (const std::exception& e) {
        if (e.what() != nullptr && *e.what() != '\0') return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("程式錯誤.");
}

void reportEscapedException(std::exception_ptr exception) {
    if (database.isOpen()) {
        try {
            database.rollback();
        } catch (...) {
            // The error box still shows the first error.
        }
    }
    showMessageBox(exceptionText(exception));
}

int runKorvel(int argc, char** argv) {
    Application application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(instanceName));

    SingleInstance instance(QString::fromLatin1(instanceName));
    bool waitedForAnEnd = false;
    if (!instance.claim()) {
        bool runningIsEnding = false;
        instance.notifyRunning(2000, &runningIsEnding);
        if (!runningIsEnding) return 0;
        // The running copy has closed its windows and finishes the day's backup: this start
        // says so, and goes on once that copy has ended (or ends, given up).
        const bool claimed = waitWhile(QStringLiteral("程式仍在結束中 (正在完成今天的備份), 結束後就會開啟, 請稍候..."),
                                       [&instance](int waitMs) {
                                           if (instance.claim()) return true;
                                           QThread::msleep(waitMs);
                                           return false;
                                       });
        if (!claimed) return 0;
        waitedForAnEnd = true;
    }
    // The shop opened below is {current folder}/Korvel.zek: a copy that runs on that file from
    // elsewhere (another session, a second mount of the folder, a link) has it already.
    const QString shopFile = QDir::current().absoluteFilePath(QStringLiteral("Korvel.zek"));
    bool fileClaimed = instance.claimFile(shopFile);
    // A copy that has just ended lets go of its session and its shop file in one exit, which
    // the kernel may finish a moment apart: after waiting for it, give the file that moment.
    for (int tries = 0; !fileClaimed && waitedForAnEnd && tries < 50; ++tries) {
        QThread::msleep(100);
        fileClaimed = instance.claimFile(shopFile);
    }
    if (!fileClaimed) {
        showMessageBox(QStringLiteral("這商店檔案已由另一個執行中的本程式開啟, 請使用該程式."));
        return 0;
    }

    Application::setExceptionHandler(reportEscapedException);
    installSharedDialogs();
    // Every road that ends the program through the environment closes the shop first, while
    // the table descriptors that a close unbinds still exist (exit destroys them in no fixed
    // order with the database object). What no transaction committed is dropped, as it would
    // be if the process had ended there.
    addExitHook([] { database.closeUncommitted(); });
    // Port and device errors reach the cashier as a message box, not only the error stream.
    setDeviceMessageSink(
        [](const std::string& text) { showMessageBox(QString::fromStdString(text)); });
    // The program ends when the login window closes for good, not when the last window
    // happens to be hidden (the login window hides while the main window is shown).
    QApplication::setQuitOnLastWindowClosed(false);

    // Connected before start-up, which may already show the main window (a shop without
    // employees) and answers later starts from that window's loop: every window shown comes
    // back, the one the user works in on top (the login window when it is the one shown).
    QPointer<TLoginForm> loginWindow;
    QObject::connect(&instance, &SingleInstance::showRequested, &application,
                     [&loginWindow] { bringProgramBack(loginWindow); });

    std::unique_ptr<TLoginForm> login;
    try {
        login = std::make_unique<TLoginForm>();
    } catch (...) {
        reportEscapedException(std::current_exception());
        database.close();
        return 0;
    }
    loginWindow = login.get();
    QObject::connect(login.get(), &TLoginForm::closedForGood, &application,
                     &QApplication::quit, Qt::QueuedConnection);
    login->show();
    QApplication::exec();
    // The login window's end waits for the day's backup: a start meanwhile hears that this
    // copy is ending.
    instance.setEnding(true);
    login.reset();
    database.close();
    return 0;
}
