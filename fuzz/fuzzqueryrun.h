// Queries compiled and run on arbitrary input (the fuzz_query_run target and its regression
// test).
//
// A QueryRunWorld makes, once, a database in a temporary folder with the rows of hostile values
// of fuzztables.h, stored through the record layer and committed, and then holds one shared
// transaction. Each input becomes a query (fuzzquery.h) whose references name only live rows;
// when it compiles for the item table, its condition is evaluated on every item and its ORDER
// BY expressions too. Errors the engine reports (arithmetic, index, null reference) are
// expected. An engine assertion is not: the file is whole and every reference names a live row,
// so an assertion means the compiler made a tree the interpreter cannot take; it is returned as
// a failure text.
#pragma once

#include <cstdint>
#include <string>

#include "check.h"
#include "compiler.h"
#include "database.h"
#include "fuzzcompile.h"
#include "fuzzfolder.h"
#include "fuzzquery.h"
#include "fuzztables.h"
#include "interpreter.h"

namespace korvelFuzz {

class QueryRunWorld {
  public:
    QueryRunWorld() : folder("query") {
        if (!db.open(FuzzFolder::databaseName, folder.file().c_str(), dbDatabase::waitForever, 0)) {
            failure = "the database did not open";
            return;
        }
        try {
            db.beginTransaction(dbDatabase::dbExclusiveLock);
            rows = populate(db, tables);
            db.commit();
        } catch (const dbException& e) {
            failure = "storing the rows failed with error class " + std::to_string(e.getErrCode());
            db.rollback();
            return;
        }
        const dbFormat::dbFileHeader* h = db.getHeader();
        dbCheckReport report =
            dbCheckImage(reinterpret_cast<const uint8_t*>(db.getBase()), h->fileSize, -1);
        if (!report.ok) {
            failure = "the stored rows fail the file check: " +
                      (report.problems.empty() ? std::string() : report.problems[0]);
            return;
        }
        db.beginTransaction(dbDatabase::dbSharedLock);
        inTransaction = true;
        tableRow = db.getRecord(tables.item()->tableId);
        targets.categoryTable = tables.category();
        targets.itemTable = tables.item();
        targets.categories = rows.categories;
        targets.items = rows.items;
    }
    ~QueryRunWorld() {
        if (db.isOpen()) {
            if (inTransaction) db.rollback();
            db.close();
        }
    }
    QueryRunWorld(const QueryRunWorld&) = delete;
    QueryRunWorld& operator=(const QueryRunWorld&) = delete;

    // Empty once the world is ready.
    const std::string& setupFailure() const { return failure; }

    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        if (!failure.empty()) return failure;
        FuzzQuery input(data, size, targets);
        dbQuery& query = input.query;
        std::string error;
        if (!compileFor(db.getThreadContext(), tables.item(), query, error)) return "";
        for (dbFormat::oid_t id : rows.items) {
            if (std::string f = evaluate(query.tree, id, true); !f.empty()) return f;
            for (const dbOrderByNode* key = query.order; key != nullptr; key = key->next) {
                if (key->expr == nullptr) continue;
                if (std::string f = evaluate(key->expr, id, false); !f.empty()) return f;
            }
        }
        return "";
    }

  private:
    std::string evaluate(const dbExprNode* expr, dbFormat::oid_t id, bool condition) {
        try {
            if (condition) {
                evaluateCondition(&db, expr, id, tableRow);
            } else {
                dbInheritedAttribute context(&db, tableRow, id, db.getRecord(id));
                dbSynthesizedAttribute result;
                evaluateExpression(expr, context, result);
            }
        } catch (const dbException& e) {
            if (e.getErrCode() == dbNoError) {
                return std::string("engine assertion evaluating ") +
                       (condition ? "the condition " : "an ORDER BY key ") + dbPrintExpr(expr) +
                       " on row " + std::to_string(id);
            }
        }
        return "";
    }

    FuzzFolder folder;
    FuzzTables tables;  // built before the open, which binds them
    dbDatabase db{dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1};
    HostileRows rows;
    ReferenceTargets targets;
    const char* tableRow = nullptr;
    bool inTransaction = false;
    std::string failure;
};

}  // namespace korvelFuzz
