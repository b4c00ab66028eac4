#pragma once
// Little-endian fields of the library's byte formats (noise profiles, cache
// files, drawn-curve chunks), read and written at explicit offsets whatever the machine's byte
// order. Readers never check bounds: the format's reader checks the whole
// layout against the size it was given before it reads a field.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kwc::components::bytes {

template <class UInt>
UInt GetUnsigned(const unsigned char* at) {
    UInt value = 0;
    for (std::size_t i = 0; i < sizeof(UInt); ++i) value |= static_cast<UInt>(static_cast<UInt>(at[i]) << (8 * i));
    return value;
}

template <class UInt>
void PutUnsigned(unsigned char* at, UInt value) {
    for (std::size_t i = 0; i < sizeof(UInt); ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint16_t GetU16(const unsigned char* at) { return GetUnsigned<std::uint16_t>(at); }
inline std::uint32_t GetU32(const unsigned char* at) { return GetUnsigned<std::uint32_t>(at); }
inline std::int32_t GetI32(const unsigned char* at) { return static_cast<std::int32_t>(GetU32(at)); }
inline float GetF32(const unsigned char* at) { return std::bit_cast<float>(GetU32(at)); }
inline double GetF64(const unsigned char* at) { return std::bit_cast<double>(GetUnsigned<std::uint64_t>(at)); }

inline void PutU16(unsigned char* at, std::uint16_t value) { PutUnsigned(at, value); }
inline void PutU32(unsigned char* at, std::uint32_t value) { PutUnsigned(at, value); }
inline void PutI32(unsigned char* at, std::int32_t value) { PutUnsigned(at, static_cast<std::uint32_t>(value)); }
inline void PutF32(unsigned char* at, float value) { PutU32(at, std::bit_cast<std::uint32_t>(value)); }
inline void PutF64(unsigned char* at, double value) { PutUnsigned(at, std::bit_cast<std::uint64_t>(value)); }

// Doubles in a row.
inline void GetF64s(const unsigned char* at, double* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = GetF64(at + 8 * i);
}
inline void PutF64s(unsigned char* at, const double* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) PutF64(at + 8 * i, from[i]);
}

} // namespace kwc::components::bytes
