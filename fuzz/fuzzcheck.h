// Checks the targets over outside files share: texts that must be valid UTF-8, and the files
// of a temporary folder, which a refused file must leave as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzzfolder.h"

namespace korvelFuzz {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF. count, when given,
// receives the number of characters.
inline bool validUtf8(std::string_view text, size_t* count = nullptr) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); characters++) {
        const auto c = uint8_t(text[i]);
        size_t extra = 0;
        uint32_t point = 0;
        if (c < 0x80) {
            i++;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; k++) {
            const auto next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        if ((extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000) ||
            (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += extra + 1;
    }
    if (count) *count = characters;
    return true;
}

// Every file under a folder (relative name to its bytes), to compare a folder before and after.
using FolderImage = std::map<std::string, std::vector<uint8_t>>;

inline FolderImage folderImage(const std::string& folder) {
    FolderImage image;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = std::filesystem::relative(it->path(), folder, ec).string();
        if (it->is_directory(ec)) {
            image[name + "/"];
        } else {
            image[name] = readFileBytes(it->path().string());
        }
    }
    return image;
}

// "" when the folder holds what it held, else what differs.
inline std::string folderChanges(const FolderImage& before, const FolderImage& after) {
    for (const auto& [name, bytes] : after) {
        auto it = before.find(name);
        if (it == before.end()) return "left " + name + " behind";
        if (it->second != bytes) return "changed " + name;
    }
    for (const auto& entry : before) {
        if (!after.count(entry.first)) return "removed " + entry.first;
    }
    return "";
}

}  // namespace korvelFuzz
