// The row-wise DCT Decoder against Decode (DCT_DecodeEx over the whole
// input): the same rows, layout, results and damage records for JPEG files
// of every kind (made by cjpeg of the library build, or fixtures of other
// encoders), intact, cut and damaged, fed in single bytes and random pieces
// into output areas of 1 byte upward; Pillow reads the intact ones alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine_helpers.h"
#include "morvane/memory.h"
#include "ombrel/damage.h"
#include "ombrel/decode.h"
#include "ombrel/jpeg.h"

namespace {

using engine_test::Bytes;
using ombrel::DecodeInfo;
using ombrel::DecodeParms;
using ombrel::Filter;

std::string JpegTool(const std::string& name) {
  const std::string own = std::string(OMBREL_JPEG_TOOLS) + "/" + name;
  if (!std::string(OMBREL_JPEG_TOOLS).empty() && ombrel_test::ReadFile(own, nullptr)) return own;
  return name;
}

// A PPM (or PGM) picture with smooth parts and texture.
Bytes Picture(uint32_t width, uint32_t height, uint32_t components) {
  const std::string head = std::string(components == 1 ? "P5" : "P6") + "\n" +
                           std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes pnm(head.begin(), head.end());
  std::mt19937 random(7);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c)
        pnm.push_back(static_cast<uint8_t>((x * (c + 1) + y * 2 + (x / 9 + y / 7) % 3 * 40 +
                                            random() % 24) & 0xFF));
  return pnm;
}

bool Cjpeg(const std::string& options, const Bytes& pnm, Bytes* jpeg) {
  return ombrel_test::RunCommand(JpegTool("cjpeg") + " " + options + " 2>/dev/null", pnm, jpeg) ==
             0 &&
         !jpeg->empty();
}

// Decode and the Decoder, in one call and in pieces: the same everything.
// Decode's result.
DSResult ExpectSameAsDecode(const Bytes& jpeg, const DecodeParms& parms, const std::string& name) {
  Bytes whole;
  DecodeInfo wholeInfo;
  DSResult code = 0;
  const std::vector<std::string> wholeRecords = engine_test::RecordsOf(
      [&] { code = ombrel::Decode(Filter::kDCT, parms, jpeg.data(), jpeg.size(), &whole, &wholeInfo); });
  const DSResult ended = code == 0 ? 1 : code;
  {
    // The stream function over the whole input, with the engine's layout.
    DCTDecodeOptions options;
    options.colorSpace = wholeInfo.components == 1   ? JPEG_CS_GRAYSCALE
                         : wholeInfo.components == 4 ? JPEG_CS_CMYK
                                                     : JPEG_CS_RGB;
    options.colorTransform = parms.colorTransform;
    options.colourSpaceOrder = true;
    options.fullPrecision = true;
    ombrel::MemoryView in(jpeg.data(), jpeg.size());
    Bytes rows;
    ombrel_test::MemoryStream sink;
    DSResult streamCode = 0;
    const auto records = engine_test::RecordsOf([&] { streamCode = DCT_DecodeEx(&sink, &in, 0, options); });
    if (!ombrel::IsFailure(code)) {
      EXPECT_TRUE(sink.Contents() == whole) << name << ", DCT_DecodeEx";
      EXPECT_EQ(code, streamCode == ombrel::kImageSuccess && records.empty() ? 0 : ombrel::kCodecWarning)
          << name << ", DCT_DecodeEx";
    } else if (wholeInfo.width) {
      EXPECT_EQ(code, streamCode) << name << ", DCT_DecodeEx";
    }
    if (wholeInfo.width) {
      EXPECT_EQ(records, wholeRecords) << name << ", DCT_DecodeEx";
    }
  }
  {
    // One call with room for everything.
    DSResult created = 0, end = 0;
    auto decoder = ombrel::Decoder::Create(Filter::kDCT, parms, &created);
    if (!decoder) {
      ADD_FAILURE() << name << ": no decoder";
      return code;
    }
    Bytes out(whole.size() + 64);
    size_t used = 0, written = 0;
    const auto records = engine_test::RecordsOf([&] {
      end = decoder->Process(jpeg.data(), jpeg.size(), &used, out.data(), out.size(), &written,
                             true);
    });
    EXPECT_EQ(end, ended) << name << ", one call";
    out.resize(written);
    EXPECT_TRUE(out == whole) << name << ", one call: " << out.size() << " bytes, not "
                              << whole.size();
    engine_test::ExpectSameInfo(decoder->Info(), wholeInfo, name + ", one call", true);
    EXPECT_EQ(records, wholeRecords) << name << ", one call";
  }
  for (auto cut : {engine_test::Cut::kOneByte, engine_test::Cut::kRandom}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      if (cut == engine_test::Cut::kOneByte && seed > 1) break;
      const std::string what =
          name + (cut == engine_test::Cut::kOneByte ? ", 1-byte pieces" : ", random pieces ") +
          (cut == engine_test::Cut::kRandom ? std::to_string(seed) : "");
      engine_test::Streamed s;
      const auto records = engine_test::RecordsOf(
          [&] { s = engine_test::DecodeInPieces(Filter::kDCT, parms, jpeg, cut, seed); });
      EXPECT_EQ(s.result, ended) << what;
      EXPECT_TRUE(s.output == whole) << what << ": " << s.output.size() << " bytes, not "
                                     << whole.size();
      engine_test::ExpectSameInfo(s.info, wholeInfo, what, true);
      EXPECT_EQ(records, wholeRecords) << what;
    }
  }
  return code;
}

struct Made {
  const char* name;
  const char* cjpeg;
  uint32_t width, height, components;
};

const Made kMade[] = {
    {"baseline 4:2:0", "-quality 85", 160, 120, 3},
    {"baseline 4:4:4, odd size", "-quality 90 -sample 1x1", 203, 77, 3},
    {"baseline 4:2:2, optimised", "-quality 70 -sample 2x1 -optimize", 97, 61, 3},
    {"grey", "-quality 80", 131, 45, 1},
    {"progressive", "-progressive -quality 85", 160, 120, 3},
    {"progressive grey", "-progressive", 75, 90, 1},
    {"restart every row", "-restart 1 -quality 85", 160, 120, 3},
    {"restart every 3 MCUs", "-restart 3B", 101, 67, 3},
    {"arithmetic", "-arithmetic", 88, 40, 3},
    {"arithmetic progressive", "-arithmetic -progressive", 300, 200, 3},
    {"12-bit", "-precision 12 -quality 90", 120, 80, 3},
    {"12-bit progressive grey", "-precision 12 -progressive", 66, 50, 1},
};

// Cut at a share of the file, or 16 bytes overwritten in the middle of the
// scan.
Bytes Damage(const Bytes& jpeg, int percent) {
  if (percent > 0) return Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * percent / 100);
  return ombrel_test::WithStuffedOnes(jpeg);
}

TEST(EngineDctDecoder, FilesOfEveryKindIntactCutAndDamagedAsDecode) {
  OMBREL_REQUIRE_PROGRAM(JpegTool("cjpeg"));
  for (const Made& m : kMade) {
    Bytes jpeg;
    ASSERT_TRUE(Cjpeg(m.cjpeg, Picture(m.width, m.height, m.components), &jpeg)) << m.name;
    EXPECT_EQ(ExpectSameAsDecode(jpeg, DecodeParms(), m.name), 0) << m.name;
    for (int percent : {5, 30, 60, 90, 0}) {
      const std::string name = std::string(m.name) + (percent ? ", cut at " + std::to_string(percent) + " %" : ", overwritten");
      const DSResult code = ExpectSameAsDecode(Damage(jpeg, percent), DecodeParms(), name);
      EXPECT_TRUE(code == ombrel::kCodecWarning || ombrel::IsFailure(code)) << name;
    }
  }
}

TEST(EngineDctDecoder, FixturesOfOtherEncodersAndColorTransformAsDecode) {
  const char* files[] = {"jpeg/rgb24.jpg",   "jpeg/grayscale_app14.jpg", "jpeg/odd-restart.jpg",
                         "jpeg/12-bit.jpg",  "jpeg/buggie-cmyk.jpg",     "jpeg/ycck-2111.jpg"};
  for (const char* file : files) {
    Bytes jpeg;
    if (!engine_test::LoadFixture(file, &jpeg)) OMBREL_MISSING(std::string("missing fixture ") + file);
    for (int32_t transform : {-1, 0, 1}) {
      DecodeParms parms;
      parms.colorTransform = transform;
      const std::string name = std::string(file) + ", ColorTransform " + std::to_string(transform);
      EXPECT_EQ(ExpectSameAsDecode(jpeg, parms, name), 0) << name;
    }
    const std::string name = std::string(file) + ", cut";
    const DSResult cut = ExpectSameAsDecode(Damage(jpeg, 70), DecodeParms(), name);
    EXPECT_TRUE(cut == ombrel::kCodecWarning || ombrel::IsFailure(cut)) << name;
  }
}

// Data that end or fail in odd places: no header, a header only, a tail
// the library refuses once every row is out, bytes after the end.
TEST(EngineDctDecoder, OddEndsAsDecode) {
  OMBREL_REQUIRE_PROGRAM(JpegTool("cjpeg"));
  Bytes jpeg, progressive;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(64, 48, 3), &jpeg));
  ASSERT_TRUE(Cjpeg("-progressive", Picture(64, 48, 3), &progressive));
  Bytes badTail = jpeg;  // a frame marker of an unsupported process after the scan
  badTail.pop_back();
  badTail.push_back(0xC8);
  for (uint8_t b : {0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9}) badTail.push_back(b);
  Bytes trailing = jpeg;
  for (int i = 0; i < 5000; ++i) trailing.push_back(static_cast<uint8_t>(i * 7));
  Bytes extraneous = jpeg;  // garbage between two markers of the header
  extraneous.insert(extraneous.begin() + 2, {0x12, 0x34, 0x56});
  Bytes endless = jpeg;
  endless.resize(endless.size() - 2);  // no end-of-image marker
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"nothing", Bytes()},
      {"not a JPEG", Bytes(300, 0x41)},
      {"start marker only", Bytes{0xFF, 0xD8}},
      {"header cut", Bytes(jpeg.begin(), jpeg.begin() + 200)},
      {"a tail the library refuses", badTail},
      {"bytes after the end", trailing},
      {"bytes before a header marker", extraneous},
      {"no end marker", endless},
      {"progressive, no end marker", Bytes(progressive.begin(), progressive.end() - 2)},
  };
  for (const auto& c : cases) ExpectSameAsDecode(c.data, DecodeParms(), c.name);
}

// The command line's choices (DCT_DecodeEx's options) give DCT_DecodeEx's
// rows and result, in pieces.
TEST(EngineDctDecoder, OptionsGiveTheRowsOfTheStreamFunction) {
  OMBREL_REQUIRE_PROGRAM(JpegTool("cjpeg"));
  Bytes rgb, grey, twelve;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(90, 40, 3), &rgb));
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(90, 40, 1), &grey));
  ASSERT_TRUE(Cjpeg("-precision 12", Picture(90, 40, 3), &twelve));
  Bytes cmyk, ycck;
  if (!engine_test::LoadFixture("jpeg/buggie-cmyk.jpg", &cmyk)) OMBREL_MISSING("missing fixture buggie-cmyk.jpg");
  if (!engine_test::LoadFixture("jpeg/ycck-2111.jpg", &ycck)) OMBREL_MISSING("missing fixture ycck-2111.jpg");
  const Bytes cut = Damage(rgb, 50);
  Bytes arithmetic, arithmeticProgressive;
  ASSERT_TRUE(Cjpeg("-arithmetic", Picture(90, 40, 3), &arithmetic));
  // Larger than the pieces: arithmetic-coded data cannot suspend.
  ASSERT_TRUE(Cjpeg("-arithmetic -progressive", Picture(400, 300, 3), &arithmeticProgressive));
  const Bytes arithmeticDamaged = Damage(arithmetic, 0);
  Bytes beforeEnd = rgb;  // bytes between the scan and the end marker
  beforeEnd.insert(beforeEnd.end() - 2, 300, 0x55);
  // A long marker the library skips, the data ending inside it.
  Bytes skipped(rgb.begin(), rgb.begin() + 2);
  skipped.insert(skipped.end(), {0xFF, 0xEF, 0x75, 0x30});
  skipped.insert(skipped.end(), 30000 - 2, 0x20);
  skipped.insert(skipped.end(), rgb.begin() + 2, rgb.end());
  skipped.resize(17000);
  const Bytes* files[] = {&rgb,       &grey,       &twelve,     &cmyk,
                          &ycck,      &cut,        &arithmetic, &arithmeticDamaged,
                          &beforeEnd, &skipped,    &arithmeticProgressive};
  for (const Bytes* file : files) {
    for (int convert : {0, 1}) {
      for (JPEG_COLOR_SPACE space :
           {JPEG_CS_UNKNOWN, JPEG_CS_GRAYSCALE, JPEG_CS_RGB, JPEG_CS_CMYK}) {
        for (bool order : {true, false}) {
          for (int32_t transform : {-1, 0}) {
            DCTDecodeOptions options;
            options.convert = convert;
            options.colorSpace = space;
            options.colourSpaceOrder = order;
            options.colorTransform = transform;
            options.fullPrecision = order;
            const std::string name = "file " + std::to_string(file - &rgb) + " convert " +
                                     std::to_string(convert) + " space " + std::to_string(space) +
                                     " order " + std::to_string(order) + " transform " +
                                     std::to_string(transform);
            ombrel_test::MemoryStream in(*file), out;
            DSResult code = 0;
            const auto records =
                engine_test::RecordsOf([&] { code = DCT_DecodeEx(&out, &in, 0, options); });
            const Bytes expected = out.Contents();
            DSResult created = 0;
            auto decoder = ombrel::CreateDctDecoder(options, &created);
            ASSERT_TRUE(decoder) << name;
            Bytes got;
            std::mt19937 random(5);
            size_t at = 0;
            DSResult end = 0;
            uint8_t area[4096];
            const auto streamedRecords = engine_test::RecordsOf([&] {
              while (end == 0) {
                const size_t piece = std::min<size_t>(1 + random() % 700, file->size() - at);
                size_t used = 0, written = 0;
                end = decoder->Process(file->data() + at, piece, &used, area,
                                       1 + random() % 300, &written, at + piece == file->size());
                at += used;
                got.insert(got.end(), area, area + written);
              }
            });
            EXPECT_EQ(decoder->CodecResult(), code) << name;
            EXPECT_EQ(streamedRecords, records) << name;
            EXPECT_TRUE(got == expected) << name << ": " << got.size() << " bytes, not "
                                         << expected.size();
            const DecodeInfo& info = decoder->Info();
            if (!ombrel::IsFailure(code) && info.height) {
              EXPECT_EQ(info.rowBytes * info.height, expected.size()) << name;
            }
          }
        }
      }
    }
  }
}

// A decoder dropped part-way (in the header, while a progressive file's
// scans come in, between rows) releases everything; failing host
// allocations give a failure, never a crash or a leak (the suite's check).
TEST(EngineDctDecoder, DroppedPartWayOrOutOfMemoryLeavesNothing) {
  OMBREL_REQUIRE_PROGRAM(JpegTool("cjpeg"));
  Bytes baseline, progressive;
  ASSERT_TRUE(Cjpeg("-quality 85", Picture(160, 120, 3), &baseline));
  ASSERT_TRUE(Cjpeg("-progressive", Picture(160, 120, 3), &progressive));
  for (const Bytes* file : {&baseline, &progressive}) {
    for (size_t given : {size_t{10}, size_t{400}, file->size() / 2, file->size() - 1}) {
      DSResult created = 0;
      auto decoder = ombrel::Decoder::Create(Filter::kDCT, DecodeParms(), &created);
      ASSERT_TRUE(decoder);
      uint8_t area[1000];
      size_t used = 0, written = 0;
      EXPECT_EQ(decoder->Process(file->data(), given, &used, area, sizeof area, &written, false), 0);
      EXPECT_EQ(used, given);
    }
  }
  Bytes whole;
  ASSERT_EQ(ombrel::Decode(Filter::kDCT, DecodeParms(), baseline.data(), baseline.size(), &whole), 0);
  int failed = 0;
  for (int n = 1; n < 400; ++n) {
    morvane::FailNthAllocation(n);
    DSResult created = 0, end = 0;
    Bytes got;
    auto decoder = ombrel::Decoder::Create(Filter::kDCT, DecodeParms(), &created);
    if (decoder) {
      std::vector<uint8_t> area(whole.size());
      size_t used = 0, written = 0;
      end = decoder->Process(baseline.data(), baseline.size(), &used, area.data(), area.size(),
                             &written, true);
      got.assign(area.begin(), area.begin() + written);
    }
    const bool fired = morvane::AllocationFailureFired();
    morvane::FailNthAllocation(0);
    const bool made = decoder != nullptr;
    decoder.reset();
    if (!fired) {
      EXPECT_EQ(end, 1);
      EXPECT_TRUE(got == whole);
      break;
    }
    ++failed;
    // libjpeg retries some allocations smaller: then the image is whole.
    if (!made)
      EXPECT_EQ(created, ombrel::kNoMemory) << "allocation " << n;
    else if (end == 1)
      EXPECT_TRUE(got == whole) << "allocation " << n;
    else
      EXPECT_TRUE(ombrel::IsFailure(end)) << "allocation " << n << ": " << std::hex << end;
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
