// JPEG (DCT): the DCT stream functions over libjpeg-turbo.
//
// The codec object they run, JPEG_Core, is in ombrel/jpeg_core.h, which
// includes libjpeg's own header; this one needs nothing of libjpeg.
#pragma once

#include <cstdint>

#include "ombrel/color_space.h"
#include "ombrel/frame.h"

// DCT stream functions.
OMBREL_API int DCDDecode(DSIO* output, DSIO* input, int convert);
OMBREL_API int32_t DCT_DecodeImage(DSIO* output, DSIO* input, int64_t position,
                                   JPEG_COLOR_SPACE colorSpace);
OMBREL_API int32_t DCT_Encode(DSIO* output, DSIO* input, uint32_t width, uint32_t height,
                              uint8_t components, uint8_t quality);
OMBREL_API int32_t DCT_GetStreamInfo(DSIO* input, int64_t position, uint32_t& width,
                                     uint32_t& height, uint32_t& components,
                                     uint32_t& bitsPerComponent, JPEG_COLOR_SPACE& colorSpace);
