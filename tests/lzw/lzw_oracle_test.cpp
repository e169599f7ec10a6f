// LZW against independent implementations: strips written by libtiff's
// tiffcp, read back by Pillow; our codes read by Pillow (from a TIFF) and
// by qpdf (from a PDF stream).
#include <sstream>

#include "lzw_helpers.h"

using namespace ombrel_test;

namespace {

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A little-endian grayscale TIFF with one LZW strip.
Bytes TiffWithStrip(uint32_t width, uint32_t height, const Bytes& strip) {
  struct Tag {
    uint16_t tag, type;
    uint32_t value;
  };
  const uint32_t dataOffset = 8 + 2 + 9 * 12 + 4;
  const Tag tags[] = {{256, 4, width}, {257, 4, height},     {258, 3, 8},
                      {259, 3, 5},     {262, 3, 1},          {273, 4, dataOffset},
                      {277, 3, 1},     {278, 4, height},     {279, 4, static_cast<uint32_t>(strip.size())}};
  Bytes tiff = {'I', 'I', 42, 0};
  Put32(&tiff, 8);
  Put16(&tiff, 9);
  for (const Tag& t : tags) {
    Put16(&tiff, t.tag);
    Put16(&tiff, t.type);
    Put32(&tiff, 1);
    Put32(&tiff, t.value);
  }
  Put32(&tiff, 0);
  tiff.insert(tiff.end(), strip.begin(), strip.end());
  return tiff;
}

// A PDF whose object 3 is an LZW stream.
Bytes ImageLike(size_t n, uint32_t seed) {
  Bytes data = RandomBytes(n, seed);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((i % 253) / 3 + data[i] % 8);
  return data;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

}  // namespace

TEST(LzwOracle, DecodesStripsWrittenByLibtiff) {
  OMBREL_REQUIRE_PROGRAM(Python());
  OMBREL_REQUIRE_PROGRAM("tiffcp");
  TempDir dir;
  // A picture with smooth parts and noise, uncompressed, then LZW strips of
  // 37 rows by libtiff.
  const std::string make =
      std::string(Python()) +
      " -c 'import sys, random\nfrom PIL import Image\nrandom.seed(5)\n"
      "w, h = 257, 190\n"
      "px = bytes((x * 3 + y + (random.randrange(9) if (x // 40) % 2 else 0) + c * 60) % 256"
      " for y in range(h) for x in range(w) for c in range(3))\n"
      "Image.frombytes(\"RGB\", (w, h), px).save(sys.argv[1])' " +
      Quote(dir.Path("plain.tif"));
  ASSERT_EQ(RunCommand(make, Bytes(), nullptr), 0);
  ASSERT_EQ(RunCommand("tiffcp -c lzw -r 37 " + Quote(dir.Path("plain.tif")) + " " +
                           Quote(dir.Path("lzw.tif")),
                       Bytes(), nullptr),
            0);
  Bytes layout, pixels, file;
  const std::string read =
      std::string(Python()) +
      " -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "assert im.info.get(\"compression\") == \"tiff_lzw\"\n"
      "print(\" \".join(map(str, im.tag_v2[273])))\nprint(\" \".join(map(str, im.tag_v2[279])))\n"
      "open(sys.argv[2], \"wb\").write(im.tobytes())' " +
      Quote(dir.Path("lzw.tif")) + " " + Quote(dir.Path("pixels"));
  ASSERT_EQ(RunCommand(read, Bytes(), &layout), 0);
  ASSERT_TRUE(ReadFile(dir.Path("pixels"), &pixels));
  ASSERT_TRUE(ReadFile(dir.Path("lzw.tif"), &file));
  std::istringstream lines(ToString(layout));
  std::string offsetLine, countLine;
  std::getline(lines, offsetLine);
  std::getline(lines, countLine);
  std::istringstream offsets(offsetLine), counts(countLine);
  MemoryStream in(file), out;
  int64_t offset, count;
  int strips = 0;
  while (offsets >> offset && counts >> count) {
    EXPECT_EQ(LZWDecode(&out, &in, offset, count, 1), 0);
    ++strips;
  }
  EXPECT_EQ(strips, 6);
  EXPECT_EQ(out.Contents(), pixels);
}

TEST(LzwOracle, PillowReadsOurStrips) {
  OMBREL_REQUIRE_PROGRAM(Python());
  TempDir dir;
  for (uint32_t height : {1u, 64u, 300u}) {
    const uint32_t width = 301;
    Bytes pixels = ImageLike(size_t{width} * height, height);
    LzwRun strip = Encode(pixels);
    ASSERT_EQ(strip.code, 0);
    ASSERT_TRUE(WriteFile(dir.Path("ours.tif"), TiffWithStrip(width, height, strip.output)));
    Bytes theirs;
    ASSERT_EQ(RunCommand(std::string(Python()) +
                             " -c 'import sys\nfrom PIL import Image\n"
                             "sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())' " +
                             Quote(dir.Path("ours.tif")),
                         Bytes(), &theirs),
              0);
    EXPECT_EQ(theirs, pixels) << height;
  }
}

TEST(LzwOracle, QpdfReadsOurStreams) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  Bytes random = RandomBytes(30000, 21);
  std::vector<Bytes> inputs = {Bytes(), ToBytes("-----A---B"), random, ImageLike(200000, 3),
                               Bytes(70000, 'x')};
  // The table reset falling on the last byte; EOD one bit wider.
  inputs.emplace_back(random.begin(),
                      random.begin() + static_cast<std::ptrdiff_t>(LengthResettingOnLastByte(random)));
  inputs.emplace_back(random.begin(),
                      random.begin() + static_cast<std::ptrdiff_t>(LengthEndingAtNextCode(random, 511)));
  for (const Bytes& data : inputs) {
    ASSERT_TRUE(WriteFile(dir.Path("ours.pdf"), PdfWithStream(Encode(data).output, "/LZWDecode")));
    Bytes theirs;
    EXPECT_EQ(RunCommand("qpdf --show-object=3 --filtered-stream-data " + Quote(dir.Path("ours.pdf")),
                         Bytes(), &theirs),
              0);
    EXPECT_EQ(theirs, data) << data.size();
  }
}
