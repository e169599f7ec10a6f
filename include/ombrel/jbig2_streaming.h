// The JBIG2 streaming encoder (DJBIG2_Codec), the symbol analyzer and
// JBIG2Encode2. Included by ombrel/jbig2.h.
#pragma once

// ---------------------------------------------------------------------------
// The symbol analyzer: cuts a page into 8-connected components and merges
// the bit-identical ones into symbols.

class OMBREL_API DJB2_SymbolsAnalyzer : public morvane::HostAllocated {
 public:
  DJB2_SymbolsAnalyzer() = default;
  ~DJB2_SymbolsAnalyzer();
  DJB2_SymbolsAnalyzer(const DJB2_SymbolsAnalyzer&) = delete;
  DJB2_SymbolsAnalyzer& operator=(const DJB2_SymbolsAnalyzer&) = delete;

  // 0 on success; 0x820503EA when the bordered page is too large to label;
  // 0x820503E8 when memory runs out (everything is then released). On
  // success `symbols` holds the distinct symbols ordered by (height, width,
  // pixel count) and `instances` one placement per component, in the order
  // the raster scan meets them.
  int32_t Analyze(DJBig2Image* image);
  // Frees the results.
  void Release();

  // Set when the page was more than half black and its white pixels were
  // taken as the components; the symbol images are then complemented
  // (0 for the component's pixels, 1 elsewhere in the box).
  bool inverted = false;
  DJBig2List<DJBig2Image*> symbols;          // owned until taken over
  DJBig2List<DJBig2TextInstance> instances;  // symbol: index into `symbols`
  uint32_t symbolCount = 0;
};
// ---------------------------------------------------------------------------
