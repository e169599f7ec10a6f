// Shared helpers of the CCITT tests: bitmaps, drivers that run the codec
// over buffers of chosen sizes, and a minimal TIFF reader and writer for the
// libtiff and Pillow oracles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ombrel/ccitt.h"
#include "test_support.h"

namespace ccitt_test {

using ombrel_test::Bytes;

// A bilevel image: rows padded to whole bytes, 1 bits black (as in PBM).
struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rows;
  uint32_t Stride() const { return (width + 7) / 8; }
};

bool ReadPbm(const Bytes& file, Bitmap* out);
Bytes WritePbm(const Bitmap& image);
// An ordered-dither rendering of a diagonal gradient with a few shapes.
Bitmap Dithered(uint32_t width, uint32_t height);
// Text set with pbmtext, enlarged and placed on a page (empty when netpbm
// is missing).
Bitmap TextPage(uint32_t width, uint32_t height, uint32_t seed);
// Every byte inverted (1 = black <-> 1 = white).
Bytes Inverted(const Bytes& rows);
// Clears the pad bits after the last pixel of every row.
Bytes MaskPadding(const Bytes& rows, uint32_t width);

struct Job {
  uint32_t flags = 0;
  int32_t k = 0;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t inChunk = 0x7FFFFFFF;   // bytes per input buffer
  uint32_t outChunk = 1u << 20;    // bytes per output buffer
};

struct DecodeResult {
  Bytes output;
  uint32_t last = 0;       // the last Decode result
  uint32_t fullReturns = 0;
  // After every Decode call: its result, GetState, GetDecPosWritten,
  // GetDecPosReaded, GetEncPosWritten and DamageCount.
  std::vector<uint32_t> trace;
};
// Runs Decode over `coded` cut into inChunk-byte buffers, collecting output
// from outChunk-byte buffers (filled with garbage before use).
DecodeResult DecodeWith(const Bytes& coded, const Job& run);
// Runs Encode over packed rows (1 = white unless fBlackIs1) cut into
// inChunk-byte buffers. *finished is set when Encode returned 0.
Bytes EncodeWith(const Bytes& rows, const Job& run, bool* finished = nullptr);

// Minimal TIFF files: one strip, little-endian.
struct Tiff {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t compression = 1;   // 1 none, 3 T.4, 4 T.6
  uint32_t t4Options = 0;     // bit 0: 2-D, bit 2: fill bits
  uint16_t fillOrder = 1;
  uint16_t photometric = 0;   // 0 = WhiteIsZero
  uint32_t rowsPerStrip = 0;  // 0 = one strip
  std::vector<Bytes> strips;
};
Bytes WriteTiff(const Tiff& tiff);
// Reads the first image of a TIFF file.
bool ReadTiff(const Bytes& file, Tiff* out);

// Whole-file reads and writes (fast also in unoptimised builds).
bool LoadFile(const std::string& path, Bytes* data);
bool SaveFile(const std::string& path, const Bytes& data);

// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command);

}  // namespace ccitt_test
