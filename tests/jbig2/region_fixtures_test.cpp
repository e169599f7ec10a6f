// Whole files through DJbig2Codec: every fixture coded with generic,
// refinement and halftone regions must decode to its picture exactly, and
// the region images of the T.88 Annex H example to theirs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ombrel/jbig2.h"
#include "test_support.h"

namespace {

struct Bitmap {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> black;  // one byte per pixel, 1 = black
};

// The pixels of a BMP or PNG as Pillow reads them (dark = black).
bool ReadPicture(const std::string& path, Bitmap* out) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('L')\n"
      "w, h = im.size\n"
      "px = im.load()\n"
      "print(w, h)\n"
      "print(''.join('1' if px[x, y] < 128 else '0' for y in range(h) for x in range(w)))\n";
  ombrel_test::TempDir dir;
  ombrel_test::WriteFile(dir.Path("p.py"), ombrel_test::ToBytes(script));
  ombrel_test::Bytes text;
  if (ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " " + dir.Path("p.py") + " '" +
                                  path + "'",
                              {}, &text) != 0)
    return false;
  std::istringstream in(ombrel_test::ToString(text));
  std::string bits;
  if (!(in >> out->width >> out->height)) return false;
  if (out->width && out->height && !(in >> bits)) return false;
  out->black.clear();
  for (char c : bits) out->black.push_back(c == '1');
  return out->black.size() == size_t{out->width} * out->height;
}

Bitmap FromImage(const DJBig2Image& image) {
  Bitmap out;
  out.width = image.width;
  out.height = image.height;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) out.black.push_back(static_cast<uint8_t>(image.GetPixel(x, y)));
  return out;
}

// Pixels that differ (all of them when the sizes do).
size_t Differences(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return a.black.size() + b.black.size() + 1;
  size_t count = 0;
  for (size_t i = 0; i < a.black.size(); ++i) count += a.black[i] != b.black[i];
  return count;
}

// A decoder holding a whole file.
class FileDecoder {
 public:
  explicit FileDecoder(const std::string& path) {
    ombrel_test::Bytes file;
    if (!ombrel_test::ReadFile(path, &file)) return;
    codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
    if (codec.PumpData(file.data(), static_cast<uint32_t>(file.size())) < 0) return;
    ok = codec.PreDecode() == 0;
  }
  // Decodes page `index` and returns its image.
  bool Page(uint32_t index, Bitmap* out) {
    uint32_t width, height, xres, yres;
    if (codec.GetPageInfo(index, width, height, xres, yres) != 0) return false;
    if (codec.DecodePage(index) < 0) return false;
    DJBig2Page* page = codec.GetContext()->FindPage(index + 1);
    if (!page || !page->image) return false;
    *out = FromImage(*page->image);
    return true;
  }

  DJbig2Codec codec;
  bool ok = false;
};

class BitmapFixtures : public testing::TestWithParam<const char*> {};

TEST_P(BitmapFixtures, DecodesToTheBitmap) {
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap.bmp", bmp);
  const std::string name = std::string("jbig2/") + GetParam();
  std::string path = ombrel_test::FixturesDir() + "/" + name;
  ASSERT_TRUE(ombrel_test::ReadFile(path, nullptr)) << path;
  Bitmap expected;
  ASSERT_TRUE(ReadPicture(bmp, &expected));
  ASSERT_EQ(expected.width, 399u);
  FileDecoder decoder(path);
  ASSERT_TRUE(decoder.ok);
  Bitmap page;
  ASSERT_TRUE(decoder.Page(0, &page));
  EXPECT_EQ(Differences(page, expected), 0u) << page.width << " x " << page.height;
}

INSTANTIATE_TEST_SUITE_P(
    RegionFiles, BitmapFixtures,
    testing::Values("bitmap.jbig2", "bitmap-template1.jbig2", "bitmap-template2.jbig2",
                    "bitmap-template3.jbig2", "bitmap-customat.jbig2", "bitmap-tpgdon.jbig2",
                    "bitmap-mmr.jbig2", "bitmap-refine.jbig2", "bitmap-refine-template1.jbig2",
                    "bitmap-refine-tpgron.jbig2", "bitmap-refine-page.jbig2",
                    "bitmap-halftone.jbig2", "bitmap-halftone-10bpp.jbig2",
                    "bitmap-halftone-grid.jbig2", "bitmap-halftone-skip-grid.jbig2",
                    "bitmap-halftone-template1.jbig2", "bitmap-stripe.jbig2",
                    "bitmap-initially-unknown-size.jbig2", "bitmap-trailing-7fff-stripped.jbig2",
                    "bitmap-randomaccess.jbig2", "bitmap-composite-and-xnor.jbig2",
                    "bitmap-p32-eof.jbig2"),
    [](const testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

class PageFixtures : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(PageFixtures, DecodesToThePicture) {
  OMBREL_REQUIRE_FIXTURE("jbig2/" + std::string(GetParam().first), file);
  const std::string picture = ombrel_test::FixturesDir() + "/jbig2/" + GetParam().second;
  Bitmap expected;
  ASSERT_TRUE(ReadPicture(picture, &expected));
  FileDecoder decoder(file);
  ASSERT_TRUE(decoder.ok);
  Bitmap page;
  ASSERT_TRUE(decoder.Page(0, &page));
  EXPECT_EQ(Differences(page, expected), 0u);
}

INSTANTIATE_TEST_SUITE_P(GenericPages, PageFixtures,
                         testing::Values(std::make_pair("text-page-generic.jb2", "text-page.png"),
                                         std::make_pair("dithered-page-generic.jb2", "dithered-page.png")));

// T.88 Annex H.1: the generic region and the patterns of the pattern
// dictionary, against the region images of the fixtures.
TEST(JBig2AnnexH, GenericRegionAndPatterns) {
  OMBREL_REQUIRE_FIXTURE("jbig2/annex-h.jbig2", path);
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  Bitmap background, patterns;
  ASSERT_TRUE(ReadPicture(dir + "annex-h-background.png", &background));
  ASSERT_TRUE(ReadPicture(dir + "annex-h-pattern.png", &patterns));
  FileDecoder decoder(path);
  ASSERT_TRUE(decoder.ok);
  Bitmap page;
  for (uint32_t i = 0; i < 3; ++i) decoder.Page(i, &page);  // the text regions need symbols
  const DJBig2Context* context = decoder.codec.GetContext();
  bool sawGeneric = false, sawPatterns = false;
  std::ostringstream seen;
  for (size_t i = 0; i < context->segments.size(); ++i) {
    DJBig2Segment* segment = context->segments[i];
    seen << " " << int(segment->type);
    if (segment->type == kJBig2IntermediateGenericRegion || segment->type == kJBig2ImmediateGenericRegion ||
        segment->type == kJBig2ImmediateLosslessGenericRegion) {
      auto* region = static_cast<DJBig2RegionSegment*>(segment);
      if (!region->bitmap || region->bitmap->width != background.width) continue;
      sawGeneric = true;
      EXPECT_EQ(Differences(FromImage(*region->bitmap), background), 0u);
    }
    if (segment->type == kJBig2PatternDictionary) {
      auto* dictionary = static_cast<DJBig2PatternDictionary*>(segment);
      ASSERT_FALSE(dictionary->patterns.empty());
      sawPatterns = true;
      // The patterns side by side form the collective bitmap.
      Bitmap joined;
      joined.width = static_cast<uint32_t>(dictionary->patterns.size() * dictionary->patternWidth);
      joined.height = dictionary->patternHeight;
      for (uint32_t y = 0; y < joined.height; ++y)
        for (size_t p = 0; p < dictionary->patterns.size(); ++p)
          for (uint32_t x = 0; x < dictionary->patternWidth; ++x)
            joined.black.push_back(static_cast<uint8_t>(dictionary->patterns[p]->GetPixel(x, y)));
      EXPECT_EQ(Differences(joined, patterns), 0u);
    }
  }
  EXPECT_TRUE(sawGeneric) << "segment types:" << seen.str();
  EXPECT_TRUE(sawPatterns);
}

}  // namespace
