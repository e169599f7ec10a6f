// Encoding: round trips through our decoder and through opj_decompress,
// the size targets, bad parameters and host failures.
#include <cmath>

#include "frame/host.h"
#include "j2k_helpers.h"
#include "jpeg2000/jpeg2000_stream.h"

namespace ombrel_test {
namespace {

// A smooth picture with some texture, B, G, R or grey bytes.
Bytes Picture(uint32_t width, uint32_t height, uint32_t components) {
  Bytes pixels;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c)
        pixels.push_back(static_cast<uint8_t>(
            128 + 90 * std::sin((x + 3.0 * c) / 9.0) * std::cos(y / 13.0) + ((x * 7 + y * 3) % 11)));
  return pixels;
}

double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

struct EncodeRun {
  DSResult code;
  Bytes output;
};

EncodeRun RunEncode(JPEG2000_Fmt format, uint32_t width, uint32_t height, uint32_t bits,
                    uint32_t components, Bytes pixels, uint32_t percentage) {
  MemoryStream out;
  ombrel::JPEG2000_Stream codec(nullptr, &out, 0, 0);
  DSResult code = codec.Encode(format, width, height, bits, components,
                               pixels.empty() ? nullptr : pixels.data(), percentage);
  return {code, out.Contents()};
}

std::string Oracle(const std::string& arguments) {
  return std::string(Python()) + " '" J2K_ORACLE_SCRIPT "' " + arguments;
}

TEST(Jpeg2000Encode, StreamFunctionRoundTripIsLosslessAtFullSize) {
  for (uint8_t components : {1, 3}) {
    Bytes pixels = Picture(45, 31, components);
    MemoryStream in(pixels), out;
    ASSERT_EQ(J2K_Encode(&out, &in, 45, 31, components, 100), ombrel::kImageSuccess);
    Bytes coded = out.Contents();
    ASSERT_GE(coded.size(), 4u);
    EXPECT_EQ(coded[0], 0xFF);
    EXPECT_EQ(coded[1], 0x4F);
    DecodeRun run = RunJ2kDecode(coded);
    ASSERT_EQ(run.code, ombrel::kImageSuccess);
    EXPECT_EQ(run.width, 45u);
    EXPECT_EQ(run.height, 31u);
    EXPECT_EQ(run.components, components);
    EXPECT_TRUE(run.output == pixels);
  }
}

TEST(Jpeg2000Encode, OpjDecompressReadsWhatWeWrite) {
  OMBREL_REQUIRE_PROGRAM("opj_decompress");
  struct Case { JPEG2000_Fmt format; uint32_t components; uint32_t percentage; double minPsnr; };
  for (const Case& k : {Case{JPEG2000_FMT_JP2, 3, 100, INFINITY}, Case{JPEG2000_FMT_JPC, 1, 100, INFINITY},
                        Case{JPEG2000_FMT_JP2, 3, 20, 30}, Case{JPEG2000_FMT_JPC, 3, 5, 24}}) {
    Bytes pixels = Picture(120, 90, k.components);
    EncodeRun run = RunEncode(k.format, 120, 90, 8 * k.components, k.components, pixels, k.percentage);
    ASSERT_EQ(run.code, ombrel::kImageSuccess);
    TempDir tmp;
    std::string file = tmp.Path(k.format == JPEG2000_FMT_JP2 ? "ours.jp2" : "ours.j2k");
    ASSERT_TRUE(WriteFile(file, run.output));
    Bytes decoded;
    ASSERT_EQ(RunCommand(Oracle("opj '" + file + "' '" + tmp.path() + "'"), {}, &decoded), 0);
    ASSERT_EQ(decoded.size(), pixels.size());
    double psnr = Psnr(pixels, decoded);
    std::printf("  %s, %u components, %u %%: %zu bytes, PSNR %.2f dB\n",
                k.format == JPEG2000_FMT_JP2 ? "JP2" : "code stream", k.components, k.percentage,
                run.output.size(), psnr);
    EXPECT_GE(psnr, k.minPsnr);
  }
}

TEST(Jpeg2000Encode, BilevelRowsRoundTrip) {
  Bytes pixels;
  for (uint32_t i = 0; i < 19 * 7; ++i) pixels.push_back((i * 5 / 3) % 2);
  EncodeRun run = RunEncode(JPEG2000_FMT_JP2, 19, 7, 1, 1, pixels, 100);
  ASSERT_EQ(run.code, ombrel::kImageSuccess);
  DecodeRun decoded = RunJ2kDecode(run.output);
  ASSERT_EQ(decoded.code, ombrel::kImageSuccess);
  ASSERT_EQ(decoded.output.size(), 3u * 7);
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 19; ++x)
      ASSERT_EQ((decoded.output[y * 3 + x / 8] >> (7 - x % 8)) & 1, pixels[y * 19 + x]);
}

TEST(Jpeg2000Encode, PercentageSetsTheTargetSize) {
  Bytes pixels = Picture(256, 192, 3);
  size_t raw = pixels.size();
  size_t previous = 0;
  for (uint32_t percentage : {2, 10, 30}) {
    EncodeRun run = RunEncode(JPEG2000_FMT_JPC, 256, 192, 24, 3, pixels, percentage);
    ASSERT_EQ(run.code, ombrel::kImageSuccess);
    size_t target = raw * percentage / 100;
    EXPECT_LE(run.output.size(), target + target / 20 + 300) << percentage;
    EXPECT_GE(run.output.size(), target / 2) << percentage;
    EXPECT_GT(run.output.size(), previous);
    previous = run.output.size();
  }
  // No limit at 100 % and beyond: lossless.
  EXPECT_EQ(RunJ2kDecode(RunEncode(JPEG2000_FMT_JPC, 256, 192, 24, 3, pixels, 100).output).output, pixels);
  EXPECT_EQ(RunJ2kDecode(RunEncode(JPEG2000_FMT_JPC, 256, 192, 24, 3, pixels, 250).output).output, pixels);
  EXPECT_EQ(RunEncode(JPEG2000_FMT_JPC, 256, 192, 24, 3, pixels, 0).code, ombrel::kImageSuccess);
}

TEST(Jpeg2000Encode, BadParametersAreRefused) {
  Bytes pixels(64 * 3, 1);
  struct Case { JPEG2000_Fmt format; uint32_t bits, components; bool pixels; DSResult code; };
  for (const Case& k : {Case{JPEG2000_FMT_JPC, 16, 1, true, ombrel::kUnsupportedParameters},
                        Case{JPEG2000_FMT_JPC, 24, 2, true, ombrel::kUnsupportedParameters},
                        Case{JPEG2000_FMT_UNKNOWN, 24, 3, true, ombrel::kUnsupportedParameters},
                        Case{JPEG2000_FMT_JPC, 24, 3, false, ombrel::kBadArgument}}) {
    EncodeRun run = RunEncode(k.format, 8, 8, k.bits, k.components, k.pixels ? pixels : Bytes(), 50);
    EXPECT_EQ(run.code, k.code);
    EXPECT_TRUE(run.output.empty());
  }
  EXPECT_EQ(RunEncode(JPEG2000_FMT_JPC, 0, 8, 8, 1, pixels, 50).code, ombrel::kUnsupportedParameters);
  MemoryStream in(pixels), out;
  EXPECT_EQ(J2K_Encode(&out, &in, 8, 8, 2, 50), ombrel::kUnsupportedParameters);
}

TEST(Jpeg2000Encode, HostFailuresAreReported) {
  Bytes pixels = Picture(16, 16, 3);
  {  // The input holds less than width x height x components bytes.
    MemoryStream in(Bytes(pixels.begin(), pixels.end() - 1)), out;
    EXPECT_EQ(J2K_Encode(&out, &in, 16, 16, 3, 50), DS_E_END_OF_DATA);
    EXPECT_TRUE(out.Contents().empty());
  }
  {  // No memory for the rows.
    MemoryStream in(pixels), out;
    morvane::FailNthAllocation(1);
    EXPECT_EQ(J2K_Encode(&out, &in, 16, 16, 3, 50), ombrel::kNoMemoryF4);
    morvane::FailNthAllocation(0);
  }
  {  // The output refuses the coded bytes.
    MemoryStream in(pixels);
    FailingStream out({}, FailingStream::kWrite, 1);
    EXPECT_EQ(J2K_Encode(&out, &in, 16, 16, 3, 50), ombrel::kConversionFailed);
  }
  {  // The start position cannot be reached.
    FailingStream in(pixels, FailingStream::kSeek, 1);
    MemoryStream out;
    EXPECT_EQ(J2K_Encode(&out, &in, 16, 16, 3, 50), DS_E_IO);
  }
}

}  // namespace
}  // namespace ombrel_test
