// Refinement/aggregate symbol dictionaries whose symbols are single
// refinements, written here with the library's arithmetic encoders and the
// test's Huffman writer in both forms an encoder may use: the standard one
// (symbol ID, RDX, RDY and a refinement) and the text region form of an
// early encoder (the whole text region procedure with one instance). Both
// decode to the symbols they were made from, arithmetic and Huffman, with
// no damage reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "damage_recorder.h"
#include "huffman_writer.h"
#include "jbig2/coding/mq_encoder.h"
#include "ombrel/jbig2.h"
#include "stream_builder.h"
#include "test_support.h"

namespace {

using jbig2_test::BitWriter;
using jbig2_test::PutU16;
using jbig2_test::PutU32;
using ombrel::jbig2::IdEncoder;
using ombrel::jbig2::IntEncoder;
using ombrel::jbig2::MQEncoder;
using ombrel_test::Bytes;

// A picture from rows of '1' and '0'.
struct Glyph {
  std::vector<std::string> rows;
  uint32_t width() const { return static_cast<uint32_t>(rows[0].size()); }
  uint32_t height() const { return static_cast<uint32_t>(rows.size()); }
  int At(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    return rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '1';
  }
};

// The input symbol, then two new ones: the first refined from it (a column
// and a row more, pixels moved), the second from the first (a column more).
const Glyph kInput = {{"011110", "100001", "100001", "111111", "100001", "100001", "100001"}};
const Glyph kNew[2] = {
    {{"0011100", "0100010", "1000001", "1000001", "1111111", "1000001", "1000001", "1000001"}},
    {{"00111000", "01000100", "10000010", "10000011", "11111110", "10000010", "10000011",
      "10000010"}},
};
// The reference of each new symbol: its ID among the input and new symbols.
const uint32_t kReference[2] = {0, 1};
constexpr uint32_t kCodeLength = 2;  // SBSYMCODELEN for 3 symbols

const Glyph& Reference(size_t i) { return kReference[i] == 0 ? kInput : kNew[kReference[i] - 1]; }

// The refinement of `target` against `reference` placed at (dx, dy) with
// template 1 and no TPGRON, as T.88 6.3.5.3 forms the contexts.
void EncodeRefinement(MQEncoder& mq, uint8_t* contexts, const Glyph& target, const Glyph& reference,
                      int32_t dx, int32_t dy) {
  for (int64_t y = 0; y < target.height(); ++y)
    for (int64_t x = 0; x < target.width(); ++x) {
      auto r = [&](int64_t i, int64_t j) { return uint32_t(reference.At(x - dx + i, y - dy + j)); };
      auto g = [&](int64_t i, int64_t j) { return uint32_t(target.At(x + i, y + j)); };
      const uint32_t cx = r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 |
                          r(0, -1) << 5 | g(-1, 0) << 6 | g(1, -1) << 7 | g(0, -1) << 8 |
                          g(-1, -1) << 9;
      mq.Encode(target.At(x, y), &contexts[cx]);
    }
}

enum class Form { kStandard, kTextRegion };

// The refinement fields of new symbol i: RDW, RDH, and RDX, RDY chosen so
// that the reference sits at the top left (GRREFERENCEDX = floor(RDW / 2) +
// RDX = 0) in the text region form, one pixel right in the standard form.
struct Fields {
  int32_t rdw, rdh, rdx, rdy, dx, dy;
};
Fields FieldsFor(size_t i, Form form) {
  Fields f;
  f.rdw = int32_t(kNew[i].width()) - int32_t(Reference(i).width());
  f.rdh = int32_t(kNew[i].height()) - int32_t(Reference(i).height());
  if (form == Form::kTextRegion) {
    f.rdx = -(f.rdw >> 1);
    f.rdy = -(f.rdh >> 1);
    f.dx = (f.rdw >> 1) + f.rdx;
    f.dy = (f.rdh >> 1) + f.rdy;
  } else {
    f.rdx = f.dx = i == 0 ? 1 : 0;
    f.rdy = f.dy = 0;
  }
  return f;
}

// The coded data of the refinement/aggregate dictionary (after its header),
// arithmetic: height class, then per symbol DW, REFAGGNINST = 1 and the
// symbol in the chosen form; then the export runs (the input symbol not
// exported, both new ones exported).
Bytes ArithmeticDictionaryData(Form form) {
  DJBig2Bytes out;
  MQEncoder mq;
  mq.Init(&out);
  IntEncoder iadh, iadw, iaai, iaex, iadt, iafs, iads, iari, iardw, iardh, iardx, iardy;
  IdEncoder iaid;
  EXPECT_TRUE(iaid.Init(kCodeLength));
  std::vector<uint8_t> refinementContexts(1024, 0);
  iadh.Encode(mq, int32_t(kNew[0].height()));
  uint32_t width = 0;
  for (size_t i = 0; i < 2; ++i) {
    const Fields f = FieldsFor(i, form);
    iadw.Encode(mq, int32_t(kNew[i].width() - width));
    width = kNew[i].width();
    iaai.Encode(mq, 1);
    if (form == Form::kTextRegion) {
      iadt.Encode(mq, 0);  // STRIPT
      iadt.Encode(mq, 0);  // the strip's DT
      iafs.Encode(mq, 0);  // FIRSTS
      iaid.Encode(mq, kReference[i]);
      iari.Encode(mq, 1);
      iardw.Encode(mq, f.rdw);
      iardh.Encode(mq, f.rdh);
      iardx.Encode(mq, f.rdx);
      iardy.Encode(mq, f.rdy);
      EncodeRefinement(mq, refinementContexts.data(), kNew[i], Reference(i), f.dx, f.dy);
      iads.EncodeOOB(mq);  // the strip ends after its one instance
    } else {
      iaid.Encode(mq, kReference[i]);
      iardx.Encode(mq, f.rdx);
      iardy.Encode(mq, f.rdy);
      EncodeRefinement(mq, refinementContexts.data(), kNew[i], Reference(i), f.dx, f.dy);
    }
  }
  iadw.EncodeOOB(mq);
  iaex.Encode(mq, 1);
  iaex.Encode(mq, 2);
  EXPECT_TRUE(mq.Flush());
  return Bytes(out.data(), out.data() + out.size());
}

// The same with Huffman coding: DH B.4, DW B.2, REFAGGNINST B.1; in the
// text region form FS B.6, DS B.8, DT B.11, the refinement fields B.15 and
// the refinement's size B.1; symbol IDs in SBSYMCODELEN bits. Each
// refinement is its own arithmetic stream, its contexts carried on.
Bytes HuffmanDictionaryData(Form form) {
  BitWriter w;
  std::vector<uint8_t> refinementContexts(1024, 0);
  w.Value(4, int32_t(kNew[0].height()));
  uint32_t width = 0;
  for (size_t i = 0; i < 2; ++i) {
    const Fields f = FieldsFor(i, form);
    w.Value(2, int32_t(kNew[i].width() - width));
    width = kNew[i].width();
    w.Value(1, 1);
    DJBig2Bytes refined;
    MQEncoder mq;
    mq.Init(&refined);
    EncodeRefinement(mq, refinementContexts.data(), kNew[i], Reference(i), f.dx, f.dy);
    EXPECT_TRUE(mq.Flush());
    const Bytes refinement(refined.data(), refined.data() + refined.size());
    if (form == Form::kTextRegion) {
      w.Value(11, 1);  // STRIPT = -1 (B.11 has no 0)
      w.Value(11, 1);  // the strip at T 0
      w.Value(6, 0);   // FIRSTS
      w.Put(kReference[i], kCodeLength);
      w.Put(1, 1);  // RI
      w.Value(15, f.rdw);
      w.Value(15, f.rdh);
      w.Value(15, f.rdx);
      w.Value(15, f.rdy);
      w.Value(1, int32_t(refinement.size()));
      w.AppendBytes(refinement);
      w.OutOfBand(8);  // the strip ends
    } else {
      w.Put(kReference[i], kCodeLength);
      w.Value(15, f.rdx);
      w.Value(15, f.rdy);
      w.Value(1, int32_t(refinement.size()));
      w.AppendBytes(refinement);
    }
  }
  w.OutOfBand(2);
  w.Value(1, 1);
  w.Value(1, 2);
  return w.bytes;
}

// A file: page information, the input dictionary (written by the library's
// encoder), the refinement/aggregate dictionary, an end of page.
Bytes DictionaryFile(bool huffman, Form form) {
  using jbig2_test::Segment;
  DJBig2SymbolDictionary input;
  DJBig2Image* image = new DJBig2Image;
  EXPECT_TRUE(image->Create(kInput.width(), kInput.height()));
  for (uint32_t y = 0; y < kInput.height(); ++y)
    for (uint32_t x = 0; x < kInput.width(); ++x) image->SetPixel(x, y, kInput.At(x, y));
  EXPECT_TRUE(input.symbols.Append(image));
  input.exportedCount = input.newCount = 1;
  EXPECT_EQ(input.Write(nullptr), 0);
  Segment first = jbig2_test::Plain(1, kJBig2SymbolDictionary, 1,
                                    Bytes(input.data.data(), input.data.data() + input.data.size()));

  Bytes data;
  // SDHUFF, SDREFAGG, SDRTEMPLATE 1; the arithmetic form has SDTEMPLATE 0
  // and its four AT pixels.
  PutU16(&data, (huffman ? 0x0001 : 0) | 0x0002 | 0x1000);
  if (!huffman) data.insert(data.end(), {0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE});
  PutU32(&data, 2);  // SDNUMEXSYMS
  PutU32(&data, 2);  // SDNUMNEWSYMS
  const Bytes coded = huffman ? HuffmanDictionaryData(form) : ArithmeticDictionaryData(form);
  data.insert(data.end(), coded.begin(), coded.end());
  Segment second = jbig2_test::Plain(2, kJBig2SymbolDictionary, 1, data);
  second.referred = {1};
  return jbig2_test::Concat({jbig2_test::FileHeader(0x01), jbig2_test::Whole(jbig2_test::PageInfo(0, 1, 16, 16)),
                             jbig2_test::Whole(first), jbig2_test::Whole(second),
                             jbig2_test::Whole(jbig2_test::Plain(3, kJBig2EndOfPage, 1))});
}

bool SameAs(const DJBig2Image& image, const Glyph& glyph) {
  if (image.width != glyph.width() || image.height != glyph.height()) return false;
  for (uint32_t y = 0; y < glyph.height(); ++y)
    for (uint32_t x = 0; x < glyph.width(); ++x)
      if (image.GetPixel(x, y) != glyph.At(x, y)) return false;
  return true;
}

// The whole file through the codec; DecodePage's result for page 1.
int32_t DecodePageOf(const Bytes& file, DJbig2Codec* codec) {
  codec->InitDecoder(0, nullptr, nullptr, nullptr, 0);
  codec->PumpData(file.data(), static_cast<uint32_t>(file.size()));
  EXPECT_EQ(codec->PreDecode(), 0);
  return codec->DecodePage(0);
}

TEST(JBig2RefinementForms, SingleRefinementsDecodeInBothFormsArithmeticAndHuffman) {
  for (const bool huffman : {false, true})
    for (const Form form : {Form::kStandard, Form::kTextRegion}) {
      SCOPED_TRACE(std::string(huffman ? "Huffman" : "arithmetic") +
                   (form == Form::kStandard ? ", standard form" : ", text region form"));
      const Bytes file = DictionaryFile(huffman, form);
      ombrel_test::DamageRecorder damage;
      jbig2_test::SinkRecorder sink;
      DJbig2Codec codec;
      EXPECT_EQ(DecodePageOf(file, &codec), 0);
      const DJBig2Segment* segment = codec.GetContext()->FindSegment(2);
      ASSERT_NE(segment, nullptr);
      const auto* dictionary = static_cast<const DJBig2SymbolDictionary*>(segment);
      ASSERT_EQ(dictionary->exported.size(), 2u);
      EXPECT_TRUE(SameAs(*dictionary->exported[0], kNew[0]));
      EXPECT_TRUE(SameAs(*dictionary->exported[1], kNew[1]));
      // The text region form fails the standard reading first: nothing of
      // that try is reported.
      EXPECT_EQ(damage.Count(), 0u);
      for (const std::string& m : sink.messages) EXPECT_EQ(m.find("WARNING"), std::string::npos) << m;
    }
}

TEST(JBig2RefinementForms, WhenBothReadingsFailTheDamageIsReportedOnce) {
  // A dictionary that refers to nothing has no symbol to refine: both
  // readings fail, and the damage is one record and one warning.
  for (const bool huffman : {false, true}) {
    SCOPED_TRACE(huffman ? "Huffman" : "arithmetic");
    Bytes file = DictionaryFile(huffman, Form::kTextRegion);
    std::vector<jbig2_test::SegmentPlace> places = jbig2_test::Segments(file, 13);
    ASSERT_EQ(places.size(), 4u);
    // Drop the reference to the input dictionary: the referred-to count
    // byte becomes 0 and the one-byte number goes.
    const size_t countAt = places[2].start + 5;
    file[countAt] = 0;
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(countAt + 1));
    jbig2_test::SinkRecorder sink;
    ombrel_test::DamageRecorder damage;
    DJbig2Codec codec;
    EXPECT_EQ(DecodePageOf(file, &codec), ombrel::kCodecWarning);
    ASSERT_EQ(damage.Count(), 1u);
    EXPECT_NE(damage.Records()[0].reason.find("symbol dictionary 2"), std::string::npos)
        << damage.Records()[0].reason;
    int warnings = 0;
    for (const std::string& m : sink.messages)
      warnings += m.compare(0, 29, "WARNING: symbol dictionary 2:") == 0;
    EXPECT_EQ(warnings, 1);
  }
}

}  // namespace
