// Unaligned little- and big-endian 32-bit loads and stores for the digests
// and ciphers.
#pragma once

#include <cstdint>
#include <cstring>

namespace ombrel {

inline uint32_t LoadLE32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline uint32_t LoadBE32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void StoreLE32(unsigned char* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

inline void StoreBE32(unsigned char* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

inline uint32_t Rotl32(uint32_t v, unsigned n) { return (v << n) | (v >> ((32 - n) & 31)); }
inline uint32_t Rotr32(uint32_t v, unsigned n) { return (v >> n) | (v << ((32 - n) & 31)); }

}  // namespace ombrel
