// The encode verbs: every verb and its options, from a file and from a
// pipe, read back by independent decoders (Python's zlib, base64 and
// binascii, qpdf, Pillow with libtiff, jbig2dec); and their messages and
// exit statuses.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Bytes with runs, zeros, text and noise, so that every encoder has work.
Bytes Sample(size_t size) {
  Bytes data;
  const Bytes noise = ombrel_test::RandomBytes(size + 200, 3);
  for (size_t i = 0; data.size() < size; ++i) {
    if (i % 4 == 0) data.insert(data.end(), 1 + i % 200, static_cast<uint8_t>(i));
    else if (i % 4 == 1) data.insert(data.end(), noise.begin() + i % 100, noise.begin() + i % 100 + 90);
    else if (i % 4 == 2) data.insert(data.end(), 8, 0);
    else for (char c : "words of a line ") data.push_back(static_cast<uint8_t>(c));
  }
  data.resize(size);
  return data;
}

// A PBM page (1 = black) of strokes and specks.
Bytes Page(uint32_t width, uint32_t height) {
  const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  Bytes data = ombrel_test::ToBytes(header);
  const Bytes noise = ombrel_test::RandomBytes(size_t{(width + 7) / 8} * height, 8);
  for (size_t i = 0; i < noise.size(); ++i) {
    const size_t y = i / ((width + 7) / 8);
    data.push_back(static_cast<uint8_t>((y / 9) % 3 == 0 ? 0x3C : (noise[i] & noise[i] >> 1 & 0x11)));
  }
  return data;
}

class CliEncode : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir.Path(name); }
  // Runs `command` (a shell line); its standard output and exit status.
  int Run(const std::string& command, Bytes* out) {
    return ombrel_test::RunCommand(command, Bytes(), out);
  }
  // Reads `coded` back with a Python script (the input on its standard input).
  bool Python(const std::string& script, const Bytes& coded, Bytes* out) {
    if (!ombrel_test::WriteFile(P("oracle.py"), ombrel_test::ToBytes(script))) return false;
    return ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " " + P("oracle.py"),
                                   coded, out) == 0;
  }
  // qpdf's decoding of a stream with this /Filter (and /DecodeParms).
  bool Qpdf(const Bytes& coded, const std::string& filter, Bytes* out) {
    if (!ombrel_test::WriteFile(P("in.pdf"), ombrel_test::PdfWithStream(coded, filter)))
      return false;
    return Run("qpdf --show-object=3 --filtered-stream-data " + Quote(P("in.pdf")), out) == 0;
  }
  ombrel_test::TempDir dir;
};

// Every encode verb with its options, from a file and from a pipe: the same
// bytes, and an independent decoder gives the input back.
TEST_F(CliEncode, EveryVerbIsReadBackByAnIndependentDecoder) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("qpdf");
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  const Bytes plain = Sample(300000);
  ASSERT_TRUE(ombrel_test::WriteFile(P("plain"), plain));
  const uint32_t width = 1000, height = 300, rowBytes = (width + 7) / 8;
  const Bytes page = Page(width, height);
  ASSERT_TRUE(ombrel_test::WriteFile(P("page.pbm"), page));
  const Bytes pageRows(page.end() - rowBytes * height, page.end());  // 1 = black

  const std::string zlib =
      "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n";
  const std::string a85 =
      "import sys, base64\nt = sys.stdin.buffer.read()\nassert t.endswith(b'~>\\r\\n')\n"
      "sys.stdout.buffer.write(base64.a85decode(t[:-4], ignorechars=b' \\r\\n'))\n";
  const std::string hex =
      "import sys, binascii\nt = sys.stdin.buffer.read()\nassert t.endswith(b'>\\r\\n')\n"
      "sys.stdout.buffer.write(binascii.unhexlify(bytes(c for c in t[:-3] if c not in b' \\r\\n')))\n";
  // A G4 strip in a one-strip TIFF, read by Pillow (libtiff): 1 = black rows.
  const std::string g4 =
      "import sys, struct, io\nfrom PIL import Image\nw, h = " + std::to_string(width) + ", " +
      std::to_string(height) + "\ndata = sys.stdin.buffer.read()\n"
      "tags = [(256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 4), (262, 3, 0), (273, 4, 8 + 2 + 9 * 12 + 4),\n"
      "        (277, 3, 1), (278, 4, h), (279, 4, len(data))]\n"
      "ifd = struct.pack('<H', len(tags)) + b''.join(struct.pack('<HHII', t, k, 1, v) for t, k, v in tags) + b'\\0' * 4\n"
      "tiff = b'II*\\0' + struct.pack('<I', 8) + ifd + data\n"
      "img = Image.open(io.BytesIO(tiff)).convert('1')\n"
      "sys.stdout.buffer.write(bytes(b ^ 0xFF for b in img.tobytes()))\n";

  enum class Oracle { kPython, kQpdf, kJbig2File, kJbig2Embedded, kOwnDecoder };
  struct Case {
    const char* args;
    bool image;
    Oracle oracle;
    std::string how;  // the script, the /Filter text, or the decode verb's arguments
  } cases[] = {
      {"flate", false, Oracle::kPython, zlib},
      {"flate --level 0", false, Oracle::kPython, zlib},
      {"flate --level 9", false, Oracle::kPython, zlib},
      {"flate --predictor 15 --colors 3 --columns 100", false, Oracle::kQpdf,
       "/FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 100 >>"},
      {"flate --predictor 2 --bits-per-component 16 --columns 25", false, Oracle::kOwnDecoder,
       "decode flate --predictor 2 --bits-per-component 16 --columns 25"},
      {"lzw", false, Oracle::kQpdf, "/LZWDecode"},
      {"lzw --early-change 0", false, Oracle::kQpdf, "/LZWDecode /DecodeParms << /EarlyChange 0 >>"},
      {"lzw --early-change 0 --predictor 12 --columns 60", false, Oracle::kQpdf,
       "/LZWDecode /DecodeParms << /EarlyChange 0 /Predictor 12 /Columns 60 >>"},
      {"ahx", false, Oracle::kPython, hex},
      {"a85", false, Oracle::kPython, a85},
      {"rl", false, Oracle::kQpdf, "/RunLengthDecode"},
      {"ccitt --k -1", true, Oracle::kPython, g4},
      {"ccitt --k 0 --eol --byte-align --no-eob", true, Oracle::kOwnDecoder,
       "decode ccitt --k 0 --eol --byte-align --no-eob --black-is-1 --columns 1000 --rows 300"},
      {"ccitt --k 4", true, Oracle::kOwnDecoder,
       "decode ccitt --k 4 --black-is-1 --columns 1000"},
      {"jbig2 --file", true, Oracle::kJbig2File, ""},
      {"jbig2 --file --mode symbols --end-of-page", true, Oracle::kJbig2File, ""},
      {"jbig2", true, Oracle::kJbig2Embedded, ""},
      {"jbig2 --mode crop --end-of-page", true, Oracle::kJbig2Embedded, ""},
      {"jbig2 --mode symbols", true, Oracle::kJbig2Embedded, ""},
      {"jbig2 --streaming", true, Oracle::kJbig2Embedded, ""},
  };
  for (const Case& c : cases) {
    const std::string in = P(c.image ? "page.pbm" : "plain");
    const std::string verb = tool + " encode " + c.args;
    Bytes fromFile, fromPipe;
    ASSERT_EQ(Run(verb + " " + Quote(in), &fromFile), 0) << c.args;
    ASSERT_EQ(Run("cat " + Quote(in) + " | " + verb, &fromPipe), 0) << c.args;
    EXPECT_TRUE(fromFile == fromPipe) << c.args;
    const Bytes& expected = c.image ? pageRows : plain;
    Bytes back;
    switch (c.oracle) {
      case Oracle::kPython: ASSERT_TRUE(Python(c.how, fromFile, &back)) << c.args; break;
      case Oracle::kQpdf: ASSERT_TRUE(Qpdf(fromFile, c.how, &back)) << c.args; break;
      case Oracle::kOwnDecoder:
        ASSERT_TRUE(ombrel_test::WriteFile(P("coded"), fromFile));
        ASSERT_EQ(Run(tool + " " + c.how + " " + Quote(P("coded")), &back), 0) << c.args;
        break;
      case Oracle::kJbig2File:
      case Oracle::kJbig2Embedded:
        ASSERT_TRUE(ombrel_test::WriteFile(P("coded"), fromFile));
        ASSERT_EQ(Run(std::string("jbig2dec -q ") +
                          (c.oracle == Oracle::kJbig2Embedded ? "--embedded " : "") +
                          "-t pbm -o " + Quote(P("back.pbm")) + " " + Quote(P("coded")),
                      &back),
                  0)
            << c.args;
        ASSERT_TRUE(ombrel_test::ReadFile(P("back.pbm"), &back));
        ASSERT_GE(back.size(), pageRows.size()) << c.args;
        back.erase(back.begin(), back.end() - pageRows.size());  // the PBM header
        break;
    }
    EXPECT_TRUE(back == expected) << c.args << ": " << back.size() << " bytes";
  }
}

// Usage errors, damaged input and failed writes: the same words and exit
// statuses from every encode verb, whatever reads them.
TEST_F(CliEncode, MessagesAndExitStatuses) {
  OMBREL_REQUIRE_TOOL(tool);
  ASSERT_TRUE(ombrel_test::WriteFile(P("plain"), Sample(5000)));
  ASSERT_TRUE(ombrel_test::WriteFile(P("big"), Sample(3000000)));
  Bytes shortPage = Page(640, 100);
  shortPage.resize(shortPage.size() - 300);
  ASSERT_TRUE(ombrel_test::WriteFile(P("short.pbm"), shortPage));
  ASSERT_TRUE(ombrel_test::WriteFile(P("empty"), Bytes()));
  struct Case {
    const char* command;  // a shell line run in the test's folder; TOOL is the tool
    int status;
    const char* message;  // the whole standard error
  } cases[] = {
      {"TOOL encode flate --level 10 plain", 2,
       "ombrel: option --level takes -1 (default) or 0 to 9\n"},
      {"TOOL encode lzw --early-change 2 plain", 2, "ombrel: option --early-change takes 0 or 1\n"},
      {"TOOL encode flate --predictor 3 plain", 2,
       "ombrel: options --predictor 1|2|10..15, --colors 1..32, --bits-per-component 1|2|4|8|16 "
       "and --columns N (N >= 1, a row below 2 GiB)\n"},
      // A write that fails once the output is flushed, and one that fails on the way.
      {"TOOL encode ahx plain /dev/full", 1,
       "ombrel: cannot write /dev/full: No space left on device\n"},
      {"cat big | TOOL encode flate --level 1 - /dev/full", 1,
       "ombrel: Flate encoding failed: a read or write failed (result 0x820203E9)\n"
       "ombrel: cannot write /dev/full: No space left on device\n"},
      {"TOOL encode ccitt short.pbm", 1,
       "ombrel: short.pbm holds 7700 bytes of samples, 8000 are needed for the image size\n"},
      {"cat short.pbm | TOOL encode ccitt", 1,
       "ombrel: CCITT encoding failed: the input ended too early (result 0x820203EA)\n"},
      {"cat short.pbm | TOOL encode jbig2 --streaming", 1,
       "ombrel: JBIG2 encoding failed: the data are damaged or the codec failed (result 0x82040017)\n"},
      {"cat short.pbm | TOOL encode jbig2 --file", 1, "ombrel: cannot read -\n"},
      {"TOOL encode jbig2 --streaming --mode symbols short.pbm", 2,
       "ombrel: --streaming codes generic regions: --mode symbols does not apply\n"},
      {"TOOL encode rl empty", 0, ""},
      {"cat empty | TOOL encode ahx", 0, ""},
  };
  for (const Case& c : cases) {
    std::string command = c.command;
    command.replace(command.find("TOOL"), 4, tool);
    Bytes out, err;
    const int status = Run("cd " + Quote(dir.Path("")) + " && " + command + " 2>" +
                               Quote(P("stderr")),
                           &out);
    ASSERT_TRUE(ombrel_test::ReadFile(P("stderr"), &err));
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(ombrel_test::ToString(err), c.message) << c.command;
  }
  // No input encodes as the filter's empty stream.
  Bytes out;
  ASSERT_EQ(Run(tool + " encode rl " + Quote(P("empty")), &out), 0);
  EXPECT_EQ(out, Bytes{128});
  ASSERT_EQ(Run("cat " + Quote(P("empty")) + " | " + tool + " encode ahx", &out), 0);
  EXPECT_EQ(ombrel_test::ToString(out), ">\r\n");
}

}  // namespace
