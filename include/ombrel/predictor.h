// Predictors of the Flate and LZW filters: PDF's /Predictor, /Colors,
// /BitsPerComponent and /Columns.
//
// Predictor 1 leaves the bytes alone. Predictor 2 is TIFF's horizontal
// differencing: each sample is stored as its difference from the sample of
// the same colour to its left, on samples of 1, 2, 4, 8 or 16 bits (16-bit
// samples big-endian). Predictors 10 to 15 are PNG's row filters: every row
// starts with a tag byte (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) and the
// filters work on bytes, a "pixel" being ceil(Colors x BitsPerComponent / 8)
// bytes (at least one). A decoder takes whatever tag a row carries, whatever
// the number 10..15 says; an encoder uses the filter the number names on
// every row (10 None ... 14 Paeth) or, for 15, chooses each row's filter by
// the smallest sum of absolute differences.
//
// A row is ceil(Colors x BitsPerComponent x Columns / 8) bytes; the bits
// that pad a row to whole bytes are passed on as they came.
//
// DPredictor is the stage itself, to sit after a DZip or an LZWControl in a
// caller's own loop (decoding) or before one (encoding): it takes bytes in
// pieces of any size and gives bytes in pieces of any size. The stream
// functions with prediction (InflateBuffPredicted, DeflateBuffPredicted in
// ombrel/flate.h; LZWDecodePredicted, LZWEncodePredicted in ombrel/lzw.h)
// run one between the codec and the host streams.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

namespace ombrel {
namespace predictor {
struct Work;  // the stage's rows and counters (src/predictor/predictor.cpp)
}  // namespace predictor
}  // namespace ombrel

class OMBREL_API DPredictor : public morvane::HostAllocated {
 public:
  // PDF's defaults.
  enum : int32_t {
    kDefaultPredictor = 1,
    kDefaultColors = 1,
    kDefaultBits = 8,
    kDefaultColumns = 1
  };
  // Results of Run and Finish.
  enum : int32_t {
    kNeedInput = 1,   // the input piece is used up
    kOutputFull = 2,  // the output piece is full: hand a new one
    kFinished = 3,    // (Finish) everything is delivered
  };

  DPredictor();
  ~DPredictor();
  DPredictor(const DPredictor&) = delete;
  DPredictor& operator=(const DPredictor&) = delete;

  // Whether the four values are ones this stage takes: predictor 1, 2 or
  // 10..15, colors 1..32, bits 1, 2, 4, 8 or 16, columns at least 1, and a
  // row of at most 2^31 bytes.
  static bool ParametersValid(int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                              int32_t columns);

  // Starts decoding (predicted bytes in, samples out) or encoding. 0, the
  // argument code 0x82050001 for values ParametersValid refuses, or the
  // allocation code 0x820503E8. Any earlier state is dropped.
  DSResult StartDecode(int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                       int32_t columns);
  DSResult StartEncode(int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                       int32_t columns);

  void SetInBuffer(const unsigned char* p, uint32_t n);
  void SetOutBuffer(unsigned char* p, uint32_t n);
  uint32_t GetInUsed() const;   // bytes taken from the input piece
  uint32_t GetOutMade() const;  // bytes written into the output piece

  // Works until the input piece is used up (kNeedInput) or the output piece
  // is full (kOutputFull). Negative when the stage was not started.
  int32_t Run();
  // After the last input: delivers the last row when it is short. Decoding
  // passes a short row on decoded as far as it goes and counts it as
  // damage; encoding predicts it as far as it goes. kFinished, or
  // kOutputFull (call again with a new output piece).
  int32_t Finish();

  // Rows that were damaged: an unknown PNG row tag (the row passes through
  // unchanged) or a short last row. Each is also reported to the damage
  // sink and the debug channel.
  uint32_t DamagedRows() const;
  // Bytes of one row of samples (without the PNG tag byte).
  uint32_t RowBytes() const;
  // The number of predicted bytes that `rawLength` bytes of samples become
  // (the PNG tag of every row, the short last one included).
  uint64_t EncodedLength(uint64_t rawLength) const;

 private:
  ombrel::predictor::Work* m_work;
};
