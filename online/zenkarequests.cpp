// The request layer of the online account window (see zenkaform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "zenkaform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "globals.h"
#include "onlinetesthooks.h"
#include "programlog.h"
#include "shareddialogs.h"

namespace {

// Set only through setOnlineTestHooks; while set, its libraryPath is passed to loadCurlLibrary in
// setUp, otherwise an empty path is passed.
const OnlineTestHooks* testHooks = nullptr;

// method must be get, put or post (0, 1, 2) in the enum's order, since it indexes the table
// directly.
const char* methodName(int method) {
    static const char* names[] = {"GET", "PUT", "POST"};
    return names[method];
}

}  // namespace

void setOnlineTestHooks(const OnlineTestHooks* hooks) { testHooks = hooks; }

const OnlineTestHooks* onlineTestHooks() { return testHooks; }

// Loads the library and its entry points once and makes the handle once, then reapplies the
// transfer options and the reply sink on every call. withMessages false keeps the start and token
// renewal silent, with failures only in the log.
bool TZenkaForm::setUp(bool withMessages) {
    if (!curlLibrary) {
        const CurlLoad load =
            loadCurlLibrary(testHooks ? testHooks->libraryPath : std::string());
        if (!load.library) {
            if (!load.error.empty()) {
                writeProgramLog(QStringLiteral("online: ") + QString::fromStdString(load.error));
                if (withMessages)
                    showMessageBox(QStringLiteral("無法載入網上服務的程式庫 %1: %2")
                                       .arg(QLatin1String(curlLibraryName),
                                            QString::fromStdString(load.error)),
                                   this);
            }
            return false;
        }
        // A library lacking an entry point is released and not kept, so the next setUp tries
        // loading it again.
        if (!findCurlEntryPoints(load.library, m_api)) {
            releaseCurlLibrary(load.library);
            writeProgramLog(QStringLiteral("online: the HTTP library lacks an entry point"));
            if (withMessages) showMessageBox(missingCurlFunctionsText(), this);
            return false;
        }
        curlLibrary = load.library;
    }
    if (!curlHandle) curlHandle = m_api.easy_init();
    // A failed easy_init leaves curlHandle null, and the next call tries again.
    if (!curlHandle) return false;
    // The handle's options change only between transfers.
    if (!waitForSignIn()) return false;

    setSafeTransferOptions(m_api, curlHandle);
    // Every setUp points the handle back at responseText, the sink that request reads.
    m_replySink.text = &responseText;
    receiveInto(m_api, curlHandle, m_replySink);
    return true;
}

// Example: bearer and not multipart gives three headers: Authorization, the JSON content type, and
// an empty Expect, which keeps libcurl from sending Expect: 100-continue. A form gets only
// Authorization and Expect.
void TZenkaForm::useHeaders(bool bearer, bool multipart) {
    // Built afresh for each request, so no header of an earlier one lingers.
    curl_slist* list = nullptr;
    if (bearer) list = m_api.slist_append(list, ("Authorization: Bearer " + accessToken).c_str());
    // A form's content type carries libcurl's boundary: libcurl writes it itself.
    if (!multipart) list = m_api.slist_append(list, "Content-Type: application/json");
    list = m_api.slist_append(list, "Expect:");
    // The new list is set on the handle before the old one is freed, so the handle never refers to
    // freed headers; headerList owns the list until the next call or releaseRequestLayer.
    m_api.easy_setopt(curlHandle, CURLOPT_HTTPHEADER, list);
    if (headerList) m_api.slist_free_all(headerList);
    headerList = list;
}

// m_busy is true only while the transfer runs, so a request started meanwhile is refused by
// mayStart.
bool TZenkaForm::perform(const char* method, const std::string& url, long& status,
                         ReplySink& sink) {
    m_busy = true;
    const bool done = performTransfer(m_transfers, curlHandle, method, url, status, sink);
    m_busy = false;
    // lastStatus takes the status whether or not the transfer succeeded.
    lastStatus = status;
    if (sink.tooLarge) showReplyTooLarge(sink, this);
    return done;
}

// Refuses without a handle and library, while another request runs, or when the user gives up
// waiting for the start's sign-in; the last two refusals are logged.
bool TZenkaForm::mayStart(const char* method, const std::string& url) {
    if (!curlHandle || !curlLibrary) return false;
    if (m_busy) {
        logTransferFailure(method, url, "refused: another request is running");
        return false;
    }
    // The handle is set up anew only when the start's sign-in no longer uses it.
    if (!waitForSignIn()) {
        logTransferFailure(method, url, "given up by the user while signing in");
        return false;
    }
    return true;
}

// Returns true at once when no background transfer runs; otherwise finishes it with m_busy set so
// nothing else starts meanwhile.
bool TZenkaForm::waitForSignIn() {
    if (!m_transfers.running()) return true;
    m_busy = true;
    const bool done = m_transfers.finishRunning();
    m_busy = false;
    return done;
}

// Resets lastStatus, checks mayStart, sets the handle up and performs; only status 200 returns the
// reply text, and the empty text means failure.
std::string TZenkaForm::request(int method, const std::string& url, const std::string& body,
                                curl_mime* form, bool mayRenew, bool bearer) {
    const char* name = methodName(method);
    lastStatus = 0;
    if (!mayStart(name, url)) return {};
    prepareTransfer(method, url, body, form, bearer);
    long status = 0;
    if (!perform(name, url, status, m_replySink)) return {};
    // At most one renewal and one repeat, since the repeat passes mayRenew false. Example: GET
    // account answered 401, auth/token answered 200 with new tokens, GET repeated with the new
    // bearer; a second 401 is logged and gives the empty text.
    if (status == 401 && mayRenew) {
        if (renewToken().empty()) {
            logTransferFailure(name, url, "HTTP 401 and the token could not be renewed");
            return {};
        }
        return request(method, url, body, form, false, bearer);
    }
    if (status != 200) {
        logTransferFailure(name, url, "HTTP " + std::to_string(status));
        return {};
    }
    // An empty 200 reply is logged yet returned as it is, which callers read as failure.
    if (responseText.empty()) logTransferFailure(name, url, "HTTP 200 with an empty reply");
    return responseText;
}

void TZenkaForm::prepareTransfer(int method, const std::string& url, const std::string& body,
                                 curl_mime* form, bool bearer) {
    const char* name = methodName(method);
    // Cleared first so a reply never mixes with the one before it.
    responseText.clear();
    useHeaders(bearer, form != nullptr);
    CURL* h = curlHandle;
    // The handle is reused, so a GET undoes an earlier request's form and custom method; otherwise
    // libcurl would still send the form or the old method word.
    if (method == get) {
        m_api.easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
        m_api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
        m_api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    } else {
        if (form) {
            m_api.easy_setopt(h, CURLOPT_MIMEPOST, form);
        } else {
            m_api.easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
            // The size is set before COPYPOSTFIELDS, so libcurl copies exactly body.size() bytes
            // and body need not outlive the call.
            m_api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            m_api.easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
        // The method word becomes PUT or POST while the body or form is sent as a request body.
        m_api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, name);
    }
    m_api.easy_setopt(h, CURLOPT_URL, url.c_str());
}

std::string TZenkaForm::getRequest(const std::string& url) {
    return request(get, url, {}, nullptr, true, true);
}

std::string TZenkaForm::putRequest(const std::string& url, const std::string& body) {
    return request(put, url, body, nullptr, true, true);
}

std::string TZenkaForm::postRequest(const std::string& url, const std::string& body) {
    return request(post, url, body, nullptr, true, true);
}

// Builds the form from parts, sends it by PUT or otherwise POST with the bearer token, then frees
// it; a 401 repeats the request with the same form.
std::string TZenkaForm::sendForm(const char* method, const std::string& url,
                                 const std::vector<FormPart>& parts) {
    if (!curlHandle || !curlLibrary) return {};
    curl_mime* form = m_api.mime_init(curlHandle);
    if (!form) return {};
    for (const FormPart& p : parts) {
        curl_mimepart* part = m_api.mime_addpart(form);
        m_api.mime_name(part, p.name.c_str());
        m_api.mime_data(part, p.data.data(), p.data.size());
        // Without a file name the part is a plain text field; without a type libcurl picks one.
        if (!p.fileName.empty()) m_api.mime_filename(part, p.fileName.c_str());
        if (!p.contentType.empty()) m_api.mime_type(part, p.contentType.c_str());
    }
    const std::string reply =
        request(std::string_view(method) == "PUT" ? put : post, url, {}, form, true, true);
    // The form is detached from the handle before it is freed, so the handle never holds a freed
    // form.
    m_api.easy_setopt(curlHandle, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    m_api.mime_free(form);
    return reply;
}

bool TZenkaForm::downloadToStream(const std::string& url, QBuffer& stream) {
    return download(url, stream, true);
}

// Same checks and one-time 401 renewal as request, but the reply goes into stream, bounded by
// downloadLimit, instead of responseText.
bool TZenkaForm::download(const std::string& url, QBuffer& stream, bool mayRenew) {
    lastStatus = 0;
    if (!mayStart("GET", url)) return false;
    if (!stream.isOpen()) stream.open(QIODevice::ReadWrite);
    // Emptied and rewound even when already open, so a repeat after renewal does not append to the
    // first attempt's bytes.
    stream.buffer().clear();
    stream.seek(0);
    useHeaders(true, false);
    CURL* h = curlHandle;
    m_api.easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    m_api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    m_api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    m_api.easy_setopt(h, CURLOPT_URL, url.c_str());
    ReplySink toStream;
    toStream.stream = &stream;
    toStream.limit = downloadLimit;
    receiveInto(m_api, h, toStream);
    long status = 0;
    const bool done = perform("GET", url, status, toStream);
    // The handle is pointed back at m_replySink whatever happened, so later requests write to
    // responseText again; the stream is rewound for its reader.
    receiveInto(m_api, h, m_replySink);
    stream.seek(0);
    if (!done) return false;
    if (status == 401 && mayRenew) {
        if (renewToken().empty()) {
            logTransferFailure("GET", url, "HTTP 401 and the token could not be renewed");
            return false;
        }
        return download(url, stream, false);
    }
    if (status != 200) {
        logTransferFailure("GET", url, "HTTP " + std::to_string(status));
        return false;
    }
    return true;
}

void TZenkaForm::prepareRequest(bool /*multipart*/) {
    // The header set is made for each request from what it carries (a form or JSON), so a
    // preparation only needs the library and the handle.
    setUp(true);
}

// Both tokens must be strings in a JSON object, otherwise nothing changes. With an empty account
// the tokens are set but neither m_account nor the token file changes.
bool TZenkaForm::takeTokens(const std::string& reply, const std::string& account) {
    const nlohmann::json value = nlohmann::json::parse(reply, nullptr, false);
    if (!value.is_object() || !value.contains("accessToken") || !value.contains("refreshToken") ||
        !value["accessToken"].is_string() || !value["refreshToken"].is_string()) {
        writeProgramLog(QStringLiteral("online: a reply without tokens"));
        return false;
    }
    accessToken = value["accessToken"].get<std::string>();
    refreshToken = value["refreshToken"].get<std::string>();
    if (!account.empty()) {
        m_account = account;
        keepRefreshToken(account, refreshToken);
    }
    return true;
}

// Credential requests carry no bearer token and are neither renewed nor repeated on 401, so a
// wrong password simply gives the empty text; setUp(true) shows load failures to the user.
std::string TZenkaForm::credentialsRequest(const char* path, const std::string& mail,
                                           const std::string& secret) {
    if (!apiBaseUrl || !setUp(true)) return {};
    const nlohmann::json body = {{"email", mail}, {"password", secret}};
    return request(post, std::string(apiBaseUrl) + path, body.dump(), nullptr, false, false);
}

std::string TZenkaForm::signUp(const std::string& mail, const std::string& secret) {
    return credentialsRequest("auth/sign-up", mail, secret);
}

// Unlike signUp, the tokens of a successful reply are taken here; a reply without tokens counts as
// failure.
std::string TZenkaForm::logIn(const std::string& mail, const std::string& secret) {
    if (mail.empty()) return {};
    const std::string reply = credentialsRequest("auth/log-in", mail, secret);
    if (reply.empty() || !takeTokens(reply, mail)) return {};
    return reply;
}

// Uses m_account so the new refresh token is kept under the signed-in e-mail; a failure keeps both
// old tokens, and setUp(false) stays silent.
std::string TZenkaForm::renewToken() {
    if (!apiBaseUrl || !setUp(false)) return {};
    const nlohmann::json body = {{"refreshToken", refreshToken}};
    // The token request never renews itself: a 401 here ends the renewal.
    const std::string reply = request(post, std::string(apiBaseUrl) + "auth/token", body.dump(),
                                      nullptr, false, false);
    if (reply.empty() || !takeTokens(reply, m_account)) return {};
    return reply;
}

// Unlike request, the transfer runs through m_transfers and this returns before it ends;
// waitForSignIn later waits for it. No 401 renewal is tried.
void TZenkaForm::postInBackground(const char* path, const std::string& body,
                                  std::function<void(const std::string& reply)> then) {
    const std::string url = std::string(apiBaseUrl) + path;
    if (!mayStart("POST", url) || !mayContact("POST", url)) return;
    prepareTransfer(post, url, body, nullptr, false);
    // perform is not used here, so the sink's count and size flag are reset by hand.
    m_replySink.received = 0;
    m_replySink.tooLarge = false;
    m_transfers.start(curlHandle, [this, url, then = std::move(then)](CURLcode rc) {
        long status = 0;
        const bool done = finishTransfer(m_api, curlHandle, rc, "POST", url, status, m_replySink);
        lastStatus = status;
        if (done && status != 200) logTransferFailure("POST", url, "HTTP " + std::to_string(status));
        // then gets the reply only for status 200; anything else gives it the empty text.
        then(done && status == 200 ? responseText : std::string());
    });
}

// Example: with a stored e-mail and a kept token, a background auth/token runs and the database is
// untouched; with no kept token but a stored password, a background log-in runs and the stored
// password is emptied; with no e-mail nothing happens.
void TZenkaForm::signInAtStart() {
    std::string mail, stored;
    {
        dbCursor<Zenka> zenka;
        if (zenka.select() == 0) return;
        mail = zenka.get()->email ? zenka.get()->email : "";
        stored = zenka.get()->password ? zenka.get()->password : "";
    }
    if (mail.empty()) return;
    m_account = mail;
    const std::string kept = keptRefreshToken(mail);
    if (!kept.empty()) {
        refreshToken = kept;
        // A failed setUp here only logs, so the start shows no message.
        if (!apiBaseUrl || !setUp(false)) return;
        const nlohmann::json body = {{"refreshToken", refreshToken}};
        postInBackground("auth/token", body.dump(), [this](const std::string& reply) {
            if (!reply.empty()) takeTokens(reply, m_account);
        });
        return;
    }
    if (stored.empty()) return;
    // An older database kept the password: use it this once, then keep no password at all.
    if (apiBaseUrl && setUp(true)) {
        const nlohmann::json body = {{"email", mail}, {"password", stored}};
        postInBackground("auth/log-in", body.dump(), [this, mail](const std::string& reply) {
            if (!reply.empty()) takeTokens(reply, mail);
        });
    }
    // The password is emptied even when no request could be started.
    dbCursor<Zenka> zenka(dbAnyCursor::dbCursorForUpdate);
    if (zenka.select() > 0) {
        zenka.get()->password = const_cast<char*>("");
        zenka.update();
        database.commit();
    }
}

// Releases the background transfers, the header list, the handle and then the library whose
// functions the others need; the pointers are nulled so a second call does nothing.
void TZenkaForm::releaseRequestLayer() {
    // FormDestroy: only what was made together is released together.
    if (curlHandle && curlLibrary) {
        m_transfers.release();
        if (headerList) m_api.slist_free_all(headerList);
        m_api.easy_cleanup(curlHandle);
        releaseCurlLibrary(curlLibrary);
        headerList = nullptr;
        curlHandle = nullptr;
        curlLibrary = nullptr;
    }
}

// --- the kept refresh tokens ---

QString onlineTokenFilePath() {
    // Without XDG_CONFIG_HOME the folder is .config under the home folder.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/korvel/online-account.json");
}

namespace {

// A missing, unreadable or malformed file, or one not holding an object, reads as an empty object;
// keepRefreshToken then writes a file with only the new entry.
nlohmann::json readTokenFile() {
    QFile file(onlineTokenFilePath());
    if (!file.open(QIODevice::ReadOnly)) return nlohmann::json::object();
    const QByteArray text = file.readAll();
    nlohmann::json value = nlohmann::json::parse(text.constData(), text.constData() + text.size(),
                                                 nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace

// An unknown e-mail or a non-string entry gives the empty text, which signInAtStart takes as no
// kept token.
std::string keptRefreshToken(const std::string& account) {
    const nlohmann::json tokens = readTokenFile();
    const auto it = tokens.find(account);
    return it != tokens.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Rewrites the whole map: other e-mails' tokens stay, this e-mail's is replaced.
void keepRefreshToken(const std::string& account, const std::string& token) {
    nlohmann::json tokens = readTokenFile();
    tokens[account] = token;
    const QString path = onlineTokenFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Written whole beside the old file and renamed over it, readable by the user alone from
    // its first byte.
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".new"));
    // The mode given here applies only to a new file and is narrowed by the umask; the fchmod
    // below sets 0600 on a leftover .new file as well.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        writeProgramLog(QStringLiteral("online: cannot write ") + path);
        return;
    }
    ::fchmod(fd, 0600);
    const std::string text = tokens.dump();
    // A short write counts as failure; fsync runs before the rename so the data reaches the disk
    // before it replaces the old file.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    // rename replaces the old file in one step; on any failure the temporary file is removed and
    // the old file stays as it was.
    if (!ok || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        writeProgramLog(QStringLiteral("online: cannot write ") + path);
    }
}

// Example: "a b/c" gives "a%20b%2Fc"; letters, digits and -._~ stay as they are.
std::string percentEncoded(const std::string& text) {
    return QUrl::toPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}
