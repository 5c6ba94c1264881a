// TBackupFile: the backup archive of the application layer, on libarchive. An archive is a
// zip file with deflate entries (at the fastest level), each entry a listed file under its
// bare file name. When MaxSize is set the archive is split into volumes: the first volume is
// the archive name itself, the volumes after it are volumeName(archiveName, disk) for disk 2,
// 3, ..., and OnNeedDisk is asked before each of them is started.
//
// A restore never overwrites a target file with something half-read: every entry is first
// judged by its name (OnCheckName) and by the size its header claims (MaxEntrySize, the free
// space of the target folder, the process's file size limit), then by its first bytes
// (OnCheckHead), all before a byte of it is written; then it is written beside its target
// (name + ".restoring") and read completely, never past what it claimed or what its first
// bytes state, offered to OnCheckFile, and only when every entry got through are the targets
// replaced, each by one rename.
//
// The files written beside their final names (".restoring", ".writing") are always made anew:
// whatever is found at such a name (a leftover, or a link someone planted to have the program
// write elsewhere) is removed, never written through.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class TBackupFile {
  public:
    // The largest size of one volume in bytes; 0 or less: one volume of any size.
    qint64 MaxSize = 0;

    // Progress of Backup and Restore: the file being worked on and 0..100.
    std::function<void(const QString& fileName, int percent)> OnProgress;

    // Written by Backup as the archive's comment, in the end record of its last volume (at
    // most 65,535 bytes; empty: none), where zip readers pass over it; endsWhole reads it back.
    QByteArray Comment;

    // Asked before volume disk (2 for the second) is started; false stops the backup, which
    // then fails. The handler may change MaxSize for the new volume. Without a handler an
    // archive that outgrows MaxSize fails.
    std::function<bool(int disk)> OnNeedDisk;

    // Asked between pieces of a Backup or a Restore (from the thread that runs it): true gives
    // it up, and it fails as any failure does (Failure::cancelled), leaving nothing of itself:
    // an older archive and the restore's targets stay as they were. A Restore is asked for
    // the last time before its targets are replaced.
    std::function<bool()> OnCancel;

    // Asked for every entry's bare name before anything of it is written; false fails the
    // restore. Without a handler every name is taken.
    std::function<bool(const QString& fileName)> OnCheckName;

    // The largest entry a restore writes, in bytes; 0 or less: no limit of its own (the free
    // space and the process's file size limit always count).
    qint64 MaxEntrySize = 0;

    // The first bytes of an entry that OnCheckHead judges (all of it when it is shorter).
    qint64 HeadSize = 0;
    // Asked for every entry once its first HeadSize bytes are read, before any of it is
    // written: the most bytes the entry may hold by what those bytes say (a file that states
    // its own size), or -1 to refuse it, with why (in English, for the log). Without a handler
    // or with HeadSize 0 every entry is taken as it starts.
    std::function<qint64(const QString& fileName, const QByteArray& head, QString& why)> OnCheckHead;

    // Asked for every extracted entry before the targets are replaced: fileName is the bare
    // name, extractedPath the complete copy beside the target. False fails the restore.
    std::function<bool(const QString& fileName, const QString& extractedPath)> OnCheckFile;

    // Writes files into archiveName (and its further volumes), replacing what is there: the
    // volumes are written beside their names (name + ".writing") and renamed into place only
    // when the archive is whole. Each file is stored under its bare name, or under the name
    // entryNames holds at its place (a copy read through a name of its own). True on success,
    // once the disk holds every volume under its name (each volume and its folder synced);
    // on failure an older archive of that name is as it was and nothing of the new one is left
    // behind, and lastFailure() says diskFull when the disk had no room for it.
    bool Backup(const QStringList& files, const QString& archiveName,
                const QStringList& entryNames = {});

    // Extracts every file of archiveName (and of its further volumes, when it was split) into
    // targetFolder under its bare file name, replacing an existing file. True on success; on
    // failure every target file is as it was. True only once the disk holds the new files
    // under their names (each file and the target folder synced). An archive that holds a
    // bare name twice fails.
    // A copy left beside a target by a restore that did not end (a kill, a power cut) is
    // removed before the free space is judged; the room for an entry whose size is known is
    // taken from the disk before its first byte is written, so that a disk that others fill
    // meanwhile fails the restore at once.
    bool Restore(const QString& archiveName, const QString& targetFolder);

    // The bare names of the files in archiveName; empty when it cannot be read.
    static QStringList entryNames(const QString& archiveName);

    // True when archiveName is a file of one volume that ends as a whole archive ends (with
    // its closing directory record): an archive cut short, or no archive, is not. Reads only
    // the end of the file, so it is quick however large the archive is. comment, when given,
    // receives the comment of a whole archive.
    static bool endsWhole(const QString& archiveName, QByteArray* comment = nullptr);

    // The name a restored file has until it takes target's place: target + ".restoring".
    static QString restoringName(const QString& target);
    // The name a volume has while it is written: volume + ".writing".
    static QString writingName(const QString& volume);

    // The stem of the volume names: the archive name up to and including the first '.' of
    // its file name ("/a.b/Korvel.zkb" gives "/a.b/Korvel."); a file name without a '.'
    // gives the whole name followed by '.'. Dots in folder names never count.
    static QString volumeStem(const QString& archiveName);
    // The file of volume disk (2 or more): the stem and disk in three digits ("Korvel.002").
    static QString volumeName(const QString& archiveName, int disk);

    // The error of the last Backup or Restore, in English, for the log; empty after success.
    QString lastError() const { return m_lastError; }

    // Why the last Backup failed: diskFull or other. Why the last Restore failed, for the owner: an entry refused by a check of its name, its
    // first bytes, its size or the whole of it (not a file that belongs there); an entry larger
    // than the target's free space or the file size limit allow (noRoom, with lastRoom() the
    // bytes there were); a disk that had no room for what the free space promised (diskFull);
    // an archive that cannot be read to its end as written (damaged: not an archive, cut short,
    // a checksum that does not match); given up through OnCancel (cancelled); anything else
    // (a failed write).
    enum class Failure { none, refused, noRoom, diskFull, damaged, cancelled, other };
    Failure lastFailure() const { return m_failure; }
    qint64 lastRoom() const { return m_room; }

  private:
    // The most bytes an entry may have in targetFolder, and why an entry of size is refused.
    qint64 entryBound(const QString& targetFolder) const;
    // Fails the restore for an entry of size bytes that does not fit: the error and its kind.
    void tooLarge(const QString& name, qint64 size, const QString& targetFolder);
    void fail(Failure failure, const QString& error);

    QString m_lastError;
    Failure m_failure = Failure::none;
    qint64 m_room = 0;
};

// The free bytes of the file system that holds path (a file or a folder, which need not
// exist yet: its nearest existing parent counts), as a volume limit: at most 2,147,483,647,
// otherwise the free bytes less 1,024, and at least 1.
qint64 freeSpaceLimit(const QString& path);
