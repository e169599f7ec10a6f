// The JBIG2 streaming encoder (DJBIG2_Codec), the symbol analyzer and
// JBIG2Encode2. Included by ombrel/jbig2.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/frame.h"
#include "ombrel/jbig2_model.h"

class DJB2_SymbolsAnalyzer;
class DJBig2StreamingCoder;  // the open region's MQ encoder and contexts

// Encodes one page at a time into an embedded JBIG2 stream without segment
// objects: page information, one immediate lossless generic region (template
// 0, nominal AT pixels), optionally end of page and end of file. The caller
// pushes raw rows (1 = white) with SetInBuffer, calls Encode, and takes the
// coded bytes with GetAvailOut / SetOutBuffer.
class OMBREL_API DJBIG2_Codec : public morvane::HostAllocated {
 public:
  // StartPage options.
  enum : uint32_t { kCrop = 0x1, kSymbols = 0x2 };

  DJBIG2_Codec();
  ~DJBIG2_Codec();
  DJBIG2_Codec(const DJBIG2_Codec&) = delete;
  DJBIG2_Codec& operator=(const DJBIG2_Codec&) = delete;

  // Keeps the two values (no behaviour); 0.
  int32_t InitEncoder(uint32_t value1, int32_t value2);
  // Opens the next page and writes its page information segment. 0; -1 for
  // a width or height of 0, a page above the pixel ceiling or no memory.
  int32_t StartPage(uint32_t width, uint32_t height, uint32_t options, uint32_t xResolution,
                    uint32_t yResolution, uint32_t pageFlags);
  // Copies raw rows ((width + 7) / 8 bytes each, back to back) into the page.
  // 0 once the last row is complete (surplus bytes ignored), 1 while rows are
  // missing, -1 without an open page.
  int32_t SetInBuffer(const uint8_t* bytes, uint32_t length);
  // Codes the page. 0; -1 without a page or when out of memory.
  int32_t Encode();
  // Completes the region's data length, adds an end-of-page segment when
  // asked, and frees the page. 0; -1 when the length field was already taken
  // out or memory ran out.
  int32_t EndPage(int endOfPage);
  // Adds the end-of-file segment when asked. 0; -1 when out of memory.
  int32_t Finish(int endOfFile);
  // Coded bytes waiting.
  uint32_t GetAvailOut();
  // Moves min(waiting, size) coded bytes to `buffer`; 0.
  int32_t SetOutBuffer(uint8_t* buffer, uint32_t size);
  // Not provided: -1.
  int32_t AddInfo(const char16_t* name, const char16_t* value);

 private:
  // Appends a segment header (11 bytes, 14 with a 4-byte page association).
  int32_t StartSegment(uint8_t type, uint32_t page, uint32_t dataLength);
  // Codes the current row (complementing it into JBIG2 polarity first).
  void EncodeOneLine();
  // The symbol path (options kSymbols): analyses the page image (with
  // `analyzer`, or an analyzer of its own when null) and writes a symbol
  // dictionary and a text region. 0 when the page was coded so, 1 when the
  // page is to be coded as a generic region instead, negative on failure.
  int32_t SymbolsEncode(DJB2_SymbolsAnalyzer* analyzer);
  void FreePage();

  DJBig2Bytes m_output;            // coded bytes not yet taken
  uint64_t m_outputTaken;          // bytes taken out by SetOutBuffer so far
  DJBig2Image* m_page;             // the current page, raw rows until coded
  DJBig2StreamingCoder* m_coder;   // MQ encoder and context array of the open region
  uint64_t m_received;             // raw bytes of the page received
  uint32_t m_initValue1;           // the InitEncoder values, kept only
  int32_t m_initValue2;
  uint32_t m_segmentNumber;        // number of the last segment written
  uint64_t m_lengthField;          // stream offset of the open region's data length
  bool m_regionOpen;
  uint32_t m_pageWidth, m_pageHeight, m_xResolution, m_yResolution;
  uint32_t m_pageNumber;
  uint32_t m_pageFlags;
  uint32_t m_row;                  // next row to code
  uint32_t m_options;              // StartPage options
  uint32_t m_x0, m_y0, m_x1, m_y1;  // the coded region (x1, y1 exclusive)
  const uint8_t* m_in;             // the last SetInBuffer call
  uint32_t m_inLength, m_inConsumed;
  uint8_t* m_out;                  // the last SetOutBuffer call
  uint32_t m_outSize, m_outCopied;
};

// Encodes width x height raw rows (1 = white) from `in` as an embedded JBIG2
// stream with DJBIG2_Codec. Options as for StartPage. 0, 0x82040017 when the
// page cannot be coded (including a width or height of 0 and input that ends
// before the last row), 0x820403E8 without memory, or a stream failure.
OMBREL_API DSResult JBIG2Encode2(DSIO* out, DSIO* in, uint32_t width, uint32_t height,
                                 uint32_t unused, uint32_t options);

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
