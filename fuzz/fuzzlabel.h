// The label layout files pBarcode.cfg, cBarcode.cfg and eBarcode.cfg as the barcode label
// window reads them (the fuzz_label target and its regression test).
//
// The first byte of an input picks the file (its value modulo 3: products, customers,
// employees); the rest is the file. A new window loads it and builds its preview, as
// openBarcodeLabels does before the window shows. Loading must not write: the folder is as
// it was. A file the reader calls damaged is said so in the window's message, and the window
// goes on with its design values; a file it reads is taken without a message.
#pragma once

#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "barcodeform.h"
#include "fuzzcheck.h"
#include "fuzzfolder.h"
#include "fuzzwindows.h"

namespace korvelFuzz {

class LabelWorld {
  public:
    LabelWorld() : folder("label") {
        ensureApplication();
        recorder = std::make_unique<PromptRecorder>();
        auto form = std::make_unique<TBarCodeForm>(nullptr);
        // The seeds: the files the window writes for each kind after starting without one,
        // and a file that ends after the layout block.
        const std::string seedPath = folder.file("seed.cfg");
        for (uint8_t kind = 0; kind < 3; kind++) {
            form->loadLayout(QString::fromStdString(folder.file(names[kind])));
            std::vector<uint8_t> seed{kind};
            if (form->saveLayout(QString::fromStdString(seedPath))) {
                const std::vector<uint8_t> bytes = readFileBytes(seedPath);
                seed.insert(seed.end(), bytes.begin(), bytes.end());
            }
            unlink(seedPath.c_str());
            seeds.push_back(seed);
        }
        seeds.push_back(std::vector<uint8_t>(seeds[0].begin(),
                                             seeds[0].begin() + std::min<size_t>(seeds[0].size(), 593)));
    }
    // No window outlives run(): the world goes at the end of the process, after Qt's own
    // objects may be gone, and a window torn down then would crash the run's last moment.
    ~LabelWorld() { recorder.reset(); }
    LabelWorld(const LabelWorld&) = delete;
    LabelWorld& operator=(const LabelWorld&) = delete;

    // The file the window writes for products, customers and employees when it started
    // without one (each behind its kind byte), and a products file of the layout block alone.
    std::vector<std::vector<uint8_t>> seeds;

    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        const char* name = names[size > 0 ? data[0] % 3 : 0];
        const std::string path = folder.file(name);
        if (!writeFileBytes(path, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0)) {
            return "the input could not be written";
        }
        const QString file = QString::fromStdString(path);
        const FolderImage before = folderImage(folder.folder());
        BarcodeLabelFile read;
        const LabelFileStatus status = readBarcodeLabelFile(file, read);

        // A window of its own for each input, as each opening of the label window has: a
        // short file keeps what the window held before, which must be the design values.
        auto form = std::make_unique<TBarCodeForm>(nullptr);
        recorder->shown.clear();
        form->loadLayout(file);
        const QStringList loadMessages = recorder->shown;
        form->refreshClick();

        std::string result = folderChanges(before, folderImage(folder.folder()));
        if (!result.empty()) {
            result = "loading the layout " + result;
        } else if (status == LabelFileStatus::damaged) {
            const QString expected = QStringLiteral("標籤設定檔 %1 已損壞, 現用預設的設定.").arg(name);
            if (loadMessages != QStringList{expected}) result = "a damaged file was not said to be";
        } else if (status == LabelFileStatus::read && !loadMessages.isEmpty()) {
            result = "a file that was read gave the message " + loadMessages.front().toStdString();
        } else if (status != LabelFileStatus::read && status != LabelFileStatus::damaged) {
            result = "the file was neither read nor damaged";
        }
        unlink(path.c_str());
        return result;
    }

  private:
    static constexpr const char* names[] = {"pBarcode.cfg", "cBarcode.cfg", "eBarcode.cfg"};

    FuzzFolder folder;
    std::unique_ptr<PromptRecorder> recorder;
};

}  // namespace korvelFuzz
