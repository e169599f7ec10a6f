// Region segment information (T.88 7.4.1) and how regions meet the page
// (T.88 8.2).
#include <gtest/gtest.h>

#include "ombrel/jbig2.h"
#include "stream_builder.h"

using namespace jbig2_test;

TEST(JBig2RegionSegment, ParsesAndWritesTheInformationField) {
  DJBig2GenericRegion region;
  Bytes d;
  PutU32(&d, 399);
  PutU32(&d, 0x01020304);
  PutU32(&d, 17);
  // As a signed value this would be -16; the field must come back unchanged as unsigned. The four
  // words and the flags byte make 17 bytes.
  PutU32(&d, 0xFFFFFFF0);
  d.push_back(0x03);
  ASSERT_TRUE(region.data.Append(d.data(), d.size()));
  // The qualified name runs the shared region step alone, not a decode of the generic region's own
  // content.
  ASSERT_EQ(region.DJBig2RegionSegment::Decode(nullptr), 0);
  EXPECT_EQ(region.regionWidth, 399u);
  EXPECT_EQ(region.regionHeight, 0x01020304u);
  EXPECT_EQ(region.regionX, 17u);
  EXPECT_EQ(region.regionY, 0xFFFFFFF0u);
  EXPECT_EQ(region.regionFlags, 3);

  DJBig2HalftoneRegion written;
  written.regionWidth = 399;
  written.regionHeight = 0x01020304;
  written.regionX = 17;
  written.regionY = 0xFFFFFFF0;
  written.regionFlags = 3;
  ASSERT_EQ(written.DJBig2RegionSegment::Write(nullptr), 0);
  EXPECT_EQ(Bytes(written.data.data(), written.data.data() + written.data.size()), d);
}

TEST(JBig2RegionSegment, MissingBytesReadAsZero) {
  DJBig2TextRegion region;
  // The first four bytes give the width, 0x00000100 = 256. The lone 0xAB is the top byte of the
  // height, and its three absent bytes count as zero, giving 0xAB000000.
  const uint8_t five[5] = {0, 0, 1, 0, 0xAB};
  ASSERT_TRUE(region.data.Append(five, 5));
  region.DJBig2RegionSegment::Decode(nullptr);
  EXPECT_EQ(region.regionWidth, 256u);
  EXPECT_EQ(region.regionHeight, 0xAB000000u);
  EXPECT_EQ(region.regionX, 0u);
  EXPECT_EQ(region.regionFlags, 0);
}

TEST(JBig2RegionSegment, EveryRegionUsesItsOwnOperator) {
  // Page default XOR, overriding allowed or not: T.88 8.2 combines each
  // region with its own operator; only the invalid values 5-7 fall back.
  for (bool overridden : {false, true}) {
    DJBig2Page page;
    page.defaultOp = kJBig2ComposeXor;
    page.opOverridden = overridden;
    DJBig2GenericRegion region;
    for (uint8_t op = 0; op < 8; ++op) {
      // The five upper bits are set as noise: op 2 is stored as 0xFA and must still be read as 2.
      region.regionFlags = uint8_t(0xF8 | op);
      EXPECT_EQ(region.PageComposeOp(&page), op <= 4 ? int32_t{op} : int32_t{kJBig2ComposeXor}) << int(op);
    }
  }
}

TEST(JBig2RegionSegment, ComposeOntoPageWithTheOperator) {
  DJBig2Page page;
  page.image = new DJBig2Image;
  ASSERT_TRUE(page.image->Create(16, 2));
  page.image->Fill(1);
  DJBig2RefinementRegion region;
  region.bitmap = new DJBig2Image;
  ASSERT_TRUE(region.bitmap->Create(4, 1));
  region.bitmap->Fill(0);
  // The bitmap row is 0 1 0 0. Placed at x = 2, it turns page columns 2 to 5 into 0 1 0 0, so only
  // column 3 stays 1. With OR the row would remain all 1.
  region.bitmap->SetPixel(1, 0, 1);
  region.regionX = 2;
  region.regionY = 1;
  region.regionFlags = kJBig2ComposeReplace;
  region.ComposeOntoPage(&page);
  for (uint32_t x = 0; x < 16; ++x) {
    const int expected = (x >= 2 && x < 6) ? (x == 3) : 1;
    EXPECT_EQ(page.image->GetPixel(x, 1), expected) << x;
    EXPECT_EQ(page.image->GetPixel(x, 0), 1) << x;
  }
  // A location past the signed range is beyond the page, not a negative offset.
  region.regionX = 0xFFFFFFFE;
  // Row 0 is still all 1, so a wrap to x = -2 would show as zeros in columns 0 and 1.
  region.regionY = 0;
  region.ComposeOntoPage(&page);
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(page.image->GetPixel(x, 0), 1) << x;
  // Without an image or bitmap nothing happens.
  DJBig2Page empty;
  // The region keeps its bitmap here, so only the page side is absent; returning without a crash
  // is the whole check.
  region.ComposeOntoPage(&empty);
  region.ComposeOntoPage(nullptr);
}
