// The print system's connection (platform layer, used by the printer list, page and raw jobs,
// queue states and workbook printing): every wait on the spooler is bounded, so a spooler that
// stops answering holds its caller a few seconds at most and never the window for good.
//
// A wait that runs out marks the spooler as not answering until it answers again. While it is
// so marked, a call gives the spooler a short moment only (recheckMs) for its first answer:
// a spooler that answers again prints again at once, and one that is still silent costs a
// save printing several copies, or a layout window that lists the printers before it
// prints, one full wait and no more.
//
// Every call makes its own connection to the server that the user's environment names (the
// CUPS_SERVER variable, client.conf, else the local socket), on the calling thread. libcups's
// own look-ups that would open a connection of their own (the default destination, a
// destination by name) are not used: every request goes over the bounded connection.
//
// A job is created held and released only once its whole document was taken: a submit that
// fails before then leaves its job held, so it does not print even when the spooler later
// reads what was left waiting on its socket, and the job is cancelled by the next call that
// the spooler answers. (Only a spooler that stops between taking the document and answering
// the release can still print a job said to have failed; it is cancelled the same way.)
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace spooler {

enum class Answer {
    ok,
    notAnswering,  // the spooler did not answer in time, or cannot be reached
    notFound,      // no queue of that name
    notAccepting,  // the queue refuses new jobs
    failed,        // any other refusal; reason() tells
};

// The spooler's own words on the last call of the calling thread that did not answer ok.
std::string lastReason();

// The destinations in the spooler's order, each "queue" or "queue/instance", and the index of
// the default one (-1: none).
Answer destinations(std::vector<std::string>& names, int& defaultIndex);

// A job of one document on printer ("queue" or "queue/instance"; the instance adds its
// default options), in format ("application/pdf", "application/vnd.cups-raw"), with the
// options given on top. ok only when the spooler took the whole document; nothing is left
// queued otherwise.
using Options = std::vector<std::pair<std::string, std::string>>;
Answer submit(const std::string& printer, const std::string& title, const char* format,
              const std::string& data, const Options& options = {});

// The same job with its document sent piece by piece, as it is made, so that a long document
// is never held whole in the program: open, write as often as needed, then finish. The job
// is created held and released by finish only once the spooler took the whole document; one
// that is dropped before (destroyed unfinished, or a write or finish that failed) prints
// nothing and is cancelled. Used from one thread at a time.
class Submission {
  public:
    Submission();
    ~Submission();
    Submission(const Submission&) = delete;
    Submission& operator=(const Submission&) = delete;

    // Creates the job on printer and starts its document. ok when the spooler created it.
    Answer open(const std::string& printer, const std::string& title, const char* format,
                const Options& options = {});
    // More of the document; false once the spooler stopped taking it (finish says why).
    bool write(const char* data, std::size_t size);
    // Ends the document and releases the job: ok only when the spooler took all of it.
    Answer finish();
    // The spooler's number of the job; 0 before open.
    int jobId() const;

  private:
    struct State;
    std::unique_ptr<State> state;
};

// Where a job is, by the spooler's number (Submission::jobId).
enum class JobProgress {
    waiting,  // held, pending, printing, or the printer stopped under it
    printed,  // completed (or forgotten): the spooler handed it all to the printer
    dropped,  // cancelled or aborted: it will not print
};
Answer jobProgress(int jobId, JobProgress& progress);

// The state, state reasons and active jobs' states of a queue.
struct QueueState {
    std::string state;    // "printer-state": "3" idle, "4" printing, "5" stopped
    std::string reasons;  // "printer-state-reasons", comma separated
    std::vector<int> jobStates;  // ipp_jstate_t of each active job
};
Answer queueState(const std::string& queue, QueueState& state);

// How long one answer is waited for, in milliseconds.
constexpr int answerWaitMs = 3000;
// How long a spooler taken as not answering is given for its first answer.
constexpr int recheckMs = 400;

// True while the spooler is taken as not answering: a wait on it ran out, and it has not
// answered since.
bool silent();

// Forgets that the spooler did not answer (for tests that start their own spooler again).
void forgetSilence();

}  // namespace spooler
