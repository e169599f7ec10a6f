// The CCITTFaxDecode stream functions: DSCCITTCodec between host streams,
// with the PDF decode parameters mapped onto the codec's flags.
//
// One scratch block holds the 16384-byte output area followed by the input
// area; the input is read in pieces of at most 16384 bytes.
#include <algorithm>

#include "frame/host.h"
#include "ombrel/ccitt.h"

namespace {

constexpr uint32_t kArea = 16384;

uint32_t Piece(int64_t left) {
  return left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(left, kArea));
}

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

  uint32_t chunk = Piece(length);
  ombrel::BlockScratch scratch(out, in);
  if (!scratch.Allocate(chunk, kArea, true)) return ombrel::kNoMemoryF4;
  uint8_t* input = scratch.Input();
  uint8_t* output = scratch.Output();
  DSResult last = DSHighHalf(in->Read(input, chunk));
  if (last < 0) return last;
  int64_t left = length - chunk;
  codec.SetDstBuffer(output, kArea);
  codec.SetSrcBuffer(input, chunk);
  codec.PreDecode();

  bool failed = false;
  for (;;) {
    uint32_t status = codec.Decode();
    if (status == 1) {
      if (left <= 0) break;
      uint32_t n = Piece(left);
      last = DSHighHalf(in->Read(input, n));
      if (last < 0) {
        failed = true;
        break;
      }
      codec.SetSrcBuffer(input, n);
      left -= n;
    } else if (status == 2) {
      last = DSHighHalf(out->Write(output, kArea));
      if (last < 0) {
        failed = true;
        break;
      }
      codec.SetDstBuffer(output, kArea);
    } else {
      break;  // 3: end of the coded data
    }
  }
  if (failed) return last;
  if (codec.OutOfMemory()) return ombrel::kNoMemoryF4;
  if (uint32_t used = codec.GetEncPosWritten()) last = DSHighHalf(out->Write(output, used));
  // Damaged data decodes as far as it goes; the warning says so.
  if (last == 0 && codec.DamageCount() != 0) return ombrel::kDamagedDataF4;
  return last;
}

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

  uint32_t chunk = Piece(length);
  ombrel::BlockScratch scratch(out, in);
  if (!scratch.Allocate(chunk, kArea, true)) return ombrel::kNoMemoryF4;
  uint8_t* input = scratch.Input();
  uint8_t* output = scratch.Output();
  DSResult last = DSHighHalf(in->Read(input, chunk));
  if (last < 0) return last;
  int64_t left = length - chunk;
  codec.SetDstBuffer(output, kArea);
  codec.SetSrcBuffer(input, chunk);
  codec.PreEncode();

  for (;;) {
    uint32_t status = codec.Encode();
    if (status == 1) {
      if (left <= 0) {
        // Without EndOfBlock the coder never ends by itself: once every row
        // is coded, the end of the input is the end of the image.
        if (EndOfBlock || codec.RowsCoded() < Rows) return ombrel::kCodecFailedF4;
        break;
      }
      uint32_t n = Piece(left);
      last = DSHighHalf(in->Read(input, n));
      if (last < 0) return last;
      codec.SetSrcBuffer(input, n);
      left -= n;
    } else if (status == 2) {
      last = DSHighHalf(out->Write(output, kArea));
      if (last < 0) return last;
      codec.SetDstBuffer(output, kArea);
    } else {
      break;  // 0: every row and the end codes are written
    }
  }
  if (codec.OutOfMemory()) return ombrel::kNoMemoryF4;
  if (uint32_t used = codec.GetEncPosWritten()) last = DSHighHalf(out->Write(output, used));
  return last;
}
