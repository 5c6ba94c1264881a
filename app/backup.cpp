// The shop's backups of its database file (application layer).
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "check.h"
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <climits>

#include "backupfile.h"
#include "shareddialogs.h"
#include "ui/environment.h"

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

// True when the file at path holds a database whose committed state passes the engine's
// whole-file check.
bool isConsistentDatabase(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return false;
    const qint64 size = file.size();
    const uchar* image = file.map(0, size);
    if (image == nullptr) return false;
    const dbCheckReport report = dbCheckImage(image, size_t(size), -1);
    file.unmap(const_cast<uchar*>(image));
    if (!report.ok) {
        qWarning("restore: %s is not consistent (%llu problems)", qPrintable(path),
                 (unsigned long long)report.problemCount);
    }
    return report.ok;
}

}  // namespace

QString databaseFilePath(const zenkaDatabase& db) {
    return QDir(baseFolderOf(db)).filePath(QString::fromLatin1(databaseFileName));
}

bool writeBackup(const zenkaDatabase& db, const QString& archiveName, QWidget* owner) {
    TBackupFile archive;
    archive.MaxSize = INT_MAX;  // one volume
    if (archive.Backup({databaseFilePath(db)}, archiveName)) return true;
    qWarning("backup %s: %s", qPrintable(archiveName), qPrintable(archive.lastError()));
    showMessageBox(QStringLiteral("備份失敗."), owner);
    return false;
}

void backupDaily(zenkaDatabase& db, QWidget* owner) {
    dbCursor<Config> cursor(dbAnyCursor::dbCursorForUpdate);
    Config* config = cursor.select() > 0 ? cursor.first() : nullptr;
    const zenkaTDateTime day = today();
    if (config == nullptr || !config->everyday || config->lastBackupDate == day) {
        db.commit();  // ends the read; the caller has nothing pending
        return;
    }
    const int slot = config->lastBackup;
    // Copied before the commit: the record's texts point into the file.
    const QString path = QString::fromUtf8(config->path != nullptr ? config->path : "");
    config->lastBackupDate = day;
    config->lastBackup = nextSlot(slot, config->totalBackup);
    cursor.update();
    db.commit();

    QString folder = path;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir(baseFolderOf(db)).filePath(QString::fromLatin1(dailyBackupFolder));
        if (!makeBackupFolder(folder, owner)) return;
    }
    writeBackup(db, slotArchive(folder, slot), owner);
}

void backupAfterSale(zenkaDatabase& db, QWidget* owner) {
    dbCursor<Config> cursor(dbAnyCursor::dbCursorForUpdate);
    Config* config = cursor.select() > 0 ? cursor.first() : nullptr;
    if (config == nullptr || !config->everytime) {
        db.commit();
        return;
    }
    const int slot = config->lastSaleBackup;
    config->lastSaleBackup = nextSlot(slot, config->totalSaleBackup);
    cursor.update();
    db.commit();

    const QString folder = QDir(baseFolderOf(db)).filePath(QString::fromLatin1(saleBackupFolder));
    if (!makeBackupFolder(folder, owner)) return;
    writeBackup(db, slotArchive(folder, slot), owner);
}

bool restoreDatabaseFile(const QString& archiveName, const QString& baseFolder,
                         const std::function<void(int percent)>& progress) {
    TBackupFile archive;
    archive.MaxSize = 0;
    if (progress) archive.OnProgress = [&progress](const QString&, int percent) { progress(percent); };
    bool databaseSeen = false;
    // Only the database file is ever put back, and only a copy that passes the check: an
    // archive with anything else in it is not one of ours.
    archive.OnCheckFile = [&databaseSeen](const QString& fileName, const QString& extracted) {
        if (fileName != QLatin1String(databaseFileName)) return false;
        databaseSeen = true;
        return isConsistentDatabase(extracted);
    };
    // Nothing in the archive at all passes the check above, so it is tested first.
    if (!TBackupFile::entryNames(archiveName).contains(QLatin1String(databaseFileName))) {
        qWarning("restore %s: no %s in the archive", qPrintable(archiveName), databaseFileName);
        return false;
    }
    if (!archive.Restore(archiveName, baseFolder) || !databaseSeen) {
        qWarning("restore %s: %s", qPrintable(archiveName), qPrintable(archive.lastError()));
        return false;
    }
    return true;
}
