// libcurl loaded at run time (online layer). The program does not link libcurl: a shop
// without it simply has no online features. The library comes from the system's library
// path only: never from the shop's data folder, which anyone who may write the data could
// fill with code the program would then run.
#pragma once

#include <curl/curl.h>

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QBuffer;
class QTimer;
class QWidget;

struct CurlApi {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_mime_init) mime_init = nullptr;
    decltype(&curl_mime_addpart) mime_addpart = nullptr;
    decltype(&curl_mime_name) mime_name = nullptr;
    decltype(&curl_mime_data) mime_data = nullptr;
    decltype(&curl_mime_filename) mime_filename = nullptr;
    decltype(&curl_mime_type) mime_type = nullptr;
    decltype(&curl_mime_free) mime_free = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;

    // Every entry point found.
    bool complete() const;
};

// The file name of the library on this system.
inline constexpr const char* curlLibraryName = "libcurl.so.4";

struct CurlLoad {
    void* library = nullptr;  // dlopen's handle; null when not loaded
    // Why loading failed when a library file was found but could not be loaded (empty when
    // no file was found at all: the quiet case).
    std::string error;
};

// Loads the system's library by its name, searched on the system's library path.
// libraryOverride, a path the tests set (the test hooks), replaces it.
CurlLoad loadCurlLibrary(const std::string& libraryOverride);
// Looks every entry point up; false when one is missing.
bool findCurlEntryPoints(void* library, CurlApi& api);
void releaseCurlLibrary(void* library);

// The options every transfer of the program runs with: https only (after redirects too),
// the peer's certificate and host name verified, limits on connecting and on the whole
// transfer, no signals.
void setSafeTransferOptions(const CurlApi& api, CURL* handle);
// The most a reply may hold: an answer of the service (JSON or text), and a downloaded
// picture. A broken or hostile service cannot make the program's memory grow past them.
inline constexpr std::size_t replyLimit = std::size_t(8) << 20;
inline constexpr std::size_t downloadLimit = std::size_t(16) << 20;

// Where a transfer's reply goes, into text or into stream: past limit bytes the writing
// stops, which ends the transfer with a failure, and tooLarge is set.
struct ReplySink {
    std::string* text = nullptr;
    QBuffer* stream = nullptr;
    std::size_t limit = replyLimit;
    std::size_t received = 0;
    bool tooLarge = false;
};
// Points handle's writes at sink, counting from 0 again.
void receiveInto(const CurlApi& api, CURL* handle, ReplySink& sink);

// The transfers of one easy handle, run on the window's thread through a multi handle of
// their own, so that the program's windows stay live while the service answers (see
// waitWhile). One transfer at a time; the multi handle keeps the connection between them.
class CurlTransfers {
  public:
    // api: the owner's entry points, which outlive this object.
    explicit CurlTransfers(const CurlApi& api);
    ~CurlTransfers();
    CurlTransfers(const CurlTransfers&) = delete;
    CurlTransfers& operator=(const CurlTransfers&) = delete;

    // Runs the transfer set up on handle and returns when it has ended, the program waiting
    // as waitWhile does: CURLE_ABORTED_BY_CALLBACK when the user gave up, and the transfer is
    // then abandoned at once. A transfer started earlier on the handle is waited for first.
    CURLcode perform(CURL* handle);
    // Starts the transfer set up on handle and returns at once; done runs on the window's
    // thread when it has ended (from the event loop, or from a perform that waits for it).
    // False, with nothing started, while another transfer runs.
    bool start(CURL* handle, std::function<void(CURLcode)> done);
    bool running() const { return m_handle != nullptr; }
    // Waits as perform does until a started transfer has ended; false when the user gave up,
    // and the transfer was then abandoned (its done told CURLE_ABORTED_BY_CALLBACK).
    bool finishRunning();
    const CurlApi& api() const { return m_api; }
    // Abandons a running transfer (its done is not called) and frees the multi handle; the
    // owner calls it before it cleans the easy handle up and releases the library.
    void release();

  private:
    bool begin(CURL* handle);
    // Ends the running transfer with rc: done is called, or rc kept for perform.
    void end(CURLcode rc);
    // Moves the running transfer on, waiting at most waitMs for the network; true when no
    // transfer runs any more.
    bool step(int waitMs);

    const CurlApi& m_api;
    CURLM* m_multi = nullptr;
    CURL* m_handle = nullptr;  // the running transfer's
    CURLcode m_result = CURLE_OK;
    std::function<void(CURLcode)> m_done;
    std::unique_ptr<QTimer> m_timer;  // drives a started transfer
};

// Performs the transfer set up on handle through transfers; false after writing why to the
// program's log (a transfer the user gave up included). status: the HTTP status of the
// answer. sink: where handle writes; a reply it refused as too large is emptied (text
// cleared, or the stream cut back to nothing).
bool performTransfer(CurlTransfers& transfers, CURL* handle, const char* method,
                     const std::string& url, long& status, ReplySink& sink);
// The end of a transfer that ended with rc (see performTransfer).
bool finishTransfer(const CurlApi& api, CURL* handle, CURLcode rc, const char* method,
                    const std::string& url, long& status, ReplySink& sink);
// Whether an address may be sent to (tests keep requests to their own server); false after
// writing why to the program's log.
bool mayContact(const char* method, const std::string& url);
// What the program says when the HTTP library lacks one of the functions it needs.
QString missingCurlFunctionsText();
// Tells the user, over owner, that a reply was refused for its size and nothing was changed.
void showReplyTooLarge(const ReplySink& sink, QWidget* owner);
// Writes "online: <method> <address>: <why>" to the program's log, the address as
// loggedAddress gives it.
void logTransferFailure(const char* method, const std::string& url, const std::string& why);
// A request's address as the log may keep it: the scheme, the host and the route words of
// the path (lower-case words such as "auth" or "log-in"); every other path segment (codes,
// identifiers, names) becomes "*", and a query or fragment, user name or password is left
// out.
std::string loggedAddress(const std::string& url);
