// DJbig2Codec decoding: pages from page information and end-of-stripe
// segments, the page image, and every fixture parsing to its pages.
#include <gtest/gtest.h>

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
