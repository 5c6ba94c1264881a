// The online account window against the fake service: first show, an account in use, log-in
// and sign-up with their refusals, publishing the profile, what is stored when it closes, and
// the next start signing in with the kept token.
#include "onlinefixture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>
#include <nlohmann/json.hpp>

#include "mainform.h"
#include "onlineservices.h"
#include "settingform.h"
#include "ui/waiting.h"

namespace onlineTest {
namespace {

class Account : public OnlineShop {
  protected:
    void storeAccount(const char* mail, const char* secret = "") {
        zenkaBuffer texts;
        dbCursor<Zenka> zenka(dbAnyCursor::dbCursorForUpdate);
        if (zenka.select() > 0) {
            zenka.get()->email = texts.add(mail);
            zenka.get()->password = texts.add(secret);
            zenka.update();
        } else {
            Zenka record;
            record.email = texts.add(mail);
            record.password = texts.add(secret);
            insert(record);
        }
        database.commit();
    }
    static int countOf() {
        dbCursor<Zenka> all;
        return all.select();
    }
    std::pair<std::string, std::string> stored() {
        dbCursor<Zenka> zenka;
        if (zenka.select() == 0) return {"<none>", "<none>"};
        return {zenka.get()->email, zenka.get()->password};
    }
    std::string profile() const {
        return nlohmann::json{{"name", "陳記海鮮酒家"},   {"description", "新鮮海鮮\r\n每日直送"},
                              {"address", "九龍彌敦道1號"}, {"tel", "2345 6789"},
                              {"website", "chan.hk"},         {"image", "p1"}}
            .dump();
    }
    // A window signed in as shop@chan.hk with tokens a1 / r1, nothing logged yet.
    void signedIn(TZenkaForm& account) {
        storeAccount("shop@chan.hk");
        keepRefreshToken("shop@chan.hk", "r0");
        service.script("POST", "/api/auth/token", {{200, tokens("a1", "r1")}});
        account.signInAtStart();
        ASSERT_TRUE(account.waitForSignIn());
        service.clearLog();
    }
    // Typed into the log-in layout: e-mail, password, the shop's name and picture.
    static void typeNewShop(TZenkaForm& form, const QImage& picture, const char* shopName) {
        form.email->setText(QStringLiteral("new@shop.hk"));
        form.password->setText(QStringLiteral("s3cret-密碼"));
        form.name->setText(QString::fromUtf8(shopName));
        form.setPicture(picture);
    }
};

TEST_F(Account, FirstShowMakesAnEmptyRecordAndAsksNothing) {
    ASSERT_EQ(countOf(), 0);
    TZenkaForm form(nullptr);
    runner.expect<TZenkaForm>([](TZenkaForm& f) {
        EXPECT_TRUE(f.loginButton->isVisible());
        EXPECT_FALSE(f.email->isReadOnly());
        EXPECT_FALSE(f.appButton->isVisible());
        EXPECT_FALSE(f.couponButton->isVisible());
        f.setModalResult(mrCancel);
    });
    form.showModal();
    EXPECT_EQ(countOf(), 1);
    EXPECT_EQ(stored(), std::make_pair(std::string(), std::string()));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Account, AKeptTokenSignsInAtStartAndTheWindowReadsTheProfileOnce) {
    storeAccount("shop@chan.hk");
    keepRefreshToken("shop@chan.hk", "r0");
    service.script("POST", "/api/auth/token", {{200, tokens("a1", "r1")}});
    service.script("GET", "/api/account", {{200, profile()}});
    service.script("GET", "/images/shops/p1.jpg", {{200, jpegOf(pictureOf(1080, 540)), {}, "image/jpeg"}});
    TZenkaForm form(nullptr);
    form.signInAtStart();
    ASSERT_TRUE(form.waitForSignIn());
    ASSERT_EQ(service.requests().size(), 1u);
    const LoggedRequest renewal = service.requests()[0];
    EXPECT_EQ(renewal.path, "/api/auth/token");
    EXPECT_EQ(nlohmann::json::parse(renewal.body), (nlohmann::json{{"refreshToken", "r0"}}));

    runner.expect<TZenkaForm>([](TZenkaForm& f) {
        EXPECT_FALSE(f.loginButton->isVisible());
        EXPECT_TRUE(f.email->isReadOnly());
        EXPECT_TRUE(f.appButton->isVisible());
        EXPECT_TRUE(f.couponButton->isVisible());
        EXPECT_EQ(f.email->text(), QStringLiteral("shop@chan.hk"));
        EXPECT_EQ(f.name->text(), QStringLiteral("陳記海鮮酒家"));
        EXPECT_EQ(f.address->text(), QStringLiteral("九龍彌敦道1號"));
        EXPECT_EQ(f.description->toPlainText(), QStringLiteral("新鮮海鮮\n每日直送"));
        EXPECT_EQ(f.picture().size(), QSize(1080, 540));
        f.setModalResult(mrCancel);
    });
    form.showModal();
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/token", "GET /api/account",
                                                 "GET /images/shops/p1.jpg"}));
    EXPECT_EQ(service.requests()[1].authorization, "Bearer a1");
    EXPECT_EQ(stored().first, "shop@chan.hk");  // an account in use keeps its e-mail
}

TEST_F(Account, AFailedLogInAnsweredNoKeepsTheLogInLayoutAndSignsUpNothing) {
    service.script("POST", "/api/auth/log-in", {{401, ""}});
    TZenkaForm form(nullptr);
    runner.expect<TZenkaForm>([this](TZenkaForm& f) {
        typeNewShop(f, pictureOf(1080, 540), "陳記");
        runner.expectConfirm(QStringLiteral("無法登入, 是否建立新店舖?"), false);
        f.loginButtonClick();
        EXPECT_TRUE(f.loginButton->isVisible());
        EXPECT_FALSE(f.email->isReadOnly());
        f.setModalResult(mrCancel);
    });
    form.showModal();
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/log-in"}));
    EXPECT_EQ(stored(), std::make_pair(std::string(), std::string()));
}

TEST_F(Account, ASignUpNeedsAPictureOf1080AndAName) {
    struct Case {
        QImage picture;
        const char* name;
        const char* message;
    } cases[] = {
        {QImage(), "陳記", "請有店舖選擇圖案."},
        {pictureOf(1000, 1000), "陳記", "請選擇一張1080圖, 現在是1000X1000"},
        {pictureOf(800, 600), "陳記", "請選擇一張1080圖, 現在是800X600"},
        {pictureOf(700, 1080), "", "請輸入店舖名稱."},
    };
    service.script("POST", "/api/auth/log-in", {{401, ""}});
    for (const Case& c : cases) {
        TZenkaForm form(nullptr);
        runner.expect<TZenkaForm>([&](TZenkaForm& f) {
            typeNewShop(f, c.picture, c.name);
            runner.expectConfirm(QStringLiteral("無法登入, 是否建立新店舖?"), true);
            runner.expectMessage(QString::fromUtf8(c.message));
            f.loginButtonClick();
            EXPECT_FALSE(f.email->isReadOnly()) << c.message;
            f.setModalResult(mrCancel);
        });
        form.showModal();
    }
    for (const std::string& p : paths()) EXPECT_EQ(p, "POST /api/auth/log-in");
}

TEST_F(Account, ASignUpStoresTheEmailWithoutPasswordAndPublishesTheProfileFromMemory) {
    service.script("POST", "/api/auth/log-in", {{401, ""}});
    service.script("POST", "/api/auth/sign-up", {{200, tokens("a1", "r1")}});
    service.script("POST", "/api/auth/token", {{200, tokens("a2", "r2")}});
    service.script("PUT", "/api/account", {{200, "{}"}});
    service.script("GET", "/api/account", {{200, profile()}});
    TZenkaForm form(nullptr);
    runner.expect<TZenkaForm>([this](TZenkaForm& f) {
        typeNewShop(f, pictureOf(1080, 540), "陳記海鮮酒家");
        f.description->setPlainText(QStringLiteral("新鮮海鮮\n每日直送"));
        f.tel->setText(QStringLiteral("2345 6789"));
        f.website->setText(QStringLiteral("chan.hk"));
        f.address->setText(QStringLiteral("九龍彌敦道1號"));
        runner.expectConfirm(QStringLiteral("無法登入, 是否建立新店舖?"), true);
        runner.expectMessage(QStringLiteral("己成功修改"));
        f.loginButtonClick();
        EXPECT_TRUE(f.email->isReadOnly());
        EXPECT_TRUE(f.appButton->isVisible());
        f.setModalResult(mrCancel);
    });
    form.showModal();
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/log-in", "POST /api/auth/sign-up",
                                                 "POST /api/auth/token", "PUT /api/account",
                                                 "GET /api/account", "GET /images/shops/p1.jpg"}));
    const LoggedRequest publish = service.requests()[3];
    EXPECT_EQ(publish.authorization, "Bearer a2");
    EXPECT_TRUE(QString::fromStdString(publish.contentType)
                    .startsWith(QLatin1String("multipart/form-data; boundary=")));
    EXPECT_EQ(publish.parts.at("name").content, "陳記海鮮酒家");
    EXPECT_EQ(publish.parts.at("description").content, "新鮮海鮮\r\n每日直送");
    EXPECT_EQ(publish.parts.at("address").content, "九龍彌敦道1號");
    EXPECT_EQ(publish.parts.at("tel").content, "2345 6789");
    EXPECT_EQ(publish.parts.at("website").content, "chan.hk");
    const FilePart& picture = publish.parts.at("image");
    EXPECT_EQ(picture.fileName, "data.jpg");
    EXPECT_EQ(picture.contentType, "image/jpeg");
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(picture.content), "JPG").size(),
              QSize(1080, 540));
    EXPECT_FALSE(QFile::exists(QStringLiteral("data.jpg")));  // nothing left in the shop's folder

    EXPECT_EQ(stored(), std::make_pair(std::string("new@shop.hk"), std::string()));
    database.commit();
    QFile file(QStringLiteral("Korvel.zek"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret"));
    EXPECT_EQ(keptRefreshToken("new@shop.hk"), "r2");
}

TEST_F(Account, ASignUpThatFailsSaysSoAndStoresNothing) {
    service.script("POST", "/api/auth/log-in", {{401, ""}});
    service.script("POST", "/api/auth/sign-up", {{500, ""}});
    TZenkaForm form(nullptr);
    runner.expect<TZenkaForm>([this](TZenkaForm& f) {
        typeNewShop(f, pictureOf(1080, 540), "陳記");
        runner.expectConfirm(QStringLiteral("無法登入, 是否建立新店舖?"), true);
        runner.expectMessage(QStringLiteral("無法建立新店舖."));
        f.loginButtonClick();
        EXPECT_TRUE(f.loginButton->isVisible());
        EXPECT_FALSE(f.email->isReadOnly());
        f.setModalResult(mrCancel);
    });
    form.showModal();
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/log-in", "POST /api/auth/sign-up"}));
    EXPECT_EQ(stored(), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(keptRefreshToken("new@shop.hk"), "");
}

TEST_F(Account, AFailedPublishSaysSo) {
    TZenkaForm form(nullptr);
    signedIn(form);
    service.script("PUT", "/api/account", {{500, ""}});
    form.setPicture(pictureOf(1080, 540));
    form.name->setText(QStringLiteral("陳記"));
    runner.expectMessage(QStringLiteral("無法修改"));
    form.appButtonClick();
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/token", "PUT /api/account"}));
    EXPECT_EQ(form.name->text(), QStringLiteral("陳記"));
}

// A window closed while its publish waits says nothing afterwards: it is going.
TEST_F(Account, AWindowClosedWhileItsPublishWaitsSaysNothing) {
    TZenkaForm form(nullptr);
    signedIn(form);
    service.script("PUT", "/api/account", {{500, "", std::chrono::milliseconds(4000)}});
    form.setPicture(pictureOf(1080, 540));
    form.name->setText(QStringLiteral("陳記"));
    form.show();
    setWaitingWindowObserver([&](WaitingWindow&) { form.windowHandle()->close(); });
    const int shown = runner.shownCount();
    form.appButtonClick();
    setWaitingWindowObserver({});
    QCoreApplication::processEvents();  // the window's close steps
    EXPECT_EQ(runner.shownCount(), shown);  // no "無法修改" over a window that is going
    EXPECT_FALSE(form.isVisible());
}

TEST_F(Account, ClosingWhileEditableStoresAnEmptyEmail) {
    // A stored e-mail without a kept token: the log-in layout with the e-mail filled.
    storeAccount("shop@chan.hk");
    TZenkaForm form(nullptr);
    form.signInAtStart();
    runner.expect<TZenkaForm>([](TZenkaForm& f) {
        EXPECT_EQ(f.email->text(), QStringLiteral("shop@chan.hk"));
        EXPECT_FALSE(f.email->isReadOnly());
        EXPECT_TRUE(f.loginButton->isVisible());
        f.setModalResult(mrCancel);
    });
    form.showModal();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(stored(), std::make_pair(std::string(), std::string()));
}

TEST_F(Account, AnOlderDatabasesPasswordIsUsedOnceThenEmptiedAndTheNextStartRenews) {
    storeAccount("shop@chan.hk", "old-pw");
    service.script("POST", "/api/auth/log-in", {{200, tokens("a1", "r1")}});
    service.script("POST", "/api/auth/token", {{200, tokens("a2", "r2")}});
    {
        TZenkaForm start(nullptr);
        start.signInAtStart();
        ASSERT_TRUE(start.waitForSignIn());
        EXPECT_EQ(start.accessToken, "a1");
    }
    EXPECT_EQ(stored(), std::make_pair(std::string("shop@chan.hk"), std::string()));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(service.requests()[0].body).at("password"), "old-pw");
    service.clearLog();

    TZenkaForm next(nullptr);
    next.signInAtStart();
    ASSERT_TRUE(next.waitForSignIn());
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/token"}));
    EXPECT_EQ(nlohmann::json::parse(service.requests()[0].body), (nlohmann::json{{"refreshToken", "r1"}}));
    EXPECT_EQ(next.accessToken, "a2");
}

TEST_F(Account, TheMainWindowKeepsTheWindowAndTheCardsReachTheServiceThroughIt) {
    storeAccount("shop@chan.hk");
    keepRefreshToken("shop@chan.hk", "r0");
    service.script("POST", "/api/auth/token", {{200, tokens("a1", "r1")}});
    service.script("POST", "/api/messages", {{200, "{\"sent\":true}"}});
    EXPECT_FALSE(onlineLibraryLoaded());
    {
        TMainForm main(nullptr);
        ASSERT_NE(main.zenkaForm, nullptr);
        ASSERT_TRUE(main.zenkaForm->waitForSignIn());
        EXPECT_EQ(main.zenkaForm->accessToken, "a1");  // signed in once answered
        EXPECT_TRUE(onlineLibraryLoaded());
        EXPECT_EQ(postOnlineRequest("messages", "{\"text\":\"你好\"}"), "{\"sent\":true}");
        EXPECT_EQ(service.requests().back().authorization, "Bearer a1");
        EXPECT_EQ(service.requests().back().body, "{\"text\":\"你好\"}");

        // The settings window shows the same window.
        runner.expect<TZenkaForm>([&](TZenkaForm& f) {
            EXPECT_EQ(&f, main.zenkaForm);
            f.setModalResult(mrCancel);
        });
        service.script("GET", "/api/account", {{200, profile()}});
        TSettingForm settings(nullptr, database);
        settings.mobileActionExecute();
    }
    EXPECT_FALSE(onlineLibraryLoaded());
    EXPECT_EQ(postOnlineRequest("messages", "{}"), "");
}

TEST_F(Account, TheStartDoesNotWaitOnTheServiceAndTheFirstRequestWaitsForTheSignIn) {
    storeAccount("shop@chan.hk");
    keepRefreshToken("shop@chan.hk", "r0");
    hooks.transferTimeoutMs = 0;  // the program's own limits
    service.script("POST", "/api/auth/token", {{200, tokens("a1", "r1"), std::chrono::seconds(60)}});
    {
        QElapsedTimer clock;
        clock.start();
        TMainForm main(nullptr);
        EXPECT_LT(clock.elapsed(), 10'000);  // a generous guard: the service is silent for 60 s
        ASSERT_NE(main.zenkaForm, nullptr);
        EXPECT_TRUE(main.zenkaForm->accessToken.empty());
        EXPECT_TRUE(onlineLibraryLoaded());  // the sale screen offers the service meanwhile
    }
    // A service that answers late: the first request goes once the shop has signed in.
    service.script("POST", "/api/auth/token", {{200, tokens("a1", "r1"), std::chrono::milliseconds(700)}});
    service.script("POST", "/api/messages", {{200, "{\"sent\":true}"}});
    service.clearLog();
    TMainForm main(nullptr);
    EXPECT_EQ(postOnlineRequest("messages", "{}"), "{\"sent\":true}");
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/token", "POST /api/messages"}));
    EXPECT_EQ(service.requests().back().authorization, "Bearer a1");
}

}  // namespace
}  // namespace onlineTest
