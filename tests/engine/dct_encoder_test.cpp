// The row-wise DCT Encoder: the bytes of DCT_EncodeSamples and Encode for
// 8 and 12 bits, grey and RGB, qualities and sizes, in 1-byte and random
// pieces into areas of 1 byte upward; djpeg reads what it writes; short
// input, extra input, an encoder dropped part-way and failing allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "engine_helpers.h"
#include "morvane/memory.h"
#include "ombrel/decode.h"
#include "ombrel/jpeg.h"

namespace {

using engine_test::Bytes;
using engine_test::Cut;
using ombrel::EncodeParms;
using ombrel::Filter;

std::string JpegTool(const std::string& name) {
  const std::string own = std::string(OMBREL_JPEG_TOOLS) + "/" + name;
  if (!std::string(OMBREL_JPEG_TOOLS).empty() && ombrel_test::ReadFile(own, nullptr)) return own;
  return name;
}

// Rows of smooth parts and texture: bytes, or 16-bit big-endian samples of
// 12 bits (with a few above 4095 when `overRange`).
Bytes Samples(uint32_t width, uint32_t height, uint32_t components, uint32_t bits,
              bool overRange = false) {
  std::mt19937 random(11);
  Bytes rows;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c) {
        const uint32_t v = (x * (c + 2) + y * 3 + (x / 7 + y / 5) % 4 * 50 + random() % 20) & 0xFF;
        if (bits == 8) {
          rows.push_back(static_cast<uint8_t>(v));
          continue;
        }
        uint32_t wide = v * 16 + random() % 16;
        if (overRange && (x + y) % 13 == 0) wide = (x + y) % 2 ? 0xFFFF : 4096 + v;
        rows.push_back(static_cast<uint8_t>(wide >> 8));
        rows.push_back(static_cast<uint8_t>(wide));
      }
  return rows;
}

EncodeParms Parms(uint32_t width, uint32_t height, uint32_t components, uint32_t bits,
                  int32_t quality) {
  EncodeParms p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.bits = bits;
  p.quality = quality;
  return p;
}

// DCT_EncodeSamples over the rows; its result.
DSResult StreamFunction(const EncodeParms& p, const Bytes& rows, Bytes* jpeg) {
  ombrel_test::MemoryStream input(rows), output;
  const int32_t code = DCT_EncodeSamples(&output, &input, p.width, p.height,
                                         static_cast<uint8_t>(p.components),
                                         static_cast<uint8_t>(p.quality), p.bits);
  *jpeg = output.Contents();
  return code;
}

struct Coded {
  Bytes output;
  DSResult result = 0;
};

Coded EncodeInPieces(const EncodeParms& parms, const Bytes& in, Cut cut, uint32_t seed) {
  Coded c;
  auto encoder = ombrel::Encoder::Create(Filter::kDCT, parms, &c.result);
  if (!encoder) return c;
  c.result = engine_test::FeedInPieces(*encoder, in, cut, seed, &c.output);
  return c;
}

TEST(EngineDctEncoder, SameBytesAsTheStreamFunctionInEveryCut) {
  struct Case {
    uint32_t width, height, components, bits;
    int32_t quality;
    bool overRange;
  } cases[] = {
      {1, 1, 1, 8, 75, false},     {17, 9, 3, 8, 0, false},     {203, 61, 1, 8, 100, false},
      {333, 250, 3, 8, 75, false}, {640, 480, 3, 8, 95, false}, {64, 16, 1, 8, 1, false},
      {1, 1, 3, 12, 75, false},    {45, 33, 1, 12, 50, true},   {200, 130, 3, 12, 90, true},
  };
  for (const Case& k : cases) {
    const std::string what = std::to_string(k.width) + "x" + std::to_string(k.height) + "x" +
                             std::to_string(k.components) + " " + std::to_string(k.bits) +
                             " bits q" + std::to_string(k.quality);
    const EncodeParms p = Parms(k.width, k.height, k.components, k.bits, k.quality);
    const Bytes rows = Samples(k.width, k.height, k.components, k.bits, k.overRange);
    Bytes expected, whole;
    ASSERT_GE(StreamFunction(p, rows, &expected), 0) << what;
    ASSERT_GT(expected.size(), 100u) << what;
    ASSERT_EQ(ombrel::Encode(Filter::kDCT, p, rows.data(), rows.size(), &whole), 0) << what;
    EXPECT_TRUE(whole == expected) << what << ": Encode";
    for (Cut cut : {Cut::kOneByte, Cut::kRandom}) {
      for (uint32_t seed : {1u, 2u, 3u}) {
        if (cut == Cut::kOneByte && seed > 1) continue;
        const Coded c = EncodeInPieces(p, rows, cut, seed);
        EXPECT_EQ(c.result, 1) << what;
        EXPECT_TRUE(c.output == expected)
            << what << (cut == Cut::kOneByte ? ", 1-byte" : ", random") << " pieces: "
            << c.output.size() << " bytes, expected " << expected.size();
      }
    }
    // One call with all of it, into one area that holds it all.
    auto encoder = ombrel::Encoder::Create(Filter::kDCT, p, nullptr);
    ASSERT_TRUE(encoder);
    Bytes area(expected.size() + 10);
    size_t used = 0, written = 0;
    EXPECT_EQ(encoder->Process(rows.data(), rows.size(), &used, area.data(), area.size(), &written,
                               true),
              1)
        << what;
    EXPECT_EQ(used, rows.size());
    EXPECT_TRUE(Bytes(area.begin(), area.begin() + written) == expected) << what;
  }
}

// djpeg (libjpeg-turbo's own tool, 8 and 12 bits) reads the Encoder's
// output back to the picture, within what the quality loses.
TEST(EngineDctEncoder, DjpegReadsWhatItWrites) {
  const std::string djpeg = JpegTool("djpeg");
  OMBREL_REQUIRE_PROGRAM(djpeg);
  const uint32_t width = 150, height = 70;
  for (uint32_t components : {1u, 3u}) {
    for (uint32_t bits : {8u, 12u}) {
      const std::string what = std::to_string(components) + " components, " +
                               std::to_string(bits) + " bits";
      const EncodeParms p = Parms(width, height, components, bits, 100);
      // A smooth picture, which the colour subsampling keeps too.
      Bytes rows;
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          for (uint32_t c = 0; c < components; ++c) {
            const double v = 0.5 + 0.4 * std::sin(x / 23.0 + c) * std::cos(y / 17.0 - c);
            const auto sample = static_cast<uint32_t>(v * (bits == 8 ? 255 : 4095));
            if (bits == 12) rows.push_back(static_cast<uint8_t>(sample >> 8));
            rows.push_back(static_cast<uint8_t>(sample));
          }
      const Coded c = EncodeInPieces(p, rows, Cut::kRandom, 5);
      ASSERT_EQ(c.result, 1) << what;
      Bytes pnm;
      ASSERT_EQ(ombrel_test::RunCommand(djpeg + " -pnm 2>/dev/null", c.output, &pnm), 0) << what;
      const std::string head = std::string(components == 1 ? "P5" : "P6") + "\n" +
                               std::to_string(width) + " " + std::to_string(height) + "\n" +
                               (bits == 8 ? "255" : "4095") + "\n";
      ASSERT_GT(pnm.size(), head.size()) << what;
      ASSERT_EQ(std::string(pnm.begin(), pnm.begin() + head.size()), head) << what;
      const Bytes samples(pnm.begin() + head.size(), pnm.end());
      ASSERT_EQ(samples.size(), rows.size()) << what;
      double error = 0;
      const size_t step = bits == 8 ? 1 : 2;
      for (size_t i = 0; i < rows.size(); i += step) {
        const int a = step == 1 ? rows[i] : rows[i] << 8 | rows[i + 1];
        const int b = step == 1 ? samples[i] : samples[i] << 8 | samples[i + 1];
        error += std::abs(a - b);
      }
      // Quality 100: within a few levels on average (of 255, or of 4095).
      EXPECT_LT(error / (rows.size() / step), bits == 8 ? 3.0 : 48.0) << what;
    }
  }
}

// Input short of the image is Encode's kEndOfData, in one call and in
// pieces; bytes beyond the image are left untaken, as Encode ignores them.
TEST(EngineDctEncoder, ShortAndExtraInput) {
  for (uint32_t bits : {8u, 12u}) {
    const EncodeParms p = Parms(90, 40, 3, bits, 75);
    const Bytes rows = Samples(90, 40, 3, bits);
    for (size_t cut : {size_t{0}, size_t{1}, rows.size() / 2, rows.size() - 1}) {
      const Bytes short_(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(cut));
      Bytes whole;
      EXPECT_EQ(ombrel::Encode(Filter::kDCT, p, short_.data(), short_.size(), &whole),
                ombrel::kEndOfData);
      for (Cut c : {Cut::kOneByte, Cut::kRandom})
        EXPECT_EQ(EncodeInPieces(p, short_, c, 4).result, ombrel::kEndOfData) << cut;
    }
    Bytes longer = rows, expected, whole;
    longer.resize(rows.size() + 777, 0x5A);
    ASSERT_EQ(ombrel::Encode(Filter::kDCT, p, longer.data(), longer.size(), &whole), 0);
    ASSERT_GE(StreamFunction(p, rows, &expected), 0);
    EXPECT_TRUE(whole == expected);
    const Coded c = EncodeInPieces(p, longer, Cut::kRandom, 9);
    EXPECT_EQ(c.result, 1);
    EXPECT_TRUE(c.output == expected);
    auto encoder = ombrel::Encoder::Create(Filter::kDCT, p, nullptr);
    ASSERT_TRUE(encoder);
    Bytes area(expected.size() + 10);
    size_t used = 0, written = 0;
    EXPECT_EQ(encoder->Process(longer.data(), longer.size(), &used, area.data(), area.size(),
                               &written, true),
              1);
    EXPECT_EQ(used, rows.size());
  }
  // A width libjpeg refuses fails as DCT_EncodeSamples fails.
  const EncodeParms wide = Parms(70000, 1, 1, 8, 75);
  const Bytes row(70000, 0x80);
  Bytes jpeg;
  const DSResult code = StreamFunction(wide, row, &jpeg);
  EXPECT_LT(code, 0);
  EXPECT_EQ(EncodeInPieces(wide, row, Cut::kRandom, 1).result, code);
}

// An encoder dropped part-way (before any row, between rows, with coded
// bytes waiting, before the end) releases everything; failing host
// allocations give a failure, never a crash or a leak (the suite's check).
TEST(EngineDctEncoder, DroppedPartWayOrOutOfMemoryLeavesNothing) {
  for (uint32_t bits : {8u, 12u}) {
    const EncodeParms p = Parms(120, 90, 3, bits, 80);
    const Bytes rows = Samples(120, 90, 3, bits);
    for (size_t given : {size_t{0}, size_t{5}, rows.size() / 3, rows.size() - 1, rows.size()}) {
      for (size_t room : {size_t{1}, size_t{100000}}) {
        auto encoder = ombrel::Encoder::Create(Filter::kDCT, p, nullptr);
        ASSERT_TRUE(encoder);
        Bytes area(room);
        size_t used = 0, written = 0;
        const DSResult step =
            encoder->Process(rows.data(), given, &used, area.data(), room, &written, false);
        EXPECT_TRUE(step == 0 || (step == 1 && given == rows.size())) << step;
      }
    }
    Bytes expected;
    ASSERT_GE(StreamFunction(p, rows, &expected), 0);
    int failed = 0;
    for (int n = 1; n < 200; ++n) {
      morvane::FailNthAllocation(n);
      DSResult created = 0, end = 0;
      Bytes got;
      auto encoder = ombrel::Encoder::Create(Filter::kDCT, p, &created);
      if (encoder) {
        Bytes area(expected.size() + 10);
        size_t used = 0, written = 0;
        end = encoder->Process(rows.data(), rows.size(), &used, area.data(), area.size(), &written,
                               true);
        got.assign(area.begin(), area.begin() + written);
      }
      const bool fired = morvane::AllocationFailureFired();
      morvane::FailNthAllocation(0);
      const bool made = encoder != nullptr;
      encoder.reset();
      if (!fired) {
        EXPECT_EQ(end, 1);
        EXPECT_TRUE(got == expected);
        break;
      }
      ++failed;
      // libjpeg retries a pool it could not have with less room: such a
      // failure goes unnoticed, and the bytes are the same.
      if (made)
        EXPECT_TRUE(end < 0 || (end == 1 && got == expected)) << n << ": " << end;
      else
        EXPECT_LT(created, 0) << n;
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
