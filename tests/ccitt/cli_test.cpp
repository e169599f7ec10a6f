// `ombrel encode ccitt` / `ombrel decode ccitt` round trips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ccitt_helpers.h"

namespace {

using ombrel_test::Bytes;

TEST(CcittCommandLine, RoundTripsPbmAndRawRows) {
  OMBREL_REQUIRE_TOOL(tool);
  ccitt_test::Bitmap image = ccitt_test::Dithered(203, 64);
  const Bytes pbm = ccitt_test::WritePbm(image);
  const std::string t = "'" + tool + "'";
  for (const char* k : {"-1", "0", "3"}) {
    for (const char* flags : {"", " --eol", " --eol --byte-align --no-eob"}) {
      SCOPED_TRACE(std::string(k) + flags);
      Bytes coded, back, raw, coded2;
      std::string opts = std::string(" --k ") + k + flags;
      ASSERT_EQ(ombrel_test::RunCommand(t + " encode ccitt" + opts, pbm, &coded), 0);
      ASSERT_EQ(ombrel_test::RunCommand(t + " decode ccitt" + opts + " --columns 203 --rows 64 --format pnm",
                                        coded, &back), 0);
      EXPECT_TRUE(back == pbm);
      // Raw rows (1 = white) in and out.
      ASSERT_EQ(ombrel_test::RunCommand(t + " decode ccitt" + opts + " --columns 203 --rows 64", coded, &raw), 0);
      EXPECT_EQ(ccitt_test::MaskPadding(raw, 203), ccitt_test::MaskPadding(ccitt_test::Inverted(image.rows), 203));
      ASSERT_EQ(ombrel_test::RunCommand(t + " encode ccitt" + opts + " --columns 203 --rows 64", raw, &coded2), 0);
      EXPECT_TRUE(coded2 == coded);
    }
  }
  Bytes out;
  EXPECT_EQ(ombrel_test::RunCommand(t + " decode ccitt --columns 0 2>/dev/null", Bytes{1, 2}, &out), 2);
  EXPECT_EQ(ombrel_test::RunCommand(t + " encode ccitt --k 0 2>/dev/null", Bytes{1, 2}, &out), 2);
}

}  // namespace
