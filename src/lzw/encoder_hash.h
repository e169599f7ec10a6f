// The LZW encoder's string lookup: a hash of (prefix code, byte) pairs kept
// in the engine's table block. Each slot holds the pair in its top 20 bits
// and the string's code in its low 12; 0 is an empty slot (no string code is
// below 258).
//
// A pair starts at its prefix code XOR a spread of its byte: the byte's part
// comes from the input, not from the last lookup, so a run of matches costs
// one XOR and one load per byte, and consecutive codes with the same byte
// (long runs of one value) stay in neighbouring slots. That start alone
// crowds the pairs of a few byte values into a few regions; a collision
// therefore steps by an odd stride taken from a mix of the whole pair
// (double hashing), which leaves such a region at once. At a quarter full,
// a search takes under two probes on average whatever the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lzw/decode_table.h"

namespace ombrel {
namespace lzw {

constexpr uint32_t kHashBits = 14;
constexpr uint32_t kHashSlots = 1u << kHashBits;
// The table block holds the decoder's entries or the encoder's hash.
constexpr size_t kHashBytes = kHashSlots * sizeof(uint32_t);
constexpr size_t kEntryBytes = LZW_base::kTableSize * sizeof(LZW_base::Entry);
constexpr size_t kDecodeBytes = kEntryBytes + LZW_base::kTableSize * sizeof(uint32_t);
constexpr size_t kTableBlockSize = kHashBytes > kDecodeBytes ? kHashBytes : kDecodeBytes;

// Decoding keeps, behind the entries, where in the output each code's
// string was written (see LZWControl::DecodeRunIn).
inline uint32_t* StringPositions(LZW_base::Entry* table) {
  return reinterpret_cast<uint32_t*>(table + LZW_base::kTableSize);
}


inline uint32_t HashKey(uint32_t prefix, uint8_t byte) { return (uint32_t{byte} << 12) | prefix; }
inline uint32_t ByteSpread(uint8_t byte) { return (byte * 0x9E3779B1u) >> (32 - kHashBits); }
inline uint32_t HashStride(uint32_t key) { return ((key * 0x85EBCA6Bu) >> (32 - kHashBits)) | 1; }

inline void ClearHash(uint32_t* hash) { std::memset(hash, 0, kHashSlots * sizeof(uint32_t)); }

// The code of the string, or LZW_base::kNotFound.
inline uint32_t FindString(const uint32_t* hash, uint32_t prefix, uint8_t byte) {
  const uint32_t key = HashKey(prefix, byte);
  uint32_t slot = prefix ^ ByteSpread(byte);
  uint32_t entry = hash[slot];
  // An empty slot looks like key 0 (the pair 0, 0): test for it too.
  if ((entry >> 12) == key && entry != 0) return entry & 0xFFF;
  if (entry == 0) return LZW_base::kNotFound;
  const uint32_t stride = HashStride(key);
  for (;;) {
    slot = (slot + stride) & (kHashSlots - 1);
    entry = hash[slot];
    if ((entry >> 12) == key && entry != 0) return entry & 0xFFF;
    if (entry == 0) return LZW_base::kNotFound;
  }
}

inline void AddString(uint32_t* hash, uint32_t prefix, uint8_t byte, uint32_t code) {
  const uint32_t key = HashKey(prefix, byte);
  uint32_t slot = prefix ^ ByteSpread(byte);
  if (hash[slot] != 0) {
    const uint32_t stride = HashStride(key);
    do slot = (slot + stride) & (kHashSlots - 1);
    while (hash[slot] != 0);
  }
  hash[slot] = (key << 12) | code;
}

}  // namespace lzw
}  // namespace ombrel
