// The data-in parser: file headers and their messages, the sequential,
// random-access and embedded organisations, pieces of any size, and input
// that must not make the decoder hold more than it has been given.
#include <gtest/gtest.h>

#include "morvane/memory.h"
#include "ombrel/jbig2.h"
#include "stream_builder.h"

using namespace jbig2_test;

namespace {

// Offers `data` in pieces of `piece` bytes; returns every result.
std::vector<int32_t> Pump(DJbig2Codec* codec, const Bytes& data, size_t piece) {
  // Results line up with pieces: 13 bytes in pieces of 5 give three entries, the last for 3 bytes.
  // `piece` must not be zero, or the loop would never advance, and empty data gives an empty
  // vector, on which back() is not allowed.
  std::vector<int32_t> results;
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = std::min(piece, data.size() - at);
    results.push_back(codec->PumpData(data.data() + at, uint32_t(n)));
  }
  return results;
}

// Only the page information carries body bytes; the end-of-page segment is a bare header, which is
// why OnePageFile appends info.data alone.
Bytes OnePageBody() {
  return Concat({Whole(PageInfo(1, 1, 16, 4)), Whole(Plain(2, kJBig2EndOfPage, 1))});
}

// The same page in the organisation the flags announce.
Bytes OnePageFile(uint8_t flags, uint32_t pages) {
  // Bit 0 set means sequential: each header is directly followed by its own data. With it clear
  // all headers come first, closed by an end-of-file header, and the bodies follow.
  if (flags & 1) return Concat({FileHeader(flags, pages), OnePageBody()});
  Segment info = PageInfo(1, 1, 16, 4);
  return Concat({FileHeader(flags, pages), Header(info), Header(Plain(2, kJBig2EndOfPage, 1)),
                 Header(Plain(3, kJBig2EndOfFile, 0)), info.data});
}

}  // namespace

TEST(JBig2DataIn, BadFileHeaderIsFatalForEveryLaterCall) {
  SinkRecorder sink;
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  Bytes bad = FileHeader(1);
  bad[3] = '3';
  EXPECT_EQ(codec.PumpData(bad.data(), uint32_t(bad.size())), -1);
  EXPECT_TRUE(sink.Saw("FATAL:   Not a JBIG2 file header"));
  // Good data afterwards does not rescue it, and nothing piles up.
  Bytes good = Concat({FileHeader(1), OnePageBody()});
  for (int i = 0; i < 100; ++i) EXPECT_EQ(codec.PumpData(good.data(), uint32_t(good.size())), -1);
  // The state stays at kFileHeader, not kFailed, so the later refusals come from the header still
  // being wrong. The held input may not exceed 13 bytes, the size of a full file header: eight of
  // identification, one of flags and four of page count.
  EXPECT_EQ(codec.GetContext()->state, DJBig2DataIn::kFileHeader);
  EXPECT_LE(codec.GetContext()->input.size(), 13u);
  // One message from the first call and one from each of the 100 retries.
  EXPECT_EQ(sink.Count("FATAL:   Not a JBIG2 file header"), 101);
  EXPECT_TRUE(codec.GetContext()->segments.empty());
}

TEST(JBig2DataIn, BadFileHeaderOneByteAtATime) {
  SinkRecorder sink;
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  Bytes bad(40, 0x41);
  std::vector<int32_t> results = Pump(&codec, bad, 1);
  // The first byte is already wrong, but the verdict waits for nine bytes, the identification and
  // the flags. Calls 0 to 7 therefore return 0, and call 8, which brings the ninth byte, is the
  // first to return -1.
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i < 8 ? 0 : -1) << i;
}

TEST(JBig2DataIn, FileHeaderMessages) {
  struct Case {
    uint8_t flags;
    uint32_t pages;
    // Messages that must each appear exactly once, whether the file comes byte by byte or in one
    // piece. The list need not name every message of the case.
    std::vector<std::string> expected;
  } const cases[] = {
      {0x01, 1,
       {"INFO:    file header indicates a single page document",
        "DEBUG:   file header indicates sequential organization"}},
      {0x01, 3, {"INFO:    file header indicates a 3 page document"}},
      {0x00, 2,
       {"INFO:    file header indicates a 2 page document",
        "DEBUG:   file header indicates random-access organization"}},
      {0x04, 1,
       {"WARNING: reserved bits (2-7) of file header flags are not zero (0x04)",
        "DEBUG:   file header indicates random-access organization"}},
      {0x83, 0,
       {"WARNING: reserved bits (2-7) of file header flags are not zero (0x83)",
        "DEBUG:   file header indicates sequential organization"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    for (size_t piece : {size_t{1}, size_t{100}}) {
      SinkRecorder sink;
      DJbig2Codec codec;
      codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
      Bytes file = OnePageFile(c.flags, c.pages);
      std::vector<int32_t> results = Pump(&codec, file, piece);
      // A random-access file is finished once the last announced body is in, so the last call
      // returns 1. A sequential one has no such point and keeps returning 0.
      EXPECT_EQ(results.back(), (c.flags & 1) ? 0 : 1);
      for (const std::string& text : c.expected) EXPECT_EQ(sink.Count(text), 1) << text;
      // Decoding goes on after a warning: every segment arrived.
      EXPECT_EQ(codec.GetContext()->segments.size(), (c.flags & 1) ? 2u : 3u);
      ASSERT_EQ(codec.PreDecode(), 0);
      // The count comes from the page information segments, not from the file header: the second
      // case announces 3 pages and still yields 1.
      EXPECT_EQ(codec.GetPagesCount(), 1u);
      // The flags are kept as read, reserved bits included, so 0x83 stays 0x83.
      EXPECT_EQ(codec.GetContext()->fileHeaderFlags, c.flags);
    }
  }
}

TEST(JBig2DataIn, RandomAccessEndsAfterTheLastBody) {
  // Headers first (up to end of file), then the bodies in header order.
  Segment info = PageInfo(1, 1, 16, 4);
  Segment table = Plain(2, kJBig2Tables, 0);
  table.data = {9, 8, 7, 6, 5};
  Segment end = Plain(3, kJBig2EndOfPage, 1);
  Segment eof = Plain(4, kJBig2EndOfFile, 0);
  // Four headers but only two bodies, because the end-of-page and end-of-file segments have no
  // data. The parser has to step over those two to see that table.data is the last body.
  Bytes file = Concat({FileHeader(0x00, 1), Header(info), Header(table), Header(end),
                       Header(eof), info.data, table.data});
  for (size_t piece : {size_t{1}, size_t{3}, file.size()}) {
    SCOPED_TRACE(piece);
    SinkRecorder sink;
    DJbig2Codec codec;
    codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
    std::vector<int32_t> results = Pump(&codec, file, piece);
    // Every call but the last must return 0, so the end is not announced early. With the whole
    // file as one piece there is a single result and this loop does nothing.
    for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(results.back(), 1);
    DJBig2Context* context = codec.GetContext();
    EXPECT_EQ(context->state, DJBig2DataIn::kEndOfFile);
    ASSERT_EQ(context->segments.size(), 4u);
    // The five table bytes must land in the second segment, which shows that bodies are matched to
    // headers in order even when a piece of 3 bytes straddles two of them.
    EXPECT_EQ(Bytes(context->segments[1]->data.data(),
                    context->segments[1]->data.data() + context->segments[1]->data.size()),
              table.data);
    EXPECT_FALSE(sink.Saw("WARNING: Garbage beyond end of file"));

    Bytes garbage = {1, 2, 3};
    EXPECT_EQ(codec.PumpData(garbage.data(), 3), 1);
    EXPECT_TRUE(sink.Saw("WARNING: Garbage beyond end of file"));
    // An empty call after the end still returns 1 but gives no warning, so the three calls leave a
    // count of 2.
    EXPECT_EQ(codec.PumpData(garbage.data(), 0), 1);
    EXPECT_EQ(codec.PumpData(garbage.data(), 3), 1);
    EXPECT_EQ(sink.Count("WARNING: Garbage beyond end of file"), 2);
    // Bytes after the end are dropped, not stored, and the parsed page stays usable afterwards.
    EXPECT_TRUE(context->input.empty());
    ASSERT_EQ(codec.PreDecode(), 0);
    uint32_t w, h, xr, yr;
    ASSERT_EQ(codec.GetPageInfo(0, w, h, xr, yr), 0);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 4u);
  }
}

TEST(JBig2DataIn, GarbageInTheSamePieceAsTheLastBody) {
  SinkRecorder sink;
  Segment eof = Plain(1, kJBig2EndOfFile, 0);
  // Flags 0x02 leave bit 0 clear, so this is random-access. The end-of-file header is the only
  // header and has no body, which puts the end right before 0xAA. The two extra bytes come in the
  // same call and give one warning together.
  Bytes file = Concat({FileHeader(0x02), Header(eof), Bytes{0xAA, 0xBB}});
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(codec.PumpData(file.data(), uint32_t(file.size())), 1);
  EXPECT_EQ(sink.Count("WARNING: Garbage beyond end of file"), 1);
}

TEST(JBig2DataIn, SequentialEndOfFileDoesNotEndParsing) {
  // The end-of-file segment comes first on purpose: the page information after it must still be
  // parsed, and the parser must then be waiting for a further header.
  Bytes file = Concat({FileHeader(0x01), Whole(Plain(1, kJBig2EndOfFile, 0)),
                       Whole(PageInfo(2, 1, 8, 8))});
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(codec.PumpData(file.data(), uint32_t(file.size())), 0);
  EXPECT_EQ(codec.GetContext()->segments.size(), 2u);
  EXPECT_EQ(codec.GetContext()->state, DJBig2DataIn::kSequentialHeader);
}

TEST(JBig2DataIn, EmbeddedStreamHasNoFileHeader) {
  DJbig2Codec codec;
  // The first argument 1 selects the embedded organisation, so the first byte offered is taken as
  // the start of a segment header.
  codec.InitDecoder(1, nullptr, nullptr, nullptr, 0);
  Bytes body = OnePageBody();
  EXPECT_EQ(codec.PumpData(body.data(), uint32_t(body.size())), 0);
  EXPECT_EQ(codec.GetContext()->segments.size(), 2u);
}

TEST(JBig2DataIn, NotDecodingFails) {
  // InitDecoder is not called here, so each entry point has to refuse by itself. The page count
  // reports failure as 0xFFFFFFFF, which is -1 in an unsigned type, and FreePageData has no result
  // to check: it just has to return.
  DJbig2Codec codec;
  Bytes body = OnePageBody();
  EXPECT_EQ(codec.PumpData(body.data(), uint32_t(body.size())), -1);
  EXPECT_EQ(codec.PreDecode(), -1);
  EXPECT_EQ(codec.GetPagesCount(), 0xFFFFFFFFu);
  uint32_t w, h, xr, yr;
  EXPECT_EQ(codec.GetPageInfo(0, w, h, xr, yr), -1);
  EXPECT_EQ(codec.DecodePage(0), -1);
  EXPECT_EQ(codec.GetPageData(0), nullptr);
  codec.FreePageData(0);
}

TEST(JBig2DataIn, HeldInputStaysBounded) {
  // A data length of 0xFFFFFFFF on a table segment is taken literally: the
  // decoder waits, and what it is given goes into the segment, not into a
  // growing input buffer.
  Segment table = Plain(1, kJBig2Tables, 0);
  table.lengthGiven = true;
  table.length = 0xFFFFFFFF;
  DJbig2Codec codec;
  codec.InitDecoder(1, nullptr, nullptr, nullptr, 0);
  Bytes header = Header(table);
  ASSERT_EQ(codec.PumpData(header.data(), uint32_t(header.size())), 0);
  Bytes piece(5000, 0x5A);
  // 20 pieces of 5000 bytes make the 100000 bytes expected in the segment below. The state must
  // still be the body state, since the announced length is far from reached.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(codec.PumpData(piece.data(), uint32_t(piece.size())), 0);
  DJBig2Context* context = codec.GetContext();
  EXPECT_TRUE(context->input.empty());
  EXPECT_EQ(context->segments[0]->data.size(), 100000u);
  EXPECT_EQ(context->state, DJBig2DataIn::kSequentialBody);
}

TEST(JBig2DataIn, ManySegmentsLeaveOnlyAPartialHeader) {
  Bytes stream;
  for (uint32_t n = 1; n <= 300; ++n) {
    Segment s = Plain(n, kJBig2Tables, 0);
    // Lengths run through 0 to 6, so some segments are a header alone and others have a short
    // body.
    s.data.assign(n % 7, uint8_t(n));
    Bytes whole = Whole(s);
    stream.insert(stream.end(), whole.begin(), whole.end());
  }
  DJbig2Codec codec;
  codec.InitDecoder(1, nullptr, nullptr, nullptr, 0);
  // Whole segments take 11 to 17 bytes, so pieces of 13 cut headers and bodies at shifting places.
  for (size_t at = 0; at < stream.size(); at += 13) {
    const size_t n = std::min<size_t>(13, stream.size() - at);
    ASSERT_EQ(codec.PumpData(stream.data() + at, uint32_t(n)), 0);
    // The limit is one piece plus one 11-byte segment header. If finished segments stayed in the
    // input, it would be passed after a few calls.
    EXPECT_LT(codec.GetContext()->input.size(), 13u + 11u);
  }
  ASSERT_EQ(codec.GetContext()->segments.size(), 300u);
  for (uint32_t n = 1; n <= 300; ++n)
    EXPECT_EQ(codec.GetContext()->segments[n - 1]->data.size(), n % 7);
}

namespace {

// An immediate generic region of unknown length (T.88 7.2.7): region
// information, flags, AT bytes, coded bytes, then the end marker and the
// row count.
Bytes UnknownLengthRegion(bool mmr, uint32_t height, uint32_t rows) {
  Segment s;
  s.number = 2;
  s.type = kJBig2ImmediateGenericRegion;
  s.page = 1;
  s.lengthGiven = true;
  // On a generic region this length means that the end must be found by scanning, unlike on the
  // table segment of HeldInputStaysBounded, where it counts as a number.
  s.length = 0xFFFFFFFF;
  Bytes d;
  PutU32(&d, 16);
  PutU32(&d, height);
  PutU32(&d, 0);
  PutU32(&d, 0);
  d.push_back(0);
  if (mmr) {
    d.push_back(0x01);
    // Single zero bytes sit among the coded bytes, but two in a row appear only as the end marker,
    // so a scan that stops at the first zero would cut the region short.
    d.insert(d.end(), {0x12, 0x00, 0x34, 0x56, 0x00, 0x78});
    d.insert(d.end(), {0x00, 0x00});
  } else {
    d.push_back(0x00);  // template 0: four AT pixels, one of them 0xFF 0xAC
    // The scan has to begin after these eight bytes, or the 0xFF 0xAC among them would be taken
    // for the end. The coded bytes that follow hold 0xFF twice without 0xAC after it, which must
    // not end the region either.
    d.insert(d.end(), {0x03, 0xFF, 0xAC, 0xFF, 0x02, 0xFE, 0xFE, 0xFE});
    d.insert(d.end(), {0x11, 0xFF, 0x22, 0xFF, 0x7F, 0x33});
    d.insert(d.end(), {0xFF, 0xAC});
  }
  PutU32(&d, rows);
  return Concat({Header(s), d});
}

}  // namespace

TEST(JBig2DataIn, UnknownLengthGenericRegionEndsAtItsMarker) {
  for (bool mmr : {false, true}) {
    SCOPED_TRACE(mmr);
    Bytes region = UnknownLengthRegion(mmr, 450, 400);
    // 11 is the size of the segment header. That leaves 38 bytes of data for the arithmetic
    // variant and 30 for MMR, both counting the marker and the four-byte row count.
    const size_t dataLength = region.size() - 11;
    Bytes stream = Concat({Whole(PageInfo(1, 1, 16, 400)), region,
                           Whole(Plain(3, kJBig2EndOfPage, 1))});
    // Small pieces split the two-byte marker and the row count between calls, so the scan has to
    // carry on from where the last piece stopped.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, stream.size()}) {
      SCOPED_TRACE(piece);
      DJbig2Codec codec;
      codec.InitDecoder(1, nullptr, nullptr, nullptr, 0);
      for (int32_t r : Pump(&codec, stream, piece)) ASSERT_EQ(r, 0);
      DJBig2Context* context = codec.GetContext();
      ASSERT_EQ(context->segments.size(), 3u);
      DJBig2Segment* generic = context->segments[1];
      // The unknown length has been replaced by the real one.
      EXPECT_EQ(generic->dataLength, dataLength);
      EXPECT_TRUE(generic->Complete());
      // The region is as tall as the rows that were coded.
      auto* asRegion = dynamic_cast<DJBig2RegionSegment*>(generic);
      ASSERT_NE(asRegion, nullptr);
      // The qualified name calls the base class version and bypasses any override, so the region
      // information is read without decoding the coded bytes, which are arbitrary here.
      asRegion->DJBig2RegionSegment::Decode(nullptr);
      EXPECT_EQ(asRegion->regionHeight, 400u);
      EXPECT_EQ(context->segments[2]->type, kJBig2EndOfPage);
    }
  }
}

TEST(JBig2DataIn, UnknownLengthRowCountNeverRaisesTheHeight) {
  DJbig2Codec codec;
  codec.InitDecoder(1, nullptr, nullptr, nullptr, 0);
  // The row count of 5000 exceeds the stated height of 100. It may lower the height, as 400 does
  // to 450 in the test above, but not raise it.
  Bytes region = UnknownLengthRegion(false, 100, 5000);
  ASSERT_EQ(codec.PumpData(region.data(), uint32_t(region.size())), 0);
  auto* generic = dynamic_cast<DJBig2RegionSegment*>(codec.GetContext()->segments[0]);
  ASSERT_NE(generic, nullptr);
  generic->DJBig2RegionSegment::Decode(nullptr);
  EXPECT_EQ(generic->regionHeight, 100u);
}

TEST(JBig2DataIn, OutOfMemoryIsStickyAndFatal) {
  Bytes stream = Concat({FileHeader(0x01), OnePageBody()});
  // Each round fails one allocation further on. The loop ends in the first round in which no
  // failure fired, as n is then beyond the last allocation made.
  for (int64_t n = 1;; ++n) {
    SinkRecorder sink;
    DJbig2Codec codec;
    codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
    morvane::FailNthAllocation(n);
    std::vector<int32_t> results = Pump(&codec, stream, 3);
    const bool fired = morvane::AllocationFailureFired();
    morvane::FailNthAllocation(0);
    if (!fired) break;
    DJBig2Context* context = codec.GetContext();
    if (!context) continue;  // the context itself failed: nothing works
    // Either the failure hit the page hint (no harm) or parsing stopped.
    if (context->state == DJBig2DataIn::kFailed) {
      // Once the state is kFailed, a further call with valid bytes must fail too.
      EXPECT_EQ(results.back(), -1);
      EXPECT_EQ(codec.PumpData(stream.data(), 4), -1);
    } else {
      EXPECT_EQ(context->segments.size(), 2u);
    }
  }
}

TEST(JBig2DataIn, RemovedSinkHearsNothing) {
  std::vector<std::string> heard;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the list reaches
  // it through the user pointer.
  SetDebugSink([](const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
  }, &heard);
  SetDebugSink(nullptr, &heard);  // back to the default channel
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  // Nine bytes are just enough for the header to be rejected, so a message is due and would show
  // up in the list if the old sink were still installed.
  Bytes bad(9, 0);
  EXPECT_EQ(codec.PumpData(bad.data(), 9), -1);
  EXPECT_TRUE(heard.empty());
}
