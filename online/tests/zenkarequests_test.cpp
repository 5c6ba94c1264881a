// The request layer against the fake service: what each request sends, how a 401 renews the
// token once, what counts as failure, and that nothing leaves for an address or a server
// the program should not trust.
#include "onlinefixture.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace onlineTest {
namespace {

class Requests : public OnlineShop {
  protected:
    std::string url(const char* path) const { return api + path; }
    // Signed in with tokens a1 / r1.
    void signIn(TZenkaForm& client) {
        service.script("POST", "/api/auth/log-in", {{200, tokens("a1", "r1")}});
        ASSERT_FALSE(client.logIn("shop@example.com", "pw").empty());
        service.clearLog();
    }
};

TEST_F(Requests, LogInSendsOneJsonValuePerFieldWithoutBearerAndKeepsTheRefreshToken) {
    TZenkaForm client(nullptr);
    service.script("POST", "/api/auth/log-in", {{200, tokens("a1", "r1")}});
    const std::string mail = "陳\"大文\"\\@例子.hk";
    const std::string secret = "p\"w\\d 密碼";
    EXPECT_EQ(client.logIn(mail, secret), tokens("a1", "r1"));
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_FALSE(log[0].hasAuthorization);
    EXPECT_EQ(log[0].contentType, "application/json");
    const nlohmann::json body = nlohmann::json::parse(log[0].body);
    EXPECT_EQ(body.at("email"), mail);
    EXPECT_EQ(body.at("password"), secret);
    EXPECT_EQ(client.accessToken, "a1");
    EXPECT_EQ(client.refreshToken, "r1");
    // The refresh token in a file of the user's alone, the password nowhere.
    EXPECT_EQ(keptRefreshToken(mail), "r1");
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(onlineTokenFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile kept(onlineTokenFilePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_FALSE(kept.readAll().contains("p\\\"w"));

    // An empty e-mail sends nothing.
    service.clearLog();
    EXPECT_EQ(client.logIn("", "pw"), "");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Requests, A401RenewsOnceAndRepeatsWithTheNewBearer) {
    TZenkaForm client(nullptr);
    signIn(client);
    service.script("GET", "/api/account", {{401, ""}, {200, "{\"name\":\"x\"}"}});
    service.script("POST", "/api/auth/token", {{200, tokens("a2", "r2")}});
    EXPECT_EQ(client.getRequest(url("account")), "{\"name\":\"x\"}");
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].authorization, "Bearer a1");
    EXPECT_EQ(log[1].path, "/api/auth/token");
    EXPECT_FALSE(log[1].hasAuthorization);
    EXPECT_EQ(nlohmann::json::parse(log[1].body).at("refreshToken"), "r1");
    EXPECT_EQ(log[2].path, "/api/account");
    EXPECT_EQ(log[2].authorization, "Bearer a2");
    EXPECT_EQ(log[2].contentType, "application/json");
    EXPECT_EQ(keptRefreshToken("shop@example.com"), "r2");
}

TEST_F(Requests, RenewalAndRepeatAreBoundedAndAFailedRenewalKeepsTheTokens) {
    struct Case {
        const char* name;
        std::vector<Reply> account;
        std::vector<Reply> token;
        size_t requests;
    } cases[] = {
        // The token request answered 401 starts no renewal of its own.
        {"token refused", {{401, ""}}, {{401, ""}}, 2},
        // Renewed, but the repeat is 401 again: no second renewal.
        {"still refused", {{401, ""}}, {{200, tokens("a2", "r2")}}, 3},
        {"token reply not JSON", {{401, ""}}, {{200, "<html>"}}, 2},
        {"token reply without keys", {{401, ""}}, {{200, "{\"accessToken\":\"a9\"}"}}, 2},
    };
    for (const Case& c : cases) {
        TZenkaForm client(nullptr);
        signIn(client);
        service.script("GET", "/api/account", c.account);
        service.script("POST", "/api/auth/token", c.token);
        EXPECT_EQ(client.getRequest(url("account")), "") << c.name;
        EXPECT_EQ(service.requests().size(), c.requests) << c.name;
        if (c.requests == 2) {
            EXPECT_EQ(client.accessToken, "a1") << c.name;
            EXPECT_EQ(client.refreshToken, "r1") << c.name;
        }
    }
}

TEST_F(Requests, OnlyA200WithABodyIsAnAnswerAndEveryFailureIsLogged) {
    struct Case {
        const char* method;
        Reply reply;
        bool answered;
    } cases[] = {
        {"GET", {200, "{\"ok\":1}"}, true},
        {"GET", {404, "{\"error\":\"no\"}"}, false},
        {"GET", {200, ""}, false},
        {"GET", {500, "x"}, false},
        {"PUT", {200, "done"}, true},
        {"POST", {403, "no"}, false},
    };
    TZenkaForm client(nullptr);
    signIn(client);
    for (const Case& c : cases) {
        service.script(c.method, "/api/thing", {c.reply});
        const std::string m = c.method;
        const std::string reply = m == "GET" ? client.getRequest(url("thing"))
                                  : m == "PUT" ? client.putRequest(url("thing"), "{\"a\":1}")
                                               : client.postRequest(url("thing"), "{\"a\":1}");
        EXPECT_EQ(reply, c.answered ? c.reply.body : "") << m << " " << c.reply.status;
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("GET %1thing: HTTP 404").arg(QString::fromStdString(api))));
    EXPECT_TRUE(logText().contains(QStringLiteral("HTTP 200 with an empty reply")));
    EXPECT_TRUE(logText().contains(QStringLiteral("POST %1thing: HTTP 403").arg(QString::fromStdString(api))));
    // A log-in answered by something that is not JSON fails without an exception.
    service.script("POST", "/api/auth/log-in", {{200, "<html>"}});
    TZenkaForm other(nullptr);
    EXPECT_EQ(other.logIn("a@b.c", "pw"), "");
    EXPECT_TRUE(other.accessToken.empty());
}

TEST_F(Requests, BodiesGoAndComeIntactAndAPutMayCarryNone) {
    TZenkaForm client(nullptr);
    signIn(client);
    std::string big(1'200'000, 'x');
    for (size_t i = 0; i < big.size(); i += 1000) big[i] = char('a' + (i / 1000) % 26);
    service.script("GET", "/api/big", {{200, big}});
    EXPECT_EQ(client.getRequest(url("big")), big);
    service.script("POST", "/api/big", {{200, "ok"}});
    EXPECT_EQ(client.postRequest(url("big"), big), "ok");
    EXPECT_EQ(service.requests().back().body, big);

    service.script("PUT", "/api/empty", {{200, "ok"}});
    EXPECT_EQ(client.putRequest(url("empty"), ""), "ok");
    EXPECT_EQ(service.requests().back().method, "PUT");
    EXPECT_EQ(service.requests().back().body, "");
}

TEST_F(Requests, ADownloadFillsTheStreamFromItsStartAndLeavesTheReplyText) {
    TZenkaForm client(nullptr);
    signIn(client);
    service.script("GET", "/api/account", {{200, "{\"name\":\"x\"}"}});
    ASSERT_FALSE(client.getRequest(url("account")).empty());
    const std::string jpeg = std::string("\xFF\xD8\xFF", 3) + std::string(5000, '\x01');
    // The server reads the path decoded.
    service.script("GET", "/images/shops/a b.jpg", {{200, jpeg, {}, "image/jpeg"}});
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("old bytes that must not stay in front");
    ASSERT_TRUE(client.downloadToStream(images + "shops/" + percentEncoded("a b") + ".jpg", stream));
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data().toStdString(), jpeg);
    EXPECT_EQ(client.responseText, "{\"name\":\"x\"}");
    // Renewed on 401, the repeat writes the stream from its start again.
    service.script("GET", "/images/shops/b.jpg", {{401, "denied"}, {200, "JPEG", {}, "image/jpeg"}});
    service.script("POST", "/api/auth/token", {{200, tokens("a2", "r2")}});
    ASSERT_TRUE(client.downloadToStream(images + "shops/b.jpg", stream));
    EXPECT_EQ(stream.data().toStdString(), "JPEG");
    EXPECT_EQ(service.requests().back().authorization, "Bearer a2");
    service.script("GET", "/images/shops/none.jpg", {{404, ""}});
    EXPECT_FALSE(client.downloadToStream(images + "shops/none.jpg", stream));
}

TEST_F(Requests, NothingLeavesWithoutTheLibraryForAnotherAddressOrToAnUntrustedServer) {
    {
        OnlineTestHooks none = hooks;
        none.libraryPath = folder.path().toStdString() + "/missing/libcurl.so.4";
        setOnlineTestHooks(&none);
        TZenkaForm client(nullptr);
        service.script("POST", "/api/auth/log-in", {{200, tokens("a1", "r1")}});
        EXPECT_EQ(client.logIn("a@b.c", "pw"), "");  // no message: the runner would fail
        EXPECT_EQ(client.getRequest(url("account")), "");
        EXPECT_EQ(client.curlLibrary, nullptr);
        EXPECT_TRUE(service.requests().empty());
        setOnlineTestHooks(&hooks);
    }
    {
        // A library that loads but is not libcurl: said in the user's language.
        Dl_info qtCore{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &qtCore), 0);
        OnlineTestHooks notCurl = hooks;
        notCurl.libraryPath = qtCore.dli_fname;
        setOnlineTestHooks(&notCurl);
        TZenkaForm client(nullptr);
        runner.expectMessage(QStringLiteral("網上服務的程式庫 libcurl.so.4 不完整, 缺少需要的功能, 不能使用網上服務."));
        EXPECT_EQ(client.logIn("a@b.c", "pw"), "");
        EXPECT_EQ(client.curlLibrary, nullptr);
        EXPECT_TRUE(service.requests().empty());
        setOnlineTestHooks(&hooks);
    }
    {
        TZenkaForm client(nullptr);
        signIn(client);
        EXPECT_EQ(client.getRequest("https://example.com/api/account"), "");
        EXPECT_TRUE(service.requests().empty());
    }
    // Servers the program must not trust: one whose certificate the test authority did not
    // sign, and one whose certificate the authority signed for another host's name.
    const struct {
        const char* name;
        const KeyAndCertificate& identity;
    } untrusted[] = {{"self-signed", certificates().stranger},
                     {"another host's name", certificates().otherHost}};
    for (const auto& u : untrusted) {
        SCOPED_TRACE(u.name);
        FakeService stranger(u.identity);
        stranger.script("POST", "/api/auth/log-in", {{200, tokens("a1", "r1")}});
        OnlineTestHooks toStranger = hooks;
        toStranger.onlyPrefix = stranger.root();
        setOnlineTestHooks(&toStranger);
        TZenkaForm client(nullptr);
        const std::string strangerApi = stranger.root() + "api/";
        apiBaseUrl = strangerApi.c_str();
        const QString logBefore = logText();
        EXPECT_EQ(client.logIn("a@b.c", "pw"), "");
        EXPECT_TRUE(stranger.requests().empty());  // the handshake failed: no request read
        EXPECT_TRUE(logText().mid(logBefore.size()).contains(QStringLiteral("auth/log-in: SSL")));
        // Nothing taken or kept.
        EXPECT_TRUE(client.accessToken.empty());
        EXPECT_EQ(keptRefreshToken("a@b.c"), "");
        apiBaseUrl = api.c_str();
        setOnlineTestHooks(&hooks);
    }
}

// A copy of the HTTP library planted in the shop's data folder (and the current folder) is
// never loaded: anyone who may write there would run code in the program. The system's
// library is, and requests go out as ever.
TEST_F(Requests, TheLibraryComesFromTheSystemNeverFromTheDataFolder) {
    auto loadedFrom = [](void* library) {
        link_map* map = nullptr;
        return library && dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map
                   ? QFileInfo(QString::fromLocal8Bit(map->l_name)).canonicalFilePath()
                   : QString();
    };
    const CurlLoad system = loadCurlLibrary({});
    ASSERT_NE(system.library, nullptr);
    const QString systemFile = loadedFrom(system.library);
    releaseCurlLibrary(system.library);
    const QString dataFolder = QFileInfo(QString::fromStdString(database.baseFolder)).canonicalFilePath();
    for (const QString& where : {dataFolder, QDir::currentPath()})
        ASSERT_TRUE(QFile::copy(systemFile, where + '/' + QLatin1String(curlLibraryName)) ||
                    QFile::exists(where + '/' + QLatin1String(curlLibraryName)));

    TZenkaForm client(nullptr);
    signIn(client);
    const QString used = loadedFrom(client.curlLibrary);
    EXPECT_FALSE(used.isEmpty());
    EXPECT_FALSE(used.startsWith(dataFolder)) << used.toStdString();
    EXPECT_FALSE(used.startsWith(QDir::currentPath())) << used.toStdString();
    service.script("GET", "/api/account", {{200, "{\"name\":\"x\"}"}});
    EXPECT_EQ(client.getRequest(url("account")), "{\"name\":\"x\"}");
}

// A reply past its bound (8 MiB for an answer, 16 MiB for a picture) stops the transfer,
// leaves nothing of itself behind, changes nothing, and is said in a message; a reply of
// exactly the bound is taken whole.
TEST_F(Requests, AReplyPastItsBoundStopsTheTransferAndChangesNothing) {
    const QString said = QStringLiteral("網上服務的回覆超過 %1 MiB, 已停止接收, 沒有更改任何資料.");
    TZenkaForm client(nullptr);
    signIn(client);
    const std::string full(replyLimit, 'j');
    service.script("GET", "/api/full", {{200, full}});
    EXPECT_EQ(client.getRequest(url("full")).size(), replyLimit);

    service.script("GET", "/api/huge", {{200, full + "x"}});
    runner.expectMessage(said.arg(8));
    EXPECT_EQ(client.getRequest(url("huge")), "");
    EXPECT_TRUE(client.responseText.empty());
    EXPECT_TRUE(logText().contains(QStringLiteral("GET %1huge: reply larger than 8 MiB, transfer stopped")
                                       .arg(QString::fromStdString(api))));

    // New tokens in a reply grown past the bound are not taken: the old ones stay, kept.
    const std::string grown = "{\"accessToken\":\"a2\",\"refreshToken\":\"r2\",\"pad\":\"" +
                              std::string(replyLimit, ' ') + "\"}";
    service.script("POST", "/api/auth/token", {{200, grown}});
    runner.expectMessage(said.arg(8));
    EXPECT_EQ(client.renewToken(), "");
    EXPECT_EQ(client.accessToken, "a1");
    EXPECT_EQ(client.refreshToken, "r1");
    EXPECT_EQ(keptRefreshToken("shop@example.com"), "r1");

    // A picture: the stream is left empty.
    service.script("GET", "/images/shops/big.jpg", {{200, std::string(downloadLimit + 1, 'p'), {}, "image/jpeg"}});
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    runner.expectMessage(said.arg(16));
    EXPECT_FALSE(client.downloadToStream(images + "shops/big.jpg", stream));
    EXPECT_EQ(stream.size(), 0);
}

// The program's log keeps the route of a failed request, never the member's code, an
// identifier, a name, a query or a user's password in the address.
TEST_F(Requests, TheLogKeepsTheRouteWithoutCodesOrPersonalData) {
    TZenkaForm client(nullptr);
    signIn(client);
    const std::string code = "UaB3dE5fG7hJ9kL1mN3pQ5";  // a member's 22-character code
    const std::string root = service.root();
    const struct {
        std::string requested;
        std::string logged;
        std::string secret;
    } cases[] = {
        {api + "qr/users/" + code, root + "api/qr/users/*", code},
        {api + "qr/coupons/" + code, root + "api/qr/coupons/*", code},
        {api + "members/" + code + "/coupons", root + "api/members/*/coupons", code},
        {api + "coupons/725?fields=terms", root + "api/coupons/*?*", "725"},
        {images + "shops/" + percentEncoded("陳大文") + ".jpg", root + "images/shops/*",
         percentEncoded("陳大文")},
        {"https://shop:secret@example.com/api/token?access=abc", "https://example.com/api/token?*",
         "secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        const QString before = logText();
        EXPECT_EQ(client.getRequest(c.requested), "");
        const QString added = logText().mid(before.size());
        EXPECT_TRUE(added.contains(QString::fromStdString("GET " + c.logged + ": "))) << added.toStdString();
        EXPECT_FALSE(added.contains(QString::fromStdString(c.secret))) << added.toStdString();
    }
}

TEST_F(Requests, AServiceThatDoesNotAnswerInTimeIsAFailure) {
    hooks.transferTimeoutMs = 300;
    TZenkaForm client(nullptr);
    signIn(client);
    service.script("GET", "/api/slow", {{200, "late", std::chrono::milliseconds(1500)}});
    EXPECT_EQ(client.getRequest(url("slow")), "");
    EXPECT_TRUE(logText().contains(QStringLiteral("slow: Timeout")));
}

}  // namespace
}  // namespace onlineTest
