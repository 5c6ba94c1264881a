// Raw print jobs of the platform layer: bytes sent to a printer queue untouched by any
// driver, as receipt printers and the drawers wired behind them expect, and the list of
// printer queues by index. The spooler is CUPS; tests install their own.
#pragma once

#include <string>
#include <vector>

struct RawPrintJob {
    std::string printer;  // a name from printerNames()
    std::string title;    // the document name shown in the queue
    std::string data;     // the bytes, passed on as they are
};

class RawPrintSpooler {
  public:
    virtual ~RawPrintSpooler() = default;
    // The printer queues in the spooler's own order, which is the order of the indexes the
    // settings store; an instance of a queue shows as "queue/instance".
    virtual std::vector<std::string> printerNames() = 0;
    // True when the spooler accepted the whole job; nothing is left queued otherwise.
    virtual bool submit(const RawPrintJob& job) = 0;
};

// The spooler in use: CUPS unless a test installed another. setRawPrintSpooler(nullptr)
// restores CUPS; the caller keeps ownership of what it installs.
RawPrintSpooler& rawPrintSpooler();
void setRawPrintSpooler(RawPrintSpooler* spooler);
