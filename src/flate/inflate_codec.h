// InflateCodec: the pump's side of an InflateEngine, for every stream
// function that inflates (InflateBuff, and those that inflate before a
// predictor).
//
// The engine asks for input when it cannot go on without it and input is
// still to come, and for a new output area when this one is full;
// otherwise it runs again while it answers Z_OK. Once the input has ended
// it runs with Z_FINISH. A stream with no compressed data at all is never
// asked to finish: the engine answers that with zlib's Z_BUF_ERROR.
#pragma once

#include "flate/inflate_engine.h"
#include "frame/stream_pump.h"

namespace ombrel {

class InflateCodec : public PumpCodec {
 public:
  explicit InflateCodec(InflateEngine& engine) : m_engine(engine) {}

  void TakeOutput(uint8_t* area, uint32_t size) override {
    m_engine.SetOutput(area, size);
    m_areaSize = size;
  }
  void Feed(uint8_t* piece, uint32_t size, bool) override {
    m_engine.SetInput(piece, size);
    if (size == 0) m_inputEnded = true;
  }
  CodecStep Run() override {
    for (;;) {
      if (m_engine.NeedsInput() && !m_inputEnded) return CodecStep::kNeedInput;
      if (m_engine.AvailOut() == 0) return CodecStep::kOutputFull;
      m_result = m_engine.Inflate(m_flush);
      if (m_result != Z_OK) break;
    }
    // The output stands whatever stopped the engine; the result tells
    // failure from the end later.
    return CodecStep::kEnd;
  }
  CodecStep InputEnded() override {
    m_flush = Z_FINISH;
    m_inputEnded = true;
    return CodecStep::kRunOn;
  }
  uint32_t OutputHeld() override { return m_areaSize - m_engine.AvailOut(); }
  DSResult FailureCode() override { return m_result < 0 ? kCodecFailed : 0; }

  // zlib's last answer: Z_STREAM_END for a stream that ended well.
  int32_t result() const { return m_result; }

 private:
  InflateEngine& m_engine;
  uint32_t m_areaSize = 0;
  int32_t m_flush = Z_NO_FLUSH;
  bool m_inputEnded = false;
  int32_t m_result = Z_OK;
};

}  // namespace ombrel
