// Symbol coding of a page: a symbol dictionary (type 0) holding the page's
// distinct components and an immediate text region (type 6) placing them,
// registered with the codec's context, or written straight out for the
// streaming encoder.
#include "jbig2/encode/symbol_encoder.h"

#include <algorithm>

#include "frame/host.h"
#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_procedure.h"
#include "jbig2/encode/symbols_to_segments.h"
#include "jbig2/model/owned.h"
#include "jbig2/model/t88_layout.h"

namespace {

bool Register(DJBig2Context* context, DJBig2Segment* segment, uint8_t type, uint32_t page) {
  return context->RegisterSegment(segment, type, page);
}

}  // namespace

namespace ombrel {
namespace jbig2 {

bool GenericRegionFits(const DJBig2Image& image, size_t bytes) {
  // Header, region information, flags and the four AT pixels.
  constexpr size_t kOverhead = SegmentHeaderSize(0) + kRegionInfoSize + 1 + GenericAtBytes(0);
  if (bytes < kOverhead) return false;
  const size_t limit = bytes - kOverhead;
  HostBlock contexts(GenericEncodeContextSize(0));
  if (!contexts) return false;
  std::fill(contexts.data(), contexts.data() + contexts.size(), uint8_t{0});
  DJBig2Bytes out;
  MQEncoder encoder;
  encoder.Init(&out);
  if (!EncodeGenericWithin(image, encoder, contexts.data(), limit)) return false;
  return encoder.Flush() && out.size() <= limit;
}

int32_t EncodePageSymbols(DJBig2Context* context, DJBig2Page* page) {
  if (!context || !page || !page->image) return -1;
  Owned<DJBig2SymbolDictionary> dictionary = MakeOwned<DJBig2SymbolDictionary>();
  Owned<DJBig2TextRegion> region = MakeOwned<DJBig2TextRegion>();
  int32_t result = dictionary && region ? 0 : ombrel::kNoMemory;
  if (result == 0) result = AnalyzeIntoSegments(page->image, dictionary.get(), region.get());
  if (result == 0 && (context->options & DJbig2Codec::kCompactSymbols)) {
    result = ChooseCompactLayout(region.get());
    // Written now to be measured; writing them again later does nothing.
    if (result == 0) result = dictionary->Write(nullptr);
    if (result == 0) result = region->Write(nullptr);
    if (result == 0 && GenericRegionFits(*page->image, dictionary->data.size() +
                                                           region->data.size() +
                                                           SegmentHeaderSize(0) +
                                                           SegmentHeaderSize(1)))
      result = 1;
  }
  if (result == 0 && !Register(context, dictionary.get(), kJBig2SymbolDictionary, page->number))
    result = ombrel::kNoMemory;
  if (result != 0) return result < 0 || result == 1 ? result : -1;
  // The dictionary belongs to the context from here on. Should the region
  // not be registered, the page keeps a dictionary nothing refers to, which
  // decodes to nothing.
  const uint32_t dictionaryNumber = dictionary.release()->number;
  if (!region->referred.Append(dictionaryNumber) ||
      !Register(context, region.get(), kJBig2ImmediateTextRegion, page->number))
    return ombrel::kNoMemory;
  region.release();  // the context's list owns it now
  return 0;
}

int32_t EncodeSymbolSegments(DJBig2Image* image, uint32_t dictionaryNumber, uint32_t regionNumber,
                             uint32_t pageNumber, DJBig2Bytes* out, uint32_t regionX,
                             uint32_t regionY) {
  if (!image || !out) return -1;
  Owned<DJBig2SymbolDictionary> dictionary = MakeOwned<DJBig2SymbolDictionary>();
  Owned<DJBig2TextRegion> region = MakeOwned<DJBig2TextRegion>();
  int32_t result = dictionary && region ? 0 : ombrel::kNoMemory;
  if (result == 0) result = AnalyzeIntoSegments(image, dictionary.get(), region.get());
  if (result == 0) {
    dictionary->number = dictionaryNumber;
    dictionary->type = kJBig2SymbolDictionary;
    dictionary->pageAssociation = pageNumber;
    region->number = regionNumber;
    region->type = kJBig2ImmediateTextRegion;
    region->pageAssociation = pageNumber;
    region->regionX = regionX;
    region->regionY = regionY;
    // Without an owner the region cannot find the dictionary by number, so
    // the dictionary is written first here.
    if (!region->referred.Append(dictionaryNumber)) result = ombrel::kNoMemory;
  }
  if (result == 0) result = dictionary->Write(nullptr);
  if (result == 0) result = region->Write(nullptr);
  if (result == 0) {
    DJBig2Bytes segments;
    const bool ok = dictionary->WriteHeader(&segments) &&
                    segments.Append(dictionary->data.data(), dictionary->data.size()) &&
                    region->WriteHeader(&segments) &&
                    segments.Append(region->data.data(), region->data.size()) &&
                    out->Append(segments.data(), segments.size());
    if (!ok) result = ombrel::kNoMemory;
  }
  return result < 0 ? result : (result == 0 ? 0 : -1);
}

}  // namespace jbig2
}  // namespace ombrel
