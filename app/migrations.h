// The data steps of start-up (application shell): every database is brought up to the
// program's data version, currentDataVersion (shop.h), by a fixed ladder of steps, each of
// which rewrites what an earlier version of the program stored differently. Config.version
// names the last step a database has passed; it is only ever raised.
//
// Each step N runs when Config.version < N: it first stores version N in the Config record,
// then applies its effect, so a step sees the effects of every earlier one. A database at
// currentDataVersion costs one comparison per step and is not written.
#pragma once

#include <stdexcept>
#include <string>

#include "zenka.h"

// A data step that failed. what() is the message for the shop: the step's number, the reason,
// and the version the file stays at once the caller has rolled back.
class DataStepError : public std::runtime_error {
  public:
    DataStepError(int step, int version, const std::string& reason);
    const int step;
};

// Runs every step above the stored Config.version, in ascending order, inside the open
// transaction of the calling thread. Nothing is committed: the caller (start-up) commits once
// everything it does at start is done, so a step that throws leaves nothing behind after the
// caller's rollback. A step passes over a record it cannot use (a reference to a removed
// record) and says so in the log. A step that fails all the same throws DataStepError; so
// does one that needs the one Setting record when it is missing.
// REQUIRES: db is open and holds the Config record (writeFirstRunRecords, firstrun.h).
void runDataMigrations(zenkaDatabase& db);
