// The JP2 box and SIZ reader behind JPEG2000::GetPageInfo.
#pragma once

#include <cstdint>

#include "ombrel/jpeg2000.h"

namespace ombrel {

// JP2 enumerated colour spaces the reader reports.
constexpr uint32_t kJp2Cmyk = 12;
constexpr uint32_t kJp2Srgb = 16;
constexpr uint32_t kJp2Grey = 17;
constexpr uint32_t kJp2Sycc = 18;

struct JP2HeaderInfo {
  uint16_t components = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint8_t storedBitDepth = 0;  // bit depth minus one, sign bit as stored
  uint32_t colourSpace = 0;    // JP2 enumerated colour space, 0 if none
  int32_t codeStream = 0;      // 1 for a raw code stream
};

// Reads the image information through the codec's Input_Read and
// Input_Seek only, starting from the input's start. 0, or a negative
// number telling where the header broke:
//   -1 an inner box could not be skipped, -2 a box header or the "jp2h"
//   contents could not be read, -3 no image header was found,
//   -6 no SOC marker, -7 no SIZ marker, -8 the SIZ segment is unreadable.
int32_t JP2_ReadHeaderInfo(JPEG2000& codec, JP2HeaderInfo* info);

}  // namespace ombrel
