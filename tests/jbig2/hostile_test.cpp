// Inputs found by fuzzing, kept as regression tests: each must decode
// quickly and safely.
#include <gtest/gtest.h>

#include <vector>

#include "encoder_oracle.h"
#include "ombrel/jbig2.h"
#include "test_support.h"

using namespace jbig2_encoder_test;

namespace {

// A halftone region whose grid has no columns but claims 4 278 190 080 rows
// once made the rendering walk every row: seconds of work for a 910-byte
// file. A grid without cells draws nothing.
TEST(JBig2Hostile, HalftoneGridWithoutCellsDrawsNothing) {
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-halftone.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(file, 13, &segments));
  Bytes patched(file.begin(), file.begin() + 13);
  bool found = false;
  for (ParsedSegment& s : segments) {
    size_t header = patched.size();
    patched.insert(patched.end(), file.begin() + int64_t(header),
                   file.begin() + int64_t(header + s.headerSize));
    if (s.type == kJBig2ImmediateLosslessHalftoneRegion || s.type == kJBig2ImmediateHalftoneRegion) {
      ASSERT_GE(s.data.size(), 26u);
      for (int i = 0; i < 4; ++i) s.data[18 + i] = 0;                    // HGW
      const uint8_t rows[4] = {0xFF, 0x00, 0x00, 0x00};                   // HGH
      for (int i = 0; i < 4; ++i) s.data[22 + i] = rows[i];
      found = true;
    }
    patched.insert(patched.end(), s.data.begin(), s.data.end());
  }
  ASSERT_TRUE(found);
  ASSERT_EQ(patched.size(), file.size());

  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  ASSERT_GE(codec.PumpData(patched.data(), uint32_t(patched.size())), 0);
  ASSERT_EQ(codec.PreDecode(), 0);
  codec.DecodePage(0);
  const DJBig2Page* page = codec.GetContext()->FindPage(1);
  ASSERT_TRUE(page && page->image);
  DJBig2Image white;
  ASSERT_TRUE(white.Create(page->image->width, page->image->height));
  white.Fill(0);
  EXPECT_TRUE(SamePixels(*page->image, white));
}

}  // namespace
