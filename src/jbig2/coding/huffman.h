// Huffman coding of the JBIG2 Huffman variants (T.88 Annex B): a bit reader
// over segment data, tables built from their lines by the code assignment of
// B.3, the value decoding of B.4 with out-of-band and range lines, the
// standard tables B.1-B.15 and the parsing of code table segments (B.2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// Reads bits most significant first from [data, data + size). Reading past
// the end fails and leaves the position unchanged.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool ReadBit(uint32_t* bit);
  // count 0..32 bits, first bit read is the most significant of *value.
  bool ReadBits(uint32_t count, uint32_t* value);
  // Skips the bits left in the current byte.
  void AlignToByte() {
    if (m_bit) {
      m_bit = 0;
      ++m_byte;
    }
  }
  // Offset of the byte holding the next bit.
  size_t BytePosition() const { return m_byte; }
  // Moves to the start of byte `position` (at most the size).
  bool SeekByte(size_t position);
  uint64_t BitsLeft() const { return (uint64_t{m_size} - m_byte) * 8 - m_bit; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_byte = 0;
  uint32_t m_bit = 0;  // bits of m_data[m_byte] already read
};

enum class HuffmanLineKind : uint8_t { kNormal, kLowerRange, kUpperRange, kOutOfBand };

// One table line: values RANGELOW .. RANGELOW + 2^RANGELEN - 1 (the lower
// range line counts downwards from RANGELOW) after a PREFLEN-bit prefix;
// PREFLEN 0 means the line has no code.
struct HuffmanLine {
  int32_t rangeLow;
  uint8_t prefixLength;
  uint8_t rangeLength;
  HuffmanLineKind kind;
};

// Longest prefix and range length accepted; longer lines make a table invalid.
constexpr uint32_t kMaxPrefixLength = 32;
constexpr uint32_t kMaxRangeLength = 32;

// T.88 B.3 word for word: codes[i] receives the code of line i (in its
// prefixLength low bits; 0 for lines without a code). False when a length
// is above kMaxPrefixLength or the lengths ask for more codes of a length
// than it has (the codes would not be prefix-free).
bool AssignPrefixCodes(const HuffmanLine* lines, size_t count, uint32_t* codes);

enum class HuffmanResult { kValue, kOutOfBand, kFailed };

class HuffmanTable {
 public:
  HuffmanTable() = default;
  HuffmanTable(const HuffmanTable&) = delete;
  HuffmanTable& operator=(const HuffmanTable&) = delete;

  // Builds the decoder from the lines (codes assigned as B.3 does). False
  // for an invalid table (see AssignPrefixCodes, range lengths above 32) or
  // out of memory.
  bool Build(const HuffmanLine* lines, size_t count);
  // Table B.<number>, 1..15.
  bool BuildStandard(uint32_t number);

  // Decodes one value (B.4). kFailed when the bits run out, match no code,
  // or the value lies outside the signed 32-bit range.
  HuffmanResult Decode(BitReader& reader, int32_t* value) const;

  bool HasOutOfBand() const { return m_hasOutOfBand; }
  bool Empty() const { return m_lines.empty(); }
  // Whether building failed for want of memory (not for a bad table); set
  // by Build, or by a reader of table lines that could not keep them.
  bool OutOfMemory() const { return m_outOfMemory; }
  void NoteOutOfMemory() { m_outOfMemory = true; }

 private:
  // Lines with a code, sorted by prefix length and then line order: the
  // codes of one length are consecutive (B.3), so a code of length n is
  // m_lines[m_offset[n] + code - m_firstCode[n]].
  DJBig2List<HuffmanLine> m_lines;
  uint64_t m_firstCode[kMaxPrefixLength + 1] = {};
  uint32_t m_count[kMaxPrefixLength + 1] = {};
  uint32_t m_offset[kMaxPrefixLength + 1] = {};
  uint32_t m_maxLength = 0;
  bool m_hasOutOfBand = false;
  bool m_outOfMemory = false;
};

// The lines of standard table B.<number> (1..15), in the order T.88 lists
// them: normal lines, lower range, upper range, out-of-band. Null for other
// numbers.
const HuffmanLine* StandardTableLines(uint32_t number, size_t* count);

// One Huffman table selection field of a segment header: the value
// `customValue` takes the next of the referred-to code table segments
// (advancing *nextCustom), any other value the standard table
// standard[selection] (0 where the value is not permitted).
bool SelectHuffmanTable(uint32_t selection, uint32_t customValue, const uint32_t* standard,
                        const DJBig2List<const DJBig2Segment*>& custom, size_t* nextCustom,
                        HuffmanTable* table);

// Parses the data of a code table segment (T.88 B.2, segment type 53).
// False for malformed or truncated data.
bool ParseCodeTable(const uint8_t* data, size_t size, HuffmanTable* table);

}  // namespace jbig2
}  // namespace ombrel
