// Big5 text of the platform layer. Inside the program all text is UTF-8; the counter devices
// of Chinese shops (pole displays, receipt printers driven by raw bytes) expect Big5, so text
// is converted (iconv's "CP950", Microsoft's Big5 with the euro sign and the extra symbols)
// at the point where it leaves for such a device.
#pragma once

#include <string>
#include <string_view>

// The Big5 bytes of a UTF-8 text. ASCII stays as it is; a character that Big5 cannot show,
// and each byte of an invalid UTF-8 sequence, becomes one '?', so the device still shows the
// rest of the line.
std::string toBig5(std::string_view utf8);

// The length of the longest start of a Big5 text that fits in maxBytes without cutting a
// two-byte character in half.
std::size_t big5FittingLength(std::string_view big5, std::size_t maxBytes);
