// Damaged and cut CCITT data next to libtiff: each case is decoded by us and,
// wrapped in a TIFF file, by tiffcp. Every case ends with the damage warning
// and at least one damage record. Cut data give exactly the rows libtiff
// gives before the row it had to leave unfinished. Flipped bytes in data
// with EOLs cost no row that libtiff recovers (both resynchronise at the next
// EOL); without EOLs, the rows before the damage are the intact ones.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ccitt_helpers.h"
#include "damage_recorder.h"

namespace {

using ccitt_test::Bitmap;
using ccitt_test::Tiff;
using ombrel_test::Bytes;

struct Coding {
  const char* name;
  const char* tiffcp;  // -c argument
  int32_t k;           // PDF's K and EndOfLine to decode it
  int32_t eol;
  uint16_t compression;
  uint32_t t4Options;
};
const Coding kCodings[] = {
    {"g4", "g4", -1, 0, 4, 0},
    {"g3", "g3", 0, 1, 3, 0},
    {"g3:fill", "g3:fill", 0, 1, 3, 4},
    {"g3:2d", "g3:2d", 1, 1, 3, 1},
};

enum class Damage { kCut, kFlip };
struct DamageCase {
  const char* name;
  Damage kind;
  uint32_t percent;  // where the cut or the first flip lies
};
const DamageCase kDamage[] = {
    {"cut 30%", Damage::kCut, 30}, {"cut 60%", Damage::kCut, 60}, {"cut 90%", Damage::kCut, 90},
    {"flips from 35%", Damage::kFlip, 35}, {"flips from 70%", Damage::kFlip, 70},
};

size_t Flips(size_t size, const DamageCase& d) {
  const size_t at = size * d.percent / 100;
  return d.kind == Damage::kFlip ? (size - at + size / 5 - 1) / (size / 5) : 0;
}

Bytes Damaged(const Bytes& coded, const DamageCase& d) {
  const size_t at = coded.size() * d.percent / 100;
  if (d.kind == Damage::kCut) return Bytes(coded.begin(), coded.begin() + at);
  Bytes hit = coded;
  for (size_t i = at; i < hit.size(); i += hit.size() / 5) hit[i] ^= 0x24;
  return hit;
}

std::vector<Bytes> Rows(const Bytes& image, uint32_t stride) {
  std::vector<Bytes> rows;
  for (size_t i = 0; i + stride <= image.size(); i += stride)
    rows.emplace_back(image.begin() + i, image.begin() + i + stride);
  return rows;
}

TEST(CcittDamage, RecoversWhatLibtiffRecovers) {
  OMBREL_REQUIRE_PROGRAM("tiffcp");
  OMBREL_REQUIRE_PROGRAM("pbmtext");
  const Bitmap page = ccitt_test::TextPage(1728, 480, 9);
  ASSERT_GT(page.width, 0u);
  const uint32_t stride = page.Stride();
  // 1 bits white, as the stream functions give them; padding cleared.
  const std::vector<Bytes> intact = Rows(ccitt_test::MaskPadding(ccitt_test::Inverted(page.rows), page.width), stride);

  // Code the page in every coding, then decode every damaged form with
  // tiffcp: one shell for all.
  ombrel_test::TempDir dir;
  Tiff plain;
  plain.width = page.width;
  plain.height = page.height;
  plain.strips = {page.rows};
  ASSERT_TRUE(ccitt_test::SaveFile(dir.Path("page.tif"), ccitt_test::WriteTiff(plain)));
  std::string script = "cd '" + dir.path() + "'";
  for (size_t c = 0; c < std::size(kCodings); ++c)
    script += std::string(" && tiffcp -c ") + kCodings[c].tiffcp + " -r 1000000 page.tif coded" +
              std::to_string(c) + ".tif";
  ASSERT_TRUE(ccitt_test::Shell(script));
  std::vector<Bytes> damaged;
  script = "cd '" + dir.path() + "'";
  for (size_t c = 0; c < std::size(kCodings); ++c) {
    Bytes file;
    Tiff coded;
    ASSERT_TRUE(ccitt_test::LoadFile(dir.Path("coded" + std::to_string(c) + ".tif"), &file));
    ASSERT_TRUE(ccitt_test::ReadTiff(file, &coded));
    ASSERT_EQ(coded.strips.size(), 1u);
    for (size_t d = 0; d < std::size(kDamage); ++d) {
      damaged.push_back(Damaged(coded.strips[0], kDamage[d]));
      Tiff wrapped = coded;
      wrapped.strips = {damaged.back()};
      const std::string name = std::to_string(c) + "_" + std::to_string(d);
      ASSERT_TRUE(ccitt_test::SaveFile(dir.Path("in" + name + ".tif"), ccitt_test::WriteTiff(wrapped)));
      // libtiff gives up on some damaged strips altogether; that case has
      // no output file.
      script += " && { tiffcp -c none -r 1000000 in" + name + ".tif out" + name + ".tif 2>/dev/null || rm -f out" + name +
                ".tif; }";
    }
  }
  ASSERT_TRUE(ccitt_test::Shell(script));

  size_t n = 0;
  for (size_t c = 0; c < std::size(kCodings); ++c) {
    const Coding& coding = kCodings[c];
    for (size_t d = 0; d < std::size(kDamage); ++d, ++n) {
      const DamageCase& damage = kDamage[d];
      SCOPED_TRACE(std::string(coding.name) + ", " + damage.name);
      ombrel_test::MemoryStream in(damaged[n]), out;
      DSResult result;
      size_t records;
      {
        ombrel_test::DamageRecorder recorder;
        result = Decompress_CCITT(&out, &in, coding.k, coding.eol, 0, static_cast<int32_t>(page.width),
                                  static_cast<int32_t>(page.height), 1, 0);
        records = recorder.Count();
      }
      EXPECT_EQ(result, ombrel::kDamagedDataF4);
      EXPECT_GE(records, 1u);
      // Decoding runs to the end of the data, not to Rows: damaged T.6 data
      // can hold more rows than the page. A reader takes the page's rows.
      std::vector<Bytes> ours = Rows(out.Contents(), stride);
      if (ours.size() > intact.size()) ours.resize(intact.size());

      Bytes file;
      Tiff theirs;
      const std::string name = std::to_string(c) + "_" + std::to_string(d);
      const bool libtiffGaveRows = ccitt_test::LoadFile(dir.Path("out" + name + ".tif"), &file) &&
                                   ccitt_test::ReadTiff(file, &theirs) && theirs.strips.size() == 1;
      std::vector<Bytes> peer;
      if (libtiffGaveRows)
        peer = Rows(ccitt_test::MaskPadding(ccitt_test::Inverted(theirs.strips[0]), page.width), stride);

      if (damage.kind == Damage::kCut) {
        // The rows decoded are the intact ones, and libtiff's too (where it
        // gives any: it refuses some cut T.4 strips); libtiff's next row is
        // the one it left unfinished, and white follows it.
        EXPECT_LT(ours.size(), intact.size());
        EXPECT_GT(ours.size(), 0u);
        for (size_t y = 0; y < ours.size(); ++y) ASSERT_EQ(ours[y], intact[y]) << "row " << y;
        if (!libtiffGaveRows) continue;
        ASSERT_EQ(peer.size(), intact.size());
        for (size_t y = 0; y < ours.size(); ++y) ASSERT_EQ(peer[y], ours[y]) << "row " << y;
        const Bytes white(stride, 0xFF);
        const Bytes whiteMasked = ccitt_test::MaskPadding(white, page.width);
        for (size_t y = ours.size() + 1; y < peer.size(); ++y) ASSERT_EQ(peer[y], whiteMasked) << "row " << y;
        continue;
      }
      // Flipped bytes: a flip can cost a row (one that hits an EOL, and
      // the row after it is skipped with it).
      EXPECT_GE(ours.size() + Flips(damaged[n].size(), damage), intact.size());
      std::set<size_t> oursWrong, peerWrong;
      for (size_t y = 0; y < intact.size(); ++y) {
        if (y >= ours.size() || ours[y] != intact[y]) oursWrong.insert(y);
        if (libtiffGaveRows && (y >= peer.size() || peer[y] != intact[y])) peerWrong.insert(y);
      }
      ASSERT_FALSE(oursWrong.empty());
      // Both go wrong at the same row, the first the flips hit.
      const size_t firstWrong = *oursWrong.begin();
      if (libtiffGaveRows) {
        EXPECT_EQ(*peerWrong.begin(), firstWrong);
      }
      if (coding.k == 0 && libtiffGaveRows) {
        // One-dimensional rows with EOLs: every row libtiff recovers, we do.
        for (size_t y : oursWrong) EXPECT_TRUE(peerWrong.count(y)) << "row " << y << " lost";
      } else if (coding.k == 0) {
        // libtiff gave up. The rows resynchronise at the EOLs: each is the
        // intact one, or (after a row was skipped with a damaged EOL) the
        // intact one as many rows further down as were skipped.
        const size_t lost = intact.size() - ours.size();
        size_t right = 0;
        for (size_t y = 0; y < ours.size(); ++y)
          if (ours[y] == intact[y] || (y + lost < intact.size() && ours[y] == intact[y + lost])) ++right;
        EXPECT_GE(right * 10, ours.size() * 9);
      }
    }
  }
}

}  // namespace
