// The output buffer: a writer of PDF syntax over a host stream (DBuffer) or
// over a growable memory block of its own (DMemBuffer).
//
// Every write goes to the stream's write operation. Writing operations return
// 0 or the code of the first failing write; the formatter (Writef and
// friends) returns the number of characters it produced instead.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "ombrel/frame.h"

class OMBREL_API DBuffer : public morvane::HostAllocated {
 public:
  // Writes through `stream`; with `own` not 0 the destructor deletes it.
  // The default arguments serve array construction.
  explicit DBuffer(DSIO* stream = nullptr, int32_t own = 1);
  // A copy shares the stream but never owns it, so that the stream is
  // deleted once, by the buffer that was given it.
  DBuffer(const DBuffer& other);
  DBuffer& operator=(const DBuffer& other);
  virtual ~DBuffer();

  // Position and data size of the stream, clamped to 32 bits
  // (0xFFFFFFFF from 4 GiB on); 0 when the stream cannot tell.
  uint32_t GetPos();
  uint32_t GetTotalSize();
  // Seeks to pos, or to the end when pos lies beyond it.
  DSResult SetPos(uint32_t pos);
  // Grows the stream so that n bytes fit from the current position on.
  DSResult EnsureSize(uint32_t n);
  // Lets the stream give back memory it holds beyond its data.
  DSResult Collapse();
  // Copies the bytes before the current position to the target's stream,
  // through the stream's direct access; the position is kept.
  DSResult CopyTo(DBuffer* target);
  // Not supported: always ombrel::kNotSupported.
  DSResult Free();

  DSResult Write(const unsigned char* p, uint32_t n);
  // n < 0: up to the NUL of s (nothing for a null s).
  DSResult Write(const char* s, int32_t n);
  // c, n times.
  DSResult Write(char c, uint32_t n);
  DSResult WR_newline();
  DSResult WriteLn(const char* s, int32_t n);
  DSResult WriteLn(const unsigned char* p, uint32_t n);

  // printf-style output; see ds_format. Result: characters produced.
  int32_t Writef(const char* format, ...);
  int32_t WritefV(const char* format, va_list args);
  // The same, then a line feed; result: that of the line feed.
  DSResult WritefLn(const char* format, ...);
  DSResult WritefLnV(const char* format, va_list args);

  // A PDF literal string: with parentheses not 0 in "(" ")"; the line
  // breaks as \n \f \r, ( ) and \ escaped, and with octal not 0 the bytes
  // outside 0x20..0x7F as three-digit octal escapes.
  DSResult QuoteString(const char* s, int32_t n, int32_t parentheses, int32_t octal);
  // A PDF hexadecimal string, in "<" ">" when angles is not 0.
  DSResult QuoteHexString(unsigned char* p, uint32_t n, int32_t angles);
  // Upper-case hexadecimal digits of the bytes, first byte first (WriteHexR:
  // last byte first).
  DSResult WriteHex(const unsigned char* p, uint32_t n);
  DSResult WriteHexR(const unsigned char* p, uint32_t n);
  DSResult WriteHexWord(uint16_t w);
  DSResult WriteHexDWord(uint32_t d);
  // "FEFF", then "00" and the two hexadecimal digits of every byte of s.
  DSResult WriteAsUnicode(const char* s);

 protected:
  DSIO* m_stream;
  int32_t m_own;
  DString m_string;  // kept for the host; the buffer itself does not use it

 private:
  void ReleaseStream();
  DSResult Put(const void* data, uint32_t n);
  DSResult PutHex(const unsigned char* p, uint32_t n, bool reverse);
  int32_t ds_format(const char* format, va_list args);
};

class OMBREL_API DMemBuffer : public DBuffer {
 public:
  // A buffer over an embedded memory block that reserves `size` bytes.
  explicit DMemBuffer(uint32_t size = 65536);
  // Copies own their block: the copy's stream is its own block.
  DMemBuffer(const DMemBuffer& other);
  DMemBuffer& operator=(const DMemBuffer& other);
  ~DMemBuffer() override;

  // The first byte of the block; valid until the block grows.
  uint8_t* GetBuffer();

 protected:
  DSizedMemoryBlock m_block;
};

namespace ombrel {

// The record that the formatter's %Z conversion takes a pointer to: a
// counted string. Length is in bytes (a wide string has Length / 2 units).
struct CountedString {
  uint16_t Length;
  uint16_t MaximumLength;
  void* Buffer;
};

}  // namespace ombrel
