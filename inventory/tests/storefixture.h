// A shop file of its own for a test of the inventory windows: the program's database opened
// in a temporary folder (the working folder while the test runs) with its first-run records,
// the scripted modal runner, the fake environment, a pool for the texts of records the test
// inserts, and the engine's whole-file check of what was committed.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../engine/tests/testutil.h"
#include "check.h"
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "fakeenvironment.h"
#include "firstrun.h"
#include "globals.h"
#include "moneytext.h"
#include "scriptedrunner.h"
#include "shareddialogs.h"

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's dialogs where the platform asks for one, as at start-up.
        installSharedDialogs();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.folder().c_str()), 0);
        // The database keeps the folder of its first open; each test has its own.
        database.baseFolder.clear();
        decimalLength = 2;
        ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
        ASSERT_TRUE(writeFirstRunRecords(database));
        database.commit();
    }
    void TearDown() override {
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        ASSERT_EQ(chdir(previousFolder.c_str()), 0);
    }

    // The committed state of the file passes the engine's whole-file check.
    bool fileConsistent() const {
        const std::vector<uint8_t> bytes = korvelTest::readWholeFile(folder.file());
        const dbCheckReport report = dbCheckImage(bytes.data(), bytes.size(), -1);
        for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
        return report.ok;
    }

    // The number of records of T, read in a transaction of its own.
    template <class T>
    int countOf() {
        dbCursor<T> all;
        const int n = all.select();
        database.commit();
        return n;
    }

    // Every record of the tables, as the bytes stored, by object identifier.
    template <class... Tables>
    std::map<uint32_t, std::string> recordBytes() {
        std::map<uint32_t, std::string> all;
        auto take = [&](auto cursor) {
            if (cursor.select() == 0) return;
            do {
                const uint32_t id = cursor.currentRef().objectId();
                const char* record = database.getRecord(id);
                all[id] = std::string(record, *reinterpret_cast<const uint32_t*>(record));
            } while (cursor.next());
        };
        (take(dbCursor<Tables>()), ...);
        return all;
    }

    // Commits, closes and opens the file again: what follows reads what the file holds.
    void reopen() {
        database.commit();
        database.close();
        ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
    }

    char* text(const char* s) { return texts.add(s); }

    korvelTest::TempDbFolder folder;
    std::string previousFolder;
    zenkaBuffer texts;
    FakeEnvironment env;
    ScriptedRunner runner;
};
