// Row conversions of the JPEG decoder: 12-bit narrowing, pixel reversal and
// the three-byte rendering of CMYK pixels. Plain loops over one row, kept
// apart so that they can be tested without the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

// out[i] = (in[i] >> 4) & 0xFF: the top 8 bits of 12-bit samples. `out` may
// be the same memory as `in` (it is written front to back).
void NarrowTwelveBit(const int16_t* in, uint8_t* out, size_t samples);
// Swaps the first and third byte of each three-byte pixel, in place.
void ReverseTriples(uint8_t* row, size_t pixels);
// Four-byte pixels c, m, y, k become three bytes c*k/255, m*k/255, y*k/255.
void CmykToThreeBytes(const uint8_t* in, uint8_t* out, size_t pixels);
// Widens bytes to 16-bit samples, multiplied by `scale`.
void WidenBytes(const uint8_t* in, int16_t* out, size_t samples, int scale);
// In place: the first `samples` bytes of the memory become 16-bit samples.
void WidenInPlace(void* row, size_t samples);
// In place: 16-bit samples become their low bytes at the start of the memory.
void NarrowInPlace(void* row, size_t samples);

}  // namespace ombrel
