// Bits written most significant first, and values coded with the standard
// Huffman tables of T.88 Annex B, for tests that hand-write Huffman data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jbig2/coding/huffman.h"
#include "test_support.h"

namespace jbig2_test {

using ombrel::jbig2::AssignPrefixCodes;
using ombrel::jbig2::HuffmanLine;
using ombrel::jbig2::HuffmanLineKind;
using ombrel::jbig2::StandardTableLines;
using ombrel_test::Bytes;

class BitWriter {
 public:
  void Put(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
      if (m_bits % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
      ++m_bits;
    }
  }
  void Align() { m_bits = (m_bits + 7) / 8 * 8; }
  // Aligns to a byte, then appends whole bytes.
  void AppendBytes(const Bytes& more) {
    Align();
    bytes.insert(bytes.end(), more.begin(), more.end());
    m_bits = bytes.size() * 8;
  }
  void Value(uint32_t table, int32_t value) { Line(table, false, value); }
  void OutOfBand(uint32_t table) { Line(table, true, 0); }

  Bytes bytes;

 private:
  void Line(uint32_t table, bool oob, int32_t value) {
    size_t count = 0;
    const HuffmanLine* lines = StandardTableLines(table, &count);
    std::vector<uint32_t> codes(count);
    ASSERT_TRUE(AssignPrefixCodes(lines, count, codes.data()));
    for (size_t i = 0; i < count; ++i) {
      const HuffmanLine& l = lines[i];
      const int64_t v = value;
      const int64_t span = int64_t{1} << l.rangeLength;
      bool match = false;
      int64_t offset = 0;
      if (oob) {
        match = l.kind == HuffmanLineKind::kOutOfBand;
      } else if (l.kind == HuffmanLineKind::kLowerRange) {
        match = v <= l.rangeLow && v > l.rangeLow - span;
        offset = l.rangeLow - v;
      } else if (l.kind != HuffmanLineKind::kOutOfBand) {
        match = v >= l.rangeLow && v < l.rangeLow + span;
        offset = v - l.rangeLow;
      }
      if (!match || l.prefixLength == 0) continue;
      Put(codes[i], l.prefixLength);
      Put(uint32_t(offset), l.rangeLength);
      return;
    }
    FAIL() << "value " << value << " not in table B." << table;
  }
  size_t m_bits = 0;
};

}  // namespace jbig2_test
