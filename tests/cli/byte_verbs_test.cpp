// The streaming decode verbs (flate, a85, ccitt) against independent
// decoders: for every case, read from a file and from a pipe, the bytes
// written, the messages on standard error (result lines and damage lines,
// word for word) and the exit status. zlib itself, Python's base64 and
// Pillow (libtiff) are the oracles for the bytes; the messages are the
// tool's own, pinned.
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
  bool sizeOnly = false;  // damaged data, PNG: only the output's size is known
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
      if (!c.sizeOnly) {
        EXPECT_TRUE(run.output == c.output);
      }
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
  const Bytes zeros = Join(Bytes(4000, 0), Head(noise, 999));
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

// Strips of the CCITT fixtures (400 x 300, 128 rows a strip) and their rows
// as Pillow decodes them through libtiff: in PBM (1 = black) and raw (1 =
// white, as the filter gives them).
struct Strip {
  Bytes coded, pbm, raw;
};
constexpr uint32_t kStripWidth = 400, kStripRows = 128, kStripRowBytes = kStripWidth / 8;

bool LoadStrip(const std::string& name, ombrel_test::TempDir& dir, Strip* strip) {
  const std::string fixtures = ombrel_test::FixturesDir();
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "path, coded, pbm = sys.argv[1:4]\n"
      "im = Image.open(path)\n"
      "start, size = im.tag_v2[273][0], im.tag_v2[279][0]\n"
      "open(coded, 'wb').write(open(path, 'rb').read()[start:start + size])\n"
      "im.crop((0, 0, 400, 128)).convert('1').save(pbm)\n";
  if (!ombrel_test::WriteFile(dir.Path("strip.py"), ombrel_test::ToBytes(script))) return false;
  const std::string command = std::string(ombrel_test::Python()) + " '" + dir.Path("strip.py") +
                              "' '" + fixtures + "/ccitt/" + name + ".tiff' '" +
                              dir.Path(name + ".strip") + "' '" + dir.Path(name + ".pbm") + "'";
  if (ombrel_test::RunCommand(command, Bytes(), nullptr) != 0) return false;
  if (!ombrel_test::ReadFile(dir.Path(name + ".strip"), &strip->coded) ||
      !ombrel_test::ReadFile(dir.Path(name + ".pbm"), &strip->pbm))
    return false;
  const std::string header = "P4\n400 128\n";
  if (strip->pbm.size() != header.size() + kStripRows * kStripRowBytes) return false;
  strip->raw.assign(strip->pbm.begin() + static_cast<long>(header.size()), strip->pbm.end());
  for (uint8_t& b : strip->raw) b = static_cast<uint8_t>(~b);
  return true;
}

Bytes Rows(const Bytes& raw, uint32_t rows) { return Head(raw, size_t{rows} * kStripRowBytes); }
Bytes Inverted(Bytes data) {
  for (uint8_t& b : data) b = static_cast<uint8_t>(~b);
  return data;
}
Bytes Pbm(const Bytes& raw, uint32_t rows) {
  return Join(ombrel_test::ToBytes("P4\n400 " + std::to_string(rows) + "\n"), Inverted(Rows(raw, rows)));
}

const std::string kCcittDamaged =
    "ombrel: warning: CCITTFaxDecode: the data are damaged; what could be decoded was written "
    "(result 0x42040017)\n";
std::string CcittDamage(uint64_t places, const std::string& first) {
  return "ombrel: warning: damaged data (" + std::to_string(places) + " place" +
         (places == 1 ? "" : "s") + "; first: CCITT " + first + ")\n";
}

// Group 4 and Group 3 (1-D with EOLs, 2-D) strips: the rows libtiff gives,
// raw, PNM and PNG, with --black-is-1; --rows as a limit and the words for
// fewer rows; cut and damaged data; the pixel ceiling.
TEST(CliByteVerbs, CcittDecodeAsLibtiffDecodes) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("ccitt/ccitt4.tiff", g4path);
  ombrel_test::TempDir dir;
  Strip g4, g3, g3twoD;
  if (!LoadStrip("ccitt4", dir, &g4) || !LoadStrip("ccitt3", dir, &g3) ||
      !LoadStrip("ccitt3_2d", dir, &g3twoD))
    OMBREL_MISSING("Pillow could not read the CCITT fixtures");
  const std::string g4args = "decode ccitt --k -1 --columns 400";
  const Bytes cut = Head(g4.coded, g4.coded.size() / 2);
  Bytes damaged = g4.coded;
  damaged[60] ^= 0xFF;
  const std::string tooLarge =
      "ombrel: CCITTFaxDecode failed: the image would pass 1000 pixels (is --columns right? "
      "--max-pixels raises the limit) (result 0x820503EA)\n";
  std::vector<VerbCase> cases = {
      {"Group 4", g4args, g4.coded, g4.raw, kOk, ""},
      {"Group 4, black is 1", g4args + " --black-is-1", g4.coded, Inverted(g4.raw), kOk, ""},
      {"Group 4 as PNM", g4args + " --format pnm", g4.coded, g4.pbm, kOk, ""},
      {"Group 4 as PNM, black is 1", g4args + " --black-is-1 --format pnm", g4.coded, g4.pbm, kOk,
       ""},
      {"Group 3 with EOLs", "decode ccitt --k 0 --eol --columns 400", g3.coded, g3.raw, kOk, ""},
      {"Group 3 2-D as PNM", "decode ccitt --k 2 --eol --columns 400 --format pnm", g3twoD.coded,
       g3twoD.pbm, kOk, ""},
      {"--rows keeps that many", g4args + " --rows 100", g4.coded, Rows(g4.raw, 100), kOk, ""},
      {"--rows as PNM", g4args + " --rows 100 --format pnm", g4.coded, Pbm(g4.raw, 100), kOk, ""},
      {"--rows, all there", g4args + " --rows 128", g4.coded, g4.raw, kOk, ""},
      {"--rows past the data", g4args + " --rows 300", g4.coded, g4.raw, kWarning,
       kCcittDamaged + CcittDamage(1, "at row 128: the data hold 128 of 300 rows")},
      {"--rows past the data, PNM", g4args + " --rows 300 --format pnm", g4.coded, g4.pbm,
       kWarning, kCcittDamaged + CcittDamage(1, "at row 128: the data hold 128 of 300 rows")},
      {"--rows past the data, PNG", g4args + " --rows 300 --format png", g4.coded, Bytes(333),
       kWarning, kCcittDamaged + CcittDamage(1, "at row 128: the data hold 128 of 300 rows"), true},
      {"cut in half", g4args, cut, Rows(g4.raw, 81), kOk, ""},
      {"cut in half, --rows", g4args + " --rows 128", cut, Rows(g4.raw, 81), kWarning,
       kCcittDamaged + CcittDamage(1, "at row 81: the data hold 81 of 128 rows")},
      {"damaged", g4args, damaged, Bytes(6050), kWarning,
       kCcittDamaged + CcittDamage(11, "at byte 64: invalid code"), true},
      // The damage after the rows kept still counts; fewer rows than asked
      // for is one place more.
      {"damaged, --rows 100 as PNM", g4args + " --rows 100 --format pnm", damaged, Bytes(5011),
       kWarning, kCcittDamaged + CcittDamage(11, "at byte 64: invalid code"), true},
      {"damaged, --rows 128", g4args + " --rows 128", damaged, Bytes(6050), kWarning,
       kCcittDamaged + CcittDamage(12, "at byte 64: invalid code"), true},
      {"no input", g4args, Bytes(), Bytes(), kOk, ""},
      {"no input, --rows", g4args + " --rows 10", Bytes(), Bytes(), kWarning,
       kCcittDamaged + CcittDamage(1, "at row 0: the data hold 0 of 10 rows")},
      {"past the pixel ceiling", g4args + " --max-pixels 1000", g4.coded, Bytes(), kFailure,
       tooLarge},
      {"--rows past the pixel ceiling", g4args + " --max-pixels 1000 --rows 128", g4.coded,
       Bytes(), kFailure, tooLarge},
  };
  ExpectCases(tool, cases);
}

}  // namespace
