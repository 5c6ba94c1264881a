// The data steps of start-up (application shell): every database is brought up to the
// program's data version, currentDataVersion (shop.h), by a fixed ladder of steps, each of
// which rewrites what an earlier version of the program stored differently. Config.version
// names the last step a database has passed; it is only ever raised.
//
// Each step N runs when Config.version < N: it first stores version N in the Config record,
// then applies its effect, so a step sees the effects of every earlier one. A database at
// currentDataVersion costs one comparison per step and is not written.
#pragma once

#include "zenka.h"

// Runs every step above the stored Config.version, in ascending order, inside the open
// transaction of the calling thread. Nothing is committed: the caller (start-up) commits once
// everything it does at start is done, so a step that throws leaves nothing behind after the
// caller's rollback. The one Setting record must exist for the steps that change it: without
// it such a step throws dbException, and the caller's rollback undoes what ran before.
// REQUIRES: db is open and holds the Config record (writeFirstRunRecords, firstrun.h).
void runDataMigrations(zenkaDatabase& db);
