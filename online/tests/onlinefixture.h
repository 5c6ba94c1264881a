// The online service for the online area's tests: the fake service with the service's
// addresses pointed at it, the request layer trusting only the fake service's authority and
// refusing any other address, and the user's configuration and state folders (the kept
// tokens and the program's log) inside the test's folder. OnlineShop adds a new shop's
// database in a temporary folder made current.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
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
#include "shareddialogs.h"

namespace onlineTest {

inline TestCertificates& certificates() {
    static TestCertificates made;  // one authority for the whole run
    return made;
}

// A picture of one colour, and its JPEG bytes.
inline QImage pictureOf(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    return picture;
}
inline std::string jpegOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes.toStdString();
}

inline std::string tokens(const char* access, const char* refresh) {
    return std::string("{\"accessToken\":\"") + access + "\",\"refreshToken\":\"" + refresh + "\"}";
}

// Installed while it lives; folder is the test's own.
class FakeOnline {
  public:
    explicit FakeOnline(const QString& folder) {
        keep("XDG_CONFIG_HOME", m_config, folder + "/config");
        keep("XDG_STATE_HOME", m_state, folder + "/state");
        QFile ca(folder + "/ca.pem");
        if (ca.open(QIODevice::WriteOnly)) ca.write(QByteArray::fromStdString(certificates().authority.pem()));
        ca.close();
        hooks.caFile = (folder + "/ca.pem").toStdString();
        hooks.onlyPrefix = service.root();
        hooks.transferTimeoutMs = 5000;
        hooks.localZone = "Asia/Hong_Kong";
        setOnlineTestHooks(&hooks);
        m_previousApi = apiBaseUrl;
        m_previousImages = imageBaseUrl;
        api = service.root() + "api/";
        images = service.root() + "images/";
        apiBaseUrl = api.c_str();
        imageBaseUrl = images.c_str();
    }
    ~FakeOnline() {
        apiBaseUrl = m_previousApi;
        imageBaseUrl = m_previousImages;
        setOnlineTestHooks(nullptr);
        restore("XDG_CONFIG_HOME", m_config);
        restore("XDG_STATE_HOME", m_state);
    }
    FakeOnline(const FakeOnline&) = delete;
    FakeOnline& operator=(const FakeOnline&) = delete;

    // What the program's log holds so far.
    QString logText() const {
        QFile file(programLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const LoggedRequest& r : service.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }

    FakeService service{certificates().server};
    OnlineTestHooks hooks;
    std::string api, images;

  private:
    struct Kept {
        QByteArray value;
        bool set = false;
    };
    static void keep(const char* name, Kept& kept, const QString& value) {
        kept.set = qEnvironmentVariableIsSet(name);
        kept.value = qgetenv(name);
        qputenv(name, value.toUtf8());
    }
    static void restore(const char* name, const Kept& kept) {
        if (kept.set) {
            qputenv(name, kept.value);
        } else {
            qunsetenv(name);
        }
    }
    Kept m_config, m_state;
    const char* m_previousApi = nullptr;
    const char* m_previousImages = nullptr;
};

class OnlineShop : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's dialogs where the platform asks for one, as at start-up.
        installSharedDialogs();
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        database.baseFolder.clear();
        ASSERT_TRUE(database.open("Korvel"));
        writeFirstRunRecords(database);
        runDataMigrations(database);
        database.commit();
    }

    void TearDown() override {
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        QDir::setCurrent(previousFolder);
    }

    QString logText() const { return online.logText(); }
    std::vector<std::string> paths() const { return online.paths(); }

    QTemporaryDir folder;
    QString previousFolder;
    FakeEnvironment env;
    ScriptedRunner runner;
    FakeOnline online{folder.path()};
    FakeService& service = online.service;
    OnlineTestHooks& hooks = online.hooks;
    const std::string& api = online.api;
    const std::string& images = online.images;
};

}  // namespace onlineTest
