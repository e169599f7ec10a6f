// The decoder behind InflateBuff: ISA-L (where the build has it) with zlib
// judging what ISA-L does not finish, against zlib alone and against
// python3's zlib fed one byte at a time (which shows every byte inflate()
// makes before it fails). Hand-made streams: valid ones ISA-L must keep to
// itself, and damaged ones of every kind where the two decoders could part.
#include <zlib.h>

#include <cstdlib>

#include "flate/block_header.h"
#include "flate/inflate_codec.h"
#include "frame/stream_pump.h"
#include "ombrel/flate.h"
#include "ombrel/version.h"
#include "flate_helpers.h"
#include "test_support.h"

using flate_test::FromHex;
using namespace ombrel_test;

namespace {

// Deflate bits, least significant first; Huffman codes most significant
// bit first.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
  }
  void PutCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  void AlignToByte() {
    while (m_fill) PutBit(0);
  }
  void PutBytes(const Bytes& bytes) {
    AlignToByte();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  }
  Bytes Finish() {
    AlignToByte();
    return m_bytes;
  }

 private:
  void PutBit(uint32_t bit) {
    if (m_fill == 0) m_bytes.push_back(0);
    m_bytes.back() |= static_cast<uint8_t>(bit << m_fill);
    m_fill = (m_fill + 1) % 8;
  }
  Bytes m_bytes;
  int m_fill = 0;
};

// Canonical codes for the lengths (0: no code).
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int counts[16] = {};
  for (int length : lengths) ++counts[length];
  counts[0] = 0;
  uint32_t next[16] = {};
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = static_cast<uint32_t>(code);
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol]) codes[symbol] = next[lengths[symbol]]++;
  return codes;
}

// The fixed codes' literal/length symbol.
void PutFixed(BitWriter& bits, int symbol) {
  if (symbol < 144) bits.PutCode(0x30 + symbol, 8);
  else if (symbol < 256) bits.PutCode(0x190 + symbol - 144, 9);
  else if (symbol < 280) bits.PutCode(symbol - 256, 7);
  else bits.PutCode(0xC0 + symbol - 280, 8);
}

constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block: its header from the given code lengths (written with a
// complete code-length code unless `lengthCode` says otherwise, zero runs
// as repeats), then `symbols` as (literal/length symbol, distance symbol or
// -1), with no extra bits (lengths 3..10 and distances 1..4 only).
struct Dynamic {
  std::vector<int> literals;   // 257..288 lengths
  std::vector<int> distances;  // 1..32 lengths
  std::vector<std::pair<int, int>> symbols;
  std::vector<int> lengthCode;  // 19 lengths by symbol; empty: 13 of 4 bits, 6 of 5
  std::vector<std::pair<int, int>> header;  // code-length symbols and extra bits; empty: made
};

void PutDynamic(BitWriter& bits, const Dynamic& block, bool last) {
  bits.Put(last, 1);
  bits.Put(2, 2);
  bits.Put(static_cast<uint32_t>(block.literals.size() - 257), 5);
  bits.Put(static_cast<uint32_t>(block.distances.size() - 1), 5);
  bits.Put(15, 4);  // all 19 code-length lengths
  std::vector<int> lengthCode = block.lengthCode;
  if (lengthCode.empty())
    for (int symbol = 0; symbol < 19; ++symbol) lengthCode.push_back(symbol < 13 ? 4 : 5);
  for (int i = 0; i < 19; ++i) bits.Put(static_cast<uint32_t>(lengthCode[kOrder[i]]), 3);
  std::vector<std::pair<int, int>> header = block.header;
  if (header.empty()) {
    std::vector<int> all = block.literals;
    all.insert(all.end(), block.distances.begin(), block.distances.end());
    for (size_t i = 0; i < all.size();) {
      size_t run = 1;
      while (i + run < all.size() && all[i + run] == all[i]) ++run;
      if (all[i] == 0 && run >= 11) {
        run = std::min<size_t>(run, 138);
        header.push_back({18, static_cast<int>(run - 11)});
      } else if (all[i] == 0 && run >= 3) {
        run = std::min<size_t>(run, 10);
        header.push_back({17, static_cast<int>(run - 3)});
      } else {
        run = 1;
        header.push_back({all[i], 0});
      }
      i += run;
    }
  }
  const std::vector<uint32_t> cl = CanonicalCodes(lengthCode);
  for (const auto& [symbol, extra] : header) {
    bits.PutCode(cl[symbol], lengthCode[symbol]);
    if (symbol >= 16) bits.Put(static_cast<uint32_t>(extra), symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
  }
  const std::vector<uint32_t> lit = CanonicalCodes(block.literals);
  const std::vector<uint32_t> dist = CanonicalCodes(block.distances);
  for (const auto& [symbol, distance] : block.symbols) {
    bits.PutCode(lit[symbol], block.literals[symbol]);
    if (distance >= 0) bits.PutCode(dist[distance], block.distances[distance]);
  }
}

void PutStored(BitWriter& bits, const Bytes& data, bool last) {
  bits.Put(last, 1);
  bits.Put(0, 2);
  bits.AlignToByte();
  const uint32_t size = static_cast<uint32_t>(data.size());
  bits.Put(size, 16);
  bits.Put(~size & 0xffff, 16);
  bits.PutBytes(data);
}

// The zlib frame around deflate data, with the check value of `meant`.
Bytes Framed(const Bytes& deflate, const Bytes& meant, uint8_t method = 0x78, uint8_t flags = 0x9C) {
  Bytes stream(deflate.size() + 2);
  stream[0] = method;
  stream[1] = flags;
  std::copy(deflate.begin(), deflate.end(), stream.begin() + 2);
  const uint32_t check =
      static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), meant.data(), static_cast<uInt>(meant.size())));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(check >> shift));
  return stream;
}

// Literal lengths: 'a' and 'b' and the end of block, plus `extra`.
std::vector<int> Literals(std::initializer_list<std::pair<int, int>> lengths) {
  std::vector<int> literals(257, 0);
  for (const auto& [symbol, length] : lengths) {
    if (symbol >= static_cast<int>(literals.size())) literals.resize(symbol + 1, 0);
    literals[symbol] = length;
  }
  return literals;
}

struct Outcome {
  DSResult code;
  Bytes output;
  std::vector<uint32_t> writes;
};

Outcome InflateWith(OmbrelInflateEngine engine, const Bytes& stream, int32_t length) {
  OmbrelSetInflateEngine(engine);
  MemoryStream in(stream);
  RecordingStream out;
  const DSResult code = InflateBuff(&out, &in, length, 0);
  OmbrelSetInflateEngine(OmbrelInflateEngine::kDefault);
  return {code, out.Contents(), out.writes};
}

// What inflate() makes of the stream fed one byte at a time: the bytes it
// makes before it fails.
bool PythonInflate(const Bytes& stream, Bytes* output) {
  return RunCommand(std::string(Python()) +
                        " -c 'import sys, zlib\n"
                        "data = sys.stdin.buffer.read()\n"
                        "d = zlib.decompressobj()\n"
                        "out = bytearray()\n"
                        "for i in range(len(data)):\n"
                        "  try:\n"
                        "    out += d.decompress(data[i:i + 1])\n"
                        "  except zlib.error:\n"
                        "    break\n"
                        "  if d.eof:\n"
                        "    break\n"
                        "sys.stdout.buffer.write(bytes(out))'",
                    stream, output) == 0;
}

struct Case {
  std::string name;
  Bytes stream;
  DSResult code;
};

std::vector<Case> HandMadeStreams() {
  const DSResult warning = ombrel::kCodecWarning, failed = ombrel::kCodecFailed;
  std::vector<Case> cases;
  auto fixed = [](std::initializer_list<int> symbols, bool last = true) {
    BitWriter bits;
    bits.Put(last, 1);
    bits.Put(1, 2);
    for (int symbol : symbols) {
      if (symbol >= 1000) bits.PutCode(static_cast<uint32_t>(symbol - 1000), 5);  // distance
      else PutFixed(bits, symbol);
    }
    return bits;
  };
  {
    // "abc", then 6 bytes from 3 back: length symbol 260 (6), distance 2 (3).
    BitWriter bits = fixed({'a', 'b', 'c', 260, 1002, 256});
    cases.push_back({"fixed codes", Framed(bits.Finish(), ToBytes("abcabcabc")), 0});
  }
  {
    BitWriter bits = fixed({'a', 257, 1030, 256});
    cases.push_back({"distance symbol 30", Framed(bits.Finish(), ToBytes("aaaa")), warning});
  }
  {
    BitWriter bits = fixed({'a', 286, 1000, 256});
    cases.push_back({"length symbol 286", Framed(bits.Finish(), ToBytes("aaaa")), warning});
  }
  {
    BitWriter bits = fixed({'a', 257, 1001, 256});
    cases.push_back({"distance too far back", Framed(bits.Finish(), ToBytes("aaaa")), warning});
  }
  {
    BitWriter bits;
    bits.Put(1, 1);
    bits.Put(0, 2);
    bits.AlignToByte();
    bits.Put(5, 16);
    bits.Put(5, 16);
    bits.PutBytes(ToBytes("hello"));
    cases.push_back({"stored length without its complement", Framed(bits.Finish(), ToBytes("hello")), failed});
  }
  {
    BitWriter bits;
    bits.Put(1, 1);
    bits.Put(3, 2);
    cases.push_back({"block type 3", Framed(bits.Finish(), Bytes()), failed});
  }
  // Dynamic headers inflate() refuses, each with the check value of what
  // the block would give if its codes were taken as they stand.
  const Bytes aaa = ToBytes("aaa");
  const std::vector<std::pair<int, int>> aaaSymbols = {{'a', -1}, {'a', -1}, {'a', -1}, {256, -1}};
  auto dynamic = [&](const Dynamic& block, const Bytes& meant, const Bytes& before = Bytes()) {
    BitWriter bits;
    if (!before.empty()) PutStored(bits, before, false);
    PutDynamic(bits, block, true);
    Bytes all = before;
    all.insert(all.end(), meant.begin(), meant.end());
    return Framed(bits.Finish(), all);
  };
  Dynamic incomplete{Literals({{'a', 2}, {256, 2}}), {1}, aaaSymbols, {}, {}};
  cases.push_back({"incomplete literal code", dynamic(incomplete, aaa), failed});
  Dynamic oversubscribed{Literals({{'a', 1}, {'b', 1}, {256, 1}}), {1}, aaaSymbols, {}, {}};
  cases.push_back({"over-subscribed literal code", dynamic(oversubscribed, aaa), failed});
  Dynamic noEnd{Literals({{'a', 1}, {'b', 1}}), {1}, {{'a', -1}, {'b', -1}}, {}, {}};
  cases.push_back({"no end-of-block code", dynamic(noEnd, ToBytes("ab")), failed});
  Dynamic twoOfFour{Literals({{'a', 1}, {256, 2}, {257, 2}}), {2, 2},
                    {{'a', -1}, {257, 0}, {256, -1}}, {}, {}};
  cases.push_back({"incomplete distance code of two", dynamic(twoOfFour, ToBytes("aaaa")), failed});
  Dynamic lone{Literals({{'a', 1}, {256, 2}, {257, 2}}), {1}, {{'a', -1}, {257, 0}, {256, -1}}, {}, {}};
  cases.push_back({"a lone distance code of length 1", dynamic(lone, ToBytes("aaaa")), 0});
  Dynamic repeatFirst = incomplete;
  repeatFirst.literals = Literals({{'a', 1}, {256, 1}});
  repeatFirst.header = {{16, 0}};
  cases.push_back({"repeat before any length", dynamic(repeatFirst, aaa), failed});
  Dynamic repeatPast = repeatFirst;
  repeatPast.header = {{18, 127}, {18, 127}, {18, 127}};  // 3 x 138 > 258
  cases.push_back({"repeat past the last length", dynamic(repeatPast, aaa), failed});
  Dynamic tooMany{Literals({{'a', 1}, {256, 2}, {287, 2}}), {1}, aaaSymbols, {}, {}};
  cases.push_back({"287 literal/length codes", dynamic(tooMany, aaa), failed});
  Dynamic shortLengthCode{Literals({{'a', 1}, {256, 1}}), {1}, aaaSymbols, {}, {}};
  shortLengthCode.lengthCode.assign(19, 0);
  for (int symbol = 0; symbol < 13; ++symbol) shortLengthCode.lengthCode[symbol] = 4;
  shortLengthCode.header = {};
  {
    // Zero runs written as single zeros: the code-length code has no repeats.
    std::vector<int> all = shortLengthCode.literals;
    all.push_back(1);
    for (int length : all) shortLengthCode.header.push_back({length, 0});
  }
  cases.push_back({"incomplete code-length code", dynamic(shortLengthCode, aaa), failed});
  // The refused header after output: once inside the first area, once after
  // two full areas were written.
  for (size_t before : {size_t{20000}, size_t{40000}}) {
    cases.push_back({"incomplete literal code after " + std::to_string(before) + " bytes",
                     dynamic(incomplete, aaa, RandomBytes(before, 3)), warning});
  }
  // A block that reaches back into the one before and fails after 100 KB of
  // its own output: zlib starts again where this block began, with the
  // window the block began with.
  {
    BitWriter bits;
    const Bytes first = RandomBytes(40000, 5);
    PutStored(bits, first, false);
    bits.Put(1, 1);
    bits.Put(1, 2);
    for (int i = 0; i < 400; ++i) {
      PutFixed(bits, 285);       // 258 bytes
      bits.PutCode(29, 5);       // distances 24577..32768
      bits.Put(30000 - 24577, 13);
    }
    PutFixed(bits, 257);
    bits.PutCode(30, 5);         // no such distance
    PutFixed(bits, 256);
    cases.push_back({"bad distance after 100 KB of a block", Framed(bits.Finish(), first), warning});
  }
  // Found by the fuzz target: a distance too far back after many small
  // blocks, where ISA-L leaves its input count one past zero.
  cases.push_back({"too far back after small blocks", FromHex(
      "789c3206289117000000ffff32ff01262626262694789c3206289117000000ffff3232ff01262626ffffffff"
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffff9117000000ffff32ff0b2626262694789c"
      "3206289117000000ffff32ff012626262694789c3206289117000000ffff32ff0126262626cb9c3206289117"
      "000000ffff32ff01262626fffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffff9117"
      "000000ffff32ff01262626269478ff32ff01262626ff32ff0126262626cb9c3206289117000000ffff32ff01"
      "26ffffffffffffffffffffffffffffffffffffff9117000000ffff32ff012626ff43eb6b"), warning});
  // Many blocks: empty fixed ones, stored ones, then a dynamic one.
  {
    BitWriter bits;
    Bytes meant;
    for (int i = 0; i < 40; ++i) {
      bits.Put(0, 1);
      bits.Put(1, 2);
      PutFixed(bits, 'x');
      PutFixed(bits, 256);
      meant.push_back('x');
      PutStored(bits, Bytes(), false);
    }
    Dynamic good{Literals({{'a', 1}, {256, 2}, {257, 2}}), {1},
                 {{'a', -1}, {257, 0}, {256, -1}}, {}, {}};
    PutDynamic(bits, good, true);
    const Bytes more = ToBytes("aaaa");
    meant.insert(meant.end(), more.begin(), more.end());
    cases.push_back({"many small blocks", Framed(bits.Finish(), meant), 0});
  }
  // A 9-bit window in the header; inflate() takes distances past it.
  {
    BitWriter bits;
    const Bytes first = RandomBytes(2000, 4);
    PutStored(bits, first, false);
    bits.Put(1, 1);
    bits.Put(1, 2);
    PutFixed(bits, 257);               // 3 bytes
    bits.PutCode(19, 5);               // distances 769..1024
    bits.Put(1000 - 769, 8);
    PutFixed(bits, 256);
    Bytes meant = first;
    for (int i = 0; i < 3; ++i) meant.push_back(meant[meant.size() - 1000]);
    cases.push_back({"9-bit window, distance 1000", Framed(bits.Finish(), meant, 0x18, 0x95), 0});
  }
  // Frames: the check value, the end, data after it, the header.
  const Bytes text = ToBytes("frames around a valid fixed-code block");
  BitWriter plain;
  plain.Put(1, 1);
  plain.Put(1, 2);
  for (uint8_t c : text) PutFixed(plain, c);
  PutFixed(plain, 256);
  const Bytes good = Framed(plain.Finish(), text);
  Bytes badCheck = good;
  badCheck.back() ^= 0x40;
  cases.push_back({"wrong check value", badCheck, warning});
  cases.push_back({"ends inside the check value", Bytes(good.begin(), good.end() - 2), warning});
  cases.push_back({"ends inside the block", Bytes(good.begin(), good.begin() + 12), warning});
  cases.push_back({"ends after the header", Bytes(good.begin(), good.begin() + 2), failed});
  Bytes trailing = good;
  trailing.insert(trailing.end(), 300, 0x55);
  cases.push_back({"data after the end", trailing, 0});
  Bytes dictionary = good;
  dictionary[1] = 0xBB;  // 0x78BB: a preset dictionary, check bits right
  cases.push_back({"preset dictionary", dictionary, failed});
  Bytes checkBits = good;
  checkBits[1] = 0x9D;
  cases.push_back({"header check bits", checkBits, failed});
  Bytes window = good;
  window[0] = 0x88;
  window[1] = 0x98;  // a 64 KiB window
  cases.push_back({"window too large", window, failed});
  return cases;
}

}  // namespace

// The engine on its own, as InflateBuff runs it: zlib's last answer, the
// compressed bytes taken and zlib's message.
struct EngineRun {
  int32_t result;
  uint64_t taken;
  std::string message;
};

EngineRun RunEngine(OmbrelInflateEngine choice, const Bytes& stream) {
  MemoryStream in(stream), out;
  ombrel::StreamPump pump(&out, &in);
  EXPECT_TRUE(pump.Allocate(static_cast<int64_t>(stream.size())));
  ombrel::InflateEngine engine(choice);
  ombrel::InflateCodec codec(engine);
  EXPECT_EQ(pump.Run(codec), 0);
  const char* message = engine.Message();
  return {codec.result(), engine.TotalIn(), message ? message : ""};
}

TEST(InflateEngine, HandMadeStreamsGiveZlibsBytesAndResults) {
  const bool python = HaveOracle(Python());
  for (const Case& c : HandMadeStreams()) {
    const int32_t length = static_cast<int32_t>(c.stream.size());
    const Outcome fast = InflateWith(OmbrelInflateEngine::kIsaL, c.stream, length);
    const Outcome zlib = InflateWith(OmbrelInflateEngine::kZlib, c.stream, length);
    EXPECT_EQ(zlib.code, c.code) << c.name;
    EXPECT_EQ(fast.code, zlib.code) << c.name;
    EXPECT_TRUE(fast.output == zlib.output) << c.name;
    EXPECT_EQ(fast.writes, zlib.writes) << c.name;
    // Where zlib stopped and why, for the damage report.
    const EngineRun fastRun = RunEngine(OmbrelInflateEngine::kIsaL, c.stream);
    const EngineRun zlibRun = RunEngine(OmbrelInflateEngine::kZlib, c.stream);
    EXPECT_EQ(fastRun.result, zlibRun.result) << c.name;
    if (zlibRun.result != Z_STREAM_END) {
      EXPECT_EQ(fastRun.taken, zlibRun.taken) << c.name;
      EXPECT_EQ(fastRun.message, zlibRun.message) << c.name;
    }
    if (python) {
      Bytes theirs;
      ASSERT_TRUE(PythonInflate(c.stream, &theirs)) << c.name;
      EXPECT_TRUE(theirs == zlib.output) << c.name << ": " << theirs.size() << " against "
                                         << zlib.output.size();
    }
  }
}

// Every check of a block header, on its own: what inflate() takes and
// what it refuses, and a header cut anywhere is incomplete, not refused.
TEST(InflateEngine, BlockHeaderChecks) {
  for (const Case& c : HandMadeStreams()) {
    if (c.stream.size() < 7 || c.stream[0] != 0x78) continue;
    const Bytes body(c.stream.begin() + 2, c.stream.end() - 4);
    const ombrel::BlockHeaderVerdict verdict = ombrel::CheckBlockHeader(body.data(), body.size(), 0);
    EXPECT_NE(verdict, ombrel::BlockHeaderVerdict::kIncomplete) << c.name;
    if (verdict == ombrel::BlockHeaderVerdict::kRefused) continue;
    for (size_t cut = 0; cut < std::min<size_t>(body.size(), 8); ++cut)
      EXPECT_NE(ombrel::CheckBlockHeader(body.data(), cut, 0), ombrel::BlockHeaderVerdict::kRefused)
          << c.name << " " << cut;
  }
}

// Valid streams stay with ISA-L to the end: zlib is asked only about
// streams that need its judgement.
TEST(InflateEngine, ValidStreamsStayWithIsaL) {
  if (!OMBREL_HAVE_ISAL) GTEST_SKIP() << "a build without ISA-L";
  OMBREL_REQUIRE_PROGRAM(Python());
  std::vector<std::pair<std::string, Bytes>> streams;
  const Bytes text = RandomBytes(200000, 11);
  Bytes wordyData;
  for (size_t i = 0; i < 300000; ++i) wordyData.push_back("stream filter object "[(i * 7 + i / 13) % 21]);
  for (const char* code : {"zlib.compress(data, 6)", "zlib.compress(data, 1)", "zlib.compress(data, 0)",
                           "zlib.compress(data, 9)"}) {
    const Bytes& wordy = wordyData;
    for (const Bytes* data : {&text, &wordy}) {
      Bytes packed;
      ASSERT_EQ(RunCommand(std::string(Python()) + " -c 'import sys, zlib\ndata = sys.stdin.buffer.read()\n"
                               "sys.stdout.buffer.write(" + code + ")'",
                           *data, &packed),
                0);
      streams.push_back({code, packed});
    }
  }
  for (const Case& c : HandMadeStreams())
    if (c.code == 0 && c.stream[0] == 0x78) streams.push_back({c.name, c.stream});
  for (const auto& [name, stream] : streams) {
    MemoryStream in(stream), out;
    ombrel::StreamPump pump(&out, &in);
    ASSERT_TRUE(pump.Allocate(static_cast<int64_t>(stream.size())));
    ombrel::InflateEngine engine(OmbrelInflateEngine::kIsaL);
    ombrel::InflateCodec codec(engine);
    EXPECT_EQ(pump.Run(codec), 0) << name;
    EXPECT_EQ(codec.result(), Z_STREAM_END) << name;
    EXPECT_EQ(engine.stage(), ombrel::InflateEngine::Stage::kFast) << name;
  }
}

TEST(InflateEngine, ChoiceAndVersion) {
#if OMBREL_ISAL_WANTED && !OMBREL_HAVE_ISAL
  OMBREL_MISSING("the build did not find ISA-L (Debian libisal-dev)");
#endif
  const bool built = OMBREL_HAVE_ISAL != 0;
  // scripts/test.sh runs this suite once more with the environment holding
  // the decoder to zlib.
  const char* asked = std::getenv("OMBREL_INFLATE");
  const bool forced = asked != nullptr && std::string(asked) == "zlib";
  EXPECT_EQ(OmbrelInflateEngineInUse(),
            built && !forced ? OmbrelInflateEngine::kIsaL : OmbrelInflateEngine::kZlib);
  OmbrelSetInflateEngine(OmbrelInflateEngine::kZlib);
  EXPECT_EQ(OmbrelInflateEngineInUse(), OmbrelInflateEngine::kZlib);
  OmbrelSetInflateEngine(OmbrelInflateEngine::kDefault);
  EXPECT_EQ(std::string(OmbrelComponentVersion(OmbrelComponent::kIsaL)) == "none", !built);
  // The tool says which decoder it uses, and the environment can hold it
  // to zlib.
  OMBREL_REQUIRE_TOOL(tool);
  Bytes text, heldToZlib;
  ASSERT_EQ(RunCommand("'" + tool + "' --version", Bytes(), &text), 0);
  ASSERT_EQ(RunCommand("OMBREL_INFLATE=zlib '" + tool + "' --version", Bytes(), &heldToZlib), 0);
  if (built) {
    EXPECT_NE(ToString(text).find("ISA-L 2."), std::string::npos) << ToString(text);
    EXPECT_NE(ToString(text).find(forced ? "not used" : "(inflate;"), std::string::npos)
        << ToString(text);
    EXPECT_NE(ToString(heldToZlib).find("not used: OMBREL_INFLATE=zlib"), std::string::npos)
        << ToString(heldToZlib);
  } else {
    EXPECT_NE(ToString(text).find("ISA-L not in this build"), std::string::npos) << ToString(text);
  }
}
