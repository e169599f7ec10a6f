// The encoding side of DJbig2Codec and JBIG2Encode: the exact segment layout
// of an embedded stream, the page coding modes, file output (sequential and
// random-access), page numbers above 255, failures, and jbig2dec decoding
// what we write back to exactly the page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "encoder_oracle.h"
#include "ombrel/jbig2.h"

using namespace jbig2_encoder_test;
using ombrel_test::MemoryStream;

namespace {

// Four adaptive pixel offsets as signed (x, y) byte pairs: (3, -1), (-3, -1), (2, -2), (-2, -2). A
// region coded with template 0 carries these eight bytes right after its flags byte.
const uint8_t kNominalAt[8] = {0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE};

// JBIG2Encode over the page's rows (1 = white on input).
Bytes EncodeRows(const DJBig2Image& page, uint32_t mode, DSResult* result) {
  MemoryStream in(WhiteIsOneRows(page)), out;
  *result = JBIG2Encode(&out, &in, page.width, page.height, 0, mode);
  // The output is returned even when the call fails, so that a test can check that a failed call
  // wrote nothing.
  return out.Contents();
}

// The codec over one page, with Encode flags.
Bytes EncodeWithCodec(const DJBig2Image& page, uint32_t options, uint32_t flags,
                      int32_t* result) {
  DJbig2Codec codec;
  codec.InitEncoder(options);
  MemoryStream out;
  *result = codec.AddPage(const_cast<DJBig2Image*>(&page));
  // Encode runs only when the page was accepted, so *result holds the first failure and the
  // returned bytes are then empty.
  if (*result == 0) *result = codec.Encode(&out, flags);
  return out.Contents();
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The ASSERT here leaves only this helper: the failure is recorded, but the calling test goes on
// with its next statement.
void ExpectDecodesTo(const Bytes& file, const DJBig2Image& page, const std::string& what) {
  DJBig2Image decoded;
  std::string why;
  ASSERT_TRUE(DecodeWithJbig2dec(file, &decoded, &why)) << what << ": " << why;
  EXPECT_TRUE(SamePixels(decoded, page)) << what;
}

TEST(JBig2Encoder, ModeZeroWritesTheTwoSegmentsByteForByte) {
  DJBig2Image page;
  MakePage(PageKind::kShapes, 37, 29, 3, &page);
  DSResult result;
  const Bytes out = EncodeRows(page, 0, &result);
  ASSERT_EQ(result, 0);
  // Segment 1 header: number 1 in four bytes, type 0x30 (page information), no referred segments,
  // page 1, data length 0x13. That is 19 bytes: four 32-bit fields (width, height, two zero
  // resolutions), one flags byte and two striping bytes.
  Bytes expected = {0, 0, 0, 1, 0x30, 0x00, 0x01, 0, 0, 0, 0x13};
  PutU32(&expected, 37);
  PutU32(&expected, 29);
  PutU32(&expected, 0);
  PutU32(&expected, 0);
  // The first three bytes finish the page information; the rest starts the header of segment 2,
  // type 0x27 (immediate lossless generic region), up to but not including its length.
  expected.insert(expected.end(), {0x01, 0x00, 0x00, 0, 0, 0, 2, 0x27, 0x00, 0x01});
  // What must still follow: 4 length bytes, 17 of region information, 1 of flags, 8 of adaptive
  // pixels and the 2-byte end marker. This also keeps the subtraction below from wrapping and the
  // prefix comparison inside the output.
  ASSERT_GT(out.size(), expected.size() + 4 + 17 + 1 + 8 + 2);
  // The region is the last segment, so its length is everything after this field: at this point
  // expected holds 11 + 19 + 7 = 37 bytes, and the 4 taken off are the length field itself.
  PutU32(&expected, uint32_t(out.size() - expected.size() - 4));
  PutU32(&expected, 37);
  PutU32(&expected, 29);
  PutU32(&expected, 0);
  PutU32(&expected, 0);
  expected.insert(expected.end(), {0x00, 0x00});
  expected.insert(expected.end(), kNominalAt, kNominalAt + 8);
  // Only the prefix is compared byte for byte. The arithmetic-coded data is checked just for its
  // closing marker, 0xFF 0xAC.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected);
  EXPECT_EQ(out[out.size() - 2], 0xFF);
  EXPECT_EQ(out.back(), 0xAC);
}

TEST(JBig2Encoder, EndOfPageOptionAddsAThirdSegment) {
  DJBig2Image page;
  MakePage(PageKind::kNoise, 20, 10, 4, &page);
  DSResult result;
  const Bytes plain = EncodeRows(page, 0x00, &result);
  ASSERT_EQ(result, 0);
  const Bytes withEnd = EncodeRows(page, 0x10, &result);
  ASSERT_EQ(result, 0);
  // The 0x10 bit must leave the first two segments untouched and append segment 3: type 0x31 (end
  // of page), page 1, no data.
  EXPECT_EQ(withEnd, Concat(plain, {0, 0, 0, 3, 0x31, 0x00, 0x01, 0, 0, 0, 0}));
}

TEST(JBig2Encoder, ModeThreeFailsWithoutWriting) {
  DJBig2Image page;
  MakePage(PageKind::kNoise, 20, 10, 5, &page);
  // 3 is the first mode refused, and 15 sets all four bits below the 0x10 option.
  for (uint32_t mode : {3u, 4u, 15u}) {
    DSResult result;
    EXPECT_TRUE(EncodeRows(page, mode, &result).empty());
    EXPECT_EQ(result, -1);
  }
}

// The region of a cropped page: x, y, width, height from segment 2.
void RegionOf(const Bytes& stream, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h) {
  // A failed ASSERT returns early and leaves the outputs as they were, so callers set them to zero
  // first.
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(stream, 0, &segments));
  ASSERT_GE(segments.size(), 2u);
  ASSERT_EQ(segments[1].type, 39);
  // Region data opens with width, height, x, y as big-endian 32-bit values, an order that differs
  // from this function's parameters.
  const Bytes& d = segments[1].data;
  *w = GetU32(d, 0);
  *h = GetU32(d, 4);
  *x = GetU32(d, 8);
  *y = GetU32(d, 12);
}

TEST(JBig2Encoder, CropModeCodesTheBoundingBox) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> black;
    uint32_t x = 0, y = 0, w = 0, h = 0;
  };
  // The box includes both extremes: black at x = 3 and x = 50 gives a width of 50 - 3 + 1 = 48,
  // and y = 1 to 40 gives a height of 40. With no black pixel there is no box, and the region
  // covers the whole page.
  const Case cases[] = {
      {"one pixel", {{10, 20}}, 10, 20, 1, 1},
      {"all white", {}, 0, 0, 64, 48},
      {"two corners", {{3, 1}, {50, 40}}, 3, 1, 48, 40},
      {"last column", {{63, 47}}, 63, 47, 1, 1},
  };
  for (const Case& c : cases) {
    DJBig2Image page;
    ASSERT_TRUE(page.Create(64, 48));
    page.Fill(0);
    for (auto& p : c.black) page.SetPixel(p.first, p.second, 1);
    DSResult result;
    const Bytes out = EncodeRows(page, 1, &result);
    ASSERT_EQ(result, 0) << c.what;
    uint32_t x = 0, y = 0, w = 0, h = 0;
    RegionOf(out, &x, &y, &w, &h);
    EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({c.x, c.y, c.w, c.h}))
        << c.what;
    // Decoding compares the full 64 x 48 page, so a right-sized region put in the wrong place, or
    // a page shrunk to the box, would show up here.
    ExpectDecodesTo(Concat(EmbeddedFileHeader(), out), page, c.what);
  }
}

TEST(JBig2Encoder, SymbolModeCodesThePageLosslessly) {
  // Until the symbol encoder is wired in this falls back to a generic region;
  // either way the page must come back.
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  DJBig2Image page;
  MakePage(PageKind::kShapes, 300, 90, 6, &page);
  DSResult result;
  const Bytes out = EncodeRows(page, 2, &result);
  ASSERT_EQ(result, 0);
  // The segment layout is deliberately left open here; just the decoded pixels count.
  ExpectDecodesTo(Concat(EmbeddedFileHeader(), out), page, "mode 2");
}

TEST(JBig2Encoder, FilesSequentialAndRandomAccess) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  DJBig2Image page;
  MakePage(PageKind::kDithered, 123, 77, 7, &page);
  int32_t result;
  const Bytes embedded = EncodeWithCodec(page, 0x100, 0x1000, &result);
  ASSERT_EQ(result, 0);
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(embedded, 0, &segments));
  // Option 0x100 brings a third segment for the page; with options 0 a page takes two. The
  // end-of-file segment expected below is therefore number 4.
  ASSERT_EQ(segments.size(), 3u);

  const Bytes sequential = EncodeWithCodec(page, 0x100, 0x7000, &result);
  ASSERT_EQ(result, 0);
  // The eight-byte file signature, a flags byte of 0x01 for sequential organisation with a known
  // page count, then the count, 1, in four bytes.
  const Bytes fileHeader = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
  EXPECT_EQ(sequential,
            Concat(Concat(fileHeader, embedded), {0, 0, 0, 4, 0x33, 0x00, 0x00, 0, 0, 0, 0}));
  ExpectDecodesTo(sequential, page, "sequential file");

  const Bytes random = EncodeWithCodec(page, 0x100, 0x6000, &result);
  ASSERT_EQ(result, 0);
  // The same header with the flags byte 0x00, which stands for random-access organisation.
  Bytes expected = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0, 0, 0, 1};
  size_t pos = 0;
  // Random access puts the segment headers together first and the data parts after them in the
  // same order. pos steps over header and data in the embedded stream, while only the header is
  // copied here.
  for (const ParsedSegment& s : segments) {
    expected.insert(expected.end(), embedded.begin() + pos, embedded.begin() + pos + s.headerSize);
    pos += s.headerSize + s.data.size();
  }
  // End of file (type 0x33, page 0) has no data, so it adds to the header block and nothing to the
  // data block.
  expected.insert(expected.end(), {0, 0, 0, 4, 0x33, 0x00, 0x00, 0, 0, 0, 0});
  for (const ParsedSegment& s : segments) expected.insert(expected.end(), s.data.begin(), s.data.end());
  EXPECT_EQ(random, expected);
  ExpectDecodesTo(random, page, "random-access file");

  // Without a file header the organisation is always sequential.
  EXPECT_EQ(EncodeWithCodec(page, 0x100, 0x0000, &result), embedded);
}

TEST(JBig2Encoder, PageNumbersAbove255TakeFourBytes) {
  DJbig2Codec codec;
  codec.InitEncoder(0);
  // Stride 0 means rows padded to a multiple of 4 bytes, so even a page one pixel wide needs four
  // bytes.
  const uint8_t pixel[4] = {0x80, 0, 0, 0};
  for (int i = 0; i < 257; ++i) ASSERT_EQ(codec.AddPage(pixel, 1, 1, 0), 0);
  MemoryStream out;
  ASSERT_EQ(codec.Encode(&out, 0x1000), 0);
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(out.Contents(), 0, &segments));
  ASSERT_EQ(segments.size(), 2u * 257);
  for (size_t i = 0; i < segments.size(); ++i) {
    // Each page has two segments: indexes 0 and 1 belong to page 1, indexes 510 and 511 to page
    // 256, the first that does not fit in one byte.
    const uint32_t page = uint32_t(i / 2 + 1);
    EXPECT_EQ(segments[i].number, i + 1);
    EXPECT_EQ(segments[i].page, page);
    EXPECT_EQ((segments[i].flags & 0x40) != 0, page > 255) << "page " << page;
    // Number 4 + flags 1 + referred count 1 + page 1 + length 4 = 11. Flag 0x40 widens the page
    // field to four bytes, which makes 14.
    EXPECT_EQ(segments[i].headerSize, page > 255 ? 14u : 11u);
  }
}

TEST(JBig2Encoder, AddPageCopiesAndChecks) {
  DJbig2Codec idle;
  DJBig2Image page;
  MakePage(PageKind::kNoise, 19, 6, 8, &page);
  EXPECT_EQ(idle.AddPage(&page), -1);  // not encoding
  EXPECT_EQ(idle.AddPage(page.bits, 19, 6, 0), -1);
  MemoryStream out;
  EXPECT_EQ(idle.Encode(&out, 0x1000), -1);

  DJbig2Codec codec;
  codec.InitEncoder(0);
  EXPECT_EQ(codec.AddPage(nullptr), -1);
  ASSERT_EQ(codec.AddPage(&page), 0);
  // Rows 5 bytes apart, and the default stride (multiple of 4).
  Bytes packed;
  // A row of 19 pixels takes 3 bytes. The two filler bytes after it must be stepped over through
  // the stride of 5; read as pixels, they would spoil the comparison below.
  for (uint32_t y = 0; y < 6; ++y) {
    packed.insert(packed.end(), page.Row(y), page.Row(y) + 3);
    packed.insert(packed.end(), {0xAA, 0x55});
  }
  ASSERT_EQ(codec.AddPage(packed.data(), 19, 6, 5), 0);
  ASSERT_EQ(codec.AddPage(page.bits, 19, 6, 0), 0);
  DJBig2Context* context = codec.GetContext();
  ASSERT_EQ(context->pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const DJBig2Page* p = context->pages[i];
    EXPECT_EQ(p->number, i + 1);
    EXPECT_TRUE(p->infoKnown);
    EXPECT_EQ(p->width, 19u);
    EXPECT_EQ(p->height, 6u);
    // The codec must hold its own image, so that the caller may change or free the page after
    // AddPage.
    ASSERT_NE(p->image, &page);
    EXPECT_TRUE(SamePixels(*p->image, page));
  }
  ASSERT_EQ(codec.Encode(&out, 0x1000), 0);
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(out.Contents(), 0, &segments));
  ASSERT_EQ(segments.size(), 6u);
  // The three pages are the same pixels: the same region data.
  EXPECT_EQ(segments[1].data, segments[3].data);
  // Two segments per page put the regions at the odd indexes 1, 3 and 5.
  EXPECT_EQ(segments[1].data, segments[5].data);
}

TEST(JBig2Encoder, ShortInputFailsWithoutWriting) {
  // 20 pixels take 3 bytes a row, so ten rows need 30 bytes and this input is one short. The chunk
  // sizes make it end once within a single read and once after several.
  Bytes rows(3 * 10 - 1, 0xFF);
  for (uint32_t chunk : {1000u, 7u}) {
    ombrel_test::ChunkedStream in(rows, chunk);
    MemoryStream out;
    EXPECT_EQ(JBIG2Encode(&out, &in, 20, 10, 0, 0), ombrel::kCodecFailedF4);
    EXPECT_EQ(out.Size(), 0u);
  }
}

TEST(JBig2Encoder, InputInPiecesGivesTheSameStream) {
  DJBig2Image page;
  MakePage(PageKind::kShapes, 77, 40, 9, &page);
  DSResult result;
  const Bytes whole = EncodeRows(page, 0, &result);
  ASSERT_EQ(result, 0);
  // A row is 10 bytes here, so the pieces split a row in different ways, and 64 runs across
  // several rows.
  for (uint32_t chunk : {1u, 5u, 64u}) {
    ombrel_test::ChunkedStream in(WhiteIsOneRows(page), chunk);
    MemoryStream out;
    ASSERT_EQ(JBIG2Encode(&out, &in, 77, 40, 0, 0), 0);
    EXPECT_EQ(out.Contents(), whole) << "chunk " << chunk;
  }
}

TEST(JBig2Encoder, StreamFailuresArePassedThrough) {
  DJBig2Image page;
  MakePage(PageKind::kNoise, 30, 12, 10, &page);
  const Bytes rows = WhiteIsOneRows(page);
  // Each of the first four writes fails in turn. The loop relies on the encoder making at least
  // four; with fewer, the failure would not occur and the call would return 0.
  for (int n = 1; n <= 4; ++n) {
    MemoryStream in(rows);
    ombrel_test::FailingStream out({}, ombrel_test::FailingStream::kWrite, n, DS_E_IO);
    EXPECT_EQ(JBIG2Encode(&out, &in, 30, 12, 0, 0), DS_E_IO) << "write " << n;
  }
  ombrel_test::FailingStream in(rows, ombrel_test::FailingStream::kRead, 1, DS_E_IO);
  MemoryStream out;
  EXPECT_EQ(JBIG2Encode(&out, &in, 30, 12, 0, 0), DS_E_IO);
  ombrel_test::FailingStream seek(rows, ombrel_test::FailingStream::kSeek, 1, DS_E_IO);
  EXPECT_EQ(JBIG2Encode(&out, &seek, 30, 12, 0, 0), DS_E_IO);
  // Both calls above share this stream, so neither a failed read nor a failed seek may have let
  // anything be written.
  EXPECT_EQ(out.Size(), 0u);
}

// Our embedded streams, from JBIG2Encode and from JBIG2Encode2, and our full
// files, decoded by jbig2dec, for every kind of page.
void RoundTrip(const DJBig2Image& page, const std::string& what) {
  const Bytes rows = WhiteIsOneRows(page);
  for (uint32_t mode : {0u, 1u}) {
    const std::string label = what + (mode ? " crop" : " generic");
    DSResult result;
    const Bytes embedded = EncodeRows(page, mode, &result);
    ASSERT_EQ(result, 0) << label;
    ExpectDecodesTo(Concat(EmbeddedFileHeader(), embedded), page, label + " JBIG2Encode");

    // The input needs a new stream because a pass over it uses it up. JBIG2Encode2 is held to the
    // decoded pixels, not to the bytes JBIG2Encode gives.
    MemoryStream in(rows), out;
    ASSERT_EQ(JBIG2Encode2(&out, &in, page.width, page.height, 0, mode), 0) << label;
    ExpectDecodesTo(Concat(EmbeddedFileHeader(), out.Contents()), page,
                    label + " JBIG2Encode2");

    int32_t codecResult;
    // The shift binds before the OR, so crop mode gives 0x110: the codec options take the mode
    // from bit 4 up, while JBIG2Encode takes it in the lowest bits.
    const Bytes file = EncodeWithCodec(page, mode << 4 | 0x100, 0x7000, &codecResult);
    ASSERT_EQ(codecResult, 0) << label;
    ExpectDecodesTo(file, page, label + " file");
  }
}

TEST(JBig2Encoder, Jbig2decDecodesOurStreamsToTheInput) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  const struct {
    PageKind kind;
    uint32_t width, height;
    const char* what;
  } pages[] = {
      {PageKind::kNoise, 301, 97, "noise"},
      {PageKind::kDithered, 640, 480, "dithered"},
      {PageKind::kMostlyBlack, 333, 211, "mostly black"},
      {PageKind::kAllWhite, 250, 120, "all white"},
      {PageKind::kShapes, 1001, 300, "shapes"},
  };
  uint32_t seed = 11;
  for (const auto& p : pages) {
    DJBig2Image page;
    // Every page gets its own seed, so adding or reordering entries changes the pixels of those
    // that follow.
    MakePage(p.kind, p.width, p.height, seed++, &page);
    RoundTrip(page, p.what);
  }
}

TEST(JBig2Encoder, Jbig2decDecodesTheFixturePages) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  for (const char* name : {"text-page.png", "dithered-page.png"}) {
    std::string path = ombrel_test::FixturesDir();
    if (path.empty()) OMBREL_MISSING("fixtures folder not found");
    path += std::string("/jbig2/") + name;
    if (!ombrel_test::ReadFile(path, nullptr)) OMBREL_MISSING("missing fixture " + path);
    DJBig2Image page;
    ASSERT_TRUE(LoadPng(path, &page)) << "Pillow could not read " << path;
    RoundTrip(page, name);
  }
}

}  // namespace

namespace {

TEST(JBig2Encoder, EveryAllocationFailureIsReported) {
  // Each allocation of each encoding path fails in turn: the call reports a
  // failure (or, when the allocation was not needed, the right bytes), and
  // nothing leaks (the test harness counts the host blocks).
  DJBig2Image page;
  MakePage(PageKind::kShapes, 150, 40, 12, &page);
  const Bytes rows = WhiteIsOneRows(page);
  const std::function<int32_t(MemoryStream&)> paths[] = {
      [&](MemoryStream& out) {
        MemoryStream in(rows);
        // 0x11 is crop mode with the end-of-page segment.
        return JBIG2Encode(&out, &in, 150, 40, 0, 0x11);
      },
      [&](MemoryStream& out) {
        MemoryStream in(rows);
        return JBIG2Encode2(&out, &in, 150, 40, 0, 1);
      },
      [&](MemoryStream& out) {
        DJbig2Codec codec;
        codec.InitEncoder(0x100);
        int32_t result = codec.AddPage(&page);
        return result < 0 ? result : codec.Encode(&out, 0x6000);
      },
  };
  for (size_t p = 0; p < 3; ++p) {
    MemoryStream reference;
    ASSERT_EQ(paths[p](reference), 0);
    // n has no fixed bound: if a path makes 50 allocations, n = 1 to 50 each fail one, and n = 51
    // is not reached, which ends the loop with a run that must succeed.
    for (int64_t n = 1;; ++n) {
      MemoryStream out;
      morvane::FailNthAllocation(n);
      const int32_t result = paths[p](out);
      const bool fired = morvane::AllocationFailureFired();
      // Zero disarms the failure before the checks, whose own allocations could otherwise trip it
      // on the last round, where it is still pending.
      morvane::FailNthAllocation(0);
      if (!fired) {
        EXPECT_EQ(result, 0);
        break;
      }
      if (result >= 0) {
        EXPECT_EQ(out.Contents(), reference.Contents()) << "path " << p << " n " << n;
      }
      // A stop for a path that keeps failing allocations: at n = 1000 the test is marked failed
      // and the loop ends.
      EXPECT_LT(n, 1000) << "path " << p;
      if (n >= 1000) break;
    }
  }
}

}  // namespace
