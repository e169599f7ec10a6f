// Symbol dictionary encoding (the inverse of T.88 6.5 with SDHUFF 0 and
// SDREFAGG 0): height classes of directly coded symbol bitmaps, all in one
// arithmetic stream, then the export flags.
#include <cstring>

#include "jbig2/coding/context_array.h"
#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_procedure.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::ContextArray;
using ombrel::jbig2::GenericEncodeContextSize;
using ombrel::jbig2::GenericEncodeParams;
using ombrel::jbig2::IntEncoder;
using ombrel::jbig2::MQEncoder;

namespace {
constexpr uint16_t kSdHuff = 0x0001;
constexpr uint16_t kSdContextRetained = 0x0200;
}  // namespace

int32_t DJBig2SymbolDictionary::Write(DJBig2Page*) {
  if (written) return 0;
  written = true;
  // Only arithmetic coding is written.
  if (flags & kSdHuff) return -1;
  for (size_t i = 0; i < symbols.size(); ++i)
    if (!symbols[i]) return -1;

  GenericEncodeParams params;
  params.templateId = (flags >> 10) & 3;  // SDTEMPLATE
  params.tpgdon = false;
  std::memcpy(params.at, at, sizeof params.at);
  const size_t atBytes = params.templateId == 0 ? 8 : 2;
  bool ok = data.AppendU16(flags) && data.Append(at, atBytes) && data.AppendU32(exportedCount) &&
            data.AppendU32(newCount);
  if (!ok) return ombrel::kNoMemory;

  const size_t contextSize = GenericEncodeContextSize(params.templateId);
  ContextArray contexts;
  if (!contexts.Allocate(contextSize)) return ombrel::kNoMemory;
  MQEncoder encoder;
  encoder.Init(&data);
  IntEncoder iadh, iadw, iaex;

  uint32_t hcHeight = 0;  // HCHEIGHT
  uint32_t symWidth = 0;  // SYMWIDTH
  for (size_t i = 0; i < symbols.size(); ++i) {
    const DJBig2Image& symbol = *symbols[i];
    if (i == 0 || symbol.height != hcHeight) {
      if (i != 0) iadw.EncodeOOB(encoder);  // ends the previous height class
      iadh.Encode(encoder, static_cast<int32_t>(symbol.height - hcHeight));  // HCDH
      hcHeight = symbol.height;
      symWidth = 0;
    }
    iadw.Encode(encoder, static_cast<int32_t>(symbol.width - symWidth));  // DW
    symWidth = symbol.width;
    ombrel::jbig2::EncodeGeneric(params, symbol, encoder, contexts.data());
  }
  if (!symbols.empty()) iadw.EncodeOOB(encoder);
  // Export flags: a run of 0 not exported, then every symbol exported.
  iaex.Encode(encoder, 0);
  iaex.Encode(encoder, static_cast<int32_t>(exportedCount));
  ok = encoder.Flush();

  if (flags & kSdContextRetained) {
    MKfree(genericContexts);
    genericContexts = contexts.Release();
    genericContextsSize = contextSize;
  }
  data.Trim();
  dataLength = static_cast<uint32_t>(data.size());
  return ok ? 0 : ombrel::kNoMemory;
}
