// Building the data of an immediate generic region segment (T.88 7.4.6):
// region information, the generic region flags and AT pixels, then the
// region bitmap coded arithmetically or with MMR.
#include <cstring>

#include "jbig2/coding/context_array.h"
#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_procedure.h"
#include "ombrel/jbig2.h"

namespace {

// The segment's data; `coded`, when given, is the bitmap's arithmetic
// coding made already (by a GenericPageCoder: template 0, nominal AT
// pixels, no TPGDON, which the region must then be set to).
int32_t WriteRegion(DJBig2GenericRegion* region, DJBig2Page* page, const DJBig2Bytes* coded) {
  if (region->written) return 0;
  if (!region->bitmap && !coded) return -1;
  if (coded && (region->mmr || region->tpgdon || region->templateId != 0 ||
                std::memcmp(region->at, ombrel::jbig2::kNominalAt[0], 8) != 0))
    return -1;
  int32_t result = region->DJBig2RegionSegment::Write(page);
  if (result < 0) return result;
  result = region->WriteReferred(page);
  if (result < 0) return result;
  region->written = true;
  DJBig2Bytes& data = region->data;

  // With MMR neither a template nor typical prediction applies (T.88 7.4.6.2
  // wants both fields 0 then).
  const uint8_t flags = region->mmr ? 0x01
                                    : static_cast<uint8_t>(((region->templateId & 3) << 1) |
                                                           (region->tpgdon ? 0x08 : 0));
  if (!data.AppendByte(flags)) return ombrel::kNoMemory;
  if (region->mmr) {
    if (!ombrel::jbig2::EncodeGenericMmr(*region->bitmap, &data)) return ombrel::kNoMemory;
  } else if (coded) {
    if (!data.Append(region->at, 8) || !data.Append(coded->data(), coded->size()))
      return ombrel::kNoMemory;
  } else {
    if (!data.Append(region->at, region->templateId == 0 ? 8 : 2)) return ombrel::kNoMemory;
    ombrel::jbig2::GenericEncodeParams params;
    params.templateId = region->templateId & 3;
    params.tpgdon = region->tpgdon;
    for (int i = 0; i < 8; ++i) params.at[i] = region->at[i];
    const size_t contextCount = ombrel::jbig2::GenericEncodeContextSize(params.templateId);
    ombrel::jbig2::ContextArray contexts;
    if (!contexts.Allocate(contextCount)) return ombrel::kNoMemory;
    ombrel::jbig2::MQEncoder encoder;
    encoder.Init(&data);
    ombrel::jbig2::EncodeGeneric(params, *region->bitmap, encoder, contexts.data());
    if (!encoder.Flush()) return ombrel::kNoMemory;
  }
  region->dataLength = static_cast<uint32_t>(data.size());
  return 0;
}

}  // namespace

int32_t DJBig2GenericRegion::Write(DJBig2Page* page) { return WriteRegion(this, page, nullptr); }

namespace ombrel {
namespace jbig2 {

int32_t WriteGenericRegionCoded(DJBig2GenericRegion* region, DJBig2Page* page,
                                const DJBig2Bytes& coded) {
  return WriteRegion(region, page, &coded);
}

}  // namespace jbig2
}  // namespace ombrel
