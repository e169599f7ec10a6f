// encode dct: every option and input kind, from a file and from a pipe,
// gives the bytes cjpeg writes for the same samples and settings (the same
// library defaults, baseline tables), which Pillow reads; and the messages
// and exit statuses of bad input, usage errors and failed writes.
#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// libjpeg-turbo's own cjpeg where the build has it (it writes 12-bit data
// too), else the system's.
std::string Cjpeg() {
  const std::string own = std::string(OMBREL_JPEG_TOOLS) + "/cjpeg";
  if (!std::string(OMBREL_JPEG_TOOLS).empty() && ombrel_test::ReadFile(own, nullptr)) return own;
  return "cjpeg";
}

// A PNM of `components` samples per pixel, `maxval` 255 or above (two
// bytes a sample), with smooth parts and texture.
Bytes Pnm(uint32_t width, uint32_t height, uint32_t components, uint32_t maxval) {
  const std::string head = std::string(components == 1 ? "P5" : "P6") + "\n" +
                           std::to_string(width) + " " + std::to_string(height) + "\n" +
                           std::to_string(maxval) + "\n";
  Bytes pnm = ombrel_test::ToBytes(head);
  const Bytes noise = ombrel_test::RandomBytes(size_t{width} * height * components, 5);
  size_t i = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c, ++i) {
        const uint32_t v = ((x * (c + 1) + y * 2 + (x / 11 + y / 7) % 3 * 60) & 0xFF) ^
                           (noise[i] & 0x0F);
        if (maxval == 255) {
          pnm.push_back(static_cast<uint8_t>(v));
        } else {
          const uint32_t wide = v * maxval / 255;
          pnm.push_back(static_cast<uint8_t>(wide >> 8));
          pnm.push_back(static_cast<uint8_t>(wide));
        }
      }
  return pnm;
}

class CliDctEncode : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir.Path(name); }
  int Run(const std::string& command, Bytes* out) {
    return ombrel_test::RunCommand(command, Bytes(), out);
  }
  ombrel_test::TempDir dir;
};

TEST_F(CliDctEncode, SameBytesAsCjpegFromFileAndPipe) {
  OMBREL_REQUIRE_TOOL(tool);
  const std::string cjpeg = Cjpeg();
  OMBREL_REQUIRE_PROGRAM(cjpeg);
  ASSERT_TRUE(ombrel_test::WriteFile(P("rgb.ppm"), Pnm(333, 250, 3, 255)));
  ASSERT_TRUE(ombrel_test::WriteFile(P("grey.pgm"), Pnm(203, 61, 1, 255)));
  ASSERT_TRUE(ombrel_test::WriteFile(P("one.ppm"), Pnm(1, 1, 3, 255)));
  ASSERT_TRUE(ombrel_test::WriteFile(P("grey12.pgm"), Pnm(97, 41, 1, 4095)));
  ASSERT_TRUE(ombrel_test::WriteFile(P("rgb16.ppm"), Pnm(120, 77, 3, 65535)));
  // Raw rows: the PPM's samples without its header.
  Bytes raw;
  ASSERT_TRUE(ombrel_test::ReadFile(P("rgb.ppm"), &raw));
  raw.erase(raw.begin(), raw.end() - 333 * 250 * 3);
  ASSERT_TRUE(ombrel_test::WriteFile(P("rgb.raw"), raw));
  struct Case {
    const char* args;   // encode dct's options
    const char* input;  // the file it reads
    const char* peer;   // cjpeg's options (with -baseline) and the PNM it reads
    const char* mode;   // what Pillow sees, or nullptr for 12-bit data
  } cases[] = {
      {"", "rgb.ppm", "-quality 75 rgb.ppm", "RGB"},
      {"--quality 0", "rgb.ppm", "-quality 0 rgb.ppm", "RGB"},
      {"--quality 100", "rgb.ppm", "-quality 100 rgb.ppm", "RGB"},
      {"--quality 40", "grey.pgm", "-quality 40 grey.pgm", "L"},
      {"", "one.ppm", "-quality 75 one.ppm", "RGB"},
      {"--width 333 --height 250 --components 3 --quality 90", "rgb.raw", "-quality 90 rgb.ppm",
       "RGB"},
      {"--bits 12", "rgb.ppm", "-precision 12 -quality 75 rgb.ppm", nullptr},
      {"--bits 12 --quality 95", "grey.pgm", "-precision 12 -quality 95 grey.pgm", nullptr},
      {"", "grey12.pgm", "-precision 12 -quality 75 grey12.pgm", nullptr},
      {"--quality 60", "rgb16.ppm", "-precision 12 -quality 60 rgb16.ppm", nullptr},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.args) + " " + c.input;
    const std::string verb = tool + " encode dct " + c.args;
    Bytes fromFile, fromPipe, peer;
    ASSERT_EQ(Run(verb + " " + Quote(P(c.input)), &fromFile), 0) << what;
    ASSERT_EQ(Run("cat " + Quote(P(c.input)) + " | " + verb, &fromPipe), 0) << what;
    EXPECT_TRUE(fromFile == fromPipe) << what;
    const std::string peerArgs = c.peer;
    const size_t split = peerArgs.rfind(' ');
    const std::string peerLine = cjpeg + " -baseline " + peerArgs.substr(0, split) + " " +
                                 Quote(P(peerArgs.substr(split + 1))) + " 2>/dev/null";
    if (Run(peerLine, &peer) != 0 && !c.mode) {
      // A cjpeg without 12-bit support (the system's, before libjpeg-turbo 3).
      if (ombrel_test::InCI()) ADD_FAILURE() << what << ": " << cjpeg << " writes no 12-bit data";
      continue;
    }
    EXPECT_TRUE(fromFile == peer) << what << ": " << fromFile.size() << " bytes, cjpeg "
                                  << peer.size();
    if (!c.mode) continue;
    Bytes seen;
    ASSERT_TRUE(ombrel_test::WriteFile(P("coded.jpg"), fromFile));
    ASSERT_EQ(Run(std::string(ombrel_test::Python()) +
                      " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                      "im.load(); print(im.format, im.mode, im.size[0], im.size[1])\" " +
                      Quote(P("coded.jpg")),
                  &seen),
              0)
        << what;
    const std::string input = c.input;
    const std::string size = input == "one.ppm" ? "1 1" : input == "grey.pgm" ? "203 61" : "333 250";
    EXPECT_EQ(ombrel_test::ToString(seen), std::string("JPEG ") + c.mode + " " + size + "\n")
        << what;
  }
}

// Short input from a file and from a pipe, usage errors, a size libjpeg
// refuses and a failing write: the words and exit statuses as they were.
TEST_F(CliDctEncode, MessagesAndExitStatuses) {
  OMBREL_REQUIRE_TOOL(tool);
  Bytes picture = Pnm(300, 200, 3, 255);
  ASSERT_TRUE(ombrel_test::WriteFile(P("pic.ppm"), picture));
  picture.resize(picture.size() - 5000);
  ASSERT_TRUE(ombrel_test::WriteFile(P("short.ppm"), picture));
  Bytes wide = ombrel_test::ToBytes("P5\n70000 2\n255\n");
  wide.resize(wide.size() + 140000, 0x80);
  ASSERT_TRUE(ombrel_test::WriteFile(P("wide.pgm"), wide));
  struct Case {
    const char* command;  // a shell line run in the test's folder; TOOL is the tool
    int status;
    const char* message;  // the whole standard error
    bool output;          // whether something is written
  } cases[] = {
      {"TOOL encode dct short.ppm", 1,
       "ombrel: short.ppm holds 175000 bytes of samples, 180000 are needed for the image size\n",
       false},
      {"cat short.ppm | TOOL encode dct", 1, "ombrel: - ended before the last row of the image\n",
       true},
      {"cat short.ppm | TOOL encode dct --bits 12", 1,
       "ombrel: - ended before the last row of the image\n", true},
      {"TOOL encode dct wide.pgm", 1,
       "ombrel: DCT encoding failed: the codec library failed while decoding (result "
       "0x82050005)\n",
       false},
      {"cat wide.pgm | TOOL encode dct", 1,
       "ombrel: DCT encoding failed: the codec library failed while decoding (result "
       "0x82050005)\n",
       false},
      {"TOOL encode dct --quality 101 pic.ppm", 2, "ombrel: --quality takes 0 to 100\n", false},
      {"TOOL encode dct --bits 16 pic.ppm", 2, "ombrel: --bits takes 8 or 12\n", false},
      {"TOOL encode dct pic.ppm /dev/full", 1,
       "ombrel: cannot write /dev/full: No space left on device\n", false},
      {"cat pic.ppm | TOOL encode dct - /dev/full", 1,
       "ombrel: cannot write /dev/full: No space left on device\n", false},
  };
  for (const Case& c : cases) {
    std::string command = c.command;
    command.replace(command.find("TOOL"), 4, tool);
    Bytes out, err;
    const int status =
        Run("cd " + Quote(dir.Path("")) + " && " + command + " 2>" + Quote(P("stderr")), &out);
    ASSERT_TRUE(ombrel_test::ReadFile(P("stderr"), &err));
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(ombrel_test::ToString(err), c.message) << c.command;
    EXPECT_EQ(!out.empty(), c.output) << c.command;
  }
}

}  // namespace
