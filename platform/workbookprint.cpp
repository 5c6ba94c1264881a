// The system behind workbook printing (see workbookprint.h): LibreOffice found on the path
// or where its packages put it, run through QProcess, and PDF jobs through CUPS (on bounded
// waits, cupsconnection.h), which turns a PDF into what each printer takes.
#include "workbookprint.h"

#include "cupsconnection.h"

#include <QFile>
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
        QFile pdf(QString::fromStdString(pdfPath));
        if (!pdf.open(QIODevice::ReadOnly)) return false;
        const std::string name = printer.empty() ? defaultPrinter() : printer;
        if (name.empty()) return false;
        return spooler::submit(name, title, "application/pdf", pdf.readAll().toStdString()) ==
               spooler::Answer::ok;
    }

    std::string defaultPrinter() override {
        std::vector<std::string> names;
        int defaultIndex = -1;
        spooler::destinations(names, defaultIndex);
        return defaultIndex < 0 ? std::string() : names[defaultIndex];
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
