// UTF-8 to Big5 conversion through glibc's iconv (see big5.h).
#include "big5.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

namespace {

// The bytes of the one character that iconv refused at the start of text: its lead byte and
// the continuation bytes that follow it, at most as many as the lead announces. A stray
// byte is one character of its own, so a broken sequence never swallows the valid text after
// it.
std::size_t refusedCharacterLength(const char* text, std::size_t size) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t announced = 1;
    if (lead >= 0xC2 && lead <= 0xDF) announced = 2;
    if (lead >= 0xE0 && lead <= 0xEF) announced = 3;
    if (lead >= 0xF0 && lead <= 0xF4) announced = 4;
    std::size_t length = 1;
    while (length < announced && length < size &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

class Converter {
  public:
    Converter() : cd(iconv_open("CP950", "UTF-8")) {
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv cannot convert UTF-8 to CP950");
        }
    }
    ~Converter() { iconv_close(cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string convert(std::string_view utf8) {
        std::string out;
        out.reserve(utf8.size());
        char buffer[256];
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr);
            if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            // EILSEQ (no Big5 for it, or a bad sequence) or EINVAL (cut at the end): replace
            // one character and go on after it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            std::size_t skip = refusedCharacterLength(in, inLeft);
            out += '?';
            in += skip;
            inLeft -= skip;
        }
        return out;
    }

  private:
    iconv_t cd;
};

}  // namespace

std::string toBig5(std::string_view utf8) {
    thread_local Converter converter;
    return converter.convert(utf8);
}

std::size_t big5FittingLength(std::string_view big5, std::size_t maxBytes) {
    std::size_t length = 0;
    while (length < big5.size()) {
        auto lead = static_cast<unsigned char>(big5[length]);
        std::size_t width = (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
        if (length + width > maxBytes) break;
        length += width;
    }
    return length < big5.size() ? length : big5.size();  // a lead byte alone at the end
}
