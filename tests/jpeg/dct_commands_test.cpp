// The command line: encode a PPM, decode it as PNM in each mode, and the
// header information, with djpeg as the oracle of the decoded pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "jpeg_helpers.h"

namespace ombrel_test {
namespace {

TEST(DctCommands, EncodeDecodeAndInfo) {
  OMBREL_REQUIRE_TOOL(tool);
  TempDir dir;
  Image picture = TestPicture(45, 30, 3);
  ASSERT_TRUE(WriteFile(dir.Path("in.ppm"), MakePnm(picture)));
  Bytes out;
  std::string run = tool + " ";
  ASSERT_EQ(RunCommand(run + "encode dct --quality 85 " + dir.Path("in.ppm") + " " +
                           dir.Path("out.jpg"),
                       Bytes(), &out),
            0);
  Bytes jpeg;
  ASSERT_TRUE(ReadFile(dir.Path("out.jpg"), &jpeg));

  Bytes info;
  ASSERT_EQ(RunCommand(run + "info dct " + dir.Path("out.jpg"), Bytes(), &info), 0);
  EXPECT_EQ(ToString(info),
            "width: 45\nheight: 30\ncomponents: 3\nbits: 8\ncolour space: YCbCr\n");

  // Raw R, G, B rows from standard input; PNM in R, G, B order even where the
  // filter's rows are B, G, R.
  Bytes raw, viaColorSpace;
  ASSERT_EQ(RunCommand(run + "decode dct", jpeg, &raw), 0);
  ASSERT_EQ(RunCommand(run + "decode dct --colorspace rgb --format pnm", jpeg, &viaColorSpace), 0);
  Image decoded;
  ASSERT_TRUE(ParsePnm(viaColorSpace, &decoded));
  EXPECT_TRUE(decoded.pixels == raw);
  if (HaveOracle(JpegTool("djpeg"))) {
    Image reference;
    ASSERT_TRUE(Djpeg("", jpeg, &reference));
    EXPECT_TRUE(reference.pixels == raw);
  }

  // Failures: not a JPEG; a bad option. A YCbCr file in convert 0 mode
  // gives its Y, Cb, Cr samples (it used to fail).
  EXPECT_EQ(RunCommand(run + "decode dct 2>/dev/null", ToBytes("plain text"), &out), 1);
  EXPECT_EQ(RunCommand(run + "decode dct --convert 0 2>/dev/null", jpeg, &out), 0);
  EXPECT_EQ(out.size(), 45u * 30u * 3u);
  EXPECT_EQ(RunCommand(run + "decode dct --colorspace lab 2>/dev/null", jpeg, &out), 2);
}

}  // namespace
}  // namespace ombrel_test
