// JBIG2Decode, the PDF filter: global and page streams, row layout and
// polarity of the output, result codes, and allocation failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "morvane/memory.h"
#include "ombrel/jbig2.h"
#include "stream_builder.h"
#include "test_support.h"

using namespace jbig2_test;
using ombrel_test::Bytes;
using ombrel_test::FailingStream;
using ombrel_test::MemoryStream;

namespace {

Bytes BlankPage(uint32_t width, uint32_t height, uint8_t flags = 0) {
  return Concat({Whole(PageInfo(1, 1, width, height, flags)), Whole(Plain(2, kJBig2EndOfPage, 1))});
}

struct Decoded {
  DSResult result;
  bool allocationFailed = false;
  uint32_t width = 0, height = 0;
  Bytes out;
};

// Fails the n-th allocation of the call (0: none).
Decoded Decode(const Bytes& page, int wholeBuffer, const Bytes* globals = nullptr,
               int64_t failAllocation = 0) {
  MemoryStream in(page);
  MemoryStream globalStream(globals ? *globals : Bytes());
  MemoryStream out;
  out.Create(0, 1 << 20);
  Decoded d;
  morvane::FailNthAllocation(failAllocation);
  d.result = JBIG2Decode(&out, &in, 0, int64_t(page.size()), globals ? &globalStream : nullptr, 0,
                         globals ? int64_t(globals->size()) : 0, &d.width, &d.height,
                         wholeBuffer);
  d.allocationFailed = morvane::AllocationFailureFired();
  morvane::FailNthAllocation(0);
  d.out = out.Contents();
  return d;
}

}  // namespace

TEST(JBig2Decode, RowsAreCutOrPaddedAsAsked) {
  // A 10-pixel-wide page: 2 bytes a row, or the 4-byte stride of the image;
  // a row longer than the 8192-byte transfer block the same way.
  const struct {
    uint32_t width, rowBytes, stride;
  } cases[] = {{10, 2, 4}, {70000, 8750, 8752}};
  for (const auto& c : cases) {
    for (int whole : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.width << " whole " << whole);
      Bytes page = BlankPage(c.width, 3);
      MemoryStream in(page);
      ombrel_test::RecordingStream out;
      uint32_t width = 0, height = 0;
      ASSERT_EQ(JBIG2Decode(&out, &in, 0, int64_t(page.size()), nullptr, 0, 0, &width, &height,
                            whole),
                0);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, 3u);
      if (whole) {
        EXPECT_EQ(out.writes, std::vector<uint32_t>({3 * c.stride}));
      } else {
        EXPECT_EQ(out.writes, std::vector<uint32_t>({c.rowBytes, c.rowBytes, c.rowBytes}));
      }
      // White page, 1 = white on output: every byte 0xFF (padding too).
      for (uint8_t byte : out.Contents()) EXPECT_EQ(byte, 0xFF);
    }
  }
}

TEST(JBig2Decode, LongRowsWithoutARowBlockStillComeOut) {
  // Rows longer than the transfer block are inverted through a block of
  // their own; when it cannot be had, the page is inverted in place: the
  // same rows, no failure. Every other allocation failure fails as before.
  const Bytes page = BlankPage(70000, 2, 0x04);  // black: 0x00 on output
  const Decoded good = Decode(page, 0);
  ASSERT_EQ(good.result, 0);
  ASSERT_EQ(good.out, Bytes(2 * 8750, 0x00));
  int fellBack = 0;
  for (int64_t n = 1; n < 1000; ++n) {
    Decoded d = Decode(page, 0, nullptr, n);
    if (!d.allocationFailed) break;
    if (d.result == 0) {
      ++fellBack;
      EXPECT_EQ(d.out, good.out);
    } else {
      EXPECT_TRUE(d.result == DSCode(0x820503E8) || d.result == DSCode(0x82050017))
          << n << " " << std::hex << d.result;
    }
  }
  EXPECT_EQ(fellBack, 1);
}

TEST(JBig2Decode, BlackDefaultPixelComesOutAsZeros) {
  Decoded d = Decode(BlankPage(17, 2, 0x04), 0);
  ASSERT_EQ(d.result, 0);
  ASSERT_EQ(d.out.size(), 6u);
  for (uint8_t byte : d.out) EXPECT_EQ(byte, 0x00);
}

TEST(JBig2Decode, GlobalsAreFedFirst) {
  // The page information sits in the globals; the page stream only ends the page.
  Bytes globals = Whole(PageInfo(1, 1, 8, 5));
  Bytes page = Whole(Plain(2, kJBig2EndOfPage, 1));
  Decoded d = Decode(page, 0, &globals);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.width, 8u);
  EXPECT_EQ(d.height, 5u);
  EXPECT_EQ(d.out, Bytes(5, 0xFF));
}

TEST(JBig2Decode, StreamsAreReadFromTheirPositionsInPieces) {
  Bytes page = BlankPage(2000, 3);
  Bytes padded = Concat({Bytes(100, 0xEE), page, Bytes(50, 0xEE)});
  // Pieces of 7 bytes with the end-of-data retry.
  ombrel_test::ChunkedStream in(padded, 7);
  MemoryStream out;
  uint32_t width = 0, height = 0;
  ASSERT_EQ(JBIG2Decode(&out, &in, 100, int64_t(page.size()), nullptr, 0, 0, &width, &height, 0),
            0);
  EXPECT_EQ(width, 2000u);
  EXPECT_EQ(out.Size(), 3u * 250u);
}

TEST(JBig2Decode, StripedPageOfUnknownHeight) {
  Bytes page = Concat({Whole(PageInfo(1, 1, 16, 0xFFFFFFFF, 0, 0x8000 | 50)),
                       Whole(EndOfStripe(2, 1, 49)), Whole(EndOfStripe(3, 1, 99)),
                       Whole(Plain(4, kJBig2EndOfPage, 1))});
  Decoded d = Decode(page, 0);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.height, 100u);
  EXPECT_EQ(d.out.size(), 200u);
}

TEST(JBig2Decode, FailuresAndTheirCodes) {
  struct Case {
    const char* what;
    Bytes page;
    DSResult expected;
  } const cases[] = {
      {"no pages", Whole(Plain(1, kJBig2Tables, 0)), DSCode(0x82050017)},
      {"empty", Bytes(), DSCode(0x82050017)},
      {"no page information", Whole(Plain(1, kJBig2EndOfPage, 1)), DSCode(0x82050017)},
      {"zero width", BlankPage(0, 4), DSCode(0x82050017)},
      {"a file header is not a segment", Concat({FileHeader(1), BlankPage(8, 8)}),
       DSCode(0x82050017)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.page, 0).result, c.expected);
  }
}

TEST(JBig2Decode, PageAboveTheCeiling) {
  const uint64_t saved = JBig2PixelCeiling();
  SetJBig2PixelCeiling(100 * 100);
  EXPECT_EQ(Decode(BlankPage(100, 101), 1).result, DSCode(0x820503EA));
  EXPECT_EQ(Decode(BlankPage(100, 100), 1).result, 0);
  SetJBig2PixelCeiling(saved);
}

TEST(JBig2Decode, StreamFailuresPassThrough) {
  const DSResult kCode = DSCode(0x8202ABCD);
  Bytes page = BlankPage(9000 * 8, 1);  // more than one transfer piece of data? no: small
  Bytes globals = Whole(Plain(9, kJBig2Tables, 0));
  struct Case {
    const char* what;
    int stream;  // 0 input, 1 globals, 2 output
    FailingStream::Kind kind;
    int n;
  } const cases[] = {
      {"first input seek", 0, FailingStream::kSeek, 1},
      {"second input seek", 0, FailingStream::kSeek, 2},
      {"input read", 0, FailingStream::kRead, 1},
      {"globals seek", 1, FailingStream::kSeek, 1},
      {"globals read", 1, FailingStream::kRead, 1},
      {"output write", 2, FailingStream::kWrite, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingStream in(page, c.stream == 0 ? c.kind : FailingStream::kSeek, c.stream == 0 ? c.n : 0,
                     kCode);
    FailingStream global(globals, c.stream == 1 ? c.kind : FailingStream::kSeek,
                         c.stream == 1 ? c.n : 0, kCode);
    FailingStream out(Bytes(), c.stream == 2 ? c.kind : FailingStream::kSeek,
                      c.stream == 2 ? c.n : 0, kCode);
    uint32_t width, height;
    EXPECT_EQ(JBIG2Decode(&out, &in, 0, int64_t(page.size()), &global, 0, int64_t(globals.size()),
                          &width, &height, 0),
              kCode);
  }
  // A row write failing half-way is returned as well.
  FailingStream in(page, FailingStream::kSeek, 0);
  FailingStream out(Bytes(), FailingStream::kWrite, 1, kCode);
  uint32_t width, height;
  EXPECT_EQ(JBIG2Decode(&out, &in, 0, int64_t(page.size()), nullptr, 0, 0, &width, &height, 1),
            kCode);
}

TEST(JBig2Decode, ShorterInputThanItsLengthIsAStreamFailure) {
  Bytes page = BlankPage(8, 8);
  MemoryStream in(page);
  MemoryStream out;
  uint32_t width, height;
  EXPECT_EQ(JBIG2Decode(&out, &in, 0, int64_t(page.size()) + 10, nullptr, 0, 0, &width, &height, 0),
            DS_E_END_OF_DATA);
}

TEST(JBig2Decode, EveryAllocationFailureIsReportedAndNothingLeaks) {
  // Page information, an intermediate region and a page end, in 3 pieces
  // of data for the 8192-byte transfer.
  Segment region;
  region.number = 2;
  region.type = kJBig2IntermediateGenericRegion;
  region.page = 1;
  region.data.assign(20000, 0);
  region.data[3] = 8;   // 8 x 8 at (0, 0)
  region.data[7] = 8;
  region.data[17] = 1;  // MMR
  Bytes globals = Whole(Plain(1, kJBig2Tables, 0));
  Bytes page = Concat({Whole(PageInfo(3, 1, 40, 30)), Whole(region),
                       Whole(Plain(4, kJBig2EndOfPage, 1))});
  int failures = 0;
  for (int64_t n = 1; n < 10000; ++n) {
    Decoded d = Decode(page, int(n & 1), &globals, n);
    if (!d.allocationFailed) {
      // 20000 zero bytes are no MMR data (invalid codes): the page comes
      // out, as a warning.
      EXPECT_EQ(d.result, ombrel::kCodecWarning);
      break;
    }
    ++failures;
    EXPECT_TRUE(d.result == DSCode(0x820503E8) || d.result == DSCode(0x82050017))
        << n << " " << std::hex << d.result;
  }
  EXPECT_GT(failures, 3);
}

TEST(JBig2Decode, FixtureThroughTheFilter) {
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-stripe.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  Bytes embedded(file.begin() + 13, file.end());  // the file header goes
  Decoded d = Decode(embedded, 0);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.width, 399u);
  EXPECT_EQ(d.height, 400u);
  EXPECT_EQ(d.out.size(), 400u * 50u);
}
