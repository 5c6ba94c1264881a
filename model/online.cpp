// Online service tables: descriptors and their module (model layer).
#include "online.h"

#include "modules.h"

// Only two columns, email then password, and neither carries a dbHashed or dbIndexed flag.
dbFieldDescriptor* Zenka::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Zenka, email), KORVEL_FIELD(Zenka, password)});
}

// Seven columns in the same order as the struct members, pwd first, none of them hashed or
// indexed.
dbFieldDescriptor* Http::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Http, pwd), KORVEL_FIELD(Http, name),
                        KORVEL_FIELD(Http, address), KORVEL_FIELD(Http, tel),
                        KORVEL_FIELD(Http, url), KORVEL_FIELD(Http, shoptype),
                        KORVEL_FIELD(Http, shopid)});
}

KORVEL_DEFINE_TABLE(Zenka);
KORVEL_DEFINE_TABLE(Http);

const char* apiBaseUrl = nullptr;
const char* imageBaseUrl = nullptr;

namespace {
constinit dbTableModule<Http> httpModule;
constinit dbTableModule<Zenka> zenkaModule;
}  // namespace

void registerHttpTable() { httpModule.initialize(); }
void unregisterHttpTable() { httpModule.finalize(); }

// The two addresses are set only when initialize returns true; a call where it returns false
// leaves them as they are.
void registerZenkaTable() {
    if (!zenkaModule.initialize()) return;
    apiBaseUrl = "https://api.korvel.shop/api/s/";
    imageBaseUrl = "https://img.korvel.shop/images/";
}

// lastFinalization is asked before finalize runs, so it is asked while the module is still as this
// call found it; the addresses are cleared only when it returns true.
void unregisterZenkaTable() {
    if (zenkaModule.lastFinalization()) {
        apiBaseUrl = nullptr;
        imageBaseUrl = nullptr;
    }
    zenkaModule.finalize();
}
