// DJbig2Codec decoding: pages from page information and end-of-stripe
// segments, the page image, and every fixture parsing to its pages.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "morvane/memory.h"
#include "ombrel/jbig2.h"
#include "stream_builder.h"
#include "test_support.h"

using namespace jbig2_test;
using ombrel_test::Bytes;

namespace {

struct PageSize {
  uint32_t width, height;
};

// Feeds a whole file to a fresh decoder in pieces of `piece` bytes.
void FeedFile(DJbig2Codec* codec, const Bytes& file, size_t piece, int32_t* last) {
  codec->InitDecoder(0, nullptr, nullptr, nullptr, 0);
  *last = 0;
  for (size_t at = 0; at < file.size(); at += piece) {
    size_t n = std::min(piece, file.size() - at);
    *last = codec->PumpData(file.data() + at, uint32_t(n));
    if (*last < 0) return;
  }
}

std::vector<PageSize> Pages(DJbig2Codec* codec) {
  std::vector<PageSize> pages;
  EXPECT_EQ(codec->PreDecode(), 0);
  uint32_t count = codec->GetPagesCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t w = 0, h = 0, xr = 0, yr = 0;
    EXPECT_EQ(codec->GetPageInfo(i, w, h, xr, yr), 0);
    pages.push_back({w, h});
  }
  return pages;
}

}  // namespace

TEST(JBig2CodecDecode, EveryFixtureParsesToItsPages) {
  OMBREL_REQUIRE_FIXTURE("jbig2", dir);
  const char* const files[] = {
      "bitmap.jbig2", "bitmap-composite-and-xnor.jbig2", "bitmap-customat.jbig2",
      "bitmap-halftone-10bpp.jbig2", "bitmap-halftone-grid.jbig2",
      "bitmap-halftone-skip-grid.jbig2", "bitmap-halftone-template1.jbig2",
      "bitmap-halftone.jbig2", "bitmap-initially-unknown-size.jbig2", "bitmap-mmr.jbig2",
      "bitmap-p32-eof.jbig2", "bitmap-randomaccess.jbig2", "bitmap-refine-page.jbig2",
      "bitmap-refine-template1.jbig2", "bitmap-refine-tpgron.jbig2", "bitmap-refine.jbig2",
      "bitmap-stripe.jbig2", "bitmap-symbol-context-reuse.jbig2", "bitmap-symbol-empty.jbig2",
      "bitmap-symbol-global.jbig2", "bitmap-symbol-refine.jbig2",
      "bitmap-symbol-symbolrefineone.jbig2", "bitmap-symbol-symhuff-texthuff.jbig2",
      "bitmap-symbol-symhuffcustom-texthuffcustom.jbig2", "bitmap-symbol-textbottomleft.jbig2",
      "bitmap-symbol-texthuffrefine.jbig2", "bitmap-symbol-textrefine.jbig2",
      "bitmap-symbol-texttranspose.jbig2", "bitmap-symbol.jbig2", "bitmap-template1.jbig2",
      "bitmap-template2.jbig2", "bitmap-template3.jbig2", "bitmap-tpgdon.jbig2",
      "bitmap-trailing-7fff-stripped.jbig2"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    Bytes file;
    ASSERT_TRUE(ombrel_test::ReadFile(dir + "/" + name, &file));
    for (size_t piece : {file.size(), size_t{1}, size_t{7}}) {
      SCOPED_TRACE(piece);
      DJbig2Codec codec;
      int32_t last;
      FeedFile(&codec, file, piece, &last);
      EXPECT_GE(last, 0);
      std::vector<PageSize> pages = Pages(&codec);
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_EQ(pages[0].width, 399u);
      EXPECT_EQ(pages[0].height, 400u);
      // The region decoders decide the result; the page image must exist.
      codec.DecodePage(0);
      ASSERT_NE(codec.GetPageData(0), nullptr);
      EXPECT_EQ(codec.GetContext()->state == DJBig2DataIn::kEndOfFile ||
                    codec.GetContext()->state == DJBig2DataIn::kSequentialHeader,
                true);
    }
  }
}

TEST(JBig2CodecDecode, AnnexHHasThreePages) {
  OMBREL_REQUIRE_FIXTURE("jbig2/annex-h.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  DJbig2Codec codec;
  int32_t last;
  FeedFile(&codec, file, file.size(), &last);
  EXPECT_EQ(last, 0);
  std::vector<PageSize> pages = Pages(&codec);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].width, 64u);
  EXPECT_EQ(pages[0].height, 56u);
  EXPECT_EQ(pages[1].width, 64u);
  EXPECT_EQ(pages[1].height, 56u);
  EXPECT_EQ(pages[2].width, 37u);
  EXPECT_EQ(pages[2].height, 8u);
  for (uint32_t i = 0; i < 3; ++i) {
    codec.DecodePage(i);
    EXPECT_NE(codec.GetPageData(i), nullptr);
  }
}

namespace {

// A decoder fed an embedded stream in one piece.
void FeedEmbedded(DJbig2Codec* codec, const Bytes& stream) {
  codec->InitDecoder(1, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(codec->PumpData(stream.data(), uint32_t(stream.size())), 0);
}

}  // namespace

TEST(JBig2CodecDecode, StripedPageOfUnknownHeightTakesItsLastEndRow) {
  const uint16_t striped = 0x8000 | 50;
  for (uint16_t striping : {striped, uint16_t{0}}) {  // unknown height implies striped
    SCOPED_TRACE(striping);
    Bytes stream = Concat({Whole(PageInfo(1, 1, 30, 0xFFFFFFFF, 0, striping)),
                           Whole(EndOfStripe(2, 1, 49)), Whole(EndOfStripe(3, 1, 99)),
                           Whole(Plain(4, kJBig2EndOfPage, 1))});
    DJbig2Codec codec;
    FeedEmbedded(&codec, stream);
    ASSERT_EQ(codec.PreDecode(), 0);
    uint32_t w = 0, h = 0, xr = 0, yr = 0;
    ASSERT_EQ(codec.GetPageInfo(0, w, h, xr, yr), 0);
    EXPECT_EQ(w, 30u);
    EXPECT_EQ(h, 100u);
    ASSERT_EQ(codec.DecodePage(0), 0);
    const DJBig2Image* image = codec.GetContext()->FindPage(1)->image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->height, 100u);
    EXPECT_TRUE(codec.GetContext()->FindPage(1)->striped);
  }
}

TEST(JBig2CodecDecode, KnownHeightIsNotChangedByEndRows) {
  Bytes stream = Concat({Whole(PageInfo(1, 1, 30, 40, 0, 0x8000 | 20)),
                         Whole(EndOfStripe(2, 1, 19)), Whole(EndOfStripe(3, 1, 500))});
  DJbig2Codec codec;
  FeedEmbedded(&codec, stream);
  ASSERT_EQ(codec.PreDecode(), 0);
  ASSERT_EQ(codec.DecodePage(0), 0);
  uint32_t w, h, xr, yr;
  ASSERT_EQ(codec.GetPageInfo(0, w, h, xr, yr), 0);
  EXPECT_EQ(h, 40u);
  EXPECT_EQ(codec.GetContext()->FindPage(1)->image->height, 40u);
}

TEST(JBig2CodecDecode, UnknownHeightWithoutEndRowsCannotBeSetUp) {
  Bytes stream = Whole(PageInfo(1, 1, 30, 0xFFFFFFFF, 0, 0x8000 | 16));
  DJbig2Codec codec;
  FeedEmbedded(&codec, stream);
  ASSERT_EQ(codec.PreDecode(), 0);
  EXPECT_LT(codec.DecodePage(0), 0);
  EXPECT_EQ(codec.GetPageData(0), nullptr);
}

TEST(JBig2CodecDecode, PageInfoLookups) {
  Bytes stream = Concat({Whole(PageInfo(1, 1, 30, 20)), Whole(PageInfo(2, 2, 7, 9)),
                         Whole(Plain(3, kJBig2EndOfPage, 2))});
  DJbig2Codec codec;
  FeedEmbedded(&codec, stream);
  // Before PreDecode the count comes from the page information segments.
  EXPECT_EQ(codec.GetPagesCount(), 2u);
  ASSERT_EQ(codec.PreDecode(), 0);
  ASSERT_EQ(codec.PreDecode(), 0);  // a second call lists nothing twice
  EXPECT_EQ(codec.GetPagesCount(), 2u);
  EXPECT_EQ(codec.GetContext()->FindPage(2)->segments.size(), 2u);
  uint32_t w = 0, h = 0, xr = 0, yr = 0;
  ASSERT_EQ(codec.GetPageInfo(1, w, h, xr, yr), 0);
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(h, 9u);
  EXPECT_EQ(codec.GetPageInfo(2, w, h, xr, yr), int32_t(0x82050004));
  EXPECT_EQ(codec.GetPageInfo(0xFFFFFFFF, w, h, xr, yr), int32_t(0x82050004));
  // No page with that number: nothing to decode, which is no failure.
  EXPECT_EQ(codec.DecodePage(5), 0);
  EXPECT_EQ(codec.GetPageData(5), nullptr);
}

// Segments go to their pages by number wherever they stand in the stream:
// pages in the order of their first segment, a number met again adds to its
// page, and thousands of pages (hostile data with a new page per segment)
// each keep exactly their own segments.
TEST(JBig2CodecDecode, SegmentsFindTheirPagesByNumber) {
  struct Case {
    std::vector<uint32_t> pages;  // the page association of each segment, in order
  } const cases[] = {
      {{5, 3, 5, 7, 3}},
      {{1, 1, 1, 2, 2, 1}},
      {{0xFFFFFFFF, 1, 0x10000, 0xFFFFFFFF}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  Case many;
  for (uint32_t i = 0; i < 5000; ++i) many.pages.push_back(i % 2 ? 7 * i + 1 : 3);
  all.push_back(many);
  Case apart;  // page numbers a power of two apart, each met twice
  for (uint32_t i = 0; i < 4000; ++i) apart.pages.push_back(1 + (i % 2000 << 16));
  all.push_back(apart);
  for (const Case& c : all) {
    Bytes stream;
    uint32_t number = 0;
    for (uint32_t page : c.pages) {
      const Bytes one = Whole(Plain(number++, kJBig2EndOfPage, page));
      stream.insert(stream.end(), one.begin(), one.end());
    }
    // What the pages must hold, in the order of their first segment.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> expected;
    for (uint32_t i = 0; i < c.pages.size(); ++i) {
      auto it = std::find_if(expected.begin(), expected.end(),
                             [&](const auto& e) { return e.first == c.pages[i]; });
      if (it == expected.end()) it = expected.insert(expected.end(), {c.pages[i], {}});
      it->second.push_back(i);
    }
    DJbig2Codec codec;
    FeedEmbedded(&codec, stream);
    for (int call = 0; call < 2; ++call) {  // a second call assigns anew
      ASSERT_EQ(codec.PreDecode(), 0);
      const DJBig2Context* context = codec.GetContext();
      ASSERT_EQ(context->pages.size(), expected.size());
      for (size_t p = 0; p < expected.size(); ++p) {
        const DJBig2Page* page = context->pages[p];
        ASSERT_EQ(page->number, expected[p].first);
        EXPECT_EQ(context->FindPage(expected[p].first), page);
        ASSERT_EQ(page->segments.size(), expected[p].second.size()) << "page " << page->number;
        for (size_t k = 0; k < expected[p].second.size(); ++k)
          EXPECT_EQ(page->segments[k]->number, expected[p].second[k]);
      }
    }
  }
}

TEST(JBig2CodecDecode, NoPagesAtAll) {
  DJbig2Codec codec;
  FeedEmbedded(&codec, Whole(Plain(1, kJBig2Tables, 0)));
  EXPECT_EQ(codec.GetPagesCount(), 0u);
  ASSERT_EQ(codec.PreDecode(), 0);
  uint32_t w, h, xr, yr;
  EXPECT_EQ(codec.GetPageInfo(0, w, h, xr, yr), int32_t(0x82050004));
}

TEST(JBig2CodecDecode, PageImageStartsAtTheDefaultPixel) {
  for (uint8_t flags : {uint8_t{0x00}, uint8_t{0x04}}) {
    DJbig2Codec codec;
    FeedEmbedded(&codec, Whole(PageInfo(1, 1, 10, 3, flags)));
    ASSERT_EQ(codec.PreDecode(), 0);
    ASSERT_EQ(codec.DecodePage(0), 0);
    const DJBig2Image* image = codec.GetContext()->FindPage(1)->image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 10u);
    EXPECT_EQ(image->stride, 4u);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(image->GetPixel(x, y), flags ? 1 : 0);
    EXPECT_EQ(codec.GetPageData(0), image->bits);
    // Freed and decoded again: a new blank image, segments not decoded twice.
    codec.FreePageData(0);
    EXPECT_EQ(codec.GetPageData(0), nullptr);
    ASSERT_EQ(codec.DecodePage(0), 0);
    EXPECT_NE(codec.GetPageData(0), nullptr);
  }
}

TEST(JBig2CodecDecode, PageAbovePixelCeilingAllocatesNothing) {
  const uint64_t saved = JBig2PixelCeiling();
  SetJBig2PixelCeiling(1000);
  DJbig2Codec codec;
  FeedEmbedded(&codec, Whole(PageInfo(1, 1, 100, 11)));
  ASSERT_EQ(codec.PreDecode(), 0);
  const int64_t before = morvane::AllocationCount();
  EXPECT_EQ(codec.DecodePage(0), int32_t(0x820503EA));
  EXPECT_EQ(morvane::AllocationCount(), before);
  EXPECT_EQ(codec.GetPageData(0), nullptr);
  SetJBig2PixelCeiling(saved);
}

TEST(JBig2CodecDecode, PageSizeBeyondTheAddressRangeIsRefused) {
  DJbig2Codec codec;
  FeedEmbedded(&codec, Whole(PageInfo(1, 1, 0xFFFFFFFF, 0xFFFFFFFE)));
  ASSERT_EQ(codec.PreDecode(), 0);
  EXPECT_EQ(codec.DecodePage(0), int32_t(0x820503EA));
}

TEST(JBig2CodecDecode, ZeroWidthPageFails) {
  DJbig2Codec codec;
  FeedEmbedded(&codec, Whole(PageInfo(1, 1, 0, 10)));
  ASSERT_EQ(codec.PreDecode(), 0);
  EXPECT_EQ(codec.DecodePage(0), -1);
}

TEST(JBig2CodecDecode, ShortPageInformationReadsZeros) {
  Segment info = PageInfo(1, 1, 0x01020304, 5, 0x04);
  info.data.resize(6);  // width and half the height
  DJbig2Codec codec;
  FeedEmbedded(&codec, Whole(info));
  codec.GetContext()->segments[0]->Decode(nullptr);  // no page: nothing stored
  DJBig2Page page;
  DJBig2PageInformation fresh;
  ASSERT_TRUE(fresh.data.Append(info.data.data(), info.data.size()));
  fresh.Decode(&page);
  EXPECT_TRUE(page.infoKnown);
  EXPECT_EQ(page.width, 0x01020304u);
  EXPECT_EQ(page.height, 0u);
  EXPECT_EQ(page.flags, 0u);
  EXPECT_TRUE(fresh.data.empty());
}

TEST(JBig2CodecDecode, PageFlagsAndStriping) {
  DJBig2Page page;
  DJBig2PageInformation info;
  Bytes d = PageInfoData(8, 9, 0x5C, 0x8123, 2835, 3000);
  ASSERT_TRUE(info.data.Append(d.data(), d.size()));
  ASSERT_EQ(info.Decode(&page), 0);
  EXPECT_EQ(page.xResolution, 2835u);
  EXPECT_EQ(page.yResolution, 3000u);
  EXPECT_EQ(page.defaultOp, 3);
  EXPECT_TRUE(page.opOverridden);
  EXPECT_TRUE(page.striped);
  EXPECT_EQ(page.maxStripeSize, 0x123);
  // A second page information segment changes nothing.
  DJBig2PageInformation second;
  Bytes d2 = PageInfoData(80, 90);
  ASSERT_TRUE(second.data.Append(d2.data(), d2.size()));
  second.Decode(&page);
  EXPECT_EQ(page.width, 8u);
}

TEST(JBig2CodecDecode, EndOfStripeReadsMissingLowBytesAsZero) {
  DJBig2EndOfStripe stripe;
  const uint8_t two[2] = {0x01, 0x02};
  ASSERT_TRUE(stripe.data.Append(two, 2));
  ASSERT_EQ(stripe.Decode(nullptr), 0);
  EXPECT_EQ(stripe.endRow, 0x01020000u);
}

TEST(JBig2CodecDecode, GlobalSegmentsAreFoundThroughTheParent) {
  DJbig2Codec globals;
  FeedEmbedded(&globals, Whole(Plain(7, kJBig2Tables, 0)));
  DJbig2Codec page;
  page.InitDecoder(1, &globals, nullptr, nullptr, 0);
  Bytes stream = Whole(PageInfo(1, 1, 8, 8));
  ASSERT_EQ(page.PumpData(stream.data(), uint32_t(stream.size())), 0);
  DJBig2Context* context = page.GetContext();
  EXPECT_EQ(context->parent, globals.GetContext());
  EXPECT_EQ(context->FindSegment(7), globals.GetContext()->segments[0]);
  EXPECT_EQ(context->FindSegment(1), context->segments[0]);
  EXPECT_EQ(context->FindSegment(2), nullptr);
  // A codec lent to itself does not loop.
  DJbig2Codec self;
  self.InitDecoder(1, &self, nullptr, nullptr, 0);
  EXPECT_EQ(self.GetContext()->FindSegment(3), nullptr);
}

namespace {

// Decodes what it refers to before marking itself, as a careless region
// would: circular references must still end.
class Referrer : public DJBig2Segment {
 public:
  int32_t Decode(DJBig2Page* page) override {
    ++calls;
    const int32_t result = DecodeReferred(page);
    decoded = true;
    return result;
  }
  int calls = 0;
};

}  // namespace

TEST(JBig2CodecDecode, CircularReferencesEnd) {
  DJBig2Context context;
  Referrer* a = new Referrer;
  Referrer* b = new Referrer;
  ASSERT_TRUE(context.RegisterSegment(a, kJBig2Extension, 0));
  ASSERT_TRUE(context.RegisterSegment(b, kJBig2Extension, 0));
  ASSERT_TRUE(a->referred.Append(2));
  ASSERT_TRUE(a->referred.Append(1));  // itself: skipped
  ASSERT_TRUE(b->referred.Append(1));
  EXPECT_LT(a->Decode(nullptr), 0);
  EXPECT_LE(a->calls + b->calls, 200);
}

TEST(JBig2CodecDecode, DecodeReferredStopsAtTheFirstFailure) {
  struct Failing : DJBig2Segment {
    int32_t Decode(DJBig2Page*) override {
      ++calls;
      return -1;
    }
    int calls = 0;
  };
  DJBig2Context context;
  Failing* first = new Failing;
  Failing* second = new Failing;
  DJBig2Segment* user = new DJBig2Segment;
  ASSERT_TRUE(context.RegisterSegment(first, kJBig2Extension, 0));
  ASSERT_TRUE(context.RegisterSegment(second, kJBig2Extension, 0));
  ASSERT_TRUE(context.RegisterSegment(user, kJBig2Extension, 0));
  ASSERT_TRUE(user->referred.Append(9));  // not there: skipped
  ASSERT_TRUE(user->referred.Append(1));
  ASSERT_TRUE(user->referred.Append(2));
  EXPECT_EQ(user->DecodeReferred(nullptr), -1);
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(second->calls, 0);
  DJBig2Segment lonely;
  EXPECT_EQ(lonely.DecodeReferred(nullptr), 0);
}

TEST(JBig2CodecDecode, RegisterSegmentNumbersAndListsOnPages) {
  DJBig2Context context;
  DJBig2Page* page = new DJBig2Page;
  page->number = 1;
  ASSERT_TRUE(context.pages.Append(page));
  DJBig2Segment* a = new DJBig2Segment;
  DJBig2Segment* b = new DJBig2Segment;
  DJBig2Segment* c = new DJBig2Segment;
  ASSERT_TRUE(context.RegisterSegment(a, kJBig2PageInformation, 1));
  ASSERT_TRUE(context.RegisterSegment(b, kJBig2SymbolDictionary, 0));
  ASSERT_TRUE(context.RegisterSegment(c, kJBig2EndOfPage, 2));  // no such page
  EXPECT_EQ(a->number, 1u);
  EXPECT_EQ(b->number, 2u);
  EXPECT_EQ(c->number, 3u);
  EXPECT_EQ(a->owner, &context);
  EXPECT_EQ(b->type, kJBig2SymbolDictionary);
  ASSERT_EQ(page->segments.size(), 1u);
  EXPECT_EQ(page->segments[0], a);
}

TEST(JBig2CodecDecode, FeedTakesAtMostTheDataLength) {
  DJBig2Segment segment;
  segment.dataLength = 5;
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(segment.Feed(bytes, 3), 3u);
  EXPECT_EQ(segment.Feed(bytes, 8), 2u);
  EXPECT_EQ(segment.Feed(bytes, 8), 0u);
  EXPECT_TRUE(segment.Complete());
  EXPECT_EQ(segment.data.data()[4], 2);
  EXPECT_EQ(segment.Query(), nullptr);
  // Out of memory the bytes still count as taken.
  DJBig2Segment starved;
  starved.dataLength = 100;
  morvane::FailNthAllocation(1);
  EXPECT_EQ(starved.Feed(bytes, 8), 8u);
  morvane::FailNthAllocation(0);
  EXPECT_TRUE(starved.data.empty());
}

TEST(JBig2CodecDecode, FirstPageSizeAgreesWithJbig2dec) {
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap.jbig2", probe);
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  ombrel_test::TempDir temp;
  for (const char* name :
       {"bitmap.jbig2", "bitmap-stripe.jbig2", "bitmap-initially-unknown-size.jbig2",
        "bitmap-randomaccess.jbig2", "bitmap-p32-eof.jbig2", "annex-h.jbig2",
        "text-page-symbols.jb2", "dithered-page-generic.jb2"}) {
    SCOPED_TRACE(name);
    Bytes pbm;
    const std::string out = temp.Path("page.pbm");
    ASSERT_EQ(ombrel_test::RunCommand("jbig2dec -t pbm -o '" + out + "' '" + dir + name +
                                          "' >/dev/null 2>&1",
                                      Bytes(), nullptr),
              0);
    ASSERT_TRUE(ombrel_test::ReadFile(out, &pbm));
    unsigned expectedWidth = 0, expectedHeight = 0;
    ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(pbm.data()), "P4 %u %u", &expectedWidth,
                          &expectedHeight),
              2);
    Bytes file;
    ASSERT_TRUE(ombrel_test::ReadFile(dir + name, &file));
    DJbig2Codec codec;
    int32_t last;
    FeedFile(&codec, file, 4096, &last);
    std::vector<PageSize> pages = Pages(&codec);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].width, expectedWidth);
    EXPECT_EQ(pages[0].height, expectedHeight);
  }
}

TEST(JBig2CodecDecode, EveryAllocationFailureOfAWholeDecode) {
  OMBREL_REQUIRE_FIXTURE("jbig2/annex-h.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  int failures = 0;
  for (int64_t n = 1; n < 100000; ++n) {
    morvane::FailNthAllocation(n);
    {
      DJbig2Codec codec;
      int32_t last;
      FeedFile(&codec, file, 40, &last);
      if (codec.PreDecode() == 0) {
        const uint32_t count = codec.GetPagesCount();
        for (uint32_t i = 0; i < count && i < 3; ++i) {
          uint32_t w, h, xr, yr;
          codec.GetPageInfo(i, w, h, xr, yr);
          if (codec.DecodePage(i) == 0 && codec.GetPageData(i)) codec.FreePageData(i);
        }
      }
    }
    const bool fired = morvane::AllocationFailureFired();
    morvane::FailNthAllocation(0);
    if (!fired) break;
    ++failures;
  }
  EXPECT_GT(failures, 20);
}

// A file of many pages, written by our encoder: every page decodes to its
// own picture, in both organisations, each page asked for by its index.
// (Looking pages and segments up by number keeps this linear; the times
// for 1,000 to 40,000 pages are in bench/jbig2.)
TEST(JBig2CodecDecode, EveryPageOfAFileOfManyPages) {
  constexpr uint32_t kPages = 20000;
  constexpr uint32_t kWidth = 24, kHeight = 2;
  // Page i shows i in binary on its first row and its complement below.
  auto picture = [](uint32_t i, uint32_t x, uint32_t y) {
    const uint32_t bit = (i >> (x % 16)) & 1;
    return y == 0 ? bit : bit ^ 1;
  };
  const struct {
    uint32_t flags;
    const char* what;
  } organisations[] = {
      {DJbig2Codec::kFileHeader | DJbig2Codec::kSequential | DJbig2Codec::kEndOfFile, "sequential"},
      {DJbig2Codec::kFileHeader | DJbig2Codec::kEndOfFile, "random access"},
  };
  for (const auto& organisation : organisations) {
    SCOPED_TRACE(organisation.what);
    DJbig2Codec encoder;
    encoder.InitEncoder(DJbig2Codec::kEndOfPage);
    for (uint32_t i = 0; i < kPages; ++i) {
      DJBig2Image page;
      ASSERT_TRUE(page.Create(kWidth, kHeight));
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) page.SetPixel(x, y, picture(i, x, y));
      ASSERT_EQ(encoder.AddPage(&page), 0);
    }
    ombrel_test::MemoryStream out;
    ASSERT_EQ(encoder.Encode(&out, organisation.flags), 0);
    const Bytes file = out.Contents();
    DJbig2Codec codec;
    int32_t last;
    FeedFile(&codec, file, file.size(), &last);
    ASSERT_GE(last, 0);
    ASSERT_EQ(codec.PreDecode(), 0);
    ASSERT_EQ(codec.GetPagesCount(), kPages);
    // From the last page to the first: no page is found by its place in
    // the list alone.
    for (uint32_t i = kPages; i-- > 0;) {
      uint32_t w = 0, h = 0, xr, yr;
      ASSERT_EQ(codec.GetPageInfo(i, w, h, xr, yr), 0) << "page " << i + 1;
      ASSERT_EQ(w, kWidth);
      ASSERT_EQ(h, kHeight);
      ASSERT_EQ(codec.DecodePage(i), 0) << "page " << i + 1;
      ASSERT_NE(codec.GetPageData(i), nullptr);
      const DJBig2Image* image = codec.GetContext()->FindPage(i + 1)->image;
      ASSERT_EQ(image->bits, codec.GetPageData(i));
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
          ASSERT_EQ(image->GetPixel(x, y), int(picture(i, x, y)))
              << "page " << i + 1 << " at " << x << "," << y;
      codec.FreePageData(i);
      EXPECT_EQ(codec.GetPageData(i), nullptr);
    }
    EXPECT_EQ(codec.DecodePage(kPages), 0);  // no such page
  }
}

// Encoding again on the same encoder writes the file again: one
// end-of-file segment at its end, however many calls asked for one, also
// after a page added between the calls.
TEST(JBig2CodecDecode, EncodingTwiceEndsTheFileOnce) {
  for (const uint32_t flags :
       {DJbig2Codec::kFileHeader | DJbig2Codec::kSequential | DJbig2Codec::kEndOfFile,
        DJbig2Codec::kFileHeader | DJbig2Codec::kEndOfFile}) {
    SCOPED_TRACE(flags);
    DJbig2Codec encoder;
    encoder.InitEncoder(DJbig2Codec::kEndOfPage);
    auto addPage = [&](uint32_t seed) {
      DJBig2Image page;
      ASSERT_TRUE(page.Create(16, 3));
      for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 16; ++x) page.SetPixel(x, y, ((x * 7 + y * 3 + seed) % 5) == 0);
      ASSERT_EQ(encoder.AddPage(&page), 0);
    };
    addPage(1);
    ombrel_test::MemoryStream first, second, third;
    ASSERT_EQ(encoder.Encode(&first, flags), 0);
    ASSERT_EQ(encoder.Encode(&second, flags), 0);
    EXPECT_EQ(first.Contents(), second.Contents());
    addPage(2);
    ASSERT_EQ(encoder.Encode(&third, flags), 0);
    const Bytes file = third.Contents();
    DJbig2Codec codec;
    int32_t last;
    FeedFile(&codec, file, file.size(), &last);
    ASSERT_GE(last, 0);
    ASSERT_EQ(codec.PreDecode(), 0);
    ASSERT_EQ(codec.GetPagesCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(codec.DecodePage(i), 0) << "page " << i + 1;
    uint32_t endOfFileSegments = 0;
    for (size_t i = 0; i < codec.GetContext()->segments.size(); ++i)
      endOfFileSegments += codec.GetContext()->segments[i]->type == kJBig2EndOfFile;
    EXPECT_EQ(endOfFileSegments, 1u);
  }
}

// The lookups by number answer as a walk of the list from its start would,
// whatever the list's owner does to it between questions: appends, a
// number met twice (the first wins), shortening, clearing, an item
// replaced in place. (Items are not renumbered once in a list: the library
// numbers them before they are looked up.)
TEST(JBig2CodecDecode, LookupsByNumberFollowTheirLists) {
  DJBig2Context context;
  auto walk = [&](uint32_t number) -> DJBig2Page* {
    for (size_t i = 0; i < context.pages.size(); ++i)
      if (context.pages[i]->number == number) return context.pages[i];
    return nullptr;
  };
  auto add = [&](uint32_t number) {
    DJBig2Page* page = new DJBig2Page;
    ASSERT_NE(page, nullptr);
    page->number = number;
    ASSERT_TRUE(context.pages.Append(page));
  };
  auto expectAll = [&](const char* when) {
    for (uint32_t number = 0; number < 1200; ++number)
      ASSERT_EQ(context.FindPage(number), walk(number)) << when << ": page " << number;
    ASSERT_EQ(context.FindPage(0xFFFFFFFF), walk(0xFFFFFFFF)) << when;
  };
  for (uint32_t i = 1; i <= 1000; ++i) add(i % 7 == 0 ? i / 7 : i);  // numbers met twice
  expectAll("after appending");
  for (uint32_t i = 0; i < 3; ++i) add(1000 + i);  // appended after the questions
  expectAll("after more appends");
  for (int i = 0; i < 400; ++i) {
    delete context.pages[context.pages.size() - 1];
    context.pages.RemoveLast();
  }
  expectAll("after shortening");
  for (uint32_t i = 0; i < 400; ++i) add(2000 + i);  // as long as before, other numbers
  expectAll("after growing again");
  // In place: the page at 21 (the first of number 22) becomes another page
  // of that number.
  DJBig2Page* other = new DJBig2Page;
  ASSERT_NE(other, nullptr);
  other->number = context.pages[21]->number;
  ASSERT_EQ(other->number, 22u);
  delete context.pages[21];
  context.pages[21] = other;
  EXPECT_EQ(context.FindPage(other->number), other);
  expectAll("after a replacement");
  for (size_t i = 0; i < context.pages.size(); ++i) delete context.pages[i];
  context.pages.Clear();
  EXPECT_EQ(context.FindPage(1), nullptr);
  add(1);
  EXPECT_EQ(context.FindPage(1), context.pages[0]);
}
