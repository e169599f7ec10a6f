// DSCCITTCodec: decoding and encoding on memory buffers.
#include <gtest/gtest.h>

#include <string>

#include "ccitt/code_tables.h"
#include "ccitt/fast_paths.h"
#include "ccitt_helpers.h"

namespace {

using ccitt_test::Bitmap;
using ccitt_test::DecodeWith;
using ccitt_test::EncodeWith;
using ccitt_test::Job;
using ombrel_test::Bytes;
typedef DSCCITTCodec C;

// Bytes from a string of '0' and '1' (other characters are ignored), padded
// with 0 bits.
Bytes Bits(const std::string& text) {
  Bytes out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

const std::string kEol = "000000000001 ";

Job Decoding(uint32_t flags, int32_t k, uint32_t columns) {
  Job r;
  r.flags = flags;
  r.k = k;
  r.columns = columns;
  return r;
}

TEST(CcittCodec, Settings) {
  C codec;
  for (int32_t k : {-5, -1, 0, 1, 7}) {
    codec.SetPDFnK(k);
    EXPECT_EQ(codec.GetPDFnK(), k < 0 ? -1 : k > 0 ? 1 : 0);
    EXPECT_EQ(codec.IsFlag(C::f2D) != 0, k != 0);
    EXPECT_EQ(codec.IsFlag(C::fMixed2D) != 0, k >= 0);
  }
  codec.SetFlags(C::fEOL | C::fBlackIs1, 0);
  codec.SetFlags(C::fDecAlign8, C::fBlackIs1);
  EXPECT_EQ(codec.IsFlag(C::fEOL | C::fBlackIs1 | C::fDecAlign8), C::fEOL | C::fDecAlign8);
  EXPECT_EQ(codec.SetSize(10, 3), ombrel::kImageSuccess);
  EXPECT_EQ(codec.SetSize(C::kMaxColumns + 1, 3), ombrel::kBadArgument);

  // The code trees and their 13-bit lookup tables agree on every bit pattern;
  // only thirteen zeros (fill before an EOL) are longer than a table entry.
  EXPECT_EQ(ombrel::WhiteTreeSize(), 213);
  EXPECT_EQ(ombrel::ModeTreeSize(), 25);
  for (const ombrel::CodeNode* root : {ombrel::kWhiteTree, ombrel::kBlackTree, ombrel::kModeTree}) {
    const ombrel::LookupEntry* table = ombrel::LookupTableFor(root);
    ASSERT_NE(table, nullptr);
    for (uint32_t bits = 0; bits < 8192; ++bits) ASSERT_EQ(table[bits].bits == 0, bits == 0) << bits;
  }
  // The tables of horizontal-mode run pairs agree with two lookups in a row.
  for (bool whiteFirst : {true, false}) {
    const ombrel::LookupEntry* first = ombrel::LookupTableFor(whiteFirst ? ombrel::kWhiteTree : ombrel::kBlackTree);
    const ombrel::LookupEntry* second = ombrel::LookupTableFor(whiteFirst ? ombrel::kBlackTree : ombrel::kWhiteTree);
    const ombrel::LookupPair* pairs = ombrel::kLookupTables.runPairs[whiteFirst ? 1 : 0];
    uint32_t found = 0;
    for (uint32_t bits = 0; bits < (1u << ombrel::kPairBits); ++bits) {
      const uint32_t window = bits << (ombrel::kLookupBits - ombrel::kPairBits);
      const ombrel::LookupEntry a = first[window];
      const ombrel::LookupEntry b = second[(window << a.bits) & 0x1FFF];
      const bool both = a.value < 64 && b.value < 64 && a.bits + b.bits <= ombrel::kPairBits;
      const ombrel::LookupPair p = pairs[bits];
      SCOPED_TRACE(std::to_string(whiteFirst) + " " + std::to_string(bits));
      if (!both) {
        EXPECT_EQ(p.bits, 0);
        continue;
      }
      ++found;
      EXPECT_EQ(p.first, a.value);
      EXPECT_EQ(p.second, b.value);
      EXPECT_EQ(p.bits, a.bits + b.bits);
    }
    EXPECT_GT(found, 100u);
  }
}

TEST(CcittCodec, DecodesOneDimensionalRows) {
  // white 8; white 0 + black 8; with BlackIs1 the bytes invert.
  Bytes coded = Bits("10011 00110101 000101");
  EXPECT_EQ(DecodeWith(coded, Decoding(C::fNoEOLSearch, 0, 8)).output, (Bytes{0xFF, 0x00}));
  EXPECT_EQ(DecodeWith(coded, Decoding(C::fNoEOLSearch | C::fBlackIs1, 0, 8)).output,
            (Bytes{0x00, 0xFF}));

  // Columns 10 with byte rows: the pad is 1 after a black last run, 0 after
  // a white one, whatever BlackIs1 says.
  Bytes ten = Bits("0111 0011 0111 010   00111");  // w2 b5 w2 b1 | w10
  for (uint32_t blackIs1 : {0u, static_cast<uint32_t>(C::fBlackIs1)}) {
    Bytes out = DecodeWith(ten, Decoding(C::fNoEOLSearch | C::fDecAlign8 | blackIs1, 0, 10)).output;
    Bytes want = {0xC1, 0xBF, 0xFF, 0xC0};  // 11000001 10|111111  1111111111|000000
    if (blackIs1) want = {0x3E, 0x7F, 0x00, 0x00};
    EXPECT_EQ(out, want) << blackIs1;
  }
}

TEST(CcittCodec, EndsAtRtcAndEofb) {
  // One-dimensional: an EOL before a row's first code is passed over; the
  // EOLs of an RTC end decoding.
  std::string rtc;
  for (int i = 0; i < 6; ++i) rtc += kEol;
  auto r = DecodeWith(Bits(kEol + "10011" + kEol + "10011" + rtc + "10011"),
                      Decoding(C::fNoEOLSearch, 0, 8));
  EXPECT_EQ(r.last, 3u);
  EXPECT_EQ(r.output, (Bytes{0xFF, 0xFF}));

  // T.6: an EOFB ends decoding and makes no row of its own, with or without
  // byte alignment of the rows.
  r = DecodeWith(Bits("1 1" + kEol + kEol + "1"), Decoding(C::fNoEOLSearch, -1, 8));
  EXPECT_EQ(r.last, 3u);
  EXPECT_EQ(r.output, (Bytes{0xFF, 0xFF}));
  r = DecodeWith(Bits("1 0000000 1 0000000" + kEol + kEol + "1"),
                 Decoding(C::fNoEOLSearch | C::fEncAlign8 | C::fDecAlign8, -1, 8));
  EXPECT_EQ(r.last, 3u);
  EXPECT_EQ(r.output, (Bytes{0xFF, 0xFF}));

  // The EOL search takes fill zeros before an EOL; in the trees a twelfth
  // zero is an invalid code.
  r = DecodeWith(Bits("1111 0000000" + kEol + "10011" + rtc), Decoding(0, 0, 8));
  EXPECT_EQ(r.output, (Bytes{0xFF}));
  EXPECT_EQ(r.last, 3u);
}

// T.4 allows any number of 0 fill bits before an EOL: the code trees take
// them as part of the EOL, in one- and two-dimensional rows, in the fast
// paths and their plain twins alike, and no damage is counted.
TEST(CcittCodec, FillBitsBeforeAnEolAreTaken) {
  struct PlainTwins {
    PlainTwins() { ombrel::SetCcittFastPathsForTesting(false); }
    ~PlainTwins() { ombrel::SetCcittFastPathsForTesting(true); }
  };
  const std::string fill(29, '0');
  const struct {
    const char* name;
    std::string bits;
    int32_t k;
    uint32_t flags;
  } cases[] = {
      {"K 0, one zero", "0" + kEol + "10011 0" + kEol + "10011", 0, 0},
      {"K 0, long fill", fill + kEol + "10011" + fill + kEol + "10011", 0, 0},
      {"K 0, fill and a whole zero byte, aligned", "0000 00000000" + kEol + "10011 0000000 00000000" + kEol + "10011",
       0, C::fEOL | C::fEncAlign8},
      {"K 1, tags after fill", fill + kEol + "1 10011" + fill + kEol + "0 1", 1, C::fEOL},
      {"K 2, aligned, extra byte", "000 00000000" + kEol + "1 10011 0000000" + kEol + "0 1", 2,
       C::fEOL | C::fEncAlign8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t chunk : {1u, 3u, 0x7FFFFFFFu}) {
      Job job = Decoding(c.flags | C::fDecAlign8 | C::fNoEOLSearch, c.k, 8);
      job.inChunk = chunk;
      const auto fast = DecodeWith(Bits(c.bits), job);
      EXPECT_EQ(fast.output, (Bytes{0xFF, 0xFF}));
      ASSERT_FALSE(fast.trace.empty());
      EXPECT_EQ(fast.trace.back(), 0u) << "no damage counted";  // the last trace entry: DamageCount
      PlainTwins plain;
      EXPECT_EQ(DecodeWith(Bits(c.bits), job).trace, fast.trace);
    }
  }
}

TEST(CcittCodec, DecodesTwoDimensionalRows) {
  // A V0 code at the start of the first row gives a white row.
  EXPECT_EQ(DecodeWith(Bits("1"), Decoding(C::fNoEOLSearch, -1, 16)).output, (Bytes{0xFF, 0xFF}));
  // Horizontal w3 b5, then V0 V0 copies the changes.
  auto out = DecodeWith(Bits("001 1000 0011   1 1"), Decoding(C::fNoEOLSearch, -1, 8));
  EXPECT_EQ(out.output, (Bytes{0xE0, 0xE0}));
  // Horizontal w1 b7, then VL3 puts a1 left of the row start: that row ends
  // at once with a white run to the end.
  out = DecodeWith(Bits("001 000111 00011   0000010   1"), Decoding(C::fNoEOLSearch, -1, 8));
  EXPECT_EQ(out.output, (Bytes{0x80, 0xFF, 0xFF}));
  // Pass mode: the reference w3 b5 w3 b5; "P V0 V0" gives w11 b5.
  out = DecodeWith(Bits("001 1000 0011 001 1000 0011   0001 1 1"), Decoding(C::fNoEOLSearch, -1, 16));
  EXPECT_EQ(out.output, (Bytes{0xE0, 0xE0, 0xFF, 0xE0}));
}

TEST(CcittCodec, MixedRowsReadTheirTagBits) {
  // Tag 1 + white 8, then tag 0 + V0 (a copy), with and without EOLs, and
  // an RTC of EOL + tag bits after.
  std::string rtc;
  for (int i = 0; i < 6; ++i) rtc += kEol + "1";
  for (bool eol : {false, true}) {
    std::string e = eol ? kEol : "";
    Bytes coded = Bits(e + "1 1011 011" + e + "0 1 1" + e + "1 10011" + rtc + "1 10011");
    uint32_t flags = C::fNoEOLSearch | (eol ? static_cast<uint32_t>(C::fEOL) : 0u);
    auto r = DecodeWith(coded, Decoding(flags, 1, 8));
    EXPECT_EQ(r.output, (Bytes{0xF0, 0xF0, 0xFF})) << eol;
    EXPECT_EQ(r.last, 3u);
  }
}

TEST(CcittCodec, RowByRow) {
  Job run = Decoding(C::fNoEOLSearch | C::fRowByRow | C::fDecAlign8, -1, 4);
  Bytes coded = Bits("1 1 1");
  DSCCITTCodec codec;
  codec.SetFlags(run.flags, 0);
  codec.SetPDFnK(-1);
  codec.SetSize(4, 0);
  codec.PreDecode();
  codec.SetSrcBuffer(coded.data(), 1);
  for (int row = 0; row < 3; ++row) {
    uint8_t out = 0;
    codec.SetDstBuffer(&out, 1);
    EXPECT_EQ(codec.Decode(), 0u);
    EXPECT_EQ(codec.GetEncPosWritten(), 1u);
    EXPECT_EQ(out, 0xF0);  // four white pixels, no pad
  }
  uint8_t out = 0;
  codec.SetDstBuffer(&out, 1);
  EXPECT_EQ(codec.FinishBlock(1), 3u);
  EXPECT_EQ(codec.GetDecPosReaded(), 8u);
}

TEST(CcittCodec, EncodesCodesOfTheTables) {
  Job run;
  run.columns = 8;
  run.rows = 2;
  run.flags = C::fDecAlign8;
  EXPECT_EQ(EncodeWith(Bytes{0xFF, 0x00}, run), Bits("10011 00110101 000101"));
  // Long runs: 2560 + 40; 2560 + 2560 + 64 + 16.
  const ombrel::CodeEntry* w = ombrel::kWhiteCodes;
  auto code = [](const ombrel::CodeEntry& e) {
    std::string s;
    for (int i = e.length - 1; i >= 0; --i) s += ((e.code >> i) & 1) ? '1' : '0';
    return s + " ";
  };
  EXPECT_EQ(code(w[103]), "000000011111 ");
  for (uint32_t columns : {2600u, 5200u}) {
    run.columns = columns;
    run.rows = 1;
    Bytes white((columns + 7) / 8, 0xFF);
    std::string want = columns == 2600 ? code(w[103]) + code(w[40])
                                       : code(w[103]) + code(w[103]) + code(w[64]) + code(w[16]);
    EXPECT_EQ(EncodeWith(white, run), Bits(want)) << columns;
  }
}

TEST(CcittCodec, EncodesEndOfBlockAndAlignment) {
  Job run;
  run.columns = 8;
  run.rows = 2;
  run.flags = C::fDecAlign8 | C::fEndOfBlock;
  Bytes rows = {0xFF, 0xFF};
  bool finished = false;
  run.k = -1;
  EXPECT_EQ(EncodeWith(rows, run, &finished), Bits("1 1" + kEol + kEol));  // V0 V0, EOFB
  EXPECT_TRUE(finished);
  // T.4's RTC: six EOLs; with mixed coding each carries a 1 tag bit.
  std::string rtc, taggedRtc;
  for (int i = 0; i < 6; ++i) {
    rtc += kEol;
    taggedRtc += kEol + "1";
  }
  run.k = 0;
  EXPECT_EQ(EncodeWith(rows, run, &finished), Bits("10011 10011" + rtc));
  // K > 0: a tag bit before every row; the first row of each group of K is
  // one-dimensional (tag 1), the rest are coded against the row above.
  run.rows = 5;
  run.k = 2;
  EXPECT_EQ(EncodeWith(Bytes(5, 0xFF), run), Bits("1 10011 0 1 1 10011 0 1 1 10011" + taggedRtc));
  run.k = 1;
  EXPECT_EQ(EncodeWith(Bytes(5, 0xFF), run), Bits("1 10011 1 10011 1 10011 1 10011 1 10011" + taggedRtc));
  run.rows = 2;
  run.k = 0;
  // Aligned EOLs end on byte boundaries: 0 fill bits before every EOL.
  run.flags |= C::fEOL | C::fEncAlign8;
  EXPECT_EQ(EncodeWith(rows, run),
            Bits("0000" + kEol + "10011 0000000" + kEol + "10011 0000000" + rtc));
  run.k = 4;  // the second row is coded against the first: tag 0, V0
  EXPECT_EQ(EncodeWith(rows, run),
            Bits("0000" + kEol + "1 10011 000000" + kEol + "0 1 00" + taggedRtc));
  // Aligned rows without EOLs: each row starts on a byte boundary after 0
  // fill; an all-white row of 64 is make-up 64 and terminating 0, d9 a8.
  run.flags = C::fDecAlign8 | C::fEndOfBlock | C::fEncAlign8;
  run.k = 0;
  run.columns = 64;
  run.rows = 4;
  const Bytes coded = EncodeWith(Bytes(4 * 8, 0xFF), run);
  ASSERT_GE(coded.size(), 8u);
  EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 8), (Bytes{0xD9, 0xA8, 0xD9, 0xA8, 0xD9, 0xA8, 0xD9, 0xA8}));
  EXPECT_EQ(Bytes(coded.begin() + 8, coded.end()), Bits(rtc));
}

// The decoder gives the same output for any cut of the input and output
// buffers; the encoder gives the same bytes for any cut.
TEST(CcittCodec, ResumesAtAnyBit) {
  Bitmap image = ccitt_test::Dithered(203, 24);
  const Bytes rows = ccitt_test::Inverted(image.rows);
  struct Mode {
    int32_t k;
    uint32_t flags;
    bool eob;
  };
  // Without end codes, aligned data end right after the last row's gap.
  const Mode kModes[] = {{-1, 0, true},         {0, C::fEOL, true},
                         {1, C::fEOL, true},    {0, C::fEOL | C::fEncAlign8, true},
                         {-1, C::fEncAlign16 | C::fEOL, true}, {1, C::fEncAlign32, true},
                         {0, 0, true},          {-1, C::fEncAlign8, false}};
  for (const Mode& m : kModes) {
    SCOPED_TRACE("K " + std::to_string(m.k) + " flags " + std::to_string(m.flags));
    Job enc;
    enc.flags = m.flags | C::fDecAlign8 | (m.eob ? static_cast<uint32_t>(C::fEndOfBlock) : 0u);
    enc.k = m.k;
    enc.columns = image.width;
    enc.rows = image.height;
    const Bytes coded = EncodeWith(rows, enc);
    for (uint32_t in : {1u, 2u, 3u, 7u, 64u}) {
      for (uint32_t out : {1u, 5u}) {
        Job cut = enc;
        cut.inChunk = in;
        cut.outChunk = out;
        ASSERT_EQ(EncodeWith(rows, cut), coded) << in << " " << out;
      }
    }
    Job dec = Decoding(m.flags | C::fDecAlign8 | C::fNoEOLSearch, m.k, image.width);
    const Bytes whole = DecodeWith(coded, dec).output;
    ASSERT_GE(whole.size(), rows.size());
    EXPECT_EQ(ccitt_test::MaskPadding(Bytes(whole.begin(), whole.begin() + rows.size()), image.width),
              ccitt_test::MaskPadding(rows, image.width));
    for (uint32_t in : {1u, 2u, 3u, 5u, 13u}) {
      for (uint32_t out : {1u, 3u, 1u << 16}) {
        dec.inChunk = in;
        dec.outChunk = out;
        auto r = DecodeWith(coded, dec);
        ASSERT_EQ(r.output, whole) << in << " " << out;
        if (out == 1) {
          EXPECT_EQ(r.fullReturns, whole.size());
        }
      }
    }
  }
}

// The fast paths give the output and the observable states of their plain
// twins after every call, on clean and on damaged data, whole and in cuts
// that end inside their stretches.
TEST(CcittCodec, FastPathsMatchTheirPlainTwins) {
  struct PlainTwins {
    PlainTwins() { ombrel::SetCcittFastPathsForTesting(false); }
    ~PlainTwins() { ombrel::SetCcittFastPathsForTesting(true); }
  };
  // Pages of 1728 columns, and a dithered one whose rows end inside short
  // runs, away from any word boundary.
  std::vector<Bitmap> pictures = {ccitt_test::Dithered(1728, 48), ccitt_test::Dithered(1001, 24)};
  Bitmap text = ccitt_test::TextPage(1728, 200, 5);
  if (!text.rows.empty()) pictures.push_back(text);
  for (int32_t k : {-1, 0, 4}) {
    for (uint32_t flags : {0u, static_cast<uint32_t>(C::fEOL | C::fEncAlign8)}) {
      std::vector<Bytes> inputs;
      std::vector<uint32_t> widths;
      for (const Bitmap& picture : pictures) {
        Job enc;
        enc.flags = flags | C::fDecAlign8 | C::fEndOfBlock;
        enc.k = k;
        enc.columns = picture.width;
        enc.rows = picture.height;
        inputs.push_back(EncodeWith(ccitt_test::Inverted(picture.rows), enc));
        widths.push_back(picture.width);
        // The same data with a few bytes hit: codes turn invalid, rows pass
        // the row end or stop short of it.
        Bytes hit = inputs.back();
        for (size_t i = 37; i < hit.size(); i += 211) hit[i] ^= static_cast<uint8_t>(0x5A + i);
        inputs.push_back(hit);
        widths.push_back(picture.width);
      }
      inputs.push_back(ombrel_test::RandomBytes(3000, 11));
      widths.push_back(1728);
      for (size_t n = 0; n < inputs.size(); ++n) {
        for (uint32_t in : {9u, 100u, 0x7FFFFFFFu}) {
          for (uint32_t out : {33u, 1u << 20}) {
            for (uint32_t black : {0u, static_cast<uint32_t>(C::fBlackIs1)}) {
              SCOPED_TRACE("K " + std::to_string(k) + " flags " + std::to_string(flags | black) + " input " +
                           std::to_string(n) + " cut " + std::to_string(in) + "/" + std::to_string(out));
              Job dec = Decoding(flags | black | C::fDecAlign8 | C::fNoEOLSearch, k, widths[n]);
              dec.inChunk = in;
              dec.outChunk = out;
              const auto fast = DecodeWith(inputs[n], dec);
              PlainTwins plain;
              const auto twin = DecodeWith(inputs[n], dec);
              ASSERT_EQ(fast.output, twin.output);
              ASSERT_EQ(fast.trace, twin.trace);
            }
          }
        }
      }
    }
  }
}

TEST(CcittCodec, RoundTripsEveryCoding) {
  Bitmap image = ccitt_test::Dithered(77, 30);
  const Bytes rows = ccitt_test::Inverted(image.rows);
  for (int32_t k : {-1, 0, 1, 4}) {
    for (uint32_t eol : {0u, static_cast<uint32_t>(C::fEOL)}) {
      for (uint32_t align : {0u, static_cast<uint32_t>(C::fEncAlign8), static_cast<uint32_t>(C::fEncAlign16),
                             static_cast<uint32_t>(C::fEncAlign32)}) {
        for (uint32_t black : {0u, static_cast<uint32_t>(C::fBlackIs1)}) {
          SCOPED_TRACE("K " + std::to_string(k) + " flags " + std::to_string(eol | align | black));
          Job enc;
          enc.flags = eol | align | black | C::fDecAlign8 | C::fEndOfBlock;
          enc.k = k;
          enc.columns = image.width;
          enc.rows = image.height;
          const Bytes input = black ? image.rows : rows;
          Bytes coded = EncodeWith(input, enc);
          Job dec = Decoding(eol | align | black | C::fDecAlign8 | C::fNoEOLSearch, k, image.width);
          auto r = DecodeWith(coded, dec);
          // The end (RTC or EOFB) is seen and adds no row.
          EXPECT_EQ(r.last, 3u);
          ASSERT_EQ(r.output.size(), input.size());
          EXPECT_EQ(ccitt_test::MaskPadding(r.output, image.width),
                    ccitt_test::MaskPadding(input, image.width));
        }
      }
    }
  }
}

TEST(CcittCodec, RowAlignmentOfBitmaps) {
  // Rows padded to 16 and 32 bits on both sides (41 pixels: 6 and 8 bytes a
  // row), and row-by-row coding.
  Bitmap image = ccitt_test::Dithered(41, 9);
  for (uint32_t align : {static_cast<uint32_t>(C::fDecAlign16), static_cast<uint32_t>(C::fDecAlign32)}) {
    const uint32_t stride = align == C::fDecAlign16 ? 6 : 8;
    SCOPED_TRACE(stride);
    Bytes rows(stride * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t i = 0; i < image.Stride(); ++i)
        rows[y * stride + i] = static_cast<uint8_t>(~image.rows[y * image.Stride() + i]);
    Job enc;
    enc.flags = align | C::fEndOfBlock;
    enc.k = -1;
    enc.columns = image.width;
    enc.rows = image.height;
    enc.inChunk = 1;
    Bytes coded = EncodeWith(rows, enc);
    auto r = DecodeWith(coded, Decoding(align | C::fNoEOLSearch, -1, image.width));
    // The rows come out at the same stride.
    EXPECT_EQ(r.last, 3u);
    ASSERT_EQ(r.output.size(), rows.size());
    for (uint32_t y = 0; y < image.height; ++y) {
      Bytes got(r.output.begin() + y * stride, r.output.begin() + y * stride + image.Stride());
      Bytes want(rows.begin() + y * stride, rows.begin() + y * stride + image.Stride());
      EXPECT_EQ(ccitt_test::MaskPadding(got, image.width), ccitt_test::MaskPadding(want, image.width)) << y;
    }
  }
  // Row by row: one row per input buffer, one call per row.
  Job enc;
  enc.flags = C::fRowByRow;  // without the end codes, which would need one more call
  enc.k = -1;
  enc.columns = image.width;
  enc.rows = image.height;
  enc.inChunk = image.Stride();
  Job plain = enc;
  plain.flags = C::fDecAlign8;
  plain.inChunk = 0x7FFFFFFF;
  EXPECT_EQ(EncodeWith(ccitt_test::Inverted(image.rows), enc),
            EncodeWith(ccitt_test::Inverted(image.rows), plain));
}

TEST(CcittCodec, DamagedDataStaysInsideTheBuffers) {
  // Random bytes in every coding, cut into small buffers: decoding ends, the
  // output is whole rows, and every cut gives the same output.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Bytes junk = ombrel_test::RandomBytes(700, seed);
    for (int32_t k : {-1, 0, 1}) {
      for (uint32_t flags : {0u, static_cast<uint32_t>(C::fEOL | C::fEncAlign8)}) {
        for (uint32_t columns : {1u, 3u, 100u, 1728u}) {
          Job dec = Decoding(flags | C::fDecAlign8 | C::fNoEOLSearch, k, columns);
          auto whole = DecodeWith(junk, dec);
          EXPECT_EQ(whole.output.size() % ((columns + 7) / 8), 0u);
          dec.inChunk = 3;
          dec.outChunk = 2;
          EXPECT_EQ(DecodeWith(junk, dec).output, whole.output) << seed << " " << k << " " << columns;
        }
      }
    }
  }
}

TEST(CcittCodec, CopiesOwnTheirRunLists) {
  Bitmap image = ccitt_test::Dithered(64, 20);
  Job enc;
  enc.flags = C::fDecAlign8 | C::fEndOfBlock;
  enc.k = -1;
  enc.columns = 64;
  enc.rows = 20;
  Bytes coded = EncodeWith(ccitt_test::Inverted(image.rows), enc);
  Bytes half(coded.begin(), coded.begin() + coded.size() / 2);
  Bytes rest(coded.begin() + coded.size() / 2, coded.end());
  Bytes outA(4096), outB(4096);
  DSCCITTCodec a;
  a.SetFlags(C::fDecAlign8 | C::fNoEOLSearch, 0);
  a.SetPDFnK(-1);
  a.SetSize(64, 20);
  a.PreDecode();
  a.SetSrcBuffer(half.data(), static_cast<uint32_t>(half.size()));
  a.SetDstBuffer(outA.data(), 4096);
  ASSERT_EQ(a.Decode(), 1u);
  {
    DSCCITTCodec b;
    b = a;
    b.SetDstBuffer(outB.data(), 4096);
    // Both go on from the same place with the rest of the data.
    a.SetSrcBuffer(rest.data(), static_cast<uint32_t>(rest.size()));
    b.SetSrcBuffer(rest.data(), static_cast<uint32_t>(rest.size()));
    uint32_t writtenA = a.GetEncPosWritten();
    EXPECT_EQ(b.Decode(), 3u);
    EXPECT_EQ(a.Decode(), 3u);
    EXPECT_EQ(a.GetEncPosWritten() - writtenA, b.GetEncPosWritten());
    EXPECT_TRUE(std::equal(outB.begin(), outB.begin() + b.GetEncPosWritten(), outA.begin() + writtenA));
  }
}

TEST(CcittCodec, RunListGrowthFailureStopsTheCodec) {
  const Bytes noise = ombrel_test::RandomBytes(216 * 4, 7);  // rows of many runs
  Job enc;
  enc.flags = C::fDecAlign8 | C::fEndOfBlock;
  enc.k = 0;
  enc.columns = 1728;
  enc.rows = 4;
  Bytes coded = EncodeWith(noise, enc);
  DSCCITTCodec codec;  // the first list is reserved here
  codec.SetFlags(C::fDecAlign8 | C::fNoEOLSearch, 0);
  codec.SetSize(1728, 4);
  codec.PreDecode();
  codec.SetSrcBuffer(coded.data(), static_cast<uint32_t>(coded.size()));
  Bytes out(1 << 16);
  codec.SetDstBuffer(out.data(), static_cast<uint32_t>(out.size()));
  morvane::FailNthAllocation(1);
  EXPECT_EQ(codec.Decode(), 3u);
  EXPECT_TRUE(morvane::AllocationFailureFired());
  EXPECT_TRUE(codec.OutOfMemory());
  // A state of its own, not the end of the data, and it stays.
  EXPECT_EQ(codec.GetState(), sdOutOfMemory);
  EXPECT_EQ(codec.Decode(), 3u);
  EXPECT_EQ(codec.GetState(), sdOutOfMemory);
  EXPECT_EQ(codec.Encode(), 0u);
}

}  // namespace
