// LZWDecode and LZWEncode: an LZWControl between two host streams.
//
// One scratch block holds the 16384-byte output area followed by an input
// area of up to 16384 bytes. Input is read in exact chunks (a length past
// the end of the data fails with the host's end-of-data code), output is
// written in full 16384-byte pieces and a last partial one. The codec's own
// failures are reported under facility 4. Decoding that had to tolerate
// damaged codes ends with the facility 4 warning instead of 0 (the output
// stays written).
#include <algorithm>

#include "frame/host.h"
#include "lzw/status.h"
#include "ombrel/lzw.h"

using ombrel::lzw::DecodeStatus;
using ombrel::lzw::EncodeStatus;

namespace {

constexpr uint32_t kArea = 16384;

// What both functions do before the codec runs: resolve the length (the
// special value means "up to the end of the input"), position the input and
// take the scratch block.
struct LzwPump {
  LzwPump(DSIO* out, DSIO* in) : scratch(out, in) {}

  DSResult Open(int64_t start, int64_t length, bool toEnd) {
    if (toEnd) {
      // The rest of the input from the start position on; the whole data
      // size would run past the end whenever the start is not 0.
      int64_t size = scratch.in()->GetDataSize();
      if (DSFailed(size)) return DSHighHalf(size);
      length = size > start ? size - start : 0;
    }
    if (DSResult code = ombrel::SeekTo(scratch.in(), start)) return code;
    // A negative length asks for more than any input holds.
    if (length < 0) return ombrel::kEndOfData;
    left = length;
    chunk = static_cast<uint32_t>(std::min<int64_t>(length, kArea));
    if (!scratch.Allocate(chunk, kArea, true)) return ombrel::kNoMemoryF4;
    return 0;
  }

  // The input area; never null, even when it holds no bytes.
  unsigned char* Input() { return scratch.Input() ? scratch.Input() : scratch.Output() + kArea; }

  // Reads the next chunk and hands it to the control.
  DSResult Refill(LZWControl& control) {
    if (chunk) {
      if (DSResult code = scratch.ReadInput(chunk)) return code;
    }
    control.SetInBuffer(Input(), chunk);
    left -= chunk;
    chunk = static_cast<uint32_t>(std::min<int64_t>(chunk, left));
    return 0;
  }

  DSResult Flush(LZWControl& control, uint32_t count) {
    DSResult code = scratch.WriteOutput(count);
    control.SetOutBuffer(scratch.Output(), kArea);
    return code;
  }

  ombrel::BlockScratch scratch;
  int64_t left = 0;
  uint32_t chunk = 0;
};

}  // namespace

DSResult LZWDecode(DSIO* out, DSIO* in, int64_t start, int64_t length, int32_t earlyChange) {
  LzwPump pump(out, in);
  if (DSResult code = pump.Open(start, length, length == -1)) return code;
  LZWControl control;
  if (!control.HasTables()) return ombrel::kNoMemoryF4;
  if (control.StartDecompress(earlyChange) != 0) return ombrel::kCodecFailedF4;
  control.SetOutBuffer(pump.scratch.Output(), kArea);
  if (DSResult code = pump.Refill(control)) return code;
  for (;;) {
    const auto status = static_cast<DecodeStatus>(control.Decompress());
    if (status == DecodeStatus::kEnded) break;
    if (status == DecodeStatus::kNeedInput) {
      // Data without EOD ends with the input.
      if (pump.left <= 0) break;
      if (DSResult code = pump.Refill(control)) return code;
    } else if (status == DecodeStatus::kOutputFull || status == DecodeStatus::kEndedOutputFull) {
      if (DSResult code = pump.Flush(control, kArea)) return code;
    } else {
      return ombrel::kCodecFailedF4;
    }
  }
  const DSResult code = pump.scratch.WriteOutput(control.GetAvailOut());
  return code == 0 && control.InvalidCodes() ? ombrel::kDamagedDataF4 : code;
}

DSResult LZWEncode(DSIO* out, DSIO* in, int32_t length, int64_t start) {
  LzwPump pump(out, in);
  if (DSResult code = pump.Open(start, length, length == 0)) return code;
  LZWControl control;
  if (!control.HasTables()) return ombrel::kNoMemoryF4;
  if (control.StartCompress() != 0) return ombrel::kCodecFailedF4;
  control.SetOutBuffer(pump.scratch.Output(), kArea);
  if (DSResult code = pump.Refill(control)) return code;
  for (;;) {
    const auto status = static_cast<EncodeStatus>(control.Compress());
    if (status == EncodeStatus::kFinished) break;
    if (status == EncodeStatus::kNeedInput) {
      if (pump.left <= 0) {
        control.FinishCompress();
      } else if (DSResult code = pump.Refill(control)) {
        return code;
      }
    } else if (status == EncodeStatus::kOutputFull || status == EncodeStatus::kFinishingOutputFull) {
      if (DSResult code = pump.Flush(control, kArea)) return code;
    } else {
      return ombrel::kCodecFailedF4;
    }
  }
  return pump.scratch.WriteOutput(control.GetAvailOut());
}
