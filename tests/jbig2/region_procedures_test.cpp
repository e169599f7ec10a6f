// The arithmetic decoder and the generic region procedures, tested directly:
// the T.88 Annex H.2 test sequence, the fast generic path against its plain
// twin, and MMR regions against pixels decoded by Pillow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jbig2/coding/mq_decoder.h"
#include "jbig2/coding/mq_decoder_inline.h"
#include "jbig2/decode/generic_paths.h"
#include "jbig2/decode/generic_procedure.h"
#include "jbig2/decode/refinement_paths.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"
#include "test_support.h"

using ombrel::jbig2::ArithDecoder;
using ombrel::jbig2::GenericParams;

namespace {

// T.88 H.2: 30 coded bytes and the 32 bytes of decisions they hold, all
// decoded with one context.
const uint8_t kH2Coded[] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                            0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                            0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};
const uint8_t kH2Decisions[] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                                0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                                0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};

TEST(JBig2ArithDecoder, AnnexH2TestSequence) {
  ArithDecoder decoder;
  decoder.Init(kH2Coded, sizeof kH2Coded);
  // The trace of Table H.1 after INITDEC.
  EXPECT_EQ(decoder.a, 0x8000u);
  EXPECT_EQ(decoder.c, 0x42638000u);
  EXPECT_EQ(decoder.ct, 1);
  uint8_t cx = 0;
  for (size_t i = 0; i < sizeof kH2Decisions; ++i) {
    uint32_t byte = 0;
    for (int b = 0; b < 8; ++b) byte = (byte << 1) | static_cast<uint32_t>(decoder.DecodeBit(&cx));
    EXPECT_EQ(byte, kH2Decisions[i]) << "byte " << i;
  }
  // The final 0xFF 0xAC is a marker: the decoder never moves past the 0xFF.
  EXPECT_LE(decoder.position, sizeof kH2Coded - 2);
}

TEST(JBig2ArithDecoder, ReadsOnesPastTheEnd) {
  // A stream cut anywhere decodes the same as the stream with 0xFF bytes
  // appended (T.88 E.3.4), and never reads outside the given bytes.
  for (size_t cut = 0; cut <= sizeof kH2Coded; ++cut) {
    std::vector<uint8_t> cutData(kH2Coded, kH2Coded + cut);
    std::vector<uint8_t> padded(cutData);
    padded.resize(cut + 64, 0xFF);
    ArithDecoder a, b;
    a.Init(cutData.data(), cutData.size());
    b.Init(padded.data(), padded.size());
    uint8_t cxa = 0, cxb = 0;
    for (int i = 0; i < 400; ++i) ASSERT_EQ(a.DecodeBit(&cxa), b.DecodeBit(&cxb)) << cut << " " << i;
  }
}

TEST(JBig2ArithDecoder, RegisterFormMatchesTheDecoder) {
  // The region decoders' form of the decoder (state in locals, a byte
  // pointer, the Qe steps table) against ArithDecoder::DecodeBit, decision by
  // decision, on data with 0xFF bytes, markers and cut ends, with contexts
  // that drift through every Qe state.
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> coded(rng() % 3 == 0 ? rng() % 6 : 1 + rng() % 400);
    for (auto& b : coded) {
      const uint32_t r = rng() % 16;
      b = static_cast<uint8_t>(r < 2 ? 0xFF : r == 2 ? 0x80 + rng() % 0x20 : rng());
    }
    const uint8_t* data = coded.empty() ? nullptr : coded.data();
    ArithDecoder plain;
    plain.Init(data, coded.size());
    ArithDecoder fast = plain;
    ombrel::jbig2::ArithLocal local(fast);
    uint8_t plainCx[8] = {}, fastCx[8] = {};
    for (int i = 0; i < 8; ++i) plainCx[i] = fastCx[i] = static_cast<uint8_t>(round & 1 ? rng() : 0);
    for (int i = 0; i < 3000; ++i) {
      const uint32_t k = rng() % (round % 4 == 0 ? 1 : 8);
      const int expected = plain.DecodeBit(&plainCx[k]);
      const uint32_t got = i % 2 ? local.DecodeBit(&fastCx[k]) : local.DecodeBit(&fastCx[k], fastCx[k]);
      ASSERT_EQ(got, static_cast<uint32_t>(expected)) << round << " " << i;
      ASSERT_EQ(fastCx[k], plainCx[k]) << round << " " << i;
      local.Store(&fast);
      ASSERT_EQ(fast.c, plain.c) << round << " " << i;
      ASSERT_EQ(fast.a, plain.a) << round << " " << i;
      ASSERT_EQ(fast.ct, plain.ct) << round << " " << i;
      ASSERT_EQ(fast.position, plain.position) << round << " " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Fast generic path against the plain twin.

struct Decoded {
  int32_t result = 0;
  std::vector<uint8_t> pixels;  // one byte per pixel
  std::vector<uint8_t> contexts;
  ArithDecoder state;
};

Decoded DecodeWith(bool fast, const GenericParams& params, const std::vector<uint8_t>& coded,
                   uint32_t width, uint32_t height) {
  Decoded out;
  DJBig2Image image;
  EXPECT_TRUE(image.Create(width, height));
  // Garbage in the image must not matter: every pixel is written.
  if (image.bits) std::memset(image.bits, 0xA5, size_t{image.stride} * height);
  std::vector<uint8_t> contexts(ombrel::jbig2::GenericContextSize(params.templateId), 0);
  ArithDecoder decoder;
  decoder.Init(coded.data(), coded.size());
  const int32_t result = fast ? ombrel::jbig2::DecodeGenericFast(params, decoder, contexts.data(), &image)
                              : ombrel::jbig2::DecodeGenericPlain(params, decoder, contexts.data(), &image);
  // Short data run out: the twins stop at the same row with the warning.
  EXPECT_TRUE(result == 0 || result == ombrel::kCodecWarning) << result;
  if (result == ombrel::kCodecWarning) EXPECT_TRUE(decoder.Exhausted());
  out.result = result;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) out.pixels.push_back(static_cast<uint8_t>(image.GetPixel(x, y)));
  out.contexts = contexts;
  out.state = decoder;
  return out;
}

void RandomAt(std::mt19937& rng, GenericParams* params) {
  // Anywhere in the field of T.88 Figure 7: above the row, or left on it.
  std::uniform_int_distribution<int> dxAll(-128, 127), dyAbove(-128, -1), dxLeft(-128, -1);
  std::uniform_int_distribution<int> small(-6, 5), pick(0, 3);
  for (int i = 0; i < 4; ++i) {
    int dx, dy;
    switch (pick(rng)) {
      case 0:  // on the current row, near: inside the byte being decoded
        dy = 0;
        dx = -1 - (small(rng) + 6) % 9;
        break;
      case 1:
        dy = 0;
        dx = dxLeft(rng);
        break;
      case 2:  // near the pixel, in the rows just above
        dy = -1 - (small(rng) + 6) % 3;
        dx = small(rng);
        break;
      default:
        dy = dyAbove(rng);
        dx = dxAll(rng);
        break;
    }
    params->at[2 * i] = static_cast<int8_t>(dx);
    params->at[2 * i + 1] = static_cast<int8_t>(dy);
  }
}

TEST(JBig2GenericDecoder, FastPathMatchesPlainTwin) {
  std::mt19937 rng(1234);
  for (uint32_t templateId = 0; templateId < 4; ++templateId) {
    for (int tpgdon = 0; tpgdon < 2; ++tpgdon) {
      for (int atMode = 0; atMode < 2; ++atMode) {
        // Every width up to 70, then wide rows: the fast path works on
        // whole bytes and on the last partial one.
        for (uint32_t step = 1; step <= 90; ++step) {
          const uint32_t width = step <= 70 ? step : 71 + rng() % 300;
          GenericParams params;
          params.templateId = templateId;
          params.tpgdon = tpgdon != 0;
          if (templateId != 0) {
            params.at[0] = templateId <= 1 ? 3 : 2;
            params.at[1] = -1;
          }
          if (atMode) RandomAt(rng, &params);
          const uint32_t height = 1 + rng() % 40;
          // Biased random data, so that rows are neither all noise nor all
          // white, and TPGDON meets both typical and atypical rows; short
          // data runs into the 0xFF past its end, which decodes long white
          // stretches (the fast path's whole-byte step).
          std::vector<uint8_t> coded(rng() % 4 == 0 ? 1 + rng() % 8 : 16 + rng() % 200);
          for (auto& b : coded) b = static_cast<uint8_t>(rng() % 3 ? rng() & 0x7F : rng());
          const Decoded fast = DecodeWith(true, params, coded, width, height);
          const Decoded plain = DecodeWith(false, params, coded, width, height);
          SCOPED_TRACE(testing::Message() << "template " << templateId << " tpgdon " << tpgdon
                                          << " at " << atMode << " width " << width);
          ASSERT_EQ(fast.pixels, plain.pixels);
          EXPECT_EQ(fast.contexts, plain.contexts);
          EXPECT_EQ(fast.state.ct, plain.state.ct);
          EXPECT_EQ(fast.state.c, plain.state.c);
          EXPECT_EQ(fast.state.a, plain.state.a);
          EXPECT_EQ(fast.state.position, plain.state.position);
          EXPECT_EQ(fast.state.fill, plain.state.fill);
          EXPECT_EQ(fast.result, plain.result);
        }
      }
    }
  }
}

// The pattern dictionary's form: AT offsets beyond a byte (A1 = (-HDPW, 0)
// with HDPW up to 255), and the halftone planes' SKIP bitmaps, through the
// fast path and its plain twin.
TEST(JBig2GenericDecoder, FastPathMatchesPlainTwinWithFarAtAndSkip) {
  struct Case {
    uint32_t templateId;
    int32_t a1x;         // A1 on the current row; the other AT pixels nominal
    int skipPercent;     // share of skipped pixels, 0 for none
    bool tpgdon;
  } const cases[] = {
      {0, -16, 0, false},  {0, -255, 0, false}, {0, -33, 0, true},   {1, -200, 0, false},
      {2, -64, 0, false},  {3, -129, 0, true},  {0, -3, 30, false},  {0, -3, 95, true},
      {1, -3, 50, false},  {2, -2, 10, true},   {3, -3, 60, false},  {0, -100, 40, false},
  };
  std::mt19937 rng(4321);
  for (const Case& c : cases) {
    for (int round = 0; round < 12; ++round) {
      const uint32_t width = 1 + rng() % 400, height = 1 + rng() % 30;
      GenericParams params;
      params.templateId = c.templateId;
      params.tpgdon = c.tpgdon;
      int32_t at[8];
      for (int i = 0; i < 8; ++i) at[i] = ombrel::jbig2::kNominalAt[c.templateId][i];
      at[0] = c.a1x;
      at[1] = 0;
      DJBig2Image skip;
      if (c.skipPercent) {
        ASSERT_TRUE(skip.Create(width, height));
        for (uint32_t y = 0; y < height; ++y)
          for (uint32_t x = 0; x < width; ++x)
            skip.SetPixel(x, y, static_cast<int>(rng() % 100) < c.skipPercent ? 1 : 0);
        params.skip = &skip;
      }
      std::vector<uint8_t> coded(16 + rng() % 1500);
      for (auto& b : coded) b = static_cast<uint8_t>(rng() % 3 ? rng() & 0x7F : rng());
      Decoded got[2];
      for (int fast = 0; fast < 2; ++fast) {
        DJBig2Image image;
        ASSERT_TRUE(image.Create(width, height));
        std::memset(image.bits, 0xA5, size_t{image.stride} * height);
        std::vector<uint8_t> contexts(ombrel::jbig2::GenericContextSize(c.templateId), 0);
        ArithDecoder decoder;
        decoder.Init(coded.data(), coded.size());
        const int32_t result =
            fast ? ombrel::jbig2::DecodeGenericFastAt(params, at, decoder, contexts.data(), &image)
                 : ombrel::jbig2::DecodeGenericPlainAt(params, at, decoder, contexts.data(), &image);
        // Data that run out stop both forms at the same row, with a warning.
        ASSERT_TRUE(result == 0 || result == ombrel::kCodecWarning) << result;
        got[fast].result = result;
        for (uint32_t y = 0; y < height; ++y)
          for (uint32_t x = 0; x < width; ++x)
            got[fast].pixels.push_back(static_cast<uint8_t>(image.GetPixel(x, y)));
        got[fast].contexts = contexts;
        got[fast].state = decoder;
      }
      SCOPED_TRACE(testing::Message() << "template " << c.templateId << " A1 " << c.a1x << " skip "
                                      << c.skipPercent << "% width " << width);
      EXPECT_EQ(got[1].result, got[0].result);
      ASSERT_EQ(got[1].pixels, got[0].pixels);
      EXPECT_EQ(got[1].contexts, got[0].contexts);
      EXPECT_EQ(got[1].state.c, got[0].state.c);
      EXPECT_EQ(got[1].state.a, got[0].state.a);
      EXPECT_EQ(got[1].state.position, got[0].state.position);
    }
  }
}

TEST(JBig2GenericDecoder, SkippedPixelsAreWhiteAndNotDecoded) {
  // USESKIP: a skip bitmap of all 1 decodes nothing at all.
  DJBig2Image skip, image;
  ASSERT_TRUE(skip.Create(20, 5));
  ASSERT_TRUE(image.Create(20, 5));
  skip.Fill(1);
  GenericParams params;
  params.skip = &skip;
  std::vector<uint8_t> contexts(65536, 0);
  const uint8_t coded[] = {0x12, 0x34, 0x56};
  ArithDecoder decoder;
  decoder.Init(coded, sizeof coded);
  const ArithDecoder before = decoder;
  ASSERT_EQ(ombrel::jbig2::DecodeGeneric(params, decoder, contexts.data(), &image), 0);
  EXPECT_EQ(decoder.c, before.c);
  EXPECT_EQ(decoder.a, before.a);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 20; ++x) EXPECT_EQ(image.GetPixel(x, y), 0);
}

TEST(JBig2GenericDecoder, RefusesAtPixelsThatReadUndecodedPixels) {
  const int8_t bad[][2] = {{0, 0}, {1, 0}, {-1, 1}, {5, 3}};
  for (const auto& at : bad) {
    for (int fast = 0; fast < 2; ++fast) {
      GenericParams params;
      params.templateId = 1;
      params.at[0] = at[0];
      params.at[1] = at[1];
      DJBig2Image image;
      ASSERT_TRUE(image.Create(8, 8));
      std::vector<uint8_t> contexts(8192, 0);
      const uint8_t coded[] = {0x00};
      ArithDecoder decoder;
      decoder.Init(coded, 1);
      const int32_t result = fast ? ombrel::jbig2::DecodeGenericFast(params, decoder, contexts.data(), &image)
                                  : ombrel::jbig2::DecodeGenericPlain(params, decoder, contexts.data(), &image);
      EXPECT_LT(result, 0) << int(at[0]) << "," << int(at[1]);
    }
  }
}

// ---------------------------------------------------------------------------
// Fast refinement path against the plain twin.

Decoded RefineWith(bool fast, const ombrel::jbig2::RefinementParams& params,
                   const std::vector<uint8_t>& coded, uint32_t width, uint32_t height) {
  Decoded out;
  DJBig2Image image;
  EXPECT_TRUE(image.Create(width, height));
  if (image.bits) std::memset(image.bits, 0x5A, size_t{image.stride} * height);
  std::vector<uint8_t> contexts(ombrel::jbig2::RefinementContextSize(params.templateId), 0);
  ArithDecoder decoder;
  decoder.Init(coded.data(), coded.size());
  const int32_t result =
      fast ? ombrel::jbig2::DecodeRefinementFast(params, decoder, contexts.data(), &image)
           : ombrel::jbig2::DecodeRefinementPlain(params, decoder, contexts.data(), &image);
  // Short data run out: the twins stop at the same row with the warning.
  EXPECT_TRUE(result == 0 || result == ombrel::kCodecWarning) << result;
  if (result == ombrel::kCodecWarning) EXPECT_TRUE(decoder.Exhausted());
  out.result = result;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) out.pixels.push_back(static_cast<uint8_t>(image.GetPixel(x, y)));
  out.contexts = contexts;
  out.state = decoder;
  return out;
}

TEST(JBig2RefinementDecoder, FastPathMatchesPlainTwin) {
  // References of black and white blocks with noise (uniform 3 x 3 areas
  // for TPGRON, and edges), shifted by GRREFERENCEDX/DY near and far, with
  // the AT pixels nominal or anywhere in their fields.
  std::mt19937 rng(4321);
  for (uint32_t templateId = 0; templateId < 2; ++templateId) {
    for (int tpgron = 0; tpgron < 2; ++tpgron) {
      for (int round = 0; round < 150; ++round) {
        const uint32_t width = 1 + (round < 70 ? round : rng() % 200);
        const uint32_t height = 1 + rng() % 30;
        DJBig2Image reference;
        const uint32_t refWidth = 1 + rng() % (width + 20), refHeight = 1 + rng() % (height + 10);
        ASSERT_TRUE(reference.Create(refWidth, refHeight));
        std::memset(reference.bits, rng() % 2 ? 0xFF : 0x00, size_t{reference.stride} * refHeight);
        const uint32_t block = 1 + rng() % 12;
        for (uint32_t y = 0; y < refHeight; ++y)
          for (uint32_t x = 0; x < refWidth; ++x) {
            int v = ((x / block + y / block) & 1) != 0;
            if (rng() % 10 == 0) v ^= 1;
            reference.SetPixel(x, y, v);
          }
        ombrel::jbig2::RefinementParams params;
        params.templateId = templateId;
        params.tpgron = tpgron != 0;
        params.reference = &reference;
        const bool far = rng() % 8 == 0;
        params.dx = far ? static_cast<int32_t>(rng() % 400) - 200 : static_cast<int32_t>(rng() % 11) - 5;
        params.dy = far ? static_cast<int32_t>(rng() % 100) - 50 : static_cast<int32_t>(rng() % 7) - 3;
        if (templateId == 0 && rng() % 2) {
          std::uniform_int_distribution<int> any(-128, 127), above(-128, -1), left(-40, -1);
          if (rng() % 2) {
            params.at[0] = static_cast<int8_t>(left(rng));
            params.at[1] = 0;
          } else {
            params.at[0] = static_cast<int8_t>(rng() % 2 ? any(rng) : static_cast<int>(rng() % 5) - 2);
            params.at[1] = static_cast<int8_t>(rng() % 2 ? above(rng) : -1 - static_cast<int>(rng() % 2));
          }
          params.at[2] = static_cast<int8_t>(rng() % 2 ? any(rng) : static_cast<int>(rng() % 5) - 2);
          params.at[3] = static_cast<int8_t>(rng() % 2 ? any(rng) : static_cast<int>(rng() % 5) - 2);
        }
        std::vector<uint8_t> coded(16 + rng() % 300);
        for (auto& b : coded) b = static_cast<uint8_t>(rng() % 3 ? rng() & 0x7F : rng());
        const Decoded fast = RefineWith(true, params, coded, width, height);
        const Decoded plain = RefineWith(false, params, coded, width, height);
        SCOPED_TRACE(testing::Message() << "template " << templateId << " tpgron " << tpgron << " "
                                        << width << "x" << height << " dx " << params.dx << " dy "
                                        << params.dy << " at " << int(params.at[0]) << ","
                                        << int(params.at[1]) << "," << int(params.at[2]) << ","
                                        << int(params.at[3]));
        ASSERT_EQ(fast.pixels, plain.pixels);
        EXPECT_EQ(fast.contexts, plain.contexts);
        EXPECT_EQ(fast.state.c, plain.state.c);
        EXPECT_EQ(fast.state.a, plain.state.a);
        EXPECT_EQ(fast.state.ct, plain.state.ct);
        EXPECT_EQ(fast.state.position, plain.state.position);
          EXPECT_EQ(fast.state.fill, plain.state.fill);
          EXPECT_EQ(fast.result, plain.result);
      }
    }
  }
}

TEST(JBig2RefinementDecoder, RefusesRa1OnUndecodedPixels) {
  const int8_t bad[][2] = {{0, 0}, {1, 0}, {-1, 1}};
  DJBig2Image reference, image;
  ASSERT_TRUE(reference.Create(8, 8));
  reference.Fill(0);
  for (const auto& at : bad) {
    for (int fast = 0; fast < 2; ++fast) {
      ombrel::jbig2::RefinementParams params;
      params.reference = &reference;
      params.at[0] = at[0];
      params.at[1] = at[1];
      ASSERT_TRUE(image.Create(8, 8));
      std::vector<uint8_t> contexts(8192, 0);
      const uint8_t coded[] = {0x00};
      ArithDecoder decoder;
      decoder.Init(coded, 1);
      const int32_t result =
          fast ? ombrel::jbig2::DecodeRefinementFast(params, decoder, contexts.data(), &image)
               : ombrel::jbig2::DecodeRefinementPlain(params, decoder, contexts.data(), &image);
      EXPECT_LT(result, 0) << int(at[0]) << "," << int(at[1]);
    }
  }
}

// ---------------------------------------------------------------------------
// MMR.

struct TiffStrip {
  std::vector<uint8_t> coded;
  uint32_t width = 0, rows = 0;
  std::vector<uint8_t> black;  // one byte per pixel, 1 = black
};

// The strips of a Group 4 TIFF and their pixels, as Pillow reads them.
std::vector<TiffStrip> ReadG4Strips(const std::string& path) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "w, h = im.size\n"
      "rps = im.tag_v2.get(278, h)\n"
      "px = im.convert('L').load()\n"
      "for i, (o, n) in enumerate(zip(im.tag_v2[273], im.tag_v2[279])):\n"
      "  rows = min(rps, h - i * rps)\n"
      "  print(w, rows, o, n)\n"
      "  print(''.join('1' if px[x, i * rps + y] == 0 else '0' for y in range(rows) for x in range(w)))\n";
  ombrel_test::TempDir dir;
  ombrel_test::WriteFile(dir.Path("s.py"), ombrel_test::ToBytes(script));
  ombrel_test::Bytes out;
  std::vector<TiffStrip> strips;
  if (ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " " + dir.Path("s.py") + " '" + path + "'", {}, &out) != 0)
    return strips;
  ombrel_test::Bytes file;
  if (!ombrel_test::ReadFile(path, &file)) return strips;
  std::istringstream lines(ombrel_test::ToString(out));
  uint32_t w, rows;
  size_t offset, count;
  std::string bits;
  while (lines >> w >> rows >> offset >> count >> bits) {
    TiffStrip strip;
    strip.width = w;
    strip.rows = rows;
    if (offset + count > file.size()) break;
    strip.coded.assign(file.begin() + offset, file.begin() + offset + count);
    for (char c : bits) strip.black.push_back(c == '1');
    strips.push_back(strip);
  }
  return strips;
}

TEST(JBig2MmrDecoder, DecodesGroup4StripsLikePillow) {
  OMBREL_REQUIRE_FIXTURE("ccitt/ccitt4.tiff", path);
  const std::vector<TiffStrip> strips = ReadG4Strips(path);
  ASSERT_EQ(strips.size(), 3u);
  for (const TiffStrip& strip : strips) {
    DJBig2Image image;
    ASSERT_TRUE(image.Create(strip.width, strip.rows));
    size_t consumed = 0;
    ASSERT_EQ(ombrel::jbig2::DecodeGenericMmr(strip.coded.data(), strip.coded.size(), &image, &consumed), 0);
    EXPECT_LE(consumed, strip.coded.size());
    EXPECT_GE(consumed + 4, strip.coded.size());  // at most an EOFB and fill left
    size_t mismatches = 0;
    for (uint32_t y = 0; y < strip.rows; ++y)
      for (uint32_t x = 0; x < strip.width; ++x)
        if (image.GetPixel(x, y) != strip.black[size_t{y} * strip.width + x]) ++mismatches;
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(JBig2MmrDecoder, HostileDataFailsCleanly) {
  // Random bytes and every cut of a real strip: no crash, no read past the
  // data, the consumed count within it, every pixel defined.
  OMBREL_REQUIRE_FIXTURE("ccitt/ccitt4.tiff", path);
  const std::vector<TiffStrip> strips = ReadG4Strips(path);
  ASSERT_FALSE(strips.empty());
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t cut = 0; cut < strips[0].coded.size(); cut += 7)
    inputs.emplace_back(strips[0].coded.begin(), strips[0].coded.begin() + cut);
  std::mt19937 rng(99);
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> noise(1 + rng() % 300);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    inputs.push_back(noise);
  }
  for (const auto& input : inputs) {
    DJBig2Image image;
    ASSERT_TRUE(image.Create(400, 128));
    size_t consumed = 12345;
    const uint8_t* data = input.empty() ? nullptr : input.data();
    const int32_t result = ombrel::jbig2::DecodeGenericMmr(data, input.size(), &image, &consumed);
    EXPECT_LE(consumed, input.size());
    if (result == 0) {
      uint32_t sum = 0;  // reading every pixel: defined memory under the sanitizers
      for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 400; ++x) sum += static_cast<uint32_t>(image.GetPixel(x, y));
      EXPECT_LE(sum, 400u * 128u);
    }
  }
}

}  // namespace
