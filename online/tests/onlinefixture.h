// A shop for the online area's tests: a new shop's database in a temporary folder made
// current, the user's configuration and state folders inside it (the kept tokens and the
// program's log), the fake service with the service's addresses pointed at it, and the
// request layer trusting only the fake service's authority and refusing any other address.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "fakeenvironment.h"
#include "fakeservice.h"
#include "firstrun.h"
#include "globals.h"
#include "migrations.h"
#include "onlinetesthooks.h"
#include "programlog.h"
#include "scriptedrunner.h"
#include "zenkaform.h"

namespace onlineTest {

inline TestCertificates& certificates() {
    static TestCertificates made;  // one authority for the whole run
    return made;
}

class OnlineShop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        keepVariable("XDG_CONFIG_HOME", config, folder.path() + "/config");
        keepVariable("XDG_STATE_HOME", state, folder.path() + "/state");
        database.baseFolder.clear();
        ASSERT_TRUE(database.open("Korvel"));
        writeFirstRunRecords(database);
        runDataMigrations(database);
        database.commit();

        QFile ca(folder.path() + "/ca.pem");
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(QByteArray::fromStdString(certificates().authority.pem()));
        ca.close();
        hooks.caFile = (folder.path() + "/ca.pem").toStdString();
        hooks.onlyPrefix = service.root();
        hooks.transferTimeoutMs = 5000;
        setOnlineTestHooks(&hooks);
        previousApi = apiBaseUrl;
        previousImages = imageBaseUrl;
        api = service.root() + "api/";
        images = service.root() + "images/";
        apiBaseUrl = api.c_str();
        imageBaseUrl = images.c_str();
    }

    void TearDown() override {
        apiBaseUrl = previousApi;
        imageBaseUrl = previousImages;
        setOnlineTestHooks(nullptr);
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        restoreVariable("XDG_CONFIG_HOME", config);
        restoreVariable("XDG_STATE_HOME", state);
        QDir::setCurrent(previousFolder);
    }

    // What the program's log holds so far.
    QString logText() const {
        QFile file(programLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static std::string tokens(const char* access, const char* refresh) {
        return std::string("{\"accessToken\":\"") + access + "\",\"refreshToken\":\"" + refresh + "\"}";
    }

    struct Kept {
        QByteArray value;
        bool set = false;
    };
    static void keepVariable(const char* name, Kept& kept, const QString& value) {
        kept.set = qEnvironmentVariableIsSet(name);
        kept.value = qgetenv(name);
        qputenv(name, value.toUtf8());
    }
    static void restoreVariable(const char* name, const Kept& kept) {
        if (kept.set) {
            qputenv(name, kept.value);
        } else {
            qunsetenv(name);
        }
    }

    QTemporaryDir folder;
    QString previousFolder;
    Kept config, state;
    FakeEnvironment env;
    ScriptedRunner runner;
    FakeService service{certificates()};
    OnlineTestHooks hooks;
    std::string api, images;
    const char* previousApi = nullptr;
    const char* previousImages = nullptr;
};

}  // namespace onlineTest
