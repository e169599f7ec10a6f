// The command-line tool as a whole: pipes give the same output as files for
// every verb, memory stays bounded whatever the input size, the JPEG 2000
// verbs give the same output for every thread count, --version names the
// libraries of the build.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ombrel/crypto.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define OMBREL_CLI_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBREL_CLI_SANITIZED 1
#endif
#endif

namespace {

using ombrel_test::Bytes;

struct ShellRun {
  int status = -1;
  long peakKiB = 0;  // largest resident size of the command's processes
  Bytes output;
};

// Runs `command` through /bin/sh, standard input from /dev/null unless the
// command redirects it, standard output collected in `outPath` (read back
// when `collect`). The peak is the largest of the shell and every process it
// waited for (the pipeline's members).
ShellRun Shell(const std::string& command, const std::string& outPath, bool collect = true) {
  ShellRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string full = "exec < /dev/null > '" + outPath + "'; " + command;
    execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  if (collect) ombrel_test::ReadFile(outPath, &run.output);
  return run;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Writes `total` bytes made by `make` (which fills a piece) to `path`, a
// piece at a time, so the test itself stays small too.
bool WritePieces(const std::string& path, uint64_t total,
                 const std::function<void(uint8_t*, size_t, uint64_t)>& make) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<uint8_t> piece(1 << 20);
  bool ok = true;
  for (uint64_t done = 0; ok && done < total; done += piece.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), total - done));
    make(piece.data(), n, done);
    ok = std::fwrite(piece.data(), 1, n, file) == n;
  }
  return std::fclose(file) == 0 && ok;
}

// Bytes that do not compress: xorshift, seeded by the offset.
void NoiseAt(uint8_t* data, size_t size, uint64_t offset) {
  uint64_t x = offset * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(data + i, &x, std::min<size_t>(8, size - i));
  }
}

std::string PnmHeader(const char* magic, uint32_t width, uint32_t height) {
  std::string header = std::string(magic) + "\n" + std::to_string(width) + " " +
                       std::to_string(height) + "\n";
  return magic[1] == '4' ? header : header + "255\n";
}

// A smooth colour picture with some texture, as a PPM file.
bool WritePicture(const std::string& path, uint32_t width, uint32_t height) {
  const std::string header = PnmHeader("P6", width, height);
  const uint64_t rowBytes = uint64_t{width} * 3;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t y = 0; ok && y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / width);
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 7 + ((x * y) >> 9));
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  return std::fclose(file) == 0 && ok;
}

// A bilevel page with text-like strokes, as a PBM file.
bool WritePage(const std::string& path, uint32_t width, uint32_t height) {
  Bytes data = ombrel_test::ToBytes(PnmHeader("P4", width, height));
  const uint32_t stride = (width + 7) / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t b = 0; b < stride; ++b)
      data.push_back(static_cast<uint8_t>((y / 12) % 3 == 0 && (b * 7 + y / 12) % 5 < 3
                                              ? 0x3C >> (y % 3)
                                              : 0));
  return ombrel_test::WriteFile(path, data);
}

class CliTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir.Path(name); }
  // Runs the tool with `args` and an input file, expecting success.
  Bytes Make(const std::string& tool, const std::string& args, const std::string& in,
             const std::string& out) {
    ShellRun run = Shell(tool + " " + args + " " + Quote(P(in)), P(out));
    EXPECT_EQ(run.status, 0) << args << " " << in;
    return run.output;
  }
  ombrel_test::TempDir dir;
};

// Every verb reads a pipe (forward only, or spooled where the stream
// function needs the length) and gives what it gives for the file.
TEST_F(CliTest, PipesGiveWhatFilesGive) {
  OMBREL_REQUIRE_TOOL(tool);
  ASSERT_TRUE(WritePicture(P("picture.ppm"), 301, 203));
  ASSERT_TRUE(WritePage(P("page.pbm"), 1728, 300));
  const Bytes noise = ombrel_test::RandomBytes(300000, 5);
  Bytes text = noise;
  text.resize(200000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + noise[i] % 7);
  ASSERT_TRUE(ombrel_test::WriteFile(P("noise.bin"), noise));
  ASSERT_TRUE(ombrel_test::WriteFile(P("text.bin"), text));
  // Coded inputs made by the tool itself.
  struct Coded {
    const char* args;
    const char* in;
    const char* out;
  };
  const Coded coded[] = {
      {"encode flate", "text.bin", "text.z"},
      {"encode lzw", "text.bin", "text.lzw"},
      {"encode ahx", "noise.bin", "noise.hex"},
      {"encode a85", "noise.bin", "noise.a85"},
      {"encode rl", "text.bin", "text.rl"},
      {"encode dct --quality 80", "picture.ppm", "picture.jpg"},
      {"encode jpx --percent 20", "picture.ppm", "picture.j2k"},
      {"encode ccitt --k -1", "page.pbm", "page.g4"},
      {"encode jbig2", "page.pbm", "page.jb2"},
      {"encode jbig2 --file", "page.pbm", "page.jbig2"},
  };
  for (const Coded& c : coded) {
    Bytes made = Make(tool, c.args, c.in, c.out);
    ASSERT_FALSE(made.empty()) << c.args;
    ASSERT_TRUE(ombrel_test::WriteFile(P(c.out), made));
  }
  const Coded runs[] = {
      {"decode flate", "text.z", nullptr},
      {"decode lzw", "text.lzw", nullptr},
      {"decode ahx", "noise.hex", nullptr},
      {"decode a85", "noise.a85", nullptr},
      {"decode rl", "text.rl", nullptr},
      {"decode dct", "picture.jpg", nullptr},
      {"decode dct --format pnm", "picture.jpg", nullptr},
      {"decode dct --format png", "picture.jpg", nullptr},
      {"decode dct --colorspace gray --format pnm", "picture.jpg", nullptr},
      {"decode jpx --format pnm", "picture.j2k", nullptr},
      {"decode jpx --format png", "picture.j2k", nullptr},
      {"decode ccitt --k -1 --columns 1728", "page.g4", nullptr},
      {"decode ccitt --k -1 --columns 1728 --format pnm", "page.g4", nullptr},
      {"decode ccitt --k -1 --columns 1728 --rows 100 --format png", "page.g4", nullptr},
      {"decode jbig2 --format pnm", "page.jb2", nullptr},
      {"decode jbig2 --format png", "page.jbig2", nullptr},
      {"encode flate --level 9", "noise.bin", nullptr},
      {"encode dct", "picture.ppm", nullptr},
      {"encode jpx --percent 10", "picture.ppm", nullptr},
      {"encode ccitt --k 0", "page.pbm", nullptr},
      {"encode jbig2 --streaming", "page.pbm", nullptr},
      {"digest md5", "noise.bin", nullptr},
      {"digest sha1", "noise.bin", nullptr},
      {"cipher rc4 --key 0badc0de", "noise.bin", nullptr},
      {"cipher aes --key 000102030405060708090a0b0c0d0e0f --decrypt", "noise.bin", nullptr},
  };
  for (const Coded& r : runs) {
    SCOPED_TRACE(r.args);
    ShellRun fromFile = Shell(tool + " " + r.args + " " + Quote(P(r.in)), P("file.out"));
    ShellRun fromPipe = Shell("cat " + Quote(P(r.in)) + " | " + tool + " " + r.args, P("pipe.out"));
    // Input redirected from a file is a seekable standard input.
    ShellRun redirected = Shell(tool + " " + r.args + " < " + Quote(P(r.in)), P("redirect.out"));
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_FALSE(fromFile.output.empty());
    EXPECT_EQ(fromPipe.status, 0);
    EXPECT_TRUE(fromPipe.output == fromFile.output);
    EXPECT_EQ(redirected.status, 0);
    EXPECT_TRUE(redirected.output == fromFile.output);
  }
  // Round trips that end where they began.
  EXPECT_TRUE(Make(tool, "decode flate", "text.z", "back") == text);
  EXPECT_TRUE(Make(tool, "decode lzw", "text.lzw", "back") == text);
  EXPECT_TRUE(Make(tool, "decode a85", "noise.a85", "back") == noise);
}

// The decoders' PNM and PNG rows are the picture, as independent tools see it.
TEST_F(CliTest, ImageRowsMatchPeers) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("djpeg");
  OMBREL_REQUIRE_PROGRAM("cjpeg");
  ASSERT_TRUE(WritePicture(P("picture.ppm"), 640, 480));
  const Bytes coded = Make(tool, "encode dct --quality 90", "picture.ppm", "jpg");
  ASSERT_TRUE(ombrel_test::WriteFile(P("picture.jpg"), coded));
  // Rows taken from the PPM as the encoder asks: what cjpeg makes of it.
  ShellRun peerCoded = Shell("cjpeg -quality 90 " + Quote(P("picture.ppm")), P("peer.jpg"));
  ASSERT_EQ(peerCoded.status, 0);
  EXPECT_TRUE(coded == peerCoded.output);
  // Same libjpeg-turbo, same default decoding: the same bytes as djpeg.
  const Bytes ours = Make(tool, "decode dct --format pnm", "picture.jpg", "ours.ppm");
  ShellRun peer = Shell("djpeg -pnm " + Quote(P("picture.jpg")), P("peer.ppm"));
  ASSERT_EQ(peer.status, 0);
  EXPECT_TRUE(ours == peer.output);
  // PNG written row by row holds the same pixels.
  ASSERT_TRUE(ombrel_test::WriteFile(P("ours.png"),
                                     Make(tool, "decode dct --format png", "picture.jpg", "png")));
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "a = Image.open(sys.argv[1]); b = Image.open(sys.argv[2])\n"
      "sys.exit(0 if a.size == b.size and a.convert('RGB').tobytes() == b.convert('RGB').tobytes()"
      " else 1)\n";
  ASSERT_TRUE(ombrel_test::WriteFile(P("same.py"), ombrel_test::ToBytes(script)));
  ShellRun same = Shell(std::string(ombrel_test::Python()) + " " + Quote(P("same.py")) + " " +
                       Quote(P("ours.png")) + " " + Quote(P("peer.ppm")),
                   P("py.out"));
  EXPECT_EQ(same.status, 0) << "PNG pixels differ from djpeg's (or Pillow is missing)";
}

// A pipe whose AES input ends in a partial block: refused, and the partial
// block never reaches the output.
TEST_F(CliTest, PartialAesBlockFromPipe) {
  OMBREL_REQUIRE_TOOL(tool);
  ASSERT_TRUE(ombrel_test::WriteFile(P("odd"), ombrel_test::RandomBytes(40, 3)));
  ShellRun run = Shell("cat " + Quote(P("odd")) + " | " + tool +
                      " cipher aes --key 000102030405060708090a0b0c0d0e0f 2>/dev/null",
                  P("out"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.size(), 32u);
}

// The decoders that stream (LZW, ASCIIHex, RunLength) read a pipe as
// it comes: no temporary file is needed, so they work with none to be had.
TEST_F(CliTest, StreamingDecodersNeedNoSpoolForAPipe) {
  OMBREL_REQUIRE_TOOL(tool);
  ASSERT_TRUE(WritePieces(P("plain"), 3 << 20, [](uint8_t* data, size_t size, uint64_t offset) {
    NoiseAt(data, size, offset);
    for (size_t i = 0; i < size; i += 3) data[i] = 'a';  // something to compress
  }));
  const std::string noFolder = " TMPDIR=" + Quote(P("no-such-folder")) + " ";
  for (const char* filter : {"lzw", "ahx", "rl"}) {
    const std::string coded = std::string("coded.") + filter;
    Make(tool, std::string("encode ") + filter, "plain", coded);
    const Bytes fromFile = Make(tool, std::string("decode ") + filter, coded, "file.out");
    ShellRun run = Shell("cat " + Quote(P(coded)) + " |" + noFolder + tool + " decode " + filter,
                         P("pipe.out"));
    EXPECT_EQ(run.status, 0) << filter;
    EXPECT_TRUE(run.output == fromFile) << filter;
    EXPECT_EQ(run.output.size(), size_t{3} << 20) << filter;
  }
  // A verb whose stream function needs the length still spools, and says
  // why it cannot.
  Make(tool, "encode a85", "plain", "coded.a85");
  ShellRun spooled = Shell("cat " + Quote(P("coded.a85")) + " |" + noFolder + tool +
                               " decode a85 2>/dev/null",
                           P("pipe.out"));
  EXPECT_EQ(spooled.status, 1);
}

// Output is the same for every thread count, encoding and decoding.
TEST_F(CliTest, Jpeg2000ThreadsDoNotChangeOutput) {
  OMBREL_REQUIRE_TOOL(tool);
  ASSERT_TRUE(WritePicture(P("picture.ppm"), 1031, 517));
  Bytes coded[4], decoded[4];
  const char* threads[] = {"--threads 1", "--threads 2", "--threads 4", ""};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(threads[i]);
    coded[i] = Make(tool, std::string("encode jpx --percent 15 ") + threads[i], "picture.ppm", "j2k");
    ASSERT_TRUE(ombrel_test::WriteFile(P("picture.j2k"), coded[0]));
    decoded[i] =
        Make(tool, std::string("decode jpx --format pnm ") + threads[i], "picture.j2k", "ppm");
    ASSERT_FALSE(coded[i].empty());
    ASSERT_FALSE(decoded[i].empty());
    EXPECT_TRUE(coded[i] == coded[0]);
    EXPECT_TRUE(decoded[i] == decoded[0]);
  }
  ShellRun bad = Shell(tool + " decode jpx --threads 0 " + Quote(P("picture.j2k")) + " 2>/dev/null",
                  P("bad"));
  EXPECT_EQ(bad.status, 2);
}

TEST_F(CliTest, VersionNamesEveryLibrary) {
  OMBREL_REQUIRE_TOOL(tool);
  ShellRun run = Shell(tool + " --version", P("version"));
  ASSERT_EQ(run.status, 0);
  const std::string text = ombrel_test::ToString(run.output);
  EXPECT_EQ(text.rfind("ombrel ", 0), 0u) << text;
  for (const char* name : {"zlib", "libjpeg-turbo", "OpenJPEG", "Little CMS", "JBIG-KIT", "libpng"})
    EXPECT_NE(text.find(std::string("\n") + name + " "), std::string::npos) << name;
  // The zlib this test links is the one the library links.
  EXPECT_NE(text.find(std::string("\nzlib ") + zlibVersion() + "\n"), std::string::npos) << text;
}

// Peak resident size whatever the input size: at most 16 MiB above what the
// tool needs to start. 256 MiB and larger inputs; run in the Release build
// only (sanitizers change both the start-up size and the speed).
TEST_F(CliTest, MemoryStaysBounded) {
  OMBREL_REQUIRE_TOOL(tool);
#ifdef OMBREL_CLI_SANITIZED
  GTEST_SKIP() << "memory bounds are measured without sanitizers";
#endif
  const long baseline = Shell(tool + " --version", P("version")).peakKiB;
  ASSERT_GT(baseline, 0);
  const long bound = baseline + 16 * 1024;
  constexpr uint64_t kSize = uint64_t{256} << 20;

  // Noise, its SHA-1 computed here as it is written.
  SHA1 sha1;
  sha1.Init();
  ASSERT_TRUE(WritePieces(P("noise"), kSize, [&](uint8_t* data, size_t size, uint64_t offset) {
    NoiseAt(data, size, offset);
    sha1.Update(data, static_cast<uint32_t>(size));
  }));
  unsigned char digest[20];
  sha1.Finish(digest);
  std::string hex;
  for (unsigned char b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  ShellRun run = Shell(tool + " digest sha1 " + Quote(P("noise")), P("digest"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ombrel_test::ToString(run.output), hex + "\n");
  EXPECT_LE(run.peakKiB, bound) << "digest sha1 of a file";

  // The encoders that stream, from a pipe that they may not spool (no
  // folder for a temporary file): small whatever the size.
  for (const char* verb : {"flate", "lzw --early-change 0", "ahx", "a85", "rl"}) {
    run = Shell("cat " + Quote(P("noise")) + " | TMPDIR=" + Quote(P("no-such-folder")) + " " +
                    tool + " encode " + verb + " | wc -c",
                P("count"));
    EXPECT_EQ(run.status, 0) << verb;
    EXPECT_GT(std::strtoull(ombrel_test::ToString(run.output).c_str(), nullptr, 10), kSize) << verb;
    EXPECT_LE(run.peakKiB, bound) << "encode " << verb << " from a pipe";
  }

  // The same noise as stored deflate blocks (256 MiB and more of input),
  // decoded into a pipe that digests it: both ends stay small.
  {
    std::FILE* raw = std::fopen(P("noise").c_str(), "rb");
    std::FILE* coded = std::fopen(P("noise.z").c_str(), "wb");
    ASSERT_TRUE(raw && coded);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    ASSERT_EQ(deflateInit(&z, 0), Z_OK);
    std::vector<uint8_t> in(1 << 20), out(1 << 20);
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
      z.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), raw));
      z.next_in = in.data();
      if (z.avail_in < in.size()) flush = Z_FINISH;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        std::fwrite(out.data(), 1, out.size() - z.avail_out, coded);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::fclose(raw);
    std::fclose(coded);
  }
  std::remove(P("noise").c_str());
  run = Shell(tool + " decode flate " + Quote(P("noise.z")) + " | " + tool + " digest sha1",
              P("digest"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ombrel_test::ToString(run.output), hex + "\n");
  EXPECT_LE(run.peakKiB, bound) << "decode flate | digest sha1";
  std::remove(P("noise.z").c_str());

  // A 9600 x 9600 picture (270 MB of PPM): encoded from a pipe, decoded to
  // PNM into a pipe.
  ASSERT_TRUE(WritePicture(P("big.ppm"), 9600, 9600));
  run = Shell("cat " + Quote(P("big.ppm")) + " | " + tool + " encode dct --quality 90",
              P("big.jpg"), false);
  EXPECT_EQ(run.status, 0);
  EXPECT_LE(run.peakKiB, bound) << "encode dct from a pipe";
  std::remove(P("big.ppm").c_str());
  // 48 MB of PBM rows, written in pieces: a header, then strokes.
  const std::string pageHeader = PnmHeader("P4", 24000, 16000);
  ASSERT_TRUE(WritePieces(P("big.pbm"), pageHeader.size() + uint64_t{3000} * 16000,
                          [&](uint8_t* data, size_t size, uint64_t offset) {
                            for (size_t i = 0; i < size; ++i) {
                              const uint64_t at = offset + i;
                              if (at < pageHeader.size()) {
                                data[i] = static_cast<uint8_t>(pageHeader[at]);
                                continue;
                              }
                              const uint64_t row = (at - pageHeader.size()) / 3000;
                              data[i] = (row / 12) % 3 == 0 && at % 7 < 4 ? 0x3C : 0;
                            }
                          }));
  run = Shell("cat " + Quote(P("big.pbm")) + " | " + tool + " encode ccitt --k -1 | wc -c",
              P("count"));
  EXPECT_EQ(run.status, 0);
  EXPECT_LE(run.peakKiB, bound) << "encode ccitt from a pipe";
  std::remove(P("big.pbm").c_str());
  run = Shell(tool + " decode dct --format pnm " + Quote(P("big.jpg")) + " | wc -c", P("count"));
  EXPECT_EQ(run.status, 0);
  const uint64_t expected = PnmHeader("P6", 9600, 9600).size() + uint64_t{9600} * 9600 * 3;
  EXPECT_EQ(std::strtoull(ombrel_test::ToString(run.output).c_str(), nullptr, 10), expected);
  EXPECT_LE(run.peakKiB, bound) << "decode dct --format pnm";
  // From a pipe, read as it comes (no folder for a spool), rows as they are
  // decoded.
  run = Shell("cat " + Quote(P("big.jpg")) + " | TMPDIR=" + Quote(P("no-such-folder")) + " " +
                  tool + " decode dct --format pnm | wc -c",
              P("count"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::strtoull(ombrel_test::ToString(run.output).c_str(), nullptr, 10), expected);
  EXPECT_LE(run.peakKiB, bound) << "decode dct --format pnm from a pipe";
}

}  // namespace
