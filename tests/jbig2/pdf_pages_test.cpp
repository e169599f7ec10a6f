// Pages for PDF with a shared symbol dictionary: the library function on
// small pages (what goes global, what stays with its page, the pages read
// back through JBIG2Decode), and `ombrel encode jbig2 --mode symbols --pdf`
// on four bands of the 300-dpi text page, read back exactly by jbig2dec and
// by our decoder, smaller together than the pages coded alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ombrel/jbig2.h"
#include "ombrel/jbig2_pdf.h"
#include "stream_builder.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

constexpr uint32_t kWidth = 300, kHeight = 40;

// A page with the glyphs at the places given: 'L' (shared), 'T' (page 0
// only) and 'O' (page 1 only), 1 = black.
struct Mark {
  char glyph;
  uint32_t x, y;
};
std::unique_ptr<DJBig2Image> PageWith(const std::vector<Mark>& marks) {
  static const char* const kL[] = {"1000", "1000", "1000", "1111"};
  static const char* const kT[] = {"11111", "00100", "00100", "00100", "00100"};
  static const char* const kO[] = {"0110", "1001", "1001", "0110"};
  std::unique_ptr<DJBig2Image> page(new DJBig2Image);
  EXPECT_TRUE(page->Create(kWidth, kHeight));
  page->Fill(0);
  for (const Mark& m : marks) {
    const char* const* rows = m.glyph == 'L' ? kL : m.glyph == 'T' ? kT : kO;
    const size_t height = m.glyph == 'T' ? 5 : 4;
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; rows[y][x]; ++x)
        page->SetPixel(m.x + x, m.y + y, rows[y][x] == '1');
  }
  return page;
}

// Two lines of 20 glyphs, b a a b a a ..., as text has them (a page of a few
// marks codes smaller as a generic region, and is written as one).
std::vector<Mark> Lines(char a, char b) {
  std::vector<Mark> marks;
  for (uint32_t i = 0; i < 40; ++i) marks.push_back({i % 3 ? a : b, 2 + 14 * (i % 20), 4 + 16 * (i / 20)});
  return marks;
}

Bytes ToBytes(const DJBig2Bytes& b) { return Bytes(b.data(), b.data() + b.size()); }

// The page through JBIG2Decode with the globals, as rows 1 = black.
Bytes DecodeWithGlobals(const Bytes& globals, const Bytes& page, uint32_t* width, uint32_t* height) {
  ombrel_test::MemoryStream in(page), global(globals), out;
  EXPECT_EQ(JBIG2Decode(&out, &in, 0, int64_t(page.size()), &global, 0, int64_t(globals.size()),
                        width, height, 0),
            0);
  Bytes rows = out.Contents();
  for (uint8_t& b : rows) b = static_cast<uint8_t>(~b);
  return rows;
}

TEST(JBig2PdfPages, SharedSymbolsGoGlobalAndEveryPageReadsBack) {
  std::unique_ptr<DJBig2Image> first = PageWith(Lines('L', 'T'));
  std::unique_ptr<DJBig2Image> second = PageWith(Lines('O', 'L'));
  const DJBig2Image* pages[] = {first.get(), second.get()};
  DJBig2Bytes globals;
  DJBig2Bytes streams[2];
  ASSERT_EQ(JBig2EncodePdfPages(pages, 2, &globals, streams), 0);

  // The globals: one dictionary (segment 1, page 0) holding just the L.
  const Bytes globalBytes = ToBytes(globals);
  const std::vector<jbig2_test::SegmentPlace> global = jbig2_test::Segments(globalBytes, 0);
  ASSERT_EQ(global.size(), 1u);
  EXPECT_EQ(global[0].number, 1u);
  EXPECT_EQ(global[0].type, uint32_t{kJBig2SymbolDictionary});
  EXPECT_EQ(global[0].page, 0u);
  EXPECT_EQ(jbig2_test::Be(globalBytes, global[0].end - global[0].dataLength + 2 + 8, 4), 1u)
      << "exported symbols";
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const Bytes stream = ToBytes(streams[p]);
    // Page information, the page's own dictionary, the text region
    // referring to both; all on page 1.
    const std::vector<jbig2_test::SegmentPlace> segments = jbig2_test::Segments(stream, 0);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].type, uint32_t{kJBig2PageInformation});
    EXPECT_EQ(segments[1].type, uint32_t{kJBig2SymbolDictionary});
    EXPECT_EQ(segments[2].type, uint32_t{kJBig2ImmediateTextRegion});
    EXPECT_EQ(segments[2].referred, (std::vector<uint32_t>{1, 3}));
    for (const jbig2_test::SegmentPlace& s : segments) EXPECT_EQ(s.page, 1u);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(DecodeWithGlobals(globalBytes, stream, &width, &height), jbig2_test::PackedRows(*pages[p]));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
  }
}

TEST(JBig2PdfPages, APageAnalysedInvertedAmongOthersReadsBack) {
  // White glyphs on black beside two ordinary pages with the same shapes:
  // the inverted page's symbols (cut out of black) are never padded, the
  // others are; every page reads back exactly.
  std::unique_ptr<DJBig2Image> first = PageWith(Lines('L', 'T'));
  std::unique_ptr<DJBig2Image> second = PageWith(Lines('O', 'L'));
  std::unique_ptr<DJBig2Image> dark = PageWith(Lines('T', 'L'));
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) dark->SetPixel(x, y, !dark->GetPixel(x, y));
  const DJBig2Image* pages[] = {first.get(), dark.get(), second.get()};
  DJBig2Bytes globals;
  DJBig2Bytes streams[3];
  ASSERT_EQ(JBig2EncodePdfPages(pages, 3, &globals, streams), 0);
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(DecodeWithGlobals(ToBytes(globals), ToBytes(streams[p]), &width, &height),
              jbig2_test::PackedRows(*pages[p]));
  }
}

TEST(JBig2PdfPages, RefusesWhatItCannotCode) {
  std::unique_ptr<DJBig2Image> page = PageWith({{'L', 1, 1}});
  const DJBig2Image* pages[] = {page.get(), nullptr};
  DJBig2Bytes globals;
  DJBig2Bytes streams[2];
  EXPECT_EQ(JBig2EncodePdfPages(pages, 0, &globals, streams), ombrel::kBadArgument);
  EXPECT_EQ(JBig2EncodePdfPages(pages, 2, &globals, streams), ombrel::kBadArgument);
  EXPECT_EQ(JBig2EncodePdfPages(pages, 1, nullptr, streams), ombrel::kBadArgument);
  EXPECT_EQ(globals.size(), 0u);
  EXPECT_EQ(streams[0].size(), 0u);
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Has python3 run `generator` (its arguments) to write four PBM pages
// `prefix`0.pbm .. `prefix`3.pbm into `dir`, codes them with --pdf, has
// jbig2dec and our decoder read every page back exactly, and checks that the
// shared dictionary pays: the pages together take fewer bytes than each
// coded alone.
void ExpectPdfPagesReadExactly(const std::string& tool, const ombrel_test::TempDir& dir,
                               const std::string& generator, const std::string& prefix) {
  Bytes ignored;
  ASSERT_EQ(ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " " + generator, {}, &ignored),
            0);
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) inputs.push_back(dir.Path(prefix + std::to_string(i) + ".pbm"));
  std::string arguments;
  for (const std::string& input : inputs) arguments += " " + Quote(input);
  const std::string base = dir.Path("pages");
  ASSERT_EQ(ombrel_test::RunCommand(Quote(tool) + " encode jbig2 --mode symbols --pdf " + Quote(base) +
                                        arguments,
                                    {}, &ignored),
            0);
  Bytes globals;
  ASSERT_TRUE(ombrel_test::ReadFile(base + ".sym", &globals));
  size_t shared = globals.size(), alone = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    const std::string page = base + ".000" + std::to_string(i);
    Bytes stream, original, theirs, ours;
    ASSERT_TRUE(ombrel_test::ReadFile(page, &stream));
    ASSERT_TRUE(ombrel_test::ReadFile(inputs[i], &original));
    shared += stream.size();
    EXPECT_EQ(ombrel_test::RunCommand("jbig2dec -q -e -t pbm -o - " + Quote(base + ".sym") + " " +
                                          Quote(page),
                                      {}, &theirs),
              0);
    EXPECT_EQ(theirs, original);
    EXPECT_EQ(ombrel_test::RunCommand(Quote(tool) + " decode jbig2 --format pnm --globals " +
                                          Quote(base + ".sym") + " " + Quote(page),
                                      {}, &ours),
              0);
    EXPECT_EQ(ours, original);
    Bytes single;
    EXPECT_EQ(ombrel_test::RunCommand(Quote(tool) + " encode jbig2 --mode symbols " + Quote(inputs[i]),
                                      {}, &single),
              0);
    alone += single.size();
  }
  EXPECT_LT(shared, alone);
}

TEST(JBig2PdfPages, ToolPagesReadExactlyByJbig2decAndOurDecoder) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page.png", png);
  ombrel_test::TempDir dir;
  // Four bands of the text page as PBM files: pages that share their glyphs.
  const std::string script =
      "import sys; from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('1', dither=0); w, h = im.size\n"
      "for i in range(4): im.crop((0, i * h // 4, w, (i + 1) * h // 4)).save(sys.argv[2] + '/p%d.pbm' % i)\n";
  ExpectPdfPagesReadExactly(tool, dir, "-c \"" + script + "\" " + Quote(png) + " " + Quote(dir.path()),
                            "p");
}

TEST(JBig2PdfPages, FourDifferentTextPagesReadExactly) {
  // Four whole 300-dpi pages with different words in one font
  // (tests/fixtures/jbig2/text-pages.py).
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  OMBREL_REQUIRE_FIXTURE("jbig2/text-pages.py", script);
  if (!ombrel_test::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", nullptr))
    OMBREL_MISSING("fonts-dejavu-core not installed");
  ombrel_test::TempDir dir;
  ExpectPdfPagesReadExactly(tool, dir, Quote(script) + " " + Quote(dir.path()), "page");
}

TEST(JBig2PdfPages, ToolRefusesPdfWithoutTheSymbolMode) {
  OMBREL_REQUIRE_TOOL(tool);
  ombrel_test::TempDir dir;
  Bytes ignored;
  EXPECT_EQ(ombrel_test::RunCommand(Quote(tool) + " encode jbig2 --pdf " + Quote(dir.Path("x")) +
                                        " in.pbm 2>/dev/null",
                                    {}, &ignored),
            2);
  EXPECT_EQ(ombrel_test::RunCommand(Quote(tool) + " encode jbig2 --mode symbols --pdf " +
                                        Quote(dir.Path("x")) + " 2>/dev/null",
                                    {}, &ignored),
            2);
}

}  // namespace
