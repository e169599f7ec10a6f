// Row conversions of the JPEG decoder and encoder.
#include "jpeg/row_convert.h"

#include <cstring>

namespace ombrel {

void NarrowTwelveBit(const int16_t* in, uint8_t* out, size_t samples) {
  // Byte i lies at or before sample i, so front to back is safe in place;
  // the sample is read before its first byte can be overwritten.
  for (size_t i = 0; i < samples; ++i) {
    int16_t sample;
    std::memcpy(&sample, reinterpret_cast<const uint8_t*>(in) + 2 * i, sizeof sample);
    out[i] = static_cast<uint8_t>((sample >> 4) & 0xFF);
  }
}

namespace {

template <typename Sample>
void SwapFirstAndThird(Sample* row, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, row += 3) {
    Sample first = row[0];
    row[0] = row[2];
    row[2] = first;
  }
}

}  // namespace

void ReverseTriples(uint8_t* row, size_t pixels) { SwapFirstAndThird(row, pixels); }

void CmykToThreeBytes(const uint8_t* in, uint8_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
    int k = in[3];
    out[0] = static_cast<uint8_t>(in[0] * k / 255);
    out[1] = static_cast<uint8_t>(in[1] * k / 255);
    out[2] = static_cast<uint8_t>(in[2] * k / 255);
  }
}

void CmykToThreeTwelveBit(int16_t* row, size_t pixels) {
  // Pixel i's three results land before pixel i + 1's first sample.
  for (size_t i = 0; i < pixels; ++i) {
    const int c = row[4 * i], m = row[4 * i + 1], y = row[4 * i + 2], k = row[4 * i + 3];
    row[3 * i] = static_cast<int16_t>(c * k / 4095);
    row[3 * i + 1] = static_cast<int16_t>(m * k / 4095);
    row[3 * i + 2] = static_cast<int16_t>(y * k / 4095);
  }
}

void ReverseTripleSamples(int16_t* row, size_t pixels) { SwapFirstAndThird(row, pixels); }

void SamplesToBigEndian(const int16_t* in, uint8_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i) {
    const uint16_t value = static_cast<uint16_t>(in[i]);
    out[2 * i] = static_cast<uint8_t>(value >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(value & 0xFF);
  }
}

void BigEndianToSamples(const uint8_t* in, int16_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>((in[2 * i] << 8) | in[2 * i + 1]);
}

void WidenBytes(const uint8_t* in, int16_t* out, size_t samples, int scale) {
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(in[i] * scale);
}

void WidenInPlace(void* row, size_t samples) {
  // Back to front: sample i covers bytes 2i and 2i+1, never a byte not yet read.
  uint8_t* bytes = static_cast<uint8_t*>(row);
  for (size_t i = samples; i-- > 0;) {
    int16_t sample = bytes[i];
    std::memcpy(bytes + 2 * i, &sample, sizeof sample);
  }
}

void NarrowInPlace(void* row, size_t samples) {
  uint8_t* bytes = static_cast<uint8_t*>(row);
  for (size_t i = 0; i < samples; ++i) {
    int16_t sample;
    std::memcpy(&sample, bytes + 2 * i, sizeof sample);
    bytes[i] = static_cast<uint8_t>(sample);
  }
}

}  // namespace ombrel
