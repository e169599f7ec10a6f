// The text region decoding procedure (T.88 6.4): strips of symbol instances,
// each placed by its reference corner and drawn with SBCOMBOP, optionally
// refined (6.4.11). Coordinates follow T.88's 32-bit signed arithmetic
// (wrapping rather than overflowing); placement is computed in 64 bits and
// clipped to the region.
#include "jbig2/decode/text_region_procedure.h"

#include <algorithm>
#include <cstring>

#include "jbig2/decode/diagnostics.h"
#include "jbig2/model/image.h"

namespace ombrel {
namespace jbig2 {
namespace {

constexpr uint32_t kRunCodes = 35;  // RUNCODE0 .. RUNCODE34

// Pixels a text region may draw and refine in all: this many times its own
// area, plus an allowance for small regions.
constexpr uint64_t kWorkPerRegionPixel = 256;
constexpr uint64_t kWorkAllowance = uint64_t{1} << 22;

enum class Field { kValue, kOutOfBand, kFailed };

// One integer field: IAx with the arithmetic variant, the table with Huffman.
Field DecodeField(TextRegionCoders& coders, IntDecoder& decoder, const HuffmanTable* table,
                  int32_t* value) {
  if (coders.arith) {
    return decoder.Decode(*coders.arith, value) ? Field::kValue : Field::kOutOfBand;
  }
  if (!coders.bits || !table) return Field::kFailed;
  switch (table->Decode(*coders.bits, value)) {
    case HuffmanResult::kValue:
      return Field::kValue;
    case HuffmanResult::kOutOfBand:
      return Field::kOutOfBand;
    default:
      return Field::kFailed;
  }
}

// A field that cannot be out-of-band.
bool DecodeValue(TextRegionCoders& coders, IntDecoder& decoder, const HuffmanTable* table,
                 int32_t* value) {
  return DecodeField(coders, decoder, table, value) == Field::kValue;
}

int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A 64-bit value reduced to 32 bits as T.88's arithmetic would keep it.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t Multiply(int32_t a, uint32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * b);
}

uint32_t Log2(uint32_t strips) {
  uint32_t n = 0;
  while ((1u << n) < strips) ++n;
  return n;
}

bool DecodeSymbolId(const TextRegionParams& params, TextRegionCoders& coders, uint32_t* id) {
  if (coders.arith) {
    *id = coders.iaid.Decode(*coders.arith);
    return true;
  }
  if (!coders.bits) return false;
  if (params.symbolCodes) {
    int32_t value = 0;
    if (params.symbolCodes->Decode(*coders.bits, &value) != HuffmanResult::kValue || value < 0)
      return false;
    *id = static_cast<uint32_t>(value);
    return true;
  }
  return coders.bits->ReadBits(params.symbolCodeLength, id);
}

}  // namespace

bool DecodeSymbolIdTable(BitReader& reader, uint32_t symbolCount, HuffmanTable* table) {
  HuffmanLine runLines[kRunCodes];
  for (uint32_t i = 0; i < kRunCodes; ++i) {
    uint32_t length = 0;
    if (!reader.ReadBits(4, &length)) return false;
    runLines[i] = HuffmanLine{static_cast<int32_t>(i), static_cast<uint8_t>(length), 0,
                              HuffmanLineKind::kNormal};
  }
  HuffmanTable runTable;
  if (!runTable.Build(runLines, kRunCodes)) {
    if (runTable.OutOfMemory()) table->NoteOutOfMemory();
    return false;
  }
  DJBig2List<HuffmanLine> lines;
  if (!lines.Reserve(symbolCount)) {
    table->NoteOutOfMemory();
    return false;
  }
  while (lines.size() < symbolCount) {
    int32_t runCode = 0;
    if (runTable.Decode(reader, &runCode) != HuffmanResult::kValue) return false;
    uint32_t length = 0, repeat = 1, extra = 0;
    if (runCode < 32) {
      length = static_cast<uint32_t>(runCode);
    } else if (runCode == 32) {  // copy the previous length 3-6 times
      if (lines.empty() || !reader.ReadBits(2, &extra)) return false;
      length = lines[lines.size() - 1].prefixLength;
      repeat = extra + 3;
    } else if (runCode == 33) {  // 3-10 zero lengths
      if (!reader.ReadBits(3, &extra)) return false;
      repeat = extra + 3;
    } else {  // 11-138 zero lengths
      if (!reader.ReadBits(7, &extra)) return false;
      repeat = extra + 11;
    }
    if (repeat > symbolCount - lines.size()) return false;
    for (uint32_t i = 0; i < repeat; ++i) {
      lines.Append(HuffmanLine{static_cast<int32_t>(lines.size()), static_cast<uint8_t>(length), 0,
                               HuffmanLineKind::kNormal});
    }
  }
  reader.AlignToByte();
  return table->Build(lines.data(), lines.size());
}

int32_t DecodeRefinedBitmap(const RefinementParams& params, const HuffmanTable* sizeTable,
                            TextRegionCoders& coders, DJBig2Image* image) {
  if (!coders.refinementContexts || !params.reference) return -1;
  if (coders.arith) {
    if (image->width && image->height &&
        DecodeRefinement(params, *coders.arith, coders.refinementContexts, image) < 0)
      return -1;
    return 0;
  }
  if (!coders.bits || !sizeTable) return -1;
  int32_t size = 0;
  if (sizeTable->Decode(*coders.bits, &size) != HuffmanResult::kValue || size < 0) return -1;
  coders.bits->AlignToByte();
  const size_t start = coders.bits->BytePosition();
  if (static_cast<uint64_t>(size) > coders.bits->size() - start) return -1;
  if (image->width && image->height) {
    ArithDecoder decoder;
    decoder.Init(coders.bits->data() + start, static_cast<size_t>(size));
    if (DecodeRefinement(params, decoder, coders.refinementContexts, image) < 0) return -1;
  }
  // The size field, not what the decoder read, says where the next field starts.
  return coders.bits->SeekByte(start + static_cast<size_t>(size)) ? 0 : -1;
}

int32_t DecodeTextRegion(const TextRegionParams& params, TextRegionCoders& coders,
                         DJBig2Image* region) {
  const uint32_t strips = params.strips;
  if (strips != 1 && strips != 2 && strips != 4 && strips != 8) return -1;
  if (params.referenceCorner > kCornerTopRight) return -1;
  if (params.huffman ? !coders.bits : !coders.arith) return -1;
  if (!ImageSizeAllowed(params.width, params.height)) return -1;
  if (!region->Create(params.width, params.height)) return kNoMemory;
  region->Fill(static_cast<int32_t>(params.defaultPixel));
  if (params.instanceCount == 0) return 0;
  if (params.symbolCount == 0 || !params.symbols) return -1;

  const uint32_t corner = params.referenceCorner;
  const bool right = corner == kCornerTopRight || corner == kCornerBottomRight;
  const bool bottom = corner == kCornerBottomLeft || corner == kCornerBottomRight;
  const uint32_t logStrips = Log2(strips);

  // 2. STRIPT, FIRSTS, NINSTANCES.
  int32_t value = 0;
  if (!DecodeValue(coders, coders.iadt, params.tableDT, &value)) return -1;
  int32_t stripT = static_cast<int32_t>(0u - static_cast<uint32_t>(Multiply(value, strips)));
  int32_t firstS = 0;
  uint32_t instances = 0;

  // Drawing and refinement work allowed: generous for any real page, but
  // hostile counts of huge instances cannot keep the decoder busy forever.
  const uint64_t regionArea = uint64_t{params.width} * params.height;
  uint64_t workBudget = regionArea * kWorkPerRegionPixel + kWorkAllowance;
  const auto takeWork = [&workBudget](uint64_t pixels) {
    if (pixels > workBudget) return false;
    workBudget -= pixels;
    return true;
  };

  DJBig2Image refined;
  // 3. Strips until SBNUMINSTANCES instances are decoded. Every strip holds
  // at least one instance, so the loop advances.
  // Damage among the instances ends the region there; what is drawn stays.
  const auto stop = [&instances, &params] {
    NoteDamage("the instance data are damaged after %u of %u instances", instances,
               params.instanceCount);
    return kCodecWarning;
  };
  while (instances < params.instanceCount) {
    if (coders.arith && coders.arith->Exhausted()) {
      NoteDamage("the arithmetic data end after %u of %u instances", instances,
                 params.instanceCount);
      return kCodecWarning;
    }
    if (!DecodeValue(coders, coders.iadt, params.tableDT, &value)) return stop();
    stripT = Add(stripT, Multiply(value, strips));  // (b) STRIPT += DT
    int32_t curS = 0;
    for (bool first = true;; first = false) {
      if (first) {  // (c)i
        if (!DecodeValue(coders, coders.iafs, params.tableFS, &value)) return stop();
        firstS = Add(firstS, value);
        curS = firstS;
      } else {  // (c)ii
        const Field field = DecodeField(coders, coders.iads, params.tableDS, &value);
        if (field == Field::kOutOfBand) break;
        if (field == Field::kFailed) return stop();
        curS = Add(Add(curS, value), params.sOffset);
      }
      // (c)iii CURT, TI.
      int32_t curT = 0;
      if (strips != 1) {
        if (params.huffman) {
          uint32_t bits = 0;
          if (!coders.bits->ReadBits(logStrips, &bits)) return stop();
          curT = static_cast<int32_t>(bits);
        } else if (!DecodeValue(coders, coders.iait, nullptr, &curT)) {
          return stop();
        }
      }
      const int32_t ti = Add(stripT, curT);
      // (c)iv IDI.
      uint32_t id = 0;
      if (!DecodeSymbolId(params, coders, &id) || id >= params.symbolCount) return stop();
      const DJBig2Image* symbol = params.symbols[id];
      if (!symbol) return stop();
      // (c)v IBI (6.4.11).
      uint32_t ri = 0;
      if (params.refine) {
        if (params.huffman) {
          if (!coders.bits->ReadBit(&ri)) return stop();
        } else {
          int32_t bit = 0;
          if (!DecodeValue(coders, coders.iari, nullptr, &bit)) return stop();
          ri = bit != 0;
        }
      }
      const DJBig2Image* bitmap = symbol;
      if (ri) {
        int32_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
        if (!DecodeValue(coders, coders.iardw, params.tableRDW, &rdw) ||
            !DecodeValue(coders, coders.iardh, params.tableRDH, &rdh) ||
            !DecodeValue(coders, coders.iardx, params.tableRDX, &rdx) ||
            !DecodeValue(coders, coders.iardy, params.tableRDY, &rdy))
          return stop();
        const int64_t width = int64_t{symbol->width} + rdw;   // GRW = WOI + RDWI
        const int64_t height = int64_t{symbol->height} + rdh; // GRH = HOI + RDHI
        if (width < 0 || height < 0 || width > UINT32_MAX || height > UINT32_MAX ||
            !ImageSizeAllowed(uint64_t(width), uint64_t(height)) ||
            !takeWork(uint64_t(width) * uint64_t(height)))
          return stop();
        if (!refined.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
          return kNoMemory;
        RefinementParams refinement;
        refinement.templateId = params.refinementTemplate;
        refinement.tpgron = false;
        refinement.reference = symbol;
        // GRREFERENCEDX = floor(RDWI / 2) + RDXI, GRREFERENCEDY likewise.
        refinement.dx = static_cast<int32_t>((int64_t{rdw} >> 1) + rdx);
        refinement.dy = static_cast<int32_t>((int64_t{rdh} >> 1) + rdy);
        std::memcpy(refinement.at, params.refinementAt, sizeof(refinement.at));
        if (DecodeRefinedBitmap(refinement, params.tableRSize, coders, &refined) < 0) return stop();
        bitmap = &refined;
      }
      const int64_t wi = bitmap->width;
      const int64_t hi = bitmap->height;
      // (c)vi
      if (!params.transposed && right) curS = Add(curS, Wrap(wi - 1));
      if (params.transposed && bottom) curS = Add(curS, Wrap(hi - 1));
      // (c)vii-ix: the reference corner of IBI at (SI, TI), or (TI, SI) transposed.
      const int32_t si = curS;
      int64_t x = params.transposed ? ti : si;
      int64_t y = params.transposed ? si : ti;
      if (right) x -= wi - 1;
      if (bottom) y -= hi - 1;
      if (x > -wi && y > -hi && x < int64_t{region->width} && y < int64_t{region->height}) {
        const int64_t visibleW = std::min<int64_t>(x + wi, region->width) - std::max<int64_t>(x, 0);
        const int64_t visibleH = std::min<int64_t>(y + hi, region->height) - std::max<int64_t>(y, 0);
        if (!takeWork(uint64_t(visibleW) * uint64_t(visibleH))) return stop();
        region->Compose(*bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y),
                        params.combinationOp);
      }
      // (c)x
      if (!params.transposed && !right) curS = Add(curS, Wrap(wi - 1));
      if (params.transposed && !bottom) curS = Add(curS, Wrap(hi - 1));
      // (c)xi. A strip running on past SBNUMINSTANCES is damage (T.88
      // expects the count to be met exactly), and refusing it keeps hostile
      // strips without an end from looping.
      if (instances == params.instanceCount) {
        NoteDamage("a strip runs on past the %u instances announced", params.instanceCount);
        return kCodecWarning;
      }
      ++instances;
    }
  }
  return 0;
}

}  // namespace jbig2
}  // namespace ombrel
