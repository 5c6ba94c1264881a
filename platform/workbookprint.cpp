// The system behind workbook printing (see workbookprint.h): LibreOffice found on the path
// or where its packages put it, run through QProcess, and PDF jobs through CUPS, which
// turns a PDF into what each printer takes.
#include "workbookprint.h"

#include <cups/cups.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <atomic>

namespace {

// Long enough for a first start of LibreOffice on a slow machine (it builds its profile),
// short enough that a hung conversion gives the user a message.
constexpr int officeTimeoutMs = 180000;

class SystemPrinting : public WorkbookPrintSystem {
  public:
    std::string officeProgram() override {
        for (const char* name : {"soffice", "libreoffice"}) {
            QString found = QStandardPaths::findExecutable(name);
            if (!found.isEmpty()) return found.toStdString();
        }
        for (const char* path : {"/usr/lib/libreoffice/program/soffice",
                                 "/opt/libreoffice/program/soffice", "/snap/bin/libreoffice"}) {
            QFileInfo info(path);
            if (info.isFile() && info.isExecutable()) return path;
        }
        return "";
    }

    bool run(const std::string& program, const std::vector<std::string>& arguments,
             std::string& output) override {
        QStringList list;
        for (const std::string& argument : arguments) list << QString::fromStdString(argument);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QString::fromStdString(program), list);
        if (!process.waitForStarted()) {
            output = process.errorString().toStdString();
            return false;
        }
        bool finished = process.waitForFinished(officeTimeoutMs);
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        output = process.readAll().toStdString();
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    bool printPdf(const std::string& printer, const std::string& pdfPath,
                  const std::string& title) override {
        std::string queue = printer.substr(0, printer.find('/'));
        std::string instance =
            printer.find('/') == std::string::npos ? "" : printer.substr(printer.find('/') + 1);
        // The destination carries the queue's (or instance's) default options: paper, duplex.
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(),
                                             instance.empty() ? nullptr : instance.c_str());
        if (!dest) return false;
        int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, pdfPath.c_str(), title.c_str(),
                                 dest->num_options, dest->options);
        cupsFreeDests(1, dest);
        return job > 0;
    }

    std::string defaultPrinter() override {
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
        if (!dest) return "";
        std::string name = dest->name;
        if (dest->instance) name += std::string("/") + dest->instance;
        cupsFreeDests(1, dest);
        return name;
    }
};

SystemPrinting systemPrinting;
std::atomic<WorkbookPrintSystem*> installed{nullptr};

}  // namespace

WorkbookPrintSystem& workbookPrintSystem() {
    WorkbookPrintSystem* system = installed.load();
    return system ? *system : systemPrinting;
}

void setWorkbookPrintSystem(WorkbookPrintSystem* system) { installed.store(system); }
