// The query compiler on arbitrary input (the fuzz_compile target and its regression test).
//
// Each input becomes a query of expression texts and typed parameters (fuzzquery.h) compiled
// for the item table of fuzztables.h, which is bound to no database. Errors are expected; what
// must hold besides "no crash, no leak, no sanitizer report" is checked and returned as a
// failure text: a refused query keeps nothing and says why, a compiled tree copies to an
// equal tree, and compiling the same elements again gives the same result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "compiler.h"
#include "database.h"
#include "fuzzquery.h"
#include "fuzztables.h"

namespace korvelFuzz {

// The printed tree and ORDER BY keys of a compiled query.
inline std::string printCompiled(const dbQuery& query) {
    std::string text = dbPrintExpr(query.tree);
    for (const dbOrderByNode* key = query.order; key != nullptr; key = key->next) {
        text += key->ascending ? " asc:" : " desc:";
        text += key->field != nullptr ? key->field->pathName : dbPrintExpr(key->expr);
    }
    for (const dbFollowField* f = query.follow; f != nullptr; f = f->next) {
        text += " follow:";
        text += f->field->pathName;
    }
    text += " start:" + std::to_string(query.startFrom);
    return text;
}

// Compiles query for table with the context's compiler; "" when it compiled, else the error.
inline bool compileFor(dbDatabaseThreadContext* context, dbTableDescriptor* table, dbQuery& query,
                       std::string& error) {
    dbQueryCompiler& compiler = dbQueryCompiler::forContext(context);
    dbCriticalSection cs(query.mutex);
    bool ok = compiler.compileQuery(table, query);
    error = ok ? "" : compiler.lastErrorMessage;
    return ok;
}

class CompileWorld {
  public:
    CompileWorld() {
        targets.categoryTable = tables.category();
        targets.itemTable = tables.item();
    }

    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        FuzzQuery input(data, size, targets);
        dbQuery& query = input.query;
        std::string error;
        if (!compileFor(&context, tables.item(), query, error)) {
            if (query.tree != nullptr || query.order != nullptr || query.follow != nullptr) {
                return "a refused query kept compiled parts";
            }
            if (error.empty()) return "a query was refused without a message";
            std::string again;
            if (compileFor(&context, tables.item(), query, again) || again != error) {
                return "compiling a refused query again gave another result";
            }
            return "";
        }
        if (query.tree == nullptr) return "a compiled query has no tree";
        std::string printed = printCompiled(query);
        std::unique_ptr<dbExprNode> copy(new dbExprNode(*query.tree));
        if (dbPrintExpr(copy.get()) != dbPrintExpr(query.tree)) return "a copied tree differs";
        if (!compileFor(&context, tables.item(), query, error) || printCompiled(query) != printed) {
            return "compiling a query again gave another result";
        }
        return "";
    }

  private:
    dbDatabaseThreadContext context;  // owns the compiler; goes after the tables
    FuzzTables tables;
    ReferenceTargets targets;
};

}  // namespace korvelFuzz
