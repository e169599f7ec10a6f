// Pages for PDF with a shared symbol dictionary: every page analysed, the
// symbols found on two pages or more coded once in the global dictionary,
// the rest in each page's own dictionary, and one text region per page
// placing symbols of both.
#include "ombrel/jbig2_pdf.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jbig2/encode/generic_procedure.h"
#include "jbig2/encode/symbol_encoder.h"
#include "jbig2/encode/symbols_analyzer.h"
#include "jbig2/encode/symbols_to_segments.h"
#include "ombrel/jbig2_streaming.h"

namespace {

constexpr uint32_t kGlobalDictionary = 1;  // segment numbers
constexpr uint32_t kPageInformation = 2;
constexpr uint32_t kPageDictionary = 3;
constexpr uint32_t kPageRegion = 4;
constexpr uint32_t kTopLeft = 1;  // REFCORNER, before the compact layout is chosen

// A symbol's identity across pages: its size and rows.
std::string SymbolKey(const DJBig2Image& symbol) {
  std::string key(reinterpret_cast<const char*>(&symbol.width), sizeof symbol.width);
  key.append(reinterpret_cast<const char*>(&symbol.height), sizeof symbol.height);
  const size_t rowBytes = (symbol.width + 7) / 8;
  for (uint32_t y = 0; y < symbol.height; ++y)
    key.append(reinterpret_cast<const char*>(symbol.Row(y)), rowBytes);
  return key;
}

// A dictionary whose symbols are borrowed: they are let go, not deleted.
struct BorrowingDictionary {
  DJBig2SymbolDictionary segment;
  ~BorrowingDictionary() { segment.symbols.Clear(); }
};

bool AppendSegment(const DJBig2Segment& segment, DJBig2Bytes* out) {
  return segment.WriteHeader(out) && out->Append(segment.data.data(), segment.data.size());
}

// Writes the dictionary's data; its symbols must all be exported.
int32_t WriteDictionary(DJBig2SymbolDictionary* dictionary, uint32_t number, uint32_t page) {
  dictionary->number = number;
  dictionary->type = kJBig2SymbolDictionary;
  dictionary->pageAssociation = page;
  dictionary->exportedCount = dictionary->newCount =
      static_cast<uint32_t>(dictionary->symbols.size());
  return dictionary->Write(nullptr);
}

}  // namespace

int32_t JBig2EncodePdfPages(const DJBig2Image* const* pages, size_t count, DJBig2Bytes* globals,
                            DJBig2Bytes* pageStreams) {
  using ombrel::kNoMemory;
  if (!pages || count == 0 || !globals || !pageStreams) return ombrel::kBadArgument;
  for (size_t p = 0; p < count; ++p)
    if (!pages[p]) return ombrel::kBadArgument;

  std::vector<std::unique_ptr<DJB2_SymbolsAnalyzer>> analyses(count);
  for (size_t p = 0; p < count; ++p) {
    analyses[p].reset(new DJB2_SymbolsAnalyzer);
    if (!analyses[p]) return kNoMemory;
    const int32_t result = ombrel::jbig2::AnalyzeSymbols(analyses[p].get(), *pages[p],
                                                         ombrel::jbig2::ComponentGrowth::kByRuns);
    if (result != 0) return result;
  }

  // On how many pages each symbol occurs; the first page's image stands for
  // it, padded below as most of its placements on all pages want
  // (PadSymbolsToLineBottoms), unless it occurs on a page analysed inverted.
  struct Seen {
    uint32_t pages = 0;
    size_t lastPage = 0;
    const DJBig2Image* image = nullptr;
    uint32_t globalIndex = UINT32_MAX;
    uint32_t localIndex = UINT32_MAX;
    ombrel::jbig2::GapVotes gaps;
    bool onInvertedPage = false;
  };
  std::map<std::string, Seen> seen;
  std::vector<std::vector<Seen*>> symbolsOf(count);
  std::vector<Seen*> order;
  for (size_t p = 0; p < count; ++p) {
    const DJB2_SymbolsAnalyzer& analysis = *analyses[p];
    for (size_t i = 0; i < analysis.symbols.size(); ++i) {
      Seen& s = seen[SymbolKey(*analysis.symbols[i])];
      if (!s.image) {
        s.image = analysis.symbols[i];
        order.push_back(&s);
      }
      if (s.pages == 0 || s.lastPage != p) ++s.pages;
      s.lastPage = p;
      symbolsOf[p].push_back(&s);
    }
  }

  std::vector<uint32_t> gaps;
  for (size_t p = 0; p < count; ++p) {
    const DJB2_SymbolsAnalyzer& analysis = *analyses[p];
    ombrel::jbig2::GapsToLineBottoms(
        analysis.instances.data(), analysis.instances.size(),
        [&analysis](uint32_t id) { return id < analysis.symbols.size() ? analysis.symbols[id]->height : 0; },
        pages[p]->height, &gaps);
    for (size_t i = 0; i < analysis.instances.size(); ++i) {
      Seen* s = symbolsOf[p][analysis.instances[i].symbol];
      s->gaps.Add(gaps[i]);
      s->onInvertedPage |= analysis.inverted;
    }
  }
  std::vector<std::unique_ptr<DJBig2Image>> padded;
  for (Seen* s : order) {
    const uint32_t rows = s->onInvertedPage ? 0 : s->gaps.Winner();
    if (rows == 0) continue;
    padded.emplace_back(ombrel::jbig2::PaddedBelow(*s->image, rows));
    if (!padded.back()) return kNoMemory;
    s->image = padded.back().get();
  }
  // Symbols in height classes: by height, then width, first seen first.
  const auto byHeight = [](const Seen* a, const Seen* b) {
    return a->image->height != b->image->height ? a->image->height < b->image->height
                                                : a->image->width < b->image->width;
  };
  std::stable_sort(order.begin(), order.end(), byHeight);

  // The global dictionary: symbols of two pages or more.
  BorrowingDictionary global;
  for (Seen* s : order) {
    if (s->pages < 2) continue;
    s->globalIndex = static_cast<uint32_t>(global.segment.symbols.size());
    if (!global.segment.symbols.Append(const_cast<DJBig2Image*>(s->image))) return kNoMemory;
  }
  int32_t result = WriteDictionary(&global.segment, kGlobalDictionary, 0);
  if (result != 0) return result < 0 ? result : -1;
  DJBig2Bytes globalBytes;
  if (!AppendSegment(global.segment, &globalBytes)) return kNoMemory;
  const uint32_t sharedCount = static_cast<uint32_t>(global.segment.symbols.size());

  std::vector<DJBig2Bytes> streams(count);
  for (size_t p = 0; p < count; ++p) {
    const DJBig2Image& image = *pages[p];
    const DJB2_SymbolsAnalyzer& analysis = *analyses[p];
    DJBig2Page page;  // only its fields are written
    page.number = 1;
    page.width = image.width;
    page.height = image.height;
    DJBig2PageInformation info;
    info.number = kPageInformation;
    info.type = kJBig2PageInformation;
    info.pageAssociation = 1;
    result = info.Write(&page);
    if (result != 0) return result < 0 ? result : -1;

    // The page's own symbols, and every symbol's ID in the region: the
    // global ones first, then these.
    BorrowingDictionary local;
    std::vector<Seen*> own;
    for (Seen* s : symbolsOf[p])
      if (s->globalIndex == UINT32_MAX) own.push_back(s);
    std::stable_sort(own.begin(), own.end(), byHeight);
    for (Seen* s : own) {
      s->localIndex = sharedCount + static_cast<uint32_t>(local.segment.symbols.size());
      if (!local.segment.symbols.Append(const_cast<DJBig2Image*>(s->image))) return kNoMemory;
    }
    std::vector<uint32_t> ids(analysis.symbols.size());
    for (size_t i = 0; i < analysis.symbols.size(); ++i) {
      const Seen* s = symbolsOf[p][i];
      ids[i] = s->globalIndex != UINT32_MAX ? s->globalIndex : s->localIndex;
    }
    const bool haveLocal = !local.segment.symbols.empty();
    if (haveLocal) {
      result = WriteDictionary(&local.segment, kPageDictionary, 1);
      if (result != 0) return result < 0 ? result : -1;
    }

    DJBig2TextRegion region;
    region.number = kPageRegion;
    region.type = kJBig2ImmediateTextRegion;
    region.pageAssociation = 1;
    if (!region.referred.Append(kGlobalDictionary) ||
        (haveLocal && !region.referred.Append(kPageDictionary)) ||
        !region.dictionaries.Append(&global.segment) ||
        (haveLocal && !region.dictionaries.Append(&local.segment)) ||
        !region.instances.Reserve(analysis.instances.size()))
      return kNoMemory;
    for (size_t i = 0; i < analysis.instances.size(); ++i) {
      DJBig2TextInstance instance = analysis.instances[i];
      instance.symbol = ids[instance.symbol];
      region.instances.Append(instance);
    }
    region.instanceCount = static_cast<uint32_t>(analysis.instances.size());
    region.regionWidth = image.width;
    region.regionHeight = image.height;
    region.regionFlags = kJBig2ComposeOr;
    region.referenceCorner = kTopLeft;
    // An inverted analysis cuts complemented symbols out of a black region.
    region.defaultPixel = analysis.inverted ? 1 : 0;
    region.combinationOp = analysis.inverted ? kJBig2ComposeAnd : kJBig2ComposeOr;
    // A page whose symbols do not pay (a noisy scan) is one generic region;
    // here a tie goes to the symbols.
    const size_t otherBytes =
        (haveLocal ? local.segment.data.size() + ombrel::jbig2::SegmentHeaderSize(0) : 0) +
        ombrel::jbig2::SegmentHeaderSize(region.referred.size()) - 1;
    ombrel::jbig2::GenericPageCoder coder(image);
    bool useGeneric = false;
    result = ombrel::jbig2::ChooseSymbolsOrGeneric(&region, otherBytes, &coder, &useGeneric);
    if (result != 0) return result < 0 ? result : -1;
    DJBig2GenericRegion generic;
    if (useGeneric) {
      generic.number = kPageDictionary;
      generic.type = kJBig2ImmediateLosslessGenericRegion;
      generic.pageAssociation = 1;
      generic.regionWidth = image.width;
      generic.regionHeight = image.height;
      result = ombrel::jbig2::WriteGenericRegionCoded(&generic, nullptr, coder.bytes());
      if (result != 0) return result < 0 ? result : -1;
    }
    const bool ok = AppendSegment(info, &streams[p]) &&
                    (useGeneric ? AppendSegment(generic, &streams[p])
                                : (!haveLocal || AppendSegment(local.segment, &streams[p])) &&
                                      AppendSegment(region, &streams[p]));
    if (!ok) return kNoMemory;
  }

  // Nothing is appended until everything is coded.
  if (!globals->Append(globalBytes.data(), globalBytes.size())) return kNoMemory;
  for (size_t p = 0; p < count; ++p)
    if (!pageStreams[p].Append(streams[p].data(), streams[p].size())) return kNoMemory;
  return 0;
}
