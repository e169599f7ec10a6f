// ASCIIHexDecode: hexadecimal text to bytes, and bytes to lines of hex pairs.
//
// Both directions talk to the host a byte or a line at a time, as PDF
// writers expect of this filter; the buffered host streams make that cheap.
#include "frame/host.h"
#include "ombrel/filters.h"

namespace {

// NUL counts as white space, as in most PDF readers (earlier versions of our
// own encoder ended their lines with NUL bytes).
bool IsHexWhiteSpace(uint8_t c) {
  return c == 0x0A || c == 0x0D || c == 0x09 || c == 0x0C || c == 0x20 || c == 0x00;
}

// Anything that is not a hex digit counts as 0: damaged text still decodes.
uint8_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  uint8_t lower = c | 0x20;
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return 0;
}

constexpr uint32_t kChunk = 8192;
constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

DSResult ASCIIHEXDecode(DSIO* out, DSIO* in, int32_t count, int64_t start) {
  if (count < 0) return ombrel::kBadArgument;
  DSResult code = ombrel::SeekTo(in, start);
  if (code < 0) return code;
  uint32_t chunk = count < static_cast<int32_t>(kChunk) ? static_cast<uint32_t>(count) : kChunk;
  ombrel::HostBlock block(chunk + kChunk);
  if (!block) return ombrel::kNoMemory;
  // Exact reads: the stream must hold `count` bytes from the start.
  code = ombrel::HostCode(in->Read(block.data(), chunk));
  if (code < 0) return code;
  uint32_t left = static_cast<uint32_t>(count);
  bool pending = false;
  uint8_t high = 0;
  while (left) {
    const uint8_t* text = block.data();
    for (uint32_t i = 0; i < chunk; ++i) {
      uint8_t c = text[i];
      if (IsHexWhiteSpace(c)) continue;
      if (c == '>') return 0;  // a lone pending digit is dropped
      if (!pending) {
        high = HexValue(c);
        pending = true;
        continue;
      }
      pending = false;
      uint8_t byte = static_cast<uint8_t>(high << 4 | HexValue(c));
      code = ombrel::WriteAll(out, &byte, 1);
      if (code < 0) return code;
    }
    left -= chunk;
    if (!left) break;
    if (chunk > left) chunk = left;
    code = ombrel::HostCode(in->Read(block.data(), chunk));
    if (code < 0) return code;
  }
  return 0;
}

DSResult asciihex_encode(DSIO* out, DSIO* in, int32_t count, int64_t start) {
  if (count < 0) return ombrel::kBadArgument;
  DSResult code = ombrel::SeekTo(in, start);
  if (code < 0) return code;
  // 16 input bytes make 48 characters. A full line ends with CR LF in place
  // of its last space; the last line keeps its space and runs into ">".
  // No NUL is written: it is white space to some PDF readers, but others
  // (qpdf) stop reading at it.
  uint8_t line[50];
  uint32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t byte;
    code = ombrel::HostCode(in->Read(&byte, 1));
    if (code < 0) return code;
    line[used++] = kDigits[byte >> 4];
    line[used++] = kDigits[byte & 15];
    line[used++] = ' ';
    bool last = i + 1 == count;
    if (last) {
      code = ombrel::WriteAll(out, line, used);
      if (code < 0) return code;
    } else if (used == 48) {
      line[47] = '\r';
      line[48] = '\n';
      code = ombrel::WriteAll(out, line, 49);
      if (code < 0) return code;
      used = 0;
    }
  }
  code = ombrel::WriteAll(out, ">", 1);
  if (code < 0) return code;
  return ombrel::WriteAll(out, "\r\n", 2);
}
