// JPEG_Core decoding, compared with djpeg of the same library build (same
// IDCT and upsampling defaults) on the test fixtures and on images made
// by cjpeg at test time.
#include <gtest/gtest.h>

#include <cstring>

#include "jpeg/strip_reset.h"
#include "jpeg_helpers.h"

namespace ombrel_test {
namespace {

// Drops the bytes of every 16-bit big-endian sample to its top 8 of 12 bits.
Bytes NarrowDjpeg12(const Image& image) {
  Bytes out(image.pixels.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int sample = image.pixels[2 * i] << 8 | image.pixels[2 * i + 1];
    out[i] = static_cast<uint8_t>((sample >> 4) & 0xFF);
  }
  return out;
}

Bytes ReverseTriples(Bytes pixels) {
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

struct FixtureCase {
  const char* file;
  bool twelveBit;
};

class FixtureDecode : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureDecode, MatchesDjpeg) {
  OMBREL_REQUIRE_JPEG_TOOL("djpeg");
  std::string dir = FixturesDir();
  if (dir.empty()) OMBREL_MISSING("fixtures folder not found");
  Bytes jpeg = ReadFixture(dir + "/jpeg/" + GetParam().file);
  if (jpeg.empty()) OMBREL_MISSING(std::string("missing fixture ") + GetParam().file);
  Image expected;
  ASSERT_TRUE(Djpeg("", jpeg, &expected));
  Bytes want = GetParam().twelveBit ? NarrowDjpeg12(expected) : expected.pixels;

  // Decode(1, 0): all rows, R, G, B or gray, on an object left at 8 bits.
  MemoryCore core(jpeg, 1000);
  EXPECT_EQ(core.Decode(1, 0), ombrel::kImageSuccess);
  EXPECT_EQ(core.m_rowLengths.size(), expected.height);
  EXPECT_EQ(core.m_rowLengths.at(0), expected.width * expected.components);
  EXPECT_TRUE(core.m_rows == want);
  EXPECT_EQ(core.Bits(), GetParam().twelveBit ? 12u : 8u);

  // DecodeImage in the file's own family of output: B, G, R for colour.
  MemoryCore image(jpeg);
  JPEG_COLOR_SPACE space = expected.components == 3 ? JPEG_CS_RGB : JPEG_CS_GRAYSCALE;
  EXPECT_EQ(image.DecodeImage(nullptr, nullptr, space), ombrel::kImageSuccess);
  EXPECT_TRUE(image.m_rows == (expected.components == 3 ? ReverseTriples(want) : want));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDecode,
                         ::testing::Values(FixtureCase{"rgb24.jpg", false},
                                           FixtureCase{"grayscale_app14.jpg", false},
                                           FixtureCase{"odd-restart.jpg", false},
                                           FixtureCase{"12-bit.jpg", true}));

// Adobe CMYK and YCCK: Decode(1, 0) gives c*k/255, m*k/255, y*k/255 of the
// raw CMYK samples. djpeg renders the same samples with rounding, which ties
// the raw samples to an independent decoder.
TEST(JpegDecode, CmykAndYcckBecomeThreeBytesPerPixel) {
  OMBREL_REQUIRE_JPEG_TOOL("djpeg");
  for (const char* file : {"buggie-cmyk.jpg", "ycck-2111.jpg"}) {
    SCOPED_TRACE(file);
    std::string dir = FixturesDir();
    if (dir.empty()) OMBREL_MISSING("fixtures folder not found");
    Bytes jpeg = ReadFixture(dir + "/jpeg/" + file);
    if (jpeg.empty()) OMBREL_MISSING(std::string("missing fixture ") + file);

    MemoryCore raw(jpeg);
    ASSERT_EQ(raw.DecodeImage(nullptr, nullptr, JPEG_CS_CMYK), ombrel::kImageSuccess);
    MemoryCore three(jpeg);
    ASSERT_EQ(three.Decode(1, 0), ombrel::kImageSuccess);
    Image rendered;
    ASSERT_TRUE(Djpeg("", jpeg, &rendered));

    size_t pixels = raw.m_rows.size() / 4;
    ASSERT_EQ(three.m_rows.size(), pixels * 3);
    ASSERT_EQ(rendered.pixels.size(), pixels * 3);
    EXPECT_EQ(three.m_rowLengths.at(0), rendered.width * 3);
    size_t floorMismatch = 0, roundMismatch = 0;
    for (size_t p = 0; p < pixels; ++p) {
      int k = raw.m_rows[4 * p + 3];
      for (int c = 0; c < 3; ++c) {
        int s = raw.m_rows[4 * p + c];
        floorMismatch += three.m_rows[3 * p + c] != s * k / 255;
        roundMismatch += rendered.pixels[3 * p + c] != static_cast<int>(s * k / 255.0 + 0.5);
      }
    }
    EXPECT_EQ(floorMismatch, 0u);
    EXPECT_EQ(roundMismatch, 0u);
  }
}

TEST(JpegDecode, RowCountsDeliverStrips) {
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  // The row counts behave the same for every coding. Sequential Huffman data
  // gets the entropy reset after each call, which garbles data that does not
  // restart there; progressive and arithmetic data are left alone and so
  // decode exactly as in one call, as everything does in a build without
  // the reset.
  const bool withoutReset = ombrel::WhyNoEntropyStripReset() != nullptr;
  for (const char* options : {"-quality 80", "-quality 80 -progressive",
                              "-quality 80 -arithmetic", "-grayscale -quality 90"}) {
    SCOPED_TRACE(options);
    Bytes jpeg;
    ASSERT_TRUE(Cjpeg(options, TestPicture(24, 40, 3), &jpeg));
    Bytes whole;
    ASSERT_EQ(DecodeAll(jpeg, 1, &whole), ombrel::kImageSuccess);

    MemoryCore core(jpeg);
    EXPECT_EQ(core.Decode(1, 16), 0);
    EXPECT_EQ(core.m_rowLengths.size(), 16u);
    EXPECT_EQ(core.Decode(1, 16), 0);
    EXPECT_EQ(core.m_rowLengths.size(), 32u);
    EXPECT_EQ(core.Decode(1, 16), ombrel::kImageSuccess);
    EXPECT_EQ(core.m_rowLengths.size(), 40u);
    if (withoutReset || std::string(options).find("progressive") != std::string::npos ||
        std::string(options).find("arithmetic") != std::string::npos) {
      EXPECT_TRUE(core.m_rows == whole);
    }
  }
}

// Removes the restart interval segment and every RSTn marker of a JPEG.
Bytes StripRestarts(const Bytes& jpeg) {
  Bytes out;
  size_t i = 0;
  bool inScan = false;
  while (i < jpeg.size()) {
    if (!inScan) {
      if (jpeg[i] != 0xFF || i + 1 >= jpeg.size()) {
        out.push_back(jpeg[i++]);
        continue;
      }
      uint8_t marker = jpeg[i + 1];
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2);
        i += 2;
        continue;
      }
      size_t length = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
      if (marker != 0xDD) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
      i += 2 + length;
      inScan = marker == 0xDA;
      continue;
    }
    if (jpeg[i] == 0xFF && i + 1 < jpeg.size()) {
      uint8_t next = jpeg[i + 1];
      if (next >= 0xD0 && next <= 0xD7) {
        i += 2;  // an RSTn marker: dropped
        continue;
      }
      if (next != 0x00) inScan = false;  // the next marker ends the scan
      out.push_back(jpeg[i++]);
      out.push_back(jpeg[i++]);
      continue;
    }
    out.push_back(jpeg[i++]);
  }
  return out;
}

// Old-style strip data: each 16-row strip restarts byte-aligned with zero DC
// predictions but carries no markers. Decoding it strip by strip with the
// entropy reset gives what the marked original gives in one call.
TEST(JpegDecode, EntropyResetServesStripsWithoutMarkers) {
  if (const char* why = ombrel::WhyNoEntropyStripReset()) GTEST_SKIP() << why;
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  struct Case {
    const char* options;  // -restart counts MCU rows: 2 of 8 rows, 1 of 16 rows
    uint32_t components;
  };
  for (Case c : {Case{"-grayscale -quality 85 -restart 2", 1},
                 Case{"-quality 85 -sample 1x1 -restart 2", 3},
                 Case{"-quality 85 -sample 2x1 -restart 2", 3}}) {
    SCOPED_TRACE(c.options);
    Bytes marked;
    ASSERT_TRUE(Cjpeg(c.options, TestPicture(40, 64, c.components, 7), &marked));
    Bytes stripped = StripRestarts(marked);
    ASSERT_LT(stripped.size(), marked.size());

    Bytes expected;
    ASSERT_EQ(DecodeAll(marked, 1, &expected), ombrel::kImageSuccess);
    Bytes oneCall;
    DecodeAll(stripped, 1, &oneCall);
    EXPECT_FALSE(oneCall == expected) << "the stripped data should need the reset";

    MemoryCore core(stripped, 333);
    DSResult code = 0;
    int calls = 0;
    while (code == 0 && calls < 10) {
      code = core.Decode(1, 16);
      ++calls;
    }
    EXPECT_EQ(code, ombrel::kImageSuccess);
    EXPECT_EQ(calls, 5);  // four strips of 16 rows, then the end
    EXPECT_TRUE(core.m_rows == expected);
  }
}

TEST(JpegDecode, ConvertZeroKeepsTheFilesOwnComponents) {
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  Bytes color, gray;
  ASSERT_TRUE(Cjpeg("-quality 75", TestPicture(20, 12, 3), &color));
  ASSERT_TRUE(Cjpeg("-quality 75", TestPicture(20, 12, 1), &gray));

  // A YCbCr file gives its Y, Cb, Cr samples (it used to fail to start).
  MemoryCore unconverted(color);
  EXPECT_EQ(unconverted.Decode(0, 0), ombrel::kImageSuccess);
  EXPECT_EQ(unconverted.m_rowLengths.size(), 12u);
  EXPECT_EQ(unconverted.m_rows.size(), 20u * 12u * 3u);
  Bytes converted;
  ASSERT_EQ(DecodeAll(color, 1, &converted), ombrel::kImageSuccess);
  EXPECT_FALSE(unconverted.m_rows == converted);

  Bytes rows;
  uint32_t rowLength = 0;
  EXPECT_EQ(DecodeAll(gray, 0, &rows, &rowLength), ombrel::kImageSuccess);
  EXPECT_EQ(rowLength, 20u);
  EXPECT_EQ(rows.size(), 240u);

  // An RGB-coded file (no colour transform) comes out B, G, R.
  Bytes rgbFile;
  ASSERT_TRUE(Cjpeg("-quality 90 -rgb", TestPicture(20, 12, 3), &rgbFile));
  Bytes asRgb, asBgr;
  EXPECT_EQ(DecodeAll(rgbFile, 1, &asRgb), ombrel::kImageSuccess);
  EXPECT_EQ(DecodeAll(rgbFile, 0, &asBgr), ombrel::kImageSuccess);
  EXPECT_TRUE(asBgr == ReverseTriples(asRgb));
}

TEST(JpegDecode, MissingOrTruncatedData) {
  // No data at all: the header cannot be read.
  MemoryCore empty;
  uint32_t colour = 9, width = 9, height = 9;
  EXPECT_EQ(empty.ReadPageInfo(&colour, &width, &height), ombrel::kNoImage);
  EXPECT_EQ(empty.Decode(1, 0), ombrel::kNoImage);
  EXPECT_EQ(empty.m_fills, 2);  // once per header attempt, then the fake end
  EXPECT_EQ(empty.DecodeImage(nullptr, nullptr, JPEG_CS_RGB), ombrel::kNoImage);

  Bytes text = ToBytes("this is not a JPEG file at all");
  MemoryCore notJpeg(text);
  EXPECT_EQ(notJpeg.Decode(1, 0), ombrel::kNoImage);
  EXPECT_TRUE(notJpeg.m_rows.empty());

  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  Bytes jpeg;
  ASSERT_TRUE(Cjpeg("-quality 75", TestPicture(64, 64, 3), &jpeg));
  // Cut in the middle of the scan: the image still ends, with every row.
  Bytes cut(jpeg.begin(), jpeg.end() - 200);
  MemoryCore truncated(cut);
  EXPECT_EQ(truncated.ReadPageInfo(&colour, &width, &height), ombrel::kImageSuccess);
  EXPECT_EQ(colour, 1u);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 64u);
  // libjpeg warned (premature end, then the cut data segment): the rows
  // are all there, and the result says they come from damaged data.
  EXPECT_EQ(truncated.Decode(1, 0), ombrel::kCodecWarning);
  EXPECT_EQ(truncated.m_rowLengths.size(), 64u);
  EXPECT_GE(truncated.DamageCount(), 1u);
  MemoryCore whole(jpeg);
  EXPECT_EQ(whole.Decode(1, 0), ombrel::kImageSuccess);
  EXPECT_EQ(whole.DamageCount(), 0u);
}

// A paused decode belongs to its object: copies start idle, assignment and
// destruction release what the target held (ASan and the leak check see the
// rest).
TEST(JpegDecode, PausedDecodesAreOwnedByTheirObject) {
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  Bytes jpeg;
  ASSERT_TRUE(Cjpeg("-quality 75", TestPicture(24, 40, 3), &jpeg));
  MemoryCore core(jpeg);
  ASSERT_EQ(core.Decode(1, 16), 0);
  MemoryCore copy(core);
  copy.m_input.clear();  // nothing left for the copy to read
  EXPECT_EQ(copy.Decode(1, 0), ombrel::kNoImage);
  MemoryCore target(jpeg);
  ASSERT_EQ(target.Decode(1, 8), 0);
  target = copy;
  EXPECT_EQ(core.Decode(1, 0), ombrel::kImageSuccess);
  EXPECT_EQ(core.m_rowLengths.size(), 40u);
  MemoryCore* leftOpen = new MemoryCore(jpeg);
  ASSERT_EQ(leftOpen->Decode(1, 16), 0);
  delete leftOpen;
}

// Every allocation of a decode may fail: the result is a failure code or
// success, and nothing leaks (the test main checks).
TEST(JpegDecode, AllocationFailuresAreCaught) {
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  Bytes jpeg;
  ASSERT_TRUE(Cjpeg("-quality 75 -progressive", TestPicture(33, 17, 3), &jpeg));
  EXPECT_TRUE(SweepAllocationFailures(
      [&] { return MemoryCore(jpeg).Decode(1, 0); },
      [](DSResult code) {
        EXPECT_TRUE(code == ombrel::kNoImage || code == ombrel::kDecoderFailed ||
                    code == ombrel::kImageSuccess)
            << std::hex << code;
      },
      [](DSResult code) { EXPECT_EQ(code, ombrel::kImageSuccess); }));
}

}  // namespace
}  // namespace ombrel_test
