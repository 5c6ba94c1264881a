// The print system's connection through libcups (see cupsconnection.h).
//
// libcups's default connection waits on a silent server for as long as the server keeps its
// socket open, and its look-ups by name fall back on that connection (and on the default
// destination) when the server is late. Here each call opens its own connection with a
// bounded connect and a timeout callback that gives up the first time an answer is late: the
// request then fails with the connection, nothing of it is retried, and no look-up that
// would open a connection of its own is used.
#include "cupsconnection.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace spooler {
namespace {

using Clock = std::chrono::steady_clock;

// A wait on the spooler ran out and it has not answered since.
std::atomic<bool> stalled{false};
thread_local std::string reasonText;

// Jobs created held whose submit failed while the spooler did not answer: they are cancelled
// by the next call that reaches it.
struct LeftJob {
    std::string queue;
    int id = 0;
};
std::mutex leftJobsLock;
std::vector<LeftJob> leftJobs;

void noteSilence() { stalled.store(true); }

class Connection {
  public:
    Connection() {
        const bool recheck = stalled.load();
        const int wait = recheck ? recheckMs : answerWaitMs;
        const Clock::time_point start = Clock::now();
        // The variable is read on every call: libcups keeps the server it found first for
        // the life of the thread.
        const char* named = std::getenv("CUPS_SERVER");
        if (named && *named && std::strcmp(named, cupsServer()) != 0) cupsSetServer(named);
        link = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            wait, nullptr);
        if (link == nullptr) {
            // A refused connection (no spooler running) comes back at once; one that waited
            // out its limit is a spooler that does not answer.
            if (Clock::now() - start >= std::chrono::milliseconds(wait / 2)) noteSilence();
            ranOut = true;
            reasonText = "no connection to the print system";
            return;
        }
        httpSetTimeout(link, wait / 1000.0, &Connection::giveUp, this);
        // A small question first tells whether the spooler answers at all, before anything is
        // asked of it: libcups goes on with further requests after a late answer (the list of
        // printers asks for the default one), each of which waits again. A spooler that did
        // not answer last time is given a moment only.
        ippDelete(cupsDoRequest(link, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
        if (ranOut) return;
        stalled.store(false);
        if (recheck) httpSetTimeout(link, answerWaitMs / 1000.0, &Connection::giveUp, this);
    }
    ~Connection() {
        if (link) httpClose(link);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http() const { return link; }
    bool usable() const { return link != nullptr && !ranOut; }
    bool silent() const { return ranOut; }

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

// A request about one printer or job of the server, in the name of the user.
ipp_t* requestOn(ipp_op_t operation, const char* uriName, const char* path) {
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                    path);
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// Lets a job that was created held go to the printer.
bool release(Connection& connection, int id) {
    const std::string path = "/jobs/" + std::to_string(id);
    ippDelete(cupsDoRequest(connection.http(), requestOn(IPP_OP_RELEASE_JOB, "job-uri", path.c_str()),
                            "/jobs/"));
    return connection.answer() == Answer::ok;
}

// Cancels the jobs left held by submits that failed on a silent spooler.
void cancelLeftJobs(Connection& connection) {
    std::vector<LeftJob> jobs;
    {
        const std::lock_guard<std::mutex> hold(leftJobsLock);
        jobs.swap(leftJobs);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        cupsCancelJob2(connection.http(), jobs[i].queue.c_str(), jobs[i].id, 0);
        if (connection.silent()) {
            const std::lock_guard<std::mutex> hold(leftJobsLock);
            leftJobs.insert(leftJobs.end(), jobs.begin() + std::ptrdiff_t(i), jobs.end());
            return;
        }
    }
}

}  // namespace

std::string lastReason() { return reasonText; }

bool silent() { return stalled.load(); }

void forgetSilence() { stalled.store(false); }

Answer destinations(std::vector<std::string>& names, int& defaultIndex) {
    names.clear();
    defaultIndex = -1;
    Connection connection;
    if (!connection.usable()) return Answer::notAnswering;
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
    if (answer == Answer::notAnswering) {
        // A list cut short by a late answer is no list.
        names.clear();
        defaultIndex = -1;
        return answer;
    }
    // A server without any queue answers "not found".
    if (count > 0 || answer == Answer::notFound) return Answer::ok;
    return answer;
}

struct Submission::State {
    std::unique_ptr<Connection> connection;
    std::string queue;
    int id = 0;
    bool taken = false;    // the spooler takes the document so far
    bool finished = false;  // released, or dropped and cancelled
};

Submission::Submission() : state(std::make_unique<State>()) {}

Submission::~Submission() {
    if (state->id <= 0 || state->finished) return;
    // Dropped unfinished: the document is ended so the server is not left waiting for the
    // rest, and the held job is cancelled.
    cupsFinishDocument(state->connection->http(), state->queue.c_str());
    const std::string reason = reasonText;
    Connection cancel;
    if (cancel.usable()) {
        cupsCancelJob2(cancel.http(), state->queue.c_str(), state->id, 0);
    } else {
        const std::lock_guard<std::mutex> hold(leftJobsLock);
        leftJobs.push_back({state->queue, state->id});
    }
    reasonText = reason;
}

int Submission::jobId() const { return state->id; }

Answer Submission::open(const std::string& printer, const std::string& title, const char* format,
                        const Options& options) {
    const std::string::size_type slash = printer.find('/');
    const std::string queue = printer.substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : printer.substr(slash + 1);
    if (queue.empty()) {
        reasonText = "no printer";
        return Answer::notFound;
    }
    state->connection = std::make_unique<Connection>();
    Connection& connection = *state->connection;
    if (!connection.usable()) return Answer::notAnswering;

    // The destination's (or its instance's) defaults: paper, sides, ... The whole list is
    // asked for over this connection: libcups's look-up of one name asks for the default
    // destination over a connection of its own, which waits on a silent spooler unbounded.
    int optionCount = 0;
    cups_option_t* jobOptions = nullptr;
    {
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(connection.http(), &dests);
        if (connection.silent()) {
            cupsFreeDests(count, dests);
            return Answer::notAnswering;
        }
        const cups_dest_t* dest = cupsGetDest(queue.c_str(), instance.empty() ? nullptr : instance.c_str(),
                                              count, dests);
        if (dest == nullptr) {
            cupsFreeDests(count, dests);
            reasonText = "no such printer";
            return Answer::notFound;
        }
        for (int i = 0; i < dest->num_options; ++i)
            if (!printerAttribute(dest->options[i].name))
                optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value,
                                            optionCount, &jobOptions);
        cupsFreeDests(count, dests);
    }
    cancelLeftJobs(connection);
    if (connection.silent()) {
        cupsFreeOptions(optionCount, jobOptions);
        return Answer::notAnswering;
    }
    for (const auto& [name, value] : options)
        optionCount = cupsAddOption(name.c_str(), value.c_str(), optionCount, &jobOptions);
    // Held until the whole document is taken (see cupsconnection.h).
    optionCount = cupsAddOption("job-hold-until", "indefinite", optionCount, &jobOptions);

    const int id = cupsCreateJob(connection.http(), queue.c_str(), title.c_str(), optionCount,
                                 jobOptions);
    cupsFreeOptions(optionCount, jobOptions);
    if (id <= 0) {
        const Answer answer = connection.answer();
        return answer == Answer::ok ? Answer::failed : answer;
    }
    state->queue = queue;
    state->id = id;
    state->taken = cupsStartDocument(connection.http(), queue.c_str(), id, title.c_str(), format,
                                     1) == HTTP_STATUS_CONTINUE;
    return Answer::ok;
}

bool Submission::write(const char* data, std::size_t size) {
    if (state->id <= 0 || state->finished || !state->taken) return false;
    if (size == 0) return true;
    state->taken = cupsWriteRequestData(state->connection->http(), data, size) ==
                   HTTP_STATUS_CONTINUE;
    return state->taken;
}

Answer Submission::finish() {
    if (state->id <= 0) return Answer::failed;
    if (state->finished) return Answer::failed;
    Connection& connection = *state->connection;
    // The document is ended in any case, so that the server is not left waiting for it.
    const ipp_status_t ended = cupsFinishDocument(connection.http(), state->queue.c_str());
    state->finished = true;
    Answer answer = connection.answer();
    if (state->taken && ended <= IPP_STATUS_OK_CONFLICTING && answer == Answer::ok) {
        if (release(connection, state->id)) return Answer::ok;
        answer = connection.answer();
    }
    if (answer == Answer::ok) answer = Answer::failed;
    if (answer == Answer::notAnswering) {
        const std::lock_guard<std::mutex> hold(leftJobsLock);
        leftJobs.push_back({state->queue, state->id});
    } else {
        const std::string reason = reasonText;
        Connection cancel;
        if (cancel.usable()) cupsCancelJob2(cancel.http(), state->queue.c_str(), state->id, 0);
        reasonText = reason;
    }
    return answer;
}

Answer submit(const std::string& printer, const std::string& title, const char* format,
              const std::string& data, const Options& options) {
    Submission job;
    const Answer opened = job.open(printer, title, format, options);
    if (opened != Answer::ok) return opened;
    job.write(data.data(), data.size());
    return job.finish();
}

Answer jobProgress(int jobId, JobProgress& progress) {
    progress = JobProgress::waiting;
    Connection connection;
    if (!connection.usable()) return Answer::notAnswering;
    const std::string path = "/jobs/" + std::to_string(jobId);
    ipp_t* request = requestOn(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", path.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    ipp_t* response = cupsDoRequest(connection.http(), request, "/");
    const Answer answer = connection.answer();
    if (answer == Answer::notFound) {
        // A spooler that keeps no history forgets a job once it is done with it.
        ippDelete(response);
        progress = JobProgress::printed;
        return Answer::ok;
    }
    if (answer != Answer::ok || response == nullptr) {
        ippDelete(response);
        return answer == Answer::ok ? Answer::failed : answer;
    }
    if (ipp_attribute_t* found = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
        const int jobState = ippGetInteger(found, 0);
        if (jobState == IPP_JSTATE_COMPLETED)
            progress = JobProgress::printed;
        else if (jobState == IPP_JSTATE_CANCELED || jobState == IPP_JSTATE_ABORTED)
            progress = JobProgress::dropped;
    }
    ippDelete(response);
    return Answer::ok;
}

Answer queueState(const std::string& queue, QueueState& state) {
    state = QueueState();
    Connection connection;
    if (!connection.usable()) return Answer::notAnswering;
    {
        const std::string path = "/printers/" + queue;
        ipp_t* request = requestOn(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", path.c_str());
        static const char* const wanted[] = {"printer-state", "printer-state-reasons"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                      nullptr, wanted);
        ipp_t* response = cupsDoRequest(connection.http(), request, "/");
        const Answer answer = connection.answer();
        if (answer != Answer::ok || response == nullptr) {
            ippDelete(response);
            return answer == Answer::ok ? Answer::failed : answer;
        }
        if (ipp_attribute_t* found = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
            state.state = std::to_string(ippGetInteger(found, 0));
        if (ipp_attribute_t* found =
                ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
            char text[1024];
            ippAttributeString(found, text, sizeof text);
            state.reasons = text;
        }
        ippDelete(response);
    }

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
