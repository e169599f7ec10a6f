// Huffman tables of T.88 Annex B: the bit reader, code assignment (B.3) and
// value decoding (B.4).
//
// The codes B.3 assigns are canonical: FIRSTCODE of each length follows from
// the counts of the shorter lengths, and the lines of one length take
// consecutive codes in line order. The decoder therefore keeps, per length,
// the first code, the count and where those lines start in a list sorted by
// length, and reads a code bit by bit until it falls inside a length's run.
#include "jbig2/coding/huffman.h"

namespace ombrel {
namespace jbig2 {

bool BitReader::ReadBit(uint32_t* bit) {
  if (m_byte >= m_size) return false;
  *bit = (m_data[m_byte] >> (7 - m_bit)) & 1;
  if (++m_bit == 8) {
    m_bit = 0;
    ++m_byte;
  }
  return true;
}

bool BitReader::ReadBits(uint32_t count, uint32_t* value) {
  if (count > 32 || count > BitsLeft()) return false;
  uint32_t result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bit = 0;
    ReadBit(&bit);
    result = (result << 1) | bit;
  }
  *value = result;
  return true;
}

bool BitReader::SeekByte(size_t position) {
  if (position > m_size) return false;
  m_byte = position;
  m_bit = 0;
  return true;
}

bool AssignPrefixCodes(const HuffmanLine* lines, size_t count, uint32_t* codes) {
  // 1. LENCOUNT histogram, LENMAX.
  uint64_t lenCount[kMaxPrefixLength + 1] = {};
  uint32_t lenMax = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t length = lines[i].prefixLength;
    if (length > kMaxPrefixLength) return false;
    ++lenCount[length];
    if (length > lenMax) lenMax = length;
  }
  for (size_t i = 0; i < count; ++i) codes[i] = 0;
  // 2-3. FIRSTCODE per length, codes in line order.
  uint64_t firstCode = 0;
  lenCount[0] = 0;
  for (uint32_t curLen = 1; curLen <= lenMax; ++curLen) {
    firstCode = (firstCode + lenCount[curLen - 1]) * 2;
    if (lenCount[curLen] && firstCode + lenCount[curLen] > (uint64_t{1} << curLen)) return false;
    uint64_t curCode = firstCode;
    for (size_t curTemp = 0; curTemp < count; ++curTemp) {
      if (lines[curTemp].prefixLength == curLen) codes[curTemp] = static_cast<uint32_t>(curCode++);
    }
  }
  return true;
}

bool HuffmanTable::Build(const HuffmanLine* lines, size_t count) {
  m_lines.Clear();
  m_maxLength = 0;
  m_hasOutOfBand = false;
  for (uint32_t n = 0; n <= kMaxPrefixLength; ++n) {
    m_firstCode[n] = 0;
    m_count[n] = 0;
    m_offset[n] = 0;
  }
  size_t coded = 0;
  for (size_t i = 0; i < count; ++i) {
    const HuffmanLine& line = lines[i];
    if (line.prefixLength > kMaxPrefixLength || line.rangeLength > kMaxRangeLength) return false;
    if (line.prefixLength == 0) continue;
    ++m_count[line.prefixLength];
    ++coded;
    if (line.prefixLength > m_maxLength) m_maxLength = line.prefixLength;
    if (line.kind == HuffmanLineKind::kOutOfBand) m_hasOutOfBand = true;
  }
  uint64_t firstCode = 0;
  uint32_t offset = 0;
  for (uint32_t length = 1; length <= m_maxLength; ++length) {
    firstCode = (firstCode + m_count[length - 1]) * 2;
    if (m_count[length] && firstCode + m_count[length] > (uint64_t{1} << length)) return false;
    m_firstCode[length] = firstCode;
    m_offset[length] = offset;
    offset += m_count[length];
  }
  if (!m_lines.Reserve(coded)) {
    m_outOfMemory = true;
    return false;
  }
  // Stable placement by length keeps line order inside each length.
  for (size_t i = 0; i < coded; ++i) m_lines.Append(HuffmanLine{});
  uint32_t next[kMaxPrefixLength + 1];
  for (uint32_t n = 0; n <= kMaxPrefixLength; ++n) next[n] = m_offset[n];
  for (size_t i = 0; i < count; ++i) {
    if (lines[i].prefixLength == 0) continue;
    m_lines[next[lines[i].prefixLength]++] = lines[i];
  }
  return true;
}

bool HuffmanTable::BuildStandard(uint32_t number) {
  size_t count = 0;
  const HuffmanLine* lines = StandardTableLines(number, &count);
  return lines && Build(lines, count);
}

HuffmanResult HuffmanTable::Decode(BitReader& reader, int32_t* value) const {
  uint64_t code = 0;
  for (uint32_t length = 1; length <= m_maxLength; ++length) {
    uint32_t bit = 0;
    if (!reader.ReadBit(&bit)) return HuffmanResult::kFailed;
    code = (code << 1) | bit;
    if (m_count[length] == 0 || code < m_firstCode[length] ||
        code - m_firstCode[length] >= m_count[length])
      continue;
    const HuffmanLine& line = m_lines[m_offset[length] + (code - m_firstCode[length])];
    if (line.kind == HuffmanLineKind::kOutOfBand) return HuffmanResult::kOutOfBand;
    uint32_t offset = 0;
    if (!reader.ReadBits(line.rangeLength, &offset)) return HuffmanResult::kFailed;
    const int64_t result = line.kind == HuffmanLineKind::kLowerRange
                               ? int64_t{line.rangeLow} - offset
                               : int64_t{line.rangeLow} + offset;
    if (result < INT32_MIN || result > INT32_MAX) return HuffmanResult::kFailed;
    *value = static_cast<int32_t>(result);
    return HuffmanResult::kValue;
  }
  return HuffmanResult::kFailed;
}

}  // namespace jbig2
}  // namespace ombrel
