// DZip: one zlib stream state with its memory in the host allocator.
//
// The record is zeroed at construction, so every zlib call made on an
// object that was never set up (or whose set-up failed) is answered by
// zlib with Z_STREAM_ERROR instead of touching a state that is not there.
#include <cstring>

#include "ombrel/flate_zip.h"

DZip::DZip() : m_flags(0), m_mode(kNone) {
  std::memset(&m_stream, 0, sizeof(m_stream));
  m_stream.zalloc = &DZip::zalloc;
  m_stream.zfree = &DZip::zfree;
  m_stream.opaque = this;
}

DZip::~DZip() {
  if (m_mode != kNone && Initialised()) End();
}

voidpf DZip::zalloc(voidpf, uInt items, uInt size) {
  return MKallocI(static_cast<size_t>(items) * size, ombrel::kAllocationTag);
}

void DZip::zfree(voidpf, voidpf block) { MKfree(block); }

int32_t DZip::InitDecompress(uint32_t windowBits) {
  if (Initialised()) return -1;
  int32_t result = inflateInit2(&m_stream, static_cast<int>(windowBits));
  if (result == Z_OK) {
    m_flags |= kInitialised;
    m_mode = kDecompressing;
  }
  return result;
}

int32_t DZip::InitCompress(int32_t level, int32_t method, int32_t windowBits, int32_t memLevel,
                           int32_t strategy) {
  if (Initialised()) {
    // A second set-up while compressing only changes the level.
    if (m_mode == kCompressing) return deflateParams(&m_stream, level, Z_DEFAULT_STRATEGY);
    return -1;
  }
  int32_t result = deflateInit2(&m_stream, level, method, windowBits, memLevel, strategy);
  if (result == Z_OK) {
    m_flags |= kInitialised;
    m_mode = kCompressing;
  }
  return result;
}

void DZip::SetInBuffer(unsigned char* p, uint32_t n) {
  m_stream.next_in = p;
  m_stream.avail_in = n;
}

void DZip::SetOutBuffer(unsigned char* p, uint32_t n) {
  m_stream.next_out = p;
  m_stream.avail_out = n;
}

int32_t DZip::Compress(int32_t flush) { return deflate(&m_stream, flush); }

int32_t DZip::Decompress(int32_t flush) { return inflate(&m_stream, flush); }

int32_t DZip::DecompressSync() { return inflateSync(&m_stream); }

int32_t DZip::Procceed(int32_t flush) {
  if (!Initialised()) return -1;
  return m_mode == kCompressing ? deflate(&m_stream, flush) : inflate(&m_stream, flush);
}

void DZip::Reset() {
  if (!Initialised()) return;
  if (m_mode == kCompressing) {
    deflateReset(&m_stream);
  } else {
    inflateReset(&m_stream);
  }
}

void DZip::End() {
  if (Initialised()) {
    if (m_mode == kCompressing) {
      deflateEnd(&m_stream);
    } else {
      inflateEnd(&m_stream);
    }
  }
  m_flags &= ~kInitialised;
  m_mode = kNone;
}

uint32_t DS_crc32(uint32_t crc, unsigned char* buf, uint32_t len) {
  if (!buf) return 0;
  return static_cast<uint32_t>(crc32(crc, buf, len));
}
