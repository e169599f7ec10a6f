// The CCITTFaxDecode stream functions: DSCCITTCodec between host streams,
// with the PDF decode parameters mapped onto the codec's flags.
//
// Both run in the block-codec stream pump (frame/stream_pump.h) with the
// 16384-byte output area first in the scratch block; the input is read in
// exact pieces of at most 16384 bytes, and a length of 0 still makes one
// read of 0 bytes.
#include <atomic>
#include <cstdio>

#include "frame/damage_report.h"
#include "frame/stream_pump.h"
#include "ombrel/ccitt.h"

namespace {

// Decoded images of more pixels are refused: a wrong Columns on a long
// stream could otherwise write without end.
std::atomic<uint64_t> g_pixelCeiling{ombrel::kDefaultCcittPixelCeiling};

using ombrel::CodecStep;

ombrel::PumpLayout CcittLayout() {
  ombrel::PumpLayout layout;
  layout.readsEmptyFirstPiece = true;
  return layout;
}

// The codec's side of both directions; Decode and Encode share their
// statuses: 1 input used up, 2 output area full, anything else the end.
class CcittCodec : public ombrel::PumpCodec {
 public:
  CcittCodec(DSCCITTCodec& codec, bool encode, bool encodeEndsByItself, uint32_t rows)
      : m_codec(codec), m_encode(encode), m_endsByItself(encodeEndsByItself), m_rows(rows) {}

  // Decoding: at most this many bytes of rows; more fail with kImageTooLarge
  // and are not written.
  void LimitOutput(uint64_t bytes) { m_outputLimit = bytes; }

  void TakeOutput(uint8_t* area, uint32_t size) override { m_codec.SetDstBuffer(area, size); }
  void Feed(uint8_t* piece, uint32_t size, bool) override { m_codec.SetSrcBuffer(piece, size); }
  void Begin() override {
    if (m_encode) m_codec.PreEncode();
    else m_codec.PreDecode();
  }
  CodecStep Run() override {
    const uint32_t status = m_encode ? m_codec.Encode() : m_codec.Decode();
    if (status == 1) return CodecStep::kNeedInput;
    if (status == 2) {
      m_delivered += ombrel::StreamPump::kArea;
      return OverLimit(0) ? TooLarge() : CodecStep::kOutputFull;
    }
    return Ended();  // decoding: 3, the end of the coded data; coding: 0, all written
  }
  CodecStep InputEnded() override {
    // Without EndOfBlock the coder never ends by itself: once every row is
    // coded, the end of the input is the end of the image.
    if (m_encode && (m_endsByItself || m_codec.RowsCoded() < m_rows)) {
      m_failure = ombrel::kCodecFailedF4;
      return CodecStep::kFailed;
    }
    return Ended();
  }
  uint32_t OutputHeld() override { return m_codec.GetEncPosWritten(); }
  DSResult FailureCode() override { return m_failure; }

 private:
  CodecStep Ended() {
    if (m_codec.OutOfMemory()) {
      m_failure = ombrel::kNoMemoryF4;
      return CodecStep::kFailed;
    }
    return OverLimit(OutputHeld()) ? TooLarge() : CodecStep::kEnd;
  }
  bool OverLimit(uint32_t held) const { return !m_encode && m_delivered + held > m_outputLimit; }
  CodecStep TooLarge() {
    m_failure = ombrel::kImageTooLarge;
    return CodecStep::kFailed;
  }

  DSCCITTCodec& m_codec;
  bool m_encode;
  bool m_endsByItself;  // coding with EndOfBlock
  uint32_t m_rows;
  DSResult m_failure = 0;
  uint64_t m_delivered = 0;  // bytes of the output areas handed on
  uint64_t m_outputLimit = UINT64_MAX;
};

// Flags and size shared by both directions; false for an unusable width.
bool SetUp(DSCCITTCodec& codec, uint32_t flags, int32_t k, uint32_t columns, uint32_t rows) {
  if (columns == 0 || columns > DSCCITTCodec::kMaxColumns) return false;
  codec.SetFlags(flags, 0);
  codec.SetPDFnK(k);
  return codec.SetSize(columns, rows) >= 0;
}

}  // namespace

int32_t Decompress_CCITT_2(DSIO* out, DSIO* in, int64_t start, int64_t length, int32_t K,
                           int32_t EndOfLine, int32_t EncodedByteAlign, int32_t Columns,
                           int32_t Rows, int32_t EndOfBlock, int32_t BlackIs1) {
  DSResult code = ombrel::SeekTo(in, start);
  if (code < 0) return code;
  DSCCITTCodec codec;
  if (codec.OutOfMemory()) return ombrel::kNoMemoryF4;
  uint32_t flags = DSCCITTCodec::fDecAlign8 | DSCCITTCodec::fNoEOLSearch;
  if (EndOfLine) flags |= DSCCITTCodec::fEOL;
  if (EncodedByteAlign) flags |= DSCCITTCodec::fEncAlign8;
  if (EndOfBlock) flags |= DSCCITTCodec::fEndOfBlock;
  if (BlackIs1) flags |= DSCCITTCodec::fBlackIs1;
  // A width that is not positive, or too large to be coded, is refused
  // before anything is allocated.
  if (Columns <= 0 || !SetUp(codec, flags, K, static_cast<uint32_t>(Columns), static_cast<uint32_t>(Rows)))
    return ombrel::kCodecFailedF4;
  // So is an image whose stated rows pass the pixel ceiling; rows beyond
  // it that the data hold fail when they are met.
  const uint64_t ceiling = g_pixelCeiling.load(std::memory_order_relaxed);
  const uint64_t columns = static_cast<uint32_t>(Columns);
  if (Rows > 0 && columns * static_cast<uint32_t>(Rows) > ceiling) return ombrel::kImageTooLarge;
  const uint64_t rowBytes = (columns + 7) / 8;

  ombrel::StreamPump pump(out, in, CcittLayout());
  if (!pump.Allocate(length)) return ombrel::kNoMemoryF4;
  CcittCodec pumped(codec, false, false, 0);
  pumped.LimitOutput(ceiling / columns * rowBytes);
  const DSResult result = pump.Run(pumped);
  if (result != 0) return result;
  // Damaged data decodes as far as it goes; the warning says so.
  const uint64_t rows = static_cast<uint64_t>(pump.Written()) / rowBytes;
  if (Rows > 0 && rows < static_cast<uint32_t>(Rows)) {
    // Fewer rows than the caller expects: the rest are missing.
    // (snprintf, not std::to_string: see bmp_decode.cpp.)
    char reason[80];
    std::snprintf(reason, sizeof reason, "the data hold %llu of %d rows", static_cast<unsigned long long>(rows),
                  Rows);
    ombrel::ReportDamageAtRow(ombrel::damage_codec::kCcitt, ombrel::DamageSeverity::kIncomplete, rows, reason);
    return ombrel::kDamagedDataF4;
  }
  return codec.DamageCount() != 0 ? ombrel::kDamagedDataF4 : 0;
}

namespace ombrel {
uint64_t CcittPixelCeiling() { return g_pixelCeiling.load(std::memory_order_relaxed); }
void SetCcittPixelCeiling(uint64_t pixels) { g_pixelCeiling.store(pixels, std::memory_order_relaxed); }
}  // namespace ombrel

int32_t Decompress_CCITT(DSIO* out, DSIO* in, int32_t K, int32_t EndOfLine,
                         int32_t EncodedByteAlign, int32_t Columns, int32_t Rows,
                         int32_t EndOfBlock, int32_t BlackIs1) {
  int64_t size = in->GetDataSize();
  if (DSFailed(size)) return DSHighHalf(size);
  return Decompress_CCITT_2(out, in, 0, size, K, EndOfLine, EncodedByteAlign, Columns, Rows,
                            EndOfBlock, BlackIs1);
}

int32_t Compress_CCITT(DSIO* out, DSIO* in, uint32_t Columns, uint32_t Rows, int32_t K,
                       int32_t EndOfLine, int32_t EncodedByteAlign, int32_t EndOfBlock) {
  int64_t length = in->GetDataSize();
  if (DSFailed(length)) return DSHighHalf(length);
  DSResult code = ombrel::SeekTo(in, 0);
  if (code < 0) return code;
  DSCCITTCodec codec;
  if (codec.OutOfMemory()) return ombrel::kNoMemoryF4;
  uint32_t flags = DSCCITTCodec::fDecAlign8;  // input rows are padded to whole bytes
  if (EndOfLine) flags |= DSCCITTCodec::fEOL;
  if (EncodedByteAlign) flags |= DSCCITTCodec::fEncAlign8;
  if (EndOfBlock) flags |= DSCCITTCodec::fEndOfBlock;
  if (!SetUp(codec, flags, K, Columns, Rows)) return ombrel::kCodecFailedF4;

  ombrel::StreamPump pump(out, in, CcittLayout());
  if (!pump.Allocate(length)) return ombrel::kNoMemoryF4;
  CcittCodec pumped(codec, true, EndOfBlock != 0, Rows);
  return pump.Run(pumped);
}
