// Code table segments (type 53): the coded Huffman table of T.88 B.2 turned
// into a HuffmanTable. Every line costs HTPS + HTRS bits, so the number of
// lines is bounded by the data; a table with lines beyond what the bytes
// hold is truncated and refused.
#include "jbig2/coding/huffman.h"
#include "jbig2/model/big_endian.h"

namespace ombrel {
namespace jbig2 {
bool ParseCodeTable(const uint8_t* data, size_t size, HuffmanTable* table) {
  if (!data || size < 9) return false;
  const uint8_t flags = data[0];
  const bool htoob = flags & 1;                   // HTOOB
  const uint32_t htps = ((flags >> 1) & 7) + 1;   // HTPS
  const uint32_t htrs = ((flags >> 4) & 7) + 1;   // HTRS
  const int32_t htlow = static_cast<int32_t>(ReadU32(data + 1));   // HTLOW
  const int32_t hthigh = static_cast<int32_t>(ReadU32(data + 5));  // HTHIGH
  if (htlow >= hthigh) return false;

  BitReader reader(data + 9, size - 9);
  DJBig2List<HuffmanLine> lines;
  int64_t curRangeLow = htlow;
  do {
    uint32_t prefixLength = 0, rangeLength = 0;
    if (!reader.ReadBits(htps, &prefixLength) || !reader.ReadBits(htrs, &rangeLength)) return false;
    if (prefixLength > kMaxPrefixLength || rangeLength > kMaxRangeLength) return false;
    if (!lines.Append(HuffmanLine{static_cast<int32_t>(curRangeLow), uint8_t(prefixLength),
                                  uint8_t(rangeLength), HuffmanLineKind::kNormal})) {
      table->NoteOutOfMemory();
      return false;
    }
    curRangeLow += int64_t{1} << rangeLength;
  } while (curRangeLow < hthigh);

  uint32_t lowPrefix = 0, highPrefix = 0, oobPrefix = 0;
  if (!reader.ReadBits(htps, &lowPrefix) || !reader.ReadBits(htps, &highPrefix)) return false;
  if (htoob && !reader.ReadBits(htps, &oobPrefix)) return false;
  if (lowPrefix > kMaxPrefixLength || highPrefix > kMaxPrefixLength || oobPrefix > kMaxPrefixLength)
    return false;
  // HTLOW - 1 cannot be represented when HTLOW is the smallest value; such a
  // lower range line can code nothing and must not have a code.
  if (htlow == INT32_MIN && lowPrefix) return false;
  const int32_t lowerLow = htlow == INT32_MIN ? htlow : htlow - 1;
  if (!lines.Append(HuffmanLine{lowerLow, uint8_t(lowPrefix), 32, HuffmanLineKind::kLowerRange}) ||
      !lines.Append(HuffmanLine{hthigh, uint8_t(highPrefix), 32, HuffmanLineKind::kUpperRange}) ||
      (htoob && !lines.Append(HuffmanLine{0, uint8_t(oobPrefix), 0, HuffmanLineKind::kOutOfBand}))) {
    table->NoteOutOfMemory();
    return false;
  }
  return table->Build(lines.data(), lines.size());
}

bool SelectHuffmanTable(uint32_t selection, uint32_t customValue, const uint32_t* standard,
                        const DJBig2List<const DJBig2Segment*>& custom, size_t* nextCustom,
                        HuffmanTable* table) {
  if (selection == customValue) {
    if (*nextCustom >= custom.size()) return false;
    const DJBig2Segment* segment = custom[(*nextCustom)++];
    return ParseCodeTable(segment->data.data(), segment->data.size(), table);
  }
  return standard[selection] != 0 && table->BuildStandard(standard[selection]);
}

}  // namespace jbig2
}  // namespace ombrel
