// The loop of the block-codec stream functions, written once: one scratch
// block split into an output area and an input area, the input read in
// exact pieces, the codec run, every full output area written, and at the
// end what the output area holds. A filter supplies only its codec calls,
// through PumpCodec.
//
// Order of the host calls, the same for every filter: the first piece is
// read before the codec first runs; a piece is read when the codec has used
// up the last one and input is left; the output area is written when the
// codec has filled it and once more, with what it holds, when the codec
// ends. A failing host call ends the run with its code and nothing more is
// written.
#pragma once

#include <cstdint>

#include "frame/host.h"
#include "frame/stream_read.h"

namespace ombrel {

// What a codec tells the pump after it ran.
enum class CodecStep {
  kNeedInput,   // the input piece is used up
  kOutputFull,  // the output area is full: write it and hand it back empty
  kEnd,         // the codec stopped: write what the output area holds, finish
  kFailed,      // the codec failed: finish with FailureCode(), write nothing more
  kRunOn,       // (from InputEnded only) no more input, but the codec goes on
};

// The codec calls of one filter, as the pump drives them.
class PumpCodec {
 public:
  // Hands the codec the empty output area: before the first run and after
  // every write of a full area.
  virtual void TakeOutput(uint8_t* area, uint32_t size) = 0;
  // Hands the codec the next input piece; `last` when no input is left
  // after it.
  virtual void Feed(uint8_t* piece, uint32_t size, bool last) = 0;
  // Called once, after the first piece and the output area are in place.
  virtual void Begin() {}
  virtual CodecStep Run() = 0;
  // The codec asked for input and none is left: kEnd, kFailed or kRunOn.
  virtual CodecStep InputEnded() = 0;
  // Bytes of the output area in use when the codec ended.
  virtual uint32_t OutputHeld() = 0;
  // The result after kFailed.
  virtual DSResult FailureCode() = 0;

 protected:
  ~PumpCodec() = default;
};

// Where the pump takes its input pieces from.
enum class PieceSource {
  kRead,  // exact reads into the input area of the scratch block
  // Flate's decoder: the stream's own direct-access windows when it offers
  // windows as large as a piece, so nothing is copied; reads otherwise.
  // The stream ends up just past the pieces taken, as reads would leave it.
  kDirectWhenOffered,
};

struct PumpLayout {
  bool outputFirst = true;  // the output area comes first in the block
  PieceSource source = PieceSource::kRead;
  // CCITT makes the read of an empty first piece (a length of 0); the other
  // filters make no read for it.
  bool readsEmptyFirstPiece = false;
};

// One run of a block-codec stream function over its two streams.
class StreamPump {
 public:
  static constexpr uint32_t kArea = 16384;  // output area, and the largest piece

  StreamPump(DSIO* out, DSIO* in, PumpLayout layout = PumpLayout())
      : m_out(out), m_input(in, 0, kArea, ReadRule::kExact), m_layout(layout) {}

  // Takes the scratch block for `length` input bytes (a negative length is
  // taken as 0): an input area of min(length, 16384) bytes, none when the
  // pieces come from windows, and the 16384-byte output area. False when
  // the block cannot be allocated.
  bool Allocate(int64_t length);

  // Reads the input from where it stands (the caller has positioned it) and
  // runs the codec until it ends or fails or a host call fails. Returns 0,
  // the failing host call's code, or the codec's FailureCode().
  DSResult Run(PumpCodec& codec);

  // Bytes written to the output stream so far, the last write included.
  int64_t Written() const { return m_written; }
  // True when the run ended on a host call that failed.
  bool HostFailed() const { return m_hostFailed; }

 private:
  DSResult Loop(PumpCodec& codec);
  DSResult NextPiece(PumpCodec& codec);
  const uint8_t* NextWindow(uint32_t size, DSResult* code);
  DSResult StepPastWindow();
  DSResult Write(uint32_t count);

  DSIO* m_out;
  PieceReader m_input;
  PumpLayout m_layout;
  bool m_direct = false;
  HostBlock m_block;
  uint8_t* m_inputArea = nullptr;
  uint8_t* m_outputArea = nullptr;
  uint32_t m_window = 0;  // size of the window the stream stands at the start of
  int64_t m_written = 0;
  bool m_hostFailed = false;
};

}  // namespace ombrel
