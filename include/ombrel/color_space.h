// Colour spaces reported and requested by the DCT and JPX functions. The
// values are libjpeg's own colour-space numbers and are passed to it as they
// stand.
#pragma once

#include <cstdint>

enum JPEG_COLOR_SPACE : int32_t {
  JPEG_CS_UNKNOWN = 0,
  JPEG_CS_GRAYSCALE = 1,
  JPEG_CS_RGB = 2,
  JPEG_CS_YCBCR = 3,
  JPEG_CS_CMYK = 4,
  JPEG_CS_YCCK = 5,
};
