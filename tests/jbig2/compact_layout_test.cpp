// The compact text region layout: text regions written with every strip
// size and reference corner decode to their instances; the codec option
// (and JBIG2Encode's mode bit 5) gives the 300-dpi text page in no more
// bytes than the independent encoder's file, read back exactly by our
// decoder and by jbig2dec, while without it the fixed layout stays; glyphs
// padded down to their line's bottom row still draw the page exactly; and a
// noisy scan in the symbol mode costs no more than a generic region.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jbig2/encode/symbols_to_segments.h"
#include "ombrel/jbig2.h"
#include "stream_builder.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

constexpr size_t kIndependentFileSize = 5365;  // tests/fixtures/jbig2/text-page-symbols.jb2

Bytes Written(const DJBig2Segment& segment) {
  DJBig2Bytes out;
  EXPECT_TRUE(segment.WriteHeader(&out));
  Bytes bytes(out.data(), out.data() + out.size());
  bytes.insert(bytes.end(), segment.data.data(), segment.data.data() + segment.data.size());
  return bytes;
}

// Decodes a file of page information (page 1, width x height), `dictionary`
// and `region` with our decoder.
Bytes DecodedRows(const DJBig2SymbolDictionary& dictionary, const DJBig2TextRegion& region,
                  uint32_t width, uint32_t height) {
  const Bytes file = jbig2_test::Concat({jbig2_test::FileHeader(0x01),
                                         jbig2_test::Whole(jbig2_test::PageInfo(0, 1, width, height)),
                                         Written(dictionary), Written(region)});
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  codec.PumpData(file.data(), uint32_t(file.size()));
  EXPECT_EQ(codec.PreDecode(), 0);
  EXPECT_EQ(codec.DecodePage(0), 0);
  const DJBig2Page* page = codec.GetContext()->FindPage(1);
  return page && page->image ? jbig2_test::PackedRows(*page->image) : Bytes();
}

TEST(JBig2CompactLayout, EveryStripSizeAndCornerDecodesToItsInstances) {
  std::mt19937 rng(7);
  // Three symbols of different heights, so that corners and strips matter.
  DJBig2SymbolDictionary dictionary;
  const uint32_t sizes[3][2] = {{5, 7}, {3, 4}, {6, 11}};
  for (const auto& size : sizes) {
    DJBig2Image* symbol = new DJBig2Image;
    ASSERT_TRUE(symbol->Create(size[0], size[1]));
    for (uint32_t y = 0; y < size[1]; ++y)
      for (uint32_t x = 0; x < size[0]; ++x) symbol->SetPixel(x, y, (rng() % 3) != 0);
    ASSERT_TRUE(dictionary.symbols.Append(symbol));
  }
  dictionary.number = 1;
  dictionary.type = kJBig2SymbolDictionary;
  dictionary.pageAssociation = 1;
  dictionary.exportedCount = dictionary.newCount = 3;
  ASSERT_EQ(dictionary.Write(nullptr), 0);
  std::vector<DJBig2TextInstance> placements;
  for (int i = 0; i < 60; ++i)
    placements.push_back({uint32_t(rng() % 90), uint32_t(rng() % 50), uint32_t(rng() % 3)});
  // What the instances draw, composed with OR.
  DJBig2Image expected;
  ASSERT_TRUE(expected.Create(100, 60));
  expected.Fill(0);
  for (const DJBig2TextInstance& p : placements)
    expected.Compose(*dictionary.symbols[p.symbol], int32_t(p.x), int32_t(p.y), kJBig2ComposeOr);

  for (const uint32_t strips : {1u, 2u, 4u, 8u})
    for (const uint32_t corner : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE("strips " + std::to_string(strips) + ", corner " + std::to_string(corner));
      DJBig2TextRegion region;
      region.number = 2;
      region.type = kJBig2ImmediateLosslessTextRegion;
      region.pageAssociation = 1;
      ASSERT_TRUE(region.referred.Append(1));
      ASSERT_TRUE(region.dictionaries.Append(&dictionary));
      region.regionWidth = 100;
      region.regionHeight = 60;
      region.stripSize = strips;
      region.referenceCorner = corner;
      region.sOffset = corner == 1 ? 2 : 0;
      // Any order: strips need not come sorted.
      for (const DJBig2TextInstance& p : placements) ASSERT_TRUE(region.instances.Append(p));
      region.instanceCount = uint32_t(placements.size());
      ASSERT_EQ(region.Write(nullptr), 0);
      const uint8_t flags = region.data.data()[17 + 1];
      EXPECT_EQ((flags >> 2) & 3, strips == 1 ? 0u : strips == 2 ? 1u : strips == 4 ? 2u : 3u);
      EXPECT_EQ(DecodedRows(dictionary, region, 100, 60), jbig2_test::PackedRows(expected));
    }
}

TEST(JBig2CompactLayout, GlyphsArePaddedDownToTheirLineAndTheRegionStaysExact) {
  // Two lines of "glyphs": an x-height box A (4 x 6) and a descender P
  // (4 x 9) on one top row; A's placements want 3 white rows below, P's
  // none. A column of 36 rows beside them is too tall for a line: the band
  // it makes is left alone, so is everything in it.
  DJBig2Image page;
  ASSERT_TRUE(page.Create(60, 70));
  page.Fill(0);
  const auto box = [&page](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) page.SetPixel(x, y, (x - x0 + y - y0) % 3 != 0 || x == x0);
  };
  box(2, 2, 4, 6);     // A, line 1
  box(8, 2, 4, 9);     // P
  box(14, 2, 4, 6);    // A
  box(2, 20, 4, 6);    // A, line 2
  box(8, 20, 4, 9);    // P
  box(50, 32, 3, 36);  // the column, rows 32-67
  box(2, 40, 4, 6);    // A beside it
  DJBig2SymbolDictionary dictionary;
  DJBig2TextRegion region;
  ASSERT_EQ(ombrel::jbig2::AnalyzeIntoSegments(&page, &dictionary, &region), 0);
  ASSERT_EQ(dictionary.symbols.size(), 3u);
  std::vector<uint32_t> gaps;
  ombrel::jbig2::GapsToLineBottoms(
      region.instances.data(), region.instances.size(),
      [&dictionary](uint32_t id) { return dictionary.symbols[id]->height; }, page.height, &gaps);
  for (size_t i = 0; i < region.instances.size(); ++i) {
    const DJBig2TextInstance& instance = region.instances[i];
    const uint32_t height = dictionary.symbols[instance.symbol]->height;
    const uint32_t want = instance.y >= 32 ? 0 : height == 6 ? 3 : 0;
    EXPECT_EQ(gaps[i], want) << instance.x << "," << instance.y;
  }
  ASSERT_EQ(ombrel::jbig2::PadSymbolsToLineBottoms(&dictionary, &region), 0);
  // A is 4 x 9 now, its last three rows white; the heights stay in order.
  for (size_t k = 1; k < dictionary.symbols.size(); ++k)
    EXPECT_LE(dictionary.symbols[k - 1]->height, dictionary.symbols[k]->height);
  size_t paddedA = 0;
  for (const DJBig2Image* symbol : {dictionary.symbols[0], dictionary.symbols[1], dictionary.symbols[2]})
    if (symbol->width == 4 && symbol->height == 9 && !symbol->GetPixel(0, 6) && symbol->GetPixel(0, 5))
      ++paddedA;
  EXPECT_EQ(paddedA, 1u);
  dictionary.number = 1;
  dictionary.type = kJBig2SymbolDictionary;
  dictionary.pageAssociation = 1;
  ASSERT_EQ(dictionary.Write(nullptr), 0);
  region.number = 2;
  region.type = kJBig2ImmediateTextRegion;
  region.pageAssociation = 1;
  ASSERT_TRUE(region.referred.Append(1));
  ASSERT_EQ(ombrel::jbig2::ChooseCompactLayout(&region), 0);
  EXPECT_EQ(DecodedRows(dictionary, region, page.width, page.height), jbig2_test::PackedRows(page));

  // Symbols cut out of black (an inverted analysis) are not padded.
  DJBig2Image dark;
  ASSERT_TRUE(dark.Create(page.width, page.height));
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x) dark.SetPixel(x, y, !page.GetPixel(x, y));
  DJBig2SymbolDictionary darkDictionary;
  DJBig2TextRegion darkRegion;
  ASSERT_EQ(ombrel::jbig2::AnalyzeIntoSegments(&dark, &darkDictionary, &darkRegion), 0);
  std::vector<uint32_t> heights;
  for (size_t k = 0; k < darkDictionary.symbols.size(); ++k) heights.push_back(darkDictionary.symbols[k]->height);
  ASSERT_EQ(ombrel::jbig2::PadSymbolsToLineBottoms(&darkDictionary, &darkRegion), 0);
  for (size_t k = 0; k < darkDictionary.symbols.size(); ++k)
    EXPECT_EQ(darkDictionary.symbols[k]->height, heights[k]);
}

// The text page, 1 = black.
bool TextPage(DJBig2Image* page) {
  const std::string dir = ombrel_test::FixturesDir();
  if (dir.empty()) return false;
  const std::string script =
      "import sys, struct; from PIL import Image, ImageOps\n"
      "im = Image.open(sys.argv[1]).convert('1', dither=0)\n"
      "sys.stdout.buffer.write(struct.pack('>II', *im.size) + ImageOps.invert(im.convert('L')).convert('1', dither=0).tobytes())\n";
  Bytes out;
  if (ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " -c \"" + script + "\" '" + dir +
                                  "/jbig2/text-page.png'",
                              {}, &out) != 0 ||
      out.size() < 8)
    return false;
  const uint32_t width = jbig2_test::Be(out, 0, 4), height = jbig2_test::Be(out, 4, 4);
  const size_t rowBytes = (width + 7) / 8;
  if (out.size() != 8 + rowBytes * height || !page->Create(width, height)) return false;
  for (uint32_t y = 0; y < height; ++y) std::copy_n(out.begin() + 8 + y * rowBytes, rowBytes, page->Row(y));
  return true;
}

Bytes EncodeFile(const DJBig2Image& page, uint32_t options) {
  DJbig2Codec codec;
  codec.InitEncoder(options);
  EXPECT_EQ(codec.AddPage(page.bits, page.width, page.height, int32_t(page.stride)), 0);
  ombrel_test::MemoryStream out;
  EXPECT_EQ(codec.Encode(&out, 0x7000), 0);
  return out.Contents();
}

TEST(JBig2CompactLayout, TheTextPageCodesAsSmallAsTheIndependentEncoderAndReadsBack) {
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page.png", png);
  DJBig2Image page;
  ASSERT_TRUE(TextPage(&page));
  const Bytes fixed = EncodeFile(page, 2 << 4);
  const Bytes compact = EncodeFile(page, 2 << 4 | 0x200);
  EXPECT_LE(compact.size(), kIndependentFileSize);
  EXPECT_LT(compact.size(), fixed.size());
  // Without the option the text region keeps the fixed layout: strips of
  // one row, top-left corner, no S offset.
  for (const Bytes* file : {&fixed, &compact}) {
    const std::vector<jbig2_test::SegmentPlace> segments = jbig2_test::Segments(*file, 13);
    ASSERT_EQ(segments.size(), 4u);
    ASSERT_EQ(segments[2].type, uint32_t{kJBig2ImmediateTextRegion});
    const size_t flagsAt = segments[2].end - segments[2].dataLength + 17;
    const uint32_t flags = jbig2_test::Be(*file, flagsAt, 2);
    if (file == &fixed) EXPECT_EQ(flags & 0x7C3C, 0x0010u);  // LOGSBSTRIPS 0, REFCORNER 1, SBDSOFFSET 0
  }
  // Both read back exactly.
  const Bytes expected = jbig2_test::PackedRows(page);
  for (const Bytes* file : {&fixed, &compact}) {
    DJbig2Codec codec;
    codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
    codec.PumpData(file->data(), uint32_t(file->size()));
    ASSERT_EQ(codec.PreDecode(), 0);
    ASSERT_EQ(codec.DecodePage(0), 0);
    EXPECT_EQ(jbig2_test::PackedRows(*codec.GetContext()->FindPage(1)->image), expected);
  }
  if (!ombrel_test::HaveOracle("jbig2dec")) return;
  ombrel_test::TempDir dir;
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("page.jb2"), compact));
  Bytes pbm;
  ASSERT_EQ(ombrel_test::RunCommand("jbig2dec -q -t pbm -o - '" + dir.Path("page.jb2") + "'", {}, &pbm), 0);
  const std::string header = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
  ASSERT_GT(pbm.size(), header.size());
  EXPECT_EQ(std::string(pbm.begin(), pbm.begin() + header.size()), header);
  EXPECT_EQ(Bytes(pbm.begin() + header.size(), pbm.end()), expected);
}

TEST(JBig2CompactLayout, NearlyRepeatedGlyphsAreRefinedAndReadBackExactly) {
  // Forty noisy copies of one glyph in two lines: hardly two alike, so the
  // compact symbol mode codes most as refinements of a representative
  // (SBREFINE 1, template 1); our decoder and jbig2dec read the page exactly.
  std::mt19937 rng(25);
  DJBig2Image page;
  ASSERT_TRUE(page.Create(400, 60));
  page.Fill(0);
  for (uint32_t copy = 0; copy < 40; ++copy) {
    const uint32_t x0 = 4 + 19 * (copy % 20), y0 = 6 + 28 * (copy / 20);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 12; ++x) {
        const bool ring = (x < 3 || x > 8 || y < 3 || y > 12) && !(x > 8 && y > 6 && y < 10);
        const bool edge = x == 0 || x == 2 || x == 3 || x == 8 || x == 9 || x == 11 || y == 0 ||
                          y == 2 || y == 3 || y == 12 || y == 13 || y == 15;
        page.SetPixel(x0 + x, y0 + y, ring != (edge && rng() % 8 == 0));
      }
  }
  const Bytes file = EncodeFile(page, 2 << 4 | 0x200);
  const std::vector<jbig2_test::SegmentPlace> segments = jbig2_test::Segments(file, 13);
  ASSERT_EQ(segments.size(), 4u);
  ASSERT_EQ(segments[2].type, uint32_t{kJBig2ImmediateTextRegion});
  const uint32_t flags = jbig2_test::Be(file, segments[2].end - segments[2].dataLength + 17, 2);
  EXPECT_EQ(flags & 0x8002, 0x8002u) << "SBREFINE and SBRTEMPLATE 1";
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  codec.PumpData(file.data(), uint32_t(file.size()));
  ASSERT_EQ(codec.PreDecode(), 0);
  ASSERT_EQ(codec.DecodePage(0), 0);
  EXPECT_EQ(jbig2_test::PackedRows(*codec.GetContext()->FindPage(1)->image), jbig2_test::PackedRows(page));
  if (!ombrel_test::HaveOracle("jbig2dec")) return;
  ombrel_test::TempDir dir;
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("page.jb2"), file));
  Bytes pbm;
  ASSERT_EQ(ombrel_test::RunCommand("jbig2dec -q -t pbm -o - '" + dir.Path("page.jb2") + "'", {}, &pbm), 0);
  const std::string header = "P4\n400 60\n";
  ASSERT_GT(pbm.size(), header.size());
  EXPECT_EQ(Bytes(pbm.begin() + header.size(), pbm.end()), jbig2_test::PackedRows(page));
}

TEST(JBig2CompactLayout, SymbolsNeverCostMoreThanAGenericRegionOnANoisyScan) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page.png", png);
  OMBREL_REQUIRE_FIXTURE("jbig2/noisy-scan.py", script);
  ombrel_test::TempDir dir;
  // The text page as a scan might give it (see the script).
  const std::string noisy = dir.Path("noisy.pbm"), clean = dir.Path("clean.pbm");
  Bytes ignored;
  ASSERT_EQ(ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " '" + script + "' '" + png +
                                        "' '" + noisy + "'",
                                    {}, &ignored),
            0);
  ASSERT_EQ(ombrel_test::RunCommand(std::string(ombrel_test::Python()) +
                                        " -c \"import sys; from PIL import Image; "
                                        "Image.open(sys.argv[1]).convert('1', dither=0).save(sys.argv[2])\" '" +
                                        png + "' '" + clean + "'",
                                    {}, &ignored),
            0);
  auto encode = [&](const std::string& mode, const std::string& in, Bytes* out) {
    return ombrel_test::RunCommand("'" + tool + "' encode jbig2 --mode " + mode + " '" + in + "'", {}, out);
  };
  Bytes generic, symbols, cleanGeneric, cleanSymbols, original, decoded;
  ASSERT_EQ(encode("generic", noisy, &generic), 0);
  ASSERT_EQ(encode("symbols", noisy, &symbols), 0);
  EXPECT_LE(double(symbols.size()), double(generic.size()) * 1.005)
      << symbols.size() << " against " << generic.size();
  // Refined from representatives, the glyphs now cost less than a generic
  // region.
  EXPECT_LT(symbols.size(), generic.size());
  // On the clean page the symbols still win, by far.
  ASSERT_EQ(encode("generic", clean, &cleanGeneric), 0);
  ASSERT_EQ(encode("symbols", clean, &cleanSymbols), 0);
  EXPECT_LT(cleanSymbols.size() * 4, cleanGeneric.size());
  // Lossless either way.
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("symbols.jb2"), symbols));
  ASSERT_EQ(ombrel_test::RunCommand("'" + tool + "' decode jbig2 --format pnm '" + dir.Path("symbols.jb2") + "'",
                                    {}, &decoded),
            0);
  ASSERT_TRUE(ombrel_test::ReadFile(noisy, &original));
  EXPECT_EQ(decoded, original);
  if (ombrel_test::HaveOracle("jbig2dec")) {
    Bytes theirs;
    EXPECT_EQ(ombrel_test::RunCommand("jbig2dec -q -e -t pbm -o - '" + dir.Path("symbols.jb2") + "'", {},
                                      &theirs),
              0);
    EXPECT_EQ(theirs, original);
  }
  // The PDF pages make the same choice, page by page.
  const std::string base = dir.Path("pdf");
  ASSERT_EQ(ombrel_test::RunCommand("'" + tool + "' encode jbig2 --mode symbols --pdf '" + base + "' '" +
                                        noisy + "'",
                                    {}, &ignored),
            0);
  Bytes page, pdfDecoded;
  ASSERT_TRUE(ombrel_test::ReadFile(base + ".0000", &page));
  EXPECT_LE(double(page.size()), double(generic.size()) * 1.005);
  ASSERT_EQ(ombrel_test::RunCommand("'" + tool + "' decode jbig2 --format pnm --globals '" + base +
                                        ".sym' '" + base + ".0000'",
                                    {}, &pdfDecoded),
            0);
  EXPECT_EQ(pdfDecoded, original);
}

}  // namespace
