// BMPDecode: the output format of every depth and compression, bit-field
// scaling, the RLE escapes, and bounded decoding of hostile data.
#include <gtest/gtest.h>

#include <cstring>

#include "bmp/bmp_format.h"
#include "ombrel/bmp.h"
#include "test_support.h"

using ombrel_test::Bytes;

namespace {

constexpr uint8_t kUntouched = 0xEE;

struct Case {
  const char* name;
  uint32_t bitCount, width, height, compression;
  Bytes src;
  int32_t srcStride;
  std::vector<uint32_t> masks;  // empty: none
  Bytes expected;               // the whole output, untouched bytes as kUntouched
};

// Runs BMPDecode into a buffer of height x output stride bytes preset to
// kUntouched, and returns the output.
Bytes DecodeCase(const Case& c) {
  size_t size = ombrel::bmp::OutputStride(c.bitCount, c.width) * c.height;
  Bytes dst(size, kUntouched);
  int32_t result = BMPDecode(c.bitCount, c.width, c.height, c.src.data(), c.srcStride, dst.data(),
                             c.compression, c.masks.empty() ? nullptr : c.masks.data(),
                             c.src.size());
  EXPECT_EQ(result, 0) << c.name;
  return dst;
}

const uint8_t E = kUntouched;

TEST(BMPDecode, OutputOfEachFormat) {
  const Case cases[] = {
      {"1 bit copied", 1, 10, 1, 0, {0xA5, 0xC0, 0, 0}, 4, {}, {0xA5, 0xC0, E, E}},
      {"4 bits, odd width writes the pad index", 4, 3, 1, 0, {0x12, 0x30, 0, 0}, 4, {},
       {0x01, 0x02, 0x03, 0x00}},
      {"8 bits copied", 8, 3, 2, 0, {1, 2, 3, 0, 4, 5, 6, 0}, 4, {}, {1, 2, 3, E, 4, 5, 6, E}},
      {"16 bits, 5-5-5 defaults", 16, 2, 1, 0, {0xFF, 0x7F, 0x00, 0x00}, 4, {},
       {0xFF, 0xFF, 0xFF, 0x07, 0x07, 0x07, E, E}},
      {"16 bits, bit fields without masks use 5-5-5", 16, 1, 1, 3, {0x1F, 0x00, 0, 0}, 4, {},
       {0xFF, 0x07, 0x07, E}},
      {"16 bits, 5-6-5 masks", 16, 2, 1, 3, {0xFF, 0xFF, 0x1F, 0xF8}, 4, {0xF800, 0x07E0, 0x001F},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0xFF, E, E}},
      {"24 bits copied", 24, 1, 2, 0, {1, 2, 3, 0, 4, 5, 6, 0}, 4, {}, {1, 2, 3, E, 4, 5, 6, E}},
      {"32 bits drops the fourth byte", 32, 1, 1, 0, {0x10, 0x20, 0x30, 0x40}, 4, {},
       {0x10, 0x20, 0x30, E}},
      {"32 bits through masks", 32, 1, 1, 3, {0x33, 0x22, 0x11, 0x00}, 4,
       {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x33, 0x22, 0x11, E}},
      {"32 bits, bit fields with no masks read as 8-8-8", 32, 1, 1, 3, {0x33, 0x22, 0x11, 0x99}, 4,
       {}, {0x33, 0x22, 0x11, E}},
      {"negative source stride", 8, 1, 2, 0, {7, 0, 0, 0, 9, 0, 0, 0}, -4, {},
       {9, E, E, E, 7, E, E, E}},
  };
  for (const Case& c : cases) {
    Case run = c;
    const uint8_t* first = c.src.data();
    if (c.srcStride < 0) {
      // src points at the first stored row, which is the last in memory.
      Bytes out(c.expected.size(), kUntouched);
      ASSERT_EQ(BMPDecode(c.bitCount, c.width, c.height, first + 4, c.srcStride, out.data(),
                          c.compression, nullptr, c.src.size()),
                0);
      EXPECT_EQ(out, c.expected) << c.name;
      continue;
    }
    EXPECT_EQ(DecodeCase(run), c.expected) << c.name;
  }
}

TEST(BMPDecode, RleEscapes) {
  const Case cases[] = {
      {"RLE8 run, end of line, run", 8, 4, 2, 1, {0x03, 0x05, 0x00, 0x00, 0x02, 0x07, 0x00, 0x01},
       0, {}, {5, 5, 5, E, 7, 7, E, E}},
      {"RLE8 absolute run skips its pad byte", 8, 4, 1, 1,
       {0x00, 0x03, 0x0A, 0x0B, 0x0C, 0x00, 0x00, 0x01}, 0, {}, {0x0A, 0x0B, 0x0C, E}},
      {"RLE8 delta", 8, 4, 2, 1, {0x00, 0x02, 0x01, 0x01, 0x02, 0x09, 0x00, 0x01}, 0, {},
       {E, E, E, E, E, 9, 9, E}},
      {"RLE8 line that fills its row does not skip a row", 8, 4, 2, 1,
       {0x04, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01}, 0, {}, {1, 1, 1, 1, 2, E, E, E}},
      {"RLE4 absolute run ends at the escape after its two bytes", 4, 4, 1, 2,
       {0x00, 0x03, 0x12, 0x30, 0x00, 0x01, 0x05, 0x55}, 0, {}, {1, 2, 3, E}},
      {"RLE4 run alternates nibbles", 4, 5, 1, 2, {0x05, 0x12, 0x00, 0x01}, 0, {},
       {1, 2, 1, 2, 1, E, E, E}},
      {"RLE4 odd absolute run of 5 pads to 4 bytes", 4, 8, 1, 2,
       {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x02, 0x77, 0x00, 0x01}, 0, {},
       {1, 2, 3, 4, 5, 7, 7, E}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCase(c), c.expected) << c.name;
}

TEST(BMPDecode, UnhandledFormatsWriteNothing) {
  const uint32_t formats[][2] = {{2, 0}, {4, 1}, {8, 2}, {32, 1}, {0, 0}, {4, 3}};
  Bytes src(64, 0x11), dst(64, kUntouched);
  for (const auto& f : formats) {
    EXPECT_EQ(BMPDecode(f[0], 4, 2, src.data(), 4, dst.data(), f[1], nullptr), -1) << f[0];
  }
  EXPECT_EQ(BMPDecode(8, 4, 0, src.data(), 4, dst.data(), 0, nullptr), 0);
  EXPECT_EQ(dst, Bytes(64, kUntouched));
}

// The bounded form stops at the first incomplete row with the warning (the
// unbounded form trusts its source and has no end to see).
TEST(BMPDecode, ShortSourceStopsAtTheFirstIncompleteRow) {
  Bytes src = {1, 2, 3, 0, 4, 5};  // the second row lacks a byte
  Bytes dst(8, kUntouched);
  EXPECT_EQ(BMPDecode(8, 3, 2, src.data(), 4, dst.data(), 0, nullptr, src.size()), ombrel::kCodecWarning);
  EXPECT_EQ(dst, (Bytes{1, 2, 3, E, E, E, E, E}));
  EXPECT_EQ(BMPDecode(8, 3, 1, src.data(), 4, dst.data(), 0, nullptr, src.size()), 0);
}

// Hostile RLE: runs and deltas far outside the image, absolute runs cut
// short, no end-of-bitmap escape. Output must stay inside width x height,
// and nothing past the source is read (the sanitizer build checks reads).
TEST(BMPDecode, HostileRleStaysInsideTheImage) {
  const uint32_t width = 5, height = 3, stride = 8;
  Bytes edges[] = {
      {0xFF, 0x01, 0x00, 0x00, 0xFF, 0x02},                // runs past the row
      {0x00, 0x02, 0xFF, 0xFF, 0x05, 0x03},                // delta far away, then a run
      {0x00, 0x02, 0x04, 0x00, 0x09, 0x04},                // delta to the last column
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01},  // past the last row
      {0x00, 0xFF, 0x01, 0x02},                            // absolute run cut short
      {0x02, 0x06},                                        // no end of bitmap
  };
  std::vector<Bytes> inputs(std::begin(edges), std::end(edges));
  for (uint32_t seed = 1; seed <= 200; ++seed) inputs.push_back(ombrel_test::RandomBytes(64, seed));
  for (uint32_t compression : {1u, 2u}) {
    for (const Bytes& src : inputs) {
      Bytes heap(src);  // exact size, so the sanitizer sees an overread
      Bytes dst(stride * height + 16, kUntouched);
      const DSResult result = BMPDecode(compression == 1 ? 8 : 4, width, height, heap.data(), 0, dst.data(),
                                        compression, nullptr, heap.size());
      ASSERT_TRUE(result == 0 || result == ombrel::kCodecWarning) << result;
      for (size_t i = 0; i < dst.size(); ++i) {
        bool inImage = i < stride * height && i % stride < width;
        if (!inImage) {
          ASSERT_EQ(dst[i], kUntouched) << "byte " << i;
        }
      }
    }
  }
}

}  // namespace
