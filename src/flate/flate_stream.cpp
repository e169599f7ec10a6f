// InflateBuff and DeflateBuff: a DZip between two host streams.
//
// Both read the input in exact chunks of up to 16384 bytes into one scratch
// block and write the output in full 16384-byte pieces and a last partial
// one. A length past the end of the data fails with the host's end-of-data
// code; the bytes asked for are what counts, not what a read reports.
//
// InflateBuff from an input stream with direct access runs without the
// scratch block (inflate_windows.cpp); the loop here serves other streams.
#include <algorithm>

#include "flate/inflate_windows.h"
#include "frame/host.h"
#include "ombrel/flate.h"

namespace {
constexpr uint32_t kArea = 16384;

uint32_t FirstChunk(int32_t length) {
  return std::min(static_cast<uint32_t>(length), kArea);
}
}  // namespace

DSResult InflateBuff(DSIO* out, DSIO* in, int32_t length, int64_t start) {
  DZip zip;
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  // A negative length asks for more than any input holds.
  if (length < 0) return ombrel::kEndOfData;
  if (ombrel::CanInflateWindows(in)) return ombrel::InflateWindows(out, in, length);
  uint32_t chunk = FirstChunk(length);
  ombrel::BlockScratch scratch(out, in);
  if (!scratch.Allocate(chunk, kArea)) return ombrel::kNoMemory;

  zip.InitDecompress(15);
  zip.SetOutBuffer(scratch.Output(), kArea);
  int32_t flush = Z_NO_FLUSH;
  int32_t left = length;
  int64_t total = 0;
  DSResult host = 0;
  int32_t result = Z_OK;
  for (;;) {
    if (zip.GetAvailIn() == 0 && chunk != 0) {
      chunk = std::min(chunk, static_cast<uint32_t>(left));
      if (chunk && (host = scratch.ReadInput(chunk)) != 0) break;
      left -= static_cast<int32_t>(chunk);
      zip.SetInBuffer(scratch.Input(), chunk);
      if (chunk == 0) flush = Z_FINISH;
    }
    if (zip.GetAvailOut() == 0) {
      if ((host = scratch.WriteOutput(kArea)) != 0) break;
      zip.SetOutBuffer(scratch.Output(), kArea);
      total += kArea;
    }
    result = zip.Decompress(flush);
    if (result != Z_OK) break;
  }
  if (host == 0 && zip.GetAvailOut() < kArea) {
    const uint32_t produced = kArea - zip.GetAvailOut();
    host = scratch.WriteOutput(produced);
    total += produced;
  }
  zip.End();
  if (host) return host;
  // Anything but the end of the stream is a failure; that includes
  // Z_NEED_DICT, a stream made with a preset dictionary we do not have.
  if (result != Z_STREAM_END) return total > 0 ? ombrel::kCodecWarning : ombrel::kCodecFailed;
  return 0;
}

DSResult DeflateBuff(DSIO* out, DSIO* in, int32_t level, int32_t length, int64_t start) {
  DZip zip;
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  if (length < 0) return ombrel::kEndOfData;
  uint32_t chunk = FirstChunk(length);
  ombrel::BlockScratch scratch(out, in);
  if (!scratch.Allocate(chunk, kArea, true)) return ombrel::kNoMemory;

  zip.InitCompress(level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
  zip.SetOutBuffer(scratch.Output(), kArea);
  // No input at all still makes a complete (empty) zlib stream.
  int32_t flush = length == 0 ? Z_FINISH : Z_NO_FLUSH;
  int32_t left = length;
  DSResult host = 0;
  int32_t result = Z_OK;
  for (;;) {
    if (zip.GetAvailIn() == 0 && chunk != 0) {
      if (static_cast<int64_t>(chunk) >= left) {
        flush = Z_FINISH;
        chunk = static_cast<uint32_t>(left);
      }
      if (chunk && (host = scratch.ReadInput(chunk)) != 0) break;
      left -= static_cast<int32_t>(chunk);
      zip.SetInBuffer(scratch.Input(), chunk);
    }
    if (zip.GetAvailOut() == 0) {
      if ((host = scratch.WriteOutput(kArea)) != 0) break;
      zip.SetOutBuffer(scratch.Output(), kArea);
    }
    result = zip.Compress(flush);
    if (result != Z_OK) break;
  }
  if (host == 0 && result == Z_STREAM_END && zip.GetAvailOut() < kArea)
    host = scratch.WriteOutput(kArea - zip.GetAvailOut());
  zip.End();
  if (result < 0) return ombrel::kCodecFailed;
  return host;
}
