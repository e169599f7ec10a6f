// Huffman coding of JBIG2: the standard tables against the codes T.88 B.5
// prints, value decoding of hand-written bit strings, code table segments
// (the B.2 example), the symbol ID table example of 7.4.3.1.7, and tables
// that hostile data can build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jbig2/coding/huffman.h"
#include "jbig2/decode/text_region_procedure.h"

using namespace ombrel::jbig2;

namespace {

// "0101 1" -> bytes, most significant bit first, zero padded; spaces ignored.
std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) bytes.push_back(0);
    if (c == '1') bytes.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return bytes;
}

std::string Code(uint32_t code, uint32_t length) {
  std::string s;
  for (uint32_t i = length; i-- > 0;) s += ((code >> i) & 1) ? '1' : '0';
  return s;
}

// The "Encoding" column of each table of T.88 B.5 (prefixes), in line order.
const std::vector<std::vector<std::string>> kPrintedCodes = {
    {"0", "10", "110", "111"},
    {"0", "10", "110", "1110", "11110", "111110", "111111"},
    {"11111110", "0", "10", "110", "1110", "11110", "11111111", "1111110", "111110"},
    {"0", "10", "110", "1110", "11110", "11111"},
    {"1111110", "0", "10", "110", "1110", "11110", "1111111", "111110"},
    {"11100", "1000", "1001", "1010", "11101", "11110", "1011", "00", "010", "011", "1100", "1101",
     "111110", "111111"},
    {"1000", "000", "1001", "11010", "11011", "1010", "1011", "11100", "11101", "1100", "001", "010",
     "011", "11110", "11111"},
    {"11111100", "111111100", "11111101", "111111101", "1111100", "1010", "00", "11010", "111010",
     "100", "111011", "1011", "1100", "11011", "11100", "111100", "1111101", "111101", "111111110",
     "111111111", "01"},
    {"11111100", "111111100", "11111101", "111111101", "1111100", "1010", "010", "011", "11010",
     "111010", "100", "111011", "1011", "1100", "11011", "11100", "111100", "1111101", "111101",
     "111111110", "111111111", "00"},
    {"1111010", "11111100", "1111011", "11000", "00", "11001", "110110", "1111100", "11111101", "01",
     "11010", "110111", "111000", "111001", "111010", "111011", "111100", "1111101", "11111110",
     "11111111", "10"},
    {"0", "10", "1100", "1101", "11100", "11101", "111100", "1111010", "1111011", "1111100",
     "1111101", "1111110", "1111111"},
    {"0", "10", "110", "11100", "11101", "111100", "1111010", "1111011", "1111100", "1111101",
     "1111110", "11111110", "11111111"},
    {"0", "100", "1100", "11100", "1101", "101", "111010", "111011", "111100", "111101", "111110",
     "1111110", "1111111"},
    {"100", "101", "0", "110", "111"},
    {"1111100", "111100", "11100", "1100", "100", "0", "101", "1101", "11101", "111101", "1111101",
     "1111110", "1111111"},
};

int32_t DecodeOne(const HuffmanTable& table, const std::string& bits, HuffmanResult* result) {
  std::vector<uint8_t> bytes = Bits(bits);
  BitReader reader(bytes.data(), bytes.size());
  int32_t value = 0x7EADBEEF;
  *result = table.Decode(reader, &value);
  return value;
}

}  // namespace

TEST(JBig2Huffman, StandardTablesAssignThePrintedCodesAndCoverContiguousRanges) {
  for (uint32_t number = 1; number <= 15; ++number) {
    SCOPED_TRACE("table B." + std::to_string(number));
    size_t count = 0;
    const HuffmanLine* lines = StandardTableLines(number, &count);
    ASSERT_NE(lines, nullptr);
    const std::vector<std::string>& printed = kPrintedCodes[number - 1];
    ASSERT_EQ(count, printed.size());
    std::vector<uint32_t> codes(count);
    ASSERT_TRUE(AssignPrefixCodes(lines, count, codes.data()));
    int64_t next = lines[0].rangeLow;
    const HuffmanLine* lower = nullptr;
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(Code(codes[i], lines[i].prefixLength), printed[i]) << "line " << i;
      switch (lines[i].kind) {
        case HuffmanLineKind::kNormal:  // VAL ranges follow each other without gaps
          EXPECT_EQ(lines[i].rangeLow, next) << "line " << i;
          next = int64_t{lines[i].rangeLow} + (int64_t{1} << lines[i].rangeLength);
          break;
        case HuffmanLineKind::kLowerRange:
          lower = &lines[i];
          EXPECT_EQ(lines[i].rangeLow, lines[0].rangeLow - 1);
          break;
        case HuffmanLineKind::kUpperRange:
          EXPECT_EQ(lines[i].rangeLow, next);
          break;
        case HuffmanLineKind::kOutOfBand:
          break;
      }
    }
    (void)lower;
    // The decoder (canonical, per length) agrees with B.3 word for word:
    // every line's code followed by a zero offset decodes to its RANGELOW.
    HuffmanTable table;
    ASSERT_TRUE(table.BuildStandard(number));
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      HuffmanResult result;
      const int32_t value = DecodeOne(
          table, Code(codes[i], lines[i].prefixLength) + std::string(lines[i].rangeLength, '0'),
          &result);
      if (lines[i].kind == HuffmanLineKind::kOutOfBand) {
        EXPECT_EQ(result, HuffmanResult::kOutOfBand);
      } else {
        EXPECT_EQ(result, HuffmanResult::kValue);
        EXPECT_EQ(value, lines[i].rangeLow);
      }
    }
  }
  HuffmanTable table;
  EXPECT_FALSE(table.BuildStandard(0));
  EXPECT_FALSE(table.BuildStandard(16));
}

TEST(JBig2Huffman, DecodesHandWrittenBitStrings) {
  struct Case {
    uint32_t table;
    const char* bits;
    HuffmanResult result;
    int32_t value;
  } cases[] = {
      {1, "0 0101", HuffmanResult::kValue, 5},
      {1, "10 00000001", HuffmanResult::kValue, 17},
      {1, "110 0000000000000011", HuffmanResult::kValue, 275},
      {1, "111 00000000000000000000000000000001", HuffmanResult::kValue, 65809},
      {2, "111111", HuffmanResult::kOutOfBand, 0},
      {2, "1110 111", HuffmanResult::kValue, 10},
      {2, "111110 00000000000000000000000000000000", HuffmanResult::kValue, 75},
      {3, "11111110 00000000", HuffmanResult::kValue, -256},
      {3, "11111111 00000000000000000000000000000010", HuffmanResult::kValue, -259},
      {3, "111110", HuffmanResult::kOutOfBand, 0},
      {6, "00 1111111", HuffmanResult::kValue, 127},
      {6, "1011 00000", HuffmanResult::kValue, -32},
      {6, "111110 00000000000000000000000000000000", HuffmanResult::kValue, -2049},
      {8, "01", HuffmanResult::kOutOfBand, 0},
      {8, "00 1", HuffmanResult::kValue, 1},
      {8, "1010", HuffmanResult::kValue, -1},
      {8, "111111100 1", HuffmanResult::kValue, -6},
      {11, "0", HuffmanResult::kValue, 1},
      {11, "1111111 00000000000000000000000000000000", HuffmanResult::kValue, 141},
      {14, "100", HuffmanResult::kValue, -2},
      {14, "111", HuffmanResult::kValue, 2},
      {15, "1111110 00000000000000000000000000000101", HuffmanResult::kValue, -30},
      {15, "11101 1", HuffmanResult::kValue, 4},
      // Running out of bits, in the prefix and in the range bits.
      {6, "", HuffmanResult::kFailed, 0},
      {1, "110 0000", HuffmanResult::kFailed, 0},
      // 65808 + 0xFFFFFFFF lies outside the signed 32-bit range.
      {1, "111 11111111111111111111111111111111", HuffmanResult::kFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("B.") + std::to_string(c.table) + " " + c.bits);
    HuffmanTable table;
    ASSERT_TRUE(table.BuildStandard(c.table));
    HuffmanResult result;
    const int32_t value = DecodeOne(table, c.bits, &result);
    EXPECT_EQ(result, c.result);
    if (c.result == HuffmanResult::kValue) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(JBig2Huffman, CodeTableSegmentOfTheB2ExampleDecodesAsTableB1) {
  // T.88 B.4 example: the coding of Table B.1 as a code table segment.
  const uint8_t segment[] = {0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                             0x01, 0x10, 0x49, 0x23, 0x81, 0x80};
  HuffmanTable custom, standard;
  ASSERT_TRUE(ParseCodeTable(segment, sizeof(segment), &custom));
  ASSERT_TRUE(standard.BuildStandard(1));
  EXPECT_FALSE(custom.HasOutOfBand());
  for (const char* bits : {"0 1111", "10 11111111", "110 1010101010101010",
                           "111 00000000000000000000000001111111", "11"}) {
    SCOPED_TRACE(bits);
    HuffmanResult a, b;
    const int32_t va = DecodeOne(custom, bits, &a);
    const int32_t vb = DecodeOne(standard, bits, &b);
    EXPECT_EQ(a, b);
    if (a == HuffmanResult::kValue) {
      EXPECT_EQ(va, vb);
    }
  }
}

TEST(JBig2Huffman, RefusesTablesHostileDataCanBuild) {
  // Three one-bit codes cannot be prefix-free.
  const HuffmanLine crowded[] = {{0, 1, 0, HuffmanLineKind::kNormal},
                                 {1, 1, 0, HuffmanLineKind::kNormal},
                                 {2, 1, 0, HuffmanLineKind::kNormal}};
  HuffmanTable table;
  EXPECT_FALSE(table.Build(crowded, 3));
  uint32_t codes[3];
  EXPECT_FALSE(AssignPrefixCodes(crowded, 3, codes));
  const HuffmanLine longPrefix[] = {{0, 33, 0, HuffmanLineKind::kNormal}};
  EXPECT_FALSE(table.Build(longPrefix, 1));
  const HuffmanLine longRange[] = {{0, 1, 33, HuffmanLineKind::kNormal}};
  EXPECT_FALSE(table.Build(longRange, 1));
  // No codes at all: builds, decodes nothing.
  const HuffmanLine unused[] = {{0, 0, 0, HuffmanLineKind::kNormal}};
  ASSERT_TRUE(table.Build(unused, 1));
  HuffmanResult result;
  DecodeOne(table, "0000", &result);
  EXPECT_EQ(result, HuffmanResult::kFailed);

  struct Segment {
    const char* what;
    std::vector<uint8_t> bytes;
  } segments[] = {
      {"truncated header", {0x42, 0, 0, 0, 0, 0, 1}},
      {"lines cut short", {0x42, 0, 0, 0, 0, 0, 0x01, 0x01, 0x10, 0x49}},
      {"HTLOW above HTHIGH", {0x42, 0, 0, 0, 10, 0, 0, 0, 5, 0x49, 0x23, 0x81, 0x80}},
      // HTPS 8: prefix lengths up to 255.
      {"prefix length 200", {0x0E, 0, 0, 0, 0, 0, 0, 0, 1, 200, 0, 0, 0, 0}},
      // HTRS 8: range lengths up to 255.
      {"range length 64", {0x70, 0, 0, 0, 0, 0, 0, 0, 1, 0xA0, 0x00, 0, 0, 0}},
  };
  for (const Segment& s : segments) {
    SCOPED_TRACE(s.what);
    EXPECT_FALSE(ParseCodeTable(s.bytes.data(), s.bytes.size(), &table));
  }
  // One value per line: a huge HTHIGH needs as many lines as the data holds.
  const std::vector<uint8_t> wide = {0x02, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0x55, 0x55};
  EXPECT_FALSE(ParseCodeTable(wide.data(), wide.size(), &table));
}

TEST(JBig2Huffman, SymbolIdTableOfTheTextRegionExample) {
  // T.88 7.4.3.1.7, example 1.
  const uint8_t bytes[] = {0x50, 0x03, 0x35, 0x32, 0x53, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x35, 0x0F,
                           0x8B, 0x30, 0x9E, 0xB8, 0x5F, 0x1D, 0xD2, 0x83, 0x00};
  const uint8_t lengths[32] = {0, 0, 0, 9, 6, 6, 6, 6, 3, 4, 4, 4, 4, 4, 4, 0,
                               7, 9, 8, 7, 5, 5, 5, 5, 5, 5, 3, 6, 7, 4, 7, 7};
  BitReader reader(bytes, sizeof(bytes));
  HuffmanTable table;
  ASSERT_TRUE(DecodeSymbolIdTable(reader, 32, &table));
  EXPECT_EQ(reader.BytePosition(), sizeof(bytes));
  // Every used symbol's code (assigned by B.3 from the lengths) decodes to it.
  HuffmanLine lines[32];
  for (int i = 0; i < 32; ++i) lines[i] = {i, lengths[i], 0, HuffmanLineKind::kNormal};
  uint32_t codes[32];
  ASSERT_TRUE(AssignPrefixCodes(lines, 32, codes));
  for (int i = 0; i < 32; ++i) {
    if (!lengths[i]) continue;
    HuffmanResult result;
    EXPECT_EQ(DecodeOne(table, Code(codes[i], lengths[i]), &result), i);
    EXPECT_EQ(result, HuffmanResult::kValue);
  }
  // The same data announcing fewer symbols: the first run (three zero
  // lengths) passes the end.
  BitReader shorter(bytes, sizeof(bytes));
  EXPECT_FALSE(DecodeSymbolIdTable(shorter, 2, &table));
  // Cut data.
  BitReader cut(bytes, 20);
  EXPECT_FALSE(DecodeSymbolIdTable(cut, 32, &table));
}
