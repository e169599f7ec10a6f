// Row conversions, against the formulas computed independently here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jpeg/row_convert.h"

namespace {

TEST(RowConvert, TwelveBitSamplesKeepTheirTopEightBits) {
  std::vector<int16_t> in = {0, 15, 16, 2048, 4095, 0x0FF0, 1234};
  std::vector<uint8_t> out(in.size());
  ombrel::NarrowTwelveBit(in.data(), out.data(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], (in[i] / 16) % 256) << i;
  // In place, as the decoder uses it.
  std::vector<int16_t> same = in;
  ombrel::NarrowTwelveBit(same.data(), reinterpret_cast<uint8_t*>(same.data()), same.size());
  EXPECT_EQ(0, std::memcmp(same.data(), out.data(), out.size()));
}

TEST(RowConvert, CmykPixelsBecomeThreeBytesScaledByBlack) {
  const uint8_t in[] = {255, 128, 0, 255, 200, 100, 50, 128, 10, 20, 30, 0, 255, 255, 255, 1};
  uint8_t out[12];
  ombrel::CmykToThreeBytes(in, out, 4);
  const uint8_t expected[] = {255, 128, 0, 100, 50, 25, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof expected));
}

TEST(RowConvert, ReversalWideningAndNarrowing) {
  uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
  ombrel::ReverseTriples(pixels, 2);
  const uint8_t reversed[] = {3, 2, 1, 6, 5, 4};
  EXPECT_EQ(0, std::memcmp(pixels, reversed, 6));

  uint8_t bytes[] = {0, 1, 128, 255};
  int16_t wide[4];
  ombrel::WidenBytes(bytes, wide, 4, 16);
  EXPECT_EQ(wide[2], 2048);
  EXPECT_EQ(wide[3], 4080);

  int16_t row[4];
  std::memcpy(row, bytes, 4);
  ombrel::WidenInPlace(row, 4);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], 128);
  EXPECT_EQ(row[3], 255);
  ombrel::NarrowInPlace(row, 4);
  EXPECT_EQ(0, std::memcmp(row, bytes, 4));
}

}  // namespace
