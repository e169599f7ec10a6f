// DSBitStream and ReverseBuffer.
#include <gtest/gtest.h>

#include <cstring>

#include "ccitt_helpers.h"

namespace {

using ombrel_test::Bytes;

TEST(BitStream, ReadsMostSignificantBitFirstAndStopsAtTheEnd) {
  uint8_t byte = 0xA5;
  DSBitStream s;
  s.SetBuffer(&byte, 1);
  uint32_t v = 0;
  EXPECT_EQ(s.ReadBits(v, 4), 4u);
  EXPECT_EQ(v, 0xAu);
  EXPECT_EQ(s.ReadBits(v, 8), 4u);
  EXPECT_EQ(v, 0x5u);
  EXPECT_EQ(s.ReadOneBit(), 0xFFFFFFFFu);
  EXPECT_EQ(s.PeakOneBit(), 0xFFFFFFFFu);
  EXPECT_EQ(s.IsEmpty(), 1);

  Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  s.SetBuffer(data.data(), 6);
  v = 7;
  EXPECT_EQ(s.ReadBits(v, 0), 0u);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(s.ReadOneBit(), 0u);
  EXPECT_EQ(s.PeakBits(v, 40), 32u);  // cut to 32, not moved
  EXPECT_EQ(v, 0x2468ACF1u);
  EXPECT_EQ(s.BitPosFromBegin(), 1u);
  EXPECT_EQ(s.ReadBits(v, 40), 32u);
  EXPECT_EQ(s.BitPosFromBegin(), 33u);
  EXPECT_EQ(s.SkipBits(100), 15u);
  EXPECT_EQ(s.IsEmpty(), 1);
}

TEST(BitStream, SkipsRunsOfEqualBits) {
  Bytes data = {0x00, 0x00, 0x10};
  DSBitStream s;
  s.SetBuffer(data.data(), 3);
  EXPECT_EQ(s.SkipSpecBits(0, 0xFFFFFFFFu), 19u);
  EXPECT_EQ(s.BytePos(), 2u);
  EXPECT_EQ(s.BitPos(), 3u);
  EXPECT_EQ(s.SkipSpecBits(1, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(s.SkipSpecBits(0, 2), 2u);  // the limit
  EXPECT_EQ(s.SkipSpecBits(0, 0xFFFFFFFFu), 2u);  // the end of the buffer
  EXPECT_EQ(s.IsEmpty(), 1);

  // Against a bit-by-bit count, from every start position and limit.
  Bytes mixed = {0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x0F, 0x81};
  for (uint32_t start = 0; start < mixed.size() * 8; ++start) {
    for (uint32_t limit : {1u, 5u, 9u, 17u, 0xFFFFFFFFu}) {
      for (int bit = 0; bit < 2; ++bit) {
        s.SetBuffer(mixed.data(), static_cast<uint32_t>(mixed.size()));
        s.SkipBits(start);
        uint32_t expected = 0;
        for (uint32_t p = start; p < mixed.size() * 8 && expected < limit; ++p, ++expected)
          if (((mixed[p / 8] >> (7 - p % 8)) & 1) != static_cast<uint32_t>(bit)) break;
        EXPECT_EQ(s.SkipSpecBits(bit, limit), expected) << start << " " << limit << " " << bit;
        EXPECT_EQ(s.BitPosFromBegin(), start + expected);
      }
    }
  }
}

TEST(BitStream, WritesWholeBytesAndOrsIntoPartialOnes) {
  for (uint8_t fill : {0x00, 0xFF}) {
    Bytes data(2, fill);
    DSBitStream s;
    s.SetBuffer(data.data(), 2);
    EXPECT_EQ(s.WriteBits(0x5, 3), 3u);
    EXPECT_EQ(s.WriteBits(0x1, 1), 1u);
    EXPECT_EQ(data[0], 0xB0);  // the first write stored the whole byte
  }
  Bytes data(2, 0);
  DSBitStream s;
  s.SetBuffer(data.data(), 2);
  s.WriteBits(0, 8);
  EXPECT_EQ(s.WriteBits(0xFFF, 12), 8u);  // only the leading 8 bits fit
  EXPECT_EQ(data[1], 0xFF);
  EXPECT_EQ(s.WriteBits(1, 1), 0u);
  EXPECT_EQ(s.WriteOneBit(1), 0u);

  Bytes zeroed(4, 0);
  s.SetBuffer(zeroed.data(), 4);
  s.SkipBits(3);
  EXPECT_EQ(s.WriteMultiBits(1, 20), 20u);
  EXPECT_EQ(zeroed, (Bytes{0x1F, 0xFF, 0xFE, 0x00}));
  EXPECT_EQ(s.BitPos(), 7u);
  EXPECT_EQ(s.WriteMultiBits(1, -1), 0u);
  EXPECT_EQ(s.WriteMultiBits(1, 100), 9u);
  EXPECT_EQ(zeroed, (Bytes{0x1F, 0xFF, 0xFF, 0xFF}));

  // Long runs of both bits, any start, against a bit-by-bit writer.
  for (uint32_t start = 0; start < 8; ++start) {
    for (int count : {31, 32, 45, 64, 71}) {
      Bytes got(12, 0), want(12, 0);
      s.SetBuffer(got.data(), 12);
      s.SkipBits(start);
      s.WriteMultiBits(1, count);
      s.WriteMultiBits(0, 3);
      s.WriteMultiBits(1, 2);
      DSBitStream w;
      w.SetBuffer(want.data(), 12);
      w.SkipBits(start);
      for (int i = 0; i < count; ++i) w.WriteOneBit(1);
      for (int i = 0; i < 3; ++i) w.WriteOneBit(0);
      for (int i = 0; i < 2; ++i) w.WriteOneBit(1);
      EXPECT_EQ(got, want) << start << " " << count;
      EXPECT_EQ(s - w, 0);
    }
  }
}

TEST(BitStream, SeeksInsideTheBufferOnly) {
  Bytes data(4, 0);
  DSBitStream s;
  s.SetBuffer(data.data(), 4);
  EXPECT_EQ(s.Seek(0, 0, 4), 0xFFFFFFFFu);  // the very end is refused
  EXPECT_EQ(s.Seek(2, 0, -1), 0u);
  EXPECT_EQ(s.BytePos(), 3u);
  EXPECT_EQ(s.Seek(1, -3, 0), 0u);
  EXPECT_EQ(s.BitPosFromBegin(), 21u);
  EXPECT_EQ(s.Seek(1, 0, -3), 0xFFFFFFFFu);  // before the start
  EXPECT_EQ(s.BitPosFromBegin(), 21u);
  EXPECT_EQ(s.Seek(7, 9, 1), 0u);  // unknown origins count from the start
  EXPECT_EQ(s.BitPosFromBegin(), 17u);
  s.AlignBitsMax();
  EXPECT_EQ(s.BitPosFromBegin(), 24u);
  s.AlignBitsMin();
  EXPECT_EQ(s.BitPosFromBegin(), 24u);

  DSBitStream a, b;
  a.SetBuffer(data.data(), 4);
  b = a;
  a.Seek(0, 1, 2);
  b.Seek(0, 5, 0);
  EXPECT_EQ(a - b, 12);
  EXPECT_EQ(b - a, -12);
}

TEST(BitStream, ReversesBitOrder) {
  Bytes in = {0x01, 0x02, 0xF0}, out(3);
  ReverseBuffer(out.data(), in.data(), 3);
  EXPECT_EQ(out, (Bytes{0x80, 0x40, 0x0F}));
  ReverseBuffer(out.data(), 3);
  EXPECT_EQ(out, in);
  ReverseBuffer(out.data(), 0);
  for (int v = 0; v < 256; ++v) {
    uint8_t b = static_cast<uint8_t>(v), r;
    ReverseBuffer(&r, &b, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ((r >> i) & 1, (v >> (7 - i)) & 1);
  }
}

}  // namespace
