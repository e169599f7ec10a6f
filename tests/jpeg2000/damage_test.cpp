// Cut JPEG 2000 data, and the tool's raw layout, palette indices and JP2
// output to a pipe. OpenJPEG's own tools and Pillow are the oracles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "damage_recorder.h"
#include "j2k_helpers.h"
#include "jpeg2000/cut_repair.h"

namespace ombrel_test {
namespace {

// layers5-res5.jp2 was coded by opj_compress from ref-rgb.png: 5 quality layers
// (ratios 160 to 10), 5 resolutions, layer-major order.
constexpr uint32_t kWidth = 119, kHeight = 101;

int Tool(const std::string& tool, const std::string& arguments, const Bytes& input, Bytes* out) {
  return RunCommand("'" + tool + "' " + arguments + " 2>/dev/null", input, out);
}

// Pillow's R, G, B (or grey, or index) samples of an image file.
bool PillowSamples(const std::string& path, const char* mode, Bytes* samples) {
  return RunCommand(std::string(Python()) +
                        " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]);"
                        " im = im.convert(sys.argv[2]) if sys.argv[2] != 'as-is' else im;"
                        " sys.stdout.buffer.write(im.tobytes())\" '" + path + "' " + mode,
                    Bytes(), samples) == 0;
}

// The last `size` bytes of a binary PNM: its samples, whatever comments
// its header has.
Bytes PnmBody(const Bytes& pnm, size_t size) {
  if (pnm.size() < size) return Bytes();
  return Bytes(pnm.end() - static_cast<long>(size), pnm.end());
}

double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

TEST(Jpeg2000Damage, CutCodeStreamsDecodeWholeWithExitThree) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/layers5-res5.jp2", path);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/ref-rgb.png", refPath);
  OMBREL_REQUIRE_PROGRAM(Python());
  Bytes file, original;
  ASSERT_TRUE(ReadFile(path, &file));
  ASSERT_TRUE(PillowSamples(refPath, "RGB", &original));
  ASSERT_EQ(original.size(), kWidth * kHeight * 3u);

  Bytes whole;
  ASSERT_EQ(Tool(tool, "decode jpx", file, &whole), 0);
  const double intact = Psnr(whole, original);
  EXPECT_GT(intact, 40.0);
  struct Case {
    int percent;
    double atLeast;  // PSNR against the original picture
  } cases[] = {{50, 30.0}, {75, 30.0}, {90, 30.0}};  // the goal: 24 dB at 75 %
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + " %");
    Bytes cut(file.begin(), file.begin() + static_cast<long>(file.size() * c.percent / 100));
    Bytes raw;
    EXPECT_EQ(Tool(tool, "decode jpx", cut, &raw), 3);
    ASSERT_EQ(raw.size(), original.size());  // the whole image
    const double psnr = Psnr(raw, original);
    EXPECT_GE(psnr, c.atLeast);
    EXPECT_LE(psnr, intact);
    Bytes pnm;
    EXPECT_EQ(Tool(tool, "decode jpx --format pnm", cut, &pnm), 3);
    EXPECT_TRUE(PnmBody(pnm, raw.size()) == raw);
    if (HaveOracle("opj_decompress") && c.percent == 75) {
      // The peer gives nothing from the same bytes.
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir.Path("cut.jp2"), cut));
      EXPECT_NE(RunCommand("opj_decompress -i '" + dir.Path("cut.jp2") + "' -o '" +
                               dir.Path("out.ppm") + "' >/dev/null 2>&1",
                           Bytes(), nullptr),
                0);
    }
  }
}

TEST(Jpeg2000Damage, TheFunctionsWarnAndReportRecords) {
  OMBREL_REQUIRE_FIXTURE("jpeg2000/layers5-res5.jp2", path);
  Bytes file;
  ASSERT_TRUE(ReadFile(path, &file));
  Bytes cut(file.begin(), file.begin() + static_cast<long>(file.size() * 3 / 4));
  {
    DamageRecorder recorder;
    DecodeRun run = RunJ2kDecode(cut);
    EXPECT_EQ(run.code, ombrel::kCodecWarning);
    EXPECT_EQ(run.output.size(), kWidth * kHeight * 3u);
    // The cut, then where the packet cut part-way was replaced from fewer
    // layers.
    std::vector<SeenDamage> seen = recorder.Records();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].reason,
              "the area of the image the cut packet covers is from 4 of 5 quality layers");
    EXPECT_EQ(seen[0].codec, "JPX");
    EXPECT_EQ(seen[0].severity, ombrel::DamageSeverity::kIncomplete);
    EXPECT_EQ(seen[0].place, ombrel::DamagePlace::kByte);
    EXPECT_EQ(seen[0].position, cut.size());
    EXPECT_EQ(seen[0].reason, "the code stream is cut: " + std::to_string(cut.size()) + " of " +
                                  std::to_string(file.size()) +
                                  " bytes, the rest decoded as empty packets");
  }
  {
    DamageRecorder recorder;
    DecodeRun run = RunJ2kDecode(file);
    EXPECT_EQ(run.code, ombrel::kImageSuccess);
    EXPECT_EQ(recorder.Count(), 0u);
  }
}

// Where FindCut sees a cut, and what the repair makes of it.
TEST(Jpeg2000Damage, CutsAreFoundByTheTilePartLengths) {
  TestComponent c = MakeComponent(64, 48, 8, [](uint32_t x, uint32_t y) {
    return static_cast<int32_t>((x * 7 + y * 3) & 255);
  });
  for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_J2K, OPJ_CODEC_JP2}) {
    SCOPED_TRACE(format == OPJ_CODEC_JP2 ? "JP2" : "code stream");
    const Bytes data = OpjEncode({c}, OPJ_CLRSPC_GRAY, format);
    // The first tile-part starts after the main header: find its SOT.
    size_t sot = 0;
    for (size_t i = 0; i + 1 < data.size(); ++i)
      if (data[i] == 0xFF && data[i + 1] == 0x90) {
        sot = i;
        break;
      }
    ASSERT_GT(sot, 0u);
    struct Case {
      const char* name;
      size_t length;
      bool cut;
      size_t kept, whole;
    } cases[] = {
        {"whole", data.size(), false, 0, 0},
        {"inside the main header", sot - 3, false, 0, 0},
        {"before the closing EOC", data.size() - 2, true, data.size() - 2, data.size()},
        {"inside the tile data", (sot + data.size()) / 2, true, (sot + data.size()) / 2,
         data.size()},
        // The tile-part's header is cut before SOD: the tile-part goes.
        {"just after SOT", sot + 12, true, sot, sot + 2},
        {"inside SOT", sot + 5, true, sot, sot + 2},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      ombrel::CodeStreamCut cut = ombrel::FindCut(data.data(), k.length);
      EXPECT_EQ(cut.cut, k.cut);
      EXPECT_EQ(cut.present, k.length);
      if (!k.cut) continue;
      EXPECT_EQ(cut.kept, k.kept);
      EXPECT_EQ(cut.whole, k.whole);
      ombrel::HostBlock block(k.length);
      ASSERT_TRUE(block);
      std::memcpy(block.data(), data.data(), k.length);
      size_t size = k.length;
      ASSERT_TRUE(ombrel::RepairCut(cut, &block, &size));
      ASSERT_EQ(size, k.whole);
      EXPECT_EQ(block.data()[size - 2], 0xFF);
      EXPECT_EQ(block.data()[size - 1], 0xD9);
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(k.kept), block.data()));
      // The decoder gives the whole image, and says it was cut.
      Bytes cutData(data.begin(), data.begin() + static_cast<long>(k.length));
      DecodeRun run = RunJ2kDecode(cutData);
      if (k.kept > sot) {
        EXPECT_EQ(run.code, ombrel::kCodecWarning);
        EXPECT_EQ(run.output.size(), 64u * 48u);
      } else {
        // No tile data at all: OpenJPEG makes no image of that.
        EXPECT_LT(run.code, 0);
      }
    }
    // A tile-part that claims far more than the data can have been cut
    // from is shortened to the repair's limit.
    Bytes claims = data;
    for (int i = 6; i < 10; ++i) claims[sot + i] = 0x7F;
    const size_t half = (sot + claims.size()) / 2;
    ombrel::CodeStreamCut bounded = ombrel::FindCut(claims.data(), half);
    EXPECT_TRUE(bounded.cut);
    EXPECT_EQ(bounded.whole, half + ombrel::RepairLimit(half));
    EXPECT_EQ(bounded.psotAt, sot + 6);
    EXPECT_EQ(bounded.psot, bounded.whole - 2 - sot);
    // A tile-part of unstated length (Psot 0) is not repaired.
    Bytes open = data;
    for (int i = 6; i < 10; ++i) open[sot + i] = 0;
    EXPECT_FALSE(ombrel::FindCut(open.data(), (sot + open.size()) / 2).cut);
    EXPECT_FALSE(ombrel::FindCut(reinterpret_cast<const uint8_t*>("not JPEG 2000"), 13).cut);
  }
}

TEST(Jpeg2000Cli, RawRowsAreRgbBothWays) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("opj_decompress");
  OMBREL_REQUIRE_FIXTURE("jpeg2000/kakadu-lossless-rgb-u8-prog1-layers1-res6-mct.jp2", path);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/ref-rgb.png", refPath);
  OMBREL_REQUIRE_PROGRAM(Python());
  TempDir dir;
  // Decoding: R, G, B as the peer and the original picture have them (it
  // was B, G, R).
  Bytes file, raw, peer, original;
  ASSERT_TRUE(ReadFile(path, &file));
  ASSERT_EQ(Tool(tool, "decode jpx", file, &raw), 0);
  ASSERT_EQ(RunCommand("opj_decompress -i '" + path + "' -o '" + dir.Path("peer.ppm") +
                           "' >/dev/null 2>&1",
                       Bytes(), nullptr),
            0);
  ASSERT_TRUE(ReadFile(dir.Path("peer.ppm"), &peer));
  EXPECT_TRUE(raw == PnmBody(peer, raw.size()));
  ASSERT_TRUE(PillowSamples(refPath, "RGB", &original));
  EXPECT_TRUE(raw == original);

  // Encoding raw R, G, B rows (it took B, G, R): the peer decodes the
  // picture, losslessly at 100 %, to a pipe as a JP2 file.
  ASSERT_TRUE(WriteFile(dir.Path("in.raw"), original));
  Bytes piped, written;
  const std::string encode = "encode jpx --jp2 --components 3 --width " +
                             std::to_string(kWidth) + " --height " + std::to_string(kHeight) +
                             " '" + dir.Path("in.raw") + "'";
  ASSERT_EQ(RunCommand("'" + tool + "' " + encode + " | cat", Bytes(), &piped), 0);
  ASSERT_EQ(RunCommand("'" + tool + "' " + encode + " '" + dir.Path("out.jp2") + "'", Bytes(),
                       nullptr),
            0);
  ASSERT_TRUE(ReadFile(dir.Path("out.jp2"), &written));
  EXPECT_TRUE(piped == written);
  ASSERT_GT(piped.size(), 12u);
  EXPECT_EQ(piped[4], 'j');  // the signature box first
  ASSERT_TRUE(WriteFile(dir.Path("piped.jp2"), piped));
  ASSERT_EQ(RunCommand("opj_decompress -i '" + dir.Path("piped.jp2") + "' -o '" +
                           dir.Path("back.ppm") + "' >/dev/null 2>&1",
                       Bytes(), nullptr),
            0);
  Bytes back;
  ASSERT_TRUE(ReadFile(dir.Path("back.ppm"), &back));
  EXPECT_TRUE(PnmBody(back, original.size()) == original);
}

TEST(Jpeg2000Cli, IndicesOfPaletteImages) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM(Python());
  OMBREL_REQUIRE_FIXTURE("jpeg2000/indexed-small.jp2", path);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/kakadu-lossless-gray-u8-prog1-layers1-res6.jp2", greyPath);
  Bytes file, indices, expected, colours;
  ASSERT_TRUE(ReadFile(path, &file));
  // Pillow reads the file's index values (it does not apply the palette).
  ASSERT_TRUE(PillowSamples(path, "as-is", &expected));
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(Tool(tool, "decode jpx --indices", file, &indices), 0);
  EXPECT_TRUE(indices == expected);
  Bytes pgm;
  EXPECT_EQ(Tool(tool, "decode jpx --indices --format pnm", file, &pgm), 0);
  EXPECT_EQ(ToString(Bytes(pgm.begin(), pgm.begin() + 3)), "P5\n");
  EXPECT_TRUE(PnmBody(pgm, expected.size()) == expected);
  // Without --indices the palette is applied: three bytes per pixel.
  EXPECT_EQ(Tool(tool, "decode jpx", file, &colours), 0);
  EXPECT_EQ(colours.size(), 18u);
  // A file without a palette decodes as it does without the option.
  Bytes grey, plain, withOption;
  ASSERT_TRUE(ReadFile(greyPath, &grey));
  EXPECT_EQ(Tool(tool, "decode jpx", grey, &plain), 0);
  EXPECT_EQ(Tool(tool, "decode jpx --indices", grey, &withOption), 0);
  EXPECT_TRUE(plain == withOption);

  // The library: the option through J2K_DecodeEx, the components written.
  MemoryStream in(file), out;
  uint32_t width = 0, height = 0;
  uint8_t components = 0;
  J2KDecodeOptions options;
  options.paletteIndices = true;
  EXPECT_EQ(J2K_DecodeEx(&out, &in, &width, &height, &components, 0, options),
            ombrel::kImageSuccess);
  EXPECT_EQ(components, 1u);
  EXPECT_TRUE(out.Contents() == expected);
}

}  // namespace
}  // namespace ombrel_test
