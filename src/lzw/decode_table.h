// The LZW decoder's table: one 16-byte entry per code, in the engine's
// table block.
//
// An entry keeps what the straightforward decoder needs (the string's
// length and its prefix code; the last byte is the top byte of `tail`) and
// what lets a fast decoder write a string eight bytes at a time:
//
// - `tail`: the string's last `seglen` (1..8) bytes, in the top bytes of the
//   word, so that storing the word at (end of string - 8) puts them in
//   place (byte order as in memory on a little-endian machine);
// - `jump`: the shorter string that precedes those bytes (a code whose own
//   tail is full), or kNoJump when the tail is the whole string;
// - `first`: the string's first byte;
// - `seglen`: how many bytes of `tail` count.
//
// A string is then written back to front, one store per jump. This holds
// only where the stored lengths agree with the prefix chain, which damaged
// data can break (a code beyond the table repeats a string the chain does
// not describe; strings are cut at the length limit). Such entries lack the
// kConsistent flag and are written by walking the prefix chain byte by byte,
// exactly as the straightforward decoder does.
#pragma once

#include <endian.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ombrel/lzw.h"

// Two words, so that an entry is read and made with two loads or stores.
struct LZW_base::Entry {
  uint64_t tail;
  // length in bits 0..15, prefix 16..31, jump 32..47, first byte 48..55,
  // seglen 56..59, flags 62..63
  uint64_t meta;
};

namespace ombrel {
namespace lzw {

using Entry = LZW_base::Entry;
static_assert(sizeof(Entry) == 16, "one entry is two words");

constexpr uint32_t kNoJump = 0xFFFF;
constexpr uint64_t kConsistent = uint64_t{1} << 63;  // the fields agree with the chain
constexpr uint64_t kShort = uint64_t{1} << 62;       // consistent, the tail is the whole string

inline uint32_t Length(const Entry& e) { return static_cast<uint32_t>(e.meta & 0xFFFF); }
inline uint32_t Prefix(const Entry& e) { return static_cast<uint32_t>(e.meta >> 16) & 0xFFFF; }
inline uint32_t Jump(const Entry& e) { return static_cast<uint32_t>(e.meta >> 32) & 0xFFFF; }
inline uint32_t First(const Entry& e) { return static_cast<uint32_t>(e.meta >> 48) & 0xFF; }
inline uint64_t First(uint64_t meta) { return (meta >> 48) & 0xFF; }
inline uint32_t Seglen(const Entry& e) { return static_cast<uint32_t>(e.meta >> 56) & 0x0F; }
inline uint8_t LastByte(const Entry& e) { return static_cast<uint8_t>(e.tail >> 56); }

inline uint64_t Meta(uint32_t length, uint32_t prefix, uint32_t jump, uint32_t first,
                     uint32_t seglen) {
  return uint64_t{length} | uint64_t{prefix} << 16 | uint64_t{jump} << 32 | uint64_t{first} << 48 |
         uint64_t{seglen} << 56;
}

inline void StoreWord(uint8_t* to, uint64_t word) {
  word = htole64(word);
  std::memcpy(to, &word, 8);
}

// Codes 0..255 are one-byte strings and their own prefix (which keeps a
// walk inside the table when a length does not match its chain); Clear and
// EOD get entries no fast path trusts.
inline void InitRoots(Entry* table) {
  for (uint32_t code = 0; code < LZW_base::kFirstFree; ++code) {
    const uint32_t byte = code & 0xFF;
    table[code].tail = uint64_t{byte} << 56;
    table[code].meta = Meta(1, code < 256 ? code : 0, kNoJump, byte, 1) |
                       (code < 256 ? kConsistent | kShort : 0);
  }
}

constexpr uint64_t kPrefixField = uint64_t{0xFFFF} << 16;
constexpr uint64_t kJumpField = uint64_t{0xFFFF} << 32;
constexpr uint64_t kFirstField = uint64_t{0xFF} << 48;
constexpr uint64_t kSeglenOne = uint64_t{1} << 56;
// Tested against an entry's meta word, kShort alone is left where the
// string is short and at most 7 bytes long (one more still fits the tail).
constexpr uint64_t kSmallMask = kShort | 0xFFF8;

// A Clear leaves the entries stale; the first code after it may name the
// first free code before that is made again (damaged data), and the entry
// made next then has that stale entry as its prefix. Marking it makes sure
// nothing is taken from it.
inline void MarkStale(Entry* table) { table[LZW_base::kFirstFree].meta = 0; }

constexpr uint64_t kPositioned = uint64_t{1} << 61;  // its place in the output is noted

// The meta word that describes the string just decoded from entry e:
// `length` bytes starting with `first`. It is e's own where e is consistent
// and describes exactly that string, and a longer string can follow;
// otherwise e's fields with the length and first byte put in and the
// consistency flags taken away.
inline uint64_t Describe(const Entry& e, uint32_t length, uint64_t first) {
  const bool keep =
      (e.meta & kConsistent) && (e.meta & 0xFFFF) == length && length < LZW_base::kStringSize;
  return keep ? e.meta
              : (e.meta & ~(kConsistent | kShort | kFirstField | 0xFFFF)) | length | (first & 0xFF) << 48;
}

// Makes the entry at `at` for the previous string (decoded from code
// `previous`, described by pm as Describe gives it, its entry's tail pt)
// followed by `byte`; returns the new meta word. Both decoders make entries
// this way.
inline uint64_t MakeEntryFrom(Entry* table, uint32_t at, uint32_t previous, uint64_t byte,
                              uint64_t pm, uint64_t pt) {
  const uint32_t oldLength = static_cast<uint32_t>(pm & 0xFFFF);
  const uint64_t length = oldLength < LZW_base::kStringSize ? oldLength + 1 : LZW_base::kStringSize;
  const bool full = (pm & (uint64_t{0x0F} << 56)) >= (uint64_t{8} << 56);
  // Not full: the same jump, one byte more in the tail. Full: a jump to the
  // previous string, and a tail of one byte.
  const uint64_t kept = full ? (pm & (kFirstField | kConsistent)) | uint64_t{previous} << 32 | kSeglenOne
                             : (pm & (kJumpField | kFirstField | uint64_t{0x0F} << 56 | kConsistent | kShort)) +
                                   kSeglenOne;
  const uint64_t meta = kept | length | uint64_t{previous} << 16;
  table[at].tail = (full ? 0 : pt >> 8) | (byte & 0xFF) << 56;
  table[at].meta = meta;
  return meta;
}

inline uint64_t MakeEntry(Entry* table, uint32_t at, uint32_t oldLength, uint32_t previous,
                          uint64_t byte) {
  const Entry& p = table[previous];
  return MakeEntryFrom(table, at, previous, byte, Describe(p, oldLength, First(p)), p.tail);
}

// Writes the string of a code by walking its prefix chain for `length`
// bytes, back to front: the straightforward way, right for every entry.
// Returns the first byte.
inline uint8_t WalkChain(const Entry* table, uint32_t code, uint32_t length, uint8_t* to) {
  uint32_t position = length, link = code;
  while (position > 1) {
    to[--position] = LastByte(table[link]);
    link = Prefix(table[link]);
  }
  to[0] = LastByte(table[link]);
  return to[0];
}

// Writes the string of a consistent code eight bytes at a time, back to
// front. Stores stay inside [to, to + max(length, 8)).
inline void WalkJumps(const Entry* table, uint32_t code, uint8_t* to) {
  const Entry* e = &table[code];
  while (Jump(*e) != kNoJump) {
    StoreWord(to + Length(*e) - 8, e->tail);
    e = &table[Jump(*e)];
  }
  // The first piece: a string of at most eight bytes (exactly eight when a
  // jump led here), moved down to the start.
  StoreWord(to, e->tail >> (64 - 8 * Seglen(*e)));
}

}  // namespace lzw
}  // namespace ombrel
