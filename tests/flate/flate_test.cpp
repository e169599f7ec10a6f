// DZip, InflateBuff, DeflateBuff and DS_crc32, with python3's zlib as the
// independent implementation.
#include <cstdlib>

#include "ombrel/flate_zip.h"
#include "damage_recorder.h"
#include "flate_helpers.h"
#include "test_support.h"

using flate_test::FromHex;
using namespace ombrel_test;

namespace {

struct FlateRun {
  DSResult code;
  Bytes output;
};

FlateRun Inflate(const Bytes& input, int32_t length = -2) {
  MemoryStream in(input), out;
  DSResult code =
      InflateBuff(&out, &in, length == -2 ? static_cast<int32_t>(input.size()) : length, 0);
  return {code, out.Contents()};
}

FlateRun Deflate(const Bytes& input, int32_t level = -1) {
  MemoryStream in(input), out;
  DSResult code = DeflateBuff(&out, &in, level, static_cast<int32_t>(input.size()), 0);
  return {code, out.Contents()};
}

Bytes Compressible(size_t n, uint32_t seed) {
  Bytes data = RandomBytes(n, seed);
  for (size_t i = 0; i < n; ++i)
    if ((i / 100) % 3 != 0) data[i] = static_cast<uint8_t>("flate "[i % 6]);
  return data;
}

// The same memory stream without direct access: InflateBuff then takes its
// scratch-block path.
class NoDirectStream : public MemoryStream {
 public:
  explicit NoDirectStream(const Bytes& data) : MemoryStream(data) {}
  const uint8_t* DirectAccess(int32_t, int64_t, uint32_t, int64_t* status) override {
    if (status) *status = DSMakeResult(DS_E_NOT_SUPPORTED, 0);
    return nullptr;
  }
  uint32_t DirectBlockSize() override { return 0; }
};

// Runs a python3 snippet reading stdin as `data` and writing to stdout.
int RunPython(const std::string& code, const Bytes& input, Bytes* output) {
  return RunCommand(std::string(ombrel_test::Python()) +
                        " -c 'import sys, zlib\ndata = sys.stdin.buffer.read()\n" + code + "'",
                    input, output);
}

}  // namespace

TEST(Flate, Crc32) {
  unsigned char digits[] = "123456789";
  EXPECT_EQ(DS_crc32(0, digits, 9), 0xCBF43926u);
  EXPECT_EQ(DS_crc32(0, nullptr, 9), 0u);
  EXPECT_EQ(DS_crc32(DS_crc32(0, digits, 4), digits + 4, 5), 0xCBF43926u);
}

TEST(Flate, RoundTripsAndMatchesPythonBothWays) {
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  for (size_t length : {1u, 100u, 16383u, 16384u, 16385u, 50000u}) {
    Bytes data = Compressible(length, static_cast<uint32_t>(length));
    for (int32_t level : {-1, 0, 9}) {
      FlateRun deflated = Deflate(data, level);
      ASSERT_EQ(deflated.code, 0);
      FlateRun inflated = Inflate(deflated.output);
      EXPECT_EQ(inflated.code, 0);
      EXPECT_EQ(inflated.output, data) << length << " " << level;
    }
    Bytes theirs, back;
    ASSERT_EQ(RunPython("sys.stdout.buffer.write(zlib.compress(data, 6))", data, &theirs), 0);
    EXPECT_EQ(Inflate(theirs).output, data) << length;
    ASSERT_EQ(RunPython("sys.stdout.buffer.write(zlib.decompress(data))", Deflate(data).output, &back),
              0);
    EXPECT_EQ(back, data) << length;
  }
  // Highly compressible: a small input expanding to many output pieces.
  Bytes zeros(1 << 20, 0);
  EXPECT_EQ(Inflate(Deflate(zeros, 9).output).output, zeros);
}

TEST(Flate, OutputPiecesAndDamagedStreams) {
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  Bytes data = Compressible(32768, 3);
  Bytes stream = Deflate(data).output;
  MemoryStream in(stream);
  RecordingStream out;
  EXPECT_EQ(InflateBuff(&out, &in, static_cast<int32_t>(stream.size()), 0), 0);
  EXPECT_EQ(out.writes, (std::vector<uint32_t>{16384, 16384}));
  EXPECT_EQ(out.Contents(), data);

  // Valid for 20000 output bytes, then an invalid block type.
  Bytes damaged;
  ASSERT_EQ(RunPython("c = zlib.compressobj(6)\n"
                   "sys.stdout.buffer.write(c.compress(data[:20000]) + c.flush(zlib.Z_FULL_FLUSH)"
                   " + bytes([0xff] * 8))",
                   Compressible(30000, 4), &damaged),
            0);
  FlateRun run = Inflate(damaged);
  EXPECT_EQ(run.code, ombrel::kCodecWarning);
  Bytes expected = Compressible(30000, 4);
  expected.resize(20000);
  EXPECT_EQ(run.output, expected);
  // Invalid from the start, or cut short before any output.
  run = Inflate(RandomBytes(5000, 1));
  EXPECT_EQ(run.code, ombrel::kCodecFailed);
  EXPECT_TRUE(run.output.empty());
  run = Inflate(Bytes(stream.begin(), stream.begin() + 2));
  EXPECT_EQ(run.code, ombrel::kCodecFailed);
  // Cut short after some output: the warning.
  run = Inflate(Bytes(stream.begin(), stream.end() - 6));
  EXPECT_EQ(run.code, ombrel::kCodecWarning);
  // Data after the end of the stream is not read.
  Bytes trailing = stream;
  trailing.insert(trailing.end(), 100, 0xEE);
  EXPECT_EQ(Inflate(trailing).output, data);
  // A stream that needs a preset dictionary cannot be inflated here.
  Bytes needsDictionary;
  ASSERT_EQ(RunPython("c = zlib.compressobj(6, zdict=b\"dictionary\")\n"
                   "sys.stdout.buffer.write(c.compress(data) + c.flush())",
                   data, &needsDictionary),
            0);
  EXPECT_EQ(Inflate(needsDictionary).code, ombrel::kCodecFailed);
}

// Damaged and cut streams next to Python's zlib fed one byte at a time (so
// that it gives everything it decodes before it fails): our output is the
// same bytes, the result the warning (or the failure when nothing came out),
// and one damage record names the compressed byte where zlib stopped.
TEST(Flate, DamagedStreamsGiveWhatZlibGives) {
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  const Bytes data = Compressible(150000, 8);
  const Bytes stream = Deflate(data, 9).output;
  struct Case {
    const char* name;
    size_t at;     // where, per thousand of the stream
    int cut;       // 1: cut there; 0: flip bits there
    uint8_t flip;
  };
  const Case cases[] = {
      {"cut at 1%", 10, 1, 0},     {"cut at 30%", 300, 1, 0},   {"cut at 60%", 600, 1, 0},
      {"cut at 99%", 990, 1, 0},   {"flip at 10%", 100, 0, 0xFF}, {"flip at 50%", 500, 0, 0x24},
      {"flip at 90%", 900, 0, 0x81}, {"flip in the header", 0, 0, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = stream;
    const size_t at = stream.size() * c.at / 1000;
    if (c.cut) damaged.resize(at);
    else damaged[at] ^= c.flip;
    Bytes theirs;
    ASSERT_EQ(RunPython("d = zlib.decompressobj()\n"
                        "for i in range(len(data)):\n"
                        "  try:\n"
                        "    sys.stdout.buffer.write(d.decompress(data[i:i + 1]))\n"
                        "  except zlib.error:\n"
                        "    break\n",
                        damaged, &theirs),
              0);
    ombrel_test::DamageRecorder damage;
    const FlateRun ours = Inflate(damaged);
    EXPECT_EQ(ours.output, theirs);
    EXPECT_EQ(ours.code, ours.output.empty() ? ombrel::kCodecFailed : ombrel::kCodecWarning);
    const auto records = damage.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].codec, "Flate");
    EXPECT_EQ(records[0].place, ombrel::DamagePlace::kByte);
    EXPECT_LE(records[0].position, damaged.size());
    if (c.cut) {
      EXPECT_EQ(records[0].reason, "the data end before the end of the compressed stream");
    } else {
      EXPECT_GE(records[0].position, at);
    }
  }
  // Intact data send no record.
  ombrel_test::DamageRecorder damage;
  EXPECT_EQ(Inflate(stream).output, data);
  EXPECT_EQ(damage.Count(), 0u);
}

TEST(Flate, LengthsAndStartPositions) {
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  // Nothing to compress still gives a complete stream; nothing to inflate
  // is a failure.
  FlateRun empty = Deflate(Bytes());
  EXPECT_EQ(empty.code, 0);
  Bytes back = ToBytes("not empty");
  ASSERT_EQ(RunPython("sys.stdout.buffer.write(zlib.decompress(data))", empty.output, &back), 0);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(Inflate(empty.output).code, 0);
  EXPECT_EQ(Inflate(empty.output, 0).code, ombrel::kCodecFailed);

  Bytes data = Compressible(40000, 6);
  Bytes stream = ToBytes("xyz");
  Bytes deflated = Deflate(data).output;
  stream.insert(stream.end(), deflated.begin(), deflated.end());
  MemoryStream in(stream), out;
  EXPECT_EQ(InflateBuff(&out, &in, static_cast<int32_t>(deflated.size()), 3), 0);
  EXPECT_EQ(out.Contents(), data);
  Bytes framedData = ToBytes("xyz");
  framedData.insert(framedData.end(), data.begin(), data.end());
  MemoryStream dataIn(framedData), deflatedOut;
  EXPECT_EQ(DeflateBuff(&deflatedOut, &dataIn, -1, static_cast<int32_t>(data.size()), 3), 0);
  EXPECT_EQ(deflatedOut.Contents(), deflated);
  // Past the end of the data, and negative lengths.
  for (int32_t length : {static_cast<int32_t>(framedData.size()), -1}) {
    MemoryStream a(framedData), b(stream), sink;
    EXPECT_EQ(DeflateBuff(&sink, &a, -1, length, 3), ombrel::kEndOfData) << length;
    EXPECT_EQ(InflateBuff(&sink, &b, length < 0 ? -1 : static_cast<int32_t>(stream.size()), 3),
              ombrel::kEndOfData);
  }
  // A level zlib does not know.
  MemoryStream c(data), sink;
  EXPECT_EQ(DeflateBuff(&sink, &c, 42, static_cast<int32_t>(data.size()), 0), ombrel::kCodecFailed);
}

TEST(Flate, HostFailuresAndMemory) {
  Bytes data = Compressible(60000, 7);
  Bytes deflated = Deflate(data).output;
  for (int inflate = 0; inflate < 2; ++inflate) {
    const Bytes& input = inflate ? deflated : data;
    auto run = [&](DSIO* out, DSIO* in) {
      int32_t length = static_cast<int32_t>(input.size());
      return inflate ? InflateBuff(out, in, length, 0) : DeflateBuff(out, in, 6, length, 0);
    };
    for (FailingStream::Kind kind : {FailingStream::kSeek, FailingStream::kRead}) {
      for (int n = 1; n < 8; ++n) {
        FailingStream in(input, kind, n);
        MemoryStream out;
        DSResult code = run(&out, &in);
        if (in.calls[kind] < n) break;
        EXPECT_EQ(code, DS_E_IO) << inflate << " " << kind << " " << n;
      }
    }
    for (int n = 1; n < 8; ++n) {
      MemoryStream in(input);
      FailingStream out(Bytes(), FailingStream::kWrite, n);
      DSResult code = run(&out, &in);
      if (out.calls[FailingStream::kWrite] < n) break;
      EXPECT_EQ(code, DS_E_IO) << inflate << " write " << n;
    }
    // The scratch block (without an input area when the input has direct
    // access), then the decoder's own blocks: zlib's state and its window
    // (allocated only once output has been made), or with ISA-L its state
    // and the record of the input.
    for (int direct = 0; direct < 2; ++direct) {
      const int blocks = inflate ? 3 : 6;
      for (int n = 1; n <= blocks; ++n) {
        MemoryStream directIn(input);
        NoDirectStream plainIn(input);
        MemoryStream out;
        morvane::FailNthAllocation(n);
        DSResult code = run(&out, direct ? static_cast<DSIO*>(&directIn) : &plainIn);
        EXPECT_TRUE(morvane::AllocationFailureFired()) << inflate << " " << direct << " " << n;
        morvane::FailNthAllocation(0);
        if (n == 1) {
          EXPECT_EQ(code, ombrel::kNoMemory);
        } else {
          EXPECT_TRUE(code == ombrel::kCodecFailed || code == ombrel::kCodecWarning)
              << inflate << " " << n << " " << std::hex << code;
        }
      }
    }
  }
}

// Inflating from a stream with direct access (no copy of the input into the
// scratch block) against the scratch-block path on the same data:
// results, output, output pieces and where the input is left must agree,
// for valid, damaged, cut and oddly framed streams.
TEST(Flate, DirectInputPathMatchesTheScratchPath) {
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  std::vector<std::pair<std::string, Bytes>> cases;
  for (size_t length : {0u, 1u, 16383u, 16384u, 16385u, 32767u, 32768u, 32769u, 49152u, 200000u}) {
    cases.push_back({"valid " + std::to_string(length), Deflate(Compressible(length, 5)).output});
  }
  cases.push_back({"zeros", Deflate(Bytes(1 << 20, 0), 9).output});
  cases.push_back({"stored", Deflate(RandomBytes(70000, 6), 0).output});
  // Smaller windows, and a stream of several blocks with flushes between.
  for (int bits : {9, 12, 15}) {
    Bytes packed;
    ASSERT_EQ(RunPython("c = zlib.compressobj(6, zlib.DEFLATED, " + std::to_string(bits) +
                            ")\nsys.stdout.buffer.write(c.compress(data[:30000]) + "
                            "c.flush(zlib.Z_FULL_FLUSH) + c.compress(data[30000:]) + c.flush())",
                        Compressible(90000, 8), &packed),
              0);
    cases.push_back({"window " + std::to_string(bits), packed});
  }
  const Bytes base = Deflate(Compressible(100000, 9)).output;
  // Cut anywhere, damaged anywhere, trailing data, a wrong check, headers
  // inflate() refuses.
  for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, size_t{100}, size_t{16384}, base.size() / 2,
                     base.size() - 4, base.size() - 1})
    cases.push_back({"cut " + std::to_string(cut), Bytes(base.begin(), base.begin() + cut)});
  for (size_t at : {size_t{2}, size_t{50}, size_t{16385}, base.size() / 3, base.size() - 6}) {
    Bytes damaged = base;
    damaged[at] ^= 0x5A;
    cases.push_back({"damaged " + std::to_string(at), damaged});
  }
  Bytes trailing = base;
  trailing.insert(trailing.end(), 40000, 0xEE);
  cases.push_back({"trailing", trailing});
  Bytes badCheck = base;
  badCheck.back() ^= 1;
  cases.push_back({"bad check", badCheck});
  for (const Bytes& header : {Bytes{0x78, 0x9D}, Bytes{0x88, 0x98}, Bytes{0x77, 0x85},
                              Bytes{0x78, 0xBB}, Bytes{0x08, 0x1D}}) {
    Bytes framed = base;
    framed[0] = header[0];
    framed[1] = header[1];
    cases.push_back({"header " + std::to_string(header[0]) + " " + std::to_string(header[1]),
                     framed});
  }
  cases.push_back({"random", RandomBytes(5000, 1)});
  // A back reference further than the output made so far (found by the
  // fuzz target): inflate() refuses it, nothing may copy unwritten bytes.
  cases.push_back({"too far back", FromHex(
      "789ced914973d5301084cff8570cfbf6f2c80e04120824618700612790b134b645b418497e0bdb6f67645eaa"
      "b852a4ca17cfcdaeee99ee4fcee49e340434b52688348950380fb12290649c0dd16354ce822bda9ffc4d68a0"
      "503a920fc36cfd9826cb1686b009bb5b3b4727047aaf28808a012446e4f3dec282779283b62359e1a4b265d2"
      "618443a29af7f23a82da2b1b31d7344872db7a8433b5a71018c4df0e157d01")});

  for (const auto& c : cases) {
    // The length as given, and one that stops early inside the data.
    for (int32_t length : {static_cast<int32_t>(c.second.size()),
                           static_cast<int32_t>(c.second.size() * 2 / 3)}) {
      Bytes framed = ToBytes("ab");
      framed.insert(framed.end(), c.second.begin(), c.second.end());
      MemoryStream directIn(framed);
      NoDirectStream plainIn(framed);
      RecordingStream directOut, plainOut;
      const DSResult direct = InflateBuff(&directOut, &directIn, length, 2);
      const DSResult plain = InflateBuff(&plainOut, &plainIn, length, 2);
      EXPECT_EQ(direct, plain) << c.first << " " << length;
      EXPECT_TRUE(directOut.Contents() == plainOut.Contents()) << c.first << " " << length;
      EXPECT_EQ(directOut.writes, plainOut.writes) << c.first << " " << length;
      EXPECT_EQ(directIn.GetCurPos(), plainIn.GetCurPos()) << c.first << " " << length;
    }
  }
}

// Host failures on either path give the host's code.
TEST(Flate, DirectInputPathHostFailures) {
  const Bytes packed = Deflate(Compressible(100000, 10)).output;
  for (int n = 1; n < 12; ++n) {
    FailingStream in(packed, FailingStream::kSeek, n);
    MemoryStream out;
    const DSResult code = InflateBuff(&out, &in, static_cast<int32_t>(packed.size()), 0);
    if (in.calls[FailingStream::kSeek] < n) break;
    EXPECT_EQ(code, DS_E_IO) << n;
  }
  // A window that cannot be had whole: the end-of-data code, as a read gives.
  ChunkedStream chunked(packed, 1000);
  NoDirectStream plain(packed);
  MemoryStream a, b;
  EXPECT_EQ(InflateBuff(&a, &chunked, static_cast<int32_t>(packed.size()), 0), DS_E_END_OF_DATA);
  EXPECT_EQ(InflateBuff(&b, &plain, static_cast<int32_t>(packed.size()) + 1, 0), DS_E_END_OF_DATA);
}

TEST(Flate, DZipStates) {
  DZip zip;
  EXPECT_EQ(zip.Procceed(Z_NO_FLUSH), -1);
  EXPECT_EQ(zip.InitCompress(6, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  EXPECT_EQ(zip.GetMode(), DZip::kCompressing);
  EXPECT_EQ(zip.InitDecompress(15), -1);
  // A second set-up while compressing changes the level.
  EXPECT_EQ(zip.InitCompress(1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes data = Compressible(5000, 9), packed(8000), unpacked(6000);
  zip.SetInBuffer(data.data(), 5000);
  zip.SetOutBuffer(packed.data(), 8000);
  EXPECT_EQ(zip.Procceed(Z_FINISH), Z_STREAM_END);
  uint32_t packedSize = 8000 - zip.GetAvailOut();
  zip.End();
  EXPECT_EQ(zip.GetMode(), DZip::kNone);

  EXPECT_EQ(zip.InitDecompress(15), Z_OK);
  zip.SetInBuffer(packed.data(), packedSize);
  zip.SetOutBuffer(unpacked.data(), 6000);
  EXPECT_EQ(zip.Decompress(Z_NO_FLUSH), Z_STREAM_END);
  EXPECT_EQ(Bytes(unpacked.begin(), unpacked.begin() + 5000), data);
  zip.Reset();
  zip.SetInBuffer(packed.data(), packedSize);
  zip.SetOutBuffer(unpacked.data(), 6000);
  EXPECT_EQ(zip.Procceed(Z_NO_FLUSH), Z_STREAM_END);
  // The destructor ends the state (the leak check sees the blocks back).
}

TEST(Flate, CommandLineRoundTrip) {
  OMBREL_REQUIRE_TOOL(tool);
  Bytes data = Compressible(70000, 12), encoded, decoded;
  std::string ombrel = "'" + tool + "'";
  ASSERT_EQ(RunCommand(ombrel + " encode flate --level 9", data, &encoded), 0);
  EXPECT_EQ(encoded, Deflate(data, 9).output);
  ASSERT_EQ(RunCommand(ombrel + " decode FlateDecode", encoded, &decoded), 0);
  EXPECT_EQ(decoded, data);
  encoded.resize(encoded.size() - 10);
  EXPECT_EQ(RunCommand(ombrel + " decode flate 2>/dev/null", encoded, &decoded), 3);
  EXPECT_EQ(RunCommand(ombrel + " encode flate --level 12 2>/dev/null", data, &decoded), 2);
}
