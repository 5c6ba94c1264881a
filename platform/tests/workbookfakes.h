// Test doubles and helpers for code that writes, reads and prints workbooks: a print
// system that records the LibreOffice command lines and the PDF jobs instead of running
// anything, and the entries of a zip file read and written with libzip, so a test can
// look at a saved workbook without going through the reader under test.
#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "workbookprint.h"

namespace workbookfakes {

class RecordingPrintSystem : public WorkbookPrintSystem {
  public:
    struct Run {
        std::string program;
        std::vector<std::string> arguments;
    };
    struct Job {
        std::string printer, title, pdf;  // pdf: the document's bytes when it was submitted
    };

    std::string officeProgram() override { return office; }

    bool run(const std::string& program, const std::vector<std::string>& arguments,
             std::string& output) override {
        runs.push_back({program, arguments});
        {
            std::ifstream in(arguments.back(), std::ios::binary);
            inputs.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        if (onRun) return onRun(arguments, output);
        // Stands in for a conversion: the output file LibreOffice would write.
        const std::string& input = arguments.back();
        std::string format = arguments[arguments.size() - 4];
        std::filesystem::path out = std::filesystem::path(arguments[arguments.size() - 2]) /
                                    std::filesystem::path(input).stem();
        out += "." + format;
        std::ofstream(out, std::ios::binary) << "%PDF-1.4 converted " << input;
        return true;
    }

    bool printPdf(const std::string& printer, const std::string& pdfPath,
                  const std::string& title) override {
        std::ifstream in(pdfPath, std::ios::binary);
        jobs.push_back({printer, title, std::string(std::istreambuf_iterator<char>(in), {})});
        return acceptJobs;
    }

    std::string defaultPrinter() override { return defaultQueue; }

    std::string office = "/usr/lib/libreoffice/program/soffice";
    std::string defaultQueue = "Office_Laser";
    bool acceptJobs = true;
    // Replaces the standing-in conversion: (arguments, output) -> exit status 0 or not.
    std::function<bool(const std::vector<std::string>&, std::string&)> onRun;
    std::vector<Run> runs;
    // The bytes of each run's input file (the workbook laid out), as it was at the run.
    std::vector<std::string> inputs;
    std::vector<Job> jobs;
};

// Installs a print system for the life of the object.
class PrintSystemInstalled {
  public:
    explicit PrintSystemInstalled(WorkbookPrintSystem& system) { setWorkbookPrintSystem(&system); }
    ~PrintSystemInstalled() { setWorkbookPrintSystem(nullptr); }
};

inline std::map<std::string, std::string> zipEntries(const std::string& path) {
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) continue;
        std::string data;
        char buffer[4096];
        zip_int64_t got;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) data.append(buffer, size_t(got));
        zip_fclose(file);
        entries[zip_get_name(archive, zip_uint64_t(i), 0)] = data;
    }
    zip_discard(archive);
    return entries;
}

inline bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace workbookfakes
