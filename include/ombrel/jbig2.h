// JBIG2 (ITU-T T.88): the codec API — DJbig2Codec, the codec object of both
// directions (decoding, and the lossless page encoders), and the PDF filters
// JBIG2Decode and JBIG2Encode. The segment, page and image model the codec
// works on is in ombrel/jbig2_model.h; DJBIG2_Codec, the row-streaming
// encoder, with JBIG2Encode2 and the symbol analyzer, in
// ombrel/jbig2_streaming.h. Both are included here.
//
// Polarity: the model's images (and DJbig2Codec's page data) are 1 = black;
// JBIG2Decode writes 1 = white, as PDF's filter gives a page.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"
#include "ombrel/jbig2_model.h"
#include "ombrel/jbig2_streaming.h"

// ---------------------------------------------------------------------------
// The codec object.

class OMBREL_API DJbig2Codec : public morvane::HostAllocated {
 public:
  enum Mode : uint32_t { kDecoding = 1, kEncoding = 2 };
  // InitDecoder options.
  enum : uint32_t { kNoFileHeader = 0x1 };
  // InitEncoder options: the page coding mode in bits 4-7, end-of-page
  // segments, compact symbol coding.
  enum : uint32_t {
    kPageModeShift = 4,
    kPageGeneric = 0,
    kPageCroppedGeneric = 1,
    kPageSymbols = 2,
    kEndOfPage = 0x100,
    kCompactSymbols = 0x200,
  };
  // Encode flags.
  enum : uint32_t { kSequential = 0x1000, kFileHeader = 0x2000, kEndOfFile = 0x4000 };

  DJbig2Codec();
  ~DJbig2Codec();
  DJbig2Codec(const DJbig2Codec&) = delete;
  DJbig2Codec& operator=(const DJbig2Codec&) = delete;

  // Decoding. Options bit 0 (kNoFileHeader): the data starts with a segment
  // header. `globals` lends its context as the parent context.
  //
  // Pages: the `pageIndex` of GetPageInfo, DecodePage, GetPageData and
  // FreePageData is the page number less one (page 1 is index 0), while
  // DJBig2Context::FindPage takes the page number itself; GetPagesCount
  // counts the pages met. GetPageInfo returns 0x82050004 for a page that is
  // not there; DecodePage returns 0 for it and decodes nothing.
  //
  // GetPageData: the page image after DecodePage, 1 bit per pixel, 1 =
  // black (JBIG2's own polarity; JBIG2Decode gives 1 = white), most
  // significant bit first; the page's image->stride bytes a row (a multiple
  // of 4), image->height rows (DJBig2Page, via GetContext()->FindPage).
  // Owned by the codec: valid until FreePageData(pageIndex), another
  // DecodePage of that page or the codec's end. Null before DecodePage.
  void InitDecoder(uint32_t options, DJbig2Codec* globals, DJBig2Callback1 callback1,
                   DJBig2Callback2 callback2, int32_t userValue);
  // 0 all bytes taken, -1 not a JBIG2 file header (for data with one), out
  // of memory or not decoding. The end-of-file segment is taken like any
  // other (the result is 0; what follows it is parsed as segments too): a
  // caller that knows where its data end feeds exactly those bytes.
  int32_t PumpData(const unsigned char* bytes, uint32_t count);
  int32_t PreDecode();
  uint32_t GetPagesCount();
  int32_t GetPageInfo(uint32_t pageIndex, uint32_t& width, uint32_t& height,
                      uint32_t& xResolution, uint32_t& yResolution);
  int32_t DecodePage(uint32_t pageIndex);
  unsigned char* GetPageData(uint32_t pageIndex);
  void FreePageData(uint32_t pageIndex);

  // Encoding. Options bits 4-7: page coding mode (0 generic, 1 cropped
  // generic, 2 symbols); bit 8: end-of-page segments (kEndOfPage); bit 9
  // (kCompactSymbols): symbol pages with text regions in the compact layout
  // (reference corner, strip size and instance order chosen for the
  // smallest data) and coded as one generic region where that is smaller.
  // Without bit 9 the symbol coding keeps its fixed layout.
  void InitEncoder(uint32_t options);
  int32_t AddPage(DJBig2Image* image);
  int32_t AddPage(const unsigned char* bytes, uint32_t width, uint32_t height, int32_t stride);
  // Flags: 0x1000 sequential, 0x2000 file header, 0x4000 end-of-file segment.
  int32_t Encode(DSIO* out, uint32_t flags);

  DJBig2Context* GetContext() const { return m_context; }

 private:
  bool Decoding() const { return (m_mode & kDecoding) && m_context; }
  bool Encoding() const { return (m_mode & kEncoding) && m_context; }
  int32_t EncodePage(DJBig2Page* page);

  uint32_t m_mode;
  DJBig2Context* m_context;
};

// Decodes the first page of an embedded JBIG2 stream (with optional global
// segments) and writes it as rows with 1 = white: height x stride bytes in
// one write when wholeBuffer is non-zero, else (width + 7) / 8 bytes a row.
// Arguments: (out, in, inPosition, inLength, globals or null,
// globalsPosition, globalsLength, width, height, wholeBuffer). It reads
// embedded streams only: a whole JBIG2 file (with the file header) is
// refused as damaged data; ombrel::Decode (ombrel/decode.h) takes both.
// Success is 0 or 0x02050000.
OMBREL_API DSResult JBIG2Decode(DSIO* out, DSIO* in, int64_t inPosition, int64_t inLength,
                                DSIO* globals, int64_t globalsPosition, int64_t globalsLength,
                                uint32_t* width, uint32_t* height, int wholeBuffer);

// Encodes width x height rows of (width + 7) / 8 bytes (1 = white) as an
// embedded stream. Arguments: (out, in, width, height, unused, mode). Mode
// bits 0-3: page coding mode; bit 4: end of page; bit 5: compact symbol
// coding (InitEncoder's kCompactSymbols).
OMBREL_API DSResult JBIG2Encode(DSIO* out, DSIO* in, uint32_t width, uint32_t height,
                                uint32_t unused, uint32_t mode);
