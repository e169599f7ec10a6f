// The symbol analyzer: components, matching, order, inversion, failures,
// and the work-list growth against the plain sweeping one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder_oracle.h"
#include "jbig2/encode/symbols_analyzer.h"
#include "morvane/morvane.h"
#include "ombrel/jbig2.h"

namespace {

using jbig2_encoder_test::SamePixels;
using ombrel::jbig2::AnalyzeSymbols;
using ombrel::jbig2::ComponentGrowth;

// An image from rows of '.' (white) and '#' (black).
void FromRows(DJBig2Image* image, const std::vector<std::string>& rows) {
  ASSERT_TRUE(image->Create(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size())));
  image->Fill(0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) image->SetPixel(x, y, rows[y][x] == '#');
}

std::vector<std::string> ToRows(const DJBig2Image& image) {
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < image.height; ++y) {
    std::string row;
    for (uint32_t x = 0; x < image.width; ++x) row += image.GetPixel(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The page the analysis stands for: each symbol drawn at its instances,
// OR onto white, or AND onto black when inverted.
void Rebuild(const DJB2_SymbolsAnalyzer& a, uint32_t width, uint32_t height, DJBig2Image* page) {
  ASSERT_TRUE(page->Create(width, height));
  page->Fill(a.inverted ? 1 : 0);
  for (size_t i = 0; i < a.instances.size(); ++i) {
    const DJBig2TextInstance& in = a.instances[i];
    ASSERT_LT(in.symbol, a.symbols.size());
    page->Compose(*a.symbols[in.symbol], int32_t(in.x), int32_t(in.y),
                  a.inverted ? kJBig2ComposeAnd : kJBig2ComposeOr);
  }
}

TEST(SymbolsAnalyzer, SameGlyphTwiceIsOneSymbolAtTwoPlaces) {
  DJBig2Image page;
  FromRows(&page, {".#.....#..",
                   "###...###.",
                   ".#.....#..",
                   ".........."});
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&page), 0);
  EXPECT_FALSE(a.inverted);
  ASSERT_EQ(a.symbolCount, 1u);
  ASSERT_EQ(a.symbols.size(), 1u);
  EXPECT_EQ(ToRows(*a.symbols[0]), (std::vector<std::string>{".#.", "###", ".#."}));
  ASSERT_EQ(a.instances.size(), 2u);
  EXPECT_EQ(a.instances[0].x, 0u);
  EXPECT_EQ(a.instances[0].y, 0u);
  EXPECT_EQ(a.instances[1].x, 6u);
  EXPECT_EQ(a.instances[0].symbol, a.instances[1].symbol);
}

TEST(SymbolsAnalyzer, EqualSizeAndCountButDifferentBitmapsAreTwoSymbols) {
  DJBig2Image page;
  FromRows(&page, {"##..##",
                   "#....#"});
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&page), 0);
  ASSERT_EQ(a.symbolCount, 2u);
  EXPECT_NE(a.instances[0].symbol, a.instances[1].symbol);
  DJBig2Image rebuilt;
  Rebuild(a, page.width, page.height, &rebuilt);
  EXPECT_TRUE(SamePixels(rebuilt, page));
}

TEST(SymbolsAnalyzer, EightConnectivity) {
  struct Case {
    std::vector<std::string> rows;
    size_t components;
  };
  const Case cases[] = {
      {{"#.", ".#"}, 1},          // diagonal neighbours touch
      {{".#", "#."}, 1},          // the other diagonal
      {{"#.#"}, 2},               // one white pixel between
      {{"#..", "..#"}, 2},        // a knight's move apart
      {{"#.#", ".#.", "#.#"}, 1}, // an X
  };
  for (const Case& c : cases) {
    DJBig2Image page;
    FromRows(&page, c.rows);
    DJB2_SymbolsAnalyzer a;
    ASSERT_EQ(a.Analyze(&page), 0);
    EXPECT_EQ(a.instances.size(), c.components) << c.rows[0];
  }
}

TEST(SymbolsAnalyzer, SymbolsByHeightWidthCountInstancesInScanOrder) {
  // Met by the scan in the order A (3 high), B (1 high, 3 wide), C (1 high,
  // 1 wide), D (2 high, 2 wide, 3 pixels), E (2 high, 2 wide, 4 pixels).
  DJBig2Image page;
  FromRows(&page, {"#..###..#.......",
                   "#...............",
                   "#.....##..##....",
                   "......#...##....",
                   "................"});
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&page), 0);
  ASSERT_EQ(a.symbolCount, 5u);
  const std::vector<std::vector<std::string>> expected = {
      {"#"}, {"###"}, {"##", "#."}, {"##", "##"}, {"#", "#", "#"}};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ToRows(*a.symbols[i]), expected[i]) << i;
  ASSERT_EQ(a.instances.size(), 5u);
  const uint32_t want[5][3] = {{0, 0, 4}, {3, 0, 1}, {8, 0, 0}, {6, 2, 2}, {10, 2, 3}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.instances[i].x, want[i][0]) << i;
    EXPECT_EQ(a.instances[i].y, want[i][1]) << i;
    EXPECT_EQ(a.instances[i].symbol, want[i][2]) << i;
  }
}

TEST(SymbolsAnalyzer, InstanceIsTheBoxCornerNotTheFirstPixel) {
  // The scan meets the top pixel at x 3 first; the box starts at x 1.
  DJBig2Image page;
  FromRows(&page, {"...#.",
                   "..#..",
                   ".#..."});
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&page), 0);
  ASSERT_EQ(a.instances.size(), 1u);
  EXPECT_EQ(a.instances[0].x, 1u);
  EXPECT_EQ(a.instances[0].y, 0u);
  EXPECT_EQ(ToRows(*a.symbols[0]), (std::vector<std::string>{"..#", ".#.", "#.."}));
}

TEST(SymbolsAnalyzer, OtherComponentsInsideTheBoxStayOut) {
  // The ring holds a dot of its own: the ring's bitmap has a hole there.
  DJBig2Image page;
  FromRows(&page, {"#####",
                   "#...#",
                   "#.#.#",
                   "#...#",
                   "#####"});
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&page), 0);
  ASSERT_EQ(a.symbolCount, 2u);
  EXPECT_EQ(ToRows(*a.symbols[1]),
            (std::vector<std::string>{"#####", "#...#", "#...#", "#...#", "#####"}));
  DJBig2Image rebuilt;
  Rebuild(a, page.width, page.height, &rebuilt);
  EXPECT_TRUE(SamePixels(rebuilt, page));
}

TEST(SymbolsAnalyzer, MostlyBlackPageIsAnalysedInverted) {
  DJBig2Image page;
  FromRows(&page, {"################",
                   "#.############.#",
                   "#..##########..#",
                   "################",
                   "################",
                   "################"});
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&page), 0);
  EXPECT_TRUE(a.inverted);
  ASSERT_EQ(a.symbolCount, 2u);  // the two white shapes are mirror images
  // Complemented: 0 for the white component, 1 elsewhere in its box. The
  // later of two equal keys goes before the earlier one.
  EXPECT_EQ(ToRows(*a.symbols[0]), (std::vector<std::string>{"#.", ".."}));
  EXPECT_EQ(ToRows(*a.symbols[1]), (std::vector<std::string>{".#", ".."}));
  DJBig2Image rebuilt;
  Rebuild(a, page.width, page.height, &rebuilt);
  EXPECT_TRUE(SamePixels(rebuilt, page));
}

TEST(SymbolsAnalyzer, EmptyPagesGiveNothing) {
  const uint32_t sizes[][2] = {{40, 30}, {1, 1}, {0, 0}, {0, 5}, {7, 0}};
  for (const auto& size : sizes) {
    DJBig2Image page;
    ASSERT_TRUE(page.Create(size[0], size[1]));
    page.Fill(0);
    DJB2_SymbolsAnalyzer a;
    ASSERT_EQ(a.Analyze(&page), 0);
    EXPECT_EQ(a.symbolCount, 0u);
    EXPECT_TRUE(a.symbols.empty());
    EXPECT_TRUE(a.instances.empty());
  }
}

TEST(SymbolsAnalyzer, PaddingBitsAreNotPixels) {
  DJBig2Image page;
  ASSERT_TRUE(page.Create(5, 3));
  std::memset(page.bits, 0x07, size_t{page.stride} * page.height);  // only padding set
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&page), 0);
  EXPECT_FALSE(a.inverted);
  EXPECT_TRUE(a.instances.empty());
}

TEST(SymbolsAnalyzer, TooLargeAPageIsRefusedBeforeAnyAllocation) {
  // (65536 + 2) x (32766 + 2) cells pass 0x7FFFFFFF; no pixels are needed.
  DJBig2Image page;
  page.width = 65536;
  page.height = 32766;
  DJB2_SymbolsAnalyzer a;
  const int64_t before = morvane::AllocationCount();
  EXPECT_EQ(a.Analyze(&page), int32_t(0x820503EA));
  EXPECT_EQ(morvane::AllocationCount(), before);
  page.width = page.height = 0;
}

TEST(SymbolsAnalyzer, EveryAllocationFailureIsReportedAndReleased) {
  DJBig2Image page;
  FromRows(&page, {"#.#..###", ".#...#.#", "#.#..###", "........", "##.#.#.#"});
  for (int64_t n = 1;; ++n) {
    DJB2_SymbolsAnalyzer a;
    morvane::FailNthAllocation(n);
    const int32_t result = a.Analyze(&page);
    const bool fired = morvane::AllocationFailureFired();
    morvane::FailNthAllocation(0);
    if (!fired) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_EQ(result, int32_t(0x820503E8)) << n;
    EXPECT_TRUE(a.symbols.empty());
    EXPECT_TRUE(a.instances.empty());
  }
}

TEST(SymbolsAnalyzer, AnalyzingAgainReplacesTheResults) {
  DJBig2Image one, two;
  FromRows(&one, {"#.#"});
  FromRows(&two, {"###"});
  DJB2_SymbolsAnalyzer a;
  ASSERT_EQ(a.Analyze(&one), 0);
  ASSERT_EQ(a.Analyze(&two), 0);
  EXPECT_EQ(a.symbolCount, 1u);
  EXPECT_EQ(a.instances.size(), 1u);
}

TEST(SymbolsAnalyzer, InsertPositionAnswersAnEqualKeyAtOnce) {
  // Keys 1 2 2 2 3: the search meets an equal key at mid 2 first.
  const int keys[] = {1, 2, 2, 2, 3};
  auto position = [&](int key, size_t n) {
    return ombrel::jbig2::SymbolInsertPosition(n, [&](size_t i) { return key - keys[i]; });
  };
  EXPECT_EQ(position(2, 5), 2u);
  EXPECT_EQ(position(0, 5), 0u);
  EXPECT_EQ(position(4, 5), 5u);
  EXPECT_EQ(position(1, 5), 0u);
  EXPECT_EQ(position(3, 5), 4u);
  EXPECT_EQ(position(2, 1), 1u);
  EXPECT_EQ(position(1, 1), 0u);
  EXPECT_EQ(position(9, 0), 0u);
}

// Random pages of several densities, dense ones analysed inverted: the
// analysis rebuilds the page, and every growth gives the result of the
// plain sweeps.
TEST(SymbolsAnalyzer, EveryGrowthAgreesWithTheSweepsAndRebuildsThePage) {
  for (ComponentGrowth growth :
       {ComponentGrowth::kWorkList, ComponentGrowth::kSpans, ComponentGrowth::kByRuns}) {
    std::mt19937 random(7);
    const int densities[] = {3, 20, 45, 60, 80, 97};
    for (int density : densities) {
      for (int round = 0; round < 3; ++round) {
        const uint32_t width = 1 + random() % 90, height = 1 + random() % 70;
        DJBig2Image page;
        ASSERT_TRUE(page.Create(width, height));
        for (size_t i = 0; i < size_t{page.stride} * height; ++i) page.bits[i] = uint8_t(random());
        for (uint32_t y = 0; y < height; ++y)
          for (uint32_t x = 0; x < width; ++x)
            page.SetPixel(x, y, int(random() % 100) < density);
        DJB2_SymbolsAnalyzer fast, plain;
        ASSERT_EQ(AnalyzeSymbols(&fast, page, growth), 0);
        ASSERT_EQ(AnalyzeSymbols(&plain, page, ComponentGrowth::kSweeps), 0);
        uint64_t black = 0;
        for (uint32_t y = 0; y < height; ++y)
          for (uint32_t x = 0; x < width; ++x) black += page.GetPixel(x, y);
        EXPECT_EQ(fast.inverted, black > (uint64_t{width} + 2) * (height + 2) / 2);
        ASSERT_EQ(fast.symbolCount, plain.symbolCount);
        for (size_t i = 0; i < fast.symbols.size(); ++i)
          ASSERT_EQ(ToRows(*fast.symbols[i]), ToRows(*plain.symbols[i])) << density << " " << i;
        ASSERT_EQ(fast.instances.size(), plain.instances.size());
        for (size_t i = 0; i < fast.instances.size(); ++i) {
          EXPECT_EQ(fast.instances[i].x, plain.instances[i].x);
          EXPECT_EQ(fast.instances[i].y, plain.instances[i].y);
          EXPECT_EQ(fast.instances[i].symbol, plain.instances[i].symbol);
        }
        for (size_t i = 1; i < fast.symbols.size(); ++i) {
          const DJBig2Image& p = *fast.symbols[i - 1];
          const DJBig2Image& q = *fast.symbols[i];
          EXPECT_TRUE(p.height < q.height || (p.height == q.height && p.width <= q.width));
        }
        DJBig2Image rebuilt;
        Rebuild(fast, width, height, &rebuilt);
        EXPECT_TRUE(SamePixels(rebuilt, page)) << density;
      }
    }
  }
}

}  // namespace
