// The jpx commands of the tool: PNM in, PNM out, and the header report.
#include <cstdlib>

#include "test_support.h"

namespace ombrel_test {
namespace {

TEST(Jpeg2000Cli, PortableAnymapsRoundTripLosslessly) {
  OMBREL_REQUIRE_TOOL(tool);
  TempDir tmp;
  std::string t = "'" + tool + "'";
  Bytes ppm = ToBytes("P6\n5 3\n255\n"), pbm = ToBytes("P4\n11 2\n");
  for (int i = 0; i < 5 * 3 * 3; ++i) ppm.push_back(static_cast<uint8_t>(i * 17));
  for (uint8_t b : {0xA5, 0xC0, 0x3C, 0x20}) pbm.push_back(b);
  struct Case { const char* name; Bytes image; const char* extra; };
  for (const Case& k : {Case{"in.ppm", ppm, "--jp2"}, Case{"in.pbm", pbm, ""}}) {
    ASSERT_TRUE(WriteFile(tmp.Path(k.name), k.image));
    std::string coded = tmp.Path("coded"), back = tmp.Path("back.pnm");
    ASSERT_EQ(RunCommand(t + " encode jpx --percent 100 " + k.extra + " " + tmp.Path(k.name) + " " + coded, {}, nullptr), 0);
    ASSERT_EQ(RunCommand(t + " decode jpx --format pnm " + coded + " " + back, {}, nullptr), 0);
    // The tool writes PBM for bilevel images: same header, same bits.
    Bytes decoded;
    ASSERT_TRUE(ReadFile(back, &decoded));
    EXPECT_TRUE(decoded == k.image) << k.name;
  }
  Bytes info;
  ASSERT_EQ(RunCommand(t + " info jpx " + tmp.Path("coded"), {}, &info), 0);
  EXPECT_NE(ToString(info).find("width: 11\nheight: 2\ncomponents: 1\nbits per component: 1"), std::string::npos)
      << ToString(info);
  EXPECT_EQ(RunCommand(t + " decode jpx " + tmp.Path("in.ppm") + " /dev/null 2>/dev/null", {}, nullptr), 1);
}

}  // namespace
}  // namespace ombrel_test
