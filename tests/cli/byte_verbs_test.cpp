// The streaming decode verbs (flate, a85) against independent decoders:
// for every case, read from a file and from a pipe, the bytes written, the
// messages on standard error (result lines and damage lines, word for word)
// and the exit status. zlib itself and Python's base64 are the oracles for
// the bytes; the messages are the tool's own, pinned.
#include <zlib.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

constexpr int kOk = 0, kFailure = 1, kWarning = 3;

struct Outcome {
  int status = -1;
  Bytes output;
  std::string errors;
};

// Runs `tool args` on the file `in`, given by name or through a pipe.
Outcome RunVerb(const std::string& tool, const std::string& args, const std::string& in,
                bool pipe, ombrel_test::TempDir& dir) {
  Outcome run;
  const std::string errors = dir.Path("errors");
  const std::string quoted = "'" + in + "'";
  const std::string command = (pipe ? "cat " + quoted + " | OMBREL_DEBUG= '" + tool + "' " + args
                                    : "OMBREL_DEBUG= '" + tool + "' " + args + " " + quoted) +
                              " 2>'" + errors + "'";
  run.status = ombrel_test::RunCommand(command, Bytes(), &run.output);
  Bytes text;
  ombrel_test::ReadFile(errors, &text);
  run.errors = ombrel_test::ToString(text);
  return run;
}

struct VerbCase {
  std::string what;
  std::string args;
  Bytes input;
  Bytes output;        // what the oracle decodes
  int status;
  std::string errors;  // standard error, exactly
};

void ExpectCases(const std::string& tool, const std::vector<VerbCase>& cases) {
  ombrel_test::TempDir dir;
  for (const VerbCase& c : cases) {
    const std::string in = dir.Path("in");
    ASSERT_TRUE(ombrel_test::WriteFile(in, c.input));
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(c.what + (pipe ? " (pipe)" : " (file)"));
      const Outcome run = RunVerb(tool, c.args, in, pipe, dir);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.errors, c.errors);
      EXPECT_EQ(run.output.size(), c.output.size());
      EXPECT_TRUE(run.output == c.output);
    }
  }
}

// zlib's inflate as a reader would run it: everything it gives before it
// stops, and where it stopped (total_in) with its answer.
struct Inflated {
  Bytes output;
  uLong stoppedAt = 0;
  int answer = Z_OK;
};
Inflated ZlibInflate(const Bytes& coded) {
  Inflated result;
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = const_cast<Bytef*>(coded.data());
  z.avail_in = static_cast<uInt>(coded.size());
  std::vector<uint8_t> area(1 << 16);
  do {
    z.next_out = area.data();
    z.avail_out = static_cast<uInt>(area.size());
    result.answer = inflate(&z, Z_NO_FLUSH);
    result.output.insert(result.output.end(), area.data(), z.next_out);
  } while (result.answer == Z_OK && z.avail_out == 0);
  result.stoppedAt = z.total_in;
  inflateEnd(&z);
  return result;
}

Bytes Deflate(const Bytes& plain, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes coded(size);
  EXPECT_EQ(compress2(coded.data(), &size, plain.data(), static_cast<uLong>(plain.size()), level),
            Z_OK);
  coded.resize(size);
  return coded;
}

Bytes Text(size_t size) {
  const Bytes noise = ombrel_test::RandomBytes(size, 11);
  Bytes text;
  const char* words[] = {"stream ", "endobj\n", "/Filter ", "0 0 R "};
  for (size_t i = 0; text.size() < size; ++i) {
    const std::string word = words[noise[i % size] % 4];
    text.insert(text.end(), word.begin(), word.end());
    if (noise[i % size] < 40) text.push_back(noise[(i * 7) % size]);
  }
  text.resize(size);
  return text;
}

Bytes Head(const Bytes& data, size_t n) { return Bytes(data.begin(), data.begin() + n); }
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kFlateWarning =
    "ombrel: warning: FlateDecode: the data are damaged after some output (the output is partial) "
    "(result 0x42050017)\n";
const std::string kFlateFailed =
    "ombrel: FlateDecode failed: the data are damaged or the codec failed (result 0x82050017)\n";

std::string FlateDamage(uLong at, const std::string& reason) {
  return "ombrel: warning: damaged data (1 place; first: Flate at byte " + std::to_string(at) +
         ": " + reason + ")\n";
}

// Whole, cut, damaged and refused zlib streams, with and without a PNG
// predictor: the bytes zlib gives, and the tool's words for how it ended.
TEST(CliByteVerbs, FlateDecodeAsZlibDecodes) {
  OMBREL_REQUIRE_TOOL(tool);
  const Bytes text = Text(400000), noise = ombrel_test::RandomBytes(200000, 4);
  const Bytes coded = Deflate(text);
  std::vector<VerbCase> cases;
  const auto add = [&](const std::string& what, const Bytes& input, int status,
                       const std::string& errors) {
    cases.push_back({what, "decode flate", input, ZlibInflate(input).output, status, errors});
  };
  add("whole", coded, kOk, "");
  add("stored blocks", Deflate(noise, 0), kOk, "");
  add("noise, level 1", Deflate(noise, 1), kOk, "");
  add("the empty stream", Deflate(Bytes()), kOk, "");
  add("data after the end", Join(coded, ombrel_test::ToBytes("trailing words")), kOk, "");
  add("no input", Bytes(), kFailure,
      kFlateFailed + FlateDamage(0, "the data end before the end of the compressed stream"));
  add("the header alone", Head(coded, 2), kFailure,
      kFlateFailed + FlateDamage(2, "the data end before the end of the compressed stream"));
  for (size_t cut : {coded.size() / 3, coded.size() - 4, coded.size() - 1}) {
    const Bytes input = Head(coded, cut);
    add("cut at " + std::to_string(cut), input, kWarning,
        kFlateWarning +
            FlateDamage(ZlibInflate(input).stoppedAt,
                        "the data end before the end of the compressed stream"));
  }
  Bytes badCheck = coded;
  badCheck.back() ^= 1;
  add("a wrong check value", badCheck, kWarning,
      kFlateWarning + FlateDamage(ZlibInflate(badCheck).stoppedAt, "incorrect data check"));
  Bytes flipped = coded;
  flipped[coded.size() / 2] ^= 0x55;
  const Inflated broken = ZlibInflate(flipped);
  ASSERT_EQ(broken.answer, Z_DATA_ERROR);
  // zlib's message for what it found there.
  z_stream probe{};
  inflateInit(&probe);
  std::vector<uint8_t> sink(text.size() + 1000);
  probe.next_in = flipped.data();
  probe.avail_in = static_cast<uInt>(flipped.size());
  probe.next_out = sink.data();
  probe.avail_out = static_cast<uInt>(sink.size());
  inflate(&probe, Z_NO_FLUSH);
  const std::string reason = probe.msg ? probe.msg : "";
  inflateEnd(&probe);
  add("damage in the middle", flipped, kWarning, kFlateWarning + FlateDamage(broken.stoppedAt, reason));
  // A stream made with a preset dictionary: refused, and not damage.
  z_stream withDictionary{};
  deflateInit(&withDictionary, 6);
  deflateSetDictionary(&withDictionary, reinterpret_cast<const Bytef*>("stream endobj"), 13);
  Bytes dictionaryCoded(compressBound(1000));
  withDictionary.next_in = const_cast<Bytef*>(text.data());
  withDictionary.avail_in = 1000;
  withDictionary.next_out = dictionaryCoded.data();
  withDictionary.avail_out = static_cast<uInt>(dictionaryCoded.size());
  deflate(&withDictionary, Z_FINISH);
  dictionaryCoded.resize(withDictionary.total_out);
  deflateEnd(&withDictionary);
  cases.push_back({"a preset dictionary", "decode flate", dictionaryCoded, Bytes(), kFailure,
                   kFlateFailed});

  // PNG rows (Sub, Up, Sub, ...) of 3 x 8-bit samples, 41 columns.
  const size_t rowBytes = 41 * 3;
  const Bytes samples = Head(noise, rowBytes * 50);
  Bytes png;
  for (size_t y = 0; y < 50; ++y) {
    const uint8_t type = y % 2 ? 2 : 1;
    png.push_back(type);
    for (size_t x = 0; x < rowBytes; ++x) {
      const uint8_t here = samples[y * rowBytes + x];
      const uint8_t before = type == 1 ? (x >= 3 ? samples[y * rowBytes + x - 3] : 0)
                                       : (y ? samples[(y - 1) * rowBytes + x] : 0);
      png.push_back(static_cast<uint8_t>(here - before));
    }
  }
  const std::string predicted = "decode flate --predictor 15 --colors 3 --columns 41";
  cases.push_back({"PNG rows", predicted, Deflate(png), samples, kOk, ""});
  // A short last row is given as it stands, and is damage.
  const Bytes shortRow = {1, 10, 20, 30, 5};
  Bytes lastShort = Head(samples, rowBytes * 50);
  for (size_t x = 0; x < 4; ++x)
    lastShort.push_back(static_cast<uint8_t>(shortRow[x + 1] + (x >= 3 ? lastShort[lastShort.size() - 3] : 0)));
  cases.push_back({"PNG rows, a short last row", predicted, Deflate(Join(png, shortRow)), lastShort,
                   kWarning,
                   kFlateWarning +
                       "ombrel: warning: damaged data (1 place; first: Predictor at row 50: short "
                       "last row)\n"});
  ExpectCases(tool, cases);
}

const char kBase85Cut[] =
    "ombrel: ASCII85Decode failed: the input ended too early (result 0x820203EA)\n";

// Base-85 text: the bytes Python's base64 decodes, and the tool's own rules
// at the edges (white space, 'z', the end marker inside a group, digits
// past 'u', values past 2^32, data without their end marker).
TEST(CliByteVerbs, Ascii85DecodeAsPythonDecodes) {
  OMBREL_REQUIRE_TOOL(tool);
  const char* python = ombrel_test::Python();
  if (!ombrel_test::HaveProgram(python)) OMBREL_MISSING("python3 not installed");
  const Bytes noise = ombrel_test::RandomBytes(300000, 6);
  const auto a85 = [&](const Bytes& data, const std::string& how) {
    Bytes text;
    EXPECT_EQ(ombrel_test::RunCommand(std::string(python) +
                                          " -c 'import sys, base64; sys.stdout.buffer.write("
                                          "base64.a85encode(sys.stdin.buffer.read()" + how + "))'",
                                      data, &text),
              0);
    return Join(text, ombrel_test::ToBytes("~>"));
  };
  Bytes zeros(4000, 0);
  zeros.insert(zeros.end(), noise.begin(), noise.begin() + 999);
  const Bytes lines = a85(noise, ", foldspaces=False, wrapcol=75");
  std::vector<VerbCase> cases = {
      {"lines of 75", "decode a85", lines, noise, kOk, ""},
      {"one line", "decode a85", a85(noise, ""), noise, kOk, ""},
      {"zero groups as 'z'", "decode a85", a85(zeros, ", wrapcol=64"), zeros, kOk, ""},
      {"nothing but the end", "decode a85", ombrel_test::ToBytes("~>"), Bytes(), kOk, ""},
      {"text after the end", "decode a85", ombrel_test::ToBytes("87cURD]i,\"Ebo80~>after"),
       ombrel_test::ToBytes("Hello World!"), kOk, ""},
      {"white space inside groups", "decode a85",
       ombrel_test::ToBytes("87c\nURD]i\r\n,\"E\tbo 80 \f~>"), ombrel_test::ToBytes("Hello World!"),
       kOk, ""},
      // A marker inside a group counts as 223 and what follows it as 0; the
      // end of the input fills a group with NUL characters (223 too).
      {"the end inside a group", "decode a85", ombrel_test::ToBytes("87cU~"),
       ombrel_test::ToBytes("Hem"), kOk, ""},
      {"digits past 'u', values past 2^32", "decode a85",
       ombrel_test::ToBytes("uuuuus8W-!z87cU{|~>"),
       {0x08, 0x78, 0x0E, 0xC4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x48, 0x65, 0x6C, 0x95},
       kOk, ""},
      {"no input", "decode a85", Bytes(), Bytes(), kFailure, kBase85Cut},
      {"no end marker", "decode a85", Head(lines, lines.size() - 2), noise, kFailure, kBase85Cut},
      {"cut in a group", "decode a85", ombrel_test::ToBytes("87cURD]i"),
       ombrel_test::ToBytes("Hello \x9E\xB1"), kFailure, kBase85Cut},
  };
  ExpectCases(tool, cases);
}

}  // namespace
