// Decode, Decoder and the C functions on the image filters, against Pillow
// (CCITT strips it writes through libtiff, JPEG), opj_decompress and
// jbig2dec; rows as a limit; JBIG2 files and embedded streams.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "engine_helpers.h"
#include "ombrel/ccitt.h"
#include "ombrel/decode.h"

namespace {

using engine_test::Bytes;
using ombrel::DecodeInfo;
using ombrel::DecodeParms;
using ombrel::Filter;

// A bilevel picture coded by libtiff (through Pillow) as one strip: the
// strip's bytes and the picture's packed rows, 1 = white.
struct Strip {
  Bytes coded;
  Bytes rows;
  uint32_t width = 0, height = 0;
};

bool PillowStrip(const char* compression, uint32_t width, uint32_t height, Strip* strip) {
  const std::string script =
      "import io, struct, sys\n"
      "from PIL import Image, ImageDraw\n"
      "w, h = " + std::to_string(width) + ", " + std::to_string(height) + "\n"
      "im = Image.new('1', (w, h), 1)\n"
      "d = ImageDraw.Draw(im)\n"
      "for i in range(0, w, 23): d.line((i, 0, w - i, h), fill=0, width=1 + i % 4)\n"
      "d.ellipse((w // 5, h // 5, w // 2, h // 2), fill=0)\n"
      "d.text((10, h - 20), 'ombrel 1234567890', fill=0)\n"
      "buf = io.BytesIO()\n"
      "im.save(buf, 'TIFF', compression='" + compression + "', tiffinfo={278: h})\n"
      "t = Image.open(io.BytesIO(buf.getvalue()))\n"
      "offs, counts = t.tag_v2[273], t.tag_v2[279]\n"
      "assert len(offs) == 1\n"
      "data = buf.getvalue()[offs[0]:offs[0] + counts[0]]\n"
      "sys.stdout.buffer.write(struct.pack('<I', len(data)) + data + im.tobytes())\n";
  Bytes out;
  if (!engine_test::RunPython(script, Bytes(), &out) || out.size() < 4) return false;
  uint32_t length;
  std::memcpy(&length, out.data(), 4);
  if (out.size() < 4 + length) return false;
  strip->coded.assign(out.begin() + 4, out.begin() + 4 + length);
  strip->rows.assign(out.begin() + 4 + length, out.end());
  strip->width = width;
  strip->height = height;
  // libtiff codes 0 bits as white whatever the photometric tag says, and
  // Pillow's bilevel rows have 1 = white: the strip's white runs are the
  // picture's 0 bits. As a PDF engine sees the strip, 1 = white.
  for (uint8_t& byte : strip->rows) byte = static_cast<uint8_t>(~byte);
  return strip->rows.size() == size_t{(width + 7) / 8} * height;
}

// The samples of an image file as Pillow gives them (mode as the file is).
bool PillowSamples(const std::string& path, Bytes* samples, const char* mode = nullptr) {
  std::string script = "import sys\nfrom PIL import Image\nim = Image.open('" + path + "')\n";
  if (mode) script += std::string("im = im.convert('") + mode + "')\n";
  script += "sys.stdout.buffer.write(im.tobytes())\n";
  return engine_test::RunPython(script, Bytes(), samples);
}

// Clears the bits after the last pixel of each packed row.
Bytes MaskPadding(Bytes rows, uint32_t width) {
  const size_t stride = (width + 7) / 8;
  if (width % 8 == 0) return rows;
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - width % 8));
  for (size_t i = stride - 1; i < rows.size(); i += stride) rows[i] &= mask;
  return rows;
}

// The pages of a run of binary PBM files, as packed rows with 1 = white.
std::vector<Bytes> PbmPages(const Bytes& data) {
  std::vector<Bytes> pages;
  size_t at = 0;
  auto number = [&](uint32_t* value) {
    while (at < data.size() && std::isspace(data[at])) ++at;
    if (at >= data.size() || !std::isdigit(data[at])) return false;
    *value = 0;
    while (at < data.size() && std::isdigit(data[at])) *value = *value * 10 + (data[at++] - '0');
    return true;
  };
  while (at + 2 < data.size() && data[at] == 'P' && data[at + 1] == '4') {
    at += 2;
    uint32_t width, height;
    if (!number(&width) || !number(&height)) break;
    ++at;  // the one white-space byte before the rows
    const size_t size = size_t{(width + 7) / 8} * height;
    if (data.size() - at < size) break;
    Bytes rows(data.begin() + at, data.begin() + at + size);
    for (uint8_t& byte : rows) byte = static_cast<uint8_t>(~byte);
    pages.push_back(rows);
    at += size;
    while (at < data.size() && std::isspace(data[at])) ++at;
  }
  return pages;
}

TEST(EngineCcitt, StripsThatLibtiffCodes) {
  const struct {
    const char* compression;
    int32_t k;
    bool endOfLine;
  } cases[] = {{"group4", -1, false}, {"group3", 0, true}};
  for (const auto& c : cases) {
    Strip strip;
    if (!PillowStrip(c.compression, 301, 157, &strip)) OMBREL_MISSING("Pillow with libtiff failed");
    DecodeParms parms;
    parms.k = c.k;
    parms.endOfLine = c.endOfLine;
    parms.columns = 301;
    parms.rows = 157;
    Bytes decoded;
    DecodeInfo info;
    EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kCCITTFax, parms, strip.coded, &decoded, &info), 0)
        << c.compression;
    EXPECT_TRUE(MaskPadding(decoded, 301) == MaskPadding(strip.rows, 301)) << c.compression;
    EXPECT_EQ(info.width, 301u);
    EXPECT_EQ(info.height, 157u);
    EXPECT_EQ(info.rowBytes, 38u);
    EXPECT_EQ(info.rowsDecoded, 157u);
    EXPECT_EQ(info.components, 1u);
    EXPECT_EQ(info.bitsPerComponent, 1u);
    // BlackIs1: the same rows inverted.
    parms.blackIs1 = true;
    Bytes inverted;
    EXPECT_EQ(ombrel::Decode(Filter::kCCITTFax, parms, strip.coded.data(), strip.coded.size(), &inverted), 0);
    ASSERT_EQ(inverted.size(), decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) inverted[i] = static_cast<uint8_t>(~inverted[i]);
    EXPECT_TRUE(MaskPadding(inverted, 301) == MaskPadding(decoded, 301)) << c.compression;
  }
}

TEST(EngineCcitt, RowsIsALimitAndFewerRowsAreAWarning) {
  Strip strip;
  if (!PillowStrip("group4", 300, 120, &strip)) OMBREL_MISSING("Pillow with libtiff failed");
  const size_t stride = 38;
  Bytes half(strip.coded.begin(), strip.coded.begin() + strip.coded.size() / 2);
  const struct {
    const char* what;
    int32_t rows;
    const Bytes* coded;
    DSResult expected;
    uint32_t rowsDecoded;  // 0: fewer than the rows asked for, at least one
  } cases[] = {
      {"all rows", 0, &strip.coded, 0, 120},
      {"one row", 1, &strip.coded, 0, 1},
      {"half the rows", 60, &strip.coded, 0, 60},
      {"more rows than the data hold", 200, &strip.coded, ombrel::kFewerRows, 120},
      {"half a strip", 120, &half, ombrel::kFewerRows, 0},
  };
  for (const auto& c : cases) {
    DecodeParms parms;
    parms.k = -1;
    parms.columns = 300;
    parms.rows = c.rows;
    Bytes decoded;
    DecodeInfo info;
    const DSResult code = engine_test::ExpectSameEverywhere(Filter::kCCITTFax, parms, *c.coded, &decoded, &info);
    if (c.coded == &half) {
      // Half a strip may also be damage at the cut: a warning either way.
      EXPECT_TRUE(ombrel::IsWarning(code)) << c.what << ": " << std::hex << code;
      EXPECT_GT(info.rowsDecoded, 0u) << c.what;
      EXPECT_LT(info.rowsDecoded, 120u) << c.what;
    } else {
      EXPECT_EQ(code, c.expected) << c.what;
      EXPECT_EQ(info.rowsDecoded, c.rowsDecoded) << c.what;
    }
    EXPECT_EQ(decoded.size(), size_t{info.rowsDecoded} * stride) << c.what;
    const Bytes expected(strip.rows.begin(), strip.rows.begin() + decoded.size());
    EXPECT_TRUE(MaskPadding(decoded, 300) == MaskPadding(expected, 300)) << c.what;
  }
}

TEST(EngineDct, JpegFilesAsPillowReadsThem) {
  const struct {
    const char* file;
    uint32_t components;
  } cases[] = {{"jpeg/rgb24.jpg", 3}, {"jpeg/grayscale_app14.jpg", 1}, {"jpeg/odd-restart.jpg", 0}};
  for (const auto& c : cases) {
    Bytes jpeg;
    if (!engine_test::LoadFixture(c.file, &jpeg)) OMBREL_MISSING(std::string("missing fixture ") + c.file);
    Bytes decoded;
    DecodeInfo info;
    EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kDCT, DecodeParms(), jpeg, &decoded, &info), 0) << c.file;
    if (c.components) {
      EXPECT_EQ(info.components, c.components) << c.file;
    }
    EXPECT_EQ(decoded.size(), info.rowBytes * info.height) << c.file;
    Bytes pillow;
    if (!PillowSamples(ombrel_test::FixturesDir() + "/" + c.file, &pillow)) OMBREL_MISSING("Pillow failed");
    ASSERT_EQ(pillow.size(), decoded.size()) << c.file;
    // Two builds of libjpeg-turbo: the same integer IDCT, so at most
    // rounding apart.
    int worst = 0;
    for (size_t i = 0; i < pillow.size(); ++i) worst = std::max(worst, std::abs(pillow[i] - decoded[i]));
    EXPECT_LE(worst, 1) << c.file;
  }
  Bytes cmyk;
  if (!engine_test::LoadFixture("jpeg/buggie-cmyk.jpg", &cmyk)) OMBREL_MISSING("missing fixture buggie-cmyk.jpg");
  DecodeInfo info;
  Bytes decoded;
  EXPECT_EQ(ombrel::Decode(Filter::kDCT, DecodeParms(), cmyk.data(), cmyk.size(), &decoded, &info), 0);
  EXPECT_EQ(info.components, 4u);
  EXPECT_EQ(decoded.size(), size_t{info.width} * info.height * 4);
}

TEST(EngineJpx, Jpeg2000FilesAsOpenJpegsToolReadsThem) {
  OMBREL_REQUIRE_PROGRAM("opj_decompress");
  const struct {
    const char* file;
    const char* pnm;
    uint32_t components;
  } cases[] = {{"jpeg2000/kakadu-lossless-gray-u8-prog1-layers1-res6.jp2", "out.pgm", 1},
               {"jpeg2000/kakadu-lossless-rgb-u8-prog1-layers1-res6-mct.jp2", "out.ppm", 3}};
  for (const auto& c : cases) {
    Bytes jpx;
    if (!engine_test::LoadFixture(c.file, &jpx)) OMBREL_MISSING(std::string("missing fixture ") + c.file);
    Bytes decoded;
    DecodeInfo info;
    EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kJPX, DecodeParms(), jpx, &decoded, &info), 0) << c.file;
    EXPECT_EQ(info.components, c.components);
    ombrel_test::TempDir dir;
    Bytes ignored, samples;
    ASSERT_EQ(ombrel_test::RunCommand("opj_decompress -i " + ombrel_test::FixturesDir() + "/" + c.file +
                                          " -o " + dir.Path(c.pnm) + " >/dev/null",
                                      Bytes(), &ignored),
              0);
    ASSERT_TRUE(PillowSamples(dir.Path(c.pnm), &samples));
    EXPECT_TRUE(samples == decoded) << c.file << ": R G B order, as opj_decompress writes";
  }
}

TEST(EngineJbig2, WholeFilesAndEmbeddedStreamsWithGlobals) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  Bytes file;
  if (!engine_test::LoadFixture("jbig2/bitmap-symbol-global.jbig2", &file))
    OMBREL_MISSING("missing fixture bitmap-symbol-global.jbig2");
  ombrel_test::TempDir dir;
  Bytes ignored, expected;
  ASSERT_EQ(ombrel_test::RunCommand("jbig2dec -q -t pbm -o " + dir.Path("page.pbm") + " " +
                                        ombrel_test::FixturesDir() + "/jbig2/bitmap-symbol-global.jbig2",
                                    Bytes(), &ignored),
            0);
  ASSERT_TRUE(PillowSamples(dir.Path("page.pbm"), &expected));  // 1 = white, as JBIG2Decode
  // The whole file, told apart by its header.
  Bytes whole;
  DecodeInfo info;
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kJBIG2, DecodeParms(), file, &whole, &info), 0);
  EXPECT_EQ(info.width, 399u);
  EXPECT_EQ(info.height, 400u);
  EXPECT_TRUE(MaskPadding(whole, info.width) == MaskPadding(expected, info.width));
  // The same page as an embedded stream with its globals.
  Bytes globals, page;
  ASSERT_TRUE(engine_test::SplitJbig2File(file, &globals, &page));
  ASSERT_FALSE(globals.empty());
  DecodeParms parms;
  parms.jbig2Globals = globals.data();
  parms.jbig2GlobalsSize = globals.size();
  Bytes embedded;
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kJBIG2, parms, page, &embedded, &info), 0);
  EXPECT_EQ(info.rowBytes, 50u);
  EXPECT_TRUE(MaskPadding(embedded, 399) == MaskPadding(expected, 399));
  // jbig2dec reads the two streams the same.
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("globals"), globals));
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("page"), page));
  Bytes pbms;
  ASSERT_EQ(ombrel_test::RunCommand("jbig2dec -q -t pbm -o - " + dir.Path("globals") + " " + dir.Path("page"),
                                    Bytes(), &pbms),
            0);
  std::vector<Bytes> pages = PbmPages(pbms);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(MaskPadding(embedded, 399) == MaskPadding(pages[0], 399));
}

TEST(EngineJbig2, PagesOfAFileCountFromOne) {
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  Bytes file;
  if (!engine_test::LoadFixture("jbig2/annex-h.jbig2", &file)) OMBREL_MISSING("missing fixture annex-h.jbig2");
  const struct {
    uint32_t page;
    DSResult expected;
    uint32_t width, height;
  } cases[] = {{1, 0, 64, 56}, {2, 0, 64, 56}, {3, 0, 37, 8}, {0, ombrel::kNoSuchPage, 0, 0}, {4, ombrel::kNoSuchPage, 0, 0}};
  // jbig2dec writes every page, one PBM after the other.
  Bytes pbms;
  ASSERT_EQ(ombrel_test::RunCommand("jbig2dec -q -t pbm -o - " + ombrel_test::FixturesDir() +
                                        "/jbig2/annex-h.jbig2",
                                    Bytes(), &pbms),
            0);
  const std::vector<Bytes> pages = PbmPages(pbms);
  for (const auto& c : cases) {
    DecodeParms parms;
    parms.page = c.page;
    Bytes decoded;
    DecodeInfo info;
    EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kJBIG2, parms, file, &decoded, &info), c.expected)
        << "page " << c.page;
    if (c.expected != 0) continue;
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    ASSERT_GE(pages.size(), c.page);
    EXPECT_TRUE(MaskPadding(decoded, c.width) == MaskPadding(pages[c.page - 1], c.width))
        << "page " << c.page;
  }
}

// Encode's images, decoded by the independent tools.
TEST(EngineEncode, ImagesTheToolsRead) {
  const uint32_t width = 64, height = 48;
  Bytes rgb(width * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i % 3 == 0 ? i / 3 % width * 4 : i % 3 == 1 ? i / 3 / width * 5 : 90));
  ombrel::EncodeParms parms;
  parms.width = width;
  parms.height = height;
  parms.components = 3;
  Bytes jpx;
  ASSERT_EQ(ombrel::Encode(Filter::kJPX, parms, rgb.data(), rgb.size(), &jpx), 0);
  Bytes decoded;
  ASSERT_EQ(ombrel::Decode(Filter::kJPX, DecodeParms(), jpx.data(), jpx.size(), &decoded), 0);
  EXPECT_TRUE(decoded == rgb) << "lossless at 100 %, R G B both ways";
  parms.quality = 95;
  Bytes jpeg;
  ASSERT_EQ(ombrel::Encode(Filter::kDCT, parms, rgb.data(), rgb.size(), &jpeg), 0);
  ombrel_test::TempDir dir;
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("ours.jpg"), jpeg));
  Bytes pillow;
  if (!PillowSamples(dir.Path("ours.jpg"), &pillow)) OMBREL_MISSING("Pillow failed");
  ASSERT_EQ(pillow.size(), rgb.size());
  int worst = 0;
  for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(pillow[i] - rgb[i]));
  EXPECT_LE(worst, 24) << "red stays red";
  // CCITT and JBIG2 rows (0 = black) come back as they went.
  Strip strip;
  if (!PillowStrip("group4", 200, 80, &strip)) OMBREL_MISSING("Pillow with libtiff failed");
  for (Filter filter : {Filter::kCCITTFax, Filter::kJBIG2}) {
    ombrel::EncodeParms bilevel;
    bilevel.k = -1;
    bilevel.columns = 200;
    bilevel.rows = 80;
    Bytes coded, back;
    ASSERT_EQ(ombrel::Encode(filter, bilevel, strip.rows.data(), strip.rows.size(), &coded), 0);
    DecodeParms dp;
    dp.k = -1;
    dp.columns = 200;
    ASSERT_EQ(ombrel::Decode(filter, dp, coded.data(), coded.size(), &back), 0);
    EXPECT_TRUE(back == strip.rows) << ombrel::FilterName(filter);
  }
}

}  // namespace

namespace {

// The CCITT pixel ceiling holds for every entry point: stated rows above it
// are refused at once, rows the data hold above it when they are met.
TEST(EngineCcitt, PixelCeilingHoldsEverywhere) {
  Strip strip;
  if (!PillowStrip("group4", 300, 120, &strip)) OMBREL_MISSING("Pillow with libtiff failed");
  const uint64_t saved = ombrel::CcittPixelCeiling();
  ombrel::SetCcittPixelCeiling(300 * 50);
  for (int32_t rows : {0, 60}) {
    DecodeParms parms;
    parms.k = -1;
    parms.columns = 300;
    parms.rows = rows;
    EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kCCITTFax, parms, strip.coded),
              ombrel::kImageTooLarge)
        << rows;
  }
  ombrel::SetCcittPixelCeiling(saved);
}

}  // namespace

namespace {

TEST(EngineDct, TwelveBitSamplesAndColorTransform) {
  Bytes twelve;
  if (!engine_test::LoadFixture("jpeg/12-bit.jpg", &twelve)) OMBREL_MISSING("missing fixture 12-bit.jpg");
  Bytes decoded;
  DecodeInfo info;
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kDCT, DecodeParms(), twelve, &decoded, &info), 0);
  EXPECT_EQ(info.bitsPerComponent, 16u);
  EXPECT_EQ(info.rowBytes, size_t{info.width} * info.components * 2);
  ASSERT_EQ(decoded.size(), info.rowBytes * info.height);
  uint32_t largest = 0;
  for (size_t i = 0; i < decoded.size(); i += 2) largest = std::max<uint32_t>(largest, decoded[i] << 8 | decoded[i + 1]);
  EXPECT_LE(largest, 4095u) << "big-endian samples of 12 bits";
  EXPECT_GT(largest, 255u);
  // ColorTransform 0 takes a three-component file without an Adobe marker
  // as RGB: other samples than PDF's default (YCbCr).
  Bytes rgb;
  if (!engine_test::LoadFixture("jpeg/rgb24.jpg", &rgb)) OMBREL_MISSING("missing fixture rgb24.jpg");
  Bytes asYcc, asRgb;
  DecodeParms parms;
  ASSERT_EQ(ombrel::Decode(Filter::kDCT, parms, rgb.data(), rgb.size(), &asYcc), 0);
  parms.colorTransform = 0;
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kDCT, parms, rgb, &asRgb), 0);
  EXPECT_EQ(asRgb.size(), asYcc.size());
  EXPECT_FALSE(asRgb == asYcc);
  parms.colorTransform = 2;
  EXPECT_EQ(ombrel::Decode(Filter::kDCT, parms, rgb.data(), rgb.size(), &asRgb), ombrel::kBadArgument);
}

}  // namespace
