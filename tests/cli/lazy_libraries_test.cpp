// The Release tool opens Little CMS and ISA-L only when a file needs them:
// starting, --version and a JBIG2 page load neither; Flate decoding loads
// ISA-L and a JPEG 2000 image with an ICC profile loads Little CMS, with
// the results they give when linked. Where a library cannot be loaded (here
// an unloadable file of its name comes first on the search path) the tool
// says so: Flate streams are inflated by zlib alone, exactly; a profiled
// image fails, and its output file is not made; an image without a profile
// is untouched. (The sanitizer builds link both as the library does.)
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

struct ToolRun {
  int status = -1;
  std::string err;
  Bytes out;
};

class LazyLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !OMBREL_TOOL_LOADS_LAZILY
    GTEST_SKIP() << "this build's tool links Little CMS and ISA-L at start";
#endif
  }
  std::string P(const std::string& name) const { return dir.Path(name); }
  // Runs `environment tool arguments`, the output in a file of the folder.
  ToolRun Tool(const std::string& tool, const std::string& environment, const std::string& arguments) {
    const std::string command = "cd '" + dir.Path("") + "' && " + environment + " '" + tool + "' " +
                                arguments + " < /dev/null > stdout.bin 2> stderr.txt";
    ToolRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Bytes err;
    ombrel_test::ReadFile(P("stderr.txt"), &err);
    run.err = ombrel_test::ToString(err);
    ombrel_test::ReadFile(P("stdout.bin"), &run.out);
    return run;
  }
  // A folder whose files of the two names cannot be loaded.
  std::string Unloadable() {
    const std::string folder = P("unloadable");
    EXPECT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    for (const char* name : {OMBREL_LCMS_SONAME, OMBREL_ISAL_SONAME})
      EXPECT_TRUE(ombrel_test::WriteFile(folder + "/" + name, Bytes{'n', 'o'}));
    return "LD_LIBRARY_PATH='" + folder + "'";
  }
  ombrel_test::TempDir dir;
};

bool Loaded(const ToolRun& run, const char* soname) {
  return run.err.find(std::string("file=") + soname) != std::string::npos;
}

// A zlib stream of some text, and the text.
Bytes Text() {
  Bytes text;
  for (int i = 0; i < 40000; ++i) text.push_back(static_cast<uint8_t>("lazy libraries\n"[i % 15]));
  return text;
}

}  // namespace

TEST_F(LazyLibrariesTest, EachIsLoadedWhenAFileNeedsIt) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap.jbig2", page);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/profiled-rgb-u16.jp2", profiled);
  const struct {
    std::string arguments;
    bool lcms, isal;
  } cases[] = {
      {"--version", false, false},
      {"decode jbig2 --format pnm '" + page + "'", false, false},
      {"decode jpx --format pnm '" + profiled + "'", true, false},
      {"encode flate text.bin text.z", false, false},
      {"decode flate text.z", false, bool(OMBREL_HAVE_ISAL)},
  };
  ASSERT_TRUE(ombrel_test::WriteFile(P("text.bin"), Text()));
  for (const auto& c : cases) {
    const ToolRun run = Tool(tool, "LD_DEBUG=files", c.arguments);
    ASSERT_EQ(run.status, 0) << c.arguments << "\n" << run.err;
    EXPECT_EQ(Loaded(run, OMBREL_LCMS_SONAME), c.lcms) << c.arguments;
    EXPECT_EQ(Loaded(run, OMBREL_ISAL_SONAME), c.isal) << c.arguments;
  }
  EXPECT_EQ(Tool(tool, "", "decode flate text.z").out, Text());
  // The profile (sRGB) keeps the colours of the 16-bit gradients the image
  // was made of: red 5461 x, green 9362 y, blue 3276 (x + y), 12 x 8.
  const ToolRun run = Tool(tool, "", "decode jpx --format pnm '" + profiled + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string header = "P6\n12 8\n255\n";
  ASSERT_EQ(run.out.size(), header.size() + 12 * 8 * 3);
  ASSERT_EQ(ombrel_test::ToString(Bytes(run.out.begin(), run.out.begin() + header.size())), header);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      const int made[3] = {x * 5461 & 0xFFFF, y * 9362 & 0xFFFF, (x + y) * 3276 & 0xFFFF};
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(run.out[header.size() + (y * 12 + x) * 3 + c], made[c] * 255.0 / 65535, 2.0)
            << x << "," << y << " channel " << c;
    }
}

TEST_F(LazyLibrariesTest, WithoutThemTheToolSaysSo) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/profiled-rgb-u16.jp2", profiled);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/layers5-res5.jp2", plain);
  ASSERT_TRUE(ombrel_test::WriteFile(P("text.bin"), Text()));
  ASSERT_EQ(Tool(tool, "", "encode flate text.bin text.z").status, 0);
  const std::string unloadable = Unloadable();
  const std::string noLcms = std::string("Little CMS (") + OMBREL_LCMS_SONAME + ") cannot be loaded";
  const std::string noIsal = std::string("ISA-L (") + OMBREL_ISAL_SONAME + ") cannot be loaded";
  const struct {
    std::string arguments;
    int status;
    std::string says;  // empty: nothing on standard error
  } cases[] = {
      {"decode flate text.z out.bin", 0, OMBREL_HAVE_ISAL ? noIsal : ""},
      {"decode jpx --format pnm '" + profiled + "' out.ppm", 1, noLcms},
      {"decode jpx --format pnm '" + plain + "' out.ppm", 0, ""},
  };
  for (const auto& c : cases) {
    std::remove(P("out.bin").c_str());
    std::remove(P("out.ppm").c_str());
    const ToolRun run = Tool(tool, unloadable, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    if (c.says.empty())
      EXPECT_EQ(run.err, "") << c.arguments;
    else
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << "\n" << run.err;
  }
  // Inflated by zlib alone, exactly; the failed image left no file.
  const ToolRun again = Tool(tool, unloadable, "decode flate text.z");
  EXPECT_EQ(again.out, Text());
  std::remove(P("out.ppm").c_str());
  const ToolRun failed = Tool(tool, unloadable, "decode jpx --format pnm '" + profiled + "' out.ppm");
  EXPECT_EQ(failed.status, 1);
  EXPECT_FALSE(ombrel_test::ReadFile(P("out.ppm"), nullptr));
}
