// InflateBuff and DeflateBuff: a decoder (InflateEngine: ISA-L judged by
// zlib, or zlib alone) or a DZip between two host streams.
//
// Both run in the block-codec stream pump (frame/stream_pump.h): exact
// input chunks of up to 16384 bytes, output in full 16384-byte pieces and a
// last partial one. A length past the end of the data fails with the host's
// end-of-data code; the bytes asked for are what counts, not what a read
// reports.
//
// InflateBuff inflates straight from the input stream's direct-access
// windows when the stream offers them, so the compressed data is not copied
// into the scratch block first; other streams are read into the scratch
// block's input area. The host streams have no writable window, so the
// output always goes through the scratch block's output area and Write.
// (zlib's callback interface, which decodes into a caller-owned window,
// would save a copy of the output too, but in its fast loop it takes back
// references into the bytes of that window not yet written instead of
// refusing them as inflate() does: hostile data would read stale memory.)
#include "flate/deflate_stream.h"
#include "flate/inflate_codec.h"
#include "frame/damage_report.h"
#include "frame/stream_pump.h"
#include "ombrel/flate_zip.h"

namespace {

using ombrel::CodecStep;

// zlib's compressing side: it asks for input when its input is used up and
// input is still to come, and for a new output area when this one is full;
// otherwise it runs again while it answers Z_OK. It finishes with the last
// chunk (or at once, for none). (Decoding is InflateCodec's.)
class DeflateCodec : public ombrel::PumpCodec {
 public:
  explicit DeflateCodec(DZip& zip) : m_zip(zip) {}

  void TakeOutput(uint8_t* area, uint32_t size) override { m_zip.SetOutBuffer(area, size); }
  void Feed(uint8_t* piece, uint32_t size, bool last) override {
    m_zip.SetInBuffer(piece, size);
    if (last) {
      m_flush = Z_FINISH;
      m_inputEnded = true;
    }
  }
  CodecStep Run() override {
    for (;;) {
      if (m_zip.GetAvailIn() == 0 && !m_inputEnded) return CodecStep::kNeedInput;
      if (m_zip.GetAvailOut() == 0) return CodecStep::kOutputFull;
      m_result = m_zip.Compress(m_flush);
      if (m_result != Z_OK) break;
    }
    // The output stands only at the end of the stream.
    return m_result == Z_STREAM_END ? CodecStep::kEnd : CodecStep::kFailed;
  }
  CodecStep InputEnded() override {
    m_flush = Z_FINISH;
    m_inputEnded = true;
    return CodecStep::kRunOn;
  }
  uint32_t OutputHeld() override { return ombrel::StreamPump::kArea - m_zip.GetAvailOut(); }
  DSResult FailureCode() override { return m_result < 0 ? ombrel::kCodecFailed : 0; }

 private:
  DZip& m_zip;
  int32_t m_flush = Z_NO_FLUSH;
  bool m_inputEnded = false;
  int32_t m_result = Z_OK;
};

}  // namespace

DSResult InflateBuff(DSIO* out, DSIO* in, int32_t length, int64_t start) {
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  // A negative length asks for more than any input holds.
  if (length < 0) return ombrel::kEndOfData;
  ombrel::PumpLayout layout;
  layout.outputFirst = false;
  layout.source = ombrel::PieceSource::kDirectWhenOffered;
  ombrel::StreamPump pump(out, in, layout);
  if (!pump.Allocate(length)) return ombrel::kNoMemory;

  ombrel::InflateEngine engine;
  engine.ExpectInput(static_cast<uint64_t>(length));
  ombrel::InflateCodec codec(engine);
  const DSResult code = pump.Run(codec);
  if (code == 0 && codec.result() != Z_STREAM_END && codec.result() != Z_NEED_DICT) {
    // Damaged or cut data: where zlib stopped (or would have, had it
    // decoded alone), and zlib's own reason.
    const char* message = engine.Message();
    const char* reason = codec.result() == Z_DATA_ERROR && message
                             ? message
                             : "the data end before the end of the compressed stream";
    ombrel::ReportDamageAtByte(ombrel::damage_codec::kFlate, ombrel::DamageSeverity::kIncomplete,
                               engine.TotalIn(), reason);
  }
  if (code) return code;
  // Anything but the end of the stream is a failure; that includes
  // Z_NEED_DICT, a stream made with a preset dictionary we do not have.
  if (codec.result() != Z_STREAM_END)
    return pump.Written() > 0 ? ombrel::kCodecWarning : ombrel::kCodecFailed;
  return 0;
}

DSResult ombrel::flate::Deflate(DSIO* out, DSIO* in, int32_t level, int32_t length, int64_t start,
                                int32_t strategy) {
  DZip zip;
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  if (length < 0) return ombrel::kEndOfData;
  ombrel::StreamPump pump(out, in);
  if (!pump.Allocate(length)) return ombrel::kNoMemory;

  zip.InitCompress(level, Z_DEFLATED, 15, 9, strategy);
  // No input at all still makes a complete (empty) zlib stream.
  DeflateCodec codec(zip);
  const DSResult code = pump.Run(codec);
  zip.End();
  return code;
}

DSResult DeflateBuff(DSIO* out, DSIO* in, int32_t level, int32_t length, int64_t start) {
  return ombrel::flate::Deflate(out, in, level, length, start, Z_DEFAULT_STRATEGY);
}
