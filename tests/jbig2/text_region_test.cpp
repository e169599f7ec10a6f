// Text regions and symbol dictionaries with hand-written Huffman data: the
// placement of T.88 6.4 for every reference corner, transposed or not, the
// combination operators, symbol IDs and counts hostile data can give, and a
// whole file (Huffman dictionary with an uncompressed collective bitmap and
// export flags, a text region with a custom code table) through the codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jbig2/coding/huffman.h"
#include "jbig2/decode/generic_procedure.h"
#include "jbig2/decode/text_region_procedure.h"
#include "ombrel/jbig2.h"
#include "huffman_writer.h"
#include "stream_builder.h"
#include "test_support.h"

using namespace ombrel::jbig2;
using jbig2_test::PutU16;
using jbig2_test::PutU32;
using ombrel_test::Bytes;

namespace {

using jbig2_test::BitWriter;

// A symbol from rows of '1' and '0'.
DJBig2Image* Symbol(std::initializer_list<const char*> rows) {
  DJBig2Image* image = new DJBig2Image;
  const uint32_t width = uint32_t(std::string(*rows.begin()).size());
  EXPECT_TRUE(image->Create(width, uint32_t(rows.size())));
  image->Fill(0);
  uint32_t y = 0;
  for (const char* row : rows) {
    for (uint32_t x = 0; x < width; ++x) image->SetPixel(x, y, row[x] == '1');
    ++y;
  }
  return image;
}

std::string Picture(const DJBig2Image& image) {
  std::string s;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) s += image.GetPixel(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

// Draws `symbol` with its top left pixel at (x, y) into a picture string.
void Draw(std::string* picture, uint32_t width, const DJBig2Image& symbol, int x, int y) {
  for (uint32_t j = 0; j < symbol.height; ++j)
    for (uint32_t i = 0; i < symbol.width; ++i)
      if (symbol.GetPixel(i, j)) (*picture)[(y + j) * (width + 1) + x + i] = '#';
}

std::string Blank(uint32_t width, uint32_t height) {
  std::string s;
  for (uint32_t y = 0; y < height; ++y) s += std::string(width, '.') + "\n";
  return s;
}

struct Tables {
  HuffmanTable fs, ds, dt;
  Tables() {
    EXPECT_TRUE(fs.BuildStandard(6));
    EXPECT_TRUE(ds.BuildStandard(8));
    EXPECT_TRUE(dt.BuildStandard(11));
  }
};

TextRegionParams HuffmanParams(const Tables& tables, const DJBig2Image* const* symbols,
                               uint32_t count) {
  TextRegionParams p;
  p.huffman = true;
  p.width = 12;
  p.height = 10;
  p.instanceCount = 2;
  p.strips = 1;
  p.symbols = symbols;
  p.symbolCount = count;
  p.symbolCodeLength = 1;  // fixed-length IDs, as aggregates code them
  p.tableFS = &tables.fs;
  p.tableDS = &tables.ds;
  p.tableDT = &tables.dt;
  return p;
}

// One strip at T = 4: the first instance at S = 2 (symbol 0), the next
// `ids` further on (symbol `second`), then the end of the strip.
Bytes TwoInstances(int32_t ids, uint32_t second) {
  BitWriter w;
  w.Value(11, 1);  // initial STRIPT: -1
  w.Value(11, 5);  // DT: STRIPT 4
  w.Value(6, 2);   // DFS: S 2
  w.Put(0, 1);     // ID 0
  w.Value(8, ids);
  w.Put(second, 1);
  w.OutOfBand(8);
  return w.bytes;
}

}  // namespace

TEST(JBig2TextRegion, PlacesInstancesByReferenceCornerAndTransposition) {
  DJBig2Image* a = Symbol({"110", "100"});         // 3 x 2
  DJBig2Image* b = Symbol({"11", "01", "01"});     // 2 x 3
  const DJBig2Image* symbols[] = {a, b};
  Tables tables;
  // The top left pixel of each instance, worked out from 6.4.5 step 3c.
  struct Case {
    uint32_t corner;
    bool transposed;
    int x0, y0, x1, y1;
  } cases[] = {
      {kCornerTopLeft, false, 2, 4, 5, 4},     {kCornerTopRight, false, 2, 4, 5, 4},
      {kCornerBottomLeft, false, 2, 3, 5, 2},  {kCornerBottomRight, false, 2, 3, 5, 2},
      {kCornerTopLeft, true, 4, 2, 4, 4},      {kCornerTopRight, true, 2, 2, 3, 4},
      {kCornerBottomLeft, true, 4, 2, 4, 4},   {kCornerBottomRight, true, 2, 2, 3, 4},
  };
  const Bytes data = TwoInstances(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE("corner " + std::to_string(c.corner) + (c.transposed ? " transposed" : ""));
    TextRegionParams p = HuffmanParams(tables, symbols, 2);
    p.referenceCorner = c.corner;
    p.transposed = c.transposed;
    BitReader reader(data.data(), data.size());
    TextRegionCoders coders;
    coders.bits = &reader;
    DJBig2Image region;
    ASSERT_EQ(DecodeTextRegion(p, coders, &region), 0);
    std::string expected = Blank(12, 10);
    Draw(&expected, 12, *a, c.x0, c.y0);
    Draw(&expected, 12, *b, c.x1, c.y1);
    EXPECT_EQ(Picture(region), expected);
  }
  delete a;
  delete b;
}

TEST(JBig2TextRegion, CombinesOverlappingInstancesWithTheRegionOperator) {
  DJBig2Image* a = Symbol({"110", "100"});
  const DJBig2Image* symbols[] = {a, a};
  Tables tables;
  // The second instance lands on the first (IDS -2 undoes the advance).
  const Bytes data = TwoInstances(-2, 0);
  // Pixels under the symbol's black and white pixels after drawing it
  // twice; outside it the default pixel stays.
  struct Case {
    int32_t op;
    uint32_t defaultPixel;
    char black, white;
  } cases[] = {
      {kJBig2ComposeOr, 0, '#', '.'},      {kJBig2ComposeOr, 1, '#', '#'},
      {kJBig2ComposeAnd, 0, '.', '.'},     {kJBig2ComposeAnd, 1, '#', '.'},
      {kJBig2ComposeXor, 0, '.', '.'},     {kJBig2ComposeXor, 1, '#', '#'},
      {kJBig2ComposeXnor, 0, '.', '.'},    {kJBig2ComposeXnor, 1, '#', '#'},
      {kJBig2ComposeReplace, 0, '#', '.'}, {kJBig2ComposeReplace, 1, '#', '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.op) + " default " + std::to_string(c.defaultPixel));
    TextRegionParams p = HuffmanParams(tables, symbols, 2);
    p.referenceCorner = kCornerTopLeft;
    p.combinationOp = c.op;
    p.defaultPixel = c.defaultPixel;
    BitReader reader(data.data(), data.size());
    TextRegionCoders coders;
    coders.bits = &reader;
    DJBig2Image region;
    ASSERT_EQ(DecodeTextRegion(p, coders, &region), 0);
    std::string expected;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x < 5 && y >= 4 && y < 6;
        expected += !inside ? (c.defaultPixel ? '#' : '.')
                            : a->GetPixel(x - 2, y - 4) ? c.black : c.white;
      }
      expected += '\n';
    }
    EXPECT_EQ(Picture(region), expected);
  }
  delete a;
}

TEST(JBig2TextRegion, RefusesWhatHostileDataAsks) {
  DJBig2Image* a = Symbol({"1"});
  const DJBig2Image* symbols[] = {a};
  Tables tables;
  {
    // ID 1 of a single symbol: the region stops there, with the instance
    // before it drawn.
    const Bytes data = TwoInstances(1, 1);
    TextRegionParams p = HuffmanParams(tables, symbols, 1);
    BitReader reader(data.data(), data.size());
    TextRegionCoders coders;
    coders.bits = &reader;
    DJBig2Image region;
    EXPECT_EQ(DecodeTextRegion(p, coders, &region), ombrel::kCodecWarning);
  }
  {
    // Four billion instances announced, a few bytes of data.
    const Bytes data = TwoInstances(1, 0);
    TextRegionParams p = HuffmanParams(tables, symbols, 1);
    p.instanceCount = 0xFFFFFFFF;
    BitReader reader(data.data(), data.size());
    TextRegionCoders coders;
    coders.bits = &reader;
    DJBig2Image region;
    EXPECT_EQ(DecodeTextRegion(p, coders, &region), ombrel::kCodecWarning);
  }
  {
    // A region above the pixel ceiling is refused before any allocation.
    const Bytes data = TwoInstances(1, 0);
    TextRegionParams p = HuffmanParams(tables, symbols, 1);
    p.width = 0x10000;
    p.height = 0x10000;
    BitReader reader(data.data(), data.size());
    TextRegionCoders coders;
    coders.bits = &reader;
    DJBig2Image region;
    EXPECT_EQ(DecodeTextRegion(p, coders, &region), -1);
  }
  delete a;
}

TEST(JBig2TextRegion, HugeInstancesDrawnOverAndOverRunOutOfWork) {
  // A 200 x 200 symbol placed again and again on the same spot of a region
  // its size: a few hundred times decode, thousands are far more drawing
  // than any page needs and stop.
  DJBig2Image big;
  ASSERT_TRUE(big.Create(200, 200));
  big.Fill(1);
  const DJBig2Image* symbols[] = {&big};
  Tables tables;
  struct Case {
    uint32_t instances;
    int32_t result;
  } cases[] = {{300, 0}, {4000, ombrel::kCodecWarning}};  // the work runs out: the region stops
  for (const Case& c : cases) {
    BitWriter w;
    w.Value(11, 1);
    w.Value(11, 1);
    w.Value(6, 0);
    w.Put(0, 1);
    for (uint32_t i = 1; i < c.instances; ++i) {
      w.Value(8, -199);  // back to S 0
      w.Put(0, 1);
    }
    w.OutOfBand(8);
    TextRegionParams p = HuffmanParams(tables, symbols, 1);
    p.width = 200;
    p.height = 200;
    p.instanceCount = c.instances;
    p.combinationOp = kJBig2ComposeXor;
    BitReader reader(w.bytes.data(), w.bytes.size());
    TextRegionCoders coders;
    coders.bits = &reader;
    DJBig2Image region;
    EXPECT_EQ(DecodeTextRegion(p, coders, &region), c.result) << c.instances;
    if (c.result == 0) {
      EXPECT_EQ(region.GetPixel(100, 100), 0);  // an even count of XORs
    }
  }
}

namespace {

// A Huffman symbol dictionary: one height class of height 2 with widths
// 3, 2, 4 (table B.3 deltas 3, -1, 2), an uncompressed collective bitmap,
// and by default export runs 0, 1, 1, 1 (symbols 0 and 2 exported).
Bytes HuffmanDictionary(std::initializer_list<int32_t> runs = {0, 1, 1, 1}, uint32_t exported = 2) {
  Bytes d;
  PutU16(&d, 0x0011);  // SDHUFF, SDHUFFDW = B.3, SDHUFFDH = B.4, SDHUFFBMSIZE = B.1
  PutU32(&d, exported);  // SDNUMEXSYMS
  PutU32(&d, 3);       // SDNUMNEWSYMS
  BitWriter w;
  w.Value(4, 2);   // HCDH
  w.Value(3, 3);   // widths 3, 2, 4
  w.Value(3, -1);
  w.Value(3, 2);
  w.OutOfBand(3);
  w.Value(1, 0);   // BMSIZE 0: uncompressed
  w.Align();
  w.Put(0xBC80, 16);  // row 0: 101 11 1001
  w.Put(0x4B00, 16);  // row 1: 010 01 0110
  for (int32_t run : runs) w.Value(1, run);
  d.insert(d.end(), w.bytes.begin(), w.bytes.end());
  return d;
}

// A Huffman text region on a 16 x 8 page: SBHUFFFS from the referred-to
// code table, two instances of the two exported symbols.
Bytes HuffmanTextRegion(uint8_t regionFlags) {
  Bytes d;
  PutU32(&d, 16);
  PutU32(&d, 8);
  PutU32(&d, 0);
  PutU32(&d, 0);
  d.push_back(regionFlags);
  PutU16(&d, 0x0011);  // SBHUFF, REFCORNER TOPLEFT
  PutU16(&d, 0x0003);  // SBHUFFFS custom, the rest B.8, B.11, B.14 ..., B.1
  PutU32(&d, 2);       // SBNUMINSTANCES
  BitWriter w;
  for (int i = 0; i < 35; ++i) w.Put(i == 1 ? 1 : 0, 4);  // only RUNCODE1, code "0"
  w.Put(0, 1);  // symbol 0: length 1
  w.Put(0, 1);  // symbol 1: length 1
  w.Align();
  w.Value(11, 1);   // STRIPT -1
  w.Value(11, 3);   // DT: STRIPT 2
  w.Value(1, 1);    // DFS with the custom table (table B.1 coded as in T.88 B.4)
  w.Put(0, 1);      // symbol 0
  w.Value(8, 2);    // IDS
  w.Put(1, 1);      // symbol 1 (the dictionary's third)
  w.OutOfBand(8);
  d.insert(d.end(), w.bytes.begin(), w.bytes.end());
  return d;
}

Bytes HuffmanFile(const Bytes& dictionary, uint8_t pageFlags, uint8_t regionFlags) {
  using namespace jbig2_test;
  Segment dict = Plain(1, kJBig2SymbolDictionary, 1);
  dict.data = dictionary;
  Segment table = Plain(2, kJBig2Tables, 1);
  table.data = {0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x10, 0x49, 0x23, 0x81, 0x80};
  Segment text = Plain(3, kJBig2ImmediateTextRegion, 1);
  text.referred = {1, 2};
  text.data = HuffmanTextRegion(regionFlags);
  return Concat({FileHeader(0x01), Whole(PageInfo(0, 1, 16, 8, pageFlags)), Whole(dict),
                 Whole(table), Whole(text)});
}

std::string DecodeFirstPage(const Bytes& file, int32_t* result) {
  DJbig2Codec codec;
  codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  codec.PumpData(file.data(), uint32_t(file.size()));
  codec.PreDecode();
  *result = codec.DecodePage(0);
  const DJBig2Page* page = codec.GetContext()->FindPage(1);
  return page && page->image ? Picture(*page->image) : std::string();
}

}  // namespace

TEST(JBig2TextRegion, HuffmanDictionaryAndRegionThroughTheCodec) {
  int32_t result = 0;
  const std::string page = DecodeFirstPage(HuffmanFile(HuffmanDictionary(), 0, 0), &result);
  EXPECT_EQ(result, 0);
  std::string expected = Blank(16, 8);
  DJBig2Image* first = Symbol({"101", "010"});
  DJBig2Image* third = Symbol({"1001", "0110"});
  Draw(&expected, 16, *first, 1, 2);
  Draw(&expected, 16, *third, 5, 2);
  EXPECT_EQ(page, expected);
  delete first;
  delete third;

  // An export run past the symbols fails the dictionary; the region then
  // sees no symbols.
  EXPECT_EQ(DecodeFirstPage(HuffmanFile(HuffmanDictionary({0, 1, 1, 2}), 0, 0), &result), Blank(16, 8));
  EXPECT_LT(result, 0);
}

TEST(JBig2TextRegion, ImmediateRegionUsesItsOwnCombinationOperator) {
  // Page default pixel 1 (flags bit 2) and combination operator override
  // allowed (bit 6); the region composes with XOR.
  int32_t result = 0;
  const std::string page = DecodeFirstPage(HuffmanFile(HuffmanDictionary(), 0x44, 2), &result);
  EXPECT_EQ(result, 0);
  std::string expected = Blank(16, 8);
  DJBig2Image* first = Symbol({"101", "010"});
  DJBig2Image* third = Symbol({"1001", "0110"});
  Draw(&expected, 16, *first, 1, 2);
  Draw(&expected, 16, *third, 5, 2);
  for (char& c : expected)
    if (c != '\n') c = c == '#' ? '.' : '#';
  EXPECT_EQ(page, expected);
  delete first;
  delete third;
}

namespace {

int32_t DecodeDictionary(const Bytes& data, DJBig2SymbolDictionary* dict) {
  dict->type = kJBig2SymbolDictionary;
  dict->dataLength = uint32_t(data.size());
  dict->data.Append(data.data(), data.size());
  return dict->Decode(nullptr);
}

Bytes DictionaryHeader(uint16_t flags, size_t atBytes, uint32_t exported, uint32_t added,
                       size_t coded) {
  Bytes d;
  PutU16(&d, flags);
  d.insert(d.end(), atBytes, 0);
  PutU32(&d, exported);
  PutU32(&d, added);
  d.insert(d.end(), coded, 0x55);
  return d;
}

}  // namespace

TEST(JBig2SymbolDictionary, RefusesHeadersHostileDataWrites) {
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"four billion new symbols in four bytes (arithmetic)",
       DictionaryHeader(0x0000, 8, 1, 0xFFFFFFFF, 4)},
      {"a hundred new symbols in two bytes (Huffman)", DictionaryHeader(0x0001, 0, 100, 100, 2)},
      {"more exported than there are symbols", DictionaryHeader(0x0000, 8, 3, 2, 64)},
      {"coding contexts taken over from no dictionary", DictionaryHeader(0x0100, 8, 1, 1, 64)},
      {"AT bytes cut short", Bytes{0x00, 0x00, 0x03, 0xFF, 0x00}},
      {"SDHUFFDH selection 2", DictionaryHeader(0x0009, 0, 1, 1, 64)},
      {"a custom SDHUFFDW without a code table", DictionaryHeader(0x0031, 0, 1, 1, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DJBig2SymbolDictionary dict;
    EXPECT_EQ(DecodeDictionary(c.data, &dict), -1);
    EXPECT_TRUE(dict.exported.empty());
    EXPECT_EQ(dict.genericContexts, nullptr);
    EXPECT_EQ(DecodeDictionary(c.data, &dict), 0) << "decodes once";
  }
}

TEST(JBig2SymbolDictionary, EmptyDictionaryKeepsItsContextsWhenAsked) {
  // No symbols, arithmetic, template 1 (two AT bytes), contexts retained.
  DJBig2SymbolDictionary dict;
  EXPECT_EQ(DecodeDictionary(DictionaryHeader(0x0600, 2, 0, 0, 2), &dict), 0);
  EXPECT_TRUE(dict.symbols.empty());
  EXPECT_NE(dict.genericContexts, nullptr);
  EXPECT_EQ(dict.genericContextsSize, GenericContextSize(1));
}

TEST(JBig2TextRegion, RefusesRegionsHostileDataWrites) {
  // A context with an empty dictionary (segment 1) and a text region
  // (segment 2) referring to it or to nothing.
  struct Case {
    const char* what;
    std::vector<uint32_t> referred;
    uint16_t flags;
    uint32_t instances;
  } cases[] = {
      {"no symbol dictionary", {}, 0x0010, 1},
      {"four billion arithmetic instances in a few bytes", {1}, 0x0010, 0xFFFFFFFF},
      {"an instance of no symbol", {1}, 0x0010, 1},
      {"Huffman without the symbol ID table", {1}, 0x0011, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DJBig2Context context;
    DJBig2SymbolDictionary* dict = new DJBig2SymbolDictionary;
    dict->owner = &context;
    dict->number = 1;
    ASSERT_TRUE(context.segments.Append(dict));
    ASSERT_EQ(DecodeDictionary(DictionaryHeader(0x0000, 8, 0, 0, 2), dict), 0);
    DJBig2TextRegion* text = new DJBig2TextRegion;
    ASSERT_TRUE(context.segments.Append(text));
    text->owner = &context;
    text->number = 2;
    text->type = kJBig2IntermediateTextRegion;
    for (uint32_t r : c.referred) text->referred.Append(r);
    Bytes d;
    for (uint32_t v : {16u, 16u, 0u, 0u}) PutU32(&d, v);
    d.push_back(0);
    PutU16(&d, c.flags);
    if (c.flags & 1) PutU16(&d, 0);
    PutU32(&d, c.instances);
    d.insert(d.end(), 6, 0x00);
    text->dataLength = uint32_t(d.size());
    text->data.Append(d.data(), d.size());
    EXPECT_EQ(text->Decode(nullptr), -1);
  }
}

namespace {

// A Huffman refinement/aggregate dictionary over the exports of
// HuffmanDictionary (3 x 2 "101/010" and 4 x 2 "1001/0110"): symbol A
// refines the first (REFAGGNINST 1, four bytes of refinement data, template
// 1); with `aggregate`, symbol B puts both side by side (REFAGGNINST 2,
// 7 x 2) and only A and B are exported; without, the input is all three
// symbols of the first dictionary and all four are exported.
Bytes HuffmanAggregateDictionary(bool aggregate) {
  const uint32_t added = aggregate ? 2 : 1;
  Bytes d;
  PutU16(&d, 0x1003);  // SDHUFF, SDREFAGG, SDRTEMPLATE 1; tables B.4, B.2, B.1, B.1
  PutU32(&d, aggregate ? 2 : 4);
  PutU32(&d, added);
  BitWriter w;
  // SBSYMCODELEN: ceil(log2(SDNUMINSYMS + SDNUMNEWSYMS)), at least 1 (T.88
  // 6.5.8.2.3): 2 bits either way, also with the aggregate, where two
  // exported (or two input) symbols would give 1.
  const uint32_t codeLength = 2;
  w.Value(4, 2);   // HCDH
  w.Value(2, 3);   // A: width 3
  w.Value(1, 1);   // REFAGGNINST
  w.Put(0, codeLength);  // ID 0
  w.Value(15, 0);  // RDX
  w.Value(15, 0);  // RDY
  w.Value(1, 4);   // refinement data size
  w.Align();
  w.Put(0x1234FFAC, 32);
  if (aggregate) {
    w.Value(2, 4);   // B: width 7
    w.Value(1, 2);   // REFAGGNINST
    w.Value(11, 1);  // STRIPT -1
    w.Value(11, 1);  // DT: STRIPT 0
    w.Value(6, 0);   // S 0
    w.Put(0, codeLength);  // input symbol 0
    w.Put(0, 1);     // RI 0
    w.Value(8, 1);   // next S 3
    w.Put(1, codeLength);  // input symbol 1
    w.Put(0, 1);     // RI 0
    w.OutOfBand(8);
  }
  w.OutOfBand(2);  // end of the height class
  if (aggregate) {  // export runs: inputs not exported, the new ones exported
    w.Value(1, 2);
    w.Value(1, 2);
  } else {  // everything exported
    w.Value(1, 0);
    w.Value(1, 4);
  }
  d.insert(d.end(), w.bytes.begin(), w.bytes.end());
  return d;
}

// A page with the first dictionary, the aggregate one, and a Huffman text
// region placing the exported symbols: with `aggregate` B at (1, 2) and A
// at (10, 2), else A (the fourth export) alone at (1, 2).
Bytes AggregateFile(bool aggregate) {
  using namespace jbig2_test;
  Segment first = Plain(1, kJBig2SymbolDictionary, 1);
  // Without the aggregate all three symbols are the input.
  first.data = aggregate ? HuffmanDictionary() : HuffmanDictionary({0, 3}, 3);
  Segment second = Plain(2, kJBig2SymbolDictionary, 1);
  second.referred = {1};
  second.data = HuffmanAggregateDictionary(aggregate);
  Segment text = Plain(3, kJBig2ImmediateTextRegion, 1);
  text.referred = {2};
  Bytes d;
  for (uint32_t v : {16u, 8u, 0u, 0u}) PutU32(&d, v);
  d.push_back(0);
  PutU16(&d, 0x0011);  // SBHUFF, TOPLEFT
  PutU16(&d, 0x0000);  // standard tables
  PutU32(&d, aggregate ? 2 : 1);
  BitWriter w;
  if (aggregate) {
    for (int i = 0; i < 35; ++i) w.Put(i == 1 ? 1 : 0, 4);  // RUNCODE1 only: "0"
    w.Put(0, 2);  // both symbols: code length 1
  } else {
    for (int i = 0; i < 35; ++i) w.Put(i <= 1 ? 1 : 0, 4);  // RUNCODE0 "0", RUNCODE1 "1"
    w.Put(1, 4);  // code lengths 0, 0, 0, 1
  }
  w.Align();
  w.Value(11, 1);
  w.Value(11, 3);  // STRIPT 2
  w.Value(6, 1);   // S 1
  w.Put(aggregate ? 1 : 0, 1);
  if (aggregate) {
    w.Value(8, 3);  // S 1 + 6 + 3 = 10
    w.Put(0, 1);
  }
  w.OutOfBand(8);
  d.insert(d.end(), w.bytes.begin(), w.bytes.end());
  text.data = d;
  return Concat({FileHeader(0x01), Whole(PageInfo(0, 1, 16, 8)), Whole(first), Whole(second),
                 Whole(text)});
}

}  // namespace

TEST(JBig2TextRegion, HuffmanRefinementAndAggregateDictionary) {
  for (bool aggregate : {true, false}) {
    SCOPED_TRACE(aggregate ? "refinement and aggregate" : "refinement");
    const Bytes file = AggregateFile(aggregate);
    DJbig2Codec codec;
    codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(codec.GetContext(), nullptr);
    codec.PumpData(file.data(), uint32_t(file.size()));
    codec.PreDecode();
    EXPECT_EQ(codec.DecodePage(0), 0);
    const auto* dict =
        static_cast<const DJBig2SymbolDictionary*>(codec.GetContext()->FindSegment(2));
    ASSERT_EQ(dict->exported.size(), aggregate ? 2u : 4u);
    const DJBig2Page* page = codec.GetContext()->FindPage(1);
    ASSERT_TRUE(page && page->image);
    std::string expected = Blank(16, 8);
    if (aggregate) {
      EXPECT_EQ(Picture(*dict->exported[1]), "#.##..#\n.#..##.\n");
      Draw(&expected, 16, *dict->exported[1], 1, 2);
      Draw(&expected, 16, *dict->exported[0], 10, 2);
    } else {
      Draw(&expected, 16, *dict->exported[3], 1, 2);
    }
    EXPECT_EQ(Picture(*page->image), expected);
    // The refined symbol is the refinement procedure's reading of the four
    // data bytes over input symbol 0 (template 1, no offsets): the ID, the
    // offsets, the size and the byte alignment were read right.
    const uint8_t data[] = {0x12, 0x34, 0xFF, 0xAC};
    DJBig2Image reference, refined;
    ASSERT_TRUE(reference.Create(3, 2) && refined.Create(3, 2));
    reference.Fill(0);
    reference.SetPixel(0, 0, 1);
    reference.SetPixel(2, 0, 1);
    reference.SetPixel(1, 1, 1);
    ArithDecoder decoder;
    decoder.Init(data, sizeof(data));
    std::vector<uint8_t> contexts(RefinementContextSize(1), 0);
    RefinementParams params;
    params.templateId = 1;
    params.reference = &reference;
    ASSERT_EQ(DecodeRefinement(params, decoder, contexts.data(), &refined), 0);
    EXPECT_EQ(Picture(*dict->exported[aggregate ? 0 : 3]), Picture(refined));
  }
}
