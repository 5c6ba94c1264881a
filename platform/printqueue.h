// The state of a printer's queue (platform layer): the jobs still waiting or printing on a
// printer of the system's list, each with the trouble that holds it up, for the receipt
// printer's status test. The spooler is CUPS; tests install their own.
#pragma once

#include <string>
#include <vector>

// A job still in the queue, and what keeps it from printing. Several may hold at once.
struct QueuedJobState {
    bool paperOut = false;  // the printer has run out of paper
    bool offline = false;   // the printer does not answer
    bool paused = false;    // the job or the printer is held
    bool error = false;     // the printer or the job stopped on an error
};

class PrintQueue {
  public:
    enum class Answer {
        ok,         // jobs holds the queued jobs (none when the queue is empty)
        noPrinter,  // no printer of that name
        failed,     // the spooler did not answer the question
    };

    virtual ~PrintQueue() = default;
    // The active jobs of printer, a name of the system's printer list ("queue" or
    // "queue/instance").
    virtual Answer activeJobs(const std::string& printer, std::vector<QueuedJobState>& jobs) = 0;
};

// The trouble a printer puts on every job queued on it, from the printer's state as CUPS
// reports it ("printer-state": "3" idle, "4" printing, "5" stopped) and its
// "printer-state-reasons" (a comma-separated list such as "media-empty-error,offline-report").
QueuedJobState printerTrouble(const std::string& state, const std::string& reasons);

// The queue in use: CUPS unless a test installed another. setPrintQueue(nullptr) restores
// CUPS; the caller keeps ownership of what it installs.
PrintQueue& printQueue();
void setPrintQueue(PrintQueue* queue);
