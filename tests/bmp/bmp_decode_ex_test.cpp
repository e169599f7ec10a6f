// BMPDecodeEx: row placement, expansion, masks, RLE through stream windows
// with clipping, progress ticks, and the frame buffer's lock discipline.
#include <gtest/gtest.h>

#include <cstring>

#include "bmp/bmp_format.h"
#include "ombrel/bmp.h"
#include "damage_recorder.h"
#include "test_support.h"

using ombrel_test::Bytes;
using ombrel_test::ChunkedStream;
using ombrel_test::MemoryStream;

namespace {

class CountingCallback : public DCallback {
 public:
  int32_t Tick(uint32_t count) override {
    ++calls;
    total += count;
    return 1;  // not examined
  }
  int calls = 0;
  uint64_t total = 0;
};

// A frame buffer that refuses to lock one row.
class RefusingFrameBuffer : public DMemoryFrameBuffer {
 public:
  uint8_t* LockRow(int32_t row, int32_t mode, DBitsData* data, int64_t* status) override {
    if (row == refuse) return nullptr;
    return DMemoryFrameBuffer::LockRow(row, mode, data, status);
  }
  int32_t refuse = -1;
};

struct Frame {
  RefusingFrameBuffer fb;
  CountingCallback cb;
  Frame(uint32_t width, uint32_t height, uint32_t bpp) { EXPECT_EQ(fb.Create(width, height, bpp), 0); }
  Bytes Row(uint32_t row, uint32_t bytes) { return Bytes(fb.Row(row), fb.Row(row) + bytes); }
};

int32_t Decode(Frame& f, uint32_t bitCount, uint32_t width, uint32_t height, DSIO* in,
               int32_t stride, uint32_t compression = 0, const uint32_t* masks = nullptr,
               uint32_t options = 0, tagRGBQUAD* palette = nullptr) {
  int32_t result = BMPDecodeEx(bitCount, width, height, in, stride, &f.fb, compression, masks, f.cb,
                               options, palette);
  EXPECT_EQ(f.fb.m_locked, 0) << "a locked row was not released";
  return result;
}

TEST(BMPDecodeEx, RowsLandBottomUpOrTopDown) {
  Bytes stored = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0};  // three 8-bit rows of 2 pixels
  {
    Frame f(2, 3, 8);
    MemoryStream in(stored);
    ASSERT_EQ(Decode(f, 8, 2, 3, &in, 4), 0);
    EXPECT_EQ(f.Row(2, 2), (Bytes{1, 1}));
    EXPECT_EQ(f.Row(0, 2), (Bytes{3, 3}));
    EXPECT_EQ(f.cb.total, 3u);
    EXPECT_EQ(f.fb.m_prepareCalls, 1);
  }
  {
    Frame f(2, 3, 8);
    MemoryStream in(stored);  // positioned at the first stored row
    ASSERT_EQ(Decode(f, 8, 2, 3, &in, -4), 0);
    EXPECT_EQ(f.Row(0, 2), (Bytes{1, 1}));
    EXPECT_EQ(f.Row(1, 2), (Bytes{2, 2}));
    EXPECT_EQ(f.Row(2, 2), (Bytes{3, 3}));
  }
  {
    // A stream that starts elsewhere: rows are found from its position.
    Bytes shifted = {9, 9, 9};
    shifted.insert(shifted.end(), stored.begin(), stored.end());
    Frame f(2, 3, 8);
    MemoryStream in(shifted);
    in.Seek(DS_SEEK_SET, 3);
    ASSERT_EQ(Decode(f, 8, 2, 3, &in, 4), 0);
    EXPECT_EQ(f.Row(2, 2), (Bytes{1, 1}));
  }
}

TEST(BMPDecodeEx, PaletteExpansionWithAlpha) {
  tagRGBQUAD palette[256] = {};
  palette[5] = {1, 2, 3, 9};
  palette[1] = {0x10, 0x20, 0x30, 0};
  {
    Frame f(2, 1, 32);
    MemoryStream in(Bytes{5, 0, 0, 0});
    ASSERT_EQ(Decode(f, 8, 2, 1, &in, 4, 0, nullptr, 0x80000001, palette), 0);
    EXPECT_EQ(f.Row(0, 8), (Bytes{1, 2, 3, 0x80, 0, 0, 0, 0x80}));
  }
  {
    Frame f(3, 1, 32);  // 1 bit: 0b010 -> entries 0, 1, 0
    MemoryStream in(Bytes{0x40, 0, 0, 0});
    ASSERT_EQ(Decode(f, 1, 3, 1, &in, 4, 0, nullptr, 0x7F000001, palette), 0);
    EXPECT_EQ(f.Row(0, 12), (Bytes{0, 0, 0, 0x7F, 0x10, 0x20, 0x30, 0x7F, 0, 0, 0, 0x7F}));
  }
  {
    Frame f(3, 1, 32);  // 4 bits, odd width
    MemoryStream in(Bytes{0x15, 0x10, 0, 0});
    ASSERT_EQ(Decode(f, 4, 3, 1, &in, 4, 0, nullptr, 0xFF000001, palette), 0);
    EXPECT_EQ(f.Row(0, 12), (Bytes{0x10, 0x20, 0x30, 0xFF, 1, 2, 3, 0xFF, 0x10, 0x20, 0x30, 0xFF}));
  }
  {
    Frame f(1, 1, 32);  // 24 bits plus alpha
    MemoryStream in(Bytes{7, 8, 9, 0});
    ASSERT_EQ(Decode(f, 24, 1, 1, &in, 4, 0, nullptr, 0x40000001), 0);
    EXPECT_EQ(f.Row(0, 4), (Bytes{7, 8, 9, 0x40}));
  }
  {
    // Without the palette, or without bit 0, indices stay indices.
    Frame f(3, 1, 8);
    MemoryStream in(Bytes{0x15, 0x10, 0, 0});
    ASSERT_EQ(Decode(f, 4, 3, 1, &in, 4, 0, nullptr, 0xFF000001, nullptr), 0);
    EXPECT_EQ(f.Row(0, 3), (Bytes{1, 5, 1}));
  }
}

TEST(BMPDecodeEx, MaskScalingSpansTheFullRange) {
  const uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
  const uint32_t gapped[3] = {0x80000001, 0, 0};
  const uint32_t odd32[3] = {0x000003FF, 0x000FFC00, 0x3FF00000};  // 10-bit channels, reversed
  struct Case {
    const char* name;
    uint32_t bitCount, compression;
    const uint32_t* masks;
    uint32_t options, frameBits;
    Bytes src, expected;
  } cases[] = {
      {"5-5-5 defaults", 16, 0, nullptr, 0, 24, {0xFF, 0x7F, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0, 0, 0}},
      {"5-5-5, one step", 16, 0, nullptr, 0, 24, {0x21, 0x04, 0x00, 0x00}, {8, 8, 8, 0, 0, 0}},
      {"5-6-5", 16, 3, masks565, 0, 24, {0x1F, 0xF8, 0x20, 0x00}, {0xFF, 0, 0xFF, 0, 4, 0}},
      {"16 bits expanded keeps the alpha", 16, 0, nullptr, 0x22000001, 32, {0xFF, 0x7F, 0, 0},
       {0xFF, 0xFF, 0xFF, 0x22, 0, 0, 0, 0x22}},
      {"masks with gaps", 32, 3, gapped, 0, 32, {0x01, 0x00, 0x00, 0x80, 0x01, 0, 0, 0},
       {0, 0, 0xFF, 0xFF, 0, 0, 0x55, 0xFF}},
      {"32-bit masks wider than 8 bits", 32, 3, odd32, 0, 32,
       {0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, {0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF}},
  };
  for (const Case& c : cases) {
    Frame f(2, 1, c.frameBits);
    MemoryStream in(c.src);
    ASSERT_EQ(Decode(f, c.bitCount, 2, 1, &in, 4 * ((c.bitCount * 2 + 31) / 32), c.compression,
                     c.masks, c.options),
              0)
        << c.name;
    EXPECT_EQ(f.Row(0, c.expected.size()), c.expected) << c.name;
  }
}

TEST(BMPDecodeEx, ThirtyTwoBitRows) {
  Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint32_t standard[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  struct Case {
    uint32_t compression;
    const uint32_t* masks;
    uint32_t options;
    Bytes expected;
  } cases[] = {
      {0, nullptr, 0, {1, 2, 3, 0xFF, 5, 6, 7, 0xFF}},
      {0, nullptr, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
      {3, standard, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {3, nullptr, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    Frame f(2, 1, 32);
    MemoryStream in(stored);
    ASSERT_EQ(Decode(f, 32, 2, 1, &in, 8, c.compression, c.masks, c.options), 0);
    EXPECT_EQ(f.Row(0, 8), c.expected) << c.compression << " " << c.options;
  }
}

// Pixel data that end early are the warning, with a damage record at the
// first row missing (stored order); a frame buffer that refuses a row ends
// decoding quietly.
TEST(BMPDecodeEx, ShortDataIsTheWarningRefusedRowsEndQuietly) {
  Bytes stored = {1, 1, 0, 0, 2, 2, 0, 0, 3};  // the third row is cut short
  {
    ombrel_test::DamageRecorder damage;
    Frame f(2, 3, 8);
    MemoryStream in(stored);
    ASSERT_EQ(Decode(f, 8, 2, 3, &in, 4), ombrel::kCodecWarning);
    EXPECT_EQ(f.Row(0, 2), (Bytes{3, 0}));
    EXPECT_EQ(f.cb.total, 2u);
    const auto records = damage.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "BMP at row 2: pixel data cut short: 2 of 3 rows");
    EXPECT_EQ(records[0].severity, ombrel::DamageSeverity::kIncomplete);
  }
  {
    Frame f(2, 3, 32);  // the same through the scratch row
    MemoryStream in(stored);
    tagRGBQUAD palette[256] = {};
    palette[3] = {3, 3, 3, 0};
    ASSERT_EQ(Decode(f, 8, 2, 3, &in, 4, 0, nullptr, 0xFF000001, palette), ombrel::kCodecWarning);
    EXPECT_EQ(f.Row(0, 8), (Bytes{3, 3, 3, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(f.cb.total, 2u);
  }
  {
    // Whole rows, but too few of them; and RLE without its end.
    ombrel_test::DamageRecorder damage;
    Frame f(2, 3, 8);
    MemoryStream in(Bytes(stored.begin(), stored.begin() + 4));
    EXPECT_EQ(Decode(f, 8, 2, 3, &in, 4), ombrel::kCodecWarning);
    Frame g(2, 3, 8);
    MemoryStream rle(Bytes{0x02, 0x07, 0x00, 0x00});
    EXPECT_EQ(Decode(g, 8, 2, 3, &rle, 0, 1), ombrel::kCodecWarning);
    Frame h(2, 3, 8);
    MemoryStream ended(Bytes{0x02, 0x07, 0x00, 0x01});
    EXPECT_EQ(Decode(h, 8, 2, 3, &ended, 0, 1), 0);  // the end-of-bitmap code ends early, whole
    EXPECT_EQ(damage.Count(), 2u);
  }
  {
    Frame f(2, 3, 8);
    f.fb.refuse = 1;
    MemoryStream in(stored);
    ASSERT_EQ(Decode(f, 8, 2, 3, &in, 4), 0);
    EXPECT_EQ(f.cb.total, 1u);
    EXPECT_EQ(f.Row(1, 2), (Bytes{0, 0}));
  }
  {
    // A failing seek to the last stored row is the only code passed on.
    ombrel_test::FailingStream in(stored, ombrel_test::FailingStream::kSeek, 1, DS_E_SEEK);
    Frame f(2, 3, 8);
    EXPECT_EQ(Decode(f, 8, 2, 3, &in, -4), DS_E_SEEK);
  }
}

TEST(BMPDecodeEx, UnhandledFormatsAndFailedScratch) {
  MemoryStream in(Bytes(16, 0));
  Frame f(4, 2, 8);
  for (auto format : {std::pair<uint32_t, uint32_t>{2, 0}, {4, 1}, {8, 2}, {32, 2}}) {
    EXPECT_EQ(Decode(f, format.first, 4, 2, &in, 4, format.second), -1);
  }
  morvane::FailNthAllocation(1);
  EXPECT_EQ(Decode(f, 4, 4, 2, &in, 4), -1);
  morvane::FailNthAllocation(1);
  EXPECT_EQ(Decode(f, 16, 2, 2, &in, 4), -1);
  morvane::FailNthAllocation(0);
}

// RLE into 8-bit rows: runs clipped at the frame width, deltas, ticks.
TEST(BMPDecodeEx, RleRowsClippingAndTicks) {
  Bytes rle = {0x06, 0x01,              // run longer than the row, cut at width 4
               0x00, 0x00,              // end of line: row 1
               0x00, 0x03, 7, 8, 9, 0,  // absolute run with its pad byte
               0x00, 0x02, 0x01, 0x01,  // delta: column 4, row 0
               0x01, 0x05,              // right of the width: dropped
               0x00, 0x02, 0x00, 0x00,  // delta without rows
               0x00, 0x02, 0x00, 0x05,  // delta below row 0
               0x05, 0x06,              // dropped
               0x00, 0x00,              // end of line, still outside
               0x00, 0x01};
  Frame f(4, 3, 8);
  MemoryStream in(rle);
  ASSERT_EQ(Decode(f, 8, 4, 3, &in, 0, 1), 0);
  EXPECT_EQ(f.Row(2, 4), (Bytes{1, 1, 1, 1}));
  EXPECT_EQ(f.Row(1, 4), (Bytes{7, 8, 9, 0}));
  EXPECT_EQ(f.Row(0, 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(f.cb.total, 8u);  // ends of line 1 + 1, deltas 1 + 5
  EXPECT_EQ(f.cb.calls, 4);
}

TEST(BMPDecodeEx, RleAcrossWindowsMatchesOneWindow) {
  // RLE4 with runs, odd absolute runs, deltas, expanded through a palette.
  Bytes rle;
  for (int row = 0; row < 40; ++row) {
    rle.insert(rle.end(), {0x07, static_cast<uint8_t>(0x10 * (row % 16) + 3)});
    rle.insert(rle.end(), {0x00, 0x05, 0x12, 0x34, 0x50, 0x00});
    rle.insert(rle.end(), {0x00, 0x03, 0xAB, 0xC0});
    if (row % 7 == 3) rle.insert(rle.end(), {0x00, 0x02, 0x02, 0x01});
    rle.insert(rle.end(), {0x00, 0x00});
  }
  rle.insert(rle.end(), {0x00, 0x01});
  tagRGBQUAD palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0};

  Frame whole(18, 50, 32);
  MemoryStream in(rle);
  ASSERT_EQ(Decode(whole, 4, 18, 50, &in, 0, 2, nullptr, 0xFF000001, palette), 0);
  EXPECT_EQ(whole.Row(49, 8), (Bytes{0, 0, 0, 0xFF, 3, 6, 9, 0xFF}));
  for (uint32_t chunk : {1u, 2u, 3u, 7u}) {
    Frame pieces(18, 50, 32);
    ChunkedStream chunked(rle, chunk);
    ASSERT_EQ(Decode(pieces, 4, 18, 50, &chunked, 0, 2, nullptr, 0xFF000001, palette), 0);
    ASSERT_EQ(std::memcmp(pieces.fb.Pixels(), whole.fb.Pixels(), whole.fb.Stride() * 50), 0)
        << "chunk " << chunk;
    EXPECT_EQ(pieces.cb.total, whole.cb.total);
  }
}

TEST(BMPDecodeEx, HostileRleStaysInsideTheFrame) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    Bytes data = ombrel_test::RandomBytes(96, seed);
    for (uint32_t bitCount : {4u, 8u}) {
      Frame f(5, 4, 8);
      MemoryStream in(data);
      const DSResult result = Decode(f, bitCount, 9, 4, &in, 0, bitCount == 8 ? 1 : 2);  // wider than the frame
      ASSERT_TRUE(result == 0 || result == ombrel::kCodecWarning) << result;
    }
  }
  // A refused lock in the middle of RLE ends decoding.
  Frame f(4, 3, 8);
  f.fb.refuse = 1;
  MemoryStream in(Bytes{0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01});
  ASSERT_EQ(Decode(f, 8, 4, 3, &in, 0, 1), 0);
  EXPECT_EQ(f.Row(2, 2), (Bytes{1, 1}));
  EXPECT_EQ(f.Row(0, 2), (Bytes{0, 0}));
}

}  // namespace
