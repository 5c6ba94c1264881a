// The shop's backups of its database file (application layer): the automatic daily and
// per-sale backups, the archive of the open database, and putting an archive back.
//
// These are plain functions over the open database, so that start-up and the sale screen
// call them without the settings window:
//
//   start-up, after the first-run records and the data steps are committed:
//       backupsAtStart(database, settingsWindow);
//   the sale screen, after a saved sale is committed:
//       backupAfterSale(database, saleWindow);
//       backupDaily(database, saleWindow);
//
// Files. The database is {baseFolder}/Korvel.zek. Archives end in ".zkb":
//   daily      {Config.path}/Korvel{n}.zkb when Config.path names an existing folder,
//              otherwise {baseFolder}/daily/Korvel{n}.zkb
//   per sale   {baseFolder}/sale/Korvel{n}.zkb
// {n} is the slot, in plain decimal. The daily slots are a ring of Config.totalBackup files,
// the per-sale slots a ring of Config.totalSaleBackup files. Each archive goes into a slot of
// the ring as it is then that holds nothing readable, if there is one (the first after the
// ring's newest archive), and otherwise over the ring's oldest archive, by the counts the
// archives record (below): neither the bookkeeping's next slot nor the slots' order decides,
// so a ring whose size changed (grown, shrunk, an older size brought back by a restore) keeps
// every archive until as many newer ones exist as the ring has slots, and slots beyond a ring
// made smaller are kept and not written. The slot is chosen when the archive is begun, under
// a lock on the ring's folder that another process writing an archive there holds too. Every
// daily archive is judged again under it, the one of the program that records the day too:
// once an archive of the day begun after the day was recorded stands in the folder, whichever
// program wrote it, no other is written, so that programs on one shop write one archive a day
// whichever gets the lock first. The recording notes where the ring's counts stood (below); an
// archive dated the day with a lower count was begun before, and does not count.
// Config.lastBackup / lastSaleBackup move on by one an archive asked for, and are committed
// before it is written, as is the day of the daily one (while the program runs, a failed
// archive still uses up its day); they only say where a ring whose archives record nothing
// (an earlier build's) goes on. A day counts as backed up only when an archive written that
// day is whole in the ring's folder: a start on a day whose archive did not end (the program
// killed or the power cut during it, 取消 at the quit, a failure) writes it again, into the
// slot the ring gives it, which its archive never reached. A count below 1, which the
// settings window refuses but an older file may hold, counts as 1.
//
// A restore puts back, with the shop, the bookkeeping of the archive's moment, while the ring's
// folder holds the archives newer than it, the only copies of what the restore replaced. So
// every automatic archive records its place in its ring's order, a count one above the
// highest any archive in its ring's folder holds (not a time: a clock set a year ahead once,
// or set back, would move it), when it was written, as the clock said, and which shop file it
// was copied from; a start on a file that is not the one that wrote a ring's newest archive
// resumes the ring from every archive in its folder instead (resumeBackupRings). Each archive
// in its slot is dated, as a file, by the program's clock when it was asked for: whether a
// slot holds today's archive is judged from that date.
//
// The daily archives never go to the per-sale archives' folder, whose names they share: the
// settings window refuses it, and a stored Config.path that names it counts as none.
//
// Every backup archives a copy of the file as one committed state (DatabaseCopy), taken while
// every process goes on reading and committing: the engine copies the file in pieces without
// a lock and copies again what commits changed meanwhile, holding the shared lock only for
// the last few blocks. The next sale never waits for the copy, and nobody waits for the
// compression. The copy has no name: nothing of it is left when the program ends during an
// archive.
//
// No backup and no restore holds a window: the copy, the compression and the extraction run
// on worker threads. The automatic archives (daily, per sale) are written one after another
// by a worker of their own while the program goes on; the backup on demand and the restore
// run on a worker while the window waits in the program's one wait (ui/waiting.h), whose
// 取消 gives them up (runBackupWork).
//
// The clock is the platform environment's (ui/environment.h), so tests set the day.
// Messages go through the shared dialogs: "備份失敗." when an archive fails ("備份失敗. 磁碟已滿."
// when the disk had no room for it or for the copy), "不能建立" +
// folder + "資料夾." when a backup folder cannot be made.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QWidget;
class TBackupFile;
class dbReplacementHold;
class zenkaDatabase;

// {baseFolder}/Korvel.zek of db.
QString databaseFilePath(const zenkaDatabase& db);

// A copy of the open database file as one committed state, for an archive: the state of the
// last commit before the copy's end (dbDatabase::copyCommittedFile), made while commits go on,
// in the kernel where it can be, into a file without a name beside the database, whose blocks
// go back to the disk when the copy is destroyed or the program ends. The caller holds no
// transaction: it has just committed (a lock of its own would be given up with the copy's).
// Made on a thread of its own, the copy attaches that thread to db for the time of the copy.
// stopped, when given, is asked between pieces of the copy: true gives it up (lastError says
// so).
class DatabaseCopy {
  public:
    explicit DatabaseCopy(zenkaDatabase& db, const std::function<bool()>& stopped = {});
    ~DatabaseCopy();
    DatabaseCopy(const DatabaseCopy&) = delete;
    DatabaseCopy& operator=(const DatabaseCopy&) = delete;

    // Writes the copy into archiveName with archive (its volume limit, progress and next-volume
    // question as the caller set them), as the archive's Korvel.zek. False when the copy could
    // not be taken or the archive written.
    bool write(TBackupFile& archive, const QString& archiveName);
    // Why the copy or the last write failed, in English, for the log; empty when neither did.
    QString lastError() const { return m_error; }
    // The owner's message for that failure: "備份失敗.", and that the disk is full when it was.
    QString failureMessage() const;

  private:
    int m_fd = -1;
    QString m_error;
    bool m_diskFull = false;
};

// What a backup or a restore on a worker thread sees of the window that waits for it.
class BackupWork {
  public:
    // The window gave up: the work stops at its next piece and leaves nothing of itself.
    bool stopped() const { return m_stopped.load(); }
    void setProgress(int percent) { m_percent.store(percent); }
    // Asks question on the window's thread (a modal question may show there) and waits for
    // its answer; false at once when the window has given up.
    bool ask(std::function<bool()> question);

  private:
    friend bool runBackupWork(const QString&, const std::function<bool(BackupWork&)>&,
                              const std::function<void(int)>&, bool*);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_percent{0};
    std::function<bool()> m_question;  // asked and not yet answered
    bool m_answered = false;
    bool m_answer = false;
    bool m_ended = false;
};

// Runs work on a worker thread while the window's thread waits in the program's one wait,
// which says text and gives up on its 取消 or Esc; progress hears the work's percentages on
// the window's thread. Returns what work returned, once it has ended. gaveUp, when given,
// tells whether the window gave up before the work ended (the work then saw stopped()).
bool runBackupWork(const QString& text, const std::function<bool(BackupWork&)>& work,
                   const std::function<void(int percent)>& progress = {}, bool* gaveUp = nullptr);

// The daily backup: when Config.everyday is set and Config.lastBackupDate is not today at
// 00:00, records today and advances the bookkeeping's slot, commits, and starts today's archive.
// At most one a calendar day, whatever other programs on the shop do: the archive is not
// written when, once the worker holds the ring's lock, the folder holds a whole archive dated
// the day with a count at or above the one its ring's next archive would have taken when the
// day was recorded (another program's, written meanwhile). Does nothing without a Config
// record. db must be open with no uncommitted changes of the caller (it commits). owner: the
// window of its messages.
// The archive is written on the automatic archives' worker, which copies the file
// as one committed state and compresses it while the program goes on (at start-up, the login
// window is up meanwhile); a failure shows "備份失敗." on the user-interface thread when it
// ends.
void backupDaily(zenkaDatabase& db, QWidget* owner = nullptr);

// The daily backup at the start of the program: backupDaily, and besides, when today is
// recorded as backed up but no archive of the ring's folder is whole and dated today, the
// day's archive is written again (the bookkeeping does not move), unless the folder holds a
// whole archive of the day once the worker has the ring's lock: another program's, written
// while this one waited for it.
// Later calls the same day (after sales) never do this: the day's archive may still be under
// way, and one that failed has said so.
void backupDailyAtStart(zenkaDatabase& db, QWidget* owner = nullptr);

// Removes what automatic backups and restores left when the program ended during them: the
// half-written archive Korvel{n}.zkb.writing (as large as the shop) in the daily folders and
// in sale/, a folder {daily folder}/Korvel{n}.zkb.copy that earlier builds of the program
// left, holding a copy as large as the shop, and the copy of a restore that did not end,
// Korvel.zek.restoring beside the shop file (and beside the file a linked Korvel.zek leads
// to). Each stayed until that slot came round again or the next restore.
// Both daily folders are cleared (daily/ under the base folder and Config.path); only names
// this program gives its own files go, and of a link only the link, never what it points to.
// A folder where another process writes an archive now (it holds the ring's lock) keeps its
// half-written archives: that one's is among them.
// Called at the start with the shop open (so that no restore of it is under way), before the
// daily backup. db holds no transaction of the caller.
void removeBackupLeftovers(zenkaDatabase& db);

// At the start, before the daily backup: for each ring (daily and per sale) whose newest
// archive, by the counts every archive in its folder records (slots beyond a ring made smaller
// included), was copied from another shop file than the one open (a restore put this one in
// its place, or the shop was copied), the bookkeeping goes on from those archives: its next
// slot is the one the ring's next archive takes (an empty slot of the ring as it is today, or
// its oldest archive; never the newest's, but in a ring of one). No archive newer than the
// restored state is written over before it is the oldest of its ring. A daily
// ring's day last backed up becomes its newest archive's file's date, never one after today:
// when that is today, the start does not write the restored state over it, and otherwise it
// writes today's archive into the slot the ring goes on with. A ring whose newest archive this
// file wrote, or whose archives record nothing (none, damaged, of an earlier build, or a
// count no ring reaches), is left as it is. Commits; db holds no transaction of the caller.
void resumeBackupRings(zenkaDatabase& db);

// What the start of the program does with the archives, on the open shop after the first-run
// records and the data steps are committed: removeBackupLeftovers, resumeBackupRings and
// backupDailyAtStart, in that order. owner: the window of the messages.
void backupsAtStart(zenkaDatabase& db, QWidget* owner = nullptr);

// True when folder is the per-sale archives' folder of db (sale/ under its base folder),
// however it is reached (another spelling, a link, a second mount): daily archives there would
// take the per-sale archives' names.
bool isSaleBackupFolder(const zenkaDatabase& db, const QString& folder);

// Waits for the automatic archives still to be written (the daily one and the per-sale ones)
// and shows their failures. The program calls it before it ends, so that no archive is left
// half-written; tests call it to see the archives. On the window's thread of the program it
// waits in the program's one wait, saying that the day's backup is being finished: given up,
// the archive under way stops and leaves the older one of its slot in place, and those not
// begun are not written (the day's archive is then written by the next start). db must hold no exclusive lock of the caller, and stays open until
// this has returned: the worker takes its copies from it.
void finishDailyBackup();

// The per-sale backup: when Config.everytime is set, advances the sale slot, commits and
// hands the sale's archive to the automatic archives' worker; the sale screen goes on at
// once. Same conditions as backupDaily. While a per-sale archive waits for its turn, a later
// sale neither advances the slot nor adds an archive: the waiting one is copied after that
// sale's commit and holds it.
void backupAfterSale(zenkaDatabase& db, QWidget* owner = nullptr);

// Tests: called on the automatic archives' worker as each archive starts, before its copy is
// taken, with the archive's name. An empty function removes it.
void setBackgroundArchiveObserver(std::function<void(const QString& archiveName)> observer);

// Writes the archive archiveName of the open database file (a DatabaseCopy of it), replacing
// an older one once the new one is whole; shows "備份失敗." and returns false, the older
// archive kept, when it cannot. db holds no transaction of the caller.
bool writeBackup(zenkaDatabase& db, const QString& archiveName, QWidget* owner = nullptr);

// Puts the database file of archiveName back as {baseFolder}/Korvel.zek (when that is a link to
// a file named Korvel.zek, as that file, the link kept; a link to anything else is refused).
// True only once the disk holds the restored file under its name. The database must be closed. The archive's copy is extracted beside the database and must pass the engine's
// whole-file check before it replaces Korvel.zek; otherwise (no database in the archive, a
// damaged archive, a damaged copy) the database file is left as it was and the result is
// false. The archive's copy is judged by its header page before the rest of it is written:
// a file that is no database is refused at its first bytes, and none is written past the size
// its header states. Shows nothing; progress, when given, hears 0..100 while the copy is
// extracted. Why a restore failed goes to the program's log, and to cause, when given, in
// words for the owner where they help (not a database file, a damaged archive, no room on the
// disk, a disk that filled; empty otherwise).
// stopped, when given, is asked between pieces and once more before the file is replaced:
// true gives the restore up, the database file as it was (cause then empty).
// hold, when given, is the one the database was closed with (dbDatabase::closeForReplacement):
// the checked copy is kept in it too before it takes the database file's name, so that no
// process opens the restored file before the hold ends either.
bool restoreDatabaseFile(const QString& archiveName, const QString& baseFolder,
                         const std::function<void(int percent)>& progress = {},
                         QString* cause = nullptr, const std::function<bool()>& stopped = {},
                         dbReplacementHold* hold = nullptr);
