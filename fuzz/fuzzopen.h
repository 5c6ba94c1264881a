// The file opener on arbitrary file images (the fuzz_open target and its regression test).
//
// Each input is written as the database file of a temporary folder and opened with the program's
// settings while the tables of fuzztables.h are described, so the stored schema is loaded,
// bound and, where a stored description differs, converted. Open must return (or report an
// engine error); a refused file must be left byte for byte as it was, except for the repair of
// a file left dirty by a crash, which precedes the schema check (see openAndWalk): such a file
// must be refused again and then left as it is. An accepted file gets the
// whole-file check and a walk over the stored tables: the rows of every table description on
// the Metatable's row list, and for the described tables each row fetched into its record
// object. Engine errors (dbException) during the walk are expected of a damaged file; a crash
// or a sanitizer report is not.
//
// The seeds are made by the engine itself: a new file, and a file with both tables and their
// rows of hostile values.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "database.h"
#include "fuzzfolder.h"
#include "fuzztables.h"

namespace korvelFuzz {

class OpenWorld {
  public:
    OpenWorld() : folder("open") {
        freshSeed = makeSeed("fresh.zek", false);
        tables = std::make_unique<FuzzTables>();
        tableSeed = makeSeed("tables.zek", true);
    }
    OpenWorld(const OpenWorld&) = delete;
    OpenWorld& operator=(const OpenWorld&) = delete;

    // A new file, and one with both tables and their rows (empty if the engine failed).
    std::vector<uint8_t> freshSeed;
    std::vector<uint8_t> tableSeed;

    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        std::string path = folder.file();
        if (!writeFileBytes(path, data, size)) return "the input could not be written";
        std::string result = openAndWalk(path, data, size);
        unlink(path.c_str());
        folder.removeNamedObjects();
        return result;
    }

  private:
    static dbDatabase* makeDatabase() {
        return new dbDatabase(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
    }

    std::vector<uint8_t> makeSeed(const std::string& name, bool withRows) {
        std::string path = folder.file(name);
        std::vector<uint8_t> image;
        {
            std::unique_ptr<dbDatabase> db(makeDatabase());
            if (!db->open(FuzzFolder::databaseName, path.c_str(), dbDatabase::waitForever, 0)) {
                return image;
            }
            if (withRows) {
                db->beginTransaction(dbDatabase::dbExclusiveLock);
                populate(*db, *tables);
                db->commit();
            }
            db->close();
        }
        image = readFileBytes(path);
        unlink(path.c_str());
        folder.removeNamedObjects();
        return image;
    }

    // Opens the file at path, which holds data; walks it when it opened.
    std::string openAndWalk(const std::string& path, const uint8_t* data, size_t size) {
        bool threw = false;
        std::unique_ptr<dbDatabase> db(makeDatabase());
        if (open(*db, path, threw)) {
            std::string result = walk(*db);
            db->close();
            return result;
        }
        if (db->isOpen()) return "open refused the file but left the database open";
        if (sameBytes(path, data, size)) return "";
        // A file left dirty by a crash is repaired from its committed state before the stored
        // schema is read, so a refusal of the schema comes after that repair (the committed
        // state is kept; the working index and the header are brought back in line with it).
        // The repaired file must then be refused again, and be left alone this time.
        if (!wasDirty(data, size)) {
            return threw ? "open failed with an engine error and changed the file"
                         : "open refused the file and changed it";
        }
        std::vector<uint8_t> repaired = readFileBytes(path);
        bool threwAgain = false;
        std::unique_ptr<dbDatabase> again(makeDatabase());
        if (open(*again, path, threwAgain)) {
            again->close();
            return "a dirty file refused after its repair opened the next time";
        }
        if (!sameBytes(path, repaired.data(), repaired.size())) {
            return "a dirty file refused after its repair was changed by the next refusal";
        }
        return "";
    }

    static bool open(dbDatabase& db, const std::string& path, bool& threw) {
        try {
            return db.open(FuzzFolder::databaseName, path.c_str(), dbDatabase::waitForever, 0);
        } catch (const dbException&) {
            threw = true;
            return false;
        }
    }

    static bool wasDirty(const uint8_t* data, size_t size) {
        dbFormat::dbFileHeader h;
        if (size < sizeof h) return false;
        std::memcpy(&h, data, sizeof h);
        return h.initialized == 1 && h.dirty != 0;
    }

    // The file at path holds exactly these bytes.
    bool sameBytes(const std::string& path, const uint8_t* data, size_t size) {
        readFileBytes(path, scratch);
        return scratch.size() == size &&
               (size == 0 || std::memcmp(scratch.data(), data, size) == 0);
    }

    std::string walk(dbDatabase& db) {
        const dbFormat::dbFileHeader* h = db.getHeader();
        if (h->fileSize > db.getFile().getSize()) {
            return "an opened file's header size exceeds its mapping";
        }
        dbCheckImage(reinterpret_cast<const uint8_t*>(db.getBase()), h->fileSize, -1);
        try {
            db.beginTransaction(dbDatabase::dbSharedLock);
            walkTables(db);
            db.rollback();
        } catch (const dbException&) {
            db.rollback();
        }
        return "";
    }

    // Every table description on the Metatable's row list and the rows on each one's list, as
    // far as the lists go (each is cut at its row count, so a cycle ends).
    void walkTables(dbDatabase& db) {
        using dbFormat::dbRecordHeader;
        using dbFormat::dbStoredTable;
        auto* metatable =
            reinterpret_cast<const dbStoredTable*>(db.getRecord(dbFormat::metatableId));
        dbFormat::oid_t table = metatable->firstRow;
        for (uint32_t n = 0; table != 0 && n <= metatable->nRows; n++) {
            const char* description = db.getRecord(table);
            dbTableDescriptor* bound = boundTable(table);
            auto* stored = reinterpret_cast<const dbStoredTable*>(description);
            dbFormat::oid_t row = stored->firstRow;
            for (uint32_t m = 0; row != 0 && m <= stored->nRows; m++) {
                const char* record = db.getRecord(row);
                if (bound == tables->item()) {
                    Item item{};
                    fetchRecord(bound->columns, &item, record);
                } else if (bound == tables->category()) {
                    Category category{};
                    fetchRecord(bound->columns, &category, record);
                }
                row = reinterpret_cast<const dbRecordHeader*>(record)->next;
            }
            table = reinterpret_cast<const dbRecordHeader*>(description)->next;
        }
    }

    dbTableDescriptor* boundTable(dbFormat::oid_t tableId) const {
        if (tables->item()->tableId == tableId) return tables->item();
        if (tables->category()->tableId == tableId) return tables->category();
        return nullptr;
    }

    FuzzFolder folder;
    std::unique_ptr<FuzzTables> tables;
    std::vector<uint8_t> scratch;  // the file after a refused open, for the comparison
};

}  // namespace korvelFuzz
