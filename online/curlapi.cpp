// libcurl loaded at run time (see curlapi.h).
#include "curlapi.h"

#include <QBuffer>
#include <QString>
#include <QTimer>
#include <QStringList>
#include <QUrl>

#include "onlinetesthooks.h"
#include "programlog.h"
#include "shareddialogs.h"
#include "ui/waiting.h"

#include <dlfcn.h>
#include <utility>
#include <sys/stat.h>

bool CurlApi::complete() const {
    return easy_init && easy_setopt && easy_perform && easy_getinfo && easy_cleanup &&
           easy_strerror && slist_append && slist_free_all && mime_init && mime_addpart &&
           mime_name && mime_data && mime_filename && mime_type && mime_free && multi_init &&
           multi_cleanup && multi_add_handle && multi_remove_handle && multi_perform &&
           multi_poll && multi_info_read;
}

namespace {

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

template <class F>
void lookUp(void* library, F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

// An override that names no regular file returns a load with a null library and an empty error.
// That is the same quiet result as a system without libcurl, so nothing is written about it.
CurlLoad loadCurlLibrary(const std::string& libraryOverride) {
    CurlLoad load;
    if (!libraryOverride.empty() && !fileExists(libraryOverride)) return load;
    // A bare name: the dynamic loader searches the system's library path, not the current
    // folder (the shop's data folder when the program was started from it).
    const std::string path = libraryOverride.empty() ? std::string(curlLibraryName) : libraryOverride;
    // RTLD_NOW resolves all of the library's symbols at load time, so a broken library fails here
    // rather than in the middle of a transfer. RTLD_LOCAL keeps its symbols out of the namespace
    // seen by libraries loaded later.
    load.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!load.library && !libraryOverride.empty()) {
        // A named file that cannot be loaded is worth a word; the system simply not having
        // libcurl is the quiet "no online features" case.
        const char* why = dlerror();
        // dlerror may return null. The fallback keeps error non-empty, so a caller can still tell
        // a failed override from the quiet case.
        load.error = why ? why : "Unknown error";
    }
    return load;
}

// Resetting api first means a null library, or a failed lookup, leaves every pointer null. The
// struct never holds a mix of old and new entry points.
bool findCurlEntryPoints(void* library, CurlApi& api) {
    api = CurlApi();
    if (!library) return false;
    lookUp(library, api.easy_init, "curl_easy_init");
    lookUp(library, api.easy_setopt, "curl_easy_setopt");
    lookUp(library, api.easy_perform, "curl_easy_perform");
    lookUp(library, api.easy_getinfo, "curl_easy_getinfo");
    lookUp(library, api.easy_cleanup, "curl_easy_cleanup");
    lookUp(library, api.easy_strerror, "curl_easy_strerror");
    lookUp(library, api.slist_append, "curl_slist_append");
    lookUp(library, api.slist_free_all, "curl_slist_free_all");
    lookUp(library, api.mime_init, "curl_mime_init");
    lookUp(library, api.mime_addpart, "curl_mime_addpart");
    lookUp(library, api.mime_name, "curl_mime_name");
    lookUp(library, api.mime_data, "curl_mime_data");
    lookUp(library, api.mime_filename, "curl_mime_filename");
    lookUp(library, api.mime_type, "curl_mime_type");
    lookUp(library, api.mime_free, "curl_mime_free");
    lookUp(library, api.multi_init, "curl_multi_init");
    lookUp(library, api.multi_cleanup, "curl_multi_cleanup");
    lookUp(library, api.multi_add_handle, "curl_multi_add_handle");
    lookUp(library, api.multi_remove_handle, "curl_multi_remove_handle");
    lookUp(library, api.multi_perform, "curl_multi_perform");
    lookUp(library, api.multi_poll, "curl_multi_poll");
    lookUp(library, api.multi_info_read, "curl_multi_info_read");
    // All twenty-two lookups above must succeed. A library lacking any single symbol is treated as
    // unusable as a whole.
    return api.complete();
}

// Accepts the null handle of a library that was never loaded, so owners may call it
// unconditionally on teardown.
void releaseCurlLibrary(void* library) {
    if (library) dlclose(library);
}

namespace {

// Limits of a request: a service that does not answer never keeps the shop waiting long.
constexpr long connectLimitMs = 10'000;
// The connect limit bounds reaching the server. The transfer limit bounds the whole request, reply
// included. For example, a service that accepts the connection at once but then sends nothing is
// cut off after 60 seconds.
constexpr long transferLimitMs = 60'000;

}  // namespace

// The options are reapplied on every request because the easy handle is reused. Test hooks may
// supply their own CA file and shorter limits. A hook limit of zero falls back to the constants.
void setSafeTransferOptions(const CurlApi& api, CURL* h) {
    const OnlineTestHooks* hooks = onlineTestHooks();
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    api.easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "https");
    // https only, also after a redirect: nothing of the shop's goes out in clear text.
    api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // A VERIFYHOST value of 2 makes libcurl check that the certificate names the host it connected
    // to.
    api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (hooks && !hooks->caFile.empty()) api.easy_setopt(h, CURLOPT_CAINFO, hooks->caFile.c_str());
    const long connect = hooks && hooks->connectTimeoutMs ? hooks->connectTimeoutMs : connectLimitMs;
    const long transfer = hooks && hooks->transferTimeoutMs ? hooks->transferTimeoutMs : transferLimitMs;
    api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect);
    api.easy_setopt(h, CURLOPT_TIMEOUT_MS, transfer);
    // NOSIGNAL stops libcurl from raising signals for its timeouts, which would otherwise reach
    // the whole program.
    api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

namespace {

// libcurl calls this once per chunk. Returning anything other than n fails the transfer with a
// write error. The check compares against limit minus received, which cannot wrap because received
// never exceeds limit. Example: with an 8 MiB limit and 100 bytes of room left, a 200-byte chunk
// is refused whole and none of it is kept.
size_t receiveReply(char* data, size_t size, size_t count, void* target) {
    auto& sink = *static_cast<ReplySink*>(target);
    const size_t n = size * count;
    if (n > sink.limit - sink.received) {
        // Refusing the bytes ends the transfer (a write error).
        sink.tooLarge = true;
        return 0;
    }
    sink.received += n;
    if (sink.text) {
        sink.text->append(data, n);
        return n;
    }
    // With neither text nor stream set, the first chunk is refused and the transfer ends without
    // tooLarge being set. A failed stream write ends it the same way.
    if (!sink.stream) return 0;
    const qint64 written = sink.stream->write(data, qint64(n));
    return written < 0 ? 0 : size_t(written);
}

// A path segment that names a route rather than a record, a code or a person.
bool isRouteWord(const QString& segment) {
    // Examples: "auth" and "log-in" pass. "A12", "user_1" and a 17-letter word fail, so the log
    // shows "*" in their place.
    if (segment.isEmpty() || segment.size() > 16) return false;
    for (const QChar c : segment)
        if (!((c >= u'a' && c <= u'z') || c == u'-')) return false;
    return true;
}

}  // namespace

// The counters are reset because one sink may serve several transfers. libcurl keeps &sink until
// the option is changed, so the sink must outlive the transfer.
void receiveInto(const CurlApi& api, CURL* handle, ReplySink& sink) {
    sink.received = 0;
    sink.tooLarge = false;
    api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveReply);
    api.easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
}

std::string loggedAddress(const std::string& url) {
    const QUrl address(QString::fromStdString(url));
    // An address that does not parse, or has no host, is logged as fixed text, so nothing of it is
    // kept.
    if (!address.isValid() || address.host().isEmpty()) return "(an address)";
    QString logged = address.scheme() + QStringLiteral("://") + address.host();
    if (address.port() >= 0) logged += ':' + QString::number(address.port());
    // Splitting a path that starts with '/' yields an empty first element, which is why the loop
    // starts at 1. An empty path yields one element, and nothing is appended.
    const QStringList segments = address.path(QUrl::FullyEncoded).split('/');
    for (qsizetype i = 1; i < segments.size(); ++i)
        logged += '/' + (segments[i].isEmpty() || isRouteWord(segments[i]) ? segments[i]
                                                                           : QStringLiteral("*"));
    // Only this marker is kept; the contents of the query and fragment are never logged.
    if (address.hasQuery() || address.hasFragment()) logged += QStringLiteral("?*");
    return logged.toStdString();
}

void logTransferFailure(const char* method, const std::string& url, const std::string& why) {
    writeProgramLog(QStringLiteral("online: %1 %2: %3")
                        .arg(QLatin1String(method), QString::fromStdString(loggedAddress(url)),
                             QString::fromStdString(why)));
}

namespace {

const QString waitingText = QStringLiteral("正在等候網上服務回覆, 請稍候...");

}  // namespace

CurlTransfers::CurlTransfers(const CurlApi& api) : m_api(api) {}

CurlTransfers::~CurlTransfers() { release(); }

// May run more than once, since every pointer is nulled afterwards. m_done is dropped without
// being called. The timer is only stopped, so a later start reuses it. The easy handle stays with
// its owner.
void CurlTransfers::release() {
    if (m_timer) m_timer->stop();
    if (m_multi) {
        if (m_handle) m_api.multi_remove_handle(m_multi, m_handle);
        m_api.multi_cleanup(m_multi);
    }
    m_multi = nullptr;
    m_handle = nullptr;
    m_done = nullptr;
}

// Refuses a second transfer while one runs. The multi handle is created once and kept, so its
// connection cache carries over between transfers.
bool CurlTransfers::begin(CURL* handle) {
    if (m_handle) return false;
    if (!m_multi) m_multi = m_api.multi_init();
    if (!m_multi || m_api.multi_add_handle(m_multi, handle) != CURLM_OK) return false;
    m_handle = handle;
    m_result = CURLE_OK;
    return true;
}

// m_done is taken out before it is called. A done that starts a new transfer therefore installs
// its own callback, and that callback is not cleared afterwards.
void CurlTransfers::end(CURLcode rc) {
    // Taking the handle out of the multi handle stops whatever of the transfer still runs.
    m_api.multi_remove_handle(m_multi, m_handle);
    m_handle = nullptr;
    m_result = rc;
    if (m_timer) m_timer->stop();
    if (auto done = std::exchange(m_done, nullptr)) done(rc);
}

// With waitMs 0, as the timer calls it, the step never blocks. finishRunning passes waitWhile's
// wait, so multi_poll sleeps until there is network activity or the wait expires. Messages about
// any other handle are read and dropped.
bool CurlTransfers::step(int waitMs) {
    if (!m_handle) return true;
    int active = 0;
    m_api.multi_perform(m_multi, &active);
    int left = 0;
    while (CURLMsg* message = m_api.multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_handle) {
            end(message->data.result);
            return true;
        }
    }
    if (waitMs > 0) m_api.multi_poll(m_multi, nullptr, 0, waitMs, nullptr);
    return false;
}

// The timer is created and connected only once, then fires every 20 ms. The immediate step(0) lets
// a transfer that finishes at once end before this returns; done has then already run.
bool CurlTransfers::start(CURL* handle, std::function<void(CURLcode)> done) {
    if (!begin(handle)) return false;
    m_done = std::move(done);
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(20);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { step(0); });
    }
    m_timer->start();
    step(0);
    return true;
}

// When waitWhile reports that the user gave up, end() runs with CURLE_ABORTED_BY_CALLBACK. A
// transfer begun with start() has its done told so.
bool CurlTransfers::finishRunning() {
    if (!m_handle) return true;
    if (waitWhile(waitingText, [this](int waitMs) { return step(waitMs); })) return true;
    end(CURLE_ABORTED_BY_CALLBACK);
    return false;
}

CURLcode CurlTransfers::perform(CURL* handle) {
    // A transfer started earlier ends first; giving up on it gives up on both.
    if (!finishRunning()) return CURLE_ABORTED_BY_CALLBACK;
    if (!begin(handle)) return CURLE_FAILED_INIT;
    // m_result was set by end(), which step called when libcurl reported this handle done.
    return finishRunning() ? m_result : CURLE_ABORTED_BY_CALLBACK;
}

bool mayContact(const char* method, const std::string& url) {
    const OnlineTestHooks* hooks = onlineTestHooks();
    // rfind with position 0 matches only at the start, so this is a prefix test. An empty
    // onlyPrefix lets every address through.
    if (hooks && !hooks->onlyPrefix.empty() && url.rfind(hooks->onlyPrefix, 0) != 0) {
        logTransferFailure(method, url, "refused: not the test server");
        return false;
    }
    return true;
}

// An address refused by mayContact returns false with status 0, and nothing is sent.
bool performTransfer(CurlTransfers& transfers, CURL* handle, const char* method,
                     const std::string& url, long& status, ReplySink& sink) {
    status = 0;
    if (!mayContact(method, url)) return false;
    sink.received = 0;
    sink.tooLarge = false;
    const CURLcode rc = transfers.perform(handle);
    return finishTransfer(transfers.api(), handle, rc, method, url, status, sink);
}

bool finishTransfer(const CurlApi& api, CURL* handle, CURLcode rc, const char* method,
                    const std::string& url, long& status, ReplySink& sink) {
    status = 0;
    // tooLarge is checked before rc because the refused write also makes rc a write error.
    // Checking it first yields the size message instead of libcurl's error text.
    if (sink.tooLarge) {
        // Nothing of a reply cut short is kept, so nothing can act on it.
        if (sink.text) {
            sink.text->clear();
            sink.text->shrink_to_fit();
        }
        if (sink.stream) {
            // Clearing the buffer's array and seeking back to 0 leaves the stream empty, so any
            // later write starts from nothing.
            sink.stream->buffer().clear();
            sink.stream->seek(0);
        }
        // Shifting by 20 gives whole MiB; the 8 MiB replyLimit reads as "8".
        logTransferFailure(method, url,
                           "reply larger than " + std::to_string(sink.limit >> 20) +
                               " MiB, transfer stopped");
        return false;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        logTransferFailure(method, url, "given up by the user while waiting");
        return false;
    }
    if (rc != CURLE_OK) {
        logTransferFailure(method, url, api.easy_strerror(rc));
        return false;
    }
    // The status is read only after a completed transfer. An HTTP error such as 404 still returns
    // true, so callers must check status themselves.
    api.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return true;
}

QString missingCurlFunctionsText() {
    return QStringLiteral("網上服務的程式庫 %1 不完整, 缺少需要的功能, 不能使用網上服務.")
        .arg(QLatin1String(curlLibraryName));
}

// The size uses the same shift as the log, for example 16 for downloadLimit.
void showReplyTooLarge(const ReplySink& sink, QWidget* owner) {
    showMessageBox(QStringLiteral("網上服務的回覆超過 %1 MiB, 已停止接收, 沒有更改任何資料.")
                       .arg(sink.limit >> 20),
                   owner);
}
