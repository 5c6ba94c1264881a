// Printer queues through CUPS (see printqueue.h). CUPS keeps the trouble of a printer on the
// printer ("printer-state-reasons") and the hold or stop on the job; a queued job is held up
// by both.
#include "printqueue.h"

#include "cupsconnection.h"

#include <cups/ipp.h>

#include <atomic>
#include <sstream>

namespace {

// A reason of "printer-state-reasons" without its severity ending.
std::string reasonName(std::string reason) {
    for (const char* suffix : {"-error", "-warning", "-report"}) {
        const std::string s = suffix;
        if (reason.size() > s.size() && reason.compare(reason.size() - s.size(), s.size(), s) == 0)
            return reason.substr(0, reason.size() - s.size());
    }
    return reason;
}

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

class CupsQueue : public PrintQueue {
  public:
    Answer activeJobs(const std::string& printer, std::vector<QueuedJobState>& jobs) override {
        jobs.clear();
        const std::string queue = printer.substr(0, printer.find('/'));
        if (queue.empty()) return Answer::noPrinter;
        spooler::QueueState state;
        switch (spooler::queueState(queue, state)) {
            case spooler::Answer::ok:
                break;
            case spooler::Answer::notFound:
                return Answer::noPrinter;
            default:
                return Answer::failed;
        }
        const QueuedJobState printerState = printerTrouble(state.state, state.reasons);
        for (int jobState : state.jobStates) {
            QueuedJobState job = printerState;
            if (jobState == IPP_JSTATE_HELD) job.paused = true;
            if (jobState == IPP_JSTATE_STOPPED) job.error = true;
            jobs.push_back(job);
        }
        return Answer::ok;
    }
};

CupsQueue cupsQueue;
std::atomic<PrintQueue*> installed{nullptr};

}  // namespace

QueuedJobState printerTrouble(const std::string& state, const std::string& reasons) {
    QueuedJobState trouble;
    trouble.paused = state == "5";  // stopped
    std::istringstream list(reasons);
    std::string reason;
    while (std::getline(list, reason, ',')) {
        const std::string name = reasonName(reason);
        const bool paper = name == "media-empty" || name == "media-needed";
        const bool offline = name == "offline" || name == "shutdown" || name == "timed-out";
        trouble.paperOut = trouble.paperOut || paper;
        trouble.offline = trouble.offline || offline;
        trouble.paused = trouble.paused || name == "paused";
        // Any other reason of error severity is an error of the printer.
        trouble.error = trouble.error || (endsWith(reason, "-error") && !paper && !offline);
    }
    return trouble;
}

PrintQueue& printQueue() {
    PrintQueue* queue = installed.load();
    return queue ? *queue : cupsQueue;
}

void setPrintQueue(PrintQueue* queue) { installed.store(queue); }
