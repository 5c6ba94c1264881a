// libcurl loaded at run time (online layer). The program does not link libcurl: a shop
// without it simply has no online features. The library is looked for in the base folder
// first (a copy shipped beside the shop), then where the system keeps it.
#pragma once

#include <curl/curl.h>

#include <string>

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

// Loads the library: <baseFolder>/libcurl.so.4 when that file exists, else the system's.
// libraryOverride (tests) replaces both with one path.
CurlLoad loadCurlLibrary(const std::string& baseFolder, const std::string& libraryOverride);
// Looks every entry point up; false when one is missing.
bool findCurlEntryPoints(void* library, CurlApi& api);
void releaseCurlLibrary(void* library);

// The options every transfer of the program runs with: https only (after redirects too),
// the peer's certificate and host name verified, limits on connecting and on the whole
// transfer, no signals.
void setSafeTransferOptions(const CurlApi& api, CURL* handle);
// Performs the transfer set up on handle; false after writing why to the program's log.
// status: the HTTP status of the answer.
bool performTransfer(const CurlApi& api, CURL* handle, const char* method, const std::string& url,
                     long& status);
// Writes "online: <method> <url>: <why>" to the program's log.
void logTransferFailure(const char* method, const std::string& url, const std::string& why);
