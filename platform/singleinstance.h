// One running copy of the program per user session (platform layer): a lock file that the
// first copy holds for its whole run, and a local socket named after it on which that copy
// hears later starts. A later start finds the lock taken, asks the running copy to show its
// window and ends, without touching anything else.
//
// The lock is an flock on <folder>/<name>.lock, so a copy killed with -9 leaves no lock
// behind; a socket file left by such a copy is removed by the next first copy before it
// listens. folder defaults to the user's runtime folder (XDG_RUNTIME_DIR, or Qt's private
// fallback under /tmp), so each user session has its own copy, as each Windows session had.
//
// The rule also follows the shop file: the running copy holds an flock on the file itself, so
// that a copy started from anywhere else (another session or container, a hard link, a
// symbolic link or a second mount of the shop folder) finds it taken, whatever path it took.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const QString& name, const QString& folder = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first copy: it now holds the lock until it ends and
    // listens for later starts (showRequested). False when another copy holds the lock, or
    // when the lock file cannot be made at all (then a message goes to standard error and
    // the program runs without the rule rather than not at all: true is returned).
    bool claim();

    // Takes the shop file at path for this copy until it ends (made, empty, when missing: a new
    // shop starts so). False when another running copy holds it; true also when the file cannot
    // be opened at all (the open of the shop then says why).
    bool claimFile(const QString& path);

    // From a later start: asks the running copy to show its window. False when it could not
    // be reached within timeoutMs (it may still be starting); the caller ends either way.
    // runningIsEnding, when given, tells whether the running copy answered that it is ending
    // (setEnding): then it shows no window, and the caller may wait for it to end.
    bool notifyRunning(int timeoutMs = 2000, bool* runningIsEnding = nullptr);

    // The first copy is ending (its windows are closed, it finishes its work): later starts
    // hear so instead of asking for a window. It answers them while its event loop runs.
    void setEnding(bool ending) { m_ending = ending; }

    QString lockPath() const { return m_folder + "/" + m_name + ".lock"; }
    QString serverPath() const { return m_folder + "/" + m_name + ".socket"; }

  signals:
    // A later start asked this copy to show its window.
    void showRequested();

  private:
    QString m_name;
    QString m_folder;
    int m_lockFd = -1;
    int m_fileFd = -1;
    QLocalServer* m_server = nullptr;
    bool m_ending = false;
};
