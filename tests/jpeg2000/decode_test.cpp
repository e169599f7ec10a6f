// Decoding images that OpenJPEG coded: the output layouts, the colour
// conversions, the header report, bad and hostile input.
#include <lcms2.h>

#include <thread>

#include "frame/host.h"
#include "j2k_helpers.h"
#include "jpeg2000/settings.h"

namespace ombrel_test {
namespace {

TEST(Jpeg2000Decode, BilevelRowsArePackedMostSignificantBitFirst) {
  // 10 pixels: the second byte holds pixels 9 and 10 in its top bits.
  TestComponent c = MakeComponent(10, 3, 1, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0; });
  for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_J2K, OPJ_CODEC_JP2}) {
    DecodeRun run = RunJ2kDecode(OpjEncode({c}, OPJ_CLRSPC_GRAY, format));
    ASSERT_EQ(run.code, ombrel::kImageSuccess);
    Bytes expected;
    for (uint32_t y = 0; y < 3; ++y) {
      uint8_t bytes[2] = {0, 0};
      for (uint32_t x = 0; x < 10; ++x)
        if ((x + y) % 3 == 0) bytes[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      expected.insert(expected.end(), bytes, bytes + 2);
    }
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.components, 1);
    StreamInfo info = RunStreamInfo(OpjEncode({c}, OPJ_CLRSPC_GRAY, format));
    EXPECT_EQ(info.bits, 1u);
    EXPECT_EQ(ExpectedOutputSize(info), run.output.size());
  }
}

TEST(Jpeg2000Decode, GreyPrecisionsAreShiftedToEightBits) {
  struct Case { uint32_t precision; int shift; };  // shift > 0: right
  for (Case k : {Case{12, 4}, Case{8, 0}, Case{4, -4}, Case{16, 8}}) {
    uint32_t top = (1u << k.precision) - 1;
    TestComponent c = MakeComponent(17, 5, k.precision, [&](uint32_t x, uint32_t y) {
      return static_cast<int32_t>((x * 977 + y * 131) % (top + 1));
    });
    DecodeRun run = RunJ2kDecode(OpjEncode({c}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K));
    ASSERT_EQ(run.code, ombrel::kImageSuccess) << k.precision;
    ASSERT_EQ(run.output.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) {
      int32_t s = c.samples[i];
      uint8_t want = static_cast<uint8_t>(k.shift >= 0 ? s >> k.shift : s << -k.shift);
      ASSERT_EQ(run.output[i], want) << k.precision << " sample " << i;
    }
  }
}

// R, G, B components; alpha dropped; B, G, R written.
TEST(Jpeg2000Decode, ColourImagesGiveBgrTriples) {
  auto r = [](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * 7 + y) & 255); };
  auto g = [](uint32_t x, uint32_t y) { return static_cast<int32_t>((x + y * 5) & 255); };
  auto b = [](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * y) & 255); };
  auto a = [](uint32_t x, uint32_t) { return static_cast<int32_t>(x & 255); };
  std::vector<TestComponent> rgb = {MakeComponent(21, 9, 8, r), MakeComponent(21, 9, 8, g),
                                    MakeComponent(21, 9, 8, b)};
  std::vector<TestComponent> rgba = rgb;
  rgba.push_back(MakeComponent(21, 9, 8, a));
  for (const auto& components : {rgb, rgba}) {
    for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_J2K, OPJ_CODEC_JP2}) {
      Bytes data = OpjEncode(components, OPJ_CLRSPC_SRGB, format);
      DecodeRun run = RunJ2kDecode(data);
      ASSERT_EQ(run.code, ombrel::kImageSuccess);
      ASSERT_EQ(run.output.size(), 21u * 9 * 3);
      for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 21; ++x) {
          const uint8_t* p = &run.output[(y * 21 + x) * 3];
          ASSERT_EQ(p[0], b(x, y));
          ASSERT_EQ(p[1], g(x, y));
          ASSERT_EQ(p[2], r(x, y));
        }
      StreamInfo info = RunStreamInfo(data);
      EXPECT_EQ(info.components, 3u);
      EXPECT_EQ(info.bits, 8u);
      EXPECT_EQ(info.space, JPEG_CS_RGB);
      EXPECT_EQ(run.components, 3);
    }
  }
}

TEST(Jpeg2000Decode, GreyWithAlphaWritesTheGreyComponent) {
  auto grey = [](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * 3 + y * 11) & 255); };
  std::vector<TestComponent> components = {MakeComponent(13, 7, 8, grey),
                                           MakeComponent(13, 7, 8, [](uint32_t, uint32_t) { return 200; })};
  for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_J2K, OPJ_CODEC_JP2}) {
    Bytes data = OpjEncode(components, OPJ_CLRSPC_GRAY, format);
    DecodeRun run = RunJ2kDecode(data);
    ASSERT_EQ(run.code, ombrel::kImageSuccess);
    Bytes expected;
    for (int32_t s : components[0].samples) expected.push_back(static_cast<uint8_t>(s));
    EXPECT_EQ(run.output, expected);
    StreamInfo info = RunStreamInfo(data);
    EXPECT_EQ(info.components, 1u);
    EXPECT_EQ(info.space, JPEG_CS_GRAYSCALE);
  }
}

TEST(Jpeg2000Decode, CmykIsConvertedByTheInkFormula) {
  auto ink = [](uint32_t salt) {
    return [salt](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * 37 + y * 59 + salt * 101) & 255); };
  };
  std::vector<TestComponent> cmyk;
  for (uint32_t i = 0; i < 4; ++i) cmyk.push_back(MakeComponent(11, 6, 8, ink(i)));
  // OpenJPEG writes no colour space for CMYK; state it as a JP2 writer would.
  Bytes data = OpjEncode(cmyk, OPJ_CLRSPC_CMYK, OPJ_CODEC_JP2);
  ASSERT_TRUE(SetEnumeratedColourSpace(&data, 12));
  DecodeRun run = RunJ2kDecode(data);
  ASSERT_EQ(run.code, ombrel::kImageSuccess);
  ASSERT_EQ(run.output.size(), 11u * 6 * 3);
  for (size_t i = 0; i < 11 * 6; ++i) {
    int k = cmyk[3].samples[i];
    for (int channel = 0; channel < 3; ++channel)  // B from Y, G from M, R from C
      ASSERT_EQ(run.output[i * 3 + channel], (255 - cmyk[2 - channel].samples[i]) * (255 - k) / 255);
  }
  EXPECT_EQ(RunStreamInfo(data).components, 3u);
}

TEST(Jpeg2000Decode, Ycc420UsesTheOwnConversion) {
  // Luma 4 x 4, chroma 2 x 2 at twice the spacing.
  TestComponent y = MakeComponent(4, 4, 8, [](uint32_t x, uint32_t yy) { return x == 0 && yy == 0 ? 0 : 90; });
  TestComponent cb = MakeComponent(2, 2, 8, [](uint32_t, uint32_t) { return 127; }, 2);
  TestComponent cr = MakeComponent(2, 2, 8, [](uint32_t x, uint32_t) { return x == 0 ? 255 : 200; }, 2);
  DecodeRun run = RunJ2kDecode(OpjEncode({y, cb, cr}, OPJ_CLRSPC_SYCC, OPJ_CODEC_JP2));
  ASSERT_EQ(run.code, ombrel::kImageSuccess);
  ASSERT_EQ(run.output.size(), 4u * 4 * 3);
  EXPECT_EQ(run.output[0], 0);
  EXPECT_EQ(run.output[1], 0);
  EXPECT_EQ(run.output[2], 179);
  // Pixel (3, 0): Y 90, Cb 127, Cr 200, by the same formulas.
  double luma = 90 / 255.0, b = luma, r = luma + (200 - 127) / 255.0 * 1.402;
  double g = (luma - 0.114 * b - 0.299 * r) * 1.7035775127768313;
  EXPECT_EQ(run.output[9], static_cast<int>(b * 255));
  EXPECT_EQ(run.output[10], static_cast<int>(g * 255));
  EXPECT_EQ(run.output[11], static_cast<int>(r * 255));
}

TEST(Jpeg2000Decode, FullResolutionYccIsConvertedToRgb) {
  auto f = [](int32_t base) {
    return [base](uint32_t x, uint32_t y) { return static_cast<int32_t>((base + x * 19 + y * 7) & 255); };
  };
  std::vector<TestComponent> ycc = {MakeComponent(9, 4, 8, f(0)), MakeComponent(9, 4, 8, f(80)),
                                    MakeComponent(9, 4, 8, f(160))};
  DecodeRun run = RunJ2kDecode(OpjEncode(ycc, OPJ_CLRSPC_SYCC, OPJ_CODEC_JP2));
  ASSERT_EQ(run.code, ombrel::kImageSuccess);
  ASSERT_EQ(run.output.size(), 9u * 4 * 3);
  auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5); };
  for (size_t i = 0; i < 9 * 4; ++i) {
    double yy = ycc[0].samples[i], cb = ycc[1].samples[i] - 128.0, cr = ycc[2].samples[i] - 128.0;
    EXPECT_NEAR(run.output[i * 3 + 2], clamp(yy + 1.402 * cr), 1);
    EXPECT_NEAR(run.output[i * 3 + 1], clamp(yy - 0.344136 * cb - 0.714136 * cr), 1);
    EXPECT_NEAR(run.output[i * 3 + 0], clamp(yy + 1.772 * cb), 1);
  }
}

TEST(Jpeg2000Decode, TwelveBitColourIsNarrowedThroughConversion) {
  auto f = [](uint32_t salt) {
    return [salt](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * 300 + y * 77 + salt) & 4095); };
  };
  std::vector<TestComponent> rgb = {MakeComponent(8, 3, 12, f(0)), MakeComponent(8, 3, 12, f(1000)),
                                    MakeComponent(8, 3, 12, f(2000))};
  DecodeRun run = RunJ2kDecode(OpjEncode(rgb, OPJ_CLRSPC_SRGB, OPJ_CODEC_JP2));
  ASSERT_EQ(run.code, ombrel::kImageSuccess);
  ASSERT_EQ(run.output.size(), 8u * 3 * 3);
  for (size_t i = 0; i < 8 * 3; ++i)
    for (int channel = 0; channel < 3; ++channel)
      ASSERT_EQ(run.output[i * 3 + channel], rgb[2 - channel].samples[i] >> 4);
}

// A profiled 12-bit image goes through Little CMS; an sRGB profile keeps
// the colours.
TEST(Jpeg2000Decode, ProfiledImagesAreConvertedThroughTheProfile) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number length = 0;
  cmsSaveProfileToMem(srgb, nullptr, &length);
  Bytes profile(length);
  cmsSaveProfileToMem(srgb, profile.data(), &length);
  cmsCloseProfile(srgb);
  auto f = [](uint32_t salt) {
    return [salt](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * 500 + y * 93 + salt) % 4096); };
  };
  std::vector<TestComponent> rgb = {MakeComponent(10, 4, 12, f(0)), MakeComponent(10, 4, 12, f(1500)),
                                    MakeComponent(10, 4, 12, f(3000))};
  Bytes data = OpjEncode(rgb, OPJ_CLRSPC_SRGB, OPJ_CODEC_JP2);
  ASSERT_TRUE(EmbedProfile(&data, profile));
  StreamInfo info = RunStreamInfo(data);
  EXPECT_EQ(info.components, 3u);
  int64_t allocations = morvane::AllocationCount();
  DecodeRun run = RunJ2kDecode(data);
  // Little CMS took its (many) blocks from the host.
  EXPECT_GT(morvane::AllocationCount() - allocations, 50);
  ASSERT_EQ(run.code, ombrel::kImageSuccess);
  ASSERT_EQ(run.output.size(), 10u * 4 * 3);
  for (size_t i = 0; i < 10 * 4; ++i)
    for (int channel = 0; channel < 3; ++channel)
      ASSERT_NEAR(run.output[i * 3 + channel], rgb[2 - channel].samples[i] * 255.0 / 4095, 2.0) << i;
}

TEST(Jpeg2000Decode, UnconvertibleImagesFailInsteadOfWritingNothing) {
  // Two components said to be sRGB: neither grey with alpha nor colour.
  TestComponent c = MakeComponent(6, 6, 8, [](uint32_t x, uint32_t) { return static_cast<int32_t>(x); });
  Bytes data = OpjEncode({c, c}, OPJ_CLRSPC_SRGB, OPJ_CODEC_JP2);
  ASSERT_TRUE(SetEnumeratedColourSpace(&data, 16));
  DecodeRun run = RunJ2kDecode(data);
  EXPECT_EQ(run.code, ombrel::kConversionFailed);
  EXPECT_TRUE(run.output.empty());
}

TEST(Jpeg2000Decode, TooManyComponentsAreRefused) {
  std::vector<TestComponent> many(65, MakeComponent(2, 2, 8, [](uint32_t, uint32_t) { return 1; }));
  DecodeRun run = RunJ2kDecode(OpjEncode(many, OPJ_CLRSPC_UNSPECIFIED, OPJ_CODEC_J2K));
  EXPECT_EQ(run.code, ombrel::kUnsupportedParameters);
  EXPECT_TRUE(run.output.empty());
}

TEST(Jpeg2000Decode, DataAtABasePositionAndInSmallPieces) {
  TestComponent c = MakeComponent(30, 20, 8, [](uint32_t x, uint32_t y) { return static_cast<int32_t>(x * y & 255); });
  Bytes data = OpjEncode({c}, OPJ_CLRSPC_GRAY, OPJ_CODEC_JP2);
  Bytes padded = ToBytes("some leading bytes");
  padded.insert(padded.end(), data.begin(), data.end());
  DecodeRun plain = RunJ2kDecode(data);
  ASSERT_EQ(plain.code, ombrel::kImageSuccess);
  DecodeRun shifted = RunJ2kDecode(padded, 18);
  EXPECT_EQ(shifted.code, ombrel::kImageSuccess);
  EXPECT_EQ(shifted.output, plain.output);
  EXPECT_EQ(shifted.width, 30u);
  EXPECT_EQ(shifted.height, 20u);

  ChunkedStream in(padded, 7);
  MemoryStream out;
  uint32_t width = 0, height = 0;
  uint8_t components = 0;
  EXPECT_EQ(J2K_Decode(&out, &in, &width, &height, &components, 18), ombrel::kImageSuccess);
  EXPECT_EQ(out.Contents(), plain.output);
}

TEST(Jpeg2000Decode, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  TestComponent c = MakeComponent(64, 64, 8, [](uint32_t, uint32_t) { return 7; });
  Bytes data = OpjEncode({c, c, c}, OPJ_CLRSPC_SRGB, OPJ_CODEC_J2K);
  ombrel::SetJpeg2000SampleCeiling(64 * 64 * 3 - 1);
  DecodeRun refused = RunJ2kDecode(data);
  ombrel::SetJpeg2000SampleCeiling(uint64_t{1} << 31);
  EXPECT_EQ(refused.code, ombrel::kNoImage);
  EXPECT_TRUE(refused.output.empty());
  EXPECT_EQ(RunJ2kDecode(data).code, ombrel::kImageSuccess);

  // A SIZ that declares 2^31 x 2^31 pixels.
  Bytes huge = data;
  for (size_t at : {8, 12}) {  // Xsiz, Ysiz
    huge[at] = 0x80;
    huge[at + 1] = huge[at + 2] = huge[at + 3] = 0;
  }
  EXPECT_LT(RunJ2kDecode(huge).code, 0);
}

// Every truncation and a spread of corruptions: a failure code, a success,
// or the warning with the image written whole; never a crash (the sanitizer
// build watches the rest).
TEST(Jpeg2000Decode, DamagedInputNeverCrashes) {
  TestComponent c = MakeComponent(40, 24, 8, [](uint32_t x, uint32_t y) { return static_cast<int32_t>(x ^ y); });
  for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_JP2, OPJ_CODEC_J2K}) {
    Bytes data = OpjEncode({c, c, c}, OPJ_CLRSPC_SRGB, format);
    for (size_t length = 0; length < data.size(); length += length < 200 ? 1 : 37) {
      Bytes cut(data.begin(), data.begin() + static_cast<long>(length));
      DecodeRun run = RunJ2kDecode(cut);
      EXPECT_TRUE(run.code < 0 || run.code == ombrel::kImageSuccess ||
                  run.code == ombrel::kCodecWarning);
      StreamInfo info = RunStreamInfo(cut);
      if (info.code == 0 && run.code >= 0) {
        EXPECT_EQ(run.output.size(), ExpectedOutputSize(info)) << length;
      }
    }
    uint32_t seed = 1;
    for (int round = 0; round < 150; ++round) {
      Bytes bad = data;
      for (int flips = 0; flips < 3; ++flips) {
        seed = seed * 1103515245 + 12345;
        bad[(seed >> 8) % std::min<size_t>(bad.size(), 160)] ^= static_cast<uint8_t>(seed >> 24 | 1);
      }
      DecodeRun run = RunJ2kDecode(bad);
      EXPECT_TRUE(run.code < 0 || run.code == ombrel::kImageSuccess ||
                  run.code == ombrel::kCodecWarning);
    }
  }
  EXPECT_EQ(RunJ2kDecode(ToBytes("\xFF\xD8\xFF\xE0 not a JPEG 2000 file")).code, ombrel::kNoImage);
  EXPECT_EQ(RunStreamInfo(ToBytes("")).code, ombrel::kNoImage);
}

// OpenJPEG keeps no library-wide state: decodes may run side by side.
TEST(Jpeg2000Decode, TwoThreadsDecodeAtOnce) {
  TestComponent c = MakeComponent(160, 120, 8, [](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * y) & 255); });
  Bytes grey = OpjEncode({c}, OPJ_CLRSPC_GRAY, OPJ_CODEC_JP2);
  Bytes colour = OpjEncode({c, c, c}, OPJ_CLRSPC_SRGB, OPJ_CODEC_J2K);
  Bytes greyOut = RunJ2kDecode(grey).output, colourOut = RunJ2kDecode(colour).output;
  bool same[2] = {true, true};
  std::thread a([&] {
    for (int i = 0; i < 8; ++i) same[0] = same[0] && RunJ2kDecode(grey).output == greyOut;
  });
  std::thread b([&] {
    for (int i = 0; i < 8; ++i) same[1] = same[1] && RunJ2kDecode(colour).output == colourOut;
  });
  a.join();
  b.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

TEST(Jpeg2000Decode, HostFailuresAreReported) {
  TestComponent c = MakeComponent(16, 16, 8, [](uint32_t x, uint32_t) { return static_cast<int32_t>(x); });
  Bytes data = OpjEncode({c}, OPJ_CLRSPC_GRAY, OPJ_CODEC_JP2);
  DecodeRun good = RunJ2kDecode(data);
  ASSERT_EQ(good.code, ombrel::kImageSuccess);
  // Each host allocation in turn fails; nothing leaks, and a run that
  // reports success has written the whole image (a memory stream that
  // cannot grow fails its write, which is reported).
  for (int64_t n = 1; n < 40; ++n) {
    MemoryStream in(data), out;
    uint32_t w = 0, h = 0;
    uint8_t k = 0;
    morvane::FailNthAllocation(n);
    DSResult code = J2K_Decode(&out, &in, &w, &h, &k, 0);
    bool fired = morvane::AllocationFailureFired();
    morvane::FailNthAllocation(0);
    if (!fired) break;
    EXPECT_TRUE(code < 0 || code == ombrel::kImageSuccess) << n;
    if (code == ombrel::kImageSuccess) {
      EXPECT_EQ(out.Contents(), good.output) << n;
    }
  }
  // A failing output write is the result, whichever row it hits.
  for (int n : {1, 2, 16}) {
    MemoryStream in(data);
    FailingStream out({}, FailingStream::kWrite, n, DS_E_NO_MEMORY);
    uint32_t w = 0, h = 0;
    uint8_t k = 0;
    EXPECT_EQ(J2K_Decode(&out, &in, &w, &h, &k, 0), DS_E_NO_MEMORY) << n;
  }
  // Input that ends at once.
  ShortReadStream empty(0);
  MemoryStream out;
  uint32_t w = 0, h = 0;
  uint8_t k = 9;
  EXPECT_EQ(J2K_Decode(&out, &empty, &w, &h, &k, 0), ombrel::kNoImage);
  EXPECT_EQ(k, 0);
}

}  // namespace
}  // namespace ombrel_test
