/*
 * Holds a 128-bit GUID as a plain value that can be compared, ordered and written as text; a
 * default-constructed one is all zeros.
 */
#pragma once
#include <array>
#include <cstdint>

#include "zorcore/Strings.h"

namespace zorcore::utility {

class Guid {
public:
    Guid() = default;
    Guid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3, const std::uint8_t (&data4)[8]);
    Guid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3, std::uint8_t b0, std::uint8_t b1,
         std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7);

    // Lowercase 8-4-4-4-12 hexadecimal without braces.
    UTF16String AsString() const;

    bool operator==(const Guid&) const = default;
    // Compares members in declaration order, data1_ first, so rearranging the fields would change
    // how GUIDs sort.
    auto operator<=>(const Guid&) const = default;

private:
    std::uint32_t data1_ = 0;
    std::uint16_t data2_ = 0;
    std::uint16_t data3_ = 0;
    std::array<std::uint8_t, 8> data4_{};
};

} // namespace zorcore::utility
