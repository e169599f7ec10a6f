// Symbol coding of a page: a symbol dictionary (type 0) holding the page's
// distinct components and an immediate text region (type 6) placing them,
// registered with the codec's context, or written straight out for the
// streaming encoder.
#include "jbig2/encode/symbol_encoder.h"

#include "jbig2/encode/symbols_to_segments.h"

namespace {

// The dictionary owns its images; they are freed here so that the segment
// can be dropped whatever state its list is in.
void DropDictionary(DJBig2SymbolDictionary* dictionary) {
  if (!dictionary) return;
  for (size_t i = 0; i < dictionary->symbols.size(); ++i) delete dictionary->symbols[i];
  dictionary->symbols.Clear();
  delete dictionary;
}

bool Register(DJBig2Context* context, DJBig2Segment* segment, uint8_t type, uint32_t page) {
  return context->RegisterSegment(segment, type, page);
}

}  // namespace

int32_t EncodePageSymbols(DJBig2Context* context, DJBig2Page* page) {
  if (!context || !page || !page->image) return -1;
  DJBig2SymbolDictionary* dictionary = new DJBig2SymbolDictionary;
  DJBig2TextRegion* region = new DJBig2TextRegion;
  int32_t result = dictionary && region ? 0 : ombrel::kNoMemory;
  if (result == 0) result = ombrel::jbig2::AnalyzeIntoSegments(page->image, dictionary, region);
  if (result == 0 && !Register(context, dictionary, kJBig2SymbolDictionary, page->number))
    result = ombrel::kNoMemory;
  if (result != 0) {
    DropDictionary(dictionary);
    delete region;
    return result < 0 ? result : -1;
  }
  // The dictionary belongs to the context from here on. Should the region
  // not be registered, the page keeps a dictionary nothing refers to, which
  // decodes to nothing.
  if (!region->referred.Append(dictionary->number) ||
      !Register(context, region, kJBig2ImmediateTextRegion, page->number)) {
    delete region;
    return ombrel::kNoMemory;
  }
  return 0;
}

int32_t EncodeSymbolSegments(DJBig2Image* image, uint32_t dictionaryNumber, uint32_t regionNumber,
                             uint32_t pageNumber, DJBig2Bytes* out, uint32_t regionX,
                             uint32_t regionY) {
  if (!image || !out) return -1;
  DJBig2SymbolDictionary* dictionary = new DJBig2SymbolDictionary;
  DJBig2TextRegion* region = new DJBig2TextRegion;
  int32_t result = dictionary && region ? 0 : ombrel::kNoMemory;
  if (result == 0) result = ombrel::jbig2::AnalyzeIntoSegments(image, dictionary, region);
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
  DropDictionary(dictionary);
  delete region;
  return result < 0 ? result : (result == 0 ? 0 : -1);
}
