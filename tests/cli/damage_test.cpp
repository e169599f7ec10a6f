// Damaged data on the command line: random bytes through the CCITT and LZW
// decoders end with the warning status and a count of the damaged places on
// standard error, which agrees with the decoders' own damage messages; intact
// data say nothing of damage.
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

constexpr int kExitWarning = 3;

struct ToolRun {
  int status;
  std::string errors;  // standard error
};

// Runs the tool on `input`, standard output discarded, standard error kept.
ToolRun RunTool(const std::string& tool, const std::string& args, const Bytes& input,
            bool debug = false) {
  Bytes errors;
  const std::string environment = debug ? "OMBREL_DEBUG=1 " : "OMBREL_DEBUG= ";
  const int status = ombrel_test::RunCommand(
      environment + "'" + tool + "' " + args + " 2>&1 >/dev/null", input, &errors);
  return {status, ombrel_test::ToString(errors)};
}

// The damage summary's count and first place; false when there is none.
bool DamageSummary(const std::string& errors, uint64_t* places, std::string* first) {
  static const std::regex summary(
      "ombrel: warning: damaged data \\(([0-9]+) places?; first: ([^\\n]*)\\)\\n");
  std::smatch match;
  if (!std::regex_search(errors, match, summary)) return false;
  *places = std::strtoull(match[1].str().c_str(), nullptr, 10);
  *first = match[2].str();
  return true;
}

// The messages the decoders sent, as the tool passes them on with
// OMBREL_DEBUG=1: each line that begins with the damage prefix.
std::vector<std::string> DamageMessages(const std::string& errors) {
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(start, end - start);
    if (line.compare(0, 8, "damage: ") == 0) messages.push_back(line.substr(8));
    start = end + 1;
  }
  return messages;
}

const char* const kDecoders[] = {
    "decode ccitt --k -1 --columns 1728",
    "decode ccitt --k 0 --columns 1728",
    "decode ccitt --k 4 --columns 1728 --eol",
    "decode lzw",
    "decode lzw --early-change 0",
};

TEST(CommandLineDamage, RandomBytesEndWithTheWarningAndTheirCount) {
  OMBREL_REQUIRE_TOOL(tool);
  const Bytes noise = ombrel_test::RandomBytes(3000, 20261223);
  for (const char* args : kDecoders) {
    SCOPED_TRACE(args);
    const ToolRun run = RunTool(tool, args, noise);
    EXPECT_EQ(run.status, kExitWarning) << run.errors;
    EXPECT_NE(run.errors.find("(result 0x42040017)"), std::string::npos) << run.errors;
    uint64_t places = 0;
    std::string first;
    if (!DamageSummary(run.errors, &places, &first)) {
      ADD_FAILURE() << "no damage summary on standard error: " << run.errors;
      continue;
    }
    EXPECT_GE(places, 1u);
    EXPECT_FALSE(first.empty());

    // The summary counts exactly the messages the decoder sent.
    const ToolRun debug = RunTool(tool, args, noise, true);
    EXPECT_EQ(debug.status, kExitWarning);
    const std::vector<std::string> messages = DamageMessages(debug.errors);
    EXPECT_EQ(messages.size(), places);
    if (!messages.empty()) {
      EXPECT_EQ(messages.front(), first);
    }
  }
}

TEST(CommandLineDamage, IntactDataSayNothingOfDamage) {
  OMBREL_REQUIRE_TOOL(tool);
  Bytes text = ombrel_test::RandomBytes(20000, 7);
  for (uint8_t& byte : text) byte = static_cast<uint8_t>('a' + byte % 5);
  Bytes page = ombrel_test::ToBytes("P4\n1728 40\n");
  for (size_t i = 0; i < 216 * 40; ++i) page.push_back(i % 216 < 20 && (i / 216) % 8 < 4 ? 0xF0 : 0);
  struct Case {
    const char* encode;
    const Bytes& input;
    const char* decode;
  };
  const Case cases[] = {
      {"encode ccitt --k -1", page, "decode ccitt --k -1 --columns 1728"},
      {"encode ccitt --k 0", page, "decode ccitt --k 0 --columns 1728"},
      {"encode lzw", text, "decode lzw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decode);
    Bytes coded;
    ASSERT_EQ(ombrel_test::RunCommand("'" + tool + "' " + c.encode, c.input, &coded), 0);
    const ToolRun run = RunTool(tool, c.decode, coded);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
  }
}

}  // namespace
