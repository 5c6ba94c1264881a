// Raw print jobs through CUPS (see rawprint.h), on connections whose waits are bounded
// (cupsconnection.h).
#include "rawprint.h"

#include "cupsconnection.h"

#include <cups/cups.h>

#include <atomic>

namespace {

class CupsSpooler : public RawPrintSpooler {
  public:
    // The default index that destinations fills is not used here; only the names, in the spooler's
    // order, are returned.
    std::vector<std::string> printerNames() override {
        std::vector<std::string> names;
        int defaultIndex = -1;
        spooler::destinations(names, defaultIndex);
        return names;
    }

    // The raw format passes the bytes on as they are. Any answer but ok counts as not accepted.
    bool submit(const RawPrintJob& job) override {
        return spooler::submit(job.printer, job.title, CUPS_FORMAT_RAW, job.data) ==
               spooler::Answer::ok;
    }
};

CupsSpooler cupsSpooler;
// Null means no test spooler is installed, and cupsSpooler answers. The pointer is read and
// written atomically.
std::atomic<RawPrintSpooler*> installed{nullptr};

}  // namespace

RawPrintSpooler& rawPrintSpooler() {
    RawPrintSpooler* spooler = installed.load();
    return spooler ? *spooler : cupsSpooler;
}

void setRawPrintSpooler(RawPrintSpooler* spooler) { installed.store(spooler); }
