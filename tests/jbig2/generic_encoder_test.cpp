// The generic region encoder: its context bit order against the pseudo-pixel
// figures of T.88, the windowed fast path against the plain twin, and
// jbig2dec decoding hand-assembled files of every template, with TPGDON,
// with moved AT pixels and with MMR; the refinement coder's fast path
// against its plain twin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder_oracle.h"
#include "jbig2/encode/generic_paths.h"
#include "jbig2/encode/generic_procedure.h"
#include "jbig2/encode/refinement_procedure.h"
#include "ombrel/jbig2.h"

using namespace jbig2_encoder_test;
using ombrel::jbig2::GenericEncodeParams;
using ombrel::jbig2::MQEncoder;

namespace {

GenericEncodeParams Params(uint32_t templateId, bool tpgdon) {
  static const int8_t nominal[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};
  GenericEncodeParams params;
  params.templateId = templateId;
  params.tpgdon = tpgdon;
  std::memcpy(params.at, nominal[templateId], 8);
  return params;
}

// Coded bytes of a region (after a fresh context array) and the contexts.
struct Coded {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> contexts;
};

template <typename Encode>
Coded CodeRegion(const GenericEncodeParams& params, const DJBig2Image& image, Encode encode) {
  Coded coded;
  coded.contexts.assign(ombrel::jbig2::GenericEncodeContextSize(params.templateId), 0);
  DJBig2Bytes out;
  MQEncoder encoder;
  encoder.Init(&out);
  encode(params, image, encoder, coded.contexts.data());
  EXPECT_TRUE(encoder.Flush());
  coded.bytes.assign(out.data(), out.data() + out.size());
  return coded;
}

TEST(JBig2GenericEncoder, ContextSizes) {
  EXPECT_EQ(ombrel::jbig2::GenericEncodeContextSize(0), 65536u);
  EXPECT_EQ(ombrel::jbig2::GenericEncodeContextSize(1), 8192u);
  EXPECT_EQ(ombrel::jbig2::GenericEncodeContextSize(2), 1024u);
  EXPECT_EQ(ombrel::jbig2::GenericEncodeContextSize(3), 1024u);
}

TEST(JBig2GenericEncoder, ContextOrderReproducesThePseudoPixelFigures) {
  // T.88 Figures 8-11 draw the template around the pixel with the bits whose
  // context is the SLTP context; drawn into an image, they must give it.
  struct Figure {
    uint32_t templateId;
    const char* rows[3];  // rows y-2, y-1, y; first character at x + offset
    int offsets[3];
    uint32_t context;
  };
  const Figure figures[] = {
      {0, {"10011", "0110010", "0101"}, {-2, -3, -4}, 0x9B25},
      {1, {"0011", "110010", "101"}, {-1, -2, -3}, 0x0795},
      {2, {"001", "11001", "01"}, {-1, -2, -2}, 0x00E5},
      {3, {"", "011001", "0101"}, {0, -3, -4}, 0x0195},
  };
  for (const Figure& figure : figures) {
    DJBig2Image image;
    ASSERT_TRUE(image.Create(16, 8));
    image.Fill(0);
    const int x = 8, y = 4;
    for (int row = 0; row < 3; ++row)
      for (int i = 0; figure.rows[row][i]; ++i)
        image.SetPixel(x + figure.offsets[row] + i, y - 2 + row, figure.rows[row][i] == '1');
    EXPECT_EQ(ombrel::jbig2::GenericContextPlain(Params(figure.templateId, false), image, x, y),
              figure.context)
        << "template " << figure.templateId;
  }
}

TEST(JBig2GenericEncoder, FastPathMatchesThePlainTwin) {
  const uint32_t widths[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 257};
  uint32_t seed = 7;
  for (uint32_t templateId = 0; templateId < 4; ++templateId) {
    for (bool tpgdon : {false, true}) {
      for (uint32_t width : widths) {
        for (PageKind kind : {PageKind::kNoise, PageKind::kShapes, PageKind::kMostlyBlack}) {
          DJBig2Image image;
          MakePage(kind, width, 23, seed++, &image);
          // Repeated rows, so that TPGDON has typical rows to skip.
          for (uint32_t y = 5; y < 12; ++y) std::memcpy(image.Row(y), image.Row(4), image.stride);
          const GenericEncodeParams params = Params(templateId, tpgdon);
          ASSERT_TRUE(ombrel::jbig2::GenericAtIsNominal(params));
          const Coded fast = CodeRegion(params, image, ombrel::jbig2::EncodeGeneric);
          const Coded plain = CodeRegion(params, image, ombrel::jbig2::EncodeGenericPlain);
          ASSERT_EQ(fast.bytes, plain.bytes)
              << "template " << templateId << " tpgdon " << tpgdon << " width " << width;
          ASSERT_EQ(fast.contexts, plain.contexts);
        }
      }
    }
  }
}

TEST(JBig2GenericEncoder, FastPathMatchesThePlainTwinOnSparsePages) {
  // Mostly white pages: white stretches of every length and alignment, a
  // black pixel at every distance from them in the three rows a context
  // reads, blank rows and a page that is white but for its padding.
  const uint32_t widths[] = {81, 96, 130, 513, 1003};
  uint32_t seed = 31;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (uint32_t templateId = 0; templateId < 4; ++templateId) {
    for (uint32_t width : widths) {
      for (uint32_t density : {0u, 40u, 400u, 4000u}) {
        DJBig2Image image;
        MakePage(PageKind::kAllWhite, width, 37, seed++, &image);
        if (density) {
          for (uint32_t y = 0; y < image.height; ++y) {
            if (y % 9 == 4) continue;  // blank rows among the marked ones
            for (uint32_t x = 0; x < width; ++x)
              if (next() % density == 0) image.SetPixel(x, y, 1);
          }
        }
        for (bool tpgdon : {false, true}) {
          const GenericEncodeParams params = Params(templateId, tpgdon);
          const Coded fast = CodeRegion(params, image, ombrel::jbig2::EncodeGeneric);
          const Coded plain = CodeRegion(params, image, ombrel::jbig2::EncodeGenericPlain);
          ASSERT_EQ(fast.bytes, plain.bytes) << "template " << templateId << " width " << width
                                             << " density " << density << " tpgdon " << tpgdon;
          ASSERT_EQ(fast.contexts, plain.contexts);
        }
      }
    }
  }
}

TEST(JBig2GenericEncoder, RowCoderMatchesThePlainTwin) {
  // The streaming encoder's row step, row after row in one stream, against
  // the plain coding of the same region.
  uint32_t seed = 5;
  for (uint32_t width : {1u, 9u, 64u, 300u}) {
    for (PageKind kind : {PageKind::kShapes, PageKind::kDithered, PageKind::kAllWhite}) {
      DJBig2Image image;
      MakePage(kind, width, 19, seed++, &image);
      const GenericEncodeParams params = Params(0, false);
      const Coded rows = CodeRegion(params, image,
                                    [](const GenericEncodeParams&, const DJBig2Image& page,
                                       MQEncoder& encoder, uint8_t* contexts) {
                                      for (uint32_t y = 0; y < page.height; ++y)
                                        ombrel::jbig2::EncodeGenericRowTemplate0(page, y, encoder,
                                                                                 contexts);
                                    });
      const Coded plain = CodeRegion(params, image, ombrel::jbig2::EncodeGenericPlain);
      ASSERT_EQ(rows.bytes, plain.bytes) << "width " << width;
      ASSERT_EQ(rows.contexts, plain.contexts);
    }
  }
}

TEST(JBig2GenericEncoder, SharesOneStreamAcrossBitmaps) {
  // Neither clearing the contexts nor flushing: two bitmaps in one stream
  // code as the two back to back with the contexts carried over.
  DJBig2Image a, b;
  MakePage(PageKind::kShapes, 40, 30, 1, &a);
  MakePage(PageKind::kNoise, 21, 9, 2, &b);
  const GenericEncodeParams params = Params(0, false);
  auto both = [&](auto encode) {
    std::vector<uint8_t> contexts(65536, 0);
    DJBig2Bytes out;
    MQEncoder encoder;
    encoder.Init(&out);
    encode(params, a, encoder, contexts.data());
    encode(params, b, encoder, contexts.data());
    EXPECT_TRUE(encoder.Flush());
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
  };
  EXPECT_EQ(both(ombrel::jbig2::EncodeGeneric), both(ombrel::jbig2::EncodeGenericPlain));
  EXPECT_NE(both(ombrel::jbig2::EncodeGeneric), CodeRegion(params, a, ombrel::jbig2::EncodeGeneric).bytes);
}

// A whole file: header, page information, one immediate generic region with
// the given coding, end of page, end of file.
Bytes RegionFile(const DJBig2Image& image, const GenericEncodeParams& params, bool mmr) {
  Bytes data;
  PutU32(&data, image.width);
  PutU32(&data, image.height);
  PutU32(&data, 0);
  PutU32(&data, 0);
  data.push_back(0);  // OR
  data.push_back(uint8_t((mmr ? 1 : 0) | (params.templateId << 1) | (params.tpgdon ? 8 : 0)));
  DJBig2Bytes coded;
  if (mmr) {
    EXPECT_TRUE(ombrel::jbig2::EncodeGenericMmr(image, &coded));
  } else {
    data.insert(data.end(), params.at, params.at + (params.templateId == 0 ? 8 : 2));
    std::vector<uint8_t> contexts(ombrel::jbig2::GenericEncodeContextSize(params.templateId), 0);
    MQEncoder encoder;
    encoder.Init(&coded);
    ombrel::jbig2::EncodeGeneric(params, image, encoder, contexts.data());
    EXPECT_TRUE(encoder.Flush());
  }
  data.insert(data.end(), coded.data(), coded.data() + coded.size());

  Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
  auto segment = [&file](uint32_t number, uint8_t type, uint8_t page, const Bytes& body) {
    PutU32(&file, number);
    file.push_back(type);
    file.push_back(0);
    file.push_back(page);
    PutU32(&file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
  };
  Bytes info;
  PutU32(&info, image.width);
  PutU32(&info, image.height);
  PutU32(&info, 0);
  PutU32(&info, 0);
  info.push_back(0);
  info.push_back(0);
  info.push_back(0);
  segment(1, 48, 1, info);
  segment(2, 38, 1, data);
  segment(3, 49, 1, {});
  segment(4, 51, 0, {});
  return file;
}

TEST(JBig2GenericEncoder, Jbig2decDecodesEveryTemplateAndCoding) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  struct Case {
    uint32_t templateId;
    bool tpgdon;
    std::vector<int8_t> at;  // empty: nominal
    bool mmr;
  };
  const Case cases[] = {
      {0, false, {}, false}, {0, true, {}, false}, {1, false, {}, false}, {1, true, {}, false},
      {2, false, {}, false}, {2, true, {}, false}, {3, false, {}, false}, {3, true, {}, false},
      {0, true, {-1, -1, -4, 0, 5, -3, -7, -1}, false}, {1, false, {-2, 0}, false},
      {2, true, {4, -2}, false}, {3, false, {-5, -1}, false}, {0, false, {}, true},
  };
  uint32_t seed = 99;
  for (const Case& c : cases) {
    for (PageKind kind : {PageKind::kShapes, PageKind::kDithered, PageKind::kNoise}) {
      DJBig2Image image;
      MakePage(kind, 203, 61, seed++, &image);
      for (uint32_t y = 20; y < 30; ++y) std::memcpy(image.Row(y), image.Row(19), image.stride);
      GenericEncodeParams params = Params(c.templateId, c.tpgdon);
      if (!c.at.empty()) std::memcpy(params.at, c.at.data(), c.at.size());
      DJBig2Image decoded;
      std::string why;
      ASSERT_TRUE(DecodeWithJbig2dec(RegionFile(image, params, c.mmr), &decoded, &why)) << why;
      EXPECT_TRUE(SamePixels(decoded, image))
          << "template " << c.templateId << " tpgdon " << c.tpgdon << " mmr " << c.mmr;
    }
  }
}

TEST(JBig2GenericEncoder, PageCoderStoppedAndResumedGivesTheWholeCoding) {
  // The measuring coder of the symbol mode: stopped at limits of every size
  // and taken up again with larger ones, its bytes are those of one whole
  // coding, and it answers for every limit whether the whole coding fits.
  uint32_t seed = 41;
  for (PageKind kind : {PageKind::kShapes, PageKind::kDithered, PageKind::kAllWhite}) {
    DJBig2Image image;
    MakePage(kind, 301, 97, seed++, &image);
    const Coded whole = CodeRegion(Params(0, false), image, ombrel::jbig2::EncodeGeneric);
    const size_t size = whole.bytes.size();
    const std::vector<std::vector<size_t>> schedules = {
        {size}, {size - 1, size}, {0, 1, size / 3, size / 2, size - 1, size + 5},
        {size / 4, size / 4, SIZE_MAX - 1}};
    for (const std::vector<size_t>& limits : schedules) {
      ombrel::jbig2::GenericPageCoder coder(image);
      for (size_t limit : limits) {
        const bool fits = coder.CodeWithin(limit);
        EXPECT_EQ(fits, size <= limit) << "limit " << limit << " of " << size;
      }
      ASSERT_FALSE(coder.Failed());
      ASSERT_EQ(std::vector<uint8_t>(coder.bytes().data(), coder.bytes().data() + coder.bytes().size()),
                whole.bytes);
      // Done: a smaller limit is answered from the size.
      EXPECT_FALSE(coder.CodeWithin(size - 1));
      EXPECT_TRUE(coder.CodeWithin(size));
    }
  }
}

TEST(JBig2GenericEncoder, RegionFromAPageCoderIsTheRegionWrittenAnew) {
  uint32_t seed = 3;
  DJBig2Image image;
  MakePage(PageKind::kShapes, 130, 45, seed, &image);
  ombrel::jbig2::GenericPageCoder coder(image);
  ASSERT_TRUE(coder.CodeWithin(SIZE_MAX - 1));
  auto setUp = [&image](DJBig2GenericRegion* region) {
    region->bitmap = image.Copy();  // the region's own
    region->regionWidth = image.width;
    region->regionHeight = image.height;
    region->regionX = 4;
    region->regionY = 9;
  };
  DJBig2GenericRegion fresh, coded;
  setUp(&fresh);
  setUp(&coded);
  ASSERT_EQ(fresh.Write(nullptr), 0);
  ASSERT_EQ(ombrel::jbig2::WriteGenericRegionCoded(&coded, nullptr, coder.bytes()), 0);
  EXPECT_EQ(std::vector<uint8_t>(coded.data.data(), coded.data.data() + coded.data.size()),
            std::vector<uint8_t>(fresh.data.data(), fresh.data.data() + fresh.data.size()));
  EXPECT_EQ(coded.dataLength, fresh.dataLength);
  // A region set to anything the coder does not code is refused.
  for (int change = 0; change < 4; ++change) {
    DJBig2GenericRegion other;
    setUp(&other);
    if (change == 0) other.templateId = 1;
    if (change == 1) other.tpgdon = true;
    if (change == 2) other.mmr = true;
    if (change == 3) other.at[0] = 2;
    EXPECT_EQ(ombrel::jbig2::WriteGenericRegionCoded(&other, nullptr, coder.bytes()), -1) << change;
  }
}

TEST(JBig2GenericEncoder, RefinementFastPathMatchesThePlainTwin) {
  // Targets against references of other sizes, placed a pixel or two off
  // every way: the same bytes and contexts as the plain twin.
  uint32_t seed = 13;
  const uint32_t sizes[][4] = {{1, 1, 1, 1}, {12, 16, 11, 15}, {9, 7, 12, 9}, {33, 20, 31, 22}};
  for (const auto& size : sizes)
    for (int32_t dx = -2; dx <= 2; ++dx)
      for (int32_t dy = -2; dy <= 2; ++dy) {
        DJBig2Image target, reference;
        MakePage(PageKind::kShapes, size[0], size[1], seed++, &target);
        MakePage(PageKind::kNoise, size[2], size[3], seed++, &reference);
        std::vector<uint8_t> fastContexts(ombrel::jbig2::kRefinementTemplate1Contexts, 0);
        std::vector<uint8_t> plainContexts(fastContexts);
        DJBig2Bytes fast, plain;
        MQEncoder fastEncoder, plainEncoder;
        fastEncoder.Init(&fast);
        plainEncoder.Init(&plain);
        ombrel::jbig2::EncodeRefinementTemplate1(target, reference, dx, dy, fastEncoder,
                                                 fastContexts.data());
        ombrel::jbig2::EncodeRefinementTemplate1Plain(target, reference, dx, dy, plainEncoder,
                                                      plainContexts.data());
        ASSERT_TRUE(fastEncoder.Flush() && plainEncoder.Flush());
        ASSERT_EQ(std::vector<uint8_t>(fast.data(), fast.data() + fast.size()),
                  std::vector<uint8_t>(plain.data(), plain.data() + plain.size()))
            << size[0] << "x" << size[1] << " at " << dx << "," << dy;
        ASSERT_EQ(fastContexts, plainContexts);
      }
}

TEST(JBig2GenericEncoder, EmptyImagesCodeNothing) {
  DJBig2Image empty;
  ASSERT_TRUE(empty.Create(0, 5));
  DJBig2Bytes out;
  EXPECT_TRUE(ombrel::jbig2::EncodeGenericMmr(empty, &out));
  EXPECT_EQ(out.size(), 0u);
  std::vector<uint8_t> contexts(65536, 0);
  MQEncoder encoder;
  encoder.Init(&out);
  ombrel::jbig2::EncodeGeneric(Params(0, true), empty, encoder, contexts.data());
  EXPECT_EQ(out.size(), 0u);
}

}  // namespace
