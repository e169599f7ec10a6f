// Reading the file and info headers of a Windows bitmap: what the pixel
// decoders of ombrel/bmp.h need to be given for a .bmp file (size, row
// order, depth, compression, bit-field masks, palette, where the pixels
// start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ombrel/bmp.h"

namespace ombrel {
namespace bmp {

struct BmpFile {
  uint32_t headerSize = 0;   // 12 (core), 16..64 (OS/2), 40, 52, 56, 108, 124
  uint32_t width = 0;
  uint32_t height = 0;       // rows, whatever the order
  bool topDown = false;      // stored rows run from the top
  uint32_t bitCount = 0;
  uint32_t compression = 0;  // 0..3 (BI_ALPHABITFIELDS is read as 3)
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  bool hasMasks = false;
  tagRGBQUAD palette[256] = {};   // unused entries are black
  uint32_t paletteEntries = 0;
  uint64_t pixelOffset = 0;  // from the start of the file
  int32_t stride = 0;        // bytes to the next stored row; negative when top-down
};

// Parses the headers at the start of a bitmap file (`size` bytes of it
// available; the palette must lie within them). False with a reason in plain
// words when they cannot be used.
OMBREL_API bool ParseBmpFile(const uint8_t* data, size_t size, BmpFile* file, std::string* reason);

}  // namespace bmp
}  // namespace ombrel
