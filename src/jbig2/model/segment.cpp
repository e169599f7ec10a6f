// DJBig2Segment: what every segment has in common - receiving its data,
// walking its referred-to segments and writing its header (T.88 7.2).
#include <cstring>

#include "jbig2/model/segment_header.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"

DJBig2Segment::~DJBig2Segment() {}

// The segments that carry generic AT pixels start with template 0's nominal
// ones.
DJBig2SymbolDictionary::DJBig2SymbolDictionary() {
  std::memcpy(at, ombrel::jbig2::kNominalAt[0], sizeof at);
}

DJBig2GenericRegion::DJBig2GenericRegion() {
  std::memcpy(at, ombrel::jbig2::kNominalAt[0], sizeof at);
}

uint32_t DJBig2Segment::Feed(const uint8_t* bytes, uint32_t count) {
  if (data.size() >= dataLength) return 0;
  size_t wanted = dataLength - data.size();
  if (wanted > count) wanted = count;
  // Out of memory the bytes still count as taken, so that the parser stays
  // in step with the stream; it sees that the data did not grow.
  data.Append(bytes, wanted);
  return static_cast<uint32_t>(wanted);
}

int32_t DJBig2Segment::Decode(DJBig2Page*) {
  decoded = true;
  return 0;
}

void* DJBig2Segment::Query() { return nullptr; }

namespace {

// T.88 7.2.5 lets a segment refer only to lower numbers, but damaged data can
// make references circular; the walk gives up at this depth instead of
// recursing without end.
constexpr int kMaxReferralDepth = 64;
thread_local int t_referralDepth = 0;

class ReferralDepth {
 public:
  ReferralDepth() { ++t_referralDepth; }
  ~ReferralDepth() { --t_referralDepth; }
  bool TooDeep() const { return t_referralDepth > kMaxReferralDepth; }
};

template <typename Step>
int32_t WalkReferred(const DJBig2Segment& from, Step step) {
  ReferralDepth depth;
  if (depth.TooDeep()) return -1;
  int32_t result = 0;
  for (size_t i = 0; i < from.referred.size(); ++i) {
    DJBig2Segment* segment = from.owner ? from.owner->FindSegment(from.referred[i]) : nullptr;
    if (!segment || segment == &from) continue;
    result = step(segment);
    if (result < 0) break;
  }
  return result;
}

}  // namespace

int32_t DJBig2Segment::DecodeReferred(DJBig2Page* page) {
  return WalkReferred(*this, [page](DJBig2Segment* segment) { return segment->Decode(page); });
}

int32_t DJBig2Segment::WriteReferred(DJBig2Page* page) {
  return WalkReferred(*this, [page](DJBig2Segment* segment) { return segment->Write(page); });
}

int32_t DJBig2Segment::Write(DJBig2Page*) { return 0; }

namespace ombrel {
namespace jbig2 {

bool AppendSegmentHeader(DJBig2Bytes* out, const SegmentHeaderFields& fields) {
  const size_t count = fields.referredCount;
  if (count > kMaxReferredCount) return false;
  const bool longPage = fields.pageAssociation >= 256;
  const size_t numberSize = ReferredNumberSize(fields.number);
  const size_t countSize = count < 5 ? 1 : 4 + RetainBytes(count);
  const size_t length = 4 + 1 + countSize + count * numberSize + (longPage ? 4 : 1) + 4;
  // With the room made first none of the appends below can fail.
  if (!out->Reserve(length)) return false;

  out->AppendU32(fields.number);
  out->AppendByte(static_cast<uint8_t>((fields.type & 0x3F) | (longPage ? 0x40 : 0) |
                                       (fields.flagBits & 0x80)));
  if (count < 5) {
    out->AppendByte(static_cast<uint8_t>(count << 5));
  } else {
    out->AppendU32(static_cast<uint32_t>(count) | 0xE0000000u);
    for (size_t i = 0; i < RetainBytes(count); ++i) out->AppendByte(0);
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t referredNumber = fields.referred[i];
    if (numberSize == 1)
      out->AppendByte(static_cast<uint8_t>(referredNumber));
    else if (numberSize == 2)
      out->AppendU16(referredNumber);
    else
      out->AppendU32(referredNumber);
  }
  if (longPage)
    out->AppendU32(fields.pageAssociation);
  else
    out->AppendByte(static_cast<uint8_t>(fields.pageAssociation));
  out->AppendU32(fields.dataLength);
  return true;
}

}  // namespace jbig2
}  // namespace ombrel

bool DJBig2Segment::WriteHeader(DJBig2Bytes* out) const {
  ombrel::jbig2::SegmentHeaderFields fields;
  fields.number = number;
  fields.type = type;
  fields.flagBits = flagBits;
  fields.referred = referred.data();
  fields.referredCount = referred.size();
  fields.pageAssociation = pageAssociation;
  fields.dataLength = static_cast<uint32_t>(data.size());
  return ombrel::jbig2::AppendSegmentHeader(out, fields);
}
