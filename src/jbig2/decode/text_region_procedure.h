// The text region decoding procedure of T.88 6.4, shared by text region
// segments and by refinement/aggregate symbol dictionaries (6.5.8.2), with
// the refinement-coded bitmap step both use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/huffman.h"
#include "jbig2/coding/mq_decoder.h"
#include "jbig2/decode/refinement_procedure.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

enum TextCorner : uint32_t {
  kCornerBottomLeft = 0,
  kCornerTopLeft = 1,
  kCornerBottomRight = 2,
  kCornerTopRight = 3,
};

struct TextRegionParams {
  bool huffman = false;          // SBHUFF
  bool refine = false;           // SBREFINE
  uint32_t width = 0;            // SBW
  uint32_t height = 0;           // SBH
  uint32_t instanceCount = 0;    // SBNUMINSTANCES
  uint32_t strips = 1;           // SBSTRIPS: 1, 2, 4 or 8
  const DJBig2Image* const* symbols = nullptr;  // SBSYMS
  uint32_t symbolCount = 0;      // SBNUMSYMS
  // SBSYMCODELEN: the IAID code length; with Huffman and no symbolCodes
  // table, the length of the fixed-length symbol codes (6.5.8.2.3).
  uint32_t symbolCodeLength = 0;
  const HuffmanTable* symbolCodes = nullptr;  // SBSYMCODES (Huffman)
  uint32_t defaultPixel = 0;     // SBDEFPIXEL
  int32_t combinationOp = kJBig2ComposeOr;  // SBCOMBOP
  bool transposed = false;       // TRANSPOSED
  uint32_t referenceCorner = kCornerTopLeft;  // REFCORNER
  int32_t sOffset = 0;           // SBDSOFFSET
  // SBHUFFFS, SBHUFFDS, SBHUFFDT, SBHUFFRDW, SBHUFFRDH, SBHUFFRDX,
  // SBHUFFRDY, SBHUFFRSIZE (Huffman only; the refinement ones with SBREFINE).
  const HuffmanTable* tableFS = nullptr;
  const HuffmanTable* tableDS = nullptr;
  const HuffmanTable* tableDT = nullptr;
  const HuffmanTable* tableRDW = nullptr;
  const HuffmanTable* tableRDH = nullptr;
  const HuffmanTable* tableRDX = nullptr;
  const HuffmanTable* tableRDY = nullptr;
  const HuffmanTable* tableRSize = nullptr;
  uint32_t refinementTemplate = 0;            // SBRTEMPLATE
  int8_t refinementAt[4] = {-1, -1, -1, -1};  // SBRATX1, SBRATY1, SBRATX2, SBRATY2
};

// The coding state of one segment: the arithmetic decoder or the bit reader,
// the integer decoders and the refinement contexts. A symbol dictionary keeps
// one for all its aggregates, as they share the segment's statistics.
struct TextRegionCoders {
  ArithDecoder* arith = nullptr;  // arithmetic variant
  BitReader* bits = nullptr;      // Huffman variant
  IntDecoder iadt, iafs, iads, iait, iari, iardw, iardh, iardx, iardy;
  IdDecoder iaid;                 // initialised by the caller with SBSYMCODELEN
  uint8_t* refinementContexts = nullptr;  // RefinementContextSize(SBRTEMPLATE) bytes
};

// Decodes SBREG into `region`, which the procedure creates (SBW x SBH) and
// fills. 0; kCodecWarning when the instance data are damaged or exhausted
// part way (the instances before stay drawn, the damage is noted); -1 on
// failure before any instance (malformed parameters, sizes above the pixel
// ceiling); kNoMemory.
int32_t DecodeTextRegion(const TextRegionParams& params, TextRegionCoders& coders,
                         DJBig2Image* region);

// Decodes the symbol ID Huffman table of a text region (T.88 7.4.3.1.7):
// run-length coded code lengths for `symbolCount` symbols, then the codes of
// B.3; leaves the reader on a byte boundary.
bool DecodeSymbolIdTable(BitReader& reader, uint32_t symbolCount, HuffmanTable* table);

// Decodes a refinement-coded bitmap into `image` (created by the caller).
// Arithmetic: from coders.arith. Huffman: reads the bitmap data size with
// `sizeTable`, skips to a byte boundary, decodes those bytes with their own
// arithmetic decoder and continues after them (6.4.11 steps 5-7).
int32_t DecodeRefinedBitmap(const RefinementParams& params, const HuffmanTable* sizeTable,
                            TextRegionCoders& coders, DJBig2Image* image);

// ceil(log2(count)), 0 for counts 0 and 1: SBSYMCODELEN.
inline uint32_t SymbolCodeLength(uint64_t count) {
  uint32_t length = 0;
  while (length < 64 && (uint64_t{1} << length) < count) ++length;
  return length;
}

// Arithmetic coding can make a decision cost far less than a bit, so counts
// from hostile headers are bounded by the coded bytes with this allowance:
// symbol instances (of text regions and aggregates) per byte.
constexpr uint64_t kArithInstancesPerByte = 256;

}  // namespace jbig2
}  // namespace ombrel
