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
// Full-precision 12-bit rows, in place on 16-bit samples: four-sample
// pixels become three samples c*k/4095, m*k/4095, y*k/4095; three-sample
// pixels are reversed.
void CmykToThreeTwelveBit(int16_t* row, size_t pixels);
void ReverseTripleSamples(int16_t* row, size_t pixels);
// 16-bit samples as big-endian byte pairs, and back.
void SamplesToBigEndian(const int16_t* in, uint8_t* out, size_t samples);
void BigEndianToSamples(const uint8_t* in, int16_t* out, size_t samples);
// Widens bytes to 16-bit samples, multiplied by `scale`.
void WidenBytes(const uint8_t* in, int16_t* out, size_t samples, int scale);
// In place: the first `samples` bytes of the memory become 16-bit samples.
void WidenInPlace(void* row, size_t samples);
// In place: 16-bit samples become their low bytes at the start of the memory.
void NarrowInPlace(void* row, size_t samples);

}  // namespace ombrel
