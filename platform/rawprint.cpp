// Raw print jobs through CUPS (see rawprint.h). Every call uses the default connection of
// the calling thread to the CUPS server that the user's environment names.
#include "rawprint.h"

#include <cups/cups.h>

#include <atomic>

namespace {

class CupsSpooler : public RawPrintSpooler {
  public:
    std::vector<std::string> printerNames() override {
        cups_dest_t* dests = nullptr;
        int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            std::string name = dests[i].name;
            if (dests[i].instance) name += std::string("/") + dests[i].instance;
            names.push_back(std::move(name));
        }
        cupsFreeDests(count, dests);
        return names;
    }

    bool submit(const RawPrintJob& job) override {
        // An instance only differs in its default options, which a raw job does not use.
        std::string queue = job.printer.substr(0, job.printer.find('/'));
        if (queue.empty()) return false;
        int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), job.title.c_str(), 0, nullptr);
        if (id <= 0) return false;
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), id, job.title.c_str(),
                              CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
            return false;
        }
        bool written = job.data.empty() ||
                       cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.data.data(), job.data.size()) ==
                           HTTP_STATUS_CONTINUE;
        // The document is ended in any case, so the connection is free for the next request.
        bool accepted =
            cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) <= IPP_STATUS_OK_CONFLICTING;
        if (written && accepted) return true;
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        return false;
    }
};

CupsSpooler cupsSpooler;
std::atomic<RawPrintSpooler*> installed{nullptr};

}  // namespace

RawPrintSpooler& rawPrintSpooler() {
    RawPrintSpooler* spooler = installed.load();
    return spooler ? *spooler : cupsSpooler;
}

void setRawPrintSpooler(RawPrintSpooler* spooler) { installed.store(spooler); }
