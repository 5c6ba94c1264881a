// libcurl loaded at run time (see curlapi.h).
#include "curlapi.h"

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
