// InflateBuff and DeflateBuff: a DZip between two host streams.
//
// Both take the input in exact chunks of up to 16384 bytes and write the
// output in full 16384-byte pieces and a last partial one. A length past the
// end of the data fails with the host's end-of-data code; the bytes asked
// for are what counts, not what a read reports.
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
#include <algorithm>

#include "frame/host.h"
#include "ombrel/flate.h"

namespace {
constexpr uint32_t kArea = 16384;

uint32_t FirstChunk(int32_t length) {
  return std::min(static_cast<uint32_t>(length), kArea);
}

// The compressed input of InflateBuff, chunk by chunk: a direct-access
// window of the stream, or a read into the scratch block. Either way the
// stream ends up just past the chunks handed out, as reads would leave it.
class InflateInput {
 public:
  InflateInput(DSIO* in, ombrel::BlockScratch* scratch, bool direct)
      : m_in(in), m_scratch(scratch), m_direct(direct) {}

  // The next n bytes (n > 0), or null with *code set.
  const uint8_t* Next(uint32_t n, DSResult* code) {
    if (!m_direct) {
      *code = m_scratch->ReadInput(n);
      return *code ? nullptr : m_scratch->Input();
    }
    int64_t status = 0;
    const uint8_t* window = m_in->DirectAccess(DS_SEEK_CUR, m_window, n, &status);
    // The stream now stands at the start of this window (or where it
    // would have been, had the window been had).
    m_window = 0;
    *code = ombrel::HostCode(status);
    if (!window && *code == 0) *code = ombrel::kCodecFailed;  // no window and no reason
    if (window) m_window = n;
    return window;
  }

  // Moves the stream past the last window; 0 or the stream's code.
  DSResult Finish() {
    if (!m_window) return 0;
    const DSResult code = ombrel::HostCode(m_in->Seek(DS_SEEK_CUR, m_window));
    m_window = 0;
    return code;
  }

 private:
  DSIO* m_in;
  ombrel::BlockScratch* m_scratch;
  bool m_direct;
  uint32_t m_window = 0;  // size of the window the stream stands at the start of
};
}  // namespace

DSResult InflateBuff(DSIO* out, DSIO* in, int32_t length, int64_t start) {
  DZip zip;
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  // A negative length asks for more than any input holds.
  if (length < 0) return ombrel::kEndOfData;
  uint32_t chunk = FirstChunk(length);
  ombrel::BlockScratch scratch(out, in);
  const bool direct = in->DirectBlockSize() >= kArea;
  if (!scratch.Allocate(direct ? 0 : chunk, kArea)) return ombrel::kNoMemory;
  InflateInput input(in, &scratch, direct);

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
      const uint8_t* piece = scratch.Input();
      if (chunk && !(piece = input.Next(chunk, &host))) break;
      left -= static_cast<int32_t>(chunk);
      // zlib only reads its input, whatever the pointer's type says.
      zip.SetInBuffer(const_cast<uint8_t*>(piece), chunk);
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
  const DSResult moved = input.Finish();
  if (host) return host;
  if (moved) return moved;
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
