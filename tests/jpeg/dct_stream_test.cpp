// The DCT stream functions over memory streams and stream doubles.
#include <gtest/gtest.h>

#include "jpeg_helpers.h"

namespace ombrel_test {
namespace {

Bytes ColourJpeg(uint32_t width, uint32_t height) {
  MemoryCore core;
  core.m_source = TestPicture(width, height, 3).pixels;
  EXPECT_EQ(core.Encode(1, width, height, 80), ombrel::kImageSuccess);
  return core.m_encoded;
}

Bytes GrayJpeg(uint32_t width, uint32_t height) {
  MemoryCore core;
  core.m_source = TestPicture(width, height, 1).pixels;
  EXPECT_EQ(core.Encode(0, width, height, 80), ombrel::kImageSuccess);
  return core.m_encoded;
}

TEST(DCDDecode, WritesRowsAndFoldsResults) {
  Bytes gray = GrayJpeg(21, 13);
  MemoryStream in(gray), out;
  EXPECT_EQ(DCDDecode(&out, &in, 1), 1);
  EXPECT_EQ(out.Size(), 21u * 13u);

  // Read from where the stream stands; reads come in small pieces.
  Bytes padded = ToBytes("junk");
  Bytes colour = ColourJpeg(30, 20);
  padded.insert(padded.end(), colour.begin(), colour.end());
  ChunkedStream chunked(padded, 100);
  chunked.Seek(DS_SEEK_SET, 4);
  MemoryStream rgb;
  EXPECT_EQ(DCDDecode(&rgb, &chunked, 1), 1);
  Bytes expected;
  ASSERT_EQ(DecodeAll(colour, 1, &expected), ombrel::kImageSuccess);
  EXPECT_TRUE(rgb.Contents() == expected);

  MemoryStream text(ToBytes("%PDF-1.4 not an image")), nothing;
  EXPECT_EQ(DCDDecode(&nothing, &text, 1), 0);
  EXPECT_EQ(nothing.Size(), 0u);

  // A YCbCr file in convert 0 mode gives its Y, Cb, Cr samples.
  MemoryStream ycc(colour), unconverted;
  EXPECT_EQ(DCDDecode(&unconverted, &ycc, 0), 1);
  EXPECT_EQ(unconverted.Size(), 30u * 20u * 3u);
}

TEST(DCTDecodeImage, SeeksAndWritesBgrRows) {
  Bytes colour = ColourJpeg(30, 20);
  Bytes padded(17, 0xAA);
  padded.insert(padded.end(), colour.begin(), colour.end());
  MemoryStream in(padded), out;
  EXPECT_EQ(DCT_DecodeImage(&out, &in, 17, JPEG_CS_RGB), ombrel::kImageSuccess);
  Bytes rgb;
  ASSERT_EQ(DecodeAll(colour, 1, &rgb), ombrel::kImageSuccess);
  Bytes got = out.Contents();
  ASSERT_EQ(got.size(), 30u * 20u * 3u);
  for (size_t i = 0; i < got.size(); i += 3) {
    ASSERT_EQ(got[i], rgb[i + 2]);
    ASSERT_EQ(got[i + 2], rgb[i]);
  }

  MemoryStream grayOut;
  MemoryStream again(padded);
  EXPECT_EQ(DCT_DecodeImage(&grayOut, &again, 17, JPEG_CS_GRAYSCALE), ombrel::kImageSuccess);
  EXPECT_EQ(grayOut.Size(), 600u);

  FailingStream badSeek(colour, FailingStream::kSeek, 1, DS_E_SEEK);
  MemoryStream unused;
  EXPECT_EQ(DCT_DecodeImage(&unused, &badSeek, 0, JPEG_CS_RGB), DS_E_SEEK);
  MemoryStream text(ToBytes("no image")), unused2;
  EXPECT_EQ(DCT_DecodeImage(&unused2, &text, 0, JPEG_CS_RGB), ombrel::kNoImage);
}

TEST(DCTGetStreamInfo, ReportsTheFrame) {
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  Bytes colour = ColourJpeg(30, 20);
  MemoryStream in(colour);
  EXPECT_EQ(DCT_GetStreamInfo(&in, 0, width, height, components, bits, space), 0);
  EXPECT_EQ(width, 30u);
  EXPECT_EQ(height, 20u);
  EXPECT_EQ(components, 3u);
  EXPECT_EQ(bits, 8u);
  EXPECT_EQ(space, JPEG_CS_YCBCR);

  // Past the end: the memory stream refuses the seek, or the header fails.
  DSResult past = DCT_GetStreamInfo(&in, 100000, width, height, components, bits, space);
  EXPECT_TRUE(past == ombrel::kNoImage || past < 0);
  MemoryStream empty;
  EXPECT_EQ(DCT_GetStreamInfo(&empty, 0, width, height, components, bits, space),
            ombrel::kNoImage);

  std::string dir = FixturesDir();
  Bytes twelve = dir.empty() ? Bytes() : ReadFixture(dir + "/jpeg/12-bit.jpg");
  Bytes cmyk = dir.empty() ? Bytes() : ReadFixture(dir + "/jpeg/ycck-2111.jpg");
  if (twelve.empty() || cmyk.empty()) OMBREL_MISSING("fixtures jpeg/12-bit.jpg, jpeg/ycck-2111.jpg missing");
  MemoryStream t(twelve), y(cmyk);
  EXPECT_EQ(DCT_GetStreamInfo(&t, 0, width, height, components, bits, space), 0);
  EXPECT_EQ(bits, 12u);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(DCT_GetStreamInfo(&y, 0, width, height, components, bits, space), 0);
  EXPECT_EQ(components, 4u);
  EXPECT_EQ(space, JPEG_CS_YCCK);
}

TEST(DCTEncode, ReadsRowsAndWritesJfif) {
  for (uint8_t components : {1, 2, 3}) {
    SCOPED_TRACE(int(components));
    uint32_t bytesPerPixel = components == 1 ? 1 : 3;
    Image image = TestPicture(33, 21, bytesPerPixel);
    MemoryStream in(image.pixels), out;
    in.Seek(DS_SEEK_SET, 50);  // the function starts from the beginning
    EXPECT_EQ(DCT_Encode(&out, &in, 33, 21, components, 75), ombrel::kImageSuccess);
    Bytes jpeg = out.Contents();
    MemoryStream back(jpeg), rows;
    EXPECT_EQ(DCDDecode(&rows, &back, 1), 1);
    EXPECT_EQ(rows.Size(), 33u * 21u * bytesPerPixel);
    if (HaveOracle(JpegTool("djpeg"))) {
      Image decoded;
      ASSERT_TRUE(Djpeg("", jpeg, &decoded));
      EXPECT_EQ(decoded.width, 33u);
      EXPECT_EQ(decoded.height, 21u);
      EXPECT_EQ(decoded.components, bytesPerPixel);
    }
  }
  // Short input is not detected: the image is still complete.
  MemoryStream shortIn(Bytes(100, 0x40)), out;
  EXPECT_EQ(DCT_Encode(&out, &shortIn, 40, 40, 1, 75), ombrel::kImageSuccess);
  MemoryStream back(out.Contents()), rows;
  EXPECT_EQ(DCDDecode(&rows, &back, 1), 1);
  EXPECT_EQ(rows.Size(), 1600u);
}

TEST(DCTStreams, EndOfDataRetriesWithTheRemainingCount) {
  ShortReadStream hundred(100);
  MemoryStream out;
  EXPECT_EQ(DCT_DecodeImage(&out, &hundred, 0, JPEG_CS_RGB), ombrel::kNoImage);
  EXPECT_EQ(hundred.reads, 2);  // 4096, then exactly 100, then the image ends
  ShortReadStream none(0);
  EXPECT_EQ(DCDDecode(&out, &none, 1), 0);
  EXPECT_EQ(none.reads, 1);

  // A failing read ends the data like the end of the stream: every row,
  // from damaged data.
  Bytes colour = ColourJpeg(256, 256);
  ASSERT_GT(colour.size(), 4096u);
  FailingStream failing(colour, FailingStream::kRead, 2, DS_E_IO);
  MemoryStream rows;
  EXPECT_EQ(DCT_DecodeImage(&rows, &failing, 0, JPEG_CS_RGB), ombrel::kCodecWarning);
  EXPECT_EQ(rows.Size(), 256u * 256u * 3u);
}

TEST(DCTStreams, AllocationFailures) {
  Bytes colour = ColourJpeg(16, 16);
  int run = 0;
  MemoryStream in(colour);  // DCT_DecodeImage seeks it back each time
  SweepAllocationFailures(
      [&] {
        MemoryStream out;
        ++run;
        return DCT_DecodeImage(&out, &in, 0, JPEG_CS_RGB);
      },
      [&](DSResult code) {
        // A failed output block only loses data; a failed pool block is
        // retried; the object itself comes first.
        EXPECT_TRUE(code < 0 || code == ombrel::kImageSuccess) << std::hex << code;
        if (run == 1) {
          EXPECT_EQ(code, ombrel::kNoMemoryF4);
        }
      },
      [](DSResult code) { EXPECT_EQ(code, ombrel::kImageSuccess); });
}

}  // namespace
}  // namespace ombrel_test
