// From a page image to the symbol dictionary and text region that code it.
#include "jbig2/encode/symbols_to_segments.h"

#include "jbig2/model/owned.h"

namespace ombrel {
namespace jbig2 {

int32_t AnalyzeIntoSegments(DJBig2Image* page, DJBig2SymbolDictionary* dictionary,
                            DJBig2TextRegion* region) {
  Owned<DJB2_SymbolsAnalyzer> analyzer = MakeOwned<DJB2_SymbolsAnalyzer>();
  if (!analyzer) return kNoMemory;
  int32_t result = analyzer->Analyze(page);
  if (result == 0 && (!dictionary->symbols.Reserve(dictionary->symbols.size() +
                                                   analyzer->symbols.size()) ||
                      !region->instances.Reserve(region->instances.size() +
                                                 analyzer->instances.size()) ||
                      !region->dictionaries.Append(dictionary)))
    result = kNoMemory;
  if (result != 0) return result;
  // The segments take the images and placements over.
  for (size_t i = 0; i < analyzer->symbols.size(); ++i)
    dictionary->symbols.Append(analyzer->symbols[i]);
  analyzer->symbols.Clear();
  for (size_t i = 0; i < analyzer->instances.size(); ++i)
    region->instances.Append(analyzer->instances[i]);
  dictionary->exportedCount = dictionary->newCount = analyzer->symbolCount;

  region->instanceCount = static_cast<uint32_t>(analyzer->instances.size());
  region->regionX = region->regionY = 0;
  region->regionWidth = page->width;
  region->regionHeight = page->height;
  region->regionFlags = kJBig2ComposeOr;
  region->referenceCorner = 1;  // top left
  region->huffman = region->refinement = region->transposed = false;
  region->stripSize = 1;
  region->sOffset = 0;
  region->refinementTemplate = 0;
  region->defaultPixel = analyzer->inverted ? 1 : 0;
  region->combinationOp = analyzer->inverted ? kJBig2ComposeAnd : kJBig2ComposeOr;
  return 0;
}

}  // namespace jbig2
}  // namespace ombrel
