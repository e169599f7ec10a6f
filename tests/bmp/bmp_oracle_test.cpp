// Bitmap files of every depth and compression written by ImageMagick decode
// to the pixels that Pillow (or, for layouts Pillow does not read,
// ImageMagick itself) reads from them, through the header reader and both
// pixel decoders, and through the command line.
//
// Channel scaling: 16-bit channels of n bits are widened differently by each
// reader (BMPDecode: ((c + 1) << (8 - n)) - 1; BMPDecodeEx: c * 255 /
// (2^n - 1); the oracles: rounding or bit replication). All of them keep c in
// the top n bits, so those are what 16-bit pixels are compared on. Every
// other pixel is compared exactly. RLE4 files are checked against
// ImageMagick: Pillow 9 drops the last pixel of odd-length absolute runs.
// (ImageMagick's bmp3 output with -define bmp:subtype=RGB555 is left out: it
// declares bit fields but writes no masks, and neither oracle reads it.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ombrel/bmp_file.h"
#include "bmp/bmp_format.h"
#include "ombrel/bmp.h"
#include "damage_recorder.h"
#include "test_support.h"

using ombrel::bmp::BmpFile;
using ombrel_test::Bytes;

namespace {

struct Picture {
  uint32_t width = 0, height = 0;
  Bytes rgb;  // top row first
};

// Reads a P6 file with maxval 255.
bool ParsePpm(const Bytes& data, Picture* picture) {
  std::string text(data.begin(), data.end());
  if (text.compare(0, 2, "P6") != 0) return false;
  size_t pos = 2;
  uint32_t fields[3];
  for (uint32_t& field : fields) {
    while (pos < text.size() && (isspace(static_cast<unsigned char>(text[pos])) || text[pos] == '#')) {
      if (text[pos] == '#') pos = text.find('\n', pos);
      else ++pos;
    }
    field = static_cast<uint32_t>(strtoul(text.c_str() + pos, nullptr, 10));
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  ++pos;
  picture->width = fields[0];
  picture->height = fields[1];
  picture->rgb.assign(data.begin() + pos, data.end());
  return fields[2] == 255 && picture->rgb.size() == size_t{fields[0]} * fields[1] * 3;
}

// The picture every case starts from: colour gradients and a few hard edges,
// 37 pixels wide so that rows of every depth need padding.
Bytes SourcePpm() {
  const uint32_t w = 37, h = 23;
  std::string header = "P6\n37 23\n255\n";
  Bytes ppm(header.begin(), header.end());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      bool edge = (x / 6 + y / 5) % 4 == 0;
      ppm.push_back(static_cast<uint8_t>(edge ? 255 : x * 7));
      ppm.push_back(static_cast<uint8_t>(y * 11));
      ppm.push_back(static_cast<uint8_t>(edge ? 0 : (x + y) * 4));
    }
  }
  return ppm;
}

enum class Oracle { kPillow, kMagick };

bool ReadWithOracle(Oracle oracle, const std::string& path, Picture* picture) {
  Bytes out;
  std::string command;
  if (oracle == Oracle::kPillow) {
    command = std::string(ombrel_test::Python()) +
              " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB');"
              " sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size + im.tobytes())\" '" + path + "'";
  } else {
    command = "convert '" + path + "' -alpha off -depth 8 ppm:-";
  }
  return ombrel_test::RunCommand(command, {}, &out) == 0 && ParsePpm(out, picture);
}

int ChannelBits(const BmpFile& file, int rgbChannel) {
  if (file.bitCount != 16) return 8;
  return file.hasMasks ? ombrel::bmp::CountBits(file.masks[rgbChannel]) : 5;
}

void ExpectSamePixels(const Picture& got, const Picture& want, const BmpFile& file,
                      const std::string& label) {
  ASSERT_EQ(got.width, want.width) << label;
  ASSERT_EQ(got.height, want.height) << label;
  ASSERT_EQ(got.rgb.size(), want.rgb.size()) << label;
  int differences = 0;
  for (size_t i = 0; i < got.rgb.size(); ++i) {
    int drop = 8 - ChannelBits(file, static_cast<int>(i % 3));
    if ((got.rgb[i] >> drop) != (want.rgb[i] >> drop) && differences++ < 3) {
      ADD_FAILURE() << label << ": pixel " << i / 3 << " channel " << i % 3 << " is "
                    << int(got.rgb[i]) << ", expected " << int(want.rgb[i]);
    }
  }
  EXPECT_EQ(differences, 0) << label;
}

Picture DecodeWithFrameBuffer(const Bytes& data, const BmpFile& file, DSResult expected = 0) {
  ombrel_test::MemoryStream in(data);
  in.Seek(DS_SEEK_SET, static_cast<int64_t>(file.pixelOffset));
  DMemoryFrameBuffer frame;
  EXPECT_EQ(frame.Create(file.width, file.height, 32), 0);
  DCallback progress;
  tagRGBQUAD palette[256];
  std::memcpy(palette, file.palette, sizeof palette);
  EXPECT_EQ(BMPDecodeEx(file.bitCount, file.width, file.height, &in, file.stride, &frame,
                        file.compression, file.hasMasks ? file.masks : nullptr, progress,
                        0xFF000001, palette),
            expected);
  Picture picture{file.width, file.height, {}};
  for (uint32_t y = 0; y < file.height; ++y) {
    for (uint32_t x = 0; x < file.width; ++x) {
      const uint8_t* p = frame.Row(y) + 4 * x;
      picture.rgb.insert(picture.rgb.end(), {p[2], p[1], p[0]});
    }
  }
  return picture;
}

Picture DecodeInMemory(const Bytes& data, const BmpFile& file) {
  uint64_t outStride = ombrel::bmp::OutputStride(file.bitCount, file.width);
  Bytes out(outStride * file.height, 0);
  const uint8_t* pixels = data.data() + file.pixelOffset;
  EXPECT_EQ(BMPDecode(file.bitCount, file.width, file.height, pixels, std::abs(file.stride),
                      out.data(), file.compression, file.hasMasks ? file.masks : nullptr,
                      data.size() - file.pixelOffset),
            0);
  Picture picture{file.width, file.height, {}};
  for (uint32_t y = 0; y < file.height; ++y) {
    // Rows come out in stored order.
    const uint8_t* row = out.data() + outStride * (file.topDown ? y : file.height - 1 - y);
    for (uint32_t x = 0; x < file.width; ++x) {
      if (file.bitCount <= 8) {
        uint8_t index = file.bitCount == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
        const tagRGBQUAD& entry = file.palette[index];
        picture.rgb.insert(picture.rgb.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
      } else {
        picture.rgb.insert(picture.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
      }
    }
  }
  return picture;
}

// Stores an uncompressed bitmap top-down: rows reversed, height negated.
Bytes TopDown(const Bytes& data, const BmpFile& file) {
  Bytes out(data);
  uint32_t stride = static_cast<uint32_t>(file.stride);
  for (uint32_t y = 0; y < file.height; ++y) {
    std::memcpy(&out[file.pixelOffset + y * stride],
                &data[file.pixelOffset + (file.height - 1 - y) * stride], stride);
  }
  int32_t height = -static_cast<int32_t>(file.height);
  std::memcpy(&out[22], &height, 4);
  return out;
}

// Re-codes a 4-bit uncompressed bitmap as RLE4: runs where indices repeat,
// absolute runs (of odd lengths too) elsewhere, an end of line per row.
Bytes ToRle4(const Bytes& data, const BmpFile& file) {
  Bytes rle;
  for (uint32_t y = 0; y < file.height; ++y) {
    const uint8_t* row = &data[file.pixelOffset + y * static_cast<uint32_t>(file.stride)];
    auto index = [&](uint32_t x) { return static_cast<uint8_t>((row[x / 2] >> (x % 2 ? 0 : 4)) & 15); };
    uint32_t x = 0;
    while (x < file.width) {
      uint32_t run = 1;
      while (x + run < file.width && index(x + run) == index(x) && run < 255) ++run;
      if (run >= 3) {
        rle.insert(rle.end(), {static_cast<uint8_t>(run), static_cast<uint8_t>(index(x) * 17)});
        x += run;
        continue;
      }
      uint32_t literal = 1;
      while (x + literal < file.width && literal < 255 &&
             !(x + literal + 2 < file.width && index(x + literal) == index(x + literal + 1) &&
               index(x + literal) == index(x + literal + 2)))
        ++literal;
      if (literal < 3) {
        for (uint32_t i = 0; i < literal; ++i) rle.insert(rle.end(), {1, static_cast<uint8_t>(index(x + i) << 4)});
      } else {
        rle.insert(rle.end(), {0, static_cast<uint8_t>(literal)});
        uint32_t bytes = (literal + 1) / 2;
        for (uint32_t i = 0; i < bytes; ++i) {
          uint8_t high = index(x + 2 * i);
          uint8_t low = 2 * i + 1 < literal ? index(x + 2 * i + 1) : 0;
          rle.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        if (bytes % 2) rle.push_back(0);
      }
      x += literal;
    }
    rle.insert(rle.end(), {0, 0});
  }
  rle.insert(rle.end(), {0, 1});
  Bytes out(data.begin(), data.begin() + file.pixelOffset);
  out.insert(out.end(), rle.begin(), rle.end());
  uint32_t compression = 2, imageSize = static_cast<uint32_t>(rle.size());
  uint32_t fileSize = static_cast<uint32_t>(out.size());
  std::memcpy(&out[2], &fileSize, 4);
  std::memcpy(&out[30], &compression, 4);
  std::memcpy(&out[34], &imageSize, 4);
  return out;
}

struct Case {
  const char* label;
  const char* arguments;  // ImageMagick options and output format
  uint32_t bitCount, compression, headerSize;
  Oracle oracle;
  enum Transform { kNone, kTopDown, kRle4 } transform = kNone;
};

const Case kCases[] = {
    {"1 bit", "-type bilevel bmp3:", 1, 0, 40, Oracle::kPillow},
    {"4 bits", "-colors 16 -type palette -compress none bmp3:", 4, 0, 40, Oracle::kPillow},
    {"4 bits, core header", "-colors 16 -type palette bmp2:", 4, 0, 12, Oracle::kPillow},
    {"RLE4", "-colors 16 -type palette -compress none bmp3:", 4, 2, 40, Oracle::kMagick, Case::kRle4},
    {"8 bits", "-colors 200 -type palette -compress none bmp3:", 8, 0, 40, Oracle::kPillow},
    {"8 bits, top-down", "-colors 200 -type palette -compress none bmp3:", 8, 0, 40, Oracle::kPillow,
     Case::kTopDown},
    {"RLE8", "-colors 200 -type palette -compress RLE bmp3:", 8, 1, 40, Oracle::kPillow},
    {"16 bits, 5-6-5", "-define bmp:subtype=RGB565 bmp:", 16, 3, 124, Oracle::kPillow},
    {"16 bits, 1-5-5-5", "-alpha set -define bmp:subtype=ARGB1555 bmp:", 16, 3, 124, Oracle::kPillow},
    {"16 bits, 4-4-4-4", "-alpha set -channel A -evaluate set 50% +channel -define bmp:subtype=ARGB4444 bmp:",
     16, 3, 124, Oracle::kMagick},
    {"24 bits", "-type truecolor bmp3:", 24, 0, 40, Oracle::kPillow},
    {"24 bits, core header", "-type truecolor bmp2:", 24, 0, 12, Oracle::kPillow},
    {"24 bits, top-down", "-type truecolor bmp3:", 24, 0, 40, Oracle::kPillow, Case::kTopDown},
    {"32 bits", "-alpha set -channel A -evaluate set 50% +channel -define bmp3:alpha=true bmp3:", 32, 0,
     40, Oracle::kPillow},
    {"32 bits, bit fields", "-alpha set -channel A -evaluate set 50% +channel bmp:", 32, 3, 124,
     Oracle::kPillow},
};

// The files of the cases and what the oracles read from them, made once
// for all tests of the suite.
class BmpFiles : public ::testing::Test {
 protected:
  struct Made {
    std::string path;  // empty when the file could not be made
    Picture expected;
    bool oracleRead = false;
  };
  static void SetUpTestSuite() { s_dir = new ombrel_test::TempDir; }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  static const Made& Get(size_t index) {
    static Made made[sizeof kCases / sizeof kCases[0]];
    Made& m = made[index];
    if (m.path.empty()) {
      m.path = Make(kCases[index], index);
      if (!m.path.empty()) m.oracleRead = ReadWithOracle(kCases[index].oracle, m.path, &m.expected);
    }
    return m;
  }

 private:
  static std::string Make(const Case& c, size_t index) {
    std::string source = s_dir->Path("source.ppm");
    if (!ombrel_test::WriteFile(source, SourcePpm())) return "";
    std::string path = s_dir->Path("case" + std::to_string(index) + ".bmp");
    std::string arguments = c.arguments;
    size_t format = arguments.rfind(' ') + 1;
    std::string command = "convert '" + source + "' " + arguments.substr(0, format) +
                          arguments.substr(format) + "'" + path + "'";
    if (ombrel_test::RunCommand(command, {}, nullptr) != 0) return "";
    if (c.transform == Case::kNone) return path;
    Bytes data;
    BmpFile file;
    if (!ombrel_test::ReadFile(path, &data) || !ParseBmpFile(data.data(), data.size(), &file, nullptr))
      return "";
    Bytes changed = c.transform == Case::kTopDown ? TopDown(data, file) : ToRle4(data, file);
    return ombrel_test::WriteFile(path, changed) ? path : "";
  }
  static ombrel_test::TempDir* s_dir;
};
ombrel_test::TempDir* BmpFiles::s_dir = nullptr;

TEST_F(BmpFiles, DecodeToWhatTheOraclesRead) {
  OMBREL_REQUIRE_PROGRAM("convert");
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const Case& c = kCases[i];
    const Made& made = Get(i);
    ASSERT_FALSE(made.path.empty()) << c.label;
    Bytes data;
    ASSERT_TRUE(ombrel_test::ReadFile(made.path, &data));
    BmpFile file;
    std::string reason;
    ASSERT_TRUE(ParseBmpFile(data.data(), data.size(), &file, &reason)) << c.label << ": " << reason;
    EXPECT_EQ(file.bitCount, c.bitCount) << c.label;
    EXPECT_EQ(file.compression, c.compression) << c.label;
    EXPECT_EQ(file.headerSize, c.headerSize) << c.label;
    EXPECT_EQ(file.topDown, c.transform == Case::kTopDown) << c.label;

    ASSERT_TRUE(made.oracleRead) << c.label;
    ExpectSamePixels(DecodeWithFrameBuffer(data, file), made.expected, file,
                     std::string(c.label) + " (frame buffer)");
    ExpectSamePixels(DecodeInMemory(data, file), made.expected, file,
                     std::string(c.label) + " (memory)");
  }
}

TEST_F(BmpFiles, CommandLineWritesTheSamePixels) {
  OMBREL_REQUIRE_PROGRAM("convert");
  OMBREL_REQUIRE_TOOL(tool);
  for (size_t i : {3, 6, 7, 12}) {
    const Case& c = kCases[i];
    const Made& made = Get(i);
    ASSERT_FALSE(made.path.empty()) << c.label;
    const std::string& path = made.path;
    Bytes data, out;
    ASSERT_TRUE(ombrel_test::ReadFile(path, &data));
    BmpFile file;
    ASSERT_TRUE(ParseBmpFile(data.data(), data.size(), &file, nullptr));
    ASSERT_EQ(ombrel_test::RunCommand(std::string(tool) + " decode bmp '" + path + "' --format pnm",
                                      {}, &out),
              0)
        << c.label;
    Picture got;
    ASSERT_TRUE(ParsePpm(out, &got)) << c.label;
    ASSERT_TRUE(made.oracleRead) << c.label;
    ExpectSamePixels(got, made.expected, file, c.label);
  }
}

// Files cut inside their pixel data: the warning, one damage record naming
// the first row missing, and the rows before it as the oracle reads them
// from the whole file; the tool exits 3 and writes the image. Rows are
// decoded from the bottom of the picture up, so a top-down file (whose
// bottom row is stored last) keeps none: still the warning.
TEST_F(BmpFiles, CutPixelDataKeepTheRowsBeforeTheCut) {
  OMBREL_REQUIRE_PROGRAM("convert");
  for (size_t i : {1, 3, 4, 5, 6, 10, 12}) {
    const Case& c = kCases[i];
    const Made& made = Get(i);
    ASSERT_FALSE(made.path.empty()) << c.label;
    ASSERT_TRUE(made.oracleRead) << c.label;
    Bytes whole;
    ASSERT_TRUE(ombrel_test::ReadFile(made.path, &whole));
    BmpFile file;
    ASSERT_TRUE(ParseBmpFile(whole.data(), whole.size(), &file, nullptr));
    const size_t pixelBytes = whole.size() - file.pixelOffset;
    for (uint32_t percent : {30u, 60u, 90u}) {
      SCOPED_TRACE(std::string(c.label) + ", cut at " + std::to_string(percent) + "%");
      const Bytes cut(whole.begin(), whole.begin() + file.pixelOffset + pixelBytes * percent / 100);
      ombrel_test::DamageRecorder damage;
      const Picture got = DecodeWithFrameBuffer(cut, file, ombrel::kCodecWarning);
      const auto records = damage.Records();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].codec, "BMP");
      const uint64_t done = records[0].position;
      EXPECT_LT(done, file.height);
      if (file.topDown) {
        EXPECT_EQ(done, 0u);
        continue;
      }
      EXPECT_GE(done, file.height * percent / 100 / 2);
      const size_t rowBytes = size_t{file.width} * 3;
      for (uint64_t n = 0; n < done; ++n) {
        const uint64_t y = file.height - 1 - n;
        ASSERT_TRUE(std::equal(got.rgb.begin() + y * rowBytes, got.rgb.begin() + (y + 1) * rowBytes,
                               made.expected.rgb.begin() + y * rowBytes))
            << "row " << y;
      }
    }
  }
  OMBREL_REQUIRE_TOOL(tool);
  const Made& made = Get(10);
  Bytes whole, out;
  ASSERT_TRUE(ombrel_test::ReadFile(made.path, &whole));
  whole.resize(whole.size() * 2 / 3);
  EXPECT_EQ(ombrel_test::RunCommand(tool + " decode bmp --format pnm 2>/dev/null", whole, &out), 3);
  Picture got;
  EXPECT_TRUE(ParsePpm(out, &got));
  EXPECT_EQ(got.height, made.expected.height);
}

}  // namespace
