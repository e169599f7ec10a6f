// Symbol coding of a page: a symbol dictionary (type 0) holding the page's
// distinct components and an immediate text region (type 6) placing them,
// registered with the codec's context, or written straight out for the
// streaming encoder.
#include "jbig2/encode/symbol_encoder.h"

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

namespace {

// Header, region information, flags and the four AT pixels of the generic
// mode's region.
constexpr size_t kGenericOverhead =
    SegmentHeaderSize(0) + kRegionInfoSize + 1 + GenericAtBytes(0);

}  // namespace

bool GenericRegionFits(const DJBig2Image& image, size_t bytes) {
  if (bytes < kGenericOverhead) return false;
  GenericPageCoder coder(image);
  return coder.CodeWithin(bytes - kGenericOverhead);
}

int32_t ChooseSymbolsOrGeneric(DJBig2TextRegion* region, size_t otherBytes,
                               GenericPageCoder* generic, bool* useGeneric,
                               const RefinedInstances* refined) {
  *useGeneric = false;
  if (refined) {
    // The layout is chosen on the instances' fields alone (the refinements
    // cost about the same in any order), then the region is coded once
    // whole and held against the generic region.
    RefinedInstances fieldsOnly = *refined;
    fieldsOnly.codeBitmaps = false;
    int32_t result = ChooseCompactLayout(region, nullptr, &fieldsOnly);
    if (result != 0) return result < 0 ? result : -1;
    region->data.Clear();
    region->written = false;
    result = WriteTextRegionWithin(region, SIZE_MAX, refined);
    if (result != 0) return result < 0 ? result : -1;
    const size_t symbolBytes = otherBytes + region->data.size();
    *useGeneric = symbolBytes >= kGenericOverhead && generic->CodeWithin(symbolBytes - kGenericOverhead);
    return generic->Failed() ? kNoMemory : 0;
  }
  // Whether the generic region takes at most `symbolBytes`, coding it only
  // as far as needed; a coding stopped early goes on from there next time.
  const auto genericWithin = [&](size_t symbolBytes) {
    return symbolBytes >= kGenericOverhead && generic->CodeWithin(symbolBytes - kGenericOverhead);
  };
  bool genericKnown = false;  // decided already: the generic region is the smaller
  int32_t result = ChooseCompactLayout(region, [&](size_t firstSize) -> size_t {
    // The first layout against the generic region: when that is smaller,
    // its size bounds the layouts still worth coding.
    if (firstSize == SIZE_MAX || !genericWithin(otherBytes + firstSize)) return SIZE_MAX;
    genericKnown = true;
    const size_t genericBytes = kGenericOverhead + generic->bytes().size();
    return genericBytes > otherBytes + 1 ? genericBytes - otherBytes - 1 : 0;
  }, refined);
  if (result == kNoLayoutWithin) {
    *useGeneric = true;  // only a generic region known smaller drops every layout
    return generic->Failed() ? kNoMemory : 0;
  }
  if (result == 0) result = region->Write(nullptr);  // a region left as it was
  if (result != 0) return result;
  if (!genericKnown) *useGeneric = genericWithin(otherBytes + region->data.size());
  return generic->Failed() ? kNoMemory : 0;
}

int32_t EncodePageSymbols(DJBig2Context* context, DJBig2Page* page, DJBig2Bytes* genericCoded) {
  if (!context || !page || !page->image) return -1;
  Owned<DJBig2SymbolDictionary> dictionary = MakeOwned<DJBig2SymbolDictionary>();
  Owned<DJBig2TextRegion> region = MakeOwned<DJBig2TextRegion>();
  int32_t result = dictionary && region ? 0 : ombrel::kNoMemory;
  if (result == 0) result = AnalyzeIntoSegments(page->image, dictionary.get(), region.get());
  // Where glyphs seldom repeat exactly, those used once that nearly match
  // another are coded as its refinement; these exact glyphs are kept here,
  // outside the dictionary, while the region is written.
  DJBig2SymbolDictionary targets;
  RefinedInstances refined;
  bool refining = false;
  if (result == 0 && (context->options & DJbig2Codec::kCompactSymbols)) {
    refining = WorthRefining(*dictionary, *region);
    result = refining ? ClassifyForRefinement(dictionary.get(), region.get(), &targets, &refined)
                      : PadSymbolsToLineBottoms(dictionary.get(), region.get());
    // Both segments are written now, to be measured; writing them again
    // later does nothing.
    if (result == 0) result = dictionary->Write(nullptr);
    GenericPageCoder generic(*page->image);
    bool useGeneric = false;
    if (result == 0)
      result = ChooseSymbolsOrGeneric(region.get(), dictionary->data.size() + SegmentHeaderSize(0) +
                                                        SegmentHeaderSize(1),
                                      &generic, &useGeneric, refining ? &refined : nullptr);
    // The region is written: it needs the exact glyphs no more.
    if (refining && !region->dictionaries.empty()) region->dictionaries.RemoveLast();
    if (result == 0 && useGeneric) {
      result = 1;
      if (genericCoded && !genericCoded->Append(generic.bytes().data(), generic.bytes().size()))
        result = ombrel::kNoMemory;
    }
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
