// Options and messages of the command line: help for every verb, named
// option values as words or numbers, invalid values as usage errors,
// case-insensitive names, result codes in hexadecimal, and LZW encoding with
// either early change (read back by qpdf).
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

struct ToolRun {
  int status;
  Bytes output;
  std::string errors;
};

class CliOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tool = ombrel_test::ToolPath();
    if (m_tool.empty()) return;
    // A small picture and page, and coded forms of them.
    Bytes ppm = ombrel_test::ToBytes("P6\n24 16\n255\n");
    Bytes pbm = ombrel_test::ToBytes("P4\n64 32\n");
    for (int i = 0; i < 24 * 16 * 3; ++i) ppm.push_back(static_cast<uint8_t>(i * 7));
    for (int i = 0; i < 8 * 32; ++i) pbm.push_back(static_cast<uint8_t>(i % 5 ? 0 : 0x3C));
    ASSERT_TRUE(ombrel_test::WriteFile(P("pic.ppm"), ppm));
    ASSERT_TRUE(ombrel_test::WriteFile(P("page.pbm"), pbm));
    ASSERT_TRUE(ombrel_test::WriteFile(P("junk"), ombrel_test::RandomBytes(300, 3)));
    ASSERT_EQ(Tool("encode dct pic.ppm pic.jpg").status, 0);
  }
  std::string P(const std::string& name) const { return m_dir.Path(name); }
  ToolRun Tool(const std::string& args, const Bytes& input = {}) const {
    ToolRun run;
    run.status = ombrel_test::RunCommand(
        "cd '" + m_dir.path() + "' && '" + m_tool + "' " + args + " 2>stderr", input, &run.output);
    Bytes errors;
    ombrel_test::ReadFile(P("stderr"), &errors);
    run.errors = ombrel_test::ToString(errors);
    return run;
  }
  std::string m_tool;
  ombrel_test::TempDir m_dir;
};

#define REQUIRE_TOOL_HERE() \
  if (m_tool.empty()) OMBREL_MISSING("the ombrel tool is not built (OMBREL_TOOL)")

TEST_F(CliOptions, HelpForEveryVerbExitsZero) {
  REQUIRE_TOOL_HERE();
  for (const char* args : {"--help", "decode --help", "encode --help", "info --help", "info -h",
                           "digest --help", "cipher --help", "pdf-password --help"}) {
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_FALSE(run.output.empty()) << args;
  }
  // Decode-only filters are named as such, not as missing from the build.
  const std::string encode = ombrel_test::ToString(Tool("encode --help").output);
  EXPECT_NE(encode.find("decode only: bmp jbig1"), std::string::npos) << encode;
  EXPECT_EQ(encode.find("not available in this build: bmp"), std::string::npos) << encode;
  const ToolRun refused = Tool("encode bmp pic.ppm");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("decode only"), std::string::npos) << refused.errors;
  // Named values are shown with their numbers; key lengths as bits.
  EXPECT_NE(encode.find("--mode generic|crop|symbols (0|1|2)"), std::string::npos) << encode;
  EXPECT_NE(encode.find("--early-change 0|1"), std::string::npos) << encode;
  const std::string decode = ombrel_test::ToString(Tool("decode --help").output);
  EXPECT_NE(decode.find("--colorspace gray|rgb|cmyk (1|2|4)"), std::string::npos) << decode;
  const std::string password = ombrel_test::ToString(Tool("pdf-password --help").output);
  EXPECT_NE(password.find("--key-length BITS"), std::string::npos) << password;
}

// A value the option does not take, or an option that does not apply to
// the input, is a usage error (exit 2) that names the option.
TEST_F(CliOptions, InvalidValuesAreUsageErrors) {
  REQUIRE_TOOL_HERE();
  const struct {
    const char* args;
    const char* names;
  } cases[] = {
      {"encode jpx --percent 0 pic.ppm", "--percent"},
      {"encode jpx --percent 101 pic.ppm", "--percent"},
      {"encode jbig2 --streaming --mode symbols page.pbm", "--mode symbols"},
      {"encode jbig2 --mode 7 page.pbm", "--mode"},
      {"encode jbig2 --mode fancy page.pbm", "--mode"},
      {"encode dct --width 24 pic.ppm", "--width"},
      {"encode jpx --components 3 pic.ppm", "--components"},
      {"encode ccitt --k -1 --columns 64 page.pbm", "--columns"},
      {"encode jbig2 --height 32 page.pbm", "--height"},
      {"decode dct --colorspace purple pic.jpg", "--colorspace"},
      {"decode jbig2 --format tiff junk", "--format"},
      {"encode lzw --early-change 2 junk", "--early-change"},
      {"cipher rc4 --key zz junk", "not hexadecimal"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.errors;
    EXPECT_NE(run.errors.find(c.names), std::string::npos) << c.args << "\n" << run.errors;
  }
}

// Words and their numbers, any case, give the same output; so do digest,
// cipher and filter names in any case.
TEST_F(CliOptions, NamesInAnyCaseAndNumbersAlike) {
  REQUIRE_TOOL_HERE();
  const std::vector<std::vector<const char*>> alike = {
      {"encode jbig2 --mode symbols page.pbm", "encode jbig2 --mode 2 page.pbm",
       "encode jbig2 --mode SYMBOLS page.pbm"},
      {"encode jbig2 page.pbm", "encode jbig2 --mode 0 page.pbm", "encode JBIG2Decode page.pbm"},
      {"decode dct --colorspace gray pic.jpg", "decode dct --colorspace 1 pic.jpg",
       "decode DCT --colorspace Gray pic.jpg"},
      {"digest md5 junk", "digest MD5 junk", "digest Md5 junk"},
      {"digest sha1 junk", "digest SHA1 junk"},
      {"cipher rc4 --key 0badc0de junk", "cipher RC4 --key 0BADC0DE junk"},
      {"encode a85 junk", "encode A85 junk", "encode ASCII85Decode junk"},
  };
  for (const auto& group : alike) {
    const ToolRun first = Tool(group[0]);
    ASSERT_EQ(first.status, 0) << group[0] << "\n" << first.errors;
    ASSERT_FALSE(first.output.empty()) << group[0];
    for (size_t i = 1; i < group.size(); ++i) {
      const ToolRun other = Tool(group[i]);
      EXPECT_EQ(other.status, 0) << group[i] << "\n" << other.errors;
      EXPECT_TRUE(other.output == first.output) << group[i];
    }
  }
}

// Every decoder's failure names its result code in hexadecimal.
TEST_F(CliOptions, FailuresGiveTheirResultCodeInHexadecimal) {
  REQUIRE_TOOL_HERE();
  static const std::regex hex("\\(result 0x[0-9A-F]{8}\\)");
  for (const char* args : {"decode jbig1 junk", "decode dct junk", "decode jpx junk",
                           "decode flate junk", "decode bmp junk", "info dct junk"}) {
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_TRUE(std::regex_search(run.errors, hex)) << args << "\n" << run.errors;
  }
}

// --early-change 0 widens the codes at the table sizes themselves: qpdf
// decodes the stream with /EarlyChange 0, and so do we; 1 is the default.
TEST_F(CliOptions, LzwEncodesWithEitherEarlyChange) {
  REQUIRE_TOOL_HERE();
  OMBREL_REQUIRE_PROGRAM("qpdf");
  Bytes text;
  const Bytes noise = ombrel_test::RandomBytes(90000, 8);
  for (uint8_t b : noise) text.push_back(static_cast<uint8_t>('a' + b % 9));
  const std::vector<Bytes> inputs = {Bytes(), ombrel_test::ToBytes("a"),
                                     ombrel_test::ToBytes("-----A---B"), Bytes(70000, 'x'),
                                     noise, text};
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(data.size());
    const ToolRun late = Tool("encode lzw --early-change 0", data);
    const ToolRun early = Tool("encode lzw --early-change 1", data);
    ASSERT_EQ(late.status, 0) << late.errors;
    ASSERT_EQ(early.status, 0) << early.errors;
    EXPECT_TRUE(early.output == Tool("encode lzw", data).output);
    if (data.size() > 1000) {
      EXPECT_FALSE(late.output == early.output);
    }
    for (const auto& coded : {std::make_pair(&late, 0), std::make_pair(&early, 1)}) {
      const std::string parms = " /DecodeParms << /EarlyChange " + std::to_string(coded.second) + " >>";
      ASSERT_TRUE(ombrel_test::WriteFile(
          P("s.pdf"), ombrel_test::PdfWithStream(coded.first->output, "/LZWDecode" + parms)));
      Bytes theirs;
      EXPECT_EQ(ombrel_test::RunCommand(
                    "qpdf --show-object=3 --filtered-stream-data '" + P("s.pdf") + "'", {}, &theirs),
                0);
      EXPECT_TRUE(theirs == data) << "qpdf, early change " << coded.second;
      const ToolRun ours =
          Tool("decode lzw --early-change " + std::to_string(coded.second), coded.first->output);
      EXPECT_EQ(ours.status, 0) << ours.errors;
      EXPECT_TRUE(ours.output == data) << "ours, early change " << coded.second;
    }
  }
}

}  // namespace
