// The LZW engine, its control and the stream functions.
#include <algorithm>
#include <cmath>
#include <map>

#include "damage_recorder.h"
#include "lzw_helpers.h"

using namespace ombrel_test;

namespace {

const Bytes kNineBytes = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
const Bytes kTenBytes = {0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42};

// Text-like data with repeats of every length, and random stretches.
Bytes MixedData(size_t n, uint32_t seed) {
  Bytes data = RandomBytes(n, seed);
  for (size_t i = 0; i < n; ++i)
    if ((i / 61) % 4 != 0) data[i] = static_cast<uint8_t>('a' + (data[i] % 5));
  return data;
}

// The codes of a plain LZW encoder with an ordered map for its table: what
// the hashed encoder must emit, code for code.
std::vector<uint32_t> PlainEncoderCodes(const Bytes& data) {
  std::vector<uint32_t> codes = {256};
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = 258, prefix = 0;
  bool first = true;
  for (uint8_t byte : data) {
    if (first) {
      prefix = byte;
      first = false;
      continue;
    }
    const auto found = table.find({prefix, byte});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    codes.push_back(prefix);
    table[{prefix, byte}] = next++;
    prefix = byte;
    if (next == 4096) {  // full: the byte as its own code, then a new table
      codes.push_back(prefix);
      codes.push_back(256);
      table.clear();
      next = 258;
      first = true;
    }
  }
  if (!first) codes.push_back(prefix);
  codes.push_back(257);
  return codes;
}

}  // namespace

TEST(Lzw, DecodesAndEncodesTheNineByteExample) {
  LzwRun run = Decode(kNineBytes);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, kTenBytes);
  run = Encode(kTenBytes);
  EXPECT_EQ(run.code, 0);
  Bytes expected = kNineBytes;
  expected.push_back(0x00);
  EXPECT_EQ(run.output, expected);
  // Empty input: Clear, EOD and the flush code.
  EXPECT_EQ(Encode(Bytes()).output, (Bytes{0x80, 0x40, 0x40}));
  EXPECT_EQ(Decode(Bytes{0x80, 0x40, 0x40}).output, Bytes());
}

TEST(Lzw, DecodesKwKwKAndCodesBeyondTheTable) {
  // 'A', then 258 while 258 is the next free code: "A" + "AA".
  EXPECT_EQ(ToString(Decode(PackCodes({256, 65, 258, 257}, 1)).output), "AAA");
  // A code far beyond the table repeats the previous string (and is damage).
  const LzwRun beyond = Decode(PackCodes({256, 65, 66, 400, 257}, 1));
  EXPECT_EQ(ToString(beyond.output), "ABB");
  EXPECT_EQ(beyond.code, ombrel::kDamagedDataF4);
  // Clear in the middle starts a new table.
  EXPECT_EQ(ToString(Decode(PackCodes({256, 65, 66, 258, 256, 67, 258, 257}, 1)).output),
            "ABABCCC");
}

TEST(Lzw, WidthGrowsAtFiveHundredElevenOrTwelveByEarlyChange) {
  // Clear then 300 literals: each literal after the first adds an entry.
  std::vector<uint32_t> codes = {256};
  Bytes expected;
  for (int i = 0; i < 300; ++i) {
    codes.push_back(static_cast<uint32_t>(i * 7 % 256));
    expected.push_back(static_cast<uint8_t>(i * 7 % 256));
  }
  codes.push_back(257);
  for (int early : {0, 1}) {
    Bytes packed = PackCodes(codes, early);
    EXPECT_EQ(Decode(packed, early).output, expected) << early;
    EXPECT_NE(Decode(packed, 1 - early).output, expected) << early;
  }
}

TEST(Lzw, LeastSignificantBitFirstIsChosenByItsFirstBytes) {
  std::vector<uint32_t> codes = {256, 45, 258, 258, 65, 259, 66};
  for (int i = 0; i < 600; ++i) codes.push_back(static_cast<uint32_t>(i % 256));
  codes.push_back(257);
  Bytes expected = kTenBytes;
  for (int i = 0; i < 600; ++i) expected.push_back(static_cast<uint8_t>(i % 256));
  Bytes packed = PackCodes(codes, 0, true);
  ASSERT_EQ(packed[0], 0x00);
  ASSERT_EQ(packed[1], 0x5B);  // Clear's top bit and the first code's low bits
  // Whatever early change is asked for, old-style data has none.
  EXPECT_EQ(Decode(packed, 1).output, expected);
  Bytes pieces;
  EXPECT_EQ(DecodeInPieces(packed, 1, 1, &pieces, 1), 3);
  EXPECT_EQ(pieces, expected);
  // 00 01 exactly: the first code after Clear is 0.
  packed = PackCodes({256, 0, 258, 66, 257}, 0, true);
  ASSERT_EQ(packed[1], 0x01);
  EXPECT_EQ(Decode(packed, 1).output, (Bytes{0, 0, 0, 66}));
}

TEST(Lzw, EncoderResetsAfterTheTableFills) {
  Bytes data = RandomBytes(20000, 11);
  std::vector<uint32_t> codes = UnpackCodes(Encode(data).output);
  // Clear, 3838 codes that each add an entry (258..4095), the byte that came
  // next as its own code, then Clear again.
  ASSERT_GT(codes.size(), 3841u);
  EXPECT_EQ(codes[0], 256u);
  EXPECT_EQ(std::count(codes.begin() + 1, codes.begin() + 3840, 256u), 0);
  EXPECT_EQ(codes[3840], 256u);
  EXPECT_LT(codes[3839], 256u);
  EXPECT_EQ(codes.back(), 257u);
  EXPECT_EQ(Decode(Encode(data).output).output, data);
  // The reset happening on the last byte leaves no pending code.
  size_t n = LengthResettingOnLastByte(data);
  ASSERT_GT(n, 0u);
  for (size_t length : {n - 1, n, n + 1}) {
    Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Decode(Encode(part).output).output, part) << length;
  }
}

// Inputs that crowd the string table's hash: few byte values (pairs far
// apart and close in value), smooth shading, long runs, every pair of bytes.
TEST(Lzw, EncoderEmitsThePlainEncodersCodes) {
  std::vector<std::pair<const char*, Bytes>> inputs;
  const Bytes noise = RandomBytes(200000, 31);
  for (uint8_t other : {0x01, 0x90, 0xE9, 0xFF}) {
    Bytes two(noise.size());
    for (size_t i = 0; i < two.size(); ++i) two[i] = (noise[i] & 3) ? 0 : other;
    inputs.push_back({"two values", two});
  }
  Bytes smooth(300000);
  for (size_t i = 0; i < smooth.size(); ++i) {
    const double v = 128 + 50 * std::sin(static_cast<double>(i % 1000) / 90.0) +
                     40 * std::cos(static_cast<double>(i / 1000) / 40.0);
    smooth[i] = static_cast<uint8_t>(v + (noise[i % noise.size()] % 3));
  }
  inputs.push_back({"smooth", smooth});
  inputs.push_back({"zeros", Bytes(100000, 0)});
  Bytes pairs;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      pairs.push_back(static_cast<uint8_t>(a));
      pairs.push_back(static_cast<uint8_t>(b));
    }
  inputs.push_back({"pairs", pairs});
  inputs.push_back({"random", noise});
  for (const auto& input : inputs) {
    const LzwRun encoded = Encode(input.second);
    ASSERT_EQ(encoded.code, 0) << input.first;
    EXPECT_TRUE(UnpackCodes(encoded.output) == PlainEncoderCodes(input.second)) << input.first;
    EXPECT_EQ(Decode(encoded.output).output, input.second) << input.first;
  }
}

TEST(Lzw, EndOfDataFollowsTheDecodersWidth) {
  // The last code takes the decoder's table to 511, 1023 or 2047 entries:
  // EOD must come with one bit more.
  Bytes data = RandomBytes(10000, 17);
  for (uint32_t code : {511u, 1023u, 2047u}) {
    size_t n = LengthEndingAtNextCode(data, code);
    ASSERT_GT(n, 0u);
    for (size_t length : {n - 1, n, n + 1}) {
      Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
      Bytes encoded = Encode(part).output;
      EXPECT_EQ(UnpackCodes(encoded).back(), 257u) << length;
      EXPECT_EQ(Decode(encoded).output, part) << length;
    }
  }
}

TEST(Lzw, RoundTripsManyLengths) {
  for (size_t length : {1u, 2u, 3u, 255u, 256u, 511u, 512u, 4095u, 16383u, 16384u, 16385u,
                        40000u, 100000u}) {
    for (uint32_t seed : {1u, 2u}) {
      Bytes data = seed == 1 ? MixedData(length, 7) : RandomBytes(length, 9);
      LzwRun encoded = Encode(data);
      ASSERT_EQ(encoded.code, 0);
      LzwRun decoded = Decode(encoded.output);
      ASSERT_EQ(decoded.code, 0);
      EXPECT_EQ(decoded.output, data) << length;
    }
  }
  Bytes zeros(300000, 0);
  EXPECT_EQ(Decode(Encode(zeros).output).output, zeros);
}

TEST(Lzw, BufferSizesChangeNothing) {
  Bytes data = MixedData(30000, 3);
  Bytes encoded = Encode(data).output;
  for (size_t piece : {1u, 2u, 3u, 5u, 16384u}) {
    for (uint32_t outSize : {1u, 7u, 16384u}) {
      Bytes output;
      EXPECT_EQ(DecodeInPieces(encoded, piece, outSize, &output), 3);
      EXPECT_EQ(output, data) << piece << " " << outSize;
    }
  }
  Bytes hooked;
  EXPECT_EQ(DecodeInPieces<HookedControl>(encoded, 3, 5, &hooked), 3);
  EXPECT_EQ(hooked, data);

  // Encoding in pieces, through the hooks or not, gives the same stream.
  for (bool viaHooks : {false, true}) {
    for (size_t piece : {1u, 4u}) {
      HookedControl hookedControl;
      LZWControl plain;
      LZWControl& control = viaHooks ? hookedControl : plain;
      control.StartCompress();
      Bytes in(data), out(3), result;
      size_t pos = 0;
      control.SetInBuffer(in.data(), 0);
      control.SetOutBuffer(out.data(), 3);
      for (int32_t status = 0; status != 6;) {
        status = control.Compress();
        ASSERT_TRUE(status == 1 || status == 2 || status == 6 || status == 8) << status;
        if (status == 1) {
          if (pos == in.size()) control.FinishCompress();
          size_t n = std::min(piece, in.size() - pos);
          control.SetInBuffer(in.data() + pos, static_cast<uint32_t>(n));
          pos += n;
        } else {
          result.insert(result.end(), out.begin(), out.begin() + control.GetAvailOut());
          control.SetOutBuffer(out.data(), 3);
        }
      }
      EXPECT_EQ(result, encoded) << viaHooks << " " << piece;
    }
  }
}

// The direct path and the byte hooks driven side by side on the same cuts of
// input and output: every status, count and table position must agree, on
// long runs (strings of thousands of bytes), text and noise.
TEST(Lzw, DirectPathKeepsTheHooksState) {
  std::vector<Bytes> inputs = {Encode(Bytes(200000, 0)).output, Encode(MixedData(60000, 4)).output,
                               Encode(RandomBytes(30000, 6)).output};
  Bytes runs;
  for (int i = 0; i < 3000; ++i) runs.insert(runs.end(), static_cast<size_t>(i % 97 + 1), static_cast<uint8_t>(i % 3));
  inputs.push_back(Encode(runs).output);
  // Least significant bit first (old-style TIFF data, early change 0).
  inputs.push_back(PackCodes(PlainEncoderCodes(MixedData(60000, 5)), 0, true));
  inputs.push_back(PackCodes(PlainEncoderCodes(RandomBytes(30000, 7)), 0, true));
  for (const Bytes& input : inputs) {
    for (size_t piece : {1u, 5u, 4096u, 100000u}) {
      for (uint32_t outSize : {1u, 9u, 17u, 4100u, 16384u}) {
        LZWControl direct;
        HookedControl hooked;
        direct.StartDecompress(1);
        hooked.StartDecompress(1);
        Bytes in(input), outA(outSize), outB(outSize);
        size_t pos = std::min(piece, in.size());
        direct.SetInBuffer(in.data(), static_cast<uint32_t>(pos));
        hooked.SetInBuffer(in.data(), static_cast<uint32_t>(pos));
        direct.SetOutBuffer(outA.data(), outSize);
        hooked.SetOutBuffer(outB.data(), outSize);
        for (int32_t status = 0; status != 3;) {
          status = direct.Decompress();
          ASSERT_EQ(status, hooked.Decompress()) << piece << " " << outSize;
          ASSERT_EQ(direct.GetAvailIn(), hooked.GetAvailIn());
          ASSERT_EQ(direct.GetAvailOut(), hooked.GetAvailOut());
          ASSERT_EQ(direct.GetStatus(), hooked.GetStatus());
          ASSERT_TRUE(std::equal(outA.begin(), outA.begin() + direct.GetAvailOut(), outB.begin()));
          // The engine's state as the exported members show it: the last
          // string, the bytes the next code needs, the damage count.
          ASSERT_EQ(direct.DecodedLength(), hooked.DecodedLength()) << piece << " " << outSize;
          ASSERT_TRUE(std::equal(direct.DecodedString(), direct.DecodedString() + direct.DecodedLength(),
                                 hooked.DecodedString()));
          ASSERT_EQ(direct.NeedBytesForNextCode(), hooked.NeedBytesForNextCode());
          ASSERT_EQ(direct.InvalidCodes(), hooked.InvalidCodes());
          // (The table search is slow; where the input runs out is enough.)
          if (status == 1 || status == 3)
            ASSERT_EQ(direct.IsInTable(direct.DecodedLength()), hooked.IsInTable(hooked.DecodedLength()));
          if (status == 2 || status == 5) {
            direct.SetOutBuffer(outA.data(), outSize);
            hooked.SetOutBuffer(outB.data(), outSize);
          } else if (status == 1) {
            ASSERT_LT(pos, in.size());
            const size_t n = std::min(piece, in.size() - pos);
            direct.SetInBuffer(in.data() + pos, static_cast<uint32_t>(n));
            hooked.SetInBuffer(in.data() + pos, static_cast<uint32_t>(n));
            pos += n;
          } else {
            ASSERT_EQ(status, 3);
          }
        }
      }
    }
  }
}

TEST(Lzw, ControlStatuses) {
  LZWControl control;
  Bytes in = kNineBytes, out(10);
  control.StartDecompress(1);
  EXPECT_EQ(control.Decompress(), -2);
  control.SetInBuffer(in.data(), 9);
  EXPECT_EQ(control.Decompress(), -3);
  // Output exactly the decoded size: EOD is met with the output full, and
  // nothing after EOD is decoded.
  control.SetOutBuffer(out.data(), 10);
  EXPECT_EQ(control.Decompress(), 5);
  EXPECT_EQ(out, kTenBytes);
  control.SetOutBuffer(out.data(), 10);
  EXPECT_EQ(control.Decompress(), 3);
  EXPECT_EQ(control.GetAvailOut(), 0u);

  // Compression finishing into a full output says 8, then 6.
  LZWControl encoder;
  Bytes data = kTenBytes, packed(4);
  encoder.StartCompress();
  encoder.SetInBuffer(data.data(), 10);
  encoder.SetOutBuffer(packed.data(), 4);
  EXPECT_EQ(encoder.Compress(), 2);
  encoder.SetOutBuffer(packed.data(), 4);
  EXPECT_EQ(encoder.Compress(), 1);
  EXPECT_EQ(encoder.GetAvailIn(), 10u);
  encoder.FinishCompress();
  EXPECT_EQ(encoder.Compress(), 8);
  encoder.SetOutBuffer(packed.data(), 4);
  EXPECT_EQ(encoder.Compress(), 6);
  EXPECT_EQ(encoder.GetAvailOut(), 2u);
}

TEST(Lzw, DamagedDataStaysInBounds) {
  // No EOD: what was decoded is kept and the result is success.
  Bytes truncated(kNineBytes.begin(), kNineBytes.end() - 2);
  LzwRun run = Decode(truncated);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, Bytes(kTenBytes.begin(), kTenBytes.begin() + 9));
  // The longest strings the table can hold, then the table full without a
  // Clear: the last entry is overwritten, never read.
  std::vector<uint32_t> codes = {256, 65};
  for (uint32_t code = 258; code < 4096; ++code) codes.push_back(code);
  for (int i = 0; i < 600; ++i) codes.push_back(i % 2 ? 4095 : 66);
  codes.push_back(257);
  run = Decode(PackCodes(codes, 1));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output.size(), 3839u * 3840u / 2 + 300u * 3839u + 300u);
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), 'A'),
            static_cast<std::ptrdiff_t>(run.output.size() - 300));
  // Codes beyond the table, then codes made after them and strings built on
  // those (whose chains differ from what was output), a Clear amid them:
  // the direct path gives what the byte hooks give.
  const std::vector<std::vector<uint32_t>> beyond = {
      {256, 65, 66, 300, 259, 260, 261, 258, 262, 257},
      {256, 65, 400, 258, 259, 260, 259, 261, 257},
      {256, 65, 66, 258, 260, 500, 262, 263, 261, 264, 256, 67, 700, 258, 259, 257},
      // Runs of one byte value made by repeats, one of them right after a
      // Clear before its entry exists, then strings of other bytes on top.
      {256, 65, 256, 258, 258, 259, 66, 260, 261, 263, 262, 257},
      {256, 0, 258, 259, 900, 261, 262, 66, 263, 264, 265, 256, 67, 258, 259, 260, 257}};
  for (const auto& list : beyond) {
    std::vector<uint32_t> repeated = list;
    repeated.pop_back();
    for (int k = 0; k < 40; ++k) repeated.push_back(258 + static_cast<uint32_t>(k % 6));
    repeated.push_back(257);
    const std::vector<uint32_t>& longer = repeated;
    for (const auto* codesOf : {&list, &longer}) {
      const Bytes packed = PackCodes(*codesOf, 1);
      Bytes hooked;
      DecodeInPieces<HookedControl>(packed, 1, 1, &hooked);
      const LzwRun direct = Decode(packed);
      EXPECT_EQ(direct.output, hooked);
      EXPECT_EQ(direct.code, ombrel::kDamagedDataF4);
    }
  }
  // Random garbage, raw and behind a Clear, in both bit orders: in bounds,
  // and the same through the byte hooks as through the direct path.
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Bytes garbage = RandomBytes(50 + seed * 13, seed);
    if (seed % 3 == 1) garbage[0] = 0x80;
    if (seed % 3 == 2) garbage[0] = 0x00, garbage[1] = 0x01;
    run = Decode(garbage);
    EXPECT_TRUE(run.code == 0 || run.code == ombrel::kDamagedDataF4) << seed;
    Bytes hooked;
    DecodeInPieces<HookedControl>(garbage, 5, 3, &hooked);
    EXPECT_EQ(hooked, run.output) << seed;
  }
}

TEST(Lzw, LengthsAndStartPositions) {
  Bytes data = MixedData(50000, 5);
  Bytes encoded = Encode(data).output;
  Bytes framed = ToBytes("junk");
  framed.insert(framed.end(), encoded.begin(), encoded.end());
  framed.push_back('\n');
  // -1: the rest of the input from the start position on.
  MemoryStream in(framed);
  RecordingStream out;
  EXPECT_EQ(LZWDecode(&out, &in, 4, -1, 1), 0);
  EXPECT_EQ(out.Contents(), data);
  EXPECT_EQ(out.writes, (std::vector<uint32_t>{16384, 16384, 16384, 50000 - 3 * 16384}));
  // 0 for encoding: likewise.
  MemoryStream encodedOut;
  Bytes framedData = ToBytes("junk");
  framedData.insert(framedData.end(), data.begin(), data.end());
  MemoryStream dataIn(framedData);
  EXPECT_EQ(LZWEncode(&encodedOut, &dataIn, 0, 4), 0);
  EXPECT_EQ(encodedOut.Contents(), encoded);
  // A length past the data, or a negative one, is the host's end of data.
  for (bool negative : {false, true}) {
    MemoryStream again(framed), sink;
    int64_t length = negative ? -5 : static_cast<int64_t>(framed.size());
    EXPECT_EQ(LZWDecode(&sink, &again, 4, length, 1), ombrel::kEndOfData) << length;
    MemoryStream raw(data), sink2;
    length = negative ? -5 : static_cast<int64_t>(data.size());
    EXPECT_EQ(LZWEncode(&sink2, &raw, static_cast<int32_t>(length), 4), ombrel::kEndOfData);
  }
}

TEST(Lzw, HostFailuresAndMemory) {
  Bytes data = MixedData(40000, 8);
  Bytes encoded = Encode(data).output;
  for (int encode = 0; encode < 2; ++encode) {
    const Bytes& input = encode ? data : encoded;
    for (FailingStream::Kind kind : {FailingStream::kSeek, FailingStream::kRead}) {
      for (int n = 1; n < 6; ++n) {
        FailingStream in(input, kind, n);
        MemoryStream out;
        DSResult code = encode ? LZWEncode(&out, &in, static_cast<int32_t>(input.size()), 0)
                               : LZWDecode(&out, &in, 0, static_cast<int64_t>(input.size()), 1);
        if (in.calls[kind] < n) break;
        EXPECT_EQ(code, DS_E_IO) << encode << " " << kind << " " << n;
      }
    }
    for (int n = 1; n < 6; ++n) {
      MemoryStream in(input);
      FailingStream out(Bytes(), FailingStream::kWrite, n);
      DSResult code = encode ? LZWEncode(&out, &in, static_cast<int32_t>(input.size()), 0)
                             : LZWDecode(&out, &in, 0, static_cast<int64_t>(input.size()), 1);
      if (out.calls[FailingStream::kWrite] < n) break;
      EXPECT_EQ(code, DS_E_IO);
    }
    // Scratch block, table, string buffer.
    for (int n = 1; n <= 3; ++n) {
      MemoryStream in(input), out;
      morvane::FailNthAllocation(n);
      DSResult code = encode ? LZWEncode(&out, &in, static_cast<int32_t>(input.size()), 0)
                             : LZWDecode(&out, &in, 0, static_cast<int64_t>(input.size()), 1);
      EXPECT_TRUE(morvane::AllocationFailureFired());
      EXPECT_EQ(code, ombrel::kNoMemoryF4) << n;
      morvane::FailNthAllocation(0);
    }
  }
}

// Without its tables a control fails, and keeps failing: out of memory is
// never taken for the end of the data.
TEST(Lzw, MissingTablesFailForGood) {
  for (int n = 1; n <= 2; ++n) {
    morvane::FailNthAllocation(n);
    LZWControl control;
    morvane::FailNthAllocation(0);
    ASSERT_FALSE(control.HasTables());
    Bytes in = kNineBytes, out(16);
    control.SetInBuffer(in.data(), 9);
    control.SetOutBuffer(out.data(), 16);
    EXPECT_EQ(control.StartDecompress(1), -1);
    EXPECT_EQ(control.GetStatus(), -1);
    EXPECT_EQ(control.Decompress(), -1);
    EXPECT_EQ(control.DecompNextCode(), -1);
    EXPECT_EQ(control.StartCompress(), -1);
    EXPECT_EQ(control.Compress(), -1);
    EXPECT_EQ(control.CompressNextChar(), -1);
    control.FinishCompress();
    EXPECT_EQ(control.Compress(), -1);
    EXPECT_EQ(control.GetAvailOut(), 0u);
  }
}

TEST(Lzw, CommandLineRoundTrip) {
  OMBREL_REQUIRE_TOOL(tool);
  Bytes data = MixedData(70000, 12), encoded, decoded;
  std::string ombrel = "'" + tool + "'";
  ASSERT_EQ(RunCommand(ombrel + " encode lzw", data, &encoded), 0);
  EXPECT_EQ(encoded, Encode(data).output);
  ASSERT_EQ(RunCommand(ombrel + " decode LZWDecode --early-change 1", encoded, &decoded), 0);
  EXPECT_EQ(decoded, data);
  EXPECT_EQ(RunCommand(ombrel + " decode lzw --early-change 7", encoded, &decoded), 2);
}

namespace {

// Collects the damage messages of the debug sink.
struct DamageMessages {
  DamageMessages() {
    SetDebugSink([](const char* text, void* user) { static_cast<DamageMessages*>(user)->texts.push_back(text); },
                 this);
  }
  ~DamageMessages() { SetDebugSink(nullptr, nullptr); }
  std::vector<std::string> texts;
};

}  // namespace

// Codes the table does not hold are tolerated, counted, reported once each
// with their byte position, and turn the result into the damage warning;
// clean data and data that merely lack EOD stay at 0.
TEST(Lzw, DamagedCodesAreReported) {
  const struct {
    const char* name;
    Bytes input;
    uint32_t codes;  // damaged codes expected (0: none)
  } cases[] = {
      {"clean", Encode(MixedData(40000, 2)).output, 0},
      {"no EOD", Bytes(kNineBytes.begin(), kNineBytes.end() - 2), 0},
      // Clear at 0, 'A' at 9, 'B' at 18, then 400 at bit 27 (byte 3).
      {"beyond", PackCodes({256, 65, 66, 400, 257}, 1), 1},
      // A string code right after Clear: an empty table holds none.
      {"after Clear", PackCodes({256, 65, 256, 258, 66, 257}, 1), 1},
  };
  for (const auto& c : cases) {
    DamageMessages messages;
    ombrel_test::DamageRecorder records;
    const LzwRun run = Decode(c.input);
    EXPECT_EQ(run.code, c.codes ? ombrel::kDamagedDataF4 : 0) << c.name;
    EXPECT_EQ(messages.texts.size(), c.codes) << c.name;
    // The same places as damage records, with the text's byte position.
    const auto seen = records.Records();
    ASSERT_EQ(seen.size(), messages.texts.size()) << c.name;
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].codec, ombrel::damage_codec::kLzw);
      EXPECT_EQ(seen[i].severity, ombrel::DamageSeverity::kRecovered);
      EXPECT_EQ(seen[i].place, ombrel::DamagePlace::kByte);
      EXPECT_EQ(ombrel::kDamagePrefix + seen[i].text, messages.texts[i]);
    }
    if (c.codes) EXPECT_EQ(seen.at(0).position, 3u) << c.name;
    Bytes output;
    DecodeInPieces<HookedControl>(c.input, 1, 3, &output);
    EXPECT_EQ(output, run.output) << c.name;
  }
  {
    DamageMessages messages;
    Decode(PackCodes({256, 65, 66, 400, 257}, 1));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0].rfind("damage: LZW at byte 3: ", 0), 0u) << messages.texts[0];
  }
  // Random bytes, as a new user might try: the warning, and one message per
  // damaged code, the same count through the plain path in any pieces.
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Bytes noise = RandomBytes(3000, seed);
    DamageMessages direct;
    const LzwRun run = Decode(noise);
    EXPECT_EQ(run.code, ombrel::kDamagedDataF4) << seed;
    const size_t reported = direct.texts.size();
    EXPECT_GT(reported, 0u);
    direct.texts.clear();
    Bytes output;
    DecodeInPieces<HookedControl>(noise, 7, 5, &output);
    EXPECT_EQ(output, run.output);
    EXPECT_EQ(direct.texts.size(), reported) << seed;
  }
}

// A control whose byte hooks are its own declares it, and then every byte
// goes through them; the plain class keeps the direct path.
TEST(Lzw, OverriddenHooksAreCalled) {
  class Inverting : public LZWControl {
   public:
    Inverting() : LZWControl(ByteHooks::kThroughHooks) {}
    unsigned char* GetNextByte() override {
      ++taken;
      return LZWControl::GetNextByte();
    }
    void PutByte(unsigned char byte) override { LZWControl::PutByte(static_cast<unsigned char>(~byte)); }
    size_t taken = 0;
  };
  const Bytes data = MixedData(20000, 9);
  Bytes packed = Encode(data).output;
  Bytes output;
  ASSERT_EQ(DecodeInPieces<Inverting>(packed, 4096, 1000, &output), 3);
  ASSERT_EQ(output.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(output[i], static_cast<uint8_t>(~data[i])) << i;
  Inverting counter;
  counter.StartDecompress(1);
  Bytes out(data.size());
  counter.SetInBuffer(packed.data(), static_cast<uint32_t>(packed.size()));
  counter.SetOutBuffer(out.data(), static_cast<uint32_t>(out.size()));
  counter.Decompress();
  EXPECT_GE(counter.taken, packed.size() - 1);
  // Encoding through the hooks too.
  class CountingEncoder : public LZWControl {
   public:
    CountingEncoder() : LZWControl(ByteHooks::kThroughHooks) {}
    void PutByte(unsigned char byte) override {
      ++put;
      LZWControl::PutByte(byte);
    }
    size_t put = 0;
  };
  CountingEncoder encoder;
  encoder.StartCompress();
  Bytes in(data), coded(packed.size() + 16);
  encoder.SetInBuffer(in.data(), static_cast<uint32_t>(in.size()));
  encoder.SetOutBuffer(coded.data(), static_cast<uint32_t>(coded.size()));
  EXPECT_EQ(encoder.Compress(), 1);
  encoder.FinishCompress();
  EXPECT_EQ(encoder.Compress(), 6);
  EXPECT_EQ(encoder.put, packed.size());
  EXPECT_EQ(Bytes(coded.begin(), coded.begin() + encoder.GetAvailOut()), packed);
}
