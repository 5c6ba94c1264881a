// The print system's connection through libcups (see cupsconnection.h).
//
// libcups's default connection waits on a silent server for as long as the server keeps its
// socket open. Here each call opens its own connection with a bounded connect and a timeout
// callback that gives up the first time an answer is late: the request then fails with the
// connection, and nothing of it is retried.
#include "cupsconnection.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace spooler {
namespace {

using Clock = std::chrono::steady_clock;

// Until when (steady clock, in its ticks) the spooler is taken as not answering.
std::atomic<Clock::rep> silentUntil{0};
thread_local std::string reasonText;

void noteSilence() {
    silentUntil.store((Clock::now() + std::chrono::milliseconds(quietMs)).time_since_epoch().count());
}

class Connection {
  public:
    Connection() {
        if (silent()) {
            ranOut = true;
            return;
        }
        const Clock::time_point start = Clock::now();
        // The variable is read on every call: libcups keeps the server it found first for
        // the life of the thread.
        const char* named = std::getenv("CUPS_SERVER");
        if (named && *named && std::strcmp(named, cupsServer()) != 0) cupsSetServer(named);
        link = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            answerWaitMs, nullptr);
        if (link == nullptr) {
            // A refused connection (no spooler running) comes back at once; one that waited
            // out its limit is a spooler that does not answer.
            if (Clock::now() - start >= std::chrono::milliseconds(answerWaitMs / 2)) noteSilence();
            ranOut = true;
            reasonText = "no connection to the print system";
            return;
        }
        httpSetTimeout(link, answerWaitMs / 1000.0, &Connection::giveUp, this);
    }
    ~Connection() {
        if (link) httpClose(link);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http() const { return link; }
    bool usable() const { return link != nullptr; }

    // What the last request on this connection came to.
    Answer answer() const {
        if (ranOut) return Answer::notAnswering;
        const ipp_status_t status = cupsLastError();
        if (status <= IPP_STATUS_OK_CONFLICTING) return Answer::ok;
        reasonText = cupsLastErrorString() ? cupsLastErrorString() : "";
        switch (status) {
            case IPP_STATUS_ERROR_NOT_FOUND:
                return Answer::notFound;
            case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
                return Answer::notAccepting;
            default:
                return Answer::failed;
        }
    }

  private:
    static int giveUp(http_t* http, void* self) {
        // libcups may go on with further requests on the connection (the list of printers
        // asks for the default one after it): they wait a moment only.
        httpSetTimeout(http, 0.01, &Connection::giveUp, self);
        static_cast<Connection*>(self)->ranOut = true;
        reasonText = "the print system did not answer";
        noteSilence();
        return 0;
    }

    http_t* link = nullptr;
    bool ranOut = false;
};

// Attributes of a destination that describe the printer rather than a job's defaults.
bool printerAttribute(const std::string& name) {
    for (const char* prefix : {"printer-", "marker-", "device-uri", "auth-info-required"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

std::string lastReason() { return reasonText; }

bool silent() { return Clock::now().time_since_epoch().count() < silentUntil.load(); }

void forgetSilence() { silentUntil.store(0); }

Answer destinations(std::vector<std::string>& names, int& defaultIndex) {
    names.clear();
    defaultIndex = -1;
    Connection connection;
    if (!connection.usable()) return connection.answer();
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(connection.http(), &dests);
    for (int i = 0; i < count; ++i) {
        std::string name = dests[i].name;
        if (dests[i].instance) name += std::string("/") + dests[i].instance;
        if (dests[i].is_default) defaultIndex = i;
        names.push_back(std::move(name));
    }
    cupsFreeDests(count, dests);
    const Answer answer = connection.answer();
    // A server without any queue answers "not found".
    if (count > 0 || answer == Answer::notFound) return Answer::ok;
    return answer;
}

Answer submit(const std::string& printer, const std::string& title, const char* format,
              const std::string& data, const Options& options) {
    const std::string::size_type slash = printer.find('/');
    const std::string queue = printer.substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : printer.substr(slash + 1);
    if (queue.empty()) {
        reasonText = "no printer";
        return Answer::notFound;
    }
    Connection connection;
    if (!connection.usable()) return connection.answer();

    // The destination's (or its instance's) defaults: paper, sides, ...
    int optionCount = 0;
    cups_option_t* jobOptions = nullptr;
    cups_dest_t* dest = cupsGetNamedDest(connection.http(), queue.c_str(),
                                         instance.empty() ? nullptr : instance.c_str());
    if (dest == nullptr) {
        const Answer answer = connection.answer();
        return answer == Answer::ok ? Answer::notFound : answer;
    }
    for (int i = 0; i < dest->num_options; ++i)
        if (!printerAttribute(dest->options[i].name))
            optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount,
                                        &jobOptions);
    cupsFreeDests(1, dest);
    for (const auto& [name, value] : options)
        optionCount = cupsAddOption(name.c_str(), value.c_str(), optionCount, &jobOptions);

    const int id = cupsCreateJob(connection.http(), queue.c_str(), title.c_str(), optionCount,
                                 jobOptions);
    cupsFreeOptions(optionCount, jobOptions);
    if (id <= 0) {
        const Answer answer = connection.answer();
        return answer == Answer::ok ? Answer::failed : answer;
    }
    bool taken = cupsStartDocument(connection.http(), queue.c_str(), id, title.c_str(), format,
                                   1) == HTTP_STATUS_CONTINUE;
    if (taken && !data.empty())
        taken = cupsWriteRequestData(connection.http(), data.data(), data.size()) ==
                HTTP_STATUS_CONTINUE;
    // The document is ended in any case, so that the server is not left waiting for it.
    const ipp_status_t finished = cupsFinishDocument(connection.http(), queue.c_str());
    Answer answer = connection.answer();
    if (taken && finished <= IPP_STATUS_OK_CONFLICTING && answer == Answer::ok) return Answer::ok;
    if (answer == Answer::ok) answer = Answer::failed;
    if (answer != Answer::notAnswering) {
        const std::string reason = reasonText;
        Connection cancel;
        if (cancel.usable()) cupsCancelJob2(cancel.http(), queue.c_str(), id, 0);
        reasonText = reason;
    }
    return answer;
}

Answer queueState(const std::string& queue, QueueState& state) {
    state = QueueState();
    Connection connection;
    if (!connection.usable()) return connection.answer();
    cups_dest_t* dest = cupsGetNamedDest(connection.http(), queue.c_str(), nullptr);
    if (dest == nullptr) {
        const Answer answer = connection.answer();
        return answer == Answer::ok ? Answer::notFound : answer;
    }
    const char* printerState = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
    state.state = printerState ? printerState : "";
    state.reasons = reasons ? reasons : "";
    cupsFreeDests(1, dest);

    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(connection.http(), &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    if (count < 0) {
        const Answer answer = connection.answer();
        return answer == Answer::ok ? Answer::failed : answer;
    }
    for (int i = 0; i < count; ++i) state.jobStates.push_back(jobs[i].state);
    cupsFreeJobs(count, jobs);
    return Answer::ok;
}

}  // namespace spooler
