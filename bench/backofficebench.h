// The back office's own roads timed on the benchmark's engine shop (bench layer): the daily
// brief, the income statement, the drawer's past balance, the delivery list and its product
// order report, a purchase line linked to a sale line, the sales chart by year, and the sale
// detail over every year (through the report window, with the process's peak memory), each
// through the functions its window calls, headless. Built only with the window layers.
#pragma once

#include <string>

namespace shopbench {

// Opens file (the engine store's Korvel.zek, closed by the stores) as the program's database,
// prints one line per figure, each beginning with "back office", and closes it again. Every
// figure is the median of runs runs (one run only once a run takes more than half a minute),
// with the longest pause between two progress steps over the runs: the longest time the
// window would have gone without repainting or reading the cancel key. Nothing the roads
// write is kept (the purchase lines are rolled back). Returns false when the file cannot be
// opened.
bool runBackOffice(const std::string& file, int runs);

// The purge of 銷售記錄 up to the day yearsBack years before the newest sale, on file (a copy
// of the engine store's file, changed for good), as the settings window runs it: a step at a
// time with the event loop between steps, then one commit, in steps as well. The time and the
// longest pause include the commit. The file is checked whole afterwards.
struct PurgeFigure {
    bool opened = false;
    double seconds = 0;
    double longestPause = 0;
    double longestStep = 0;  // of the purge's own steps
    double commitSeconds = 0;
    double longestCommitStep = 0;  // of the commit's steps
    double cutoff = 0;  // the stamp the sales are purged below
    std::string day;    // the chosen day, ISO
    int removed = 0;    // sales
    std::string check;  // "" when the file is consistent afterwards, else the first problem
};
PurgeFigure purgeOldSales(const std::string& file, int yearsBack);
// The purge's line: "back office: purge ..." with the reference's time and "ratio N.N".
void printPurge(const PurgeFigure& engine, double referenceSeconds, const char* referenceName);

}  // namespace shopbench
