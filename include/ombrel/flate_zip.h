// DZip: the Flate codec object over the system zlib.
//
// DZip owns one zlib stream state, knows whether it compresses or
// decompresses and routes zlib's memory through the host allocator. Its
// operations return zlib's own result codes (Z_OK, Z_STREAM_END, ...).
// Its layout holds zlib's z_stream, so this header includes <zlib.h>: a
// consumer finds zlib with the package (the CMake config looks it up). The
// stream functions are in ombrel/flate.h, which needs nothing of zlib.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "ombrel/flate.h"
#include "ombrel/frame.h"

class OMBREL_API DZip : public morvane::HostAllocated {
 public:
  enum Mode : int32_t { kNone = 0, kCompressing = 1, kDecompressing = 2 };
  static constexpr uint32_t kInitialised = 1;  // flag bit 0

  DZip();
  ~DZip();
  DZip(const DZip&) = default;
  // Copies the fields as they are: the copy must not be used while this
  // object holds a zlib state.
  DZip& operator=(const DZip&) = default;

  // -1 when a state is already set up; otherwise inflateInit2's result.
  int32_t InitDecompress(uint32_t windowBits);
  // While compressing: a new level (deflateParams, default strategy);
  // otherwise deflateInit2's result (-1 while decompressing).
  int32_t InitCompress(int32_t level, int32_t method, int32_t windowBits, int32_t memLevel,
                       int32_t strategy);

  void SetInBuffer(unsigned char* p, uint32_t n);
  void SetOutBuffer(unsigned char* p, uint32_t n);
  uint32_t GetAvailIn() const { return m_stream.avail_in; }
  uint32_t GetAvailOut() const { return m_stream.avail_out; }
  void SetAvailIn(uint32_t n) { m_stream.avail_in = n; }
  void SetAvailOut(uint32_t n) { m_stream.avail_out = n; }

  int32_t Compress(int32_t flush);
  int32_t Decompress(int32_t flush);
  int32_t DecompressSync();
  // deflate or inflate as the mode says; -1 without a state.
  int32_t Procceed(int32_t flush);
  void Reset();
  void End();

  static voidpf zalloc(voidpf opaque, uInt items, uInt size);
  static void zfree(voidpf opaque, voidpf block);

  // Read-only view of the zlib record (totals, message).
  const z_stream& Stream() const { return m_stream; }
  int32_t GetMode() const { return m_mode; }

 private:
  bool Initialised() const { return (m_flags & kInitialised) != 0; }

  z_stream m_stream;
  uint32_t m_flags;
  int32_t m_mode;
};

