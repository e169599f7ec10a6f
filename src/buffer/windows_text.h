// The two Windows text services the output buffer and the parameter lists
// rely on, for a host without them: wide-to-ANSI conversion, where the ANSI
// code page is Windows-1252, and the length of a UTF-16 string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ombrel {

// Unit i of a UTF-16 string that may sit at an odd address (the strings of
// a flattened parameter list do).
inline char16_t LoadUnit(const char16_t* text, size_t i) {
  char16_t unit;
  memcpy(&unit, reinterpret_cast<const unsigned char*>(text) + i * sizeof unit, sizeof unit);
  return unit;
}

// The ANSI code page of this port.
constexpr uint32_t kAnsiCodePage = 1252;

// The Windows-1252 byte of one UTF-16 unit; false when it has none.
bool EncodeWindows1252(char16_t unit, uint8_t* byte);

// Converts `wideCount` units (-1: up to and including the NUL) for code
// page 0 (the ANSI page) or 1252; `flags` must be 0. Writes at most
// `outSize` bytes and returns how many, or with outSize 0 the bytes needed.
// A unit without a byte, a short output or another code page gives 0 and
// writes nothing.
int32_t WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* wide,
                            int32_t wideCount, char* out, int32_t outSize);

// Units before the terminating 0; 0 for a null string. Any alignment.
int32_t lstrlenW(const char16_t* text);

}  // namespace ombrel
