// What the dictionary reader and CheckEncryptionDictionary share: which /V
// and /R pairs the standard security handler has (the reader refuses a pair
// before it looks at the entries the pair implies), and the decimal numbers
// of their messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ombrel {
namespace pdf {

// V 1: RC4 with 40-bit keys (R 2, or R 3 for its permission bits); V 2:
// longer RC4 keys (R 3); V 4: crypt filters (R 4); V 5: AES-256 (R 5, from
// Adobe's extension level 3, and R 6). V 3 was never published.
inline bool RevisionPairExists(uint32_t V, uint32_t R) {
  return (V == 1 && (R == 2 || R == 3)) || (V == 2 && R == 3) || (V == 4 && R == 4) ||
         (V == 5 && (R == 5 || R == 6));
}

// A number in decimal. (std::to_string is not used in the library: its
// digit table is a unique symbol, which keeps a loaded library from being
// unloaded.)
inline std::string Decimal(int64_t value) {
  char text[24];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return text;
}

inline std::string PairReason(uint32_t V, uint32_t R) {
  return "/V " + Decimal(V) + " with /R " + Decimal(R) +
         " is not a combination of the standard security handler";
}

}  // namespace pdf
}  // namespace ombrel
