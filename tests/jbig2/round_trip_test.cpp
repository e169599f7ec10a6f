// Our decoder against our encoders, and the decoder's own entry points
// against each other: every page coding mode of both encoders decodes back
// to the page through JBIG2Decode; a fixture split into its global and page
// segments decodes through JBIG2Decode as the whole file does through the
// codec object, with and without whole-buffer output; and a file fed one
// byte at a time gives the same page as one fed whole.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "encoder_oracle.h"
#include "ombrel/jbig2.h"
#include "test_support.h"

using namespace jbig2_encoder_test;
using ombrel_test::MemoryStream;

namespace {

// JBIG2Decode of an embedded stream (and globals) into an image (1 = black).
bool DecodeEmbedded(const Bytes& stream, const Bytes* globals, int wholeBuffer,
                    DJBig2Image* page) {
  MemoryStream in(stream), out;
  MemoryStream global(globals ? *globals : Bytes());
  uint32_t width = 0, height = 0;
  if (JBIG2Decode(&out, &in, 0, int64_t(stream.size()), globals ? &global : nullptr, 0,
                  globals ? int64_t(globals->size()) : 0, &width, &height, wholeBuffer) != 0)
    return false;
  if (!page->Create(width, height)) return false;
  const uint32_t rowBytes = (width + 7) / 8;
  const uint32_t step = wholeBuffer ? DJBig2Image::StrideFor(width) : rowBytes;
  const Bytes rows = out.Contents();
  if (rows.size() != size_t{step} * height) return false;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i) page->Row(y)[i] = uint8_t(~rows[size_t{y} * step + i]);
  return true;
}

// The first page of a whole file through the codec object, fed in pieces of
// `piece` bytes (0: all at once).
bool DecodeFile(const Bytes& file, size_t piece, DJBig2Image* page) {
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  const size_t step = piece ? piece : file.size();
  for (size_t at = 0; at < file.size(); at += step) {
    const size_t n = std::min(step, file.size() - at);
    if (codec.PumpData(file.data() + at, uint32_t(n)) < 0) return false;
  }
  uint32_t width, height, xres, yres;
  if (codec.PreDecode() != 0 || codec.GetPageInfo(0, width, height, xres, yres) != 0) return false;
  if (codec.DecodePage(0) != 0) return false;
  const DJBig2Page* decoded = codec.GetContext()->FindPage(1);
  if (!decoded || !decoded->image) return false;
  if (!page->Create(width, height)) return false;
  page->Fill(0);
  page->Compose(*decoded->image, 0, 0, kJBig2ComposeReplace);
  return true;
}

Bytes Encode(const DJBig2Image& page, uint32_t mode, bool streaming) {
  MemoryStream in(WhiteIsOneRows(page)), out;
  const DSResult result = streaming ? JBIG2Encode2(&out, &in, page.width, page.height, 0, mode)
                                    : JBIG2Encode(&out, &in, page.width, page.height, 0, mode);
  EXPECT_EQ(result, 0) << "mode " << mode << (streaming ? " streaming" : "");
  return out.Contents();
}

TEST(JBig2RoundTrip, EveryModeOfBothEncodersDecodesToThePage) {
  const PageKind kinds[] = {PageKind::kShapes, PageKind::kDithered, PageKind::kNoise,
                            PageKind::kMostlyBlack, PageKind::kAllWhite};
  uint32_t seed = 1;
  for (PageKind kind : kinds) {
    DJBig2Image page;
    MakePage(kind, 333, 97, seed++, &page);
    // JBIG2Encode modes 0, 1, 2; JBIG2Encode2 options none, crop, symbols,
    // crop and symbols.
    const struct {
      uint32_t mode;
      bool streaming;
    } runs[] = {{0, false}, {1, false}, {2, false}, {0x12, false},
                {0, true},  {1, true},  {2, true},  {3, true}};
    for (const auto& run : runs) {
      SCOPED_TRACE(std::to_string(int(kind)) + " mode " + std::to_string(run.mode) +
                   (run.streaming ? " streaming" : ""));
      DJBig2Image decoded;
      ASSERT_TRUE(DecodeEmbedded(Encode(page, run.mode, run.streaming), nullptr, 0, &decoded));
      EXPECT_TRUE(SamePixels(decoded, page));
    }
  }
}

TEST(JBig2RoundTrip, TextPageInGenericAndSymbolModes) {
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page.png", png);
  DJBig2Image page;
  ASSERT_TRUE(LoadPng(png, &page));
  for (uint32_t mode : {0u, 2u}) {
    DJBig2Image decoded;
    ASSERT_TRUE(DecodeEmbedded(Encode(page, mode, false), nullptr, 1, &decoded)) << mode;
    EXPECT_TRUE(SamePixels(decoded, page)) << mode;
  }
}

TEST(JBig2RoundTrip, SplitFixtureThroughJbig2DecodeWithGlobals) {
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-symbol-global.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  ASSERT_GT(file.size(), 13u);
  ASSERT_EQ(file[8] & 3, 1);  // sequential, with a page count
  std::vector<ParsedSegment> segments;
  ASSERT_TRUE(ParseSequential(file, 13, &segments));
  Bytes globals, stream;
  size_t at = 13;
  for (const ParsedSegment& s : segments) {
    const size_t size = s.headerSize + s.data.size();
    Bytes& to = s.page == 0 ? globals : stream;
    to.insert(to.end(), file.begin() + int64_t(at), file.begin() + int64_t(at + size));
    at += size;
  }
  ASSERT_FALSE(globals.empty());
  DJBig2Image whole;
  ASSERT_TRUE(DecodeFile(file, 0, &whole));
  for (int wholeBuffer : {0, 1}) {
    DJBig2Image split;
    ASSERT_TRUE(DecodeEmbedded(stream, &globals, wholeBuffer, &split)) << wholeBuffer;
    EXPECT_TRUE(SamePixels(split, whole)) << wholeBuffer;
  }
  // Without its globals the text region has no symbols: not the page.
  DJBig2Image alone;
  EXPECT_FALSE(DecodeEmbedded(stream, nullptr, 0, &alone) && SamePixels(alone, whole));
  DJBig2Image picture;
  std::string bmp = path.substr(0, path.rfind('/')) + "/bitmap.bmp";
  ASSERT_TRUE(LoadPng(bmp, &picture));
  EXPECT_TRUE(SamePixels(whole, picture));
}

TEST(JBig2RoundTrip, OneByteAtATimeGivesTheSamePage) {
  std::string dir = ombrel_test::FixturesDir();
  if (dir.empty()) OMBREL_MISSING("fixtures folder not found");
  dir += "/jbig2";
  DIR* folder = opendir(dir.c_str());
  if (!folder) OMBREL_MISSING("fixtures folder " + dir + " not found");
  std::vector<std::string> names;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jbig2") == 0) names.push_back(name);
  }
  closedir(folder);
  ASSERT_GT(names.size(), 30u);
  for (const std::string& name : names) {
    Bytes file;
    ASSERT_TRUE(ombrel_test::ReadFile(dir + "/" + name, &file));
    DJBig2Image whole, bytewise;
    ASSERT_TRUE(DecodeFile(file, 0, &whole)) << name;
    ASSERT_TRUE(DecodeFile(file, 1, &bytewise)) << name;
    EXPECT_TRUE(SamePixels(whole, bytewise)) << name;
  }
}

}  // namespace

namespace {

// Running out of memory anywhere in a page made of symbols (dictionaries,
// text regions, refinement, Huffman tables) is never reported as a success
// with a wrong page.
TEST(JBig2RoundTrip, AllocationFailuresInSymbolPagesAreReported) {
  for (const char* name : {"bitmap-symbol.jbig2", "bitmap-symbol-refine.jbig2",
                           "bitmap-symbol-symhuffcustom-texthuffcustom.jbig2",
                           "bitmap-symbol-global.jbig2"}) {
    OMBREL_REQUIRE_FIXTURE("jbig2/" + std::string(name), path);
    Bytes file;
    ASSERT_TRUE(ombrel_test::ReadFile(path, &file)) << name;
    const Bytes stream(file.begin() + 13, file.end());
    // What a run without failures writes.
    Bytes good;
    {
      MemoryStream in(stream), out;
      uint32_t width = 0, height = 0;
      ASSERT_EQ(JBIG2Decode(&out, &in, 0, int64_t(stream.size()), nullptr, 0, 0, &width, &height, 1),
                0);
      good = out.Contents();
    }
    int failures = 0;
    for (int64_t n = 1; n < 100000; ++n) {
      MemoryStream in(stream), out;
      uint32_t width = 0, height = 0;
      morvane::FailNthAllocation(n);
      const DSResult result =
          JBIG2Decode(&out, &in, 0, int64_t(stream.size()), nullptr, 0, 0, &width, &height, 1);
      const bool fired = morvane::AllocationFailureFired();
      morvane::FailNthAllocation(0);
      if (!fired) {
        EXPECT_EQ(result, 0) << name;
        break;
      }
      ++failures;
      // A failure that cost nothing (a buffer that could not shrink) may
      // still succeed, with the whole page.
      if (result == 0) {
        EXPECT_TRUE(out.Contents() == good) << name << " allocation " << n;
      }
    }
    EXPECT_GT(failures, 5) << name;
  }
}

}  // namespace
