// A shop folder for the start-up and login tests (app tests): a temporary folder made current
// for the test, the program's database opened there as start-up opens it, the fake
// environment and the scripted modal runner; and a shop made ready beforehand with the
// records of a new database and the employees a test needs.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "fakeenvironment.h"
#include "firstrun.h"
#include "globals.h"
#include "loginform.h"
#include "migrations.h"
#include "model.h"
#include "scriptedrunner.h"
#include "typedcursor.h"
#include "shareddialogs.h"

namespace startTest {

struct EmployeeRow {
    int32_t id;
    const char* password;
    const char* barcode;
    int32_t permission;
    bool removed = false;
    const char* name = "員工";
    int32_t addPermission = 0;
    int32_t updatePermission = 0;
    int32_t deletePermission = 0;
};

inline void insertEmployee(const EmployeeRow& row) {
    zenkaBuffer texts;
    Employee e;
    e.id = row.id;
    e.password = texts.add(row.password);
    e.barcode = texts.add(row.barcode);
    e.name = texts.add(row.name);
    e.hkid = e.telephone = e.address = e.remark = texts.add("");
    e.permission = row.permission;
    e.addPermission = row.addPermission;
    e.updatePermission = row.updatePermission;
    e.deletePermission = row.deletePermission;
    e.removed = row.removed;
    insert(e);
}

class ShopStart : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's dialogs where the platform asks for one, as at start-up.
        installSharedDialogs();
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        // The database keeps the folder of its first open; each test has its own.
        database.baseFolder.clear();
        currentEmployee = dbReference<Employee>();
    }

    void TearDown() override {
        login.reset();
        if (database.isOpen()) database.close();
        database.baseFolder.clear();
        currentEmployee = dbReference<Employee>();
        QDir::setCurrent(previousFolder);
    }

    // A shop file that start-up will find: the records of a new database brought up to the
    // current data version, then whatever fill adds; committed and closed.
    void makeShop(const std::function<void()>& fill = {}) {
        ASSERT_TRUE(database.open("Korvel"));
        writeFirstRunRecords(database);
        runDataMigrations(database);
        if (fill) fill();
        database.commit();
        database.close();
    }

    // Start-up on a shop with employees: the login window, shown.
    void startLogin() {
        login = std::make_unique<TLoginForm>();
        login->show();
    }

    QString path(const QString& name) const { return folder.path() + "/" + name; }

    QTemporaryDir folder;
    QString previousFolder;
    FakeEnvironment env;
    ScriptedRunner runner;
    std::unique_ptr<TLoginForm> login;
};

}  // namespace startTest
