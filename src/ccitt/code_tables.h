// The fax code tables: run-length and mode codes of ITU-T T.4 / T.6 as
// tables for writing and as binary trees for bit-by-bit reading, plus the
// lookup tables that resolve a whole code from 13 buffered bits.
#pragma once

#include <cstdint>

#include "ombrel/ccitt.h"

namespace ombrel {

// One node of a code tree: leaf value (or kInnerNode / kEolCode) and the
// indexes of the children for a 1 and a 0 bit (0 = no such code). The node
// of eleven zeros is its own 0 child: fill bits before an EOL.
struct CodeNode {
  uint16_t value;
  uint8_t one;
  uint8_t zero;
};

// The EOL code, 000000000001, and the end-of-block sequences made of it: T.6's
// EOFB is two EOLs, T.4's RTC six (each followed by a 1 tag bit with mixed
// coding). The decoder takes five EOLs in a row as the end already.
constexpr uint32_t kEolBits = 12;
constexpr uint32_t kEofbEols = 2;
constexpr uint32_t kRtcEols = 6;
constexpr uint32_t kRtcEolsRead = 5;

constexpr uint16_t kInnerNode = 0xFFFE;
constexpr uint16_t kEolCode = 0xFFFF;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// One code for writing: length in bits, code bits right-aligned, and the run
// length (or the decoder's mode value).
struct CodeEntry {
  uint16_t length;
  uint16_t code;
  uint16_t value;
};

// Entries 0..63: terminating codes; 63 + k: make-up code for 64 * k (k = 1..40).
extern const CodeEntry* const kWhiteCodes;
extern const CodeEntry* const kBlackCodes;
// 0 horizontal, 1 pass, then 5 + (b1 - a1): 2 VR3 ... 5 V0 ... 8 VL3.
extern const CodeEntry* const kModeCodes;

// Decoder mode values (leaves of the mode tree): a1 - b1 = value - 5.
constexpr uint16_t kModeHorizontal = 0;
constexpr uint16_t kModePass = 1;
// Their codes (001 and 0001) have fixed lengths.
constexpr uint32_t kHorizontalCodeBits = 3;
constexpr uint32_t kPassCodeBits = 4;
constexpr uint16_t kModeVerticalFirst = 2;  // VR3
constexpr uint16_t kModeVerticalLast = 8;   // VL3

// Roots of the three code trees (node 0 of each).
extern const CodeNode* const kWhiteTree;
extern const CodeNode* const kBlackTree;
extern const CodeNode* const kModeTree;
// Number of nodes of each tree.
int WhiteTreeSize();
int BlackTreeSize();
int ModeTreeSize();

// Result of walking a tree from its root over the next kLookupBits bits:
// the node where the walk stops (a leaf, or the inner node whose child for
// the next bit does not exist) and the bits the walk reads; bits 0 when the
// walk is still inside a code (only fill zeros before an EOL are that long).
constexpr uint32_t kLookupBits = 13;
struct LookupEntry {
  uint16_t value;  // the node's value (a leaf value, kInnerNode or kEolCode)
  uint8_t node;
  uint8_t bits;
};
// Short tables over 8 bits resolve the frequent short codes from a small,
// cache-friendly table; their entries have bits 0 where the code is longer.
constexpr uint32_t kShortBits = 8;
// Both runs of a horizontal-mode code from the kPairBits bits after its
// mode code (which, with the mode code, are still within kLookupBits).
constexpr uint32_t kPairBits = 10;
struct LookupPair {
  uint8_t first;
  uint8_t second;
  uint8_t bits;
  uint8_t unused;
};
struct LookupTables {
  LookupEntry white[1u << kLookupBits];
  LookupEntry black[1u << kLookupBits];
  LookupEntry mode[1u << kLookupBits];
  LookupEntry shortWhite[1u << kShortBits];
  LookupEntry shortBlack[1u << kShortBits];
  LookupEntry shortMode[1u << kShortBits];
  // After a vertical code of shortMode: the vertical code that follows it
  // inside the same 8 bits (bits 0 when there is none).
  LookupEntry shortModeNext[1u << kShortBits];
  // The two runs of a horizontal-mode code, first black ([0]) or first
  // white ([1]): both terminating codes when together they fit in kPairBits
  // bits (bits 0 otherwise).
  LookupPair runPairs[2][1u << kPairBits];
};
// Built at compile time.
extern const LookupTables kLookupTables;

// The table of a tree root; null for anything else.
inline const LookupEntry* LookupTableFor(const CodeNode* root) {
  if (root == kModeTree) return kLookupTables.mode;
  if (root == kWhiteTree) return kLookupTables.white;
  if (root == kBlackTree) return kLookupTables.black;
  return nullptr;
}
inline const LookupEntry* ShortTableFor(const CodeNode* root) {
  if (root == kModeTree) return kLookupTables.shortMode;
  if (root == kWhiteTree) return kLookupTables.shortWhite;
  if (root == kBlackTree) return kLookupTables.shortBlack;
  return nullptr;
}

}  // namespace ombrel
