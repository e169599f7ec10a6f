// Text region encoding (the inverse of T.88 6.4 with SBHUFF 0 and SBREFINE
// 0): the placements of symbols of the region's dictionaries,
// arithmetic-coded as strips of the region's strip size.
#include "jbig2/coding/context_array.h"
#include "jbig2/coding/int_encoder_bits.h"
#include "jbig2/coding/mq_encoder.h"
#include "jbig2/coding/mq_encoder_inline.h"
#include "jbig2/encode/refinement_procedure.h"
#include "jbig2/encode/symbols_to_segments.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::ContextArray;
using ombrel::jbig2::EncodeIntegerBits;
using ombrel::jbig2::InitIdContexts;
using ombrel::jbig2::IntEncoder;
using ombrel::jbig2::MQEncoder;
using ombrel::jbig2::MQLocal;
using ombrel::jbig2::MQStage;

namespace {

// REFCORNER values.
constexpr uint32_t kBottomLeft = 0, kBottomRight = 2, kTopRight = 3;

// SBSYMCODELEN: bits enough for `count` symbol IDs; 0 for one symbol or none.
uint32_t SymbolCodeLength(uint64_t count) {
  uint32_t n = 0;
  while ((uint64_t{1} << n) < count) ++n;
  return n;
}

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

namespace {

// Codes the region's data; kOverLimit as soon as the data passes `limit`
// bytes (left incomplete then).
constexpr int32_t kOverLimit = 1;

int32_t WriteText(DJBig2TextRegion& r, DJBig2Page* page, size_t limit,
                  const ombrel::jbig2::RefinedInstances* refined) {
  if (r.written) return 0;
  if (r.dictionaries.empty() || !r.dictionaries[0]) return -1;
  // Only arithmetic coding without refinement is written.
  if (r.huffman) return -1;
  if (r.instanceCount > r.instances.size()) return -1;
  int32_t result = r.WriteReferred(page);
  if (result < 0) return result;
  result = r.DJBig2RegionSegment::Write(page);
  r.written = true;
  if (result < 0) return result;

  // Strips of 1, 2, 4 or 8 rows (LOGSBSTRIPS), no refinement; SBDSOFFSET
  // is five bits.
  uint32_t logStrips = 0;
  while (logStrips < 3 && (1u << logStrips) < r.stripSize) ++logStrips;
  if ((1u << logStrips) != r.stripSize) return -1;
  const int64_t strips = r.stripSize;
  const uint32_t regionFlags16 = (r.huffman ? 1u : 0u) | logStrips << 2 | (r.referenceCorner & 3) << 4 |
                                 (r.transposed ? 1u : 0u) << 6 | (r.combinationOp & 3) << 7 |
                                 (r.defaultPixel & 1) << 9 |
                                 (static_cast<uint32_t>(r.sOffset) & 0x1F) << 10 |
                                 (refined ? 1u << 1 | 1u << 15 : (r.refinementTemplate & 1) << 15);
  if (!r.data.AppendU16(regionFlags16) || !r.data.AppendU32(r.instanceCount)) return ombrel::kNoMemory;

  uint64_t symbolTotal = 0;  // SBNUMSYMS
  for (size_t i = 0; i < r.dictionaries.size(); ++i)
    if (r.dictionaries[i]) symbolTotal += r.dictionaries[i]->exportedCount;

  // The coder keeps its registers and write position local for the whole
  // region (as the generic region coder does); the integers go through the
  // same decision sequence as IntEncoder's, the IDs as IdEncoder's.
  MQEncoder encoder;
  encoder.Init(&r.data);
  MQStage stage(encoder);
  MQLocal m(&stage);
  IntEncoder iadt, iafs, iads, iait;
  const auto integer = [&m](IntEncoder& coder, int32_t value) {
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    EncodeIntegerBits(m, coder.contexts, value < 0 ? 1 : 0, magnitude);
  };
  const auto outOfBand = [&m](IntEncoder& coder) { EncodeIntegerBits(m, coder.contexts, 1, 0); };
  ContextArray idContexts;
  uint32_t idLength = 0;  // SBSYMCODELEN
  if (!InitIdContexts(&idContexts, &idLength, SymbolCodeLength(symbolTotal))) return ombrel::kNoMemory;
  const auto symbolId = [&m, &idContexts, idLength](uint32_t value) {
    uint8_t* contexts = idContexts.data();
    uint32_t prev = 1;
    for (uint32_t i = idLength; i-- > 0;) {
      const uint32_t bit = (value >> i) & 1;
      m.Encode(bit, &contexts[prev]);
      prev = (prev << 1) | bit;
    }
  };
  // Refined instances: RI, the size and place differences, and the
  // refinement (template 1) in the same arithmetic stream, its contexts
  // carried across the region.
  IntEncoder iari, iardw, iardh, iardx, iardy;
  ContextArray refinementContexts;
  if (refined && !refinementContexts.Allocate(ombrel::jbig2::kRefinementTemplate1Contexts))
    return ombrel::kNoMemory;
  // Bytes out so far: the output's, and those staged after its last byte.
  const auto coded = [&] { return r.data.size() + static_cast<size_t>(m.p - stage.bytes) - 1; };

  // The reference corner's coordinates: T across the strips, S along them.
  // S is coded as the symbol's leading edge whatever the corner, since the
  // decoder moves a right (or, transposed, bottom) corner by the width (or
  // height) - 1 before it places the symbol.
  const bool bottom = r.referenceCorner == kBottomLeft || r.referenceCorner == kBottomRight;
  const bool right = r.referenceCorner == kBottomRight || r.referenceCorner == kTopRight;
  auto coordinates = [&](const DJBig2TextInstance& instance, const DJBig2Image& symbol,
                         int64_t* s, int64_t* t) {
    if (!r.transposed) {
      *s = instance.x;
      *t = int64_t{instance.y} + (bottom ? int64_t{symbol.height} - 1 : 0);
    } else {
      *s = instance.y;
      *t = int64_t{instance.x} + (right ? int64_t{symbol.width} - 1 : 0);
    }
  };
  // IDs run through the dictionaries' symbols in order (SBSYMS).
  auto symbolOfId = [&](size_t id) -> const DJBig2Image* {
    for (size_t d = 0; d < r.dictionaries.size() && r.dictionaries[d]; ++d) {
      const DJBig2List<DJBig2Image*>& symbols = r.dictionaries[d]->symbols;
      if (id < symbols.size()) return symbols[id];
      id -= symbols.size();
    }
    return nullptr;
  };
  auto symbolOf = [&](uint32_t i) { return symbolOfId(r.instances[i].symbol); };

  // The strip an instance's T falls in: its first row, a multiple of the
  // strip size (T is coded as STRIPT + CURT).
  // Strips are a power of two rows: the floor is a mask, and the multiples
  // divide exactly by a shift.
  auto stripOf = [strips](int64_t t) { return t & ~(strips - 1); };
  auto inStrips = [logStrips](int64_t multiple) { return multiple >> logStrips; };
  int64_t stripT = 0, firstS = 0, curS = 0, s = 0, t = 0;  // STRIPT, FIRSTS, CURS
  if (r.instanceCount > 0) {
    const DJBig2Image* symbol = symbolOf(0);
    if (!symbol) return -1;
    coordinates(r.instances[0], *symbol, &s, &t);
    stripT = -stripOf(t);
  }
  if (!FitsInt32(inStrips(-stripT))) return -1;
  integer(iadt, static_cast<int32_t>(inStrips(-stripT)));
  for (uint32_t i = 0; i < r.instanceCount; ++i) {
    if (coded() > limit) {
      m.Store();
      return kOverLimit;
    }
    const DJBig2Image* symbol = symbolOf(i);
    if (!symbol) return -1;
    coordinates(r.instances[i], *symbol, &s, &t);
    const int64_t strip = stripOf(t);
    if (i == 0 || strip != stripT) {
      if (i != 0) outOfBand(iads);  // ends the strip
      if (!FitsInt32(inStrips(strip - stripT)) || !FitsInt32(s - firstS)) return -1;
      integer(iadt, static_cast<int32_t>(inStrips(strip - stripT)));  // DT
      stripT = strip;
      integer(iafs, static_cast<int32_t>(s - firstS));  // DFS
      firstS = s;
    } else {
      const int64_t ids = s - r.sOffset - curS;  // IDS
      if (!FitsInt32(ids)) return -1;
      integer(iads, static_cast<int32_t>(ids));
    }
    curS = s;
    if (strips > 1) integer(iait, static_cast<int32_t>(t - stripT));  // CURT
    const uint32_t id = r.instances[i].symbol;
    if (refined && id >= refined->firstId) {
      // The instance's own bitmap (`symbol`) refined from its class's
      // representative, placed as the classification found it.
      const size_t k = id - refined->firstId;
      if (k >= refined->references.size()) return -1;
      const uint32_t referenceId = refined->references[k];
      const DJBig2Image* reference = symbolOfId(referenceId);
      if (!reference || referenceId >= refined->firstId) return -1;
      symbolId(referenceId);
      integer(iari, 1);
      const int32_t rdw = static_cast<int32_t>(symbol->width) - static_cast<int32_t>(reference->width);
      const int32_t rdh = static_cast<int32_t>(symbol->height) - static_cast<int32_t>(reference->height);
      integer(iardw, rdw);
      integer(iardh, rdh);
      if (k >= refined->offsets.size()) return -1;
      const int32_t dx = refined->offsets[k].first, dy = refined->offsets[k].second;
      integer(iardx, dx - (rdw >> 1));  // GRREFERENCEDX = floor(RDW / 2) + RDX
      integer(iardy, dy - (rdh >> 1));
      if (refined->codeBitmaps) {
        m.Store();
        ombrel::jbig2::EncodeRefinementTemplate1(*symbol, *reference, dx, dy, encoder,
                                                 refinementContexts.data());
        m = MQLocal(&stage);
      }
    } else {
      symbolId(id);
      if (refined) integer(iari, 0);
    }
    curS += int64_t{r.transposed ? symbol->height : symbol->width} - 1;
  }
  outOfBand(iads);
  m.Store();
  const bool ok = encoder.Flush();
  if (ok && r.data.size() > limit) return kOverLimit;
  r.data.Trim();
  r.dataLength = static_cast<uint32_t>(r.data.size());
  return ok ? 0 : ombrel::kNoMemory;
}

}  // namespace

int32_t DJBig2TextRegion::Write(DJBig2Page* page) {
  return WriteText(*this, page, SIZE_MAX, nullptr);
}

namespace ombrel {
namespace jbig2 {

int32_t WriteTextRegionWithin(DJBig2TextRegion* region, size_t limit,
                              const RefinedInstances* refined) {
  return WriteText(*region, nullptr, limit, refined);
}

}  // namespace jbig2
}  // namespace ombrel
