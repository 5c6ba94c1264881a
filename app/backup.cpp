// The shop's backups of its database file (application layer).
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "check.h"
#include "fileformat.h"
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "backupfile.h"
#include "newfile.h"
#include "programlog.h"
#include "shareddialogs.h"
#include "ui/environment.h"
#include "ui/waiting.h"

namespace {

constexpr const char* databaseFileName = "Korvel.zek";
constexpr const char* saleBackupFolder = "sale";

QString baseFolderOf(const zenkaDatabase& db) { return QString::fromStdString(db.baseFolder); }

// {folder}/Korvel{slot}.zkb
QString slotArchive(const QString& folder, int slot) {
    return QDir(folder).filePath(QString::fromLatin1(backupFileStem) + QString::number(slot) +
                                 QString::fromLatin1(backupFileExtension));
}

// Today at 00:00 by the environment's clock.
zenkaTDateTime today() {
    const QDate day = environment().today();
    return zenkaTDateTime(day.year(), day.month(), day.day(), 0, 0, 0);
}

// Creates folder when it is missing; says so and returns false when it cannot.
bool makeBackupFolder(const QString& folder, QWidget* owner) {
    if (QDir().mkpath(folder)) return true;
    showMessageBox(QStringLiteral("不能建立") + folder + QStringLiteral("資料夾."), owner);
    return false;
}

// The slot after slot in a ring of total; a total below 1 is a ring of one.
int16_t nextSlot(int slot, int total) { return int16_t((slot + 1) % qMax(1, total)); }

// The slot before slot in the bookkeeping: the one the last archive asked for went on from.
// The ring may have been made smaller since; that was then the last of the ring as it was,
// and is looked for at the end of the ring as it is.
int slotBefore(int slot, int total) { return slot > 0 ? slot - 1 : qMax(1, total) - 1; }

// What an automatic archive records of itself, as its comment: its place in its ring's order,
// a count one above the highest any archive in its ring's folder holds when it starts (slots
// beyond a ring made smaller included); when it was written, by the program's clock in
// milliseconds, as the clock said it; and the identity of the shop file it was copied from
// (fileIdentity), which another file put in its place (a restore) does not share. The order
// rests on the count alone: a clock set a year ahead once, or set back, moves no archive
// before or after another. Archives of earlier builds record nothing, or (version 1) no count
// but a time made never earlier than the slot before's; those are ordered by that time among
// themselves, and before every archive that has a count, written after them.
//
// A count rises by one an archive, and the per-sale ring takes one a sale: a sale every second
// day and night for 30,000 years stays below largestRingCount. A record that states more (or
// less than zero) was never written by a ring: it is taken for no record, so that one
// hand-edited file can neither hold every later archive below it nor carry the next count past
// what a 64-bit integer holds.
constexpr qint64 largestRingCount = 999'999'999'999;

struct RingRecord {
    int version = 0;
    qint64 count = -1;  // version 2
    qint64 written = -1;
    QString file;
    // The date of the archive's file (dateArchive), the day it is the archive of: read from
    // the file, not from its comment.
    QDate dated;

    bool valid() const { return version > 0 && written >= 0 && !file.isEmpty(); }
    QByteArray comment() const {
        return "Korvel ring 2 " + QByteArray::number(count) + ' ' + QByteArray::number(written) +
               ' ' + file.toUtf8();
    }
    // True when this archive was written after other in their ring.
    bool newerThan(const RingRecord& other) const {
        if (!other.valid()) return valid();
        if (version != other.version) return version > other.version;
        if (count != other.count) return count > other.count;
        return written > other.written;  // version 1; or two processes that counted alike
    }
};

// The record of archive when it is whole and has one; an invalid record otherwise.
RingRecord ringRecordOf(const QString& archive) {
    QByteArray comment;
    if (archive.isEmpty() || !TBackupFile::endsWhole(archive, &comment)) return {};
    const QList<QByteArray> words = comment.split(' ');
    if (words.size() < 3 || words[0] != "Korvel" || words[1] != "ring") return {};
    RingRecord record;
    bool isNumber = false;
    qsizetype at = 3;
    if (words[2] == "1" && words.size() == 5) {
        record.version = 1;
    } else if (words[2] == "2" && words.size() == 6) {
        record.version = 2;
        record.count = words[at++].toLongLong(&isNumber);
        if (!isNumber || record.count < 0 || record.count > largestRingCount) return {};
    } else {
        return {};
    }
    record.written = words[at++].toLongLong(&isNumber);
    record.file = QString::fromUtf8(words[at]);
    return isNumber ? record : RingRecord{};
}

// The slot of the archive name as this program names its slots, Korvel{n}.zkb with n in plain
// decimal (no sign, no leading zero) up to the largest ring's last slot; -1 for any other name.
int slotOfArchiveName(const QString& name) {
    const QString stem = QString::fromLatin1(backupFileStem);
    const QString end = QString::fromLatin1(backupFileExtension);
    if (!name.startsWith(stem) || !name.endsWith(end) || name.size() <= stem.size() + end.size())
        return -1;
    const QStringView digits =
        QStringView(name).mid(stem.size(), name.size() - stem.size() - end.size());
    if (digits.size() > 5 || (digits.size() > 1 && digits[0] == u'0')) return -1;
    int slot = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return -1;
        slot = slot * 10 + (c.unicode() - u'0');
    }
    return slot < INT16_MAX ? slot : -1;
}

// What the archives of a ring's folder record, by slot: every slot archive there, inside the
// ring as it is today or beyond it (left by a larger ring), whose record can be read. A slot
// missing here holds nothing that places it in the ring: no archive, one cut short or damaged,
// one of an earlier build, or one whose record cannot be read.
using RingRecords = std::map<int, RingRecord>;

// The files of folder named as slot archives, by slot: inside the ring as it is today or beyond
// it (left by a larger ring), whatever they hold.
std::map<int, QFileInfo> slotArchivesIn(const QString& folder) {
    std::map<int, QFileInfo> archives;
    const QString pattern =
        QString::fromLatin1(backupFileStem) + u'*' + QString::fromLatin1(backupFileExtension);
    for (const QFileInfo& file :
         QDir(folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) {
        const int slot = slotOfArchiveName(file.fileName());
        if (slot >= 0) archives[slot] = file;
    }
    return archives;
}

RingRecords ringRecordsIn(const QString& folder) {
    RingRecords records;
    for (const auto& [slot, file] : slotArchivesIn(folder)) {
        RingRecord record = ringRecordOf(file.filePath());
        record.dated = file.lastModified().date();
        if (record.valid()) records[slot] = record;
    }
    return records;
}

// The slot of the newest of records whose slot is below end (all of them by default); -1 when
// there is none.
int newestOf(const RingRecords& records, int end = INT_MAX) {
    int newest = -1;
    for (const auto& [slot, record] : records) {
        if (slot < end && (newest < 0 || record.newerThan(records.at(newest)))) newest = slot;
    }
    return newest;
}

// The count of the next archive of the ring whose archives recorded records: one above every
// count found, so that it is the newest whatever slot it takes.
qint64 nextCount(const RingRecords& records) {
    qint64 highest = -1;
    for (const auto& [slot, record] : records) {
        if (record.version == 2) highest = std::max(highest, record.count);
    }
    return highest + 1;
}

// The slot the next archive of a ring of total slots goes into, from what the archives of its
// folder record: a slot of the ring as it is today that holds nothing readable (no archive, one
// cut short or damaged, one whose record cannot be read), the first such one after the ring's
// newest archive; when every slot holds one, the ring's oldest archive. So while the ring has
// room no archive is written over, whatever its size did before (grown, shrunk, a restore
// bringing back an older size); the newest archive of the folder is written over only in a
// ring of one; and slots beyond a ring made smaller are never written. A ring whose slots
// record nothing (archives of an earlier build) goes on from `from`, its bookkeeping's next
// slot, in its own order.
int slotToWrite(const RingRecords& records, int total, int from) {
    const int size = qMax(1, total);
    const int newest = newestOf(records, size);
    const int first = newest >= 0 ? newest + 1 : qMax(0, from);
    for (int step = 0; step < size; ++step) {
        const int slot = (first + step) % size;
        if (records.count(slot) == 0) return slot;
    }
    int oldest = newest;
    for (const auto& [slot, record] : records) {
        if (slot < size && records.at(oldest).newerThan(record)) oldest = slot;
    }
    return oldest;
}

// The first problem of a report and how many there are, for the log.
QString problemsOf(const dbCheckReport& report) {
    QString text = QStringLiteral("%1 problems").arg(report.problemCount);
    if (!report.problems.empty()) text += QStringLiteral(", the first: ") + QString::fromStdString(report.problems[0]);
    return text;
}

// True when the file at path holds a database whose committed state passes the engine's
// whole-file check; why not goes to why.
bool isConsistentDatabase(const QString& path, QString& why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        why = QStringLiteral("the extracted copy cannot be read");
        return false;
    }
    const qint64 size = file.size();
    const uchar* image = file.map(0, size);
    if (image == nullptr) {
        why = QStringLiteral("the extracted copy cannot be mapped");
        return false;
    }
    const dbCheckReport report = dbCheckImage(image, size_t(size), -1);
    file.unmap(const_cast<uchar*>(image));
    if (!report.ok) why = QStringLiteral("not consistent: ") + problemsOf(report);
    return report.ok;
}

// Megabytes for the owner, whole and grouped ("1,907").
QString megabytes(qint64 bytes) { return QLocale(QLocale::English).toString(bytes / (1024 * 1024)); }

}  // namespace

QString databaseFilePath(const zenkaDatabase& db) {
    return QDir(baseFolderOf(db)).filePath(QString::fromLatin1(databaseFileName));
}

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(strerror(error)); }

}  // namespace

DatabaseCopy::DatabaseCopy(zenkaDatabase& db, const std::function<bool()>& stopped) {
    m_fd = createAnonymousFile(baseFolderOf(db));
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot make the copy of the database: ") + errorText(errno);
        return;
    }
    // A worker thread works as a thread of this database for the time of the copy, whose
    // last moment takes the shared lock.
    const bool attached = db.getThreadContext() == nullptr;
    if (attached) db.attach();
    int rc = 0;
    try {
        rc = db.copyCommittedFile(m_fd, stopped);
    } catch (...) {
        if (attached) db.detach(false);
        ::close(m_fd);
        throw;
    }
    if (attached) db.detach();
    if (rc != 0) {
        m_error = QStringLiteral("cannot copy the database: ") + errorText(rc);
        m_diskFull = rc == ENOSPC || rc == EDQUOT || rc == EFBIG;
        ::close(m_fd);
        m_fd = -1;
    }
}

DatabaseCopy::~DatabaseCopy() {
    if (m_fd >= 0) ::close(m_fd);
}

bool DatabaseCopy::write(TBackupFile& archive, const QString& archiveName) {
    if (m_fd < 0) return false;
    // The file has no name of its own: it is read through the descriptor's.
    if (archive.Backup({QStringLiteral("/proc/self/fd/%1").arg(m_fd)}, archiveName,
                       {QString::fromLatin1(databaseFileName)})) {
        m_error.clear();
        m_diskFull = false;
        return true;
    }
    m_error = archive.lastError();
    m_diskFull = archive.lastFailure() == TBackupFile::Failure::diskFull;
    return false;
}

QString DatabaseCopy::failureMessage() const {
    return m_diskFull ? QStringLiteral("備份失敗. 磁碟已滿.") : QStringLiteral("備份失敗.");
}

bool writeBackup(zenkaDatabase& db, const QString& archiveName, QWidget* owner) {
    TBackupFile archive;
    archive.MaxSize = INT_MAX;  // one volume
    DatabaseCopy copy(db);
    if (copy.write(archive, archiveName)) return true;
    writeProgramLog(QStringLiteral("backup %1: %2").arg(archiveName, copy.lastError()));
    showMessageBox(copy.failureMessage(), owner);
    return false;
}

bool BackupWork::ask(std::function<bool()> question) {
    std::unique_lock lock(m_mutex);
    if (stopped()) return false;
    m_question = std::move(question);
    m_answered = false;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_answered || stopped(); });
    m_question = nullptr;
    return m_answered && m_answer;
}

bool runBackupWork(const QString& text, const std::function<bool(BackupWork&)>& work,
                   const std::function<void(int percent)>& progress, bool* gaveUp) {
    BackupWork shared;
    bool result = false;
    std::thread worker([&] {
        bool ok = false;
        try {
            ok = work(shared);
        } catch (...) {
            writeProgramLog(QStringLiteral("%1: the work failed with an exception").arg(text));
        }
        std::lock_guard lock(shared.m_mutex);
        result = ok;
        shared.m_ended = true;
        shared.m_changed.notify_all();
    });
    bool ended = false;
    bool waited = true;
    while (!ended) {
        std::function<bool()> question;
        waited = waitWhile(text, [&](int waitMs) {
            std::unique_lock lock(shared.m_mutex);
            shared.m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
                return shared.m_ended || (shared.m_question && !shared.m_answered);
            });
            if (progress) progress(shared.m_percent.load());
            if (shared.m_ended) return true;
            if (shared.m_question && !shared.m_answered) question = shared.m_question;
            return bool(question);
        });
        if (!waited) break;
        if (question) {
            // Asked with the wait over: its window takes the keys.
            const bool answer = question();
            std::lock_guard lock(shared.m_mutex);
            shared.m_answer = answer;
            shared.m_answered = true;
            shared.m_changed.notify_all();
            continue;
        }
        ended = true;
    }
    if (!waited) {
        std::lock_guard lock(shared.m_mutex);
        shared.m_stopped.store(true);
        shared.m_changed.notify_all();
    }
    // Given up, the work ends at its next piece.
    worker.join();
    if (progress) progress(shared.m_percent.load());
    if (gaveUp != nullptr) *gaveUp = !waited;
    return result;
}

namespace {

// Gives archive, just renamed into its slot, the modification time msecs: the program's clock
// when its backup was asked for, the day it is the archive of. Whether a slot holds today's
// archive is judged from this time (writtenWholeToday), against today by the same clock; the
// stamp the file system gave it comes from the clock of the machine that serves the folder (a
// share's server may keep another) when the writing ended, which may be after midnight.
// Where the time cannot be set, the file system's stays.
void dateArchive(const QString& archive, qint64 msecs) {
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(msecs / 1000), long(msecs % 1000) * 1000000}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(archive).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        writeProgramLog(QStringLiteral("backup %1: cannot set its time: %2").arg(archive, errorText(errno)));
}

// True when file is a whole archive in its place dated day (dateArchive): only a backup that
// ended renames its archive into the slot. Only a file dated day is opened.
bool wholeArchiveOf(const QFileInfo& file, const QDate& day) {
    return file.isFile() && file.lastModified().date() == day &&
           TBackupFile::endsWhole(file.filePath());
}

// True when archive is whole in its place and its file is dated today. Today's date, not
// today's or later: a file dated after today was written while the clock was ahead (or the
// clock has been set back since), and is some older day's archive; taken for today's, it
// would keep a day whose own archive did not end without one, and, as a restored ring's
// newest, hold every day up to its date as backed up. A file dated before today is an older
// day's. Judged wrongly, today's own archive is only written again, into its own slot.
bool writtenWholeToday(const QString& archive) {
    return wholeArchiveOf(QFileInfo(archive), environment().today());
}

// True when a slot archive of folder (inside the ring or beyond it) is whole and dated day:
// the day has its archive, whichever slot the ring gave it. Only the archives dated day are
// opened.
bool dayArchivedIn(const QString& folder, const QDate& day) {
    const auto archives = slotArchivesIn(folder);
    return std::any_of(archives.begin(), archives.end(), [&day](const auto& slotFile) {
        return wholeArchiveOf(slotFile.second, day);
    });
}

// True when records hold an archive dated day whose count is from or above: one begun after
// the ring's counts stood at from, whichever slot the ring gave it. An archive dated day with
// a lower count, or with none (an earlier build's), was begun before: of a state a restore has
// replaced since, or dated by a clock set otherwise. Counts, not times: the programs on a shop
// may run on machines whose clocks differ.
bool dayArchivedSince(const RingRecords& records, const QDate& day, qint64 from) {
    return std::any_of(records.begin(), records.end(), [&](const auto& slotRecord) {
        const RingRecord& record = slotRecord.second;
        return record.version == 2 && record.count >= from && record.dated == day;
    });
}

// An exclusive lock on a ring's folder (flock on the folder itself, so that no file is added
// to it), held while one archive of the ring is chosen and written. Another process's lock is
// waited for, asking stopped() between tries; a folder that cannot be locked (a share whose
// server does not lock) is written without one, as a lone program would. Ends with the
// process: a program killed during its archive leaves no lock behind.
class FolderLock {
  public:
    FolderLock(const QString& folder, const std::function<bool()>& stopped) {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) return;  // the archive's own write says what is wrong with the folder
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return;
            if (stopped()) {
                m_given = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd);  // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False only when the wait for another process's lock was given up.
    bool held() const { return !m_given; }

  private:
    int m_fd = -1;
    bool m_given = false;
};

std::function<void(const QString&)>& archiveObserver() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// The automatic archives, written one after another on a worker thread from copies it takes
// itself, while the program goes on. The user-interface thread hears of their failures.
class BackgroundArchives {
  public:
    enum class Kind { daily, sale };

    static BackgroundArchives& instance() {
        static BackgroundArchives archives;
        return archives;
    }

    // True when a per-sale archive waits for its turn (its copy not yet taken).
    bool saleArchiveWaiting() {
        std::lock_guard lock(mutex);
        return std::any_of(queue.begin(), queue.end(), [](const Job& job) { return job.kind == Kind::sale; });
    }

    void add(zenkaDatabase& db, Kind kind, const QString& folder, int ringSize, int from,
             QWidget* owner, qint64 dayArchivedFrom) {
        const qint64 now = environment().now().toMSecsSinceEpoch();
        std::lock_guard lock(mutex);
        queue.push_back({kind, folder, ringSize, from, now, owner, dayArchivedFrom});
        database = &db;
        stop = false;
        if (!running) {
            if (worker.joinable()) worker.join();  // it has left its loop
            running = true;
            worker = std::thread([this] { work(); });
        }
    }

    // Waits for every archive (in the program's one wait on the window's thread), then says
    // which failed.
    void finish() {
        {
            std::lock_guard lock(mutex);
            if (!running && !worker.joinable() && failed.empty()) return;
        }
        // The worker may still have to take its copy under the shared lock: a read of the
        // calling thread ends first (a writer of another process waiting behind it would hold
        // the copy back for good).
        if (database != nullptr && database->isOpen() && database->getThreadContext() != nullptr &&
            !database->hasPendingChanges()) {
            database->commit();
        }
        finishing = true;
        const bool withWindows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        bool waited = true;
        if (withWindows) {
            waited = waitWhile(QStringLiteral("正在完成今天的備份, 請稍候..."), [this](int waitMs) {
                std::unique_lock lock(mutex);
                idle.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !running; });
                return !running;
            });
        }
        if (!waited) {
            // Given up: what is under way stops at its next piece, the rest is not begun.
            std::lock_guard lock(mutex);
            queue.clear();
            stop = true;
        }
        if (worker.joinable()) worker.join();
        finishing = false;
        report();
    }

    // Says each failure ("備份失敗.", and why where it helps) over the window that asked for
    // its archive.
    void report() {
        if (finishing) return;  // said once the wait is over
        std::vector<Failure> failures;
        {
            std::lock_guard lock(mutex);
            failures.swap(failed);
        }
        for (const Failure& failure : failures) showMessageBox(failure.message, failure.owner.data());
    }

  private:
    struct Job {
        Kind kind;
        QString folder;  // of its ring
        int ringSize = 1;  // the ring's slots when the archive was asked for
        int from = 0;      // the bookkeeping's slot: where a ring that records nothing goes on
        qint64 now = 0;    // when it was asked for, by the program's clock
        QPointer<QWidget> owner;
        // A daily archive is not written when, by the time the ring's lock is held, the folder
        // holds an archive dated the day of now counted from this on (dayArchivedSince).
        qint64 dayArchivedFrom = 0;
    };
    struct Failure {
        QString message;
        QPointer<QWidget> owner;
    };

    ~BackgroundArchives() {
        if (worker.joinable()) worker.join();
    }

    void work() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    running = false;
                    idle.notify_all();
                    return;
                }
                job = queue.front();
                queue.pop_front();
            }
            const auto stopped = [this] { return stop.load(); };
            bool ok = false;
            QString archiveName = job.folder;
            QString error;
            QString message = QStringLiteral("備份失敗.");
            try {
                // One archive of a ring's folder at a time, whatever process writes it: the
                // slot is chosen from the archives as they stand, and another process's
                // archive under way would otherwise be chosen again, or counted as missing.
                const FolderLock ringLock(job.folder, stopped);
                if (!ringLock.held()) continue;  // given up while another process wrote
                // Every archive of the folder is read, not the bookkeeping's slot alone: slots
                // beyond a ring made smaller keep their counts, which a restore of a file from
                // before the change brings back into the ring; a slot may be empty, damaged,
                // or hold an older archive than the slot after it (the ring was made larger).
                const RingRecords records = ringRecordsIn(job.folder);
                // The day's archive was asked for before the lock was held: meanwhile another
                // program on the shop (one that started, one whose worker took the lock first)
                // may have written it, and one more would take the ring's oldest day. Judged
                // from the folder as it is now, by the day the job was asked on (the worker
                // never reads the clock, which belongs to the window's thread).
                if (job.kind == Kind::daily &&
                    dayArchivedSince(records, QDateTime::fromMSecsSinceEpoch(job.now).date(),
                                     job.dayArchivedFrom))
                    continue;
                archiveName = slotArchive(job.folder, slotToWrite(records, job.ringSize, job.from));
                if (archiveObserver()) archiveObserver()(archiveName);
                DatabaseCopy copy(*database, stopped);
                TBackupFile archive;
                archive.MaxSize = INT_MAX;  // one volume
                archive.OnCancel = stopped;
                // Counted after every archive of its ring's folder, from this shop file.
                RingRecord record;
                record.version = 2;
                record.count = nextCount(records);
                record.written = job.now;
                record.file = fileIdentity(databaseFilePath(*database));
                archive.Comment = record.comment();
                ok = copy.write(archive, archiveName);
                if (ok) dateArchive(archiveName, job.now);
                error = copy.lastError();
                message = copy.failureMessage();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            if (ok || stop) continue;  // given up at the end: the older archive stays, unsaid
            writeProgramLog(QStringLiteral("backup %1: %2").arg(archiveName, error));
            {
                std::lock_guard lock(mutex);
                failed.push_back({message, job.owner});
            }
            // The message belongs to the user-interface thread.
            if (QCoreApplication::instance() != nullptr) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { instance().report(); }, Qt::QueuedConnection);
            }
        }
    }

    std::mutex mutex;
    std::condition_variable idle;
    std::thread worker;
    std::deque<Job> queue;
    zenkaDatabase* database = nullptr;
    bool running = false;
    std::atomic<bool> stop{false};
    bool finishing = false;  // on the user-interface thread only
    std::vector<Failure> failed;
};

// Hands the next archive of the ring of ringSize slots in folder, of the committed state, to
// the automatic archives' worker, which chooses its slot (slotToWrite; from is the
// bookkeeping's slot). A daily archive is not written when the folder holds one of the day
// counted from dayArchivedFrom on once the worker holds the ring's lock (dayArchivedSince).
void startArchive(zenkaDatabase& db, BackgroundArchives::Kind kind, const QString& folder,
                  int ringSize, int from, QWidget* owner, qint64 dayArchivedFrom = 0) {
    BackgroundArchives::instance().add(db, kind, folder, ringSize, from, owner, dayArchivedFrom);
}

// The daily folders: daily/ under the base folder, and Config.path when it names a folder.
QStringList dailyFolders(zenkaDatabase& db) {
    QStringList folders{QDir(baseFolderOf(db)).filePath(QString::fromLatin1(dailyBackupFolder))};
    dbCursor<Config> cursor;
    if (cursor.select() > 0 && cursor.get()->path != nullptr && *cursor.get()->path != '\0') {
        const QString path = QString::fromUtf8(cursor.get()->path);
        if (QFileInfo(path).isDir()) folders << path;
    }
    db.commit();  // ends the read
    return folders;
}

// True when name is that of a slot's archive being written, as this program names them:
// Korvel{n}.zkb.writing.
bool isHalfArchiveName(const QString& name) {
    const QString stem = QString::fromLatin1(backupFileStem);
    const QString end = TBackupFile::writingName(QString::fromLatin1(backupFileExtension));
    if (!name.startsWith(stem) || !name.endsWith(end)) return false;
    const QStringView slot =
        QStringView(name).mid(stem.size(), name.size() - stem.size() - end.size());
    return !slot.isEmpty() && std::all_of(slot.begin(), slot.end(),
                                          [](QChar c) { return c.isDigit() && c.unicode() < 128; });
}

// Removes the file a backup or a restore was writing at path when the program ended (killed,
// the power cut): a file, or a link (the name alone, never what it leads to); never a folder
// of that name.
void removeHalfFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return;
    if (info.isDir() && !info.isSymLink()) return;
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        writeProgramLog(QStringLiteral("backup: cannot remove %1: %2").arg(path, errorText(errno)));
    }
}

// Removes from folder the archives an automatic backup was writing when the program ended.
// None while another process writes an archive there (it holds the ring's lock, not waited
// for): the half file is that archive's own, which would fail at its rename; one left by a
// program killed meanwhile goes at a later start, or when its slot is written.
void removeHalfArchives(const QString& folder) {
    const FolderLock ring(folder, [] { return true; });
    if (!ring.held()) return;
    const QDir dir(folder);
    const QDir::Filters kinds =
        QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString& name : dir.entryList(kinds)) {
        if (isHalfArchiveName(name)) removeHalfFile(dir.filePath(name));
    }
}

// The folder of the per-sale archives: sale/ under the base folder.
QString saleFolderOf(const zenkaDatabase& db) {
    return QDir(baseFolderOf(db)).filePath(QString::fromLatin1(saleBackupFolder));
}

// The folder of the daily archives: path (Config.path) when it names an existing folder that
// is not the per-sale archives' (whose names the daily archives would take), otherwise daily/
// under the base folder, which need not exist yet.
QString dailyFolderOf(const zenkaDatabase& db, const QString& path) {
    if (!path.isEmpty() && QFileInfo(path).isDir() && !isSaleBackupFolder(db, path)) return path;
    return QDir(baseFolderOf(db)).filePath(QString::fromLatin1(dailyBackupFolder));
}

}  // namespace

void finishDailyBackup() { BackgroundArchives::instance().finish(); }

void setBackgroundArchiveObserver(std::function<void(const QString&)> observer) {
    archiveObserver() = std::move(observer);
}

void removeBackupLeftovers(zenkaDatabase& db) {
    const QString pattern = QString::fromLatin1(backupFileStem) + u'*' +
                            QString::fromLatin1(backupFileExtension) + QStringLiteral(".copy");
    for (const QString& folder : dailyFolders(db)) {
        const QDir dir(folder);
        const QDir::Filters kinds =
            QDir::Dirs | QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
        for (const QString& name : dir.entryList({pattern}, kinds)) {
            if (!removeStale(dir.filePath(name))) {
                writeProgramLog(QStringLiteral("backup: cannot remove %1").arg(dir.filePath(name)));
            }
        }
        removeHalfArchives(folder);
    }
    removeHalfArchives(saleFolderOf(db));
    // A restore that did not end leaves its copy, as large as the shop, beside the shop file,
    // or beside the file a linked Korvel.zek leads to, which is where it restores. No restore
    // is under way: it keeps every open out until its file is in place, and this one has the
    // shop open.
    const QString shopFile = databaseFilePath(db);
    removeHalfFile(TBackupFile::restoringName(shopFile));
    const QFileInfo shop(shopFile);
    if (shop.isSymLink()) {
        const QFileInfo linked(shop.canonicalFilePath());
        if (linked.isFile() && linked.fileName() == QLatin1String(databaseFileName))
            removeHalfFile(TBackupFile::restoringName(linked.filePath()));
    }
}

bool isSaleBackupFolder(const zenkaDatabase& db, const QString& folder) {
    const QString identity = fileIdentity(folder);
    return !identity.isEmpty() && identity == fileIdentity(saleFolderOf(db));
}

void resumeBackupRings(zenkaDatabase& db) {
    dbCursor<Config> cursor(dbAnyCursor::dbCursorForUpdate);
    Config* config = cursor.select() > 0 ? cursor.first() : nullptr;
    if (config == nullptr) {
        db.commit();
        return;
    }
    const QString shopFile = fileIdentity(databaseFilePath(db));
    const QString path = QString::fromUtf8(config->path != nullptr ? config->path : "");
    // Where a ring goes on: the slot it writes next and its newest archive, when the shop file
    // is not the one that wrote that archive (a restore, or a copy, put this one in place);
    // -1 when the ring goes on as it stands. Every archive of the folder is asked, never one
    // slot's alone: the slot the bookkeeping names last may be damaged or record nothing,
    // and a ring made smaller keeps newer archives beyond its end than inside it.
    struct Resumed {
        int next = -1;
        QString newest;
    };
    auto resume = [&shopFile](const QString& folder, int total) {
        const RingRecords records = ringRecordsIn(folder);
        const int newest = newestOf(records);
        if (newest < 0 || records.at(newest).file == shopFile) return Resumed{};
        return Resumed{slotToWrite(records, total, 0), slotArchive(folder, newest)};
    };
    bool changed = false;
    const QString dailyFolder = dailyFolderOf(db, path);
    const Resumed daily = resume(dailyFolder, config->totalBackup);
    if (daily.next >= 0) {
        config->lastBackup = int16_t(daily.next);
        // The day last backed up is the newest archive's, as its file is dated, never one
        // after today: today's holds the day, and the start writes nothing over it; any
        // other leaves today's archive to the slot the ring goes on with. What the archive
        // records is not asked: an archive written while the clock was ahead would hold every
        // later day.
        const QDate today = environment().today();
        QDate day = QFileInfo(daily.newest).lastModified().date();
        if (writtenWholeToday(daily.newest)) {
            day = today;
        } else if (!day.isValid() || day >= today) {
            day = today.addDays(-1);
        }
        config->lastBackupDate = zenkaTDateTime(day.year(), day.month(), day.day(), 0, 0, 0);
        changed = true;
    }
    const Resumed sale = resume(saleFolderOf(db), config->totalSaleBackup);
    if (sale.next >= 0) {
        config->lastSaleBackup = int16_t(sale.next);
        changed = true;
    }
    if (changed) cursor.update();
    db.commit();
}

namespace {

void dailyBackup(zenkaDatabase& db, QWidget* owner, bool atStart) {
    dbCursor<Config> cursor(dbAnyCursor::dbCursorForUpdate);
    Config* config = cursor.select() > 0 ? cursor.first() : nullptr;
    const zenkaTDateTime day = today();
    if (config == nullptr || !config->everyday) {
        db.commit();  // ends the read; the caller has nothing pending
        return;
    }
    const bool newDay = config->lastBackupDate != day;
    // Later calls the same day (after sales) leave the day as it is: its archive may still be
    // under way, and one that failed has said so.
    if (!newDay && !atStart) {
        db.commit();
        return;
    }
    // Copied before the commit: the record's texts point into the file.
    const QString path = QString::fromUtf8(config->path != nullptr ? config->path : "");
    const QString folder = dailyFolderOf(db, path);
    const int ringSize = config->totalBackup;
    int slot = config->lastBackup;
    // The worker writes the day's archive unless, once it holds the ring's lock, the folder
    // holds an archive of the day counted from this on: the day's own, written by another
    // program on the shop meanwhile (dayArchivedSince).
    qint64 dayArchivedFrom = 0;
    if (newDay) {
        config->lastBackupDate = day;
        config->lastBackup = nextSlot(slot, config->totalBackup);
        cursor.update();
        // Where the ring stands as the day is recorded: the count its next archive takes. An
        // archive of the day counts only from there on; one that stands already was begun
        // before the day was recorded, so it is of a state a restore has replaced, or was
        // dated by a clock set otherwise. Read before the commit, while no other program can
        // see the day recorded and write its archive first.
        dayArchivedFrom = nextCount(ringRecordsIn(folder));
    } else {
        // The day is recorded before its archive is written: a program that ended during the
        // archive (killed, the power cut, 取消 at the quit) left the day without one. A start
        // then writes it again, into the slot the ring gives it (the day's own, which its
        // archive never reached); the bookkeeping does not move. No archive of the day is whole
        // now, so any the worker finds under the ring's lock was written since, by another
        // program started at once: every count counts.
        slot = slotBefore(config->lastBackup, config->totalBackup);
        if (dayArchivedIn(folder, environment().today())) {
            db.commit();
            return;
        }
    }
    db.commit();

    if (folder != path && !makeBackupFolder(folder, owner)) return;
    // The slot's older archive stays until the new one is whole: with a ring of one it is the
    // only archive there is, and a backup stopped half-way must not leave none.
    startArchive(db, BackgroundArchives::Kind::daily, folder, ringSize, slot, owner,
                 dayArchivedFrom);
}

}  // namespace

void backupDaily(zenkaDatabase& db, QWidget* owner) { dailyBackup(db, owner, false); }

void backupDailyAtStart(zenkaDatabase& db, QWidget* owner) { dailyBackup(db, owner, true); }

void backupsAtStart(zenkaDatabase& db, QWidget* owner) {
    removeBackupLeftovers(db);
    resumeBackupRings(db);
    backupDailyAtStart(db, owner);
}

void backupAfterSale(zenkaDatabase& db, QWidget* owner) {
    if (BackgroundArchives::instance().saleArchiveWaiting()) return;  // it will hold this sale
    dbCursor<Config> cursor(dbAnyCursor::dbCursorForUpdate);
    Config* config = cursor.select() > 0 ? cursor.first() : nullptr;
    if (config == nullptr || !config->everytime) {
        db.commit();
        return;
    }
    const int slot = config->lastSaleBackup;
    const int ringSize = config->totalSaleBackup;
    config->lastSaleBackup = nextSlot(slot, ringSize);
    cursor.update();
    db.commit();

    const QString folder = saleFolderOf(db);
    if (!makeBackupFolder(folder, owner)) return;
    startArchive(db, BackgroundArchives::Kind::sale, folder, ringSize, slot, owner);
}

bool restoreDatabaseFile(const QString& archiveName, const QString& baseFolder,
                         const std::function<void(int percent)>& progress, QString* cause,
                         const std::function<bool()>& stopped, dbReplacementHold* hold) {
    if (cause != nullptr) cause->clear();
    // Said to the owner where it helps: a file that is no database (another file of that name),
    // an archive or a copy in it that is damaged, or a disk without room for it.
    auto refuse = [&](const QString& why, const QString& forOwner) {
        writeProgramLog(QStringLiteral("restore %1: %2").arg(archiveName, why));
        if (cause != nullptr) *cause = forOwner;
        return false;
    };
    const QString notDatabase = QStringLiteral("備份檔案中的 ") + QLatin1String(databaseFileName) +
                                QStringLiteral(" 不是資料庫檔案.");
    TBackupFile archive;
    archive.MaxSize = 0;
    if (progress) archive.OnProgress = [&progress](const QString&, int percent) { progress(percent); };
    if (stopped) archive.OnCancel = stopped;
    bool databaseSeen = false;
    bool otherFile = false;
    // Nothing but the database file is written, and never more than a database file can be.
    archive.OnCheckName = [&otherFile](const QString& fileName) {
        otherFile = fileName != QLatin1String(databaseFileName);
        return !otherFile;
    };
    archive.MaxEntrySize = qint64(dbDatabase::defaultFileSizeLimit);
    // Its header page says at once whether it is a database file at all, and how large the
    // whole file must be: a foreign file is refused before a byte of it is written, and no
    // database file holds more than its header states.
    archive.HeadSize = dbFormat::pageSize;
    archive.OnCheckHead = [](const QString&, const QByteArray& head, QString& why) -> qint64 {
        uint64_t stated = 0;
        const dbCheckReport report =
            dbCheckHeader(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), &stated);
        if (report.ok) return qint64(stated);
        why = QStringLiteral("no database header: ") + problemsOf(report);
        return -1;
    };
    // Only the database file is ever put back, and only a copy that passes the check: an
    // archive with anything else in it is not one of ours.
    QString inconsistent;
    bool uncovered = false;
    archive.OnCheckFile = [&](const QString& fileName, const QString& extracted) {
        if (fileName != QLatin1String(databaseFileName)) return false;
        databaseSeen = true;
        if (!isConsistentDatabase(extracted, inconsistent)) return false;
        uncovered = hold != nullptr && !hold->cover(QFile::encodeName(extracted).toStdString());
        return !uncovered;
    };
    // A Korvel.zek that is a link to the shop file (kept elsewhere) is not replaced itself: the
    // file it leads to is, which is the one every open reaches.
    QString targetFolder = baseFolder;
    const QFileInfo shopFile(QDir(baseFolder).filePath(QLatin1String(databaseFileName)));
    if (shopFile.isSymLink()) {
        const QFileInfo linked(shopFile.canonicalFilePath());
        if (!linked.isFile() || linked.fileName() != QLatin1String(databaseFileName)) {
            return refuse(QStringLiteral("%1 links to %2").arg(shopFile.filePath(), shopFile.symLinkTarget()),
                          QStringLiteral("資料庫檔案是指向 ") + shopFile.symLinkTarget() +
                              QStringLiteral(" 的符號連結, 不能修復; 資料庫檔案未更改."));
        }
        targetFolder = linked.absolutePath();
    }
    // Not listed first: listing a member without its size in its header inflates all of it.
    const bool restored = archive.Restore(archiveName, targetFolder);
    if (restored && databaseSeen) return true;
    // An archive with nothing in it passes every check and replaces nothing.
    if (restored) {
        return refuse(QStringLiteral("no %1 in the archive").arg(QLatin1String(databaseFileName)),
                      QStringLiteral("備份檔案中沒有資料庫檔案."));
    }
    QString why = archive.lastError();
    const QString damaged = QStringLiteral("備份檔案已損壞, 資料庫檔案未更改.");
    // A copy that starts as a database and fails the whole-file check is a damaged one (an
    // archive of a file torn by a commit, a disk's bad sector), not a foreign file.
    if (!inconsistent.isEmpty()) return refuse(why + QStringLiteral(": ") + inconsistent, damaged);
    if (uncovered) return refuse(why + QStringLiteral(": the copy cannot be locked"), QString());
    switch (archive.lastFailure()) {
        case TBackupFile::Failure::refused:
            return refuse(why, otherFile ? QString() : notDatabase);
        case TBackupFile::Failure::noRoom:
            return refuse(why, QStringLiteral("資料庫檔案大於磁碟的可用空間 (") + megabytes(archive.lastRoom()) +
                                   QStringLiteral(" MB)."));
        case TBackupFile::Failure::diskFull:
            return refuse(why, QStringLiteral("磁碟已滿, 資料庫檔案未更改."));
        case TBackupFile::Failure::damaged:
            return refuse(why, damaged);
        case TBackupFile::Failure::cancelled:
            return refuse(why, QString());
        default:
            return refuse(why, QString());
    }
}
