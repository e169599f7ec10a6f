// Flate: zlib-format deflate data through the system zlib.
//
// DZip owns one zlib stream state, knows whether it compresses or
// decompresses and routes zlib's memory through the host allocator. Its
// operations return zlib's own result codes (Z_OK, Z_STREAM_END, ...).
// InflateBuff and DeflateBuff run a DZip between two host streams;
// DS_crc32 is zlib's CRC-32. InflateBuff decodes through ISA-L where the
// build has it, with results identical to zlib's; OmbrelSetInflateEngine
// can hold it to zlib.
#pragma once

#include <zlib.h>

#include <cstdint>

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

// Inflates `length` bytes of `in` from `start` into `out`. 0, the warning
// 0x42050017 when the data went bad (or ended) after some output, or a
// failure code. Damaged or cut data also send a damage record
// (ombrel/damage.h) with the compressed byte where zlib stopped.
OMBREL_API DSResult InflateBuff(DSIO* out, DSIO* in, int32_t length, int64_t start);
// Deflates `length` bytes of `in` from `start` with zlib's level (0..9, -1).
OMBREL_API DSResult DeflateBuff(DSIO* out, DSIO* in, int32_t level, int32_t length,
                                int64_t start);
// CRC-32 (ISO 3309) of len bytes continued from crc; 0 for a null buffer.
OMBREL_API uint32_t DS_crc32(uint32_t crc, unsigned char* buf, uint32_t len);

// InflateBuff and DeflateBuff with a predictor between the codec and the
// samples (ombrel/predictor.h): PDF's /Predictor, /Colors,
// /BitsPerComponent and /Columns. Predictor 1 is InflateBuff or DeflateBuff
// itself. Values the predictor refuses give 0x82050001 before anything is
// read. Decoding that met damaged rows (an unknown PNG row tag, a short last
// row) writes every row and ends with the warning 0x42050017.
OMBREL_API DSResult InflateBuffPredicted(DSIO* out, DSIO* in, int32_t length, int64_t start,
                                         int32_t predictor, int32_t colors,
                                         int32_t bitsPerComponent, int32_t columns);
// `length` bytes of samples; their predicted form must stay below 2 GiB.
OMBREL_API DSResult DeflateBuffPredicted(DSIO* out, DSIO* in, int32_t level, int32_t length,
                                         int64_t start, int32_t predictor, int32_t colors,
                                         int32_t bitsPerComponent, int32_t columns);

// The decoder behind InflateBuff. Both give the same bytes and results;
// ISA-L (where the build has it) is faster.
enum class OmbrelInflateEngine : int32_t {
  kDefault = 0,  // ISA-L where available, unless OMBREL_INFLATE=zlib is set
  kZlib = 1,     // zlib alone
  kIsaL = 2,     // ISA-L, with zlib judging every stream it does not finish
};
// Sets the choice for the whole process (kDefault or kZlib; kIsaL is taken
// as kDefault). The environment variable OMBREL_INFLATE=zlib, read once at
// the first decode, holds kDefault to zlib as well.
OMBREL_API void OmbrelSetInflateEngine(OmbrelInflateEngine choice);
// The decoder that InflateBuff uses now: kIsaL or kZlib.
OMBREL_API OmbrelInflateEngine OmbrelInflateEngineInUse();
