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

// What the tool says about a page: fewer rows than --rows is the warning,
// exit 3 with the damage report; output past the pixel ceiling fails, exit
// 1, with a message that names the ceiling; at the ceiling exactly it works.
TEST(CcittCommandLine, ShortDataAndThePixelCeiling) {
  OMBREL_REQUIRE_TOOL(tool);
  ccitt_test::Bitmap image = ccitt_test::Dithered(203, 64);
  const std::string t = "'" + tool + "'";
  Bytes coded;
  ASSERT_EQ(ombrel_test::RunCommand(t + " encode ccitt --k -1", ccitt_test::WritePbm(image), &coded), 0);
  const Bytes half(coded.begin(), coded.begin() + coded.size() / 2);
  const struct {
    const char* name;
    const Bytes& input;
    std::string options;
    int status;
    const char* says;  // on standard error
  } cases[] = {
      {"whole", coded, "--rows 64", 0, ""},
      {"half, --rows", half, "--rows 64", 3, "first: CCITT at row "},
      {"half, no --rows", half, "", 0, ""},
      {"at the ceiling", coded, "--max-pixels 12992", 0, ""},
      {"past the ceiling", coded, "--max-pixels 12991", 1, "12991 pixels"},
      {"stated rows past it", coded, "--rows 64 --max-pixels 12991", 1, "12991 pixels"},
      {"a wrong width", coded, "--columns 99999 --max-pixels 1000000", 1, "1000000 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes errors;
    std::string columns = c.options.find("--columns") == std::string::npos ? " --columns 203 " : " ";
    const int status = ombrel_test::RunCommand(
        t + " decode ccitt --k -1" + columns + c.options + " 2>&1 >/dev/null", c.input, &errors);
    EXPECT_EQ(status, c.status) << ombrel_test::ToString(errors);
    EXPECT_NE(ombrel_test::ToString(errors).find(c.says), std::string::npos) << ombrel_test::ToString(errors);
    if (c.status == 0) {
      EXPECT_EQ(ombrel_test::ToString(errors), "");
    }
  }
  Bytes out;
  EXPECT_EQ(ombrel_test::RunCommand(t + " decode ccitt --max-pixels 0 2>/dev/null", coded, &out), 2);
}

// Byte-aligned rows are padded with 0 bits: an all-white row of 64 pixels is
// d9 a8, then the six EOLs of the RTC.
TEST(CcittCommandLine, AlignedRowsArePaddedWithZeros) {
  OMBREL_REQUIRE_TOOL(tool);
  Bytes coded;
  ASSERT_EQ(ombrel_test::RunCommand("'" + tool + "' encode ccitt --k 0 --byte-align --columns 64 --rows 4",
                                    Bytes(32, 0xFF), &coded),
            0);
  EXPECT_EQ(coded, (Bytes{0xD9, 0xA8, 0xD9, 0xA8, 0xD9, 0xA8, 0xD9, 0xA8, 0x00, 0x10, 0x01, 0x00, 0x10, 0x01,
                          0x00, 0x10, 0x01}));
}

}  // namespace
