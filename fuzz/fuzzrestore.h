// Backup archives put back at restore (the fuzz_restore target and its regression test).
//
// An input is a backup archive (the file the restore dialog is given). It goes through
// restoreDatabaseFile as the settings window's restore does, over a base folder holding the
// shop's database. A refused archive must leave the folder as it was: the database byte for
// byte, no extracted copy or any other file left behind, nothing removed. An accepted one
// may change only Korvel.zek, which must then pass the engine's whole-file check. Progress
// runs from 0 to 100.
//
// The seed is a real backup: the archive the program writes of a new shop's database.
#pragma once

#include "check.h"
#include "model.h"
#include "zenka.h"

#include <unistd.h>

#include <QString>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "backup.h"
#include "firstrun.h"
#include "fuzzcheck.h"
#include "fuzzfolder.h"

namespace korvelFuzz {

class RestoreWorld {
  public:
    RestoreWorld() : folder("restore"), logFolder("restore-log") {
        // Every refused archive is a line of the program's log: kept apart from the user's
        // and emptied after each input.
        setenv("XDG_STATE_HOME", logFolder.folder().c_str(), 1);
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return;
        // The database's base folder is the current folder of its first open.
        if (chdir(folder.folder().c_str()) != 0) return;
        makeSeeds();
        if (chdir(cwd) != 0) seeds.clear();
        folder.removeNamedObjects();
        database = readFileBytes(folder.file());
        std::filesystem::create_directory(folder.file("備份"));
    }
    RestoreWorld(const RestoreWorld&) = delete;
    RestoreWorld& operator=(const RestoreWorld&) = delete;

    // The archive of a new shop (empty when it could not be made).
    std::vector<std::vector<uint8_t>> seeds;

    std::string setupFailure() const {
        if (seeds.size() != 1 || seeds[0].empty()) return "no seed archive";
        if (database.empty()) return "no database";
        return "";
    }

    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        const std::string archive = folder.file("備份/Korvel1.zkb");
        if (!writeFileBytes(archive, data, size)) return "the input could not be written";
        const FolderImage before = folderImage(folder.folder());
        bool progressOutside = false;
        const bool restored = restoreDatabaseFile(
            QString::fromStdString(archive), QString::fromStdString(folder.folder()),
            [&progressOutside](int percent) { progressOutside |= percent < 0 || percent > 100; });
        FolderImage after = folderImage(folder.folder());
        std::string result;
        if (progressOutside) {
            result = "progress outside 0..100";
        } else if (!restored) {
            result = folderChanges(before, after);
            if (!result.empty()) result = "a refused archive " + result;
        } else {
            const std::vector<uint8_t> restoredFile = after["Korvel.zek"];
            after["Korvel.zek"] = database;
            result = folderChanges(before, after);
            if (!result.empty()) {
                result = "a restore " + result;
            } else if (!dbCheckImage(restoredFile.data(), restoredFile.size(), -1).ok) {
                result = "a restored database does not pass the check";
            }
            writeFileBytes(folder.file(), database.data(), database.size());
        }
        // Whatever a faulty restore left behind goes, so the next input starts the same.
        for (const auto& entry : std::filesystem::directory_iterator(folder.folder())) {
            const std::string name = entry.path().filename().string();
            if (name != "Korvel.zek" && name != "備份") std::filesystem::remove_all(entry.path());
        }
        writeFileBytes(folder.file(), database.data(), database.size());
        unlink(archive.c_str());
        std::filesystem::remove_all(logFolder.folder() + "/korvel");
        return result;
    }

  private:
    void makeSeeds() {
        zenkaDatabase db;
        if (!db.open(FuzzFolder::databaseName, folder.file().c_str())) return;
        const QString archive = QString::fromStdString(folder.file("seed.zkb"));
        bool made = writeFirstRunRecords(db);
        db.commit();
        made = made && writeBackup(db, archive);
        seeds.push_back(readFileBytes(archive.toStdString()));
        db.close();
        unlink(archive.toStdString().c_str());
        if (!made) seeds.clear();
    }

    FuzzFolder folder;
    FuzzFolder logFolder;
    std::vector<uint8_t> database;
};

}  // namespace korvelFuzz
