// InflateBuff over an input stream with direct access.
//
// zlib's inflate() keeps its own 32 KiB window of the output and copies
// every piece it makes into it; fed 16 KiB pieces, that is a second copy of
// all the output besides the one into the output stream, and back
// references that reach behind the current piece take its slower path.
// inflateBack() instead decodes into one caller-owned 32 KiB window, which is
// both its history and its output: each full window goes to the output
// stream as two 16384-byte pieces, so the output is copied once, and the
// compressed data comes straight from the input's direct-access windows,
// in the same chunks the scratch-block path reads.
//
// inflateBack() takes raw deflate data, so the zlib header (RFC 1950) is
// checked and the Adler-32 trailer compared here, with the rules inflate()
// applies to them. The results follow the scratch-block path: a host
// failure is the result; otherwise anything but a complete, checked stream
// is a failure, or the warning once output was written. That path stays for
// streams without direct access; the two are compared by the tests.
#include "flate/inflate_windows.h"

#include <zlib.h>

#include <algorithm>

#include "frame/host.h"
#include "ombrel/flate.h"

namespace ombrel {

namespace {

constexpr uint32_t kChunk = 16384;  // input chunks and output pieces
constexpr uint32_t kWindowBits = 15;
constexpr uint32_t kWindow = 1u << kWindowBits;

voidpf HostAlloc(voidpf, uInt items, uInt size) {
  return MKallocI(static_cast<size_t>(items) * size, kAllocationTag);
}
void HostFree(voidpf, voidpf block) { MKfree(block); }

// The compressed data, chunk by chunk from the input's direct-access
// windows. The stream stands at the start of the last window handed out
// until Finish moves it past, as reads of the same chunks would leave it.
struct Source {
  DSIO* in;
  int32_t left;          // bytes of the length not yet handed out
  uint32_t window = 0;   // size of the window the stream stands at the start of
  DSResult host = 0;     // the failure of the input stream, if any
  const uint8_t* next = nullptr;  // unused bytes of the current window
  uint32_t available = 0;

  // The next chunk; false at the end of the length or on a failure (host).
  bool Refill() {
    const uint32_t n = std::min(kChunk, static_cast<uint32_t>(left));
    if (n == 0 || host) return false;
    int64_t status = 0;
    const uint8_t* p = in->DirectAccess(DS_SEEK_CUR, window, n, &status);
    window = 0;
    if (!p) {
      host = HostCode(status);
      if (!host) host = kCodecFailed;  // no window and no reason: treat as a failed read
      return false;
    }
    window = n;
    left -= static_cast<int32_t>(n);
    next = p;
    available = n;
    return true;
  }

  // One byte of the header or trailer; -1 when the data ends first.
  int Byte() {
    if (available == 0 && !Refill()) return -1;
    --available;
    return *next++;
  }

  DSResult Finish() {
    if (!window) return 0;
    const DSResult code = HostCode(in->Seek(DS_SEEK_CUR, window));
    window = 0;
    return code;
  }
};

unsigned In(void* descriptor, z_const unsigned char** buffer) {
  Source* source = static_cast<Source*>(descriptor);
  if (!source->Refill()) return 0;
  *buffer = const_cast<unsigned char*>(source->next);
  const unsigned n = source->available;
  source->available = 0;
  return n;
}

// The output side: 16384-byte pieces to the stream, and the running Adler-32.
struct Sink {
  DSIO* out;
  const Source* source;
  int64_t total = 0;  // bytes written
  DSResult host = 0;  // the failure of the output stream, if any
  uLong adler = 1;
};

int Out(void* descriptor, unsigned char* buffer, unsigned length) {
  Sink* sink = static_cast<Sink*>(descriptor);
  // After a failed read the scratch-block path writes nothing more.
  if (sink->source->host) return 1;
  sink->adler = adler32(sink->adler, buffer, length);
  while (length > 0) {
    const uint32_t piece = std::min<uint32_t>(length, kChunk);
    if ((sink->host = WriteAll(sink->out, buffer, piece)) != 0) return 1;
    sink->total += piece;
    buffer += piece;
    length -= piece;
  }
  return 0;
}

// The two header bytes as inflate() checks them with a 15-bit window.
bool HeaderAccepted(int cmf, int flg) {
  if (cmf < 0 || flg < 0) return false;
  if (((cmf << 8) | flg) % 31 != 0) return false;
  if ((cmf & 0x0F) != Z_DEFLATED) return false;
  if ((cmf >> 4) + 8 > static_cast<int>(kWindowBits)) return false;
  return (flg & 0x20) == 0;  // a preset dictionary: we have none
}

}  // namespace

bool CanInflateWindows(DSIO* in) {
  // inflateBack() writes out what it made before an error from 1.2.13 on
  // (checked there); older releases would lose that partial output.
#if ZLIB_VERNUM >= 0x12d0
  return in->DirectBlockSize() >= kChunk;
#else
  (void)in;
  return false;
#endif
}

DSResult InflateWindows(DSIO* out, DSIO* in, int32_t length) {
  HostBlock window;
  if (!window.Allocate(kWindow)) return kNoMemory;
  Source source{in, length};
  Sink sink{out, &source};

  bool complete = false;
  const int cmf = source.Byte();
  const int flg = cmf < 0 ? -1 : source.Byte();
  if (HeaderAccepted(cmf, flg)) {
    z_stream stream = {};
    stream.zalloc = HostAlloc;
    stream.zfree = HostFree;
    if (inflateBackInit(&stream, static_cast<int>(kWindowBits), window.as<unsigned char>()) == Z_OK) {
      stream.next_in = const_cast<unsigned char*>(source.next);
      stream.avail_in = source.available;
      const int result = inflateBack(&stream, In, &source, Out, &sink);
      source.next = stream.next_in;
      source.available = stream.next_in ? stream.avail_in : 0;
      inflateBackEnd(&stream);
      if (result == Z_STREAM_END) {
        uLong check = 0;
        int k = 0;
        for (int byte; k < 4 && (byte = source.Byte()) >= 0; ++k) check = (check << 8) | byte;
        complete = k == 4 && check == sink.adler;
      }
    }
  }
  const DSResult moved = source.Finish();
  if (source.host) return source.host;
  if (sink.host) return sink.host;
  if (moved) return moved;
  if (!complete) return sink.total > 0 ? kCodecWarning : kCodecFailed;
  return 0;
}

}  // namespace ombrel
