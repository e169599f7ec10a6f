// Segment headers (T.88 7.2): parsing, writing, their agreement, and
// headers that have not fully arrived.
#include <gtest/gtest.h>

#include "morvane/memory.h"
#include "ombrel/jbig2.h"
#include "stream_builder.h"

using namespace jbig2_test;

namespace {

// A row holds just the inputs that change a header's size. The expected length is a hand sum, so
// it checks the test's own Header builder as well as the library.
struct HeaderCase {
  uint32_t number;
  size_t referredCount;
  uint32_t page;
  size_t expectedLength;  // counted by hand from T.88 7.2
};

// 4 number + 1 flags + count field + numbers + page + 4 length.
const HeaderCase kCases[] = {
    {1, 0, 1, 4 + 1 + 1 + 0 + 1 + 4},
    {2, 4, 1, 4 + 1 + 1 + 4 + 1 + 4},
    {9, 5, 1, 4 + 1 + 5 + 5 + 1 + 4},          // long form, 1 retain byte
    {9, 7, 1, 4 + 1 + 5 + 7 + 1 + 4},          // still 1 retain byte
    {20, 8, 1, 4 + 1 + 6 + 8 + 1 + 4},         // 2 retain bytes
    {20, 15, 1, 4 + 1 + 6 + 15 + 1 + 4},       // still 2
    {40, 16, 1, 4 + 1 + 7 + 16 + 1 + 4},       // 3
    {256, 2, 1, 4 + 1 + 1 + 2 * 1 + 1 + 4},    // 1-byte numbers up to 256
    {257, 2, 1, 4 + 1 + 1 + 2 * 2 + 1 + 4},    // then 2-byte
    {65536, 2, 1, 4 + 1 + 1 + 2 * 2 + 1 + 4},
    {65537, 2, 1, 4 + 1 + 1 + 2 * 4 + 1 + 4},  // then 4-byte
    {3, 0, 255, 4 + 1 + 1 + 0 + 1 + 4},        // page 255 in one byte
    {3, 0, 256, 4 + 1 + 1 + 0 + 4 + 4},        // page 256 in four
    {3, 0, 0, 11},
    {70000, 6, 0x12345678, 4 + 1 + 5 + 6 * 4 + 4 + 4},
};

// Builds the segment a row describes. It is filled the same way on each call, so the tests can
// rebuild it and compare against it.
Segment CaseSegment(const HeaderCase& c) {
  Segment s;
  s.number = c.number;
  s.type = kJBig2ImmediateGenericRegion;
  s.page = c.page;
  // Referred numbers count down from number - 1. The mask keeps them to one byte where Header
  // writes one byte: number 2 with four referrals gives 1, 0, 255, 254. For 257 the first is 256,
  // which needs the two-byte form.
  for (size_t i = 0; i < c.referredCount; ++i)
    s.referred.push_back(uint32_t((c.number - 1 - i) & (c.number <= 256 ? 0xFF : 0xFFFFFFFF)));
  // Three bytes, so that the length field has a known non-zero value; Header writes the length and
  // leaves the bytes out.
  s.data = {1, 2, 3};
  return s;
}

}  // namespace

TEST(JBig2SegmentHeader, ParsesEveryFieldSize) {
  for (const HeaderCase& c : kCases) {
    SCOPED_TRACE(c.number);
    SCOPED_TRACE(c.referredCount);
    Segment s = CaseSegment(c);
    Bytes header = Header(s);
    // Checked before parsing, so a mistake in the builder shows up here and is not blamed on the
    // parser.
    ASSERT_EQ(header.size(), c.expectedLength);
    DJBig2Segment* parsed = nullptr;
    // The return value is the number of bytes consumed, which for a complete header is its whole
    // length.
    ASSERT_EQ(JBig2ParseSegmentHeader(header.data(), header.size(), &parsed),
              int32_t(c.expectedLength));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->number, c.number);
    EXPECT_EQ(parsed->type, kJBig2ImmediateGenericRegion);
    EXPECT_EQ(parsed->pageAssociation, c.page);
    // Bit 0x40 selects the four-byte page field: page 255 leaves it clear, page 256 sets it.
    EXPECT_EQ(parsed->flagBits & 0x40, c.page > 255 ? 0x40 : 0);
    EXPECT_EQ(parsed->dataLength, 3u);
    // Fatal on a mismatch, because the loop below indexes the parsed list up to this count.
    ASSERT_EQ(parsed->referred.size(), c.referredCount);
    for (size_t i = 0; i < c.referredCount; ++i) EXPECT_EQ(parsed->referred[i], s.referred[i]);
    // The parser hands over a heap object that the caller must delete.
    delete parsed;
  }
}

TEST(JBig2SegmentHeader, WriterMatchesTheStandardLayoutAndParsesBack) {
  for (const HeaderCase& c : kCases) {
    SCOPED_TRACE(c.number);
    SCOPED_TRACE(c.referredCount);
    Segment s = CaseSegment(c);
    // Odd numbers get the deferred bit, so the table covers both values of 0x80.
    s.deferred = (c.number & 1) != 0;
    DJBig2Segment segment;
    segment.number = s.number;
    segment.type = s.type;
    // Only the deferred bit is given here. The expected bytes also hold the type and, above page
    // 255, bit 0x40, so WriteHeader has to work those out from type and pageAssociation.
    segment.flagBits = s.deferred ? 0x80 : 0;
    segment.pageAssociation = s.page;
    for (uint32_t r : s.referred) ASSERT_TRUE(segment.referred.Append(r));
    // dataLength is not set on this object, so the length of 3 in the expected bytes has to come
    // from the data itself.
    ASSERT_TRUE(segment.data.Append(s.data.data(), s.data.size()));
    DJBig2Bytes out;
    ASSERT_TRUE(segment.WriteHeader(&out));
    Bytes expected = Header(s);
    ASSERT_EQ(Bytes(out.data(), out.data() + out.size()), expected);

    DJBig2Segment* parsed = nullptr;
    ASSERT_EQ(JBig2ParseSegmentHeader(out.data(), out.size(), &parsed), int32_t(out.size()));
    DJBig2Bytes again;
    // The parser saw header bytes alone, so the data is put in before the header is written a
    // second time; otherwise the length field could not match.
    ASSERT_TRUE(parsed->data.Append(s.data.data(), s.data.size()));
    ASSERT_TRUE(parsed->WriteHeader(&again));
    EXPECT_EQ(Bytes(again.data(), again.data() + again.size()), expected);
    EXPECT_EQ(parsed->flagBits & 0x80, s.deferred ? 0x80 : 0);
    delete parsed;
  }
}

// A header cut short is not an error: the parser returns 0 and gives no segment, so a caller can
// retry with more bytes.
TEST(JBig2SegmentHeader, IncompleteHeadersConsumeNothing) {
  for (const HeaderCase& c : kCases) {
    Bytes header = Header(CaseSegment(c));
    // Tries each proper prefix, from no bytes to one byte short; an 11-byte header is cut at 0 to
    // 10.
    for (size_t n = 0; n < header.size(); ++n) {
      // A non-null marker that is not dereferenced. It proves that the parser itself stores null
      // in the output.
      DJBig2Segment* parsed = reinterpret_cast<DJBig2Segment*>(1);
      EXPECT_EQ(JBig2ParseSegmentHeader(header.data(), n, &parsed), 0) << n;
      EXPECT_EQ(parsed, nullptr);
    }
  }
}

TEST(JBig2SegmentHeader, HugeReferredCountAllocatesNothingUntilPresent) {
  // Long form claiming 2^29 - 1 referred-to segments, with 64 bytes present.
  Bytes header = {0, 0, 0, 5, kJBig2ImmediateGenericRegion, 0xFF, 0xFF, 0xFF, 0xFF};
  // The claimed count would need (2^29 - 1 + 8) / 8 = 67108864 retain bytes before the first
  // referred number, so 64 bytes cannot complete the header.
  header.resize(64, 0);
  // Read after the vector has its final size, so that its growth cannot fall between the two
  // readings.
  const int64_t before = morvane::AllocationCount();
  DJBig2Segment* parsed = nullptr;
  EXPECT_EQ(JBig2ParseSegmentHeader(header.data(), header.size(), &parsed), 0);
  EXPECT_EQ(parsed, nullptr);
  EXPECT_EQ(morvane::AllocationCount(), before);
}

// The parser picks the class of the object from the type byte. Types without a class of their own,
// such as 49 and 51, must still give a segment.
TEST(JBig2SegmentHeader, ClassFollowsType) {
  struct TypeCase {
    uint8_t type;
    const char* kind;
  } const cases[] = {
      {0, "symbol"},     {4, "text"},     {6, "text"},      {7, "text"},      {16, "pattern"},
      {20, "halftone"},  {22, "halftone"}, {23, "halftone"}, {36, "generic"},  {38, "generic"},
      {39, "generic"},   {40, "refine"},  {42, "refine"},   {43, "refine"},   {48, "page"},
      {50, "stripe"},    {49, "plain"},   {51, "plain"},    {52, "plain"},    {53, "plain"},
      {62, "plain"},     {63, "plain"},   {1, "plain"},     {37, "plain"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(int(c.type));
    // The header has no referrals and a data length of 0, so nothing but the type differs between
    // the rows.
    Segment s = Plain(1, c.type, 1);
    Bytes header = Header(s);
    DJBig2Segment* parsed = nullptr;
    ASSERT_GT(JBig2ParseSegmentHeader(header.data(), header.size(), &parsed), 0);
    // The first matching cast names the class; "plain" means that none of the eight matched.
    std::string kind = dynamic_cast<DJBig2SymbolDictionary*>(parsed)    ? "symbol"
                       : dynamic_cast<DJBig2TextRegion*>(parsed)        ? "text"
                       : dynamic_cast<DJBig2PatternDictionary*>(parsed) ? "pattern"
                       : dynamic_cast<DJBig2HalftoneRegion*>(parsed)    ? "halftone"
                       : dynamic_cast<DJBig2GenericRegion*>(parsed)     ? "generic"
                       : dynamic_cast<DJBig2RefinementRegion*>(parsed)  ? "refine"
                       : dynamic_cast<DJBig2PageInformation*>(parsed)   ? "page"
                       : dynamic_cast<DJBig2EndOfStripe*>(parsed)       ? "stripe"
                                                                        : "plain";
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(parsed->type, c.type);
    delete parsed;
  }
}

TEST(JBig2SegmentHeader, HeadersFedOneByteAtATime) {
  // Every case in one embedded stream, offered to the decoder byte by byte.
  Bytes stream;
  // Each segment goes in with its three data bytes, so the decoder has to find the next header
  // right after them.
  for (const HeaderCase& c : kCases) {
    Bytes whole = Whole(CaseSegment(c));
    stream.insert(stream.end(), whole.begin(), whole.end());
  }
  DJbig2Codec codec;
  codec.InitDecoder(1, nullptr, nullptr, nullptr, 0);
  // A byte that leaves a header or its data unfinished must still return 0, since waiting for more
  // input is not a failure.
  for (uint8_t byte : stream) ASSERT_EQ(codec.PumpData(&byte, 1), 0);
  DJBig2Context* context = codec.GetContext();
  // Numbers 3, 9 and 20 occur more than once in the table, so repeats must stay separate entries
  // and the checks below go by position.
  ASSERT_EQ(context->segments.size(), sizeof kCases / sizeof kCases[0]);
  for (size_t i = 0; i < context->segments.size(); ++i) {
    EXPECT_EQ(context->segments[i]->number, kCases[i].number);
    EXPECT_EQ(context->segments[i]->pageAssociation, kCases[i].page);
    EXPECT_EQ(context->segments[i]->referred.size(), kCases[i].referredCount);
    EXPECT_TRUE(context->segments[i]->Complete());
  }
  // Nothing may be left waiting once the last data byte has completed the last segment.
  EXPECT_TRUE(context->input.empty());
}
