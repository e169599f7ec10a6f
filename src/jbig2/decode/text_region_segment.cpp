// Text region segments (types 4, 6, 7): the header of T.88 7.4.3.1, the
// Huffman table selection and the symbol ID Huffman table (7.4.3.1.7), then
// the text region procedure of 6.4. The symbols are the exported symbols of
// the referred-to dictionaries, in reference order (7.4.3.2); immediate
// regions are composed onto the page with their own combination operator.
#include <cstring>
#include <utility>

#include "jbig2/coding/huffman.h"
#include "jbig2/coding/mq_decoder.h"
#include "jbig2/decode/diagnostics.h"
#include "jbig2/decode/refinement_procedure.h"
#include "jbig2/decode/text_region_procedure.h"
#include "jbig2/model/big_endian.h"
#include "jbig2/model/owned.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::BitReader;
using ombrel::jbig2::ReadU16;
using ombrel::jbig2::ReadU32;
using ombrel::jbig2::HuffmanTable;
using ombrel::jbig2::Owned;

namespace {

using ombrel::jbig2::kRegionInfoSize;

}  // namespace

DJBig2TextRegion::~DJBig2TextRegion() {}

int32_t DJBig2TextRegion::Decode(DJBig2Page* page) {
  if (decoded) return 0;
  const int32_t start = DecodeRegionStart(page);
  const auto fail = [this](const char* why) {
    ombrel::jbig2::Report(ombrel::jbig2::Severity::kWarning, "text region %u: %s", number, why);
    ombrel::jbig2::NoteDamage("text region %u: %s", number, why);
    return -1;
  };
  const auto outOfMemory = [&fail] {
    fail("out of memory");
    return ombrel::kNoMemory;  // no damage of the data: the page fails
  };
  if (start == ombrel::kNoMemory) return start;
  if (start < 0) return fail("a referred-to segment failed");

  const uint8_t* p = data.data();
  const size_t size = data.size();
  size_t offset = kRegionInfoSize;
  if (size < offset + 2) return fail("header cut short");
  const uint16_t flags = static_cast<uint16_t>(ReadU16(p + offset));
  offset += 2;
  huffman = flags & 1;                   // SBHUFF
  refinement = (flags >> 1) & 1;         // SBREFINE
  stripSize = 1u << ((flags >> 2) & 3);  // SBSTRIPS
  referenceCorner = (flags >> 4) & 3;    // REFCORNER
  transposed = (flags >> 6) & 1;         // TRANSPOSED
  combinationOp = (flags >> 7) & 3;      // SBCOMBOP
  defaultPixel = (flags >> 9) & 1;       // SBDEFPIXEL
  const int32_t offsetBits = (flags >> 10) & 0x1F;
  sOffset = offsetBits >= 16 ? offsetBits - 32 : offsetBits;  // SBDSOFFSET, signed 5 bits
  refinementTemplate = (flags >> 15) & 1;                        // SBRTEMPLATE
  if (huffman) {
    if (size < offset + 2) return fail("header cut short");
    huffmanFlags = static_cast<uint16_t>(ReadU16(p + offset));
    offset += 2;
  }
  if (refinement && refinementTemplate == 0) {
    if (size < offset + 4) return fail("header cut short");
    for (size_t i = 0; i < 4; ++i) refinementAt[i] = static_cast<int8_t>(p[offset + i]);
    offset += 4;
  }
  if (size < offset + 4) return fail("header cut short");
  instanceCount = ReadU32(p + offset);  // SBNUMINSTANCES
  offset += 4;

  // SBSYMS: the exported symbols of the referred-to dictionaries; the
  // referred-to code tables in order for the custom selections.
  DJBig2List<const DJBig2Image*> symbols;
  DJBig2List<const DJBig2Segment*> tables;
  bool haveDictionary = false;
  for (size_t i = 0; owner && i < referred.size(); ++i) {
    const DJBig2Segment* segment = owner->FindSegment(referred[i]);
    if (!segment) continue;
    if (segment->type == kJBig2SymbolDictionary) {
      haveDictionary = true;
      const DJBig2List<DJBig2Image*>& exported =
          static_cast<const DJBig2SymbolDictionary*>(segment)->exported;
      if (!symbols.Reserve(symbols.size() + exported.size())) return outOfMemory();
      for (size_t j = 0; j < exported.size(); ++j) symbols.Append(exported[j]);
    } else if (segment->type == kJBig2Tables) {
      if (!tables.Append(segment)) return outOfMemory();
    }
  }
  // A region without instances needs no symbols: it is its default pixel
  // (encoders write such regions without a dictionary to refer to).
  if ((!haveDictionary && instanceCount != 0) || symbols.size() > UINT32_MAX)
    return fail("no symbol dictionary");
  const uint32_t symbolCount = static_cast<uint32_t>(symbols.size());

  ombrel::jbig2::TextRegionParams params;
  params.huffman = huffman;
  params.refine = refinement;
  params.width = regionWidth;
  params.height = regionHeight;
  params.instanceCount = instanceCount;
  params.strips = stripSize;
  params.symbols = symbols.data();
  params.symbolCount = symbolCount;
  params.symbolCodeLength = ombrel::jbig2::SymbolCodeLength(symbolCount);  // ceil(log2 SBNUMSYMS)
  params.defaultPixel = defaultPixel;
  params.combinationOp = static_cast<int32_t>(combinationOp);
  params.transposed = transposed;
  params.referenceCorner = referenceCorner;
  params.sOffset = sOffset;
  params.refinementTemplate = refinementTemplate;
  std::memcpy(params.refinementAt, refinementAt, sizeof(params.refinementAt));

  BitReader reader(p + offset, size - offset);
  ombrel::jbig2::ArithDecoder arith;
  ombrel::jbig2::TextRegionCoders coders;
  HuffmanTable tableFS, tableDS, tableDT, tableRDW, tableRDH, tableRDX, tableRDY, tableRSize;
  HuffmanTable symbolCodes;
  if (huffman) {
    // Custom tables go, in referral order, to SBHUFFFS, SBHUFFDS, SBHUFFDT,
    // SBHUFFRDW, SBHUFFRDH, SBHUFFRDX, SBHUFFRDY, SBHUFFRSIZE (7.4.3.1.6).
    static const uint32_t kFS[] = {6, 7, 0, 0};
    static const uint32_t kDS[] = {8, 9, 10, 0};
    static const uint32_t kDT[] = {11, 12, 13, 0};
    static const uint32_t kR[] = {14, 15, 0, 0};
    static const uint32_t kRSize[] = {1, 0};
    const uint32_t h = huffmanFlags;
    size_t next = 0;
    if (!ombrel::jbig2::SelectHuffmanTable(h & 3, 3, kFS, tables, &next, &tableFS) ||
        !ombrel::jbig2::SelectHuffmanTable((h >> 2) & 3, 3, kDS, tables, &next, &tableDS) ||
        !ombrel::jbig2::SelectHuffmanTable((h >> 4) & 3, 3, kDT, tables, &next, &tableDT) ||
        !ombrel::jbig2::SelectHuffmanTable((h >> 6) & 3, 3, kR, tables, &next, &tableRDW) ||
        !ombrel::jbig2::SelectHuffmanTable((h >> 8) & 3, 3, kR, tables, &next, &tableRDH) ||
        !ombrel::jbig2::SelectHuffmanTable((h >> 10) & 3, 3, kR, tables, &next, &tableRDX) ||
        !ombrel::jbig2::SelectHuffmanTable((h >> 12) & 3, 3, kR, tables, &next, &tableRDY) ||
        !ombrel::jbig2::SelectHuffmanTable((h >> 14) & 1, 1, kRSize, tables, &next, &tableRSize)) {
      for (const HuffmanTable* t : {&tableFS, &tableDS, &tableDT, &tableRDW, &tableRDH, &tableRDX,
                                    &tableRDY, &tableRSize})
        if (t->OutOfMemory()) return outOfMemory();
      return fail("Huffman table selection invalid or missing");
    }
    params.tableFS = &tableFS;
    params.tableDS = &tableDS;
    params.tableDT = &tableDT;
    params.tableRDW = &tableRDW;
    params.tableRDH = &tableRDH;
    params.tableRDX = &tableRDX;
    params.tableRDY = &tableRDY;
    params.tableRSize = &tableRSize;
    if (!ombrel::jbig2::DecodeSymbolIdTable(reader, symbolCount, &symbolCodes))
      return symbolCodes.OutOfMemory() ? outOfMemory() : fail("symbol ID Huffman table damaged");
    params.symbolCodes = &symbolCodes;
    coders.bits = &reader;
  } else {
    if (instanceCount > (size - offset) * ombrel::jbig2::kArithInstancesPerByte + 256)
      return fail("more instances than the data can hold");
    if (!coders.iaid.Init(params.symbolCodeLength)) return outOfMemory();
    arith.Init(p + offset, size - offset);
    coders.arith = &arith;
  }
  ombrel::jbig2::ContextArray refinementContexts;
  if (refinement) {
    if (!refinementContexts.Allocate(ombrel::jbig2::RefinementContextSize(refinementTemplate)))
      return outOfMemory();
    coders.refinementContexts = refinementContexts.data();
  }

  Owned<DJBig2Image> region = ombrel::jbig2::MakeOwned<DJBig2Image>();
  if (!region) return outOfMemory();
  const int32_t decodedRegion = ombrel::jbig2::DecodeTextRegion(params, coders, region.get());
  if (decodedRegion < 0) {
    if (decodedRegion == ombrel::kNoMemory) return outOfMemory();
    return fail("instance data damaged or cut short");
  }
  // Damaged instance data leave the instances before the damage drawn.
  ombrel::jbig2::ReplaceOwned(bitmap, std::move(region));
  if (type != kJBig2IntermediateTextRegion) ComposeOntoPage(page);
  data.Free();
  return decodedRegion == ombrel::kCodecWarning ? ombrel::kCodecWarning : 0;
}
