// ASCII85Decode: base-85 text (four bytes to five characters '!'..'u', 'z'
// for four zero bytes, "~>" at the end) to bytes, and back.
#include "frame/host.h"
#include "ombrel/filters.h"

namespace {

bool IsA85WhiteSpace(int c) {
  return c == 0x0A || c == 0x0D || c == 0x09 || c == 0x0C || c == 0x20;
}

// The next byte that is not white space, or -1.
int NextSignificant(ombrel::DSByteReader& reader) {
  int c;
  do {
    c = reader.Next();
  } while (c >= 0 && IsA85WhiteSpace(c));
  return c;
}

uint32_t GroupValue(const uint32_t digit[5]) {
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) value = value * 85 + digit[i];  // modulo 2^32
  return value;
}

constexpr uint32_t kLineTarget = 45;

}  // namespace

DSResult ASCII85Decode(DSIO* out, DSIO* in, int32_t /*length*/, int64_t start) {
  DSResult code = ombrel::SeekTo(in, start);
  if (code < 0) return code;
  ombrel::DSByteReader reader;
  if (!reader.Open(in, 8192)) return reader.Code();
  for (;;) {
    int first = NextSignificant(reader);
    if (first < 0) return reader.Code();
    if (first == 'z') {
      static const uint8_t kZeros[4] = {0, 0, 0, 0};
      code = ombrel::WriteAll(out, kZeros, 4);
      if (code < 0) return code;
      continue;
    }
    // Five characters are always taken, '~' and 'z' included; where the
    // input ends inside a group the missing characters are NUL bytes.
    uint8_t chars[5] = {static_cast<uint8_t>(first), 0, 0, 0, 0};
    bool ended = false;
    for (int i = 1; i < 5 && !ended; ++i) {
      int c = NextSignificant(reader);
      // The end of the input completes the group; a failing read ends here.
      if (c < 0 && reader.Code() != ombrel::kEndOfData) return reader.Code();
      if (c < 0) ended = true;
      else chars[i] = static_cast<uint8_t>(c);
    }
    int marker = -1;
    for (int i = 0; i < 5; ++i) {
      if (chars[i] == '~') {
        marker = i;
        break;
      }
    }
    uint32_t digit[5];
    for (int i = 0; i < 5; ++i) {
      if (marker < 0 || i < marker) digit[i] = static_cast<uint8_t>(chars[i] - 0x21);
      else digit[i] = i == marker ? 223 : 0;
    }
    uint32_t value = GroupValue(digit);
    uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    if (marker < 0) {
      code = ombrel::WriteAll(out, bytes, 4);
      if (code < 0) return code;
      continue;
    }
    // A final group of n characters carries n - 1 bytes; the '>' is not read.
    for (int i = 0; i < marker - 1; ++i) {
      code = ombrel::WriteAll(out, &bytes[i], 1);
      if (code < 0) return code;
    }
    return 0;
  }
}

DSResult ascii85_encode(DSIO* out, DSIO* in, int32_t count, int64_t start) {
  DSResult code = ombrel::SeekTo(in, start);
  if (code < 0) return code;
  int64_t left = count > 0 ? count : 0;
  // Groups are added while the line is shorter than 45 characters, so a
  // line holds at most 44 + 5.
  uint8_t line[kLineTarget + 8];
  while (left > 0) {
    uint32_t used = 0;
    while (used < kLineTarget && left > 0) {
      uint32_t word = 0;
      for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        // Bytes past the end of the input count as zero; any other read
        // failure is reported rather than silently encoded as zeros.
        DSResult read = ombrel::HostCode(in->Read(&byte, 1));
        if (read == ombrel::kEndOfData) break;
        if (read < 0) return read;
        word |= static_cast<uint32_t>(byte) << (24 - 8 * i);
      }
      left -= 4;
      if (left >= 0 && word == 0) {
        line[used++] = 'z';
        continue;
      }
      uint8_t digits[5];
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<uint8_t>(word % 85 + 0x21);
        word /= 85;
      }
      int keep = left >= 0 ? 5 : static_cast<int>(4 + left) + 1;
      for (int i = 0; i < keep; ++i) line[used++] = digits[i];
    }
    code = ombrel::WriteAll(out, line, used);
    if (code < 0) return code;
    if (used >= kLineTarget) {
      code = ombrel::WriteAll(out, "\r\n", 2);
      if (code < 0) return code;
    }
  }
  return ombrel::WriteAll(out, "~>\r\n", 4);
}
