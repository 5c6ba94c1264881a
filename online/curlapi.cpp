// libcurl loaded at run time (see curlapi.h).
#include "curlapi.h"

#include <QString>

#include "onlinetesthooks.h"
#include "programlog.h"

#include <dlfcn.h>
#include <sys/stat.h>

bool CurlApi::complete() const {
    return easy_init && easy_setopt && easy_perform && easy_getinfo && easy_cleanup &&
           easy_strerror && slist_append && slist_free_all && mime_init && mime_addpart &&
           mime_name && mime_data && mime_filename && mime_type && mime_free;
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

CurlLoad loadCurlLibrary(const std::string& baseFolder, const std::string& libraryOverride) {
    CurlLoad load;
    std::string path;
    if (!libraryOverride.empty()) {
        if (!fileExists(libraryOverride)) return load;
        path = libraryOverride;
    } else {
        const std::string beside = (baseFolder.empty() ? std::string(".") : baseFolder) + "/" +
                                   curlLibraryName;
        path = fileExists(beside) ? beside : std::string(curlLibraryName);
    }
    load.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!load.library) {
        // A file of our own that cannot be loaded is worth a word; the system simply not
        // having libcurl is the quiet "no online features" case.
        if (path.find('/') != std::string::npos) {
            const char* why = dlerror();
            load.error = why ? why : "Unknown error";
        }
    }
    return load;
}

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
    return api.complete();
}

void releaseCurlLibrary(void* library) {
    if (library) dlclose(library);
}

namespace {

// Limits of a request: a service that does not answer never keeps the shop waiting long.
constexpr long connectLimitMs = 10'000;
constexpr long transferLimitMs = 60'000;

}  // namespace

void setSafeTransferOptions(const CurlApi& api, CURL* h) {
    const OnlineTestHooks* hooks = onlineTestHooks();
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    api.easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "https");
    // https only, also after a redirect: nothing of the shop's goes out in clear text.
    api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (hooks && !hooks->caFile.empty()) api.easy_setopt(h, CURLOPT_CAINFO, hooks->caFile.c_str());
    const long connect = hooks && hooks->connectTimeoutMs ? hooks->connectTimeoutMs : connectLimitMs;
    const long transfer = hooks && hooks->transferTimeoutMs ? hooks->transferTimeoutMs : transferLimitMs;
    api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect);
    api.easy_setopt(h, CURLOPT_TIMEOUT_MS, transfer);
    api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

void logTransferFailure(const char* method, const std::string& url, const std::string& why) {
    writeProgramLog(QStringLiteral("online: %1 %2: %3")
                        .arg(QLatin1String(method), QString::fromStdString(url),
                             QString::fromStdString(why)));
}

bool performTransfer(const CurlApi& api, CURL* handle, const char* method, const std::string& url,
                     long& status) {
    status = 0;
    const OnlineTestHooks* hooks = onlineTestHooks();
    if (hooks && !hooks->onlyPrefix.empty() && url.rfind(hooks->onlyPrefix, 0) != 0) {
        logTransferFailure(method, url, "refused: not the test server");
        return false;
    }
    const CURLcode rc = api.easy_perform(handle);
    if (rc != CURLE_OK) {
        logTransferFailure(method, url, api.easy_strerror(rc));
        return false;
    }
    api.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return true;
}
