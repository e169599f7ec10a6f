// DBuffer: raw, repeated, quoted and hexadecimal writing.
#include <algorithm>
#include <cstring>

#include "frame/host.h"
#include "ombrel/buffer.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Block of repeated characters for Write(char, n).
constexpr uint32_t kFillBlock = 64;

// Largest piece of input WriteHex turns into digits at once: twice as many
// digits must fit one write.
constexpr uint32_t kHexPiece = 0x7FFFFFFF;

}  // namespace

DSResult DBuffer::Put(const void* data, uint32_t n) {
  if (!m_stream) return DS_E_CLOSED;
  return ombrel::HostCode(m_stream->Write(data, n));
}

DSResult DBuffer::Write(const unsigned char* p, uint32_t n) { return Put(p, n); }

DSResult DBuffer::Write(const char* s, int32_t n) {
  if (n < 0) n = s ? static_cast<int32_t>(std::min<size_t>(strlen(s), 0x7FFFFFFF)) : 0;
  return Put(s, static_cast<uint32_t>(n));
}

DSResult DBuffer::Write(char c, uint32_t n) {
  if (n <= 4) {
    for (uint32_t i = 0; i < n; ++i) {
      DSResult result = Put(&c, 1);
      if (result < 0) return result;
    }
    return 0;
  }
  uint8_t block[kFillBlock];
  mki_FillMemory(block, std::min(n, kFillBlock), static_cast<uint8_t>(c));
  while (n > 0) {
    uint32_t piece = std::min(n, kFillBlock);
    DSResult result = Put(block, piece);
    if (result < 0) return result;
    n -= piece;
  }
  return 0;
}

DSResult DBuffer::WR_newline() { return Put("\n", 1); }

DSResult DBuffer::WriteLn(const char* s, int32_t n) {
  DSResult result = Write(s, n);
  return result < 0 ? result : WR_newline();
}

// Unlike a plain line feed, the bytes come first, as for the text overload.
DSResult DBuffer::WriteLn(const unsigned char* p, uint32_t n) {
  DSResult result = Write(p, n);
  return result < 0 ? result : WR_newline();
}

DSResult DBuffer::QuoteString(const char* s, int32_t n, int32_t parentheses, int32_t octal) {
  DSResult result = parentheses ? Put("(", 1) : 0;
  if (result < 0) return result;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s);
  int32_t plainStart = 0;  // start of the run of bytes written as they are
  for (int32_t i = 0; i < n; ++i) {
    uint8_t byte = bytes[i];
    char escape[4] = {'\\', 0, 0, 0};
    uint32_t length = 2;
    switch (byte) {
      case '\n': escape[1] = 'n'; break;
      case '\f': escape[1] = 'f'; break;
      case '\r': escape[1] = 'r'; break;
      case '(':
      case ')':
      case '\\': escape[1] = static_cast<char>(byte); break;
      default:
        if (!octal || (byte >= 0x20 && byte <= 0x7F)) continue;
        escape[1] = static_cast<char>('0' + (byte >> 6));
        escape[2] = static_cast<char>('0' + ((byte >> 3) & 7));
        escape[3] = static_cast<char>('0' + (byte & 7));
        length = 4;
    }
    if (i > plainStart) result = Put(bytes + plainStart, static_cast<uint32_t>(i - plainStart));
    if (result >= 0) result = Put(escape, length);
    if (result < 0) return result;
    plainStart = i + 1;
  }
  if (n > plainStart) result = Put(bytes + plainStart, static_cast<uint32_t>(n - plainStart));
  if (result >= 0 && parentheses) result = Put(")", 1);
  return result;
}

DSResult DBuffer::QuoteHexString(unsigned char* p, uint32_t n, int32_t angles) {
  DSResult result = angles ? Put("<", 1) : 0;
  if (result >= 0) result = WriteHex(p, n);
  if (result >= 0 && angles) result = Put(">", 1);
  return result;
}

DSResult DBuffer::PutHex(const unsigned char* p, uint32_t n, bool reverse) {
  if (p == nullptr || n == 0) return 0;
  uint32_t piece = std::min(n, kHexPiece);
  ombrel::HostBlock digits(2 * static_cast<size_t>(piece));
  if (!digits) return ombrel::kNoMemory;
  for (uint32_t done = 0; done < n; done += piece) {
    piece = std::min(n - done, kHexPiece);
    uint8_t* out = digits.data();
    for (uint32_t i = 0; i < piece; ++i) {
      uint8_t byte = reverse ? p[n - 1 - done - i] : p[done + i];
      *out++ = kHexDigits[byte >> 4];
      *out++ = kHexDigits[byte & 15];
    }
    DSResult result = Put(digits.data(), 2 * piece);
    if (result < 0) return result;
  }
  return 0;
}

DSResult DBuffer::WriteHex(const unsigned char* p, uint32_t n) { return PutHex(p, n, false); }

DSResult DBuffer::WriteHexR(const unsigned char* p, uint32_t n) { return PutHex(p, n, true); }

DSResult DBuffer::WriteHexWord(uint16_t w) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)};
  return WriteHexR(bytes, 2);
}

DSResult DBuffer::WriteHexDWord(uint32_t d) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(d), static_cast<unsigned char>(d >> 8),
                                  static_cast<unsigned char>(d >> 16),
                                  static_cast<unsigned char>(d >> 24)};
  return WriteHexR(bytes, 4);
}

DSResult DBuffer::WriteAsUnicode(const char* s) {
  DSResult result = Put("FEFF", 4);
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(s); result >= 0 && p && *p; ++p) {
    const char unit[4] = {'0', '0', kHexDigits[*p >> 4], kHexDigits[*p & 15]};
    result = Put(unit, 4);
  }
  return result;
}
