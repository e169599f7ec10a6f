// Damaged JBIG2 data: cut files, flipped bytes, a missing referred-to
// segment and a dictionary that cannot be decoded, each through the codec
// object, the JBIG2Decode filter and the tool. Every damaged segment is one
// damage record; the page comes out as a warning with what could be
// decoded; a failing last segment still fails the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "damage_recorder.h"
#include "ombrel/jbig2.h"
#include "stream_builder.h"
#include "test_support.h"

namespace {

using jbig2_test::SegmentPlace;
using jbig2_test::SinkRecorder;
using ombrel::kCodecFailed;
using ombrel::kCodecWarning;
using ombrel_test::Bytes;
using ombrel_test::DamageRecorder;
using ombrel_test::SeenDamage;

constexpr size_t kFileHeaderSize = 13;

// What a decode gave: the result, the page rows (packed, 1 = black, padding
// cleared) and the damage records that say a segment was lost.
struct Outcome {
  int32_t result = 0;
  uint32_t width = 0, height = 0;
  Bytes rows;
  std::vector<SeenDamage> lost;  // severity kIncomplete, place kSegment
  std::vector<SeenDamage> all;
  std::vector<std::string> debug;
};

void KeepLost(DamageRecorder& recorder, Outcome* out) {
  out->all = recorder.Records();
  for (const SeenDamage& d : out->all)
    if (d.place == ombrel::DamagePlace::kSegment && d.severity == ombrel::DamageSeverity::kIncomplete)
      out->lost.push_back(d);
}

// A whole file through the codec object, page 1.
Outcome DecodeFile(const Bytes& file) {
  Outcome out;
  DamageRecorder recorder;
  SinkRecorder sink;
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  codec.PumpData(file.data(), static_cast<uint32_t>(file.size()));
  codec.PreDecode();
  out.result = codec.DecodePage(0);
  const DJBig2Page* page = codec.GetContext()->FindPage(1);
  if (page && page->image) {
    out.width = page->image->width;
    out.height = page->image->height;
    out.rows = jbig2_test::PackedRows(*page->image);
  }
  KeepLost(recorder, &out);
  out.debug = sink.messages;
  return out;
}

// The file without its header through JBIG2Decode (rows come out 1 = white).
Outcome DecodeEmbedded(const Bytes& file) {
  Outcome out;
  DamageRecorder recorder;
  const Bytes embedded(file.begin() + kFileHeaderSize, file.end());
  ombrel_test::MemoryStream in(embedded);
  ombrel_test::MemoryStream written;
  out.result = JBIG2Decode(&written, &in, 0, static_cast<int64_t>(embedded.size()), nullptr, 0, 0,
                           &out.width, &out.height, 0);
  out.rows = written.Contents();
  for (uint8_t& b : out.rows) b = static_cast<uint8_t>(~b);
  if (out.width % 8) {
    const size_t rowBytes = (out.width + 7) / 8;
    for (size_t y = 0; y < out.height && (y + 1) * rowBytes <= out.rows.size(); ++y)
      out.rows[y * rowBytes + rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - out.width % 8));
  }
  KeepLost(recorder, &out);
  return out;
}

std::vector<SegmentPlace> Places(const Bytes& file) {
  return jbig2_test::Segments(file, kFileHeaderSize);
}

// The header length of a segment (its data start at end - dataLength).
size_t DataStart(const SegmentPlace& s) { return s.end - s.dataLength; }

Bytes CutInsideData(const Bytes& file, size_t segment, double fraction) {
  const SegmentPlace s = Places(file)[segment];
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(
                                               DataStart(s) + size_t(s.dataLength * fraction)));
}

Bytes WithoutSegment(const Bytes& file, size_t segment) {
  const SegmentPlace s = Places(file)[segment];
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(s.start));
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(s.end), file.end());
  return out;
}

// What part of the intact page the damaged one must still show.
enum class Kept {
  kWhole,        // the page itself
  kTopRows,      // rows down to half the row the damage record names, then white below it
  kTopQuarter,   // the top quarter of the rows
  kBlank,        // nothing was drawn
  kUnchecked,    // a page of the right size, contents not checked
};

struct DamageCase {
  const char* name;
  const char* fixture;
  std::function<Bytes(const Bytes&)> damage;
  int32_t result;           // DecodePage and JBIG2Decode
  size_t lost;              // segments reported lost
  const char* firstReason;  // part of the first lost segment's reason
  Kept kept;
  int exitStatus;           // of `ombrel decode jbig2`
};

const std::vector<DamageCase>& Cases() {
  static const std::vector<DamageCase> cases = {
      {"intact generic page", "bitmap.jbig2", [](const Bytes& f) { return f; }, 0, 0, "",
       Kept::kWhole, 0},
      {"generic region cut at 40 %", "bitmap.jbig2",
       [](const Bytes& f) { return CutInsideData(f, 1, 0.4); }, kCodecWarning, 1,
       "the arithmetic data end at row", Kept::kTopRows, 3},
      {"generic region cut at 70 %", "bitmap.jbig2",
       [](const Bytes& f) { return CutInsideData(f, 1, 0.7); }, kCodecWarning, 1,
       "the data end after 173 of 248 bytes", Kept::kTopQuarter, 3},
      {"generic region cut at 95 %", "bitmap.jbig2",
       [](const Bytes& f) { return CutInsideData(f, 1, 0.95); }, kCodecWarning, 1,
       "the arithmetic data end at row", Kept::kTopRows, 3},
      {"MMR region with bytes flipped in the middle", "bitmap-mmr.jbig2",
       [](const Bytes& f) {
         Bytes d = f;
         const SegmentPlace s = Places(f)[1];
         for (size_t i = 0; i < 6; ++i) d[DataStart(s) + s.dataLength / 2 + i] ^= 0xFF;
         return d;
       },
       kCodecWarning, 1, "the MMR data hold", Kept::kTopQuarter, 3},
      {"MMR region cut at 50 %", "bitmap-mmr.jbig2",
       [](const Bytes& f) { return CutInsideData(f, 1, 0.5); }, kCodecWarning, 1,
       "the MMR data end at row", Kept::kTopQuarter, 3},
      {"text region whose dictionary is missing", "bitmap-symbol.jbig2",
       [](const Bytes& f) { return WithoutSegment(f, 1); }, kCodecWarning, 1,
       "refers to segment 1, which is not there", Kept::kBlank, 3},
      {"dictionary that cannot be decoded", "bitmap-symbol.jbig2",
       [](const Bytes& f) {
         // The exported count (after the flags and 8 AT bytes) above every symbol.
         Bytes d = f;
         const SegmentPlace s = Places(f)[1];
         d[DataStart(s) + 2 + 8 + 2] = 0xFF;
         return d;
       },
       kCodecWarning, 2, "symbol dictionary 1: more exported symbols than symbols", Kept::kBlank, 3},
      {"text region cut at 80 %, the last segment", "bitmap-symbol.jbig2",
       [](const Bytes& f) { return CutInsideData(f, 2, 0.8); }, kCodecWarning, 1,
       "instances", Kept::kUnchecked, 3},
      {"halftone region cut at 50 %", "bitmap-halftone.jbig2",
       [](const Bytes& f) {
         const std::vector<SegmentPlace> places = Places(f);
         for (size_t i = 0; i < places.size(); ++i)
           if (places[i].type == kJBig2ImmediateLosslessHalftoneRegion ||
               places[i].type == kJBig2ImmediateHalftoneRegion)
             return CutInsideData(f, i, 0.5);
         return Bytes();
       },
       kCodecWarning, 1, "", Kept::kUnchecked, 3},
      // A failing last segment fails the page, as it always has.
      {"missing dictionary, no end of page", "bitmap-symbol.jbig2",
       [](const Bytes& f) { return WithoutSegment(WithoutSegment(f, 3), 1); }, -1, 1,
       "refers to segment 1, which is not there", Kept::kBlank, 1},
  };
  return cases;
}

bool Load(const std::string& name, Bytes* file) {
  const std::string dir = ombrel_test::FixturesDir();
  return !dir.empty() && ombrel_test::ReadFile(dir + "/jbig2/" + name, file);
}

bool RowIsWhite(const Bytes& rows, size_t rowBytes, size_t y) {
  for (size_t i = 0; i < rowBytes; ++i)
    if (rows[y * rowBytes + i]) return false;
  return true;
}

void CheckKept(const DamageCase& c, const Outcome& intact, const Outcome& damaged) {
  ASSERT_EQ(damaged.width, intact.width);
  ASSERT_EQ(damaged.height, intact.height);
  const size_t rowBytes = (intact.width + 7) / 8;
  ASSERT_EQ(damaged.rows.size(), rowBytes * intact.height);
  auto sameRows = [&](size_t from, size_t to) {
    return std::equal(damaged.rows.begin() + from * rowBytes, damaged.rows.begin() + to * rowBytes,
                      intact.rows.begin() + from * rowBytes);
  };
  switch (c.kept) {
    case Kept::kWhole:
      EXPECT_EQ(damaged.rows, intact.rows);
      break;
    case Kept::kTopRows: {
      ASSERT_FALSE(damaged.lost.empty());
      unsigned row = 0, of = 0;
      const std::string& reason = damaged.lost[0].reason;
      const size_t at = reason.find("at row ");
      ASSERT_NE(at, std::string::npos) << reason;
      ASSERT_EQ(std::sscanf(reason.c_str() + at, "at row %u of %u", &row, &of), 2) << reason;
      EXPECT_EQ(of, intact.height);
      ASSERT_GT(row, 0u);
      ASSERT_LT(row, intact.height);
      EXPECT_TRUE(sameRows(0, row / 2)) << "rows above the damage";
      bool whiteBelow = true;
      for (size_t y = row; y < intact.height; ++y) whiteBelow &= RowIsWhite(damaged.rows, rowBytes, y);
      EXPECT_TRUE(whiteBelow) << "rows from " << row;
      EXPECT_NE(damaged.rows, intact.rows);
      break;
    }
    case Kept::kTopQuarter:
      EXPECT_TRUE(sameRows(0, intact.height / 4));
      EXPECT_NE(damaged.rows, intact.rows);
      break;
    case Kept::kBlank: {
      bool white = true;
      for (size_t y = 0; y < intact.height; ++y) white &= RowIsWhite(damaged.rows, rowBytes, y);
      EXPECT_TRUE(white);
      break;
    }
    case Kept::kUnchecked:
      break;
  }
}

TEST(JBig2Damage, EachCaseReportsItsSegmentsAndKeepsWhatWasDecoded) {
  for (const DamageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Bytes file;
    if (!Load(c.fixture, &file)) OMBREL_MISSING(std::string("missing fixture jbig2/") + c.fixture);
    const Outcome intact = DecodeFile(file);
    ASSERT_EQ(intact.result, 0);
    ASSERT_TRUE(intact.all.empty());
    const Bytes damagedFile = c.damage(file);
    ASSERT_FALSE(damagedFile.empty());

    const Outcome damaged = DecodeFile(damagedFile);
    EXPECT_EQ(damaged.result, c.result);
    ASSERT_EQ(damaged.lost.size(), c.lost);
    if (c.lost) {
      EXPECT_NE(damaged.lost[0].reason.find(c.firstReason), std::string::npos) << damaged.lost[0].reason;
      EXPECT_EQ(damaged.lost[0].codec, "JBIG2");
    }
    // Each JBIG2 record is also its warning on the debug channel, as it reads.
    for (const SeenDamage& d : damaged.all) {
      if (d.codec != "JBIG2") continue;
      bool seen = false;
      for (const std::string& m : damaged.debug) seen |= m == "WARNING: " + d.reason;
      EXPECT_TRUE(seen) << d.reason;
    }
    if (c.result >= 0) CheckKept(c, intact, damaged);

    // The filter gives the same result and the same rows.
    const Outcome filtered = DecodeEmbedded(damagedFile);
    EXPECT_EQ(filtered.result, c.result == -1 ? kCodecFailed : c.result);
    EXPECT_EQ(filtered.lost.size(), c.lost);
    if (c.result >= 0) EXPECT_EQ(filtered.rows, damaged.rows);
  }
}

TEST(JBig2Damage, TheToolExitsThreeWithTheCountAndTheFirstReason) {
  OMBREL_REQUIRE_TOOL(tool);
  ombrel_test::TempDir dir;
  for (const DamageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Bytes file;
    if (!Load(c.fixture, &file)) OMBREL_MISSING(std::string("missing fixture jbig2/") + c.fixture);
    const std::string in = dir.Path("damaged.jbig2"), out = dir.Path("page.raw");
    ASSERT_TRUE(ombrel_test::WriteFile(in, c.damage(file)));
    std::remove(out.c_str());
    Bytes messages;
    const int status = ombrel_test::RunCommand(
        "'" + tool + "' decode jbig2 '" + in + "' '" + out + "' 2>&1", {}, &messages);
    EXPECT_EQ(status, c.exitStatus);
    const std::string text(messages.begin(), messages.end());
    if (c.exitStatus == 3) {
      const std::string count = std::to_string(c.lost) + (c.lost == 1 ? " segment" : " segments") +
                                " damaged or failed (first: ";
      EXPECT_NE(text.find(count), std::string::npos) << text;
      EXPECT_NE(text.find(c.firstReason), std::string::npos) << text;
      Bytes page;
      EXPECT_TRUE(ombrel_test::ReadFile(out, &page));
      EXPECT_EQ(page.size(), 50u * 400u);  // every fixture here is 399 x 400
    }
  }
}

}  // namespace
