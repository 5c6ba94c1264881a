// A print system of the test's own: cupsd run from a temporary folder (its own configuration,
// spool, logs and socket), with queues made by lpadmin against it whose device writes each job
// into a file of that folder, so a test reads what reached the paper. The program under test
// is pointed at it through CUPS_SERVER while it runs. Used by the tests that print through the
// real spooler.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <string>

class PrivateCupsd {
  public:
    PrivateCupsd() = default;
    ~PrivateCupsd() { stop(); }
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Starts the spooler; false, with failure() saying why, where cupsd cannot run here.
    bool start() {
        const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
        if (!QFile::exists(cupsd) || QStandardPaths::findExecutable("lpadmin").isEmpty())
            return fail("cupsd or lpadmin is not installed (packages cups-daemon, cups-client)");
        if (!folder.isValid()) return fail("no temporary folder");
        const QString root = folder.path();
        // The spooler runs its backend as the user lp, who must reach the folder.
        ::chmod(root.toLocal8Bit().constData(), 0755);
        for (const char* sub : {"spool/tmp", "cache", "state", "log", "tmp", "out", "bin/backend"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        ::chmod((root + "/out").toLocal8Bit().constData(), 0777);
        ::chmod((root + "/tmp").toLocal8Bit().constData(), 01777);
        ::chmod((root + "/spool/tmp").toLocal8Bit().constData(), 01777);
        // The helper the spooler starts its programs through, and a backend that writes each
        // job to <path>-<job id> for a device "korvelfile:<path>".
        QFile::link(QStringLiteral("/usr/lib/cups/daemon"), root + "/bin/daemon");
        const QString backend = root + "/bin/backend/korvelfile";
        if (!writeFile(backend,
                       "#!/bin/sh\n"
                       "[ $# -eq 0 ] && { echo 'direct korvelfile \"Unknown\" \"test file\"'; exit 0; }\n"
                       "out=\"${DEVICE_URI#korvelfile:}-$1\"\n"
                       "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
                       "mv \"$out.part\" \"$out\"\n"))
            return fail("cannot write the backend");
        ::chmod(backend.toLocal8Bit().constData(), 0755);
        socket = root + "/cups.sock";
        if (!writeFile(root + "/cupsd.conf",
                       "Listen " + socket + "\nBrowsing No\nWebInterface No\n"
                       "DefaultAuthType None\nLogLevel warn\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                       "  </Limit>\n</Policy>\n") ||
            !writeFile(root + "/cups-files.conf",
                       "ServerRoot " + root + "\nServerBin " + root + "/bin\nRequestRoot " + root +
                           "/spool\nCacheDir " + root + "/cache\nStateDir " + root +
                           "/state\nTempDir " + root + "/tmp\nErrorLog " + root +
                           "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " +
                           root + "/log/page_log\nPrintcap " + root +
                           "/printcap\nFileDevice Yes\n"))
            return fail("cannot write the configuration");

        daemon.setProgram(cupsd);
        daemon.setArguments({"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        daemon.setWorkingDirectory(root);
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        // A test that crashes takes its spooler with it.
        daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon.start();
        if (!daemon.waitForStarted(10000)) return fail("cupsd does not start");
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(socket)) {
            if (daemon.state() != QProcess::Running || waited.elapsed() > 15000)
                return fail("cupsd ended or did not listen: " +
                            QString::fromLocal8Bit(daemon.readAll()) + log());
            QThread::msleep(20);
        }
        const QByteArray path = socket.toLocal8Bit();
        previousServer = qgetenv("CUPS_SERVER");
        hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
        ::setenv("CUPS_SERVER", path.constData(), 1);
        return true;
    }

    void stop() {
        if (daemon.state() == QProcess::NotRunning) return;
        resume();
        daemon.terminate();
        if (!daemon.waitForFinished(10000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
        if (hadServer)
            ::setenv("CUPS_SERVER", previousServer.constData(), 1);
        else
            ::unsetenv("CUPS_SERVER");
    }

    const QString& failure() const { return reason; }
    const QString& serverSocket() const { return socket; }

    // A queue that takes jobs as they come and writes them to outputOf(name, job).
    bool addQueue(const QString& name) {
        return run("lpadmin", {"-p", name, "-v", "korvelfile:" + folder.path() + "/out/" + name,
                               "-E", "-m", "raw"});
    }
    bool removeQueue(const QString& name) { return run("lpadmin", {"-x", name}); }
    bool reject(const QString& name) { return run("cupsreject", {name}); }
    bool setDefault(const QString& name) { return run("lpadmin", {"-d", name}); }

    // The spooler stops answering (SIGSTOP) until resume(), its socket still open.
    void pause() { ::kill(pid_t(daemon.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(daemon.processId()), SIGCONT); }

    // The files the jobs of queue name wrote, waiting up to waitMs for at least count of them.
    QStringList outputs(const QString& name, int count = 0, int waitMs = 10000) const {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const QStringList files = QDir(folder.path() + "/out")
                                          .entryList({name + "-*"}, QDir::Files, QDir::Name);
            QStringList whole;
            for (const QString& file : files)
                if (!file.endsWith(".part")) whole << folder.path() + "/out/" + file;
            if (whole.size() >= count || waited.elapsed() > waitMs) return whole;
            QThread::msleep(50);
        }
    }

    QString log() const {
        QFile file(folder.path() + "/log/error_log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

  private:
    bool fail(const QString& why) {
        reason = why;
        return false;
    }
    static bool writeFile(const QString& path, const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text.toUtf8()) == text.toUtf8().size();
    }
    bool run(const QString& program, QStringList arguments) const {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        arguments.prepend(socket);
        arguments.prepend(QStringLiteral("-h"));
        process.start(program, arguments);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QTemporaryDir folder;
    QProcess daemon;
    QString socket;
    QString reason;
    QByteArray previousServer;
    bool hadServer = false;
};
