// What printing a workbook needs from the system, in the platform layer: LibreOffice run
// headless to lay a workbook out as a PDF (and to turn an old .xls template into .xlsx so
// it can be filled), and the CUPS spooler to print that PDF on a named queue. Tests
// install their own system, which sees the exact command lines and the documents.
#pragma once

#include <string>
#include <vector>

class WorkbookPrintSystem {
  public:
    virtual ~WorkbookPrintSystem() = default;

    // The full path of LibreOffice's soffice program; empty when LibreOffice is not
    // installed.
    virtual std::string officeProgram() = 0;

    // Runs program with arguments (no shell in between) and waits for it, at most a few
    // minutes. True when it ran and exited with status 0; output receives what it wrote on
    // its standard output and error, for messages.
    virtual bool run(const std::string& program, const std::vector<std::string>& arguments,
                     std::string& output) = 0;

    // Submits the PDF file pdfPath as one job named title to printer ("queue" or
    // "queue/instance"; empty for the spooler's default). True when the spooler accepted it.
    virtual bool printPdf(const std::string& printer, const std::string& pdfPath,
                          const std::string& title) = 0;

    // The spooler's default printer as "queue" or "queue/instance"; empty when none is set.
    virtual std::string defaultPrinter() = 0;
};

// The system in use: LibreOffice and CUPS unless a test installed another. nullptr
// restores the system's; the caller keeps ownership of what it installs.
WorkbookPrintSystem& workbookPrintSystem();
void setWorkbookPrintSystem(WorkbookPrintSystem* system);
