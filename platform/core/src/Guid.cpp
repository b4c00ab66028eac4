/*
 * Stores a GUID as its four standard fields and formats it as lowercase, hyphenated hex without
 * braces.
 */
#include "zorcore/Guid.h"

#include <cstdio>

namespace zorcore::utility {

Guid::Guid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3, const std::uint8_t (&data4)[8])
    : data1_(data1), data2_(data2), data3_(data3) {
    for (int i = 0; i < 8; ++i) data4_[i] = data4[i];
}

Guid::Guid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3, std::uint8_t b0, std::uint8_t b1,
           std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7)
    : data1_(data1), data2_(data2), data3_(data3), data4_{b0, b1, b2, b3, b4, b5, b6, b7} {}

UTF16String Guid::AsString() const {
    // The text takes 36 characters, 32 hex digits and 4 hyphens, plus the terminator, so 40 bytes
    // always suffice and snprintf never truncates.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", data1_, data2_, data3_,
                  data4_[0], data4_[1], data4_[2], data4_[3], data4_[4], data4_[5], data4_[6], data4_[7]);
    return AsciiToUTF16(text);
}

} // namespace zorcore::utility
