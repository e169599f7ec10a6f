// Halftone region segments (types 20, 22, 23; T.88 6.6, 7.4.5): the grid of
// gray-scale values is decoded bit-plane by bit-plane (Gray-coded, T.88
// C.5), then the pattern of each value is drawn at its grid position.
#include <cstring>
#include <utility>

#include "jbig2/decode/generic_procedure.h"
#include "jbig2/decode/region_data.h"
#include "jbig2/model/t88_layout.h"

using ombrel::jbig2::ArithDecoder;
using ombrel::jbig2::ContextArray;
using ombrel::jbig2::GenericParams;
using ombrel::jbig2::Owned;
using ombrel::jbig2::SegmentData;

namespace {

constexpr size_t kHeaderSize = 38;

// The gray-scale values GI, in 1, 2 or 4 bytes each by HBPP.
class GrayValues {
 public:
  ~GrayValues() { MKfree(m_values); }
  bool Allocate(uint64_t count, uint32_t bitsPerValue) {
    m_width = bitsPerValue <= 8 ? 1 : bitsPerValue <= 16 ? 2 : 4;
    if (count > SIZE_MAX / m_width) return false;
    const size_t bytes = static_cast<size_t>(count) * m_width;
    m_values = static_cast<uint8_t*>(MKallocI(bytes ? bytes : 1, ombrel::kAllocationTag));
    if (!m_values) return false;
    std::memset(m_values, 0, bytes);
    return true;
  }
  uint32_t Get(size_t i) const {
    switch (m_width) {
      case 1:
        return m_values[i];
      case 2: {
        uint16_t v;
        std::memcpy(&v, m_values + 2 * i, 2);
        return v;
      }
      default: {
        uint32_t v;
        std::memcpy(&v, m_values + 4 * i, 4);
        return v;
      }
    }
  }
  void Or(size_t i, uint32_t bits) {
    const uint32_t v = Get(i) | bits;
    switch (m_width) {
      case 1:
        m_values[i] = static_cast<uint8_t>(v);
        break;
      case 2: {
        const uint16_t narrow = static_cast<uint16_t>(v);
        std::memcpy(m_values + 2 * i, &narrow, 2);
        break;
      }
      default:
        std::memcpy(m_values + 4 * i, &v, 4);
        break;
    }
  }

 private:
  uint8_t* m_values = nullptr;
  size_t m_width = 1;
};

// The grid position of cell (ng, mg) (T.88 6.6.5.1 and 6.6.5.2).
struct GridPosition {
  int64_t x, y;
};

inline GridPosition CellPosition(int64_t hgx, int64_t hgy, int64_t hrx, int64_t hry, uint32_t ng,
                                 uint32_t mg) {
  // Arithmetic shifts of 64-bit values: the products need up to 49 bits.
  return GridPosition{(hgx + int64_t{mg} * hry + int64_t{ng} * hrx) >> 8,
                      (hgy + int64_t{mg} * hrx - int64_t{ng} * hry) >> 8};
}

}  // namespace

int32_t DJBig2HalftoneRegion::Decode(DJBig2Page* page) {
  if (decoded) return 0;
  int32_t result = DecodeRegionStart(page);
  if (result < 0) return result;
  if (data.size() < kHeaderSize) return -1;

  SegmentData in(data.data(), data.size());
  const uint32_t flags = in.U8(ombrel::jbig2::kRegionInfoSize);
  const bool hmmr = flags & 1;
  const uint32_t htemplate = (flags >> 1) & 3;
  const bool enableSkip = (flags & 8) != 0;
  const int32_t hcombop = static_cast<int32_t>((flags >> 4) & 7);
  const int hdefpixel = (flags >> 7) & 1;
  const uint32_t hgw = in.U32(18);
  const uint32_t hgh = in.U32(22);
  const int64_t hgx = static_cast<int32_t>(in.U32(26));
  const int64_t hgy = static_cast<int32_t>(in.U32(30));
  const int64_t hrx = in.U16(34);
  const int64_t hry = in.U16(36);

  // The patterns: the first pattern dictionary referred to.
  const DJBig2PatternDictionary* dictionary = nullptr;
  for (size_t i = 0; i < referred.size() && !dictionary; ++i) {
    DJBig2Segment* segment = owner ? owner->FindSegment(referred[i]) : nullptr;
    if (segment && segment->type == kJBig2PatternDictionary)
      dictionary = static_cast<const DJBig2PatternDictionary*>(segment);
  }
  if (!dictionary || dictionary->patterns.empty()) return -1;
  const uint64_t numPatterns = dictionary->patterns.size();  // HNUMPATS
  uint32_t hbpp = 0;                                         // ceil(log2(HNUMPATS))
  while (hbpp < 32 && (uint64_t{1} << hbpp) < numPatterns) ++hbpp;
  const uint32_t hpw = dictionary->patternWidth;
  const uint32_t hph = dictionary->patternHeight;

  const uint64_t cells = uint64_t{hgw} * hgh;
  if (cells > JBig2PixelCeiling()) return ombrel::kImageTooLarge;
  ombrel::jbig2::FreeOwned(bitmap);
  Owned<DJBig2Image> made;
  result = ombrel::jbig2::CreateRegionImage(&made, regionWidth, regionHeight);
  if (result < 0) return result;
  bitmap = made.release();
  // Every grid cell costs a pattern drawing; a grid whose patterns would
  // cover the region far more often than a real halftone does is refused.
  const uint64_t regionArea = uint64_t{regionWidth} * regionHeight;  // within the ceiling
  const uint64_t patternArea = uint64_t{hpw} * hph;
  if (patternArea && cells > (16 * regionArea + (uint64_t{1} << 24)) / patternArea) return -1;
  bitmap->Fill(hdefpixel);

  // HSKIP (T.88 6.6.5.1): cells whose pattern falls wholly outside.
  Owned<DJBig2Image> skip;
  if (enableSkip && !hmmr && cells) {
    result = ombrel::jbig2::CreateRegionImage(&skip, hgw, hgh);
    if (result < 0) return result;
    skip->Fill(0);
    for (uint32_t mg = 0; mg < hgh; ++mg)
      for (uint32_t ng = 0; ng < hgw; ++ng) {
        const GridPosition p = CellPosition(hgx, hgy, hrx, hry, ng, mg);
        if (p.x + hpw <= 0 || p.x >= regionWidth || p.y + hph <= 0 || p.y >= regionHeight)
          skip->SetPixel(ng, mg, 1);
      }
  }

  GrayValues gray;
  bool damaged = false;
  Owned<DJBig2Image> planes[2];  // GSPLANES[J] and GSPLANES[J + 1]
  if (!gray.Allocate(cells, hbpp)) result = ombrel::kNoMemory;
  if (result >= 0 && hbpp > 0 && cells) {
    for (int i = 0; i < 2 && result >= 0; ++i) result = ombrel::jbig2::CreateRegionImage(&planes[i], hgw, hgh);
  }
  if (result >= 0 && hbpp > 0 && cells) {
    GenericParams params;
    params.mmr = hmmr;
    params.templateId = hmmr ? 0 : htemplate;
    params.skip = skip.get();
    // GBATX1 is 3 for templates 0 and 1, 2 for 2 and 3 (T.88 Table C.4):
    // the nominal AT pixels of each template.
    params.at[0] = ombrel::jbig2::kNominalAt[htemplate & 3][0];
    size_t offset = kHeaderSize;
    ContextArray contexts;
    ArithDecoder decoder;
    if (!hmmr) {
      if (!contexts.Allocate(ombrel::jbig2::GenericContextSize(params.templateId))) result = ombrel::kNoMemory;
      decoder.Init(in.From(offset), in.SizeFrom(offset));
    }
    const uint32_t rowBytes = (hgw + 7) / 8;
    for (uint32_t j = hbpp; j-- > 0 && result >= 0;) {
      DJBig2Image* plane = planes[0].get();
      if (hmmr) {
        size_t consumed = 0;
        result = ombrel::jbig2::DecodeGenericMmr(in.From(offset), in.SizeFrom(offset), plane, &consumed);
        offset += consumed;
      } else {
        result = ombrel::jbig2::DecodeGeneric(params, decoder, contexts.data(), plane);
        // Planes past the end of the data come out white: the pictures
        // drawn are those of the planes that arrived.
        if (result == ombrel::kCodecWarning) damaged = true;
      }
      if (result < 0) break;
      for (uint32_t y = 0; y < hgh; ++y) {
        uint8_t* row = plane->Row(y);
        // Gray decoding: each plane is XORed with the next more significant one.
        if (j + 1 < hbpp) {
          const uint8_t* above = planes[1]->Row(y);
          for (uint32_t k = 0; k < rowBytes; ++k) row[k] ^= above[k];
        }
        for (uint32_t x = 0; x < hgw; ++x)
          if ((row[x >> 3] >> (7 - (x & 7))) & 1) gray.Or(size_t{y} * hgw + x, uint32_t{1} << j);
      }
      std::swap(planes[0], planes[1]);
    }
  }
  planes[0].reset();
  planes[1].reset();
  skip.reset();
  if (result < 0) return result;

  // Rendering (T.88 6.6.5.2): each pattern combined with HCOMBOP, clipped.
  // A grid without cells draws nothing, however tall or wide it claims to be.
  for (uint32_t mg = 0; cells && mg < hgh; ++mg)
    for (uint32_t ng = 0; ng < hgw; ++ng) {
      const GridPosition p = CellPosition(hgx, hgy, hrx, hry, ng, mg);
      if (p.x + hpw <= 0 || p.x >= regionWidth || p.y + hph <= 0 || p.y >= regionHeight) continue;
      if (p.x > INT32_MAX || p.y > INT32_MAX) continue;  // beyond what Compose can address
      const uint32_t value = gray.Get(size_t{mg} * hgw + ng);
      // A value without a pattern is damage; nothing is drawn for it.
      if (value >= numPatterns) continue;
      bitmap->Compose(*dictionary->patterns[value], static_cast<int32_t>(p.x),
                      static_cast<int32_t>(p.y), hcombop);
    }
  data.Free();

  if (type != kJBig2IntermediateHalftoneRegion) ComposeOntoPage(page);
  return damaged ? ombrel::kCodecWarning : 0;
}
