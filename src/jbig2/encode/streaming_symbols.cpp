// The symbol option of the streaming encoder: the page (or its cropped box)
// as a symbol dictionary and a text region, through the same coding as page
// coding mode 2 of DJbig2Codec.
#include "jbig2/encode/symbol_encoder.h"
#include "ombrel/jbig2.h"

// 0 when the page was coded with symbols; 1 to code it as a generic region
// instead (the analysis failed); the analyzer argument is not used, the
// page is analysed here.
int32_t DJBIG2_Codec::SymbolsEncode(DJB2_SymbolsAnalyzer*) {
  if (!m_page) return -1;
  m_page->Invert();  // the rows arrived with 1 = white
  const int32_t result = ombrel::jbig2::EncodeSymbolSegments(m_page, m_segmentNumber + 1, m_segmentNumber + 2,
                                              m_pageNumber, &m_output, m_x0, m_y0);
  if (result == 0) {
    m_segmentNumber += 2;
    return 0;
  }
  m_page->Invert();  // nothing was appended: the generic path codes it
  return 1;
}
