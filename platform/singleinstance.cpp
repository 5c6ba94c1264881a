// One running copy of the program per user session (platform layer).
#include "singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>

namespace {

// What a later start sends; the running copy reacts to any connection the same way.
constexpr char showMessage[] = "show\n";
// What an ending copy answers before it closes the connection; a copy that shows its window
// closes it without a word.
constexpr char endingMessage[] = "ending\n";

}  // namespace

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), m_name(name), m_folder(folder) {
    if (m_folder.isEmpty()) {
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (m_folder.isEmpty()) m_folder = QDir::tempPath();
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    if (m_fileFd >= 0) ::close(m_fileFd);  // also drops its flock
    if (m_lockFd >= 0) {
        // The lock file itself stays: removing it here would let a third start lock a new
        // file while a second still holds the old one open.
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
    }
}

namespace {
// An flock that no other open of the file holds; the descriptor keeps it, or -1 (errno).
int lockExclusively(const QByteArray& path, int flags, mode_t mode) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
}  // namespace

bool SingleInstance::claimFile(const QString& path) {
    m_fileFd = lockExclusively(QFile::encodeName(path), O_RDONLY | O_CREAT, 0666);
    return m_fileFd >= 0 || errno != EWOULDBLOCK;
}

bool SingleInstance::claim() {
    QDir().mkpath(m_folder);
    const QByteArray path = QFile::encodeName(lockPath());
    m_lockFd = lockExclusively(path, O_RDWR | O_CREAT, 0600);
    if (m_lockFd < 0) {
        if (errno == EWOULDBLOCK) return false;
        std::fprintf(stderr, "korvel: cannot make the lock file %s: %s\n", path.constData(),
                     std::strerror(errno));
        return true;
    }

    // Holding the lock, this copy owns the socket name: a file left there is a dead copy's.
    QLocalServer::removeServer(serverPath());
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(serverPath())) {
        std::fprintf(stderr, "korvel: cannot listen on %s: %s\n",
                     QFile::encodeName(serverPath()).constData(),
                     m_server->errorString().toLocal8Bit().constData());
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (m_ending) socket->write(endingMessage, sizeof endingMessage - 1);
            socket->disconnectFromServer();  // after what was written has gone
            if (!m_ending) emit showRequested();
        }
    });
    return true;
}

bool SingleInstance::notifyRunning(int timeoutMs, bool* runningIsEnding) {
    if (runningIsEnding != nullptr) *runningIsEnding = false;
    QLocalSocket socket;
    // The answer is taken as it arrives: an ending copy writes it and closes at once, and once
    // the close is seen the socket is shut and what it had read is gone with it.
    QByteArray answer;
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The connection itself is the request; the text only says what it is to a reader.
    socket.write(showMessage, sizeof showMessage - 1);
    socket.waitForBytesWritten(timeoutMs);
    // The running copy closes the connection once it has heard it, an ending one after its
    // answer.
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < timeoutMs)
        socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    if (socket.isOpen()) answer += socket.readAll();
    if (runningIsEnding != nullptr) *runningIsEnding = answer.startsWith(endingMessage);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}
