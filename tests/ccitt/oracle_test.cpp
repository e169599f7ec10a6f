// Interoperation with libtiff: we decode what tiffcp codes, and libtiff
// (through Pillow) decodes what we code, bit for bit.
#include <gtest/gtest.h>

#include "ccitt_helpers.h"

namespace {

using ccitt_test::Bitmap;
using ccitt_test::Tiff;
using ombrel_test::Bytes;

struct Coding {
  const char* name;
  const char* tiffcp;  // -c argument
  bool reversed;       // FillOrder 2
  int32_t k;
  int32_t eol;
  int32_t align;
};

const Coding kCodings[] = {
    {"g3", "g3", false, 0, 1, 0},        {"g3:2d", "g3:2d", false, 1, 1, 0},
    {"g3:fill", "g3:fill", false, 0, 1, 1}, {"g3:2d:fill", "g3:2d:fill", false, 1, 1, 1},
    {"g4", "g4", false, -1, 0, 0},       {"g4 lsb2msb", "g4", true, -1, 0, 0},
    {"g3:2d lsb2msb", "g3:2d", true, 1, 1, 0},
    // Fill bits before every EOL read without EncodedByteAlign, as PDFs
    // that do not say the EOLs are aligned carry them.
    {"g3:fill unaligned", "g3:fill", false, 0, 1, 0}, {"g3:2d:fill unaligned", "g3:2d:fill", false, 1, 1, 0},
};

Bytes Decode(const Bytes& coded, const Coding& c, uint32_t columns, int32_t rows, DSResult* code) {
  ombrel_test::MemoryStream in(coded), out;
  *code = Decompress_CCITT(&out, &in, c.k, c.eol, c.align, static_cast<int32_t>(columns), rows, 1, 0);
  return out.Contents();
}

// Pages at fax width and at 300-dpi A4, text and dithered; the last one is
// large and is only decoded, from G4.
const std::vector<Bitmap>& Images() {
  static const std::vector<Bitmap> images = {
      ccitt_test::TextPage(1728, 2292, 1), ccitt_test::TextPage(2480, 3508, 2),
      ccitt_test::Dithered(1728, 600), ccitt_test::Dithered(1001, 97),  // a width with pad bits
      ccitt_test::Dithered(2480, 3508)};
  return images;
}
bool Large(const Bitmap& image) { return &image == &Images().back(); }

bool Skip(const Bitmap& image, const Coding& c) {
  return Large(image) && std::string(c.name) != "g4";
}

TEST(CcittOracle, DecodesWhatLibtiffCodes) {
  OMBREL_REQUIRE_PROGRAM("tiffcp");
  OMBREL_REQUIRE_PROGRAM("pbmtext");
  // Every page in every coding, made by one shell (starting programs is
  // slow under the sanitizers).
  ombrel_test::TempDir dir;
  std::string script = "cd '" + dir.path() + "'";
  const std::vector<Bitmap>& images = Images();
  for (size_t i = 0; i < images.size(); ++i) {
    ASSERT_GT(images[i].width, 0u);
    Tiff plain;
    plain.width = images[i].width;
    plain.height = images[i].height;
    plain.strips = {images[i].rows};
    ASSERT_TRUE(ccitt_test::SaveFile(dir.Path("in" + std::to_string(i) + ".tif"), ccitt_test::WriteTiff(plain)));
    for (size_t j = 0; j < sizeof kCodings / sizeof kCodings[0]; ++j) {
      const Coding& c = kCodings[j];
      if (Skip(images[i], c)) continue;
      script += std::string(" && tiffcp -c ") + c.tiffcp + (c.reversed ? " -f lsb2msb" : "") + " -r 1000000 in" +
                std::to_string(i) + ".tif out" + std::to_string(i) + "_" + std::to_string(j) + ".tif";
    }
  }
  ASSERT_TRUE(ccitt_test::Shell(script));
  for (size_t i = 0; i < images.size(); ++i) {
    const Bitmap& image = images[i];
    const Bytes expected = ccitt_test::MaskPadding(ccitt_test::Inverted(image.rows), image.width);
    for (size_t j = 0; j < sizeof kCodings / sizeof kCodings[0]; ++j) {
      const Coding& c = kCodings[j];
      if (Skip(image, c)) continue;
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
      Bytes file;
      Tiff coded;
      ASSERT_TRUE(ccitt_test::LoadFile(dir.Path("out" + std::to_string(i) + "_" + std::to_string(j) + ".tif"), &file));
      ASSERT_TRUE(ccitt_test::ReadTiff(file, &coded));
      ASSERT_EQ(coded.strips.size(), 1u);
      Bytes strip = coded.strips[0];
      EXPECT_EQ(coded.fillOrder, c.reversed ? 2 : 1);
      if (coded.fillOrder == 2) ReverseBuffer(strip.data(), static_cast<uint32_t>(strip.size()));
      DSResult code;
      Bytes decoded = Decode(strip, c, image.width, static_cast<int32_t>(image.height), &code);
      EXPECT_EQ(code, 0);
      // T.6 data ends with an EOFB, whose first EOL yields one white row more.
      ASSERT_GE(decoded.size(), expected.size());
      EXPECT_LE(decoded.size(), expected.size() + image.Stride());
      decoded.resize(expected.size());
      EXPECT_TRUE(ccitt_test::MaskPadding(decoded, image.width) == expected);
    }
  }
}

// Pillow (libtiff underneath) reads our coded data wrapped in TIFF files:
// one process for all of them.
std::vector<Bytes> ReadWithPillow(const std::vector<Bytes>& files) {
  ombrel_test::TempDir dir;
  for (size_t i = 0; i < files.size(); ++i) ccitt_test::SaveFile(dir.Path(std::to_string(i) + ".tif"), files[i]);
  std::string cmd = std::string(ombrel_test::Python()) +
                    " -c \"import sys; from PIL import Image\n"
                    "for i in range(int(sys.argv[2])):\n"
                    "  p = sys.argv[1] + '/' + str(i)\n"
                    "  open(p + '.raw', 'wb').write(Image.open(p + '.tif').convert('1').tobytes())\" '" +
                    dir.path() + "' " + std::to_string(files.size());
  std::vector<Bytes> pixels(files.size());
  if (ombrel_test::RunCommand(cmd, Bytes(), nullptr) != 0) return pixels;
  for (size_t i = 0; i < files.size(); ++i) ccitt_test::LoadFile(dir.Path(std::to_string(i) + ".raw"), &pixels[i]);
  return pixels;
}

TEST(CcittOracle, LibtiffDecodesWhatWeCode) {
  OMBREL_REQUIRE_PROGRAM("pbmtext");
  if (ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " -c 'import PIL'", Bytes(),
                              nullptr) != 0)
    OMBREL_MISSING("Pillow not installed");
  struct Mode {
    int32_t k, eol, align;
    uint16_t compression;
    uint32_t t4Options;
  };
  const Mode kModes[] = {{-1, 0, 0, 4, 0}, {0, 1, 0, 3, 0}, {1, 1, 0, 3, 1}, {4, 1, 0, 3, 1},
                         {0, 1, 1, 3, 4}, {1, 1, 1, 3, 5}, {3, 1, 1, 3, 5}};
  std::vector<Bytes> files, expected;
  std::vector<std::string> names;
  std::vector<uint32_t> widths;
  for (const Bitmap& image : Images()) {
    const Bytes whiteIsOne = ccitt_test::Inverted(image.rows);
    for (const Mode& m : kModes) {
      if (Large(image)) continue;  // decoded below only: coding it is slow under the sanitizers
      ombrel_test::MemoryStream in(whiteIsOne), out;
      ASSERT_EQ(Compress_CCITT(&out, &in, image.width, image.height, m.k, m.eol, m.align, 1), 0);
      Tiff tiff;
      tiff.width = image.width;
      tiff.height = image.height;
      tiff.compression = m.compression;
      tiff.t4Options = m.t4Options;
      tiff.strips = {out.Contents()};
      files.push_back(ccitt_test::WriteTiff(tiff));
      expected.push_back(ccitt_test::MaskPadding(whiteIsOne, image.width));
      widths.push_back(image.width);
      names.push_back("K " + std::to_string(m.k) + " EOL " + std::to_string(m.eol) + " align " +
                      std::to_string(m.align) + " width " + std::to_string(image.width));
    }
  }
  std::vector<Bytes> pixels = ReadWithPillow(files);
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(ccitt_test::MaskPadding(pixels[i], widths[i]) == expected[i]) << names[i];
}

// The test fixtures: strips of 128 rows, each coded on its own.
TEST(CcittOracle, DecodesFixtures) {
  struct Fixture {
    const char* file;
    int32_t k, eol;
  };
  const Fixture kFixtures[] = {{"ccitt/ccitt4.tiff", -1, 0}, {"ccitt/ccitt3.tiff", 0, 1},
                               {"ccitt/ccitt3_2d.tiff", 1, 1}};
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    std::string dir = ombrel_test::FixturesDir();
    if (dir.empty()) OMBREL_MISSING("fixtures folder not found");
    std::string path = dir + "/" + f.file;
    Bytes file;
    if (!ombrel_test::ReadFile(path, &file)) OMBREL_MISSING("missing fixture " + path);
    Tiff tiff;
    ASSERT_TRUE(ccitt_test::ReadTiff(file, &tiff));
    Bytes expected;
    std::string cmd = std::string(ombrel_test::Python()) +
                      " -c \"import sys; from PIL import Image; "
                      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('1').tobytes())\" '" +
                      path + "'";
    ASSERT_EQ(ombrel_test::RunCommand(cmd, Bytes(), &expected), 0);
    const uint32_t stride = (tiff.width + 7) / 8;
    Bytes decoded;
    for (size_t s = 0; s < tiff.strips.size(); ++s) {
      Bytes strip = tiff.strips[s];
      if (tiff.fillOrder == 2) ReverseBuffer(strip.data(), static_cast<uint32_t>(strip.size()));
      uint32_t rows = std::min(tiff.rowsPerStrip, tiff.height - static_cast<uint32_t>(s) * tiff.rowsPerStrip);
      Coding c{"", "", false, f.k, f.eol, static_cast<int32_t>((tiff.t4Options >> 2) & 1)};
      DSResult code;
      Bytes rowsOut = Decode(strip, c, tiff.width, static_cast<int32_t>(rows), &code);
      EXPECT_EQ(code, 0);
      ASSERT_GE(rowsOut.size(), static_cast<size_t>(rows) * stride);
      decoded.insert(decoded.end(), rowsOut.begin(), rowsOut.begin() + static_cast<size_t>(rows) * stride);
    }
    EXPECT_TRUE(ccitt_test::MaskPadding(decoded, tiff.width) == ccitt_test::MaskPadding(expected, tiff.width));
  }
}

}  // namespace
