// A print run of the platform layer: the pages of a document drawn as the printer takes them.
// Every print of a window's pages goes through it (PrintDocument::print), so no count of pages
// holds the window or the memory: the pages go to the printer in jobs of at most pagesPerJob
// pages, each drawn page by page straight into its job and handed over as soon as it is
// whole; no more than jobsAhead jobs wait on the printer while the next one is drawn. The run
// goes through the program's one wait (ui/waiting.h): the window keeps answering, a count of
// the pages shows after a moment, and 取消 (or Esc) stops the run between two pages. The jobs
// handed over before then print; the one being drawn does not.
//
// Whoever draws pages for a printer looks for it first (findPrinter in printoutput.h): a
// printer that is missing is said before the first page is drawn.
#pragma once

#include <QString>
#include <functional>

class PrintDocument;

// Pages in one job: a run longer than this goes to the printer as several jobs, the first of
// which prints while the later ones are drawn.
inline constexpr int pagesPerJob = 100;
// Jobs handed over that the printer may hold before the run draws the next one.
inline constexpr int jobsAhead = 2;

// How a run ended.
struct PrintRun {
    QString printer;
    int first = 0;       // the first page asked for, an index from 0
    int pagesAsked = 0;
    int pagesTaken = 0;  // the printer took pages first to first + pagesTaken - 1
    QString failure;     // what stopped the run, in words for the user; empty: not stopped
    bool gaveUp = false;  // 取消, Esc, or a close of the window stopped it

    bool whole() const { return failure.isEmpty() && !gaveUp && pagesTaken == pagesAsked; }
    // In words for the user: empty for a whole run; else what stopped it, and which pages
    // the printer took all the same.
    QString message() const;
};

// Prints the pages of index first to last (from 0, both included; -1: the last page) of
// document on the printer of that name. stop, when given, is asked after each page is drawn:
// a text stops the run there, as its failure (the job of that page does not print).
PrintRun printPages(const PrintDocument& document, const QString& printer, int first = 0,
                    int last = -1, const std::function<QString()>& stop = {});
