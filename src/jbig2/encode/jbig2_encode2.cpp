// JBIG2Encode2: raw rows (1 = white) from a host stream through DJBIG2_Codec
// to an embedded JBIG2 stream, in pieces of at most 16384 bytes each way.
#include "frame/host.h"
#include "frame/stream_read.h"
#include "ombrel/jbig2.h"

DSResult JBIG2Encode2(DSIO* out, DSIO* in, uint32_t width, uint32_t height, uint32_t,
                      uint32_t options) {
  constexpr uint32_t kPiece = 16384;
  // The two InitEncoder values are kept by the codec and never read.
  constexpr uint32_t kInitValue1 = 1;
  constexpr int32_t kInitValue2 = -1;
  const int64_t size = in->GetDataSize();
  if (DSFailed(size)) return DSHighHalf(size);
  DSResult result = ombrel::SeekTo(in, 0);
  if (result < 0) return result;
  ombrel::PieceReader source(in, size, kPiece, ombrel::ReadRule::kTakeRemaining);
  ombrel::HostBlock block(size_t{source.NextSize()} + kPiece);
  if (!block) return ombrel::kNoMemoryF4;
  uint8_t* output = block.data();
  uint8_t* input = block.data() + kPiece;

  DJBIG2_Codec codec;
  codec.InitEncoder(kInitValue1, kInitValue2);
  if (codec.StartPage(width, height, options, 0, 0, 0) != 0) return ombrel::kCodecFailedF4;
  for (;;) {
    const ombrel::PieceRead read = source.Next(input);
    if (read.code < 0 && read.code != DS_E_END_OF_DATA) return read.code;
    const int32_t status = codec.SetInBuffer(input, read.got);
    if (status == 0) break;
    // The input ended before the last row: nothing is written.
    if (status != 1 || read.got == 0 || source.Done()) return ombrel::kCodecFailedF4;
  }
  const int32_t encoded = codec.Encode();
  const int32_t ended = codec.EndPage(0);
  codec.Finish(0);
  if (encoded < 0 || ended < 0) return ombrel::kCodecFailedF4;
  while (const uint32_t waiting = codec.GetAvailOut()) {
    codec.SetOutBuffer(output, kPiece);
    result = ombrel::WriteAll(out, output, waiting < kPiece ? waiting : kPiece);
    if (result < 0) return result;
  }
  return 0;
}
