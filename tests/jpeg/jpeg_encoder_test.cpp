// JPEG_Core encoding (complete and abbreviated datastreams) and 12-bit
// data, checked with cjpeg/djpeg of the same library build and with the
// independent `jpeg` tool of libjpeg-tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "jpeg_helpers.h"

namespace ombrel_test {
namespace {

bool HasMarker(const Bytes& jpeg, uint8_t marker) {
  // Marker segments before the first scan; enough for the streams made here.
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    if (jpeg[i + 1] == marker) return true;
    if (jpeg[i + 1] == 0xDA || jpeg[i + 1] == 0xD9) return false;
    i += 2 + (static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return false;
}

MemoryCore Encoder(const Image& image) {
  MemoryCore core;
  core.m_source = image.pixels;
  return core;
}

TEST(JpegEncode, RowsInBlocksOutAndTheSameBytesAsCjpeg) {
  struct Case {
    uint32_t components, width, height;
    uint8_t quality;
  };
  for (Case c : {Case{1, 10, 10, 75}, Case{3, 10, 10, 75}, Case{3, 300, 200, 95},
                 Case{1, 257, 3, 50}}) {
    SCOPED_TRACE(testing::Message() << c.components << " " << c.width << "x" << c.height);
    Image image = TestPicture(c.width, c.height, c.components);
    MemoryCore core = Encoder(image);
    ASSERT_EQ(core.Encode(c.components == 3, c.width, c.height, c.quality), ombrel::kImageSuccess);
    ASSERT_EQ(core.m_requests.size(), c.height);
    for (uint32_t length : core.m_requests) EXPECT_EQ(length, c.width * c.components);
    ASSERT_FALSE(core.m_blocks.empty());
    for (size_t i = 0; i + 1 < core.m_blocks.size(); ++i) EXPECT_EQ(core.m_blocks[i], 4096u);
    EXPECT_LE(core.m_blocks.back(), 4096u);
    ASSERT_GE(core.m_encoded.size(), 4u);
    EXPECT_TRUE(HasMarker(core.m_encoded, 0xE0));  // JFIF
    EXPECT_EQ(core.m_encoded[core.m_encoded.size() - 1], 0xD9);

    if (!HaveOracle(JpegTool("cjpeg"))) continue;
    Bytes reference;
    ASSERT_TRUE(Cjpeg("-quality " + std::to_string(c.quality), image, &reference));
    EXPECT_TRUE(core.m_encoded == reference) << "differs from cjpeg at the same quality";
    Image decoded;
    ASSERT_TRUE(Djpeg("", core.m_encoded, &decoded));
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.components, c.components);
  }
}

TEST(JpegEncode, LibraryErrorsBecomeFailureCodes) {
  MemoryCore core;
  EXPECT_EQ(core.Encode(0, 0, 10, 75), ombrel::kDecoderFailed);
  EXPECT_EQ(core.Encode(1, 70000, 1, 75), ombrel::kDecoderFailed);
  EXPECT_EQ(core.EncodeData(), ombrel::kDecoderFailed);  // no tables written first
  EXPECT_EQ(core.EncodeTables(1, 0, 10, 75), ombrel::kImageSuccess);
  EXPECT_EQ(core.EncodeData(), ombrel::kDecoderFailed);  // the empty image fails here

  Image image = TestPicture(40, 24, 3);
  // The library's pools retry a failed block with less slack, so a single
  // failure may go unnoticed.
  EXPECT_TRUE(SweepAllocationFailures(
      [&] { return Encoder(image).Encode(1, 40, 24, 80); },
      [](DSResult code) {
        EXPECT_TRUE(code == ombrel::kDecoderFailed || code == ombrel::kImageSuccess)
            << std::hex << code;
      },
      [](DSResult code) { EXPECT_EQ(code, ombrel::kImageSuccess); }));
}

// EncodeTables + EncodeData make a tables-only datastream and an
// image datastream without tables; DecodeChunck reads tables from a complete
// datastream and then decodes the abbreviated one with them.
TEST(JpegEncode, AbbreviatedStreamsShareTables) {
  Image image = TestPicture(48, 32, 3);
  MemoryCore tablesFirst = Encoder(image);
  ASSERT_EQ(tablesFirst.EncodeTables(1, 48, 32, 60), ombrel::kImageSuccess);
  Bytes tables = tablesFirst.m_encoded;
  tablesFirst.m_encoded.clear();
  ASSERT_EQ(tablesFirst.EncodeData(), ombrel::kImageSuccess);
  Bytes data = tablesFirst.m_encoded;
  EXPECT_EQ(tablesFirst.m_requests.size(), 32u);

  EXPECT_TRUE(HasMarker(tables, 0xDB) && HasMarker(tables, 0xC4));
  EXPECT_FALSE(HasMarker(tables, 0xC0) || HasMarker(tables, 0xDA));
  EXPECT_TRUE(HasMarker(data, 0xC0));
  EXPECT_FALSE(HasMarker(data, 0xDB) || HasMarker(data, 0xC4));

  MemoryCore complete = Encoder(image);
  ASSERT_EQ(complete.Encode(1, 48, 32, 60), ombrel::kImageSuccess);
  Bytes expected;
  ASSERT_EQ(DecodeAll(complete.m_encoded, 1, &expected), ombrel::kImageSuccess);

  // The complete datastream, then the abbreviated one, from one source.
  Bytes both = complete.m_encoded;
  both.insert(both.end(), data.begin(), data.end());
  MemoryCore chunks(both, 777);
  EXPECT_EQ(chunks.DecodeChunck(0, 0), ombrel::kImageSuccess);
  EXPECT_EQ(chunks.DecodeChunck(0, 0), ombrel::kImageSuccess);
  Bytes twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_TRUE(chunks.m_rows == twice);
  // The source is exhausted: no further datastream.
  EXPECT_EQ(chunks.DecodeChunck(0, 0), ombrel::kDecoderFailed);
  EXPECT_EQ(chunks.FinishDecompress(), ombrel::kImageSuccess);

  // A tables-only datastream alone is no image; the decompressor is
  // gone afterwards until ReadCommonTables makes a new one.
  MemoryCore tablesOnly(tables);
  EXPECT_EQ(tablesOnly.DecodeChunck(0, 0), ombrel::kDecoderFailed);
  tablesOnly.m_input = complete.m_encoded;
  tablesOnly.m_position = 0;
  EXPECT_EQ(tablesOnly.DecodeChunck(0, 0), ombrel::kDecoderFailed);
  EXPECT_EQ(tablesOnly.m_position, 0u);  // nothing was read
  EXPECT_EQ(tablesOnly.ReadCommonTables(), ombrel::kImageSuccess);
  EXPECT_EQ(tablesOnly.DecodeChunck(0, 0), ombrel::kImageSuccess);
  EXPECT_TRUE(tablesOnly.m_rows == expected);
}

// 12-bit encoding: samples are the input bytes times 16. djpeg reads the
// samples back; the independent `jpeg` tool decodes the same file.
TEST(JpegTwelveBit, EncodesSixteenTimesTheInput) {
  Image image = TestPicture(40, 24, 1, 3);
  MemoryCore core = Encoder(image);
  core.SetBits(12);
  ASSERT_EQ(core.Encode(0, 40, 24, 100), ombrel::kImageSuccess);
  Bytes jpeg = core.m_encoded;

  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  MemoryCore info(jpeg);
  ASSERT_EQ(info.GetStreamInfo(nullptr, width, height, components, bits, space), 0);
  EXPECT_EQ(bits, 12u);
  EXPECT_EQ(space, JPEG_CS_GRAYSCALE);

  // Our own decoder on an object at 8 bits: the top 8 bits come back.
  Bytes narrowed;
  ASSERT_EQ(DecodeAll(jpeg, 1, &narrowed), ombrel::kImageSuccess);
  ASSERT_EQ(narrowed.size(), image.pixels.size());
  for (size_t i = 0; i < narrowed.size(); ++i)
    ASSERT_LE(std::abs(narrowed[i] - image.pixels[i]), 1) << i;

  for (const std::string& tool : {JpegTool("djpeg") + " -pnm", std::string("jpeg")}) {
    std::string program = tool.substr(0, tool.find(' '));
    if (!HaveOracle(program)) continue;
    SCOPED_TRACE(tool);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Path("in.jpg"), jpeg));
    std::string command = program == "jpeg"
                              ? "jpeg " + dir.Path("in.jpg") + " " + dir.Path("out.pgm")
                              : tool + " -outfile " + dir.Path("out.pgm") + " " + dir.Path("in.jpg");
    Bytes ignored, pnm;
    ASSERT_EQ(RunCommand(command + " >/dev/null 2>&1", Bytes(), &ignored), 0);
    ASSERT_TRUE(ReadFile(dir.Path("out.pgm"), &pnm));
    Image decoded;
    ASSERT_TRUE(ParsePnm(pnm, &decoded));
    EXPECT_EQ(decoded.maxval, 4095u);
    ASSERT_EQ(decoded.pixels.size(), image.pixels.size() * 2);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      int sample = decoded.pixels[2 * i] << 8 | decoded.pixels[2 * i + 1];
      ASSERT_LE(std::abs(sample - image.pixels[i] * 16), 8) << i;
    }
  }
}

// A 12-bit file made by the independent encoder decodes on an object left at
// 8 bits to the top 8 bits of what djpeg of the same library build reads.
TEST(JpegTwelveBit, DecodesFilesOfTheIndependentEncoder) {
  OMBREL_REQUIRE_PROGRAM("jpeg");
  OMBREL_REQUIRE_JPEG_TOOL("djpeg");
  for (uint32_t components : {1u, 3u}) {
    SCOPED_TRACE(components);
    Image source = TestPicture(37, 29, components, 5);
    source.maxval = 4095;
    Bytes wide;
    for (uint8_t byte : source.pixels) {
      int sample = byte * 16 + (byte & 15);
      wide.push_back(static_cast<uint8_t>(sample >> 8));
      wide.push_back(static_cast<uint8_t>(sample));
    }
    source.pixels = wide;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Path("in.pnm"), MakePnm(source)));
    Bytes ignored, jpeg;
    ASSERT_EQ(RunCommand("jpeg -q 85 " + dir.Path("in.pnm") + " " + dir.Path("out.jpg") +
                             " >/dev/null 2>&1",
                         Bytes(), &ignored),
              0);
    ASSERT_TRUE(ReadFile(dir.Path("out.jpg"), &jpeg));

    Image reference;
    ASSERT_TRUE(Djpeg("", jpeg, &reference));
    ASSERT_EQ(reference.maxval, 4095u);
    Bytes expected(reference.pixels.size() / 2);
    for (size_t i = 0; i < expected.size(); ++i)
      expected[i] = static_cast<uint8_t>(((reference.pixels[2 * i] << 8 | reference.pixels[2 * i + 1]) >> 4) & 0xFF);

    MemoryCore core(jpeg);
    ASSERT_EQ(core.Decode(1, 0), ombrel::kImageSuccess);
    EXPECT_EQ(core.Bits(), 12u);
    EXPECT_TRUE(core.m_rows == expected);
  }
}

}  // namespace
}  // namespace ombrel_test
