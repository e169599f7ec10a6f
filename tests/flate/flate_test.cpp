// DZip, InflateBuff, DeflateBuff and DS_crc32, with python3's zlib as the
// independent implementation.
#include <cstdlib>

#include "ombrel/flate.h"
#include "test_support.h"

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
  if (!HaveProgram(ombrel_test::Python())) GTEST_SKIP() << "python3 not installed";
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
  if (!HaveProgram(ombrel_test::Python())) GTEST_SKIP() << "python3 not installed";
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

TEST(Flate, LengthsAndStartPositions) {
  if (!HaveProgram(ombrel_test::Python())) GTEST_SKIP() << "python3 not installed";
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
    // The scratch block, then zlib's own blocks.
    // (Inflating allocates its window only once output has been made.)
    for (int n = 1; n <= (inflate ? 3 : 6); ++n) {
      MemoryStream in(input), out;
      morvane::FailNthAllocation(n);
      DSResult code = run(&out, &in);
      EXPECT_TRUE(morvane::AllocationFailureFired());
      if (n == 1) {
        EXPECT_EQ(code, ombrel::kNoMemory);
      } else {
        EXPECT_TRUE(code == ombrel::kCodecFailed || code == ombrel::kCodecWarning)
            << inflate << " " << n << " " << std::hex << code;
      }
      morvane::FailNthAllocation(0);
    }
  }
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
  const char* tool = getenv("OMBREL_TOOL");
  if (!tool) GTEST_SKIP() << "OMBREL_TOOL not set";
  Bytes data = Compressible(70000, 12), encoded, decoded;
  std::string ombrel = std::string("'") + tool + "'";
  ASSERT_EQ(RunCommand(ombrel + " encode flate --level 9", data, &encoded), 0);
  EXPECT_EQ(encoded, Deflate(data, 9).output);
  ASSERT_EQ(RunCommand(ombrel + " decode FlateDecode", encoded, &decoded), 0);
  EXPECT_EQ(decoded, data);
  encoded.resize(encoded.size() - 10);
  EXPECT_EQ(RunCommand(ombrel + " decode flate 2>/dev/null", encoded, &decoded), 3);
  EXPECT_EQ(RunCommand(ombrel + " encode flate --level 12 2>/dev/null", data, &decoded), 2);
}
