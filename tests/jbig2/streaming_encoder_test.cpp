// The streaming encoder DJBIG2_Codec and JBIG2Encode2: the two segments it
// writes, input in pieces, surplus input, cropping, long page numbers, the
// refused pages, and agreement with the codec object's embedded streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder_oracle.h"
#include "ombrel/jbig2.h"

using namespace jbig2_encoder_test;
using ombrel_test::MemoryStream;

namespace {

// Empties the codec's pending output through a buffer of the given size. With 16 bytes waiting and
// a piece of 7 it collects 7, 7 and 2.
Bytes Drain(DJBIG2_Codec& codec, uint32_t piece = 1000) {
  Bytes all, buffer(piece);
  while (codec.GetAvailOut()) {
    // Read before SetOutBuffer, which takes the bytes out and lowers the count; the last piece is
    // usually shorter than the buffer.
    const uint32_t waiting = codec.GetAvailOut();
    codec.SetOutBuffer(buffer.data(), piece);
    all.insert(all.end(), buffer.begin(), buffer.begin() + std::min(waiting, piece));
  }
  return all;
}

// One page through the object, its rows handed over in pieces of `chunk`.
Bytes StreamPage(const DJBig2Image& page, uint32_t options, size_t chunk, uint32_t* availAfterEnd) {
  DJBIG2_Codec codec;
  EXPECT_EQ(codec.InitEncoder(1, -1), 0);
  EXPECT_EQ(codec.StartPage(page.width, page.height, options, 0, 0, 0), 0);
  const Bytes rows = WhiteIsOneRows(page);
  // Starts as "more needed", so a page without rows fails the check after the loop.
  int32_t status = 1;
  for (size_t at = 0; at < rows.size(); at += chunk) {
    const uint32_t n = uint32_t(std::min(chunk, rows.size() - at));
    status = codec.SetInBuffer(rows.data() + at, n);
    // SetInBuffer answers 1 while rows are missing and 0 once the page is full. A 61 x 17 page has
    // 8 * 17 = 136 bytes, so pieces of 100 give 1, then 0.
    EXPECT_EQ(status, at + n < rows.size() ? 1 : 0);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(codec.Encode(), 0);
  EXPECT_EQ(codec.EndPage(0), 0);
  // Taken before Finish, so that a caller can compare it with the drained total and see that
  // Finish(0) adds nothing.
  if (availAfterEnd) *availAfterEnd = codec.GetAvailOut();
  EXPECT_EQ(codec.Finish(0), 0);
  return Drain(codec);
}

TEST(JBig2StreamingEncoder, WritesPageInformationAndOneRegion) {
  DJBig2Image page;
  MakePage(PageKind::kShapes, 45, 33, 1, &page);
  uint32_t avail = 0;
  // A piece of 1 << 20 bytes is larger than the page, so the rows go in with a single call.
  const Bytes out = StreamPage(page, 0, 1 << 20, &avail);
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(out, 0, &segments));
  ASSERT_EQ(segments.size(), 2u);
  // Two 11-byte headers, 19 bytes of page information and the region's data.
  EXPECT_EQ(avail, 11 + 19 + 11 + segments[1].data.size());
  EXPECT_EQ(avail, out.size());
  // Segment 1, type 0x30 (48, page information), no referrals, page 1, length 0x13 = 19.
  Bytes expected = {0, 0, 0, 1, 0x30, 0x00, 0x01, 0, 0, 0, 0x13};
  PutU32(&expected, 45);
  PutU32(&expected, 33);
  PutU32(&expected, 0);
  PutU32(&expected, 0);
  // Ends the page information with its flags and striping, then opens segment 2 of type 0x27 (39,
  // generic region) on page 1.
  expected.insert(expected.end(), {0x01, 0x00, 0x00, 0, 0, 0, 2, 0x27, 0x00, 0x01});
  // The coded size is not known beforehand, so it is taken from the parsed segment;
  // ParseSequential has already had to find its way by it.
  PutU32(&expected, uint32_t(segments[1].data.size()));
  PutU32(&expected, 45);
  PutU32(&expected, 33);
  PutU32(&expected, 0);
  PutU32(&expected, 0);
  // Region combination flags and generic region flags, both 0, then four adaptive pixels as signed
  // bytes: (3, -1), (-3, -1), (2, -2), (-2, -2).
  expected.insert(expected.end(), {0x00, 0x00, 0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE});
  EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected);
  EXPECT_EQ(out[out.size() - 2], 0xFF);
  EXPECT_EQ(out.back(), 0xAC);
}

TEST(JBig2StreamingEncoder, MatchesTheCodecObjectsEmbeddedStream) {
  // Same page information, same region, same coder: the same bytes.
  for (uint32_t mode : {0u, 1u}) {
    DJBig2Image page;
    MakePage(PageKind::kDithered, 130, 70, 2 + mode, &page);
    // Mode 1 gets a thin slanting line from (20, 16) to (89, 39) in place of the dithered page.
    if (mode == 1) {
      page.Fill(0);
      for (uint32_t x = 20; x < 90; ++x) page.SetPixel(x, 10 + x / 3, 1);
    }
    MemoryStream in(WhiteIsOneRows(page)), object;
    ASSERT_EQ(JBIG2Encode(&object, &in, page.width, page.height, 0, mode), 0);
    EXPECT_EQ(StreamPage(page, mode, 1 << 20, nullptr), object.Contents()) << "mode " << mode;
  }
}

TEST(JBig2StreamingEncoder, SmallPiecesAndSurplusGiveTheSameOutput) {
  DJBig2Image page;
  MakePage(PageKind::kNoise, 61, 17, 4, &page);
  const Bytes whole = StreamPage(page, 0, 1 << 20, nullptr);
  // Rows are 8 bytes long, so these pieces fall inside a row, across row ends, exactly on them and
  // over many rows at once.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{8}, size_t{100}})
    EXPECT_EQ(StreamPage(page, 0, chunk, nullptr), whole) << "chunk " << chunk;

  DJBIG2_Codec codec;
  codec.InitEncoder(1, -1);
  ASSERT_EQ(codec.StartPage(61, 17, 0, 0, 0, 0), 0);
  // An empty call is allowed and reports that rows are still missing.
  EXPECT_EQ(codec.SetInBuffer(nullptr, 0), 1);
  Bytes rows = WhiteIsOneRows(page);
  rows.resize(rows.size() + 50, 0x00);  // surplus: would be black if taken
  // 186 bytes are offered and the page needs 136; the surplus is not an error.
  EXPECT_EQ(codec.SetInBuffer(rows.data(), uint32_t(rows.size())), 0);
  ASSERT_EQ(codec.Encode(), 0);
  ASSERT_EQ(codec.EndPage(0), 0);
  EXPECT_EQ(Drain(codec, 7), whole);

  // Through the stream function, reads in small pieces.
  for (uint32_t chunk : {1u, 13u}) {
    // The rows still carry their 50 surplus bytes, so the stream function has to stop at the
    // page's end too.
    ombrel_test::ChunkedStream in(rows, chunk);
    MemoryStream out;
    ASSERT_EQ(JBIG2Encode2(&out, &in, 61, 17, 0, 0), 0);
    EXPECT_EQ(out.Contents(), whole);
  }
}

TEST(JBig2StreamingEncoder, CropAndEndSegments) {
  DJBig2Image page;
  ASSERT_TRUE(page.Create(40, 30));
  page.Fill(0);
  // One black pixel, so the cropped region must be 1 x 1 at (3, 4).
  page.SetPixel(3, 4, 1);
  DJBIG2_Codec codec;
  codec.InitEncoder(1, -1);
  ASSERT_EQ(codec.StartPage(40, 30, DJBIG2_Codec::kCrop, 0, 0, 0), 0);
  const Bytes rows = WhiteIsOneRows(page);
  ASSERT_EQ(codec.SetInBuffer(rows.data(), uint32_t(rows.size())), 0);
  ASSERT_EQ(codec.Encode(), 0);
  // The argument 1 asks for an end-of-page segment (type 49) here and, in Finish, for an
  // end-of-file segment (type 51), which belongs to page 0.
  ASSERT_EQ(codec.EndPage(1), 0);
  ASSERT_EQ(codec.Finish(1), 0);
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(Drain(codec), 0, &segments));
  ASSERT_EQ(segments.size(), 4u);
  // Region data opens with width, height, x and y, four bytes each.
  const Bytes& region = segments[1].data;
  EXPECT_EQ(GetU32(region, 0), 1u);
  EXPECT_EQ(GetU32(region, 4), 1u);
  EXPECT_EQ(GetU32(region, 8), 3u);
  EXPECT_EQ(GetU32(region, 12), 4u);
  EXPECT_EQ(segments[2].type, 49);
  EXPECT_EQ(segments[2].page, 1u);
  EXPECT_EQ(segments[3].type, 51);
  EXPECT_EQ(segments[3].page, 0u);
  EXPECT_TRUE(segments[3].data.empty());

  page.Fill(0);
  ASSERT_EQ(codec.StartPage(40, 30, DJBIG2_Codec::kCrop, 0, 0, 0), 0);
  // The temporary rows are gone after this statement, so Encode has to work from what SetInBuffer
  // took.
  ASSERT_EQ(codec.SetInBuffer(WhiteIsOneRows(page).data(), uint32_t(rows.size())), 0);
  ASSERT_EQ(codec.Encode(), 0);
  ASSERT_EQ(codec.EndPage(0), 0);
  segments.clear();
  ASSERT_TRUE(ParseSequential(Drain(codec), 0, &segments));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].number, 5u);  // numbering goes on across pages
  EXPECT_EQ(segments[0].page, 2u);
  EXPECT_EQ(GetU32(segments[1].data, 0), 40u);  // all white: the whole page
  EXPECT_EQ(GetU32(segments[1].data, 4), 30u);
  EXPECT_EQ(GetU32(segments[1].data, 8), 0u);
}

TEST(JBig2StreamingEncoder, PageNumbersAbove255TakeFourBytes) {
  DJBIG2_Codec codec;
  codec.InitEncoder(1, -1);
  const uint8_t white = 0xFF;
  for (int page = 1; page <= 256; ++page) {
    ASSERT_EQ(codec.StartPage(1, 1, 0, 0, 0, 0), 0);
    ASSERT_EQ(codec.SetInBuffer(&white, 1), 0);
    ASSERT_EQ(codec.Encode(), 0);
    ASSERT_EQ(codec.EndPage(1), 0);
    // Pages 1 to 254 are drained away. Pages 255 and 256 stay in the codec, with three segments
    // each, which gives the six parsed below.
    if (page < 255) Drain(codec);
  }
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(Drain(codec), 0, &segments));
  ASSERT_EQ(segments.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const bool longPage = i >= 3;
    EXPECT_EQ(segments[i].page, longPage ? 256u : 255u);
    EXPECT_EQ((segments[i].flags & 0x40) != 0, longPage);
    // The wider page field adds three bytes. Segment numbers are far above 256 by now, but these
    // segments refer to none, so that does not change the size.
    EXPECT_EQ(segments[i].headerSize, longPage ? 14u : 11u);
  }
}

TEST(JBig2StreamingEncoder, RefusesWhatItCannotCode) {
  const Bytes rows(5 * 10, 0xFF);
  struct Case {
    uint32_t width, height;
    size_t bytes;
  };
  // A 40 x 10 page needs 50 bytes: one byte short, no input, then zero width and zero height with
  // enough input.
  for (const Case& c : {Case{40, 10, 49}, Case{40, 10, 0}, Case{0, 10, 50}, Case{40, 0, 50}}) {
    ombrel_test::ChunkedStream in(Bytes(rows.begin(), rows.begin() + c.bytes), 9);
    MemoryStream out;
    EXPECT_EQ(JBIG2Encode2(&out, &in, c.width, c.height, 0, 0), ombrel::kCodecFailedF4)
        << c.width << "x" << c.height << " from " << c.bytes;
    // A refused page must leave the output untouched, without even the page information.
    EXPECT_EQ(out.Size(), 0u);
  }
  DJBIG2_Codec codec;
  // InitEncoder has not been called on this object, so each call must answer -1.
  EXPECT_EQ(codec.SetInBuffer(rows.data(), 10), -1);
  EXPECT_EQ(codec.Encode(), -1);
  EXPECT_EQ(codec.StartPage(0, 5, 0, 0, 0, 0), -1);
  EXPECT_EQ(codec.AddInfo(u"Title", u"x"), -1);
}

TEST(JBig2StreamingEncoder, LengthFieldTakenTooEarlyIsReported) {
  DJBIG2_Codec codec;
  codec.InitEncoder(1, -1);
  ASSERT_EQ(codec.StartPage(16, 2, 0, 0, 0, 0), 0);
  const uint8_t rows[4] = {0xFF, 0x0F, 0xF0, 0xFF};
  ASSERT_EQ(codec.SetInBuffer(rows, 4), 0);
  ASSERT_EQ(codec.Encode(), 0);
  uint8_t head[64];
  // The region's length field is at bytes 37 to 40: 30 bytes of page information segment, then the
  // last four of an 11-byte header. Once those are handed out EndPage can no longer fill them in.
  codec.SetOutBuffer(head, 64);  // past the region's length field
  EXPECT_EQ(codec.EndPage(0), -1);
}

TEST(JBig2StreamingEncoder, WriteFailuresArePassedThrough) {
  MemoryStream in(Bytes(4 * 3, 0xF0));
  ombrel_test::FailingStream out({}, ombrel_test::FailingStream::kWrite, 1, DS_E_IO);
  // The caller gets the stream's own error code, not the codec's general failure value.
  EXPECT_EQ(JBIG2Encode2(&out, &in, 30, 3, 0, 0), DS_E_IO);
}

// The symbol option codes the page as a symbol dictionary and a text
// region (after the crop, when both are asked for); jbig2dec gives the page
// back.
TEST(JBig2StreamingEncoder, SymbolOptionCodesDictionaryAndTextRegion) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  // Marks away from the page's edges, so that the crop has work to do.
  DJBig2Image shapes, page;
  MakePage(PageKind::kShapes, 150, 40, 5, &shapes);
  ASSERT_TRUE(page.Create(200, 60));
  page.Fill(0);
  // Leaves white margins of 30 and 20 columns at the sides and 10 rows above and below.
  page.Compose(shapes, 30, 10, kJBig2ComposeReplace);
  for (uint32_t options : {uint32_t{DJBIG2_Codec::kSymbols},
                           uint32_t{DJBIG2_Codec::kSymbols | DJBIG2_Codec::kCrop}}) {
    SCOPED_TRACE(options);
    MemoryStream in(WhiteIsOneRows(page)), out;
    ASSERT_EQ(JBIG2Encode2(&out, &in, 200, 60, 0, options), 0);
    const Bytes coded = out.Contents();
    // Page information (11 + 19 bytes), then segment 2: a symbol dictionary.
    ASSERT_GT(coded.size(), 41u);
    // Byte 34 is the flags byte of segment 2, after 30 bytes of segment 1 and a four-byte number;
    // the mask drops the page size and deferred bits.
    EXPECT_EQ(coded[34] & 0x3F, kJBig2SymbolDictionary);
    DJBig2Image decoded;
    std::string why;
    // The encoder writes an embedded stream, so a file header goes in front for jbig2dec.
    Bytes file = EmbeddedFileHeader();
    file.insert(file.end(), coded.begin(), coded.end());
    ASSERT_TRUE(DecodeWithJbig2dec(file, &decoded, &why)) << why;
    // Compared with the full page in both rounds, so a cropped region must also land at its proper
    // offset.
    EXPECT_TRUE(SamePixels(decoded, page));
  }
}

}  // namespace
