// The online shop service as the cards reach it (application layer). The online area stands
// above the shell: its account window installs these handlers when the program loads, and
// until then the service counts as not loaded and every request fails. Tests install
// recording handlers.
#pragma once

#include <functional>
#include <string>

struct OnlineServices {
    // True once the account window has loaded its HTTP library (it made a request since the
    // program started).
    std::function<bool()> libraryLoaded;
    // Posts the JSON body to the service's address for path ("messages") with the log-in
    // token, renewing it once on 401; the reply body, empty on any failure.
    std::function<std::string(const std::string& path, const std::string& body)> postRequest;
};

// The handlers in use.
OnlineServices& onlineServices();

bool onlineLibraryLoaded();
// The reply through the installed handler; empty without one.
std::string postOnlineRequest(const std::string& path, const std::string& body);
