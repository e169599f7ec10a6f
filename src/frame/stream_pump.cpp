// StreamPump: the run of a block-codec stream function.
#include "frame/stream_pump.h"

namespace ombrel {

bool StreamPump::Allocate(int64_t length) {
  if (length < 0) length = 0;
  m_input = PieceReader(m_input.stream(), length, kArea, ReadRule::kExact);
  m_direct = m_layout.source == PieceSource::kDirectWhenOffered &&
             m_input.stream()->DirectBlockSize() >= kArea;
  const uint32_t inputSize = m_direct ? 0 : m_input.NextSize();
  if (!m_block.Allocate(size_t{inputSize} + kArea)) return false;
  // The input area is never null, even when it holds nothing: codecs take
  // a null input buffer for a missing one.
  m_inputArea = m_layout.outputFirst ? m_block.data() + kArea : m_block.data();
  m_outputArea = m_layout.outputFirst ? m_block.data() : m_block.data() + inputSize;
  return true;
}

DSResult StreamPump::Run(PumpCodec& codec) {
  const DSResult code = Loop(codec);
  // Whatever ended the run, the stream is left past the pieces taken.
  const DSResult moved = StepPastWindow();
  return code ? code : moved;
}

DSResult StreamPump::Loop(PumpCodec& codec) {
  if (DSResult code = NextPiece(codec)) return code;
  codec.TakeOutput(m_outputArea, kArea);
  codec.Begin();
  for (;;) {
    CodecStep step = codec.Run();
    if (step == CodecStep::kNeedInput) {
      if (!m_input.Done()) {
        if (DSResult code = NextPiece(codec)) return code;
        continue;
      }
      step = codec.InputEnded();
    }
    switch (step) {
      case CodecStep::kOutputFull:
        if (DSResult code = Write(kArea)) return code;
        codec.TakeOutput(m_outputArea, kArea);
        break;
      case CodecStep::kEnd: {
        const uint32_t held = codec.OutputHeld();
        return held ? Write(held) : 0;
      }
      case CodecStep::kFailed:
        return codec.FailureCode();
      case CodecStep::kNeedInput:
      case CodecStep::kRunOn:
        break;
    }
  }
}

// Reads (or takes the window of) the next piece and feeds it. The empty
// piece of a length of 0 is fed without a read unless the layout asks for
// one.
DSResult StreamPump::NextPiece(PumpCodec& codec) {
  const uint32_t size = m_input.NextSize();
  uint8_t* piece = m_inputArea;
  if (size == 0 && !m_layout.readsEmptyFirstPiece) {
    // Nothing to read.
  } else if (m_direct) {
    DSResult code = 0;
    const uint8_t* window = NextWindow(size, &code);
    if (!window) return code;
    m_input.CountTaken(size);
    // Codecs only read their input, whatever their pointer type says.
    piece = const_cast<uint8_t*>(window);
  } else {
    const PieceRead read = m_input.Next(m_inputArea);
    if (read.code < 0) {
      m_hostFailed = true;
      return read.code;
    }
  }
  codec.Feed(piece, size, m_input.Done());
  return 0;
}

const uint8_t* StreamPump::NextWindow(uint32_t size, DSResult* code) {
  int64_t status = 0;
  const uint8_t* window = m_input.stream()->DirectAccess(DS_SEEK_CUR, m_window, size, &status);
  // The stream now stands at the start of this window (or where it would
  // have been, had the window been had).
  m_window = 0;
  *code = HostCode(status);
  if (!window && *code == 0) *code = kCodecFailed;  // no window and no reason
  if (window) m_window = size;
  else m_hostFailed = true;
  return window;
}

DSResult StreamPump::StepPastWindow() {
  if (!m_window) return 0;
  const DSResult code = HostCode(m_input.stream()->Seek(DS_SEEK_CUR, m_window));
  m_window = 0;
  return code;
}

DSResult StreamPump::Write(uint32_t count) {
  const DSResult code = HostCode(m_out->Write(m_outputArea, count));
  m_written += count;
  if (code < 0) m_hostFailed = true;
  return code;
}

}  // namespace ombrel
