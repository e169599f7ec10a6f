// Symbol coding of pages: the integer coder's decisions, the bytes of the
// dictionary and text region segments, and whole files decoded by jbig2dec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "encoder_oracle.h"
#include "jbig2/coding/int_encoder_bits.h"
#include "jbig2/encode/symbol_encoder.h"
#include "jbig2/encode/symbols_to_segments.h"
#include "ombrel/jbig2.h"
#include "test_support.h"

namespace {

using jbig2_encoder_test::Bytes;
using jbig2_encoder_test::PageKind;

// Records (context index, bit) for every decision.
struct RecordingCoder {
  uint8_t* base;
  std::vector<std::pair<int, int>> decisions;
  void Encode(int bit, uint8_t* cx) { decisions.push_back({int(cx - base), bit}); }
};

std::vector<std::pair<int, int>> Decisions(int sign, uint32_t magnitude) {
  uint8_t contexts[512] = {};
  RecordingCoder coder{contexts, {}};
  ombrel::jbig2::EncodeIntegerBits(coder, contexts, sign, magnitude);
  return coder.decisions;
}

// The bits of a string of '0'/'1' with their contexts, PREV starting at 1
// and growing by each bit (no more than eight bits, so no saturation).
std::vector<std::pair<int, int>> Expected(const std::string& bits) {
  std::vector<std::pair<int, int>> out;
  int prev = 1;
  for (char c : bits) {
    const int bit = c - '0';
    out.push_back({prev, bit});
    prev = (prev << 1) | bit;
  }
  return out;
}

TEST(SymbolEncoderIntegers, DecisionsFollowTableA1) {
  struct Case {
    int sign;
    uint32_t magnitude;
    const char* bits;  // sign, prefix and value bits of Table A.1
  };
  const Case cases[] = {
      {0, 0, "0000"},       {0, 3, "0011"},          {1, 1, "1001"},
      {1, 3, "1011"},       {0, 4, "0100000"},
      {0, 12, "0101000"},  // the IADW example of T.88 A.2
      {0, 19, "0101111"},   {1, 19, "1101111"},      {1, 0, "1000"},  // out-of-band
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decisions(c.sign, c.magnitude), Expected(c.bits)) << c.magnitude;
}

TEST(SymbolEncoderIntegers, LongerValuesKeepNineBitsOfContext) {
  struct Case {
    uint32_t magnitude;
    const char* prefix;
    int valueBits;
    uint32_t offset;
  };
  const Case cases[] = {{20, "0110", 6, 20},       {83, "0110", 6, 20},
                        {84, "01110", 8, 84},     {339, "01110", 8, 84},
                        {340, "011110", 12, 340}, {4435, "011110", 12, 340},
                        {4436, "011111", 32, 4436}, {0x80000000u, "011111", 32, 4436}};
  for (const Case& c : cases) {
    std::string bits = c.prefix;
    for (int i = c.valueBits - 1; i >= 0; --i) bits += char('0' + (((c.magnitude - c.offset) >> i) & 1));
    const auto got = Decisions(0, c.magnitude);
    ASSERT_EQ(got.size(), bits.size()) << c.magnitude;
    // PREV: a leading 1 and the bits so far, then the leading bit kept at
    // 256 with the eight newest bits below it.
    uint32_t history = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
      const int want = i < 8 ? int((1u << i) | history) : int(256 | (history & 255));
      EXPECT_EQ(got[i].first, want) << c.magnitude << " bit " << i;
      EXPECT_EQ(got[i].second, bits[i] - '0');
      history = (history << 1) | uint32_t(bits[i] - '0');
    }
  }
}

// ---------------------------------------------------------------------------
// Whole files, assembled here from the two segments so that the coding can
// be checked on its own.

void PutHeader(Bytes* out, uint32_t number, uint8_t type, const std::vector<uint32_t>& referred,
               uint32_t length) {
  jbig2_encoder_test::PutU32(out, number);
  out->push_back(type);
  out->push_back(uint8_t(referred.size() << 5));
  for (uint32_t r : referred) out->push_back(uint8_t(r));
  out->push_back(1);  // page
  jbig2_encoder_test::PutU32(out, length);
}

struct Coded {
  Bytes dictionary;
  Bytes region;
  bool inverted = false;
  uint32_t symbols = 0;
  uint32_t instances = 0;
};

// The two segments' data for a page.
void CodePage(DJBig2Image* page, Coded* coded) {
  DJBig2SymbolDictionary* dictionary = new DJBig2SymbolDictionary;
  DJBig2TextRegion* region = new DJBig2TextRegion;
  ASSERT_EQ(ombrel::jbig2::AnalyzeIntoSegments(page, dictionary, region), 0);
  coded->inverted = region->defaultPixel == 1;
  coded->symbols = dictionary->newCount;
  coded->instances = region->instanceCount;
  EXPECT_EQ(dictionary->Write(nullptr), 0);
  EXPECT_EQ(region->Write(nullptr), 0);
  coded->dictionary.assign(dictionary->data.data(), dictionary->data.data() + dictionary->data.size());
  coded->region.assign(region->data.data(), region->data.data() + region->data.size());
  // The images are freed here, whatever the dictionary's destructor does.
  for (size_t i = 0; i < dictionary->symbols.size(); ++i) delete dictionary->symbols[i];
  dictionary->symbols.Clear();
  delete region;
  delete dictionary;
}

Bytes AssembleFile(const DJBig2Image& page, const Coded& coded) {
  Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
  PutHeader(&file, 1, 48, {}, 19);
  jbig2_encoder_test::PutU32(&file, page.width);
  jbig2_encoder_test::PutU32(&file, page.height);
  jbig2_encoder_test::PutU32(&file, 0);
  jbig2_encoder_test::PutU32(&file, 0);
  file.push_back(0x01);
  file.push_back(0);
  file.push_back(0);
  PutHeader(&file, 2, 0, {}, uint32_t(coded.dictionary.size()));
  file.insert(file.end(), coded.dictionary.begin(), coded.dictionary.end());
  PutHeader(&file, 3, 6, {2}, uint32_t(coded.region.size()));
  file.insert(file.end(), coded.region.begin(), coded.region.end());
  PutHeader(&file, 4, 51, {}, 0);
  file.back() = 0;  // page association 0 for the end of file
  file[file.size() - 5] = 0;
  return file;
}

void ExpectJbig2decRestores(DJBig2Image* page, Coded* coded) {
  CodePage(page, coded);
  DJBig2Image decoded;
  std::string why;
  ASSERT_TRUE(jbig2_encoder_test::DecodeWithJbig2dec(AssembleFile(*page, *coded), &decoded, &why))
      << why;
  EXPECT_TRUE(jbig2_encoder_test::SamePixels(decoded, *page));
}

TEST(SymbolEncoderSegments, EmptyPageBytes) {
  DJBig2Image page;
  ASSERT_TRUE(page.Create(33, 17));
  page.Fill(0);
  Coded coded;
  CodePage(&page, &coded);
  // Flags 0, the four AT pixels, no symbols exported, no new ones.
  const Bytes dictionaryHead = {0x00, 0x00, 0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE,
                                0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_GT(coded.dictionary.size(), dictionaryHead.size());
  EXPECT_EQ(Bytes(coded.dictionary.begin(), coded.dictionary.begin() + 18), dictionaryHead);
  // Region 33 x 17 at (0, 0), OR; flags 0x0010 (top left); no instances.
  const Bytes regionHead = {0, 0, 0, 33, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0x00, 0x10, 0, 0, 0, 0};
  ASSERT_GT(coded.region.size(), regionHead.size());
  EXPECT_EQ(Bytes(coded.region.begin(), coded.region.begin() + 23), regionHead);
  // Each arithmetic stream ends with the marker.
  EXPECT_EQ(coded.dictionary[coded.dictionary.size() - 2], 0xFF);
  EXPECT_EQ(coded.dictionary.back(), 0xAC);
  EXPECT_EQ(coded.region.back(), 0xAC);
}

TEST(SymbolEncoderSegments, InvertedPageRegionUsesDefaultPixelOneAndAnd) {
  DJBig2Image page;
  jbig2_encoder_test::MakePage(PageKind::kMostlyBlack, 64, 40, 3, &page);
  Coded coded;
  CodePage(&page, &coded);
  EXPECT_TRUE(coded.inverted);
  // Flags: top left (0x10), AND (1 << 7), default pixel 1 (1 << 9).
  EXPECT_EQ(coded.region[17], 0x02);
  EXPECT_EQ(coded.region[18], 0x90);
}

TEST(SymbolEncoderSegments, Jbig2decRestoresPages) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  struct Case {
    PageKind kind;
    uint32_t width, height;
  };
  const Case cases[] = {{PageKind::kAllWhite, 200, 100}, {PageKind::kShapes, 300, 200},
                        {PageKind::kMostlyBlack, 257, 131}, {PageKind::kDithered, 320, 240},
                        {PageKind::kNoise, 97, 61}};
  for (const Case& c : cases) {
    DJBig2Image page;
    jbig2_encoder_test::MakePage(c.kind, c.width, c.height, 11, &page);
    Coded coded;
    ExpectJbig2decRestores(&page, &coded);
    EXPECT_EQ(coded.inverted, c.kind == PageKind::kMostlyBlack) << int(c.kind);
  }
}

TEST(SymbolEncoderSegments, SingleComponentAndSparseDots) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  DJBig2Image page;
  ASSERT_TRUE(page.Create(50, 30));
  page.Fill(0);
  page.SetPixel(10, 20, 1);
  page.SetPixel(11, 21, 1);
  Coded coded;
  ExpectJbig2decRestores(&page, &coded);  // SBSYMCODELEN 0
  EXPECT_EQ(coded.symbols, 1u);
  EXPECT_EQ(coded.instances, 1u);

  DJBig2Image dots;
  ASSERT_TRUE(dots.Create(640, 480));
  dots.Fill(0);
  uint32_t seed = 5;
  for (int i = 0; i < 900; ++i) {
    seed = seed * 1664525u + 1013904223u;
    dots.SetPixel((seed >> 8) % 640, (seed >> 20) % 480, 1);
  }
  ExpectJbig2decRestores(&dots, &coded);
}

TEST(SymbolEncoderSegments, TextPageFixture) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page.png", path);
  DJBig2Image page;
  ASSERT_TRUE(jbig2_encoder_test::LoadPng(path, &page));
  Coded coded;
  ExpectJbig2decRestores(&page, &coded);
  const size_t total = 11 + 19 + 11 + coded.dictionary.size() + 12 + coded.region.size();
  RecordProperty("symbol_bytes", int(total));
  std::printf("text page: %u symbols, %u instances, %zu + %zu bytes\n", coded.symbols,
              coded.instances, coded.dictionary.size(), coded.region.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the codec (page coding mode 2) and the streaming encoder's call.

namespace {

// Frees the dictionaries' images before the codec goes, whatever the
// dictionary's destructor does.
void DropSymbolImages(DJbig2Codec* codec) {
  DJBig2Context* context = codec->GetContext();
  for (size_t i = 0; context && i < context->segments.size(); ++i) {
    if (context->segments[i]->type != kJBig2SymbolDictionary) continue;
    auto* dictionary = static_cast<DJBig2SymbolDictionary*>(context->segments[i]);
    for (size_t k = 0; k < dictionary->symbols.size(); ++k) delete dictionary->symbols[k];
    dictionary->symbols.Clear();
  }
}

Bytes CodecFile(DJBig2Image* page, std::vector<uint8_t>* types) {
  DJbig2Codec* codec = new DJbig2Codec;
  codec->InitEncoder(0x20);
  EXPECT_EQ(codec->AddPage(page), 0);
  ombrel_test::MemoryStream out;
  EXPECT_EQ(codec->Encode(&out, 0x7000), 0);
  DropSymbolImages(codec);
  delete codec;
  // The segments as the file holds them, read back.
  const Bytes file = out.Contents();
  DJbig2Codec reader;
  reader.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  EXPECT_GE(reader.PumpData(file.data(), static_cast<uint32_t>(file.size())), 0);
  for (size_t i = 0; reader.GetContext() && i < reader.GetContext()->segments.size(); ++i)
    types->push_back(reader.GetContext()->segments[i]->type);
  return file;
}

TEST(SymbolEncoderCodec, Jbig2decRestoresModeTwoFiles) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  struct Case {
    PageKind kind;
    uint32_t width, height;
  };
  const Case cases[] = {{PageKind::kAllWhite, 120, 80}, {PageKind::kShapes, 400, 300},
                        {PageKind::kMostlyBlack, 300, 200}, {PageKind::kDithered, 640, 480},
                        {PageKind::kNoise, 200, 150}};
  for (const Case& c : cases) {
    DJBig2Image page;
    jbig2_encoder_test::MakePage(c.kind, c.width, c.height, 23, &page);
    std::vector<uint8_t> types;
    const Bytes file = CodecFile(&page, &types);
    EXPECT_EQ(types, (std::vector<uint8_t>{48, 0, 6, 51})) << int(c.kind);
    DJBig2Image decoded;
    std::string why;
    ASSERT_TRUE(jbig2_encoder_test::DecodeWithJbig2dec(file, &decoded, &why)) << why;
    EXPECT_TRUE(jbig2_encoder_test::SamePixels(decoded, page)) << int(c.kind);
  }
}

TEST(SymbolEncoderCodec, TextPageFixtureSize) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page.png", path);
  DJBig2Image page;
  ASSERT_TRUE(jbig2_encoder_test::LoadPng(path, &page));
  std::vector<uint8_t> types;
  const Bytes file = CodecFile(&page, &types);
  DJBig2Image decoded;
  std::string why;
  ASSERT_TRUE(jbig2_encoder_test::DecodeWithJbig2dec(file, &decoded, &why)) << why;
  EXPECT_TRUE(jbig2_encoder_test::SamePixels(decoded, page));
  RecordProperty("file_bytes", int(file.size()));
  std::printf("text page, mode 2 file: %zu bytes\n", file.size());
}

TEST(SymbolEncoderCodec, StreamingSegmentsDecode) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  DJBig2Image page;
  jbig2_encoder_test::MakePage(PageKind::kShapes, 300, 120, 9, &page);
  DJBig2Bytes segments;
  ASSERT_EQ(ombrel::jbig2::EncodeSymbolSegments(&page, 2, 3, 1, &segments), 0);
  Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
  PutHeader(&file, 1, 48, {}, 19);
  jbig2_encoder_test::PutU32(&file, page.width);
  jbig2_encoder_test::PutU32(&file, page.height);
  jbig2_encoder_test::PutU32(&file, 0);
  jbig2_encoder_test::PutU32(&file, 0);
  file.insert(file.end(), {0x01, 0, 0});
  file.insert(file.end(), segments.data(), segments.data() + segments.size());
  // Segment 2 (type 0, page 1), then segment 3 (type 6) referring to 2.
  EXPECT_EQ(Bytes(segments.data(), segments.data() + 6), (Bytes{0, 0, 0, 2, 0x00, 0x00}));
  DJBig2Image decoded;
  std::string why;
  ASSERT_TRUE(jbig2_encoder_test::DecodeWithJbig2dec(file, &decoded, &why)) << why;
  EXPECT_TRUE(jbig2_encoder_test::SamePixels(decoded, page));
}

TEST(SymbolEncoderCodec, StreamingSegmentsFailWithoutAppending) {
  DJBig2Image page;
  page.width = 65536;
  page.height = 32766;  // too large to label
  DJBig2Bytes segments;
  EXPECT_LT(ombrel::jbig2::EncodeSymbolSegments(&page, 2, 3, 1, &segments), 0);
  EXPECT_TRUE(segments.empty());
  page.width = page.height = 0;
}

}  // namespace
