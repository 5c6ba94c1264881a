// What the tests of the online area change in the request layer (online area). Nothing in
// the program calls this, and no setting, file or variable reaches it: a shop always talks
// to the service's own addresses, verified against the system's certificate authorities.
#pragma once

#include <string>

struct OnlineTestHooks {
    std::string caFile;          // the certificate authority the tests' server is signed by
    std::string onlyPrefix;      // any address not starting with it is refused unsent
    long connectTimeoutMs = 0;   // 0: the program's own limits
    long transferTimeoutMs = 0;
    std::string libraryPath;     // the HTTP library to load instead (a missing file: none)
    std::string localZone;       // IANA name of the shop's time zone; empty: the system's
};

// nullptr returns to the program's behaviour; the caller keeps the object alive meanwhile.
void setOnlineTestHooks(const OnlineTestHooks* hooks);
// The hooks in force; nullptr in the program.
const OnlineTestHooks* onlineTestHooks();
