// DJBIGDecoder: images made by JBIG-KIT's pbmtojbg in several
// configurations decode to the PBM they were made from; one byte at a time
// gives the same image; size limits stop at the largest fitting layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ombrel/jbig1.h"
#include "damage_recorder.h"
#include "test_support.h"

using ombrel_test::Bytes;

namespace {

struct Bitmap {
  uint32_t width = 0, height = 0;
  Bytes rows;  // (width + 7) / 8 bytes a row, 1 = black
};

// A test picture with solid areas, edges and noise, so that typical and
// deterministic prediction both find work.
Bitmap MakePicture(uint32_t width, uint32_t height) {
  Bitmap b;
  b.width = width;
  b.height = height;
  uint32_t stride = (width + 7) / 8;
  b.rows.assign(stride * height, 0);
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      int dx = int(x) - int(width / 3), dy = int(y) - int(height / 2);
      bool disc = dx * dx + dy * dy < int(height * height / 6);
      bool bars = (x / 9) % 3 == 0 && y > height * 2 / 3;
      noise = noise * 1103515245u + 12345u;
      bool speck = x > width * 3 / 4 && ((noise >> 16) & 7) == 0;
      if (disc != (bars || speck)) b.rows[y * stride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return b;
}

Bytes ToPbm(const Bitmap& b) {
  std::string header = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
  Bytes pbm(header.begin(), header.end());
  pbm.insert(pbm.end(), b.rows.begin(), b.rows.end());
  return pbm;
}

// The rows of a P4 file written by a JBIG-KIT tool (no comments in it).
Bitmap FromPbm(const Bytes& pbm) {
  Bitmap b;
  std::string text(pbm.begin(), pbm.end());
  size_t pos = 2;
  auto number = [&]() {
    while (pos < text.size() && isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    uint32_t n = 0;
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]))) n = n * 10 + (text[pos++] - '0');
    return n;
  };
  b.width = number();
  b.height = number();
  ++pos;
  b.rows.assign(pbm.begin() + pos, pbm.end());
  return b;
}

Bytes Encode(const Bitmap& b, const std::string& options) {
  Bytes bie;
  EXPECT_EQ(ombrel_test::RunCommand("pbmtojbg " + options, ToPbm(b), &bie), 0) << options;
  return bie;
}

Bitmap Image(DJBIGDecoder& decoder) {
  Bitmap b;
  b.width = static_cast<uint32_t>(decoder.GetWidth());
  b.height = static_cast<uint32_t>(decoder.GetHeight());
  const uint8_t* plane = decoder.GetImage(0);
  if (plane) b.rows.assign(plane, plane + (b.width + 7) / 8 * b.height);
  return b;
}

void ExpectSame(const Bitmap& got, const Bitmap& want, const std::string& label) {
  EXPECT_EQ(got.width, want.width) << label;
  EXPECT_EQ(got.height, want.height) << label;
  EXPECT_TRUE(got.rows == want.rows) << label;
}

TEST(DJBIGDecoder, DecodesWhatPbmtojbgMakes) {
  OMBREL_REQUIRE_PROGRAM("pbmtojbg");
  const Bitmap picture = MakePicture(203, 97);
  const char* configurations[] = {
      "-q",                   // one layer, default prediction options
      "-q -p 0",              // no prediction
      "-q -p 8",              // typical prediction in the lowest layer
      "-q -p 64 -s 5",        // two-line template, short stripes
      "-d 3",                 // progressive, typical and deterministic prediction
      "-d 2 -p 4",            // deterministic prediction only
      "-d 2 -p 16",           // typical differential prediction only
      "-d 3 -o 0",            // other stripe order
      "-q -C hello",          // comment marker
  };
  for (const char* options : configurations) {
    Bytes bie = Encode(picture, options);
    DJBIGDecoder decoder;
    uint32_t used = 0;
    ASSERT_EQ(decoder.Decode_in(bie.data(), bie.size(), &used), DJBIGDecoder::kComplete) << options;
    EXPECT_EQ(used, bie.size()) << options;
    ExpectSame(Image(decoder), picture, options);
    ASSERT_NE(decoder.GetImage(), nullptr);
    EXPECT_EQ(decoder.GetImage()[0], decoder.GetImage(0));
  }
  // Layers sent one after the other (SEQ) are beyond the decoder.
  Bytes sequential = Encode(picture, "-d 1 -o 4");
  DJBIGDecoder decoder;
  uint32_t used = 0;
  EXPECT_EQ(decoder.Decode_in(sequential.data(), sequential.size(), &used),
            DJBIGDecoder::kNotImplemented);
  // An entity that starts at a higher layer continues nothing decoded yet.
  Bytes upper = Encode(picture, "-d 3 -l 2");
  DJBIGDecoder fresh;
  EXPECT_EQ(fresh.Decode_in(upper.data(), upper.size(), &used), DJBIGDecoder::kNotContinued);
}

TEST(DJBIGDecoder, OneByteAtATimeGivesTheSameImage) {
  OMBREL_REQUIRE_PROGRAM("pbmtojbg");
  const Bitmap picture = MakePicture(77, 41);
  Bytes bie = Encode(picture, "-d 2");
  DJBIGDecoder decoder;
  EXPECT_EQ(decoder.GetWidth(), -1);
  EXPECT_EQ(decoder.GetHeight(), -1);
  EXPECT_EQ(decoder.GetImage(0), nullptr);
  EXPECT_EQ(decoder.GetImage(), nullptr);
  for (size_t i = 0; i < bie.size(); ++i) {
    uint32_t used = 0;
    int32_t result = decoder.Decode_in(&bie[i], 1, &used);
    EXPECT_EQ(used, 1u);
    ASSERT_EQ(result, i + 1 < bie.size() ? DJBIGDecoder::kNeedMore : DJBIGDecoder::kComplete)
        << "byte " << i;
  }
  ExpectSame(Image(decoder), picture, "byte by byte");
}

TEST(DJBIGDecoder, SizeLimitStopsAtTheLargestFittingLayer) {
  OMBREL_REQUIRE_PROGRAM("pbmtojbg");
  OMBREL_REQUIRE_PROGRAM("jbgtopbm");
  const Bitmap picture = MakePicture(203, 97);  // layers 26, 51, 102 and 203 wide
  Bytes bie = Encode(picture, "-d 3");
  Bytes reduced;
  ASSERT_EQ(ombrel_test::RunCommand("jbgtopbm -x 150", bie, &reduced), 0);

  DJBIGDecoder decoder;
  decoder.SetMaxSize(150, 0);
  uint32_t used = 0;
  ASSERT_EQ(decoder.Decode_in(bie.data(), bie.size(), &used), DJBIGDecoder::kInterrupted);
  EXPECT_EQ(decoder.GetWidth(), 102);
  EXPECT_EQ(decoder.GetHeight(), 49);
  ExpectSame(Image(decoder), FromPbm(reduced), "layer within the limit");

  // The limits are back at their defaults: the rest decodes in full.
  uint32_t rest = 0;
  ASSERT_EQ(decoder.Decode_in(bie.data() + used, bie.size() - used, &rest), DJBIGDecoder::kComplete);
  EXPECT_EQ(used + rest, bie.size());
  ExpectSame(Image(decoder), picture, "after the interruption");

  // Zero limits change nothing.
  DJBIGDecoder unlimited;
  unlimited.SetMaxSize(0, 0);
  ASSERT_EQ(unlimited.Decode_in(bie.data(), bie.size(), &used), DJBIGDecoder::kComplete);
}

// A bi-level image header: 8 x 8, one plane, one layer, no options.
Bytes Header(uint8_t planes = 1) {
  return {0, 0, planes, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0};
}

TEST(DJBIGDecoder, ResultCodesUseTheClassicNumbers) {
  struct Case {
    const char* name;
    Bytes data;
    int32_t expected;
  } cases[] = {
      {"header only", Header(), DJBIGDecoder::kNeedMore},
      {"no planes", Header(0), DJBIGDecoder::kInvalid},
      {"abort marker", [] { Bytes b = Header(); b.insert(b.end(), {0xFF, 0x04}); return b; }(),
       DJBIGDecoder::kAborted},
      {"planes larger than any memory", {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0,
                                          0, 0, 0, 0x80, 0, 0, 0, 0, 0x12, 0x34},
       DJBIGDecoder::kNoMemory},
      {"unknown marker", [] { Bytes b = Header(); b.insert(b.end(), {0xFF, 0x99}); return b; }(),
       DJBIGDecoder::kUnknownMarker},
  };
  for (const Case& c : cases) {
    DJBIGDecoder decoder;
    Bytes data = c.data;
    uint32_t used = 0;
    EXPECT_EQ(decoder.Decode_in(data.data(), data.size(), &used), c.expected) << c.name;
  }
}

TEST(DJBIGDecoder, AFailureStaysAndLeavesNoImage) {
  // A header of height 0, rejected after libjbig has taken its sizes.
  Bytes data = {0, 0, 1, 0, 0, 0, 0xF7, 0, 0, 0, 0, 0, 0, 1, 0xB2, 0, 0, 0, 0x69, 0, 0, 0x25, 0x14};
  DJBIGDecoder decoder;
  uint32_t used = 0;
  int32_t first = decoder.Decode_in(data.data(), data.size(), &used);
  EXPECT_GT(first, DJBIGDecoder::kNeedMore);
  EXPECT_EQ(decoder.GetImage(0), nullptr);
  EXPECT_EQ(decoder.GetImage(), nullptr);
  EXPECT_EQ(decoder.GetWidth(), -1);
  EXPECT_EQ(decoder.Decode_in(data.data() + used, data.size() - used, &used), first);
  EXPECT_EQ(used, 0u);
}

TEST(DJBIGDecoder, PlanesTheHostCannotGiveAreRefused) {
  // A header that arrives in pieces is checked as a whole.
  Bytes huge = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0x80, 0, 0, 0, 0, 1, 2};
  DJBIGDecoder pieces;
  for (size_t i = 0; i < huge.size(); ++i) {
    uint32_t got = 0;
    int32_t result = pieces.Decode_in(&huge[i], 1, &got);
    ASSERT_EQ(result, i < 19 ? DJBIGDecoder::kNeedMore : DJBIGDecoder::kNoMemory) << "byte " << i;
  }

  Bytes data = Header();
  data.insert(data.end(), {0x12, 0x34});
  DJBIGDecoder decoder;
  uint32_t used = 1;
  morvane::FailNthAllocation(1);
  EXPECT_EQ(decoder.Decode_in(data.data(), data.size(), &used), DJBIGDecoder::kNoMemory);
  EXPECT_TRUE(morvane::AllocationFailureFired());
  morvane::FailNthAllocation(0);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(decoder.GetWidth(), -1);
}

// The ceiling counts width x height x planes and is checked before the
// allocator is asked: a 100 000 x 100 000 header (about 1.2 GB of plane) is
// refused by default, and so is a small one under a lowered ceiling.
TEST(DJBIGDecoder, PixelCeilingRefusesLargeHeaders) {
  auto header = [](uint32_t width, uint32_t height, uint8_t planes) {
    Bytes h = {0, 0, planes, 0};
    for (uint32_t v : {width, height, 128u})
      for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<uint8_t>(v >> shift));
    h.insert(h.end(), {0, 0, 0, 0, 0x12, 0x34});
    return h;
  };
  const int64_t before = morvane::AllocationCount();
  Bytes large = header(100000, 100000, 1);
  DJBIGDecoder decoder;
  uint32_t used = 1;
  EXPECT_EQ(decoder.Decode_in(large.data(), large.size(), &used), DJBIGDecoder::kNoMemory);
  EXPECT_EQ(morvane::AllocationCount(), before);

  EXPECT_EQ(ombrel::Jbig1PixelCeiling(), uint64_t{1} << 31);
  ombrel::SetJbig1PixelCeiling(64 * 64 * 2 - 1);
  for (uint8_t planes : {1, 2}) {
    Bytes small = header(64, 64, planes);
    DJBIGDecoder limited;
    int32_t result = limited.Decode_in(small.data(), small.size(), &used);
    EXPECT_EQ(result == DJBIGDecoder::kNoMemory, planes == 2) << int{planes};
  }
  ombrel::SetJbig1PixelCeiling(uint64_t{1} << 31);
}

TEST(DJBIGDecoder, CopiesShareTheBuffers) {
  OMBREL_REQUIRE_PROGRAM("pbmtojbg");
  const Bitmap picture = MakePicture(40, 20);
  Bytes bie = Encode(picture, "-q");
  DJbigCodec* codec = new DJbigCodec;
  ASSERT_NE(codec, nullptr);
  uint32_t used = 0;
  ASSERT_EQ(codec->Decode_in(bie.data(), bie.size(), &used), DJBIGDecoder::kComplete);
  DJbigCodec copy(*codec);
  DJBIGDecoder assigned;
  assigned = copy;
  EXPECT_EQ(copy.GetImage(0), codec->GetImage(0));
  delete codec;  // the others keep the buffers
  ExpectSame(Image(assigned), picture, "assigned copy");
  copy = DJbigCodec();
  ExpectSame(Image(assigned), picture, "after the copy was reset");
}

}  // namespace

namespace {

// Cut image entities: EndOfData says kNeedMore and sends one damage record
// each time it is asked; the whole entity is complete and sends none. A cut
// progressive image shows its last complete resolution layer; a cut
// sequential one its full-size plane: the picture's rows up to the cut, then
// white (0) rows only. The tool exits 3 and writes the image.
TEST(DJBIGDecoder, CutEntitiesAreDamageNotSilence) {
  OMBREL_REQUIRE_PROGRAM("pbmtojbg");
  const Bitmap picture = MakePicture(203, 97);
  for (const char* options : {"-q -s 4", "-q -p 8 -s 3", "-q -p 0 -s 7", "-d 3"}) {
    const Bytes bie = Encode(picture, options);
    ASSERT_GT(bie.size(), 40u);
    for (uint32_t percent : {20u, 50u, 80u, 100u}) {
      SCOPED_TRACE(std::string(options) + ", " + std::to_string(percent) + "%");
      Bytes data(bie.begin(), bie.begin() + bie.size() * percent / 100);
      ombrel_test::DamageRecorder damage;
      DJBIGDecoder decoder;
      uint32_t used = 0;
      const int32_t fed = decoder.Decode_in(data.data(), static_cast<uint32_t>(data.size()), &used);
      const int32_t end = decoder.EndOfData();
      if (percent == 100) {
        EXPECT_EQ(fed, DJBIGDecoder::kComplete);
        EXPECT_EQ(end, DJBIGDecoder::kComplete);
        EXPECT_EQ(damage.Count(), 0u);
        ExpectSame(Image(decoder), picture, options);
        continue;
      }
      EXPECT_EQ(fed, DJBIGDecoder::kNeedMore);
      EXPECT_EQ(end, DJBIGDecoder::kNeedMore);
      EXPECT_EQ(decoder.EndOfData(), DJBIGDecoder::kNeedMore);
      const auto records = damage.Records();
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].text, "JBIG1: the data end before the image is complete");
      EXPECT_EQ(records[0].severity, ombrel::DamageSeverity::kIncomplete);
      const Bitmap got = Image(decoder);
      if (std::string(options)[1] == 'q') {
        ASSERT_EQ(got.width, picture.width);
        ASSERT_EQ(got.height, picture.height);
        const uint32_t stride = (picture.width + 7) / 8;
        uint32_t same = 0;
        while (same < picture.height &&
               std::equal(got.rows.begin() + same * stride, got.rows.begin() + (same + 1) * stride,
                          picture.rows.begin() + same * stride))
          ++same;
        EXPECT_GE(same, picture.height * percent / 100 / 3);
        EXPECT_LT(same, picture.height);
        EXPECT_TRUE(std::all_of(got.rows.begin() + same * stride, got.rows.end(), [](uint8_t b) { return b == 0; }))
            << "rows after " << same << " are not blank";
      } else if (!got.rows.empty()) {
        EXPECT_LT(got.width, picture.width);  // a lower layer
      }
    }
  }
  // Data damaged inside: a marker that is not one is a failure with a record.
  ombrel_test::DamageRecorder damage;
  Bytes bie = Encode(picture, "-q -s 4");
  bie[bie.size() / 2] = 0xFF;
  bie[bie.size() / 2 + 1] = 0x99;
  DJBIGDecoder decoder;
  uint32_t used = 0;
  EXPECT_EQ(decoder.Decode_in(bie.data(), static_cast<uint32_t>(bie.size()), &used), DJBIGDecoder::kUnknownMarker);
  EXPECT_EQ(decoder.EndOfData(), DJBIGDecoder::kUnknownMarker);
  ASSERT_EQ(damage.Count(), 1u);
  EXPECT_EQ(damage.Records()[0].reason, "the data contain an unknown marker segment");

  OMBREL_REQUIRE_TOOL(tool);
  for (const char* options : {"-d 3", "-q -s 4"}) {
    Bytes cut = Encode(picture, options);
    cut.resize(cut.size() * 9 / 10);
    Bytes out;
    EXPECT_EQ(ombrel_test::RunCommand(tool + " decode jbig1 2>/dev/null", cut, &out), 3) << options;
    EXPECT_GT(out.size(), 0u) << options;
  }
}

}  // namespace
