// The 1-bit image and the growable storage of the JBIG2 code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "jbig2/model/image.h"
#include "ombrel/jbig2.h"

namespace {

// Fills every pixel byte, padding included, with random bits.
void Randomize(DJBig2Image* image, std::mt19937* random) {
  for (size_t i = 0; i < size_t{image->stride} * image->height; ++i)
    image->bits[i] = static_cast<uint8_t>((*random)());
}

// Pixel-by-pixel equality over the width (padding ignored).
::testing::AssertionResult SamePixels(const DJBig2Image& a, const DJBig2Image& b) {
  if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "sizes differ";
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
  return ::testing::AssertionSuccess();
}

// The padding bytes of a row past the packed length, which Compose must not touch.
std::vector<uint8_t> Padding(const DJBig2Image& image) {
  std::vector<uint8_t> bytes;
  const uint32_t packed = (image.width + 7) / 8;
  for (uint32_t y = 0; y < image.height; ++y)
    bytes.insert(bytes.end(), image.Row(y) + packed, image.Row(y) + image.stride);
  return bytes;
}

TEST(JBig2Image, CreateFillAndPixels) {
  DJBig2Image image;
  ASSERT_TRUE(image.Create(10, 3));
  EXPECT_EQ(image.stride, 4u);
  image.Fill(0);
  image.SetPixel(9, 2, 1);
  EXPECT_EQ(image.GetPixel(9, 2), 1);
  EXPECT_EQ(image.GetPixel(8, 2), 0);
  EXPECT_EQ(image.GetPixel(10, 2), 0);
  image.Fill(7);
  EXPECT_EQ(image.Row(1)[3], 0xFF);
  image.Invert();
  EXPECT_EQ(image.Row(2)[0], 0x00);
  EXPECT_EQ(image.Row(2)[3], 0x00);

  // Rows are multiples of four bytes: 33 pixels need 5 bytes, so 8.
  ASSERT_TRUE(image.Create(33, 1));
  EXPECT_EQ(image.stride, 8u);
  // Zero-sized images have no pixels and still succeed.
  ASSERT_TRUE(image.Create(0, 5));
  EXPECT_EQ(image.bits, nullptr);
  ASSERT_TRUE(image.Create(100, 0));
  EXPECT_EQ(image.bits, nullptr);
}

TEST(JBig2Image, PixelCeilingRefusesLargeImagesBeforeAllocating) {
  const uint64_t saved = JBig2PixelCeiling();
  EXPECT_EQ(saved, uint64_t{1} << 31);
  DJBig2Image image;
  // Widths near 2^32 would wrap a 32-bit stride; the product wraps 32 bits.
  EXPECT_FALSE(image.Create(0xFFFFFFFFu, 2));
  EXPECT_FALSE(image.Create(0x10000u, 0x10000u));
  EXPECT_EQ(image.bits, nullptr);
  EXPECT_EQ(image.width, 0u);
  SetJBig2PixelCeiling(100);
  EXPECT_TRUE(image.Create(10, 10));
  EXPECT_FALSE(image.Create(10, 11));
  EXPECT_EQ(image.width, 0u);
  SetJBig2PixelCeiling(saved);
  DJBig2Image* copy = image.Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width, 0u);
  delete copy;
}

TEST(JBig2Image, CopyKeepsSizeAndPixels) {
  std::mt19937 random(7);
  DJBig2Image image;
  ASSERT_TRUE(image.Create(45, 9));
  Randomize(&image, &random);
  DJBig2Image* copy = image.Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->stride, image.stride);
  EXPECT_EQ(std::memcmp(copy->bits, image.bits, size_t{image.stride} * image.height), 0);
  delete copy;
}

TEST(JBig2Image, ComposeEdgeCases) {
  DJBig2Image page, glyph;
  ASSERT_TRUE(page.Create(20, 4));
  ASSERT_TRUE(glyph.Create(8, 2));
  glyph.Fill(1);
  page.Fill(0);
  // At x = -5 only the three right-hand columns land, at 0..2.
  page.Compose(glyph, -5, 1, kJBig2ComposeOr);
  for (int x = 0; x < 20; ++x) {
    EXPECT_EQ(page.GetPixel(x, 0), 0) << x;
    EXPECT_EQ(page.GetPixel(x, 1), x < 3 ? 1 : 0) << x;
    EXPECT_EQ(page.GetPixel(x, 2), x < 3 ? 1 : 0) << x;
    EXPECT_EQ(page.GetPixel(x, 3), 0) << x;
  }
  DJBig2Image* before = page.Copy();
  ASSERT_NE(before, nullptr);
  // Operators outside 0..4 and rectangles outside the page change nothing.
  struct Case {
    int32_t x, y, width, height, sourceX, sourceY, op;
  } const cases[] = {
      {2, 0, 8, 2, 0, 0, 5},       {2, 0, 8, 2, 0, 0, -1},   {20, 0, 8, 2, 0, 0, 4},
      {0, 4, 8, 2, 0, 0, 4},       {-8, 0, 8, 2, 0, 0, 4},   {0, -2, 8, 2, 0, 0, 4},
      {0, 0, 8, 2, 8, 0, 4},       {0, 0, 8, 2, 0, 2, 4},    {0, 0, 0, 2, 0, 0, 4},
      {0, 0, 8, -1, 0, 0, 4},      {INT32_MIN, 0, 8, 2, 0, 0, 4},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, 4},
  };
  for (const Case& c : cases) {
    page.Compose(glyph, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY, c.op);
    EXPECT_TRUE(SamePixels(page, *before)) << c.x << "," << c.y << " op " << c.op;
  }
  delete before;
  // XNOR is destination XOR NOT source: black over white stays white.
  page.Fill(0);
  page.Compose(glyph, 4, 0, kJBig2ComposeXnor);
  EXPECT_EQ(page.GetPixel(4, 0), 0);
  EXPECT_EQ(page.GetPixel(3, 0), 0);
  glyph.Fill(0);
  page.Compose(glyph, 4, 0, kJBig2ComposeXnor);
  EXPECT_EQ(page.GetPixel(4, 0), 1);
  EXPECT_EQ(page.GetPixel(11, 1), 1);
  EXPECT_EQ(page.GetPixel(12, 1), 0);
}

// The byte-wise Compose against the per-pixel one on random images,
// rectangles and offsets, including negative and out-of-range ones.
TEST(JBig2Image, ComposeMatchesPlainComposition) {
  std::mt19937 random(2024);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 6000; ++round) {
    DJBig2Image dst, src;
    ASSERT_TRUE(dst.Create(pick(1, 100), pick(1, 40)));
    ASSERT_TRUE(src.Create(pick(1, 100), pick(1, 40)));
    Randomize(&dst, &random);
    Randomize(&src, &random);
    DJBig2Image* expected = dst.Copy();
    ASSERT_NE(expected, nullptr);
    const std::vector<uint8_t> padding = Padding(dst);
    const int32_t x = pick(-110, 110), y = pick(-45, 45);
    const int32_t width = pick(-2, 110), height = pick(-2, 45);
    const int32_t sourceX = round % 3 ? pick(0, 8) : pick(-20, 110);
    const int32_t sourceY = round % 3 ? pick(0, 3) : pick(-20, 45);
    const int32_t op = round % 5;
    dst.Compose(src, x, y, width, height, sourceX, sourceY, op);
    ombrel::jbig2::ComposePlain(*expected, src, x, y, width, height, sourceX, sourceY, op);
    ASSERT_TRUE(SamePixels(dst, *expected))
        << "dst " << dst.width << "x" << dst.height << " src " << src.width << "x" << src.height
        << " at (" << x << ", " << y << ") " << width << "x" << height << " from (" << sourceX
        << ", " << sourceY << ") op " << op;
    ASSERT_EQ(Padding(dst), padding);
    delete expected;
  }
}

TEST(JBig2Image, BoundingBox) {
  DJBig2Image image;
  ASSERT_TRUE(image.Create(30, 20));
  uint32_t box[4];
  image.Fill(0);
  image.BoundingBox(0, &box[0], &box[1], &box[2], &box[3]);
  EXPECT_EQ(std::vector<uint32_t>(box, box + 4), (std::vector<uint32_t>{0, 0, 30, 20}));
  // Stray padding bits are no pixels.
  image.Row(3)[3] = 0x03;
  image.BoundingBox(0, &box[0], &box[1], &box[2], &box[3]);
  EXPECT_EQ(std::vector<uint32_t>(box, box + 4), (std::vector<uint32_t>{0, 0, 30, 20}));
  image.SetPixel(5, 7, 1);
  image.BoundingBox(0, &box[0], &box[1], &box[2], &box[3]);
  EXPECT_EQ(std::vector<uint32_t>(box, box + 4), (std::vector<uint32_t>{5, 7, 6, 8}));
  image.SetPixel(29, 12, 1);
  image.SetPixel(2, 10, 1);
  image.BoundingBox(0, &box[0], &box[1], &box[2], &box[3]);
  EXPECT_EQ(std::vector<uint32_t>(box, box + 4), (std::vector<uint32_t>{2, 7, 30, 13}));
  // Background 1: the white pixels are the foreground.
  image.Fill(1);
  image.SetPixel(17, 0, 0);
  image.SetPixel(8, 19, 0);
  image.BoundingBox(1, &box[0], &box[1], &box[2], &box[3]);
  EXPECT_EQ(std::vector<uint32_t>(box, box + 4), (std::vector<uint32_t>{8, 0, 18, 20}));

  // Against a per-pixel search on random sparse images.
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    ASSERT_TRUE(image.Create(1 + random() % 70, 1 + random() % 30));
    const int background = round & 1;
    image.Fill(background);
    for (int n = random() % 4; n > 0; --n)
      image.SetPixel(random() % image.width, random() % image.height, !background);
    uint32_t want[4] = {image.width, image.height, 0, 0};
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x)
        if (image.GetPixel(x, y) != background) {
          want[0] = std::min(want[0], x);
          want[1] = std::min(want[1], y);
          want[2] = std::max(want[2], x + 1);
          want[3] = std::max(want[3], y + 1);
        }
    if (want[2] == 0) {
      want[0] = want[1] = 0;
      want[2] = image.width;
      want[3] = image.height;
    }
    image.BoundingBox(background, &box[0], &box[1], &box[2], &box[3]);
    ASSERT_EQ(std::vector<uint32_t>(box, box + 4), std::vector<uint32_t>(want, want + 4));
  }
}

TEST(JBig2Image, CompareRowsIgnoresPaddingAndRowsOutside) {
  DJBig2Image image;
  ASSERT_TRUE(image.Create(13, 3));
  image.Fill(0);
  image.Row(1)[1] = 0x07;  // padding bits only (pixels 8..12 are the top five)
  image.Row(1)[3] = 0xAA;
  EXPECT_TRUE(image.CompareRows(0, 1));
  image.SetPixel(12, 2, 1);
  EXPECT_FALSE(image.CompareRows(0, 2));
  EXPECT_TRUE(image.CompareRows(2, 2));
  EXPECT_FALSE(image.CompareRows(-1, 0));
  EXPECT_FALSE(image.CompareRows(0, 3));
  EXPECT_FALSE(image.CompareRows(-1, -1));
  ASSERT_TRUE(image.Create(16, 2));
  image.Fill(1);
  EXPECT_TRUE(image.CompareRows(0, 1));
  image.SetPixel(15, 1, 0);
  EXPECT_FALSE(image.CompareRows(0, 1));
}

TEST(JBig2Bytes, GrowthRules) {
  DJBig2Bytes bytes;
  ASSERT_TRUE(bytes.AppendByte(1));
  EXPECT_EQ(bytes.capacity(), 8192u);
  // Half the capacity more: 12288, then 18432.
  std::vector<uint8_t> block(9000, 0x5A);
  ASSERT_TRUE(bytes.Append(block.data(), 8192));
  EXPECT_EQ(bytes.capacity(), 12288u);
  ASSERT_TRUE(bytes.Append(block.data(), 5000));
  EXPECT_EQ(bytes.capacity(), 18432u);
  // When half is not enough: the size rounded up to a multiple of 4096.
  std::vector<uint8_t> big(40000, 0xA5);
  ASSERT_TRUE(bytes.Append(big.data(), big.size()));
  EXPECT_EQ(bytes.size(), 1u + 8192 + 5000 + 40000);
  EXPECT_EQ(bytes.capacity(), 53248u);
  EXPECT_EQ(bytes.data()[0], 1);
  EXPECT_EQ(bytes.data()[bytes.size() - 1], 0xA5);
  // A first growth beyond 8192 rounds the same way.
  DJBig2Bytes other;
  ASSERT_TRUE(other.Reserve(10000));
  EXPECT_EQ(other.capacity(), 12288u);
  EXPECT_TRUE(other.empty());
  // Sizes no memory can hold fail and change nothing.
  EXPECT_FALSE(bytes.Reserve(SIZE_MAX));
  EXPECT_FALSE(bytes.Reserve(SIZE_MAX - bytes.size() - 100));
  EXPECT_EQ(bytes.capacity(), 53248u);
}

TEST(JBig2Bytes, BigEndianConsumeTrimAndFree) {
  DJBig2Bytes bytes;
  ASSERT_TRUE(bytes.AppendU16(0x12345));
  ASSERT_TRUE(bytes.AppendU32(0xA1B2C3D4));
  ASSERT_EQ(bytes.size(), 6u);
  const uint8_t want[] = {0x23, 0x45, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::memcmp(bytes.data(), want, 6), 0);
  bytes.Consume(2);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(bytes.data()[0], 0xA1);
  bytes.Trim();
  EXPECT_EQ(bytes.capacity(), 4u);
  EXPECT_EQ(bytes.data()[3], 0xD4);
  bytes.Consume(10);
  EXPECT_TRUE(bytes.empty());
  bytes.Trim();
  EXPECT_EQ(bytes.capacity(), 0u);
  EXPECT_EQ(bytes.data(), nullptr);
  ASSERT_TRUE(bytes.AppendByte(9));
  bytes.Clear();
  EXPECT_EQ(bytes.capacity(), 8192u);
  bytes.Free();
  EXPECT_EQ(bytes.capacity(), 0u);
}

TEST(JBig2List, GrowthRules) {
  DJBig2List<uint32_t> list;
  ASSERT_TRUE(list.Append(1));
  ASSERT_TRUE(list.Reserve(8));
  ASSERT_TRUE(list.Reserve(30));  // 12 is too few: 30 rounded up to 32
  for (uint32_t i = 2; i <= 40; ++i) ASSERT_TRUE(list.Append(i));
  EXPECT_EQ(list.size(), 40u);
  EXPECT_EQ(list[39], 40u);
  EXPECT_FALSE(list.Reserve(SIZE_MAX));
}

}  // namespace
