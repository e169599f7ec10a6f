// Damaged JPEG data, and the decoding options of the tool and DCT_DecodeEx:
// colour-space order, unconverted components, /ColorTransform and 12-bit
// samples. djpeg and cjpeg of the library build and Pillow are the oracles.
#include <gtest/gtest.h>

#include <cstring>

#include "damage_recorder.h"
#include "jpeg_helpers.h"

namespace ombrel_test {
namespace {

// Runs the tool on `input` (standard input) with `arguments`; its stdout.
int Tool(const std::string& tool, const std::string& arguments, const Bytes& input, Bytes* out) {
  return RunCommand(tool + " " + arguments + " 2>/dev/null", input, out);
}

Image Picture() { return TestPicture(160, 120, 3, 7); }


// --- damaged data -----------------------------------------------------------

struct DamageCase {
  const char* name;
  const char* cjpeg;  // how the file is made
  int percent;        // cut at this share of the file, or
  bool flip;          // overwrite 16 bytes in the middle of the scan instead
};

Bytes Damage(const Bytes& jpeg, const DamageCase& c) {
  if (!c.flip) return Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * c.percent / 100);
  return WithStuffedOnes(jpeg);
}

TEST(DctDamage, CutOrFlippedDataGiveDjpegsRowsWithExitThree) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  OMBREL_REQUIRE_JPEG_TOOL("djpeg");
  const DamageCase cases[] = {
      {"baseline cut at 30 %", "-quality 85", 30, false},
      {"baseline cut at 60 %", "-quality 85", 60, false},
      {"baseline cut at 90 %", "-quality 85", 90, false},
      {"baseline, bytes overwritten", "-quality 85", 0, true},
      {"progressive cut at 30 %", "-progressive -quality 85", 30, false},
      {"progressive cut at 60 %", "-progressive -quality 85", 60, false},
      {"progressive cut at 90 %", "-progressive -quality 85", 90, false},
      {"progressive, bytes overwritten", "-progressive -quality 85", 0, true},
      {"restart markers, bytes overwritten", "-restart 1 -quality 85", 0, true},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes jpeg;
    ASSERT_TRUE(Cjpeg(c.cjpeg, Picture(), &jpeg));
    Bytes damaged = Damage(jpeg, c);
    Image reference;
    ASSERT_TRUE(DjpegWarned("", damaged, &reference)) << "djpeg should warn";
    Bytes pnm;
    EXPECT_EQ(Tool(tool, "decode dct --format pnm", damaged, &pnm), 3);
    Image ours;
    ASSERT_TRUE(ParsePnm(pnm, &ours));
    EXPECT_EQ(ours.width, reference.width);
    EXPECT_EQ(ours.height, reference.height);
    EXPECT_TRUE(ours.pixels == reference.pixels);
    // Raw rows are the same samples.
    Bytes raw;
    EXPECT_EQ(Tool(tool, "decode dct", damaged, &raw), 3);
    EXPECT_TRUE(raw == reference.pixels);
  }
  // The intact file is no warning.
  Bytes jpeg, pnm;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(), &jpeg));
  EXPECT_EQ(Tool(tool, "decode dct --format pnm", jpeg, &pnm), 0);

  // A frame marker of an unsupported process after the scan: libjpeg fails
  // once every row is out. djpeg writes the rows and exits 1; the rows stand
  // here too, as damaged output (exit 3; it was 0).
  Bytes badTail = jpeg;
  ASSERT_EQ(badTail[badTail.size() - 1], 0xD9);
  badTail.back() = 0xC8;
  for (uint8_t b : {0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9}) badTail.push_back(b);
  Bytes peer;
  EXPECT_EQ(RunCommand(JpegTool("djpeg") + " -pnm 2>/dev/null", badTail, &peer), 1);
  Image reference, ours;
  ASSERT_TRUE(ParsePnm(peer, &reference));
  EXPECT_EQ(Tool(tool, "decode dct --format pnm", badTail, &pnm), 3);
  ASSERT_TRUE(ParsePnm(pnm, &ours));
  EXPECT_TRUE(ours.pixels == reference.pixels);
}

TEST(DctDamage, RecordsAndResultsOfTheFunctions) {
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  Bytes jpeg;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(), &jpeg));
  Bytes cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  {
    DamageRecorder recorder;
    MemoryStream in(cut), out;
    DCTDecodeOptions options;
    EXPECT_EQ(DCT_DecodeEx(&out, &in, 0, options), ombrel::kCodecWarning);
    EXPECT_EQ(out.Size(), 160u * 120u * 3u);
    std::vector<SeenDamage> seen = recorder.Records();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].codec, "DCT");
    EXPECT_EQ(seen[0].reason, "Premature end of JPEG file");
    EXPECT_EQ(seen[0].severity, ombrel::DamageSeverity::kIncomplete);
    EXPECT_EQ(seen[0].place, ombrel::DamagePlace::kByte);
    EXPECT_LE(seen[0].position, cut.size());
    EXPECT_GT(seen[0].position, cut.size() / 2);
  }
  {
    // The older entry points: DCT_DecodeImage warns; DCDDecode counts the
    // image as decoded.
    DamageRecorder recorder;
    MemoryStream in(cut), out;
    EXPECT_EQ(DCT_DecodeImage(&out, &in, 0, JPEG_CS_RGB), ombrel::kCodecWarning);
    MemoryStream again(cut), rows;
    EXPECT_EQ(DCDDecode(&rows, &again, 1), 1);
    EXPECT_EQ(rows.Size(), 160u * 120u * 3u);
    EXPECT_GE(recorder.Count(), 2u);
  }
  {
    // Intact data report nothing.
    DamageRecorder recorder;
    MemoryStream in(jpeg), out;
    EXPECT_EQ(DCT_DecodeEx(&out, &in, 0, DCTDecodeOptions()), ombrel::kImageSuccess);
    EXPECT_EQ(recorder.Count(), 0u);
  }
}

// --- component order and unconverted components -------------------------

TEST(DctOptions, RawRowsAreInTheColourSpacesOrder) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  OMBREL_REQUIRE_JPEG_TOOL("djpeg");
  Bytes ycc, rgb, gray;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(), &ycc));
  ASSERT_TRUE(Cjpeg("-quality 85 -rgb", Picture(), &rgb));
  ASSERT_TRUE(Cjpeg("-quality 85", TestPicture(160, 120, 1, 7), &gray));
  struct Case {
    const char* options;
    const Bytes* file;
  } cases[] = {
      {"", &ycc},
      {"--colorspace rgb", &ycc},                 // was B, G, R
      {"--convert 0", &rgb},                      // was B, G, R
      {"--colorspace rgb --convert 0", &rgb},     // was B, G, R
      {"--colorspace gray", &gray},
      {"--convert 0", &gray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Image reference;
    ASSERT_TRUE(Djpeg("", *c.file, &reference));
    Bytes raw;
    EXPECT_EQ(Tool(tool, std::string("decode dct ") + c.options, *c.file, &raw), 0);
    EXPECT_TRUE(raw == reference.pixels);
  }
}

TEST(DctOptions, ConvertZeroGivesTheYCbCrComponentsAsPillowDoes) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  OMBREL_REQUIRE_PROGRAM(Python());
  TempDir dir;
  Bytes jpeg;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(), &jpeg));
  ASSERT_TRUE(WriteFile(dir.Path("in.jpg"), jpeg));
  // Pillow's draft mode asks libjpeg for the components unconverted.
  Bytes reference;
  ASSERT_EQ(RunCommand(std::string(Python()) +
                           " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]);"
                           " im.draft('YCbCr', im.size); im.load(); assert im.mode == 'YCbCr';"
                           " sys.stdout.buffer.write(im.tobytes())\" '" + dir.Path("in.jpg") + "'",
                       Bytes(), &reference),
            0);
  Bytes raw;
  EXPECT_EQ(Tool(tool, "decode dct --convert 0", jpeg, &raw), 0);
  EXPECT_EQ(raw.size(), 160u * 120u * 3u);
  EXPECT_TRUE(raw == reference);
}

// --- /ColorTransform ----------------------------------------------------------

// The file without its APP14 (Adobe) segment.
Bytes WithoutAdobe(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const size_t length = (jpeg[at + 2] << 8 | jpeg[at + 3]) + 2u;
    if (jpeg[at + 1] != 0xEE) out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + length);
    at += length;
  }
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  return out;
}

// A sequential file with the component identifiers of its frame and its
// scan replaced by 1, 2, 3 (no R, G, B labels: libjpeg then takes the data
// as YCbCr).
Bytes NumberedComponents(const Bytes& jpeg) {
  Bytes out = jpeg;
  for (size_t at = 2; at + 4 <= out.size() && out[at] == 0xFF;) {
    const size_t length = (out[at + 2] << 8 | out[at + 3]) + 2u;
    if (out[at + 1] == 0xC0 || out[at + 1] == 0xC1) {
      const size_t count = out[at + 9];
      for (size_t c = 0; c < count; ++c) out[at + 10 + 3 * c] = static_cast<uint8_t>(c + 1);
    } else if (out[at + 1] == 0xDA) {
      const size_t count = out[at + 4];
      for (size_t c = 0; c < count; ++c) out[at + 5 + 2 * c] = static_cast<uint8_t>(c + 1);
      break;  // entropy-coded data follow
    }
    at += length;
  }
  return out;
}

TEST(DctOptions, ColorTransformAdobeMarkerThenParameterThenComponentCount) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  OMBREL_REQUIRE_JPEG_TOOL("djpeg");
  // cjpeg -rgb labels the components R, G, B and writes an Adobe marker
  // with transform 0.
  Bytes adobeRgb;
  ASSERT_TRUE(Cjpeg("-quality 90 -rgb", Picture(), &adobeRgb));
  const Bytes labelledRgb = WithoutAdobe(adobeRgb);
  ASSERT_LT(labelledRgb.size(), adobeRgb.size());
  Image asRgb, asYcc;
  ASSERT_TRUE(Djpeg("", adobeRgb, &asRgb));
  ASSERT_TRUE(Djpeg("", NumberedComponents(labelledRgb), &asYcc));
  ASSERT_FALSE(asRgb.pixels == asYcc.pixels);
  struct Case {
    const char* name;
    const Bytes* file;
    const char* option;
    const Image* expected;
  } cases[] = {
      {"Adobe marker, no parameter", &adobeRgb, "", &asRgb},
      {"Adobe marker wins over 1", &adobeRgb, "--color-transform 1", &asRgb},
      {"no marker, 0", &labelledRgb, "--color-transform 0", &asRgb},
      {"no marker, 1", &labelledRgb, "--color-transform 1", &asYcc},
      // libjpeg alone would take R, G, B labels as RGB.
      {"no marker, no parameter: 1 for three components", &labelledRgb, "", &asYcc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes raw;
    EXPECT_EQ(Tool(tool, std::string("decode dct ") + c.option, *c.file, &raw), 0);
    EXPECT_TRUE(raw == c.expected->pixels);
  }
  // A JFIF file taken as RGB gives its samples unconverted.
  Bytes jfif, unconverted, asRgbFile;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(), &jfif));
  EXPECT_EQ(Tool(tool, "decode dct --convert 0", jfif, &unconverted), 0);
  EXPECT_EQ(Tool(tool, "decode dct --color-transform 0", jfif, &asRgbFile), 0);
  EXPECT_TRUE(unconverted == asRgbFile);
  Bytes out;
  EXPECT_EQ(Tool(tool, "decode dct --color-transform 2", jfif, &out), 2);
}

TEST(DctOptions, ColorTransformForFourComponents) {
  OMBREL_REQUIRE_FIXTURE("jpeg/buggie-cmyk.jpg", cmykPath);
  OMBREL_REQUIRE_FIXTURE("jpeg/ycck-2111.jpg", ycckPath);
  // Without the Adobe marker, four components are CMYK unless the
  // parameter says 1 (YCCK).
  for (const std::string& path : {cmykPath, ycckPath}) {
    SCOPED_TRACE(path);
    const Bytes file = ReadFixture(path);
    const Bytes bare = WithoutAdobe(file);
    ASSERT_LT(bare.size(), file.size());
    uint32_t width = 0, height = 0, components = 0, bits = 0;
    JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN, bareSpace = JPEG_CS_UNKNOWN;
    MemoryStream in(file), bareIn(bare);
    ASSERT_EQ(DCT_GetStreamInfo(&in, 0, width, height, components, bits, space), 0);
    ASSERT_EQ(DCT_GetStreamInfo(&bareIn, 0, width, height, components, bits, bareSpace), 0);
    EXPECT_EQ(bareSpace, JPEG_CS_CMYK);
    DCTDecodeOptions options;
    options.convert = 0;
    options.colorTransform = space == JPEG_CS_YCCK ? 1 : 0;
    MemoryStream a(file), b(bare), outA, outB;
    EXPECT_EQ(DCT_DecodeEx(&outA, &a, 0, options), ombrel::kImageSuccess);
    EXPECT_EQ(DCT_DecodeEx(&outB, &b, 0, options), ombrel::kImageSuccess);
    EXPECT_TRUE(outA.Contents() == outB.Contents());
  }
}

// --- 12-bit samples -----------------------------------------------------------

TEST(DctTwelveBit, SixteenBitSamplesOutAndIn) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_JPEG_TOOL("djpeg");
  OMBREL_REQUIRE_JPEG_TOOL("cjpeg");
  OMBREL_REQUIRE_FIXTURE("jpeg/12-bit.jpg", path);
  const Bytes jpeg = ReadFixture(path);
  TempDir dir;
  // djpeg writes 12-bit data as PNM of maxval 4095, as we do now.
  Bytes reference, pnm, raw, png;
  ASSERT_EQ(RunCommand(JpegTool("djpeg") + " -pnm", jpeg, &reference), 0);
  EXPECT_EQ(Tool(tool, "decode dct --format pnm", jpeg, &pnm), 0);
  EXPECT_TRUE(pnm == reference);
  Image image;
  ASSERT_TRUE(ParsePnm(pnm, &image));
  EXPECT_EQ(image.maxval, 4095u);
  EXPECT_EQ(Tool(tool, "decode dct", jpeg, &raw), 0);
  EXPECT_TRUE(raw == image.pixels);  // 16-bit big-endian samples
  EXPECT_EQ(Tool(tool, "decode dct --format png", jpeg, &png), 0);
  ASSERT_GT(png.size(), 25u);
  EXPECT_EQ(png[24], 16);  // bit depth in IHDR

  // Encoding from the 16-bit samples gives cjpeg's bytes, from a PNM and
  // from raw rows.
  ASSERT_TRUE(WriteFile(dir.Path("in.pnm"), pnm));
  ASSERT_TRUE(WriteFile(dir.Path("in.raw"), raw));
  Bytes expected, fromPnm, fromRaw, fromPnmDefault;
  ASSERT_EQ(RunCommand(JpegTool("cjpeg") + " -precision 12 -quality 80 '" + dir.Path("in.pnm") +
                           "'",
                       Bytes(), &expected),
            0);
  EXPECT_EQ(Tool(tool, "encode dct --quality 80 --bits 12 '" + dir.Path("in.pnm") + "'", Bytes(),
                 &fromPnm),
            0);
  EXPECT_EQ(Tool(tool, "encode dct --quality 80 '" + dir.Path("in.pnm") + "'", Bytes(),
                 &fromPnmDefault),
            0);
  EXPECT_EQ(Tool(tool,
                 "encode dct --quality 80 --bits 12 --width " + std::to_string(image.width) +
                     " --height " + std::to_string(image.height) + " --components 3 '" +
                     dir.Path("in.raw") + "'",
                 Bytes(), &fromRaw),
            0);
  EXPECT_TRUE(fromPnm == expected);
  EXPECT_TRUE(fromPnmDefault == expected);
  EXPECT_TRUE(fromRaw == expected);
  Bytes out;
  EXPECT_EQ(Tool(tool, "encode dct --bits 8 '" + dir.Path("in.pnm") + "'", Bytes(), &out), 2);
  EXPECT_EQ(Tool(tool, "encode dct --bits 16 '" + dir.Path("in.pnm") + "'", Bytes(), &out), 2);
}

}  // namespace
}  // namespace ombrel_test
