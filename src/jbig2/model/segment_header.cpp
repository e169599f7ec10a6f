// Segment header parsing (T.88 7.2): the fields of one header, and a new
// segment object of the class its type calls for.
//
// Nothing is allocated before the whole header is known to be present, so
// a long-form referred-to count of up to 2^29 costs nothing until its
// numbers have actually arrived.
#include <limits>

#include "jbig2/model/big_endian.h"
#include "jbig2/model/owned.h"
#include "jbig2/model/segment_header.h"
#include "ombrel/jbig2.h"

namespace {

// The shortest header: number, flags, short count, 1-byte page, length.
constexpr size_t kShortestHeader = 11;

ombrel::jbig2::Owned<DJBig2Segment> NewSegmentForType(uint8_t type) {
  using ombrel::jbig2::MakeOwned;
  switch (type) {
    case kJBig2SymbolDictionary:
      return MakeOwned<DJBig2SymbolDictionary>();
    case kJBig2IntermediateTextRegion:
    case kJBig2ImmediateTextRegion:
    case kJBig2ImmediateLosslessTextRegion:
      return MakeOwned<DJBig2TextRegion>();
    case kJBig2PatternDictionary:
      return MakeOwned<DJBig2PatternDictionary>();
    case kJBig2IntermediateHalftoneRegion:
    case kJBig2ImmediateHalftoneRegion:
    case kJBig2ImmediateLosslessHalftoneRegion:
      return MakeOwned<DJBig2HalftoneRegion>();
    case kJBig2IntermediateGenericRegion:
    case kJBig2ImmediateGenericRegion:
    case kJBig2ImmediateLosslessGenericRegion:
      return MakeOwned<DJBig2GenericRegion>();
    case kJBig2IntermediateRefinementRegion:
    case kJBig2ImmediateRefinementRegion:
    case kJBig2ImmediateLosslessRefinementRegion:
      return MakeOwned<DJBig2RefinementRegion>();
    case kJBig2PageInformation:
      return MakeOwned<DJBig2PageInformation>();
    case kJBig2EndOfStripe:
      return MakeOwned<DJBig2EndOfStripe>();
    default:
      // End of page, end of file, profiles, tables, extensions and every
      // type T.88 does not name.
      return MakeOwned<DJBig2Segment>();
  }
}

}  // namespace

namespace ombrel {

int32_t JBig2ParseSegmentHeader(const uint8_t* bytes, size_t count, DJBig2Segment** segment) {
  using namespace ombrel::jbig2;
  *segment = nullptr;
  if (count < kShortestHeader) return 0;

  const uint32_t number = ReadU32(bytes);
  const uint8_t flags = bytes[4];
  uint64_t position = 5;
  uint32_t referredCount;
  if ((bytes[5] >> 5) == 7) {
    // Long form: a 29-bit count, then the retain bits of this segment and
    // of every referred-to segment.
    referredCount = ReadU32(bytes + 5) & kMaxReferredCount;
    position += 4 + RetainBytes(referredCount);
  } else {
    // Short form; values 5 and 6 are not allowed by T.88 and are taken as
    // the count they spell.
    referredCount = bytes[5] >> 5;
    position += 1;
  }
  const size_t numberSize = ReferredNumberSize(number);
  const uint64_t numbersAt = position;
  position += uint64_t{referredCount} * numberSize;
  const uint64_t pageAt = position;
  position += (flags & 0x40) ? 4 : 1;
  const uint64_t lengthAt = position;
  position += 4;
  if (position > count) return 0;
  // Only a caller holding gigabytes of one header gets here.
  if (position > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;

  Owned<DJBig2Segment> made = NewSegmentForType(flags & 0x3F);
  if (!made || !made->referred.Reserve(referredCount)) return -1;
  made->number = number;
  made->flagBits = flags & 0xC0;
  made->type = flags & 0x3F;
  for (uint32_t i = 0; i < referredCount; ++i) {
    const uint8_t* field = bytes + numbersAt + size_t{i} * numberSize;
    made->referred.Append(numberSize == 1 ? field[0] : numberSize == 2 ? ReadU16(field)
                                                                      : ReadU32(field));
  }
  made->pageAssociation = (flags & 0x40) ? ReadU32(bytes + pageAt) : bytes[pageAt];
  made->dataLength = ReadU32(bytes + lengthAt);
  *segment = made.release();  // the caller (the context) owns it from here
  return static_cast<int32_t>(position);
}

}  // namespace ombrel
