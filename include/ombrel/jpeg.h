// JPEG (DCT): the DCT stream functions over libjpeg-turbo.
//
// The codec object they run, JPEG_Core, is in ombrel/jpeg_core.h, which
// includes libjpeg's own header; this one needs nothing of libjpeg.
#pragma once

#include <cstdint>

#include "ombrel/color_space.h"
#include "ombrel/frame.h"

// DCT stream functions.
//
// DCDDecode answers 1 for a complete image and for one decoded from damaged
// data (libjpeg warned: corrupt or missing data); DCT_DecodeImage returns
// kCodecWarning (0x42050017) for the latter.
OMBREL_API int DCDDecode(DSIO* output, DSIO* input, int convert);
OMBREL_API int32_t DCT_DecodeImage(DSIO* output, DSIO* input, int64_t position,
                                   JPEG_COLOR_SPACE colorSpace);
OMBREL_API int32_t DCT_Encode(DSIO* output, DSIO* input, uint32_t width, uint32_t height,
                              uint8_t components, uint8_t quality);
OMBREL_API int32_t DCT_GetStreamInfo(DSIO* input, int64_t position, uint32_t& width,
                                     uint32_t& height, uint32_t& components,
                                     uint32_t& bitsPerComponent, JPEG_COLOR_SPACE& colorSpace);

// Additions beside the functions above.
//
// How DCT_DecodeEx decodes: DCDDecode's convert mode, or DCT_DecodeImage's
// output colour space when colorSpace is set, with the JPEG_Core additions.
struct DCTDecodeOptions {
  int32_t convert = 1;
  JPEG_COLOR_SPACE colorSpace = JPEG_CS_UNKNOWN;  // unknown: by convert
  int32_t colorTransform = -1;                    // as JPEG_Core::SetColorTransform
  bool colourSpaceOrder = false;                  // R, G, B rather than B, G, R
  bool fullPrecision = false;                     // 12-bit data as 16-bit samples
};
// Decodes the JPEG data at `position` into rows on `output`: 0x02050000,
// kCodecWarning (0x42050017) when libjpeg met corrupt or missing data (the
// rows are all there, the damaged part filled as libjpeg fills it, or fewer
// rows when decoding stopped part-way), 0x82050002 for an unreadable header,
// 0x82050005 when decoding failed before any row.
OMBREL_API int32_t DCT_DecodeEx(DSIO* output, DSIO* input, int64_t position,
                                const DCTDecodeOptions& options);
// DCT_Encode at a chosen precision: bits 8 takes bytes as DCT_Encode does;
// bits 12 takes 16-bit big-endian samples (0 to 4095) and writes a 12-bit
// JPEG. Other values give 0x82050003.
OMBREL_API int32_t DCT_EncodeSamples(DSIO* output, DSIO* input, uint32_t width, uint32_t height,
                                     uint8_t components, uint8_t quality, uint32_t bits);
