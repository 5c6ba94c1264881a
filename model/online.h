// Online service tables (model layer): Zenka, the shop's log-in with the online member and
// coupon service, and Http, the account of a web-shop synchronisation that this build never
// runs (the table exists in every database all the same). Also the service's two base
// addresses, held by the module that registers Zenka.
#pragma once

#include "table.h"

// The shop's account with the online service; one record, made by the account window.
struct Zenka {
    char* email = const_cast<char*>("");     // "Email:"
    char* password = const_cast<char*>("");  // "Password:"; kept as typed
    KORVEL_RECORD;
};

// The web-shop synchronisation's account ("Create Shop"); registered, never read or written.
struct Http {
    char* pwd = nullptr;
    char* name = nullptr;
    char* address = nullptr;
    char* tel = nullptr;
    char* url = nullptr;
    char* shoptype = nullptr;
    char* shopid = nullptr;
    KORVEL_RECORD;
};

// Request addresses are apiBaseUrl followed by the request's path; picture addresses are
// imageBaseUrl followed by "shops/" or "coupons/", the picture name and ".jpg". Set when the
// Zenka table is registered, null after it is unregistered.
extern const char* apiBaseUrl;
extern const char* imageBaseUrl;
