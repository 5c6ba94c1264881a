// A seeded random run over the shop's books (orders tests and the books_check program): sales
// with and without delivery notes, their header edits, voids and restores; returns stored,
// changed and deleted; purchase orders new, changed, voided, restored; deliveries completed;
// stock corrections; expenses and cash records; editors abandoned half-way. Every step goes
// through the same functions the windows call and commits as they do; after it the stock, the
// drawer balance, the moving-average costs and the member points are compared with a ledger
// the run keeps by its own arithmetic (what each document is worth from its stored lines, the
// cost of every product moved by the moving-average rule), and at intervals every rule of the
// books is worked out again from all stored records.
//
// The same seed, decimals and number of steps replay a run exactly; a run stops at the first
// step that breaks a rule and says which, with the seed and the step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace books {

// A call of the run into the program that changes the books, seen right before it and right
// after it (before the commit): a test may rewrite the stored records there as a fault in
// that call would have left them, to see that the run notices.
struct Touch {
    enum Phase { before, after };
    Phase phase;
    const char* call;   // "voidSale", "restoreSale", "deleteReturn", "insertPurchase",
                        // "voidPurchase", "unvoidPurchase", "completeDelivery", "purgeRecords",
                        // "saveSale" (the sale screen's F4), "returnCentApart" and
                        // "returnBeyond" (more than the sale line sold, through the editor)
    uint32_t document;  // the document's object id (0 before an insert; the kind of a purge;
                        // the sale line of a return through the editor)
    long step;
};

struct Options {
    uint64_t seed = 1;
    long ops = 2000;
    int decimals = 2;      // Setting.dec_len of the fixture shop
    long checkEvery = 1;   // every rule from all records after each checkEvery steps (0: at the end)
    std::string folder;    // where the shop's file is made (it must exist)
    std::function<void(const Touch&)> touched;  // may be empty
};

struct Result {
    std::map<std::string, long> opsByKind;
    long steps = 0;
    long refusals = 0;
    long violations = 0;
    long failedStep = 0;  // the step of the first violation, 0 when none
    std::string violation;
};

// Runs the books with opts: opens the shop in opts.folder as the program's database, runs,
// closes it. Progress and the first violation are written to log (may be null).
Result run(const Options& opts, std::FILE* log);

// The moving-average cost when q units (negative: going out) at c each join a stock of s units
// at average a: fallback when the stock comes to nothing, when onHandOnly and there was no
// stock on hand, and when the result would be below 0 or not a number.
double averagedCost(double s, double a, double q, double c, double fallback, bool onHandOnly);

// The figures of a run: seed, decimals, operations by kind, refusals, violations.
void print(const Options& opts, const Result& result, std::FILE* out);

}  // namespace books
