// Building the data of an immediate generic region segment (T.88 7.4.6):
// region information, the generic region flags and AT pixels, then the
// region bitmap coded arithmetically or with MMR.
#include "jbig2/coding/context_array.h"
#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_procedure.h"
#include "ombrel/jbig2.h"

int32_t DJBig2GenericRegion::Write(DJBig2Page* page) {
  if (written) return 0;
  if (!bitmap) return -1;
  int32_t result = DJBig2RegionSegment::Write(page);
  if (result < 0) return result;
  result = WriteReferred(page);
  if (result < 0) return result;
  written = true;

  // With MMR neither a template nor typical prediction applies (T.88 7.4.6.2
  // wants both fields 0 then).
  const uint8_t flags =
      mmr ? 0x01 : static_cast<uint8_t>(((templateId & 3) << 1) | (tpgdon ? 0x08 : 0));
  if (!data.AppendByte(flags)) return ombrel::kNoMemory;
  if (mmr) {
    if (!ombrel::jbig2::EncodeGenericMmr(*bitmap, &data)) return ombrel::kNoMemory;
  } else {
    if (!data.Append(at, templateId == 0 ? 8 : 2)) return ombrel::kNoMemory;
    ombrel::jbig2::GenericEncodeParams params;
    params.templateId = templateId & 3;
    params.tpgdon = tpgdon;
    for (int i = 0; i < 8; ++i) params.at[i] = at[i];
    const size_t contextCount = ombrel::jbig2::GenericEncodeContextSize(params.templateId);
    ombrel::jbig2::ContextArray contexts;
    if (!contexts.Allocate(contextCount)) return ombrel::kNoMemory;
    ombrel::jbig2::MQEncoder encoder;
    encoder.Init(&data);
    ombrel::jbig2::EncodeGeneric(params, *bitmap, encoder, contexts.data());
    if (!encoder.Flush()) return ombrel::kNoMemory;
  }
  dataLength = static_cast<uint32_t>(data.size());
  return 0;
}
