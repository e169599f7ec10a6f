// Which /V and /R pairs the standard security handler has, shared by the
// dictionary reader (which refuses a pair before looking at the entries it
// implies) and CheckEncryptionDictionary.
#pragma once

#include <cstdint>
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

inline std::string PairReason(uint32_t V, uint32_t R) {
  return "/V " + std::to_string(V) + " with /R " + std::to_string(R) +
         " is not a combination of the standard security handler";
}

}  // namespace pdf
}  // namespace ombrel
