// Symbol dictionaries and text regions end to end on the fixtures: every
// bitmap-symbol file decodes to bitmap.bmp, the T.88 Annex H stream to its
// pages and symbols, the text page to its PNG; jbig2dec as a second opinion
// where it agrees with the ground truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morvane/memory.h"
#include "ombrel/jbig2.h"
#include "test_support.h"

using ombrel_test::Bytes;

namespace {

// A 1-bit picture, one byte per pixel (1 = black).
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Picture& o) const {
    return width == o.width && height == o.height && pixels == o.pixels;
  }
};

Picture FromImage(const DJBig2Image& image) {
  Picture p;
  p.width = image.width;
  p.height = image.height;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) p.pixels.push_back(uint8_t(image.GetPixel(x, y)));
  return p;
}

Picture Crop(const Picture& from, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (uint32_t y = y0; y < y0 + height; ++y)
    for (uint32_t x = x0; x < x0 + width; ++x) p.pixels.push_back(from.pixels[y * from.width + x]);
  return p;
}

size_t Differences(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

// Any image Pillow reads, thresholded as Pillow's convert('1') does
// (dark = black), through python3.
bool ReadWithPillow(const std::string& path, Picture* picture) {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('1')\n"
      "sys.stdout.write('%d %d\\n' % im.size)\nsys.stdout.flush()\n"
      "sys.stdout.buffer.write(bytes(1 if v == 0 else 0 for v in im.getdata()))\n";
  ombrel_test::TempDir dir;
  const std::string scriptPath = dir.Path("read.py");
  if (!ombrel_test::WriteFile(scriptPath, Bytes(script.begin(), script.end()))) return false;
  Bytes out;
  const std::string command = std::string(ombrel_test::Python()) + " " + scriptPath + " '" + path + "'";
  if (ombrel_test::RunCommand(command, {}, &out) != 0) return false;
  const auto newline = std::find(out.begin(), out.end(), '\n');
  if (newline == out.end()) return false;
  if (std::sscanf(std::string(out.begin(), newline).c_str(), "%u %u", &picture->width,
                  &picture->height) != 2)
    return false;
  picture->pixels.assign(newline + 1, out.end());
  return picture->pixels.size() == size_t{picture->width} * picture->height;
}

// jbig2dec's first page as PBM.
bool DecodeWithJbig2dec(const std::string& path, Picture* picture) {
  ombrel_test::TempDir dir;
  const std::string pbm = dir.Path("out.pbm");
  Bytes ignored;
  if (ombrel_test::RunCommand("jbig2dec -t pbm -o " + pbm + " '" + path + "' 2>/dev/null", {},
                              &ignored) != 0)
    return false;
  Bytes data;
  if (!ombrel_test::ReadFile(pbm, &data)) return false;
  unsigned width = 0, height = 0;
  int consumed = 0;
  const std::string head(data.begin(), data.begin() + std::min<size_t>(data.size(), 64));
  if (std::sscanf(head.c_str(), "P4 %u %u%n", &width, &height, &consumed) != 2) return false;
  const size_t start = size_t(consumed) + 1;
  const size_t rowBytes = (width + 7) / 8;
  if (data.size() < start + rowBytes * height) return false;
  picture->width = width;
  picture->height = height;
  picture->pixels.clear();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      picture->pixels.push_back((data[start + y * rowBytes + x / 8] >> (7 - x % 8)) & 1);
  return true;
}

// Every page of a whole JBIG2 file through the decoder object.
std::vector<Picture> DecodePages(const Bytes& file, std::vector<int32_t>* results,
                                 DJbig2Codec* codec) {
  codec->InitDecoder(0, nullptr, nullptr, nullptr, 0);
  std::vector<Picture> pages;
  if (!codec->GetContext()) return pages;  // out of memory
  codec->PumpData(file.data(), uint32_t(file.size()));
  codec->PreDecode();
  const uint32_t count = codec->GetPagesCount();
  for (uint32_t i = 0; i < count; ++i) {
    results->push_back(codec->DecodePage(i));
    const DJBig2Page* page = codec->GetContext()->FindPage(i + 1);
    pages.push_back(page && page->image ? FromImage(*page->image) : Picture());
  }
  return pages;
}

std::vector<Picture> DecodeFile(const std::string& path, std::vector<int32_t>* results) {
  Bytes file;
  EXPECT_TRUE(ombrel_test::ReadFile(path, &file)) << path;
  DJbig2Codec codec;
  return DecodePages(file, results, &codec);
}

}  // namespace

TEST(JBig2SymbolFixtures, EveryBitmapSymbolFileDecodesToTheBitmap) {
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap.bmp", bmp);
  Picture truth;
  ASSERT_TRUE(ReadWithPillow(bmp, &truth));
  ASSERT_EQ(truth.width, 399u);
  ASSERT_EQ(truth.height, 400u);
  const bool haveJbig2dec = ombrel_test::HaveOracle("jbig2dec");
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  for (const char* name :
       {"bitmap-symbol.jbig2", "bitmap-symbol-context-reuse.jbig2", "bitmap-symbol-empty.jbig2",
        "bitmap-symbol-global.jbig2", "bitmap-symbol-refine.jbig2",
        "bitmap-symbol-symbolrefineone.jbig2", "bitmap-symbol-symhuff-texthuff.jbig2",
        "bitmap-symbol-symhuffcustom-texthuffcustom.jbig2", "bitmap-symbol-textbottomleft.jbig2",
        "bitmap-symbol-texthuffrefine.jbig2", "bitmap-symbol-textrefine.jbig2",
        "bitmap-symbol-texttranspose.jbig2"}) {
    SCOPED_TRACE(name);
    std::vector<int32_t> results;
    const std::vector<Picture> pages = DecodeFile(dir + name, &results);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(Differences(pages[0], truth), 0u);
    // jbig2dec 0.19 gets some refinement files wrong; where it agrees with
    // the bitmap it must agree with us too.
    Picture other;
    if (haveJbig2dec && DecodeWithJbig2dec(dir + name, &other) && other == truth) {
      EXPECT_TRUE(pages[0] == other);
    }
  }
}

TEST(JBig2SymbolFixtures, AnnexHPagesAndSymbols) {
  OMBREL_REQUIRE_FIXTURE("jbig2/annex-h.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  DJbig2Codec codec;
  std::vector<int32_t> results;
  const std::vector<Picture> pages = DecodePages(file, &results, &codec);
  ASSERT_EQ(pages.size(), 3u);
  for (int32_t r : results) EXPECT_EQ(r, 0);
  ASSERT_EQ(pages[0].width, 64u);
  ASSERT_EQ(pages[0].height, 56u);
  EXPECT_TRUE(pages[0] == pages[1]);
  ASSERT_EQ(pages[2].width, 37u);
  ASSERT_EQ(pages[2].height, 8u);
  EXPECT_TRUE(pages[2] == Crop(pages[1], 4, 1, 37, 8));
  Picture first;
  if (ombrel_test::HaveOracle("jbig2dec") && DecodeWithJbig2dec(path, &first)) {
    EXPECT_TRUE(first == pages[0]);
  }

  // The symbol images of the example are among the dictionaries' exports.
  std::vector<Picture> exported;
  const DJBig2Context* context = codec.GetContext();
  for (size_t i = 0; i < context->segments.size(); ++i) {
    if (context->segments[i]->type != kJBig2SymbolDictionary) continue;
    const auto* dict = static_cast<const DJBig2SymbolDictionary*>(context->segments[i]);
    EXPECT_EQ(dict->exportedCount, dict->exported.size());
    for (size_t j = 0; j < dict->exported.size(); ++j)
      exported.push_back(FromImage(*dict->exported[j]));
  }
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  for (const char* name : {"annex-h-a.png", "annex-h-c.png", "annex-h-p.png"}) {
    SCOPED_TRACE(name);
    Picture symbol;
    ASSERT_TRUE(ReadWithPillow(dir + name, &symbol));
    EXPECT_NE(std::find(exported.begin(), exported.end(), symbol), exported.end());
  }
}

TEST(JBig2SymbolFixtures, TextPageFromSymbolsDecodesToThePng) {
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page-symbols.jb2", path);
  Picture truth;
  ASSERT_TRUE(ReadWithPillow(ombrel_test::FixturesDir() + "/jbig2/text-page.png", &truth));
  std::vector<int32_t> results;
  const std::vector<Picture> pages = DecodeFile(path, &results);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(Differences(pages[0], truth), 0u);
}

TEST(JBig2SymbolFixtures, CutFilesFailOrDecodeWithoutHarm) {
  // Every prefix length of a symbol file through the decoder: no crash, no
  // leak, no endless loop (the sanitizer build checks the reads).
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-symbol-textrefine.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  for (size_t cut = 13; cut < file.size(); cut += 1 + cut / 16) {
    Bytes prefix(file.begin(), file.begin() + cut);
    DJbig2Codec codec;
    std::vector<int32_t> results;
    DecodePages(prefix, &results, &codec);
  }
}

TEST(JBig2SymbolFixtures, DamagedSymbolFilesNeverHarm) {
  // Bytes of dictionaries and text regions changed at random: decoding may
  // fail or draw garbage, but must stay inside its buffers and its budgets
  // (a small pixel ceiling keeps damaged sizes cheap).
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-symbol.jbig2", first);
  const uint64_t ceiling = JBig2PixelCeiling();
  SetJBig2PixelCeiling(uint64_t{1} << 20);
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  uint32_t seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const char* name :
       {"bitmap-symbol.jbig2", "bitmap-symbol-refine.jbig2", "bitmap-symbol-texthuffrefine.jbig2",
        "bitmap-symbol-symhuffcustom-texthuffcustom.jbig2", "bitmap-symbol-context-reuse.jbig2"}) {
    Bytes file;
    ASSERT_TRUE(ombrel_test::ReadFile(dir + name, &file));
    for (int round = 0; round < 200; ++round) {
      Bytes damaged = file;
      // Past the file header and the page information segment.
      const size_t from = 13 + 30;
      for (uint32_t n = 1 + next() % 4; n-- > 0;)
        damaged[from + next() % (damaged.size() - from)] ^= uint8_t(1 + next() % 255);
      DJbig2Codec codec;
      std::vector<int32_t> results;
      DecodePages(damaged, &results, &codec);
    }
  }
  SetJBig2PixelCeiling(ceiling);
}

TEST(JBig2SymbolFixtures, EveryAllocationFailureIsSurvived) {
  // Arithmetic refinement/aggregate and Huffman custom-table files, failing
  // each allocation in turn: no crash, no leak (checked after every test).
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-symbol-refine.jbig2", first);
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  for (const char* name :
       {"bitmap-symbol-refine.jbig2", "bitmap-symbol-symhuffcustom-texthuffcustom.jbig2"}) {
    SCOPED_TRACE(name);
    Bytes file;
    ASSERT_TRUE(ombrel_test::ReadFile(dir + name, &file));
    for (int64_t n = 1;; ++n) {
      morvane::FailNthAllocation(n);
      {
        DJbig2Codec codec;
        std::vector<int32_t> results;
        DecodePages(file, &results, &codec);
      }
      const bool fired = morvane::AllocationFailureFired();
      morvane::FailNthAllocation(0);
      if (!fired) break;
      ASSERT_LT(n, 100000);
    }
  }
}
