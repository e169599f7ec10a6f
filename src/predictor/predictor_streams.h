// The predictor stage as a host stream on either side of a codec's stream
// function: a sink that the decoder writes to (it undoes the prediction and
// writes the samples on), and a source that the encoder reads from (it
// reads samples and gives their predicted form). So the stream functions
// with prediction are the codecs' own stream functions, engine and all,
// with one of these between them and the caller's stream.
#pragma once

#include <cstdint>

#include "frame/host.h"
#include "frame/stream_read.h"
#include "ombrel/predictor.h"

namespace ombrel {
namespace predictor {

struct Parameters {
  int32_t predictor;
  int32_t colors;
  int32_t bitsPerComponent;
  int32_t columns;
};

// Takes predicted bytes through Write, writes the samples to `out`.
class DecodingSink : public DSIO {
 public:
  explicit DecodingSink(DSIO* out) : m_out(out) {}

  // 0, the argument code for parameters the stage refuses, or the
  // allocation code.
  DSResult Start(const Parameters& parameters);

  // Ends the run of the codec's stream function whose result is `code`:
  // after a failure the whole rows held are written (unless a write to
  // `out` failed) and `code` stands; otherwise
  // the short last row, if any, and what the sink holds are written, and
  // the result is the failing write's code, else `damaged` when rows were
  // damaged and `code` was 0, else `code`.
  DSResult Finish(DSResult code, DSResult damaged);

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;

 protected:
  int64_t CurrentPosition() override { return DSValue(0) + m_taken; }
  int64_t DataSize() override { return DSValue(0) + m_taken; }

 private:
  // Runs the stage until it needs input (the step is Run or Finish);
  // 0 or the failing write's result.
  int64_t Drive(bool finishing);

  DSIO* m_out;
  DPredictor m_stage;
  HostBlock m_area;
  uint32_t m_held = 0;
  int64_t m_taken = 0;
  bool m_writeFailed = false;
};

// Gives the predicted form of `length` bytes of `in` (read from where it
// stands) through exact reads.
class EncodingSource : public DSIO {
 public:
  EncodingSource(DSIO* in, int64_t length);

  // As DecodingSink::Start.
  DSResult Start(const Parameters& parameters);
  // Bytes of predicted data the source gives in all.
  int64_t EncodedLength() const { return m_encodedLength; }

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;

 protected:
  int64_t CurrentPosition() override { return m_position; }
  int64_t DataSize() override { return m_encodedLength; }

 private:
  PieceReader m_raw;
  int64_t m_rawLength;
  DPredictor m_stage;
  HostBlock m_piece;
  uint32_t m_pieceSize = 0;  // bytes of the piece the stage works on
  int64_t m_encodedLength = 0;
  int64_t m_position = 0;
};

}  // namespace predictor
}  // namespace ombrel
