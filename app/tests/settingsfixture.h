// A new shop for the tests of the settings window, the backups and the purge (app tests):
// the shop file of shopfile.h with the records of a new database, a printer spooler of two
// queues, a scripted modal runner, and helpers that read the Config record and check the
// whole file.
#pragma once

#include "shopfile.h"

#include "check.h"

#include <QDir>
#include <QFile>
#include <functional>

#include "firstrun.h"
#include "rawprint.h"
#include "scriptedrunner.h"

namespace settingsTest {

class TwoQueues : public RawPrintSpooler {
  public:
    TwoQueues() { setRawPrintSpooler(this); }
    ~TwoQueues() override { setRawPrintSpooler(nullptr); }
    std::vector<std::string> printerNames() override { return {"Receipt", "Office"}; }
    bool submit(const RawPrintJob& job) override {
        jobs.push_back(job);
        return true;
    }
    std::vector<RawPrintJob> jobs;
};

class SettingsShop : public shopTest::ShopFile {
  protected:
    void SetUp() override {
        ShopFile::SetUp();
        ASSERT_TRUE(writeFirstRunRecords(db));
        base = QString::fromStdString(folder.folder());
    }

    // Changes the Config record and commits.
    void changeConfig(const std::function<void(Config&)>& change) {
        dbCursor<Config> cursor(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(cursor.select(), 1);
        change(*cursor.first());
        cursor.update();
        db.commit();
    }
    // The Config record's numbers (its texts are not kept past the read).
    Config config() {
        dbCursor<Config> cursor;
        EXPECT_EQ(cursor.select(), 1);
        Config c = *cursor.first();
        c.regName = c.path = nullptr;
        db.commit();
        return c;
    }

    std::vector<uint8_t> fileBytes() const { return korvelTest::readWholeFile(folder.file()); }
    // The committed state of the file passes the engine's whole-file check.
    bool fileConsistent() const {
        const std::vector<uint8_t> bytes = fileBytes();
        const dbCheckReport report = dbCheckImage(bytes.data(), bytes.size(), -1);
        for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
        return report.ok;
    }

    // The files of a folder under the base folder (or of an absolute one), by name.
    QStringList filesIn(const QString& sub) const {
        return QDir(QDir(base).filePath(sub)).entryList(QDir::Files, QDir::Name);
    }
    QString pathOf(const QString& sub) const { return QDir(base).filePath(sub); }

    QString base;
    TwoQueues spooler;
    ScriptedRunner runner;
};

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace settingsTest
