// The LZW encoder's string lookup: a hash of (prefix code, byte) pairs kept
// in the engine's table block. Each slot holds the pair in its top 20 bits
// and the string's code in its low 12; 0 is an empty slot (no string code is
// below 258). Linear probing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ombrel/lzw.h"

namespace ombrel {
namespace lzw {

constexpr uint32_t kHashBits = 14;
constexpr uint32_t kHashSlots = 1u << kHashBits;
// The table block holds the decoder's entries or the encoder's hash (at a
// quarter full at most, most searches end at the first slot).
constexpr size_t kHashBytes = kHashSlots * sizeof(uint32_t);
constexpr size_t kEntryBytes = LZW_base::kTableSize * sizeof(LZW_base::Entry);
constexpr size_t kTableBlockSize = kHashBytes > kEntryBytes ? kHashBytes : kEntryBytes;

inline uint32_t HashKey(uint32_t prefix, uint8_t byte) { return (uint32_t{byte} << 12) | prefix; }
inline uint32_t HashStart(uint32_t key) { return ((key & 0xFFF) ^ (key >> 12 << 6)) & (kHashSlots - 1); }

inline void ClearHash(uint32_t* hash) { std::memset(hash, 0, kHashSlots * sizeof(uint32_t)); }

// The code of the string, or LZW_base::kNotFound.
inline uint32_t FindString(const uint32_t* hash, uint32_t key) {
  for (uint32_t slot = HashStart(key);; slot = (slot + 1) & (kHashSlots - 1)) {
    const uint32_t entry = hash[slot];
    if ((entry >> 12) == key && entry != 0) return entry & 0xFFF;
    if (entry == 0) return LZW_base::kNotFound;
  }
}

inline void AddString(uint32_t* hash, uint32_t key, uint32_t code) {
  uint32_t slot = HashStart(key);
  while (hash[slot] != 0) slot = (slot + 1) & (kHashSlots - 1);
  hash[slot] = (key << 12) | code;
}

}  // namespace lzw
}  // namespace ombrel
