// Test helpers of the JPEG codec: a JPEG_Core over memory, PNM images, and
// the oracles (djpeg and cjpeg of the same library build, the independent
// `jpeg` tool of libjpeg-tools).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ombrel/jpeg_core.h"
#include "test_support.h"

namespace ombrel_test {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t components = 0;
  uint32_t maxval = 255;
  Bytes pixels;  // rows top first; 16-bit samples big-endian when maxval > 255
};

bool ParsePnm(const Bytes& data, Image* image);
Bytes MakePnm(const Image& image);
// A smooth picture with some texture, so that every DCT path is exercised.
Image TestPicture(uint32_t width, uint32_t height, uint32_t components, uint32_t seed = 1);

// The library build's own djpeg and cjpeg, else those on PATH.
std::string JpegTool(const std::string& name);
// Runs djpeg with `options` on the JPEG data; false when it fails.
bool Djpeg(const std::string& options, const Bytes& jpeg, Image* out);
// The same for damaged data: true when djpeg decoded the image and warned
// (its exit status 2).
bool DjpegWarned(const std::string& options, const Bytes& jpeg, Image* out);
// Runs cjpeg with `options` on the image; false when it fails.
bool Cjpeg(const std::string& options, const Image& image, Bytes* jpeg);
Bytes ReadFixture(const std::string& path);

// Ends the current test when a program (a JpegTool name or any program on
// PATH) is missing: skipped, or failed in CI.
#define OMBREL_REQUIRE_JPEG_TOOL(name) OMBREL_REQUIRE_PROGRAM(::ombrel_test::JpegTool(name))

// A JPEG_Core that reads compressed data from memory in chunks and collects
// what it delivers.
class MemoryCore : public JPEG_Core {
 public:
  explicit MemoryCore(Bytes input = Bytes(), uint32_t chunk = 4096)
      : m_input(std::move(input)), m_chunk(chunk) {}

  uint32_t DecoderFillData(uint8_t* data, uint32_t length) override;
  void DecoderGetData(uint8_t* data, uint32_t length) override;
  void EncoderGetData(uint8_t* data, uint32_t length) override;
  void EncoderWriteData(uint8_t* data, uint32_t length) override;

  // Decoding.
  Bytes m_input;
  uint32_t m_chunk;
  size_t m_position = 0;
  int m_fills = 0;
  std::vector<uint32_t> m_rowLengths;
  Bytes m_rows;
  // Encoding.
  Bytes m_source;                       // rows handed to EncoderGetData
  size_t m_sourcePosition = 0;
  std::vector<uint32_t> m_requests;     // lengths asked for
  std::vector<uint32_t> m_blocks;       // lengths written
  Bytes m_encoded;

  // Let tests reach the precision the decoder adopted.
  uint32_t Bits() const { return m_bits; }
};

// Runs `run` with the n-th host allocation failing, n = 1, 2, ... until a
// run makes fewer allocations than n; `check` sees each failing run's result
// and `clean` the result of the last run. True when some allocation failed.
bool SweepAllocationFailures(const std::function<DSResult()>& run,
                             const std::function<void(DSResult)>& check,
                             const std::function<void(DSResult)>& clean);

// Decodes `jpeg` with a fresh MemoryCore: Decode(convert, 0).
DSResult DecodeAll(const Bytes& jpeg, int convert, Bytes* rows, uint32_t* rowLength = nullptr);

}  // namespace ombrel_test
