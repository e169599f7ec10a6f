// Helpers of the JPEG 2000 tests: images coded by OpenJPEG itself (an
// independent encoder for our decoder), and runs of the J2K functions on
// memory streams.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ombrel/jpeg2000.h"
#include "test_support.h"

namespace ombrel_test {

struct TestComponent {
  uint32_t width = 0, height = 0;
  uint32_t dx = 1, dy = 1;
  uint32_t precision = 8;
  std::vector<int32_t> samples;  // width x height, row by row
};

// A component whose sample at (x, y) is f(x, y).
template <typename F>
TestComponent MakeComponent(uint32_t width, uint32_t height, uint32_t precision, F f,
                            uint32_t step = 1) {
  TestComponent c;
  c.width = width;
  c.height = height;
  c.dx = c.dy = step;
  c.precision = precision;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) c.samples.push_back(f(x, y));
  return c;
}

// Codes the components losslessly with OpenJPEG (JP2 or raw code stream).
Bytes OpjEncode(const std::vector<TestComponent>& components, OPJ_COLOR_SPACE space,
                OPJ_CODEC_FORMAT format);

// Sets the enumerated colour space of the first "colr" box of a JP2 file.
bool SetEnumeratedColourSpace(Bytes* jp2, uint32_t space);
// Replaces the "colr" box of a JP2 file (as OpenJPEG writes it: the last box
// of "jp2h") by one carrying an ICC profile.
bool EmbedProfile(Bytes* jp2, const Bytes& profile);

struct DecodeRun {
  DSResult code = 0;
  uint32_t width = 0, height = 0;
  uint8_t components = 0;
  Bytes output;
};
DecodeRun RunJ2kDecode(const Bytes& data, int64_t position = 0);

struct StreamInfo {
  DSResult code = 0;
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
};
StreamInfo RunStreamInfo(const Bytes& data, int64_t position = 0);

// Bytes Decode writes for the reported layout: packed rows for bilevel.
size_t ExpectedOutputSize(const StreamInfo& info);

}  // namespace ombrel_test
