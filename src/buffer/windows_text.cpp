// Windows-1252 encoding of UTF-16 units and the UTF-16 string length.
//
// Windows-1252 is Latin-1 except for 0x80..0x9F, where 27 bytes carry
// typographic characters. Of the other five, 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, Windows maps each to the C1 control of the same value, so those
// controls convert; the remaining C1 controls have no byte.
#include "buffer/windows_text.h"

namespace ombrel {

namespace {

// UTF-16 unit of each byte 0x80..0x9F.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool EncodeWindows1252(char16_t unit, uint8_t* byte) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
    *byte = static_cast<uint8_t>(unit);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == unit) {
      *byte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

int32_t WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* wide,
                            int32_t wideCount, char* out, int32_t outSize) {
  if ((codePage != 0 && codePage != kAnsiCodePage) || flags != 0 || wide == nullptr ||
      outSize < 0 || (outSize > 0 && out == nullptr))
    return 0;
  if (wideCount < 0) wideCount = lstrlenW(wide) + 1;
  uint8_t byte = 0;
  for (int32_t i = 0; i < wideCount; ++i)
    if (!EncodeWindows1252(LoadUnit(wide, static_cast<size_t>(i)), &byte)) return 0;
  if (outSize == 0) return wideCount;
  if (outSize < wideCount) return 0;
  for (int32_t i = 0; i < wideCount; ++i) {
    EncodeWindows1252(LoadUnit(wide, static_cast<size_t>(i)), &byte);
    out[i] = static_cast<char>(byte);
  }
  return wideCount;
}

int32_t lstrlenW(const char16_t* text) {
  if (text == nullptr) return 0;
  int32_t length = 0;
  while (LoadUnit(text, static_cast<size_t>(length)) != 0) ++length;
  return length;
}

}  // namespace ombrel
