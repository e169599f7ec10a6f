// LZWDecode and LZWEncode: an LZWControl between two host streams.
//
// Both run in the block-codec stream pump (frame/stream_pump.h): one
// scratch block holds the 16384-byte output area followed by an input area
// of up to 16384 bytes. Input is read in exact chunks (a length past the end
// of the data fails with the host's end-of-data code), output is written in
// full 16384-byte pieces and a last partial one. The codec's own failures
// are reported under facility 4. Decoding that had to tolerate damaged
// codes ends with the facility 4 warning instead of 0 (the output stays
// written).
#include "frame/stream_pump.h"
#include "lzw/status.h"
#include "ombrel/lzw.h"

namespace {

using ombrel::CodecStep;
using ombrel::lzw::DecodeStatus;
using ombrel::lzw::EncodeStatus;

// Resolves the length (the special value means "up to the end of the
// input"), positions the input and takes the scratch block.
DSResult Open(ombrel::StreamPump& pump, DSIO* in, int64_t start, int64_t length, bool toEnd) {
  if (toEnd) {
    // The rest of the input from the start position on; the whole data
    // size would run past the end whenever the start is not 0.
    int64_t size = in->GetDataSize();
    if (DSFailed(size)) return DSHighHalf(size);
    length = size > start ? size - start : 0;
  }
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  // A negative length asks for more than any input holds.
  if (length < 0) return ombrel::kEndOfData;
  if (!pump.Allocate(length)) return ombrel::kNoMemoryF4;
  return 0;
}

// The control's side of both directions.
class LzwCodec : public ombrel::PumpCodec {
 public:
  LzwCodec(LZWControl& control, bool compress) : m_control(control), m_compress(compress) {}

  void TakeOutput(uint8_t* area, uint32_t size) override { m_control.SetOutBuffer(area, size); }
  void Feed(uint8_t* piece, uint32_t size, bool) override { m_control.SetInBuffer(piece, size); }
  CodecStep Run() override {
    if (m_compress) {
      const auto status = static_cast<EncodeStatus>(m_control.Compress());
      if (status == EncodeStatus::kFinished) return CodecStep::kEnd;
      if (status == EncodeStatus::kNeedInput) return CodecStep::kNeedInput;
      if (status == EncodeStatus::kOutputFull || status == EncodeStatus::kFinishingOutputFull)
        return CodecStep::kOutputFull;
      return CodecStep::kFailed;
    }
    const auto status = static_cast<DecodeStatus>(m_control.Decompress());
    if (status == DecodeStatus::kEnded) return CodecStep::kEnd;
    if (status == DecodeStatus::kNeedInput) return CodecStep::kNeedInput;
    if (status == DecodeStatus::kOutputFull || status == DecodeStatus::kEndedOutputFull)
      return CodecStep::kOutputFull;
    return CodecStep::kFailed;
  }
  CodecStep InputEnded() override {
    // Data without EOD ends with the input; the encoder writes its end.
    if (!m_compress) return CodecStep::kEnd;
    m_control.FinishCompress();
    return CodecStep::kRunOn;
  }
  uint32_t OutputHeld() override { return m_control.GetAvailOut(); }
  DSResult FailureCode() override { return ombrel::kCodecFailedF4; }

 private:
  LZWControl& m_control;
  bool m_compress;
};

}  // namespace

DSResult LZWDecode(DSIO* out, DSIO* in, int64_t start, int64_t length, int32_t earlyChange) {
  // The input pieces straight from the stream's windows where it offers
  // them (the decoder only reads its input), so they are not copied.
  ombrel::PumpLayout layout;
  layout.source = ombrel::PieceSource::kDirectWhenOffered;
  ombrel::StreamPump pump(out, in, layout);
  if (DSResult code = Open(pump, in, start, length, length == -1)) return code;
  LZWControl control;
  if (!control.HasTables()) return ombrel::kNoMemoryF4;
  if (control.StartDecompress(earlyChange) != 0) return ombrel::kCodecFailedF4;
  LzwCodec codec(control, false);
  const DSResult code = pump.Run(codec);
  return code == 0 && control.InvalidCodes() ? ombrel::kDamagedDataF4 : code;
}

DSResult LZWEncode(DSIO* out, DSIO* in, int32_t length, int64_t start) {
  ombrel::StreamPump pump(out, in);
  if (DSResult code = Open(pump, in, start, length, length == 0)) return code;
  LZWControl control;
  if (!control.HasTables()) return ombrel::kNoMemoryF4;
  if (control.StartCompress() != 0) return ombrel::kCodecFailedF4;
  LzwCodec codec(control, true);
  return pump.Run(codec);
}
