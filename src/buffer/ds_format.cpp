// The output buffer's printf-style formatter.
//
// A conversion is %[flags][width][.precision][size]type, read one character
// at a time by a small state machine (kNext below). A character that does
// not fit where it stands ends the conversion and is written as it is, so
// "%%" gives "%" and "%5%" gives "%" too. Differences from the C library:
//
//  - e, E, f, g and G write PDF real numbers (pdf_real.cpp); the precision
//    does not change their digits;
//  - sizes are the Windows ones: h (16-bit), l and w (wide characters with
//    c and s; l changes nothing for integers), I64 (64-bit), I32, and I
//    alone (pointer-sized); F, N and L are accepted and ignored;
//  - C and S take wide text unless h is given, Z takes a counted string
//    (ombrel::CountedString), wide with w;
//  - wide text is written in the ANSI code page (Windows-1252): a string
//    ends at its first character without a byte, a single character without
//    one writes nothing.
//
// Write failures are not reported; the result is the number of characters
// produced, padding included.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "buffer/pdf_real.h"
#include "buffer/windows_text.h"
#include "ombrel/buffer.h"

namespace {

enum State { kNormal, kPercent, kFlag, kWidth, kDot, kPrecision, kSize, kType, kStateCount };

enum CharClass {
  kOtherChar,
  kPercentChar,
  kDotChar,
  kStarChar,
  kZeroChar,
  kDigitChar,
  kFlagChar,
  kSizeChar,
  kTypeChar,
  kClassCount
};

// Next state by current state and class of the character read.
constexpr State kNext[kStateCount][kClassCount] = {
    //            other    %         .     *           0           1-9         flag     size   type
    /* normal */ {kNormal, kPercent, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal},
    /* % */      {kNormal, kNormal, kDot, kWidth, kFlag, kWidth, kFlag, kSize, kType},
    /* flag */   {kNormal, kNormal, kDot, kWidth, kFlag, kWidth, kFlag, kSize, kType},
    /* width */  {kNormal, kNormal, kDot, kNormal, kWidth, kWidth, kNormal, kSize, kType},
    /* . */      {kNormal, kNormal, kNormal, kPrecision, kPrecision, kPrecision, kNormal, kSize, kType},
    /* prec. */  {kNormal, kNormal, kNormal, kNormal, kPrecision, kPrecision, kNormal, kSize, kType},
    /* size */   {kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kSize, kType},
    /* type */   {kNormal, kPercent, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal},
};

CharClass Classify(char c) {
  switch (c) {
    case '%': return kPercentChar;
    case '.': return kDotChar;
    case '*': return kStarChar;
    case '0': return kZeroChar;
    case '-': case '+': case ' ': case '#': return kFlagChar;
    case 'h': case 'l': case 'w': case 'I': case 'F': case 'N': case 'L': return kSizeChar;
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p': case 'c': case 'C':
    case 's': case 'S': case 'Z': case 'n': case 'e': case 'E': case 'f': case 'g': case 'G':
      return kTypeChar;
    default: return c >= '1' && c <= '9' ? kDigitChar : kOtherChar;
  }
}

enum ConversionFlag : uint32_t {
  kLeft = 1u << 0,       // -
  kPlus = 1u << 1,       // +
  kSpace = 1u << 2,      // space
  kAlternate = 1u << 3,  // #
  kZeroPad = 1u << 4,    // 0
  kShort = 1u << 5,      // h
  kLongL = 1u << 6,      // l
  kWideW = 1u << 7,      // w
  kInt64 = 1u << 8,      // I64
  kIntPtr = 1u << 9,     // I
};

// Most digits an integer conversion produces (the precision is held to it).
constexpr int32_t kMaxPrecision = 512;
// Converted wide text is written in pieces of this size.
constexpr size_t kWidePiece = 512;

constexpr const char kNull[] = "(null)";

// Accumulates a decimal width or precision without overflowing.
int32_t AddDigit(int32_t value, char digit) {
  int32_t d = digit - '0';
  return value > (0x7FFFFFFF - d) / 10 ? 0x7FFFFFFF : value * 10 + d;
}

class Formatter {
 public:
  Formatter(DBuffer* out, va_list* args) : m_out(out), m_args(args) {}
  int32_t Run(const char* format);

 private:
  void Begin() {
    m_flags = 0;
    m_width = 0;
    m_precision = -1;
  }
  // Handles a size letter at *p; may consume the digits of I64 and I32.
  // False when the letter ends the conversion.
  bool ReadSize(const char*& p);
  void Convert(char type);
  void ConvertInteger(char type);
  void ConvertReal();
  void ConvertNarrow(const char* text, size_t length);
  void ConvertWide(const char16_t* text, size_t limit, bool stopAtNul);
  void ConvertCounted();

  // Padding, prefix and text of one field; `emit` writes the t characters.
  template <typename EmitText>
  void Field(const char* prefix, size_t k, size_t t, EmitText emit);
  void Emit(const char* text, size_t n);
  void Pad(char c, int64_t n);

  DBuffer* m_out;
  va_list* m_args;
  int64_t m_count = 0;
  uint32_t m_flags = 0;
  int32_t m_width = 0;
  int32_t m_precision = -1;  // -1: none given
};

int32_t Formatter::Run(const char* format) {
  if (format == nullptr) return 0;
  State state = kNormal;
  for (const char* p = format; *p != 0; ++p) {
    char c = *p;
    State next = kNext[state][Classify(c)];
    if (next == kSize && !ReadSize(p)) next = kNormal;
    switch (next) {
      case kNormal: {
        // The character ends a conversion or is ordinary text: write it and
        // the ordinary text after it in one go.
        const char* end = p + 1;
        if (state == kNormal || state == kType)
          while (*end != 0 && *end != '%') ++end;
        Emit(p, static_cast<size_t>(end - p));
        p = end - 1;
        break;
      }
      case kPercent: Begin(); break;
      case kFlag:
        m_flags |= c == '-' ? kLeft : c == '+' ? kPlus : c == ' ' ? kSpace
                 : c == '#' ? kAlternate : kZeroPad;
        break;
      case kWidth:
        if (c == '*') {
          int32_t width = va_arg(*m_args, int);
          if (width < 0) {
            m_flags |= kLeft;
            width = width == INT32_MIN ? 0x7FFFFFFF : -width;
          }
          m_width = width;
        } else {
          m_width = AddDigit(m_width, c);
        }
        break;
      case kDot: m_precision = 0; break;
      case kPrecision:
        if (c == '*') {
          m_precision = va_arg(*m_args, int);
          if (m_precision < 0) m_precision = -1;
        } else {
          m_precision = AddDigit(m_precision, c);
        }
        break;
      case kSize: break;
      case kType: Convert(c); break;
      case kStateCount: break;
    }
    state = next;
  }
  return static_cast<int32_t>(std::min<int64_t>(m_count, 0x7FFFFFFF));
}

bool Formatter::ReadSize(const char*& p) {
  switch (*p) {
    case 'h': m_flags |= kShort; return true;
    case 'l': m_flags |= kLongL; return true;
    case 'w': m_flags |= kWideW; return true;
    case 'I':
      if (p[1] == '6' && p[2] == '4') {
        m_flags |= kInt64;
        p += 2;
        return true;
      }
      if (p[1] == '3' && p[2] == '2') {
        m_flags &= ~(kInt64 | kIntPtr);
        p += 2;
        return true;
      }
      if (p[1] != 0 && strchr("diouxX", p[1]) != nullptr) {
        m_flags |= kIntPtr;
        return true;
      }
      return false;
    default: return true;  // F, N, L: accepted, no effect
  }
}

void Formatter::Convert(char type) {
  switch (type) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
      ConvertInteger(type);
      return;
    case 'e': case 'E': case 'f': case 'g': case 'G':
      ConvertReal();
      return;
    case 'c':
    case 'C': {
      int value = va_arg(*m_args, int);
      bool wide = type == 'c' ? (m_flags & (kLongL | kWideW)) != 0 : (m_flags & kShort) == 0;
      char byte = static_cast<char>(value);
      size_t length = 1;
      if (wide) {
        char converted[kWidePiece];
        char16_t unit = static_cast<char16_t>(value);
        length = static_cast<size_t>(
            ombrel::WideCharToMultiByte(0, 0, &unit, 1, converted, sizeof converted));
        if (length > 0) byte = converted[0];
      }
      Field("", 0, length, [&] { Emit(&byte, length); });
      return;
    }
    case 's':
    case 'S': {
      void* text = va_arg(*m_args, void*);
      bool wide = type == 's' ? (m_flags & (kLongL | kWideW)) != 0 : (m_flags & kShort) == 0;
      size_t limit = m_precision < 0 ? SIZE_MAX : static_cast<size_t>(m_precision);
      if (wide && text != nullptr) {
        ConvertWide(static_cast<const char16_t*>(text), limit, true);
      } else {
        const char* narrow = text ? static_cast<const char*>(text) : kNull;
        size_t length = 0;
        while (length < limit && narrow[length] != 0) ++length;
        ConvertNarrow(narrow, length);
      }
      return;
    }
    case 'Z': ConvertCounted(); return;
    case 'n': {
      void* target = va_arg(*m_args, void*);
      if (target == nullptr) return;
      if (m_flags & kShort)
        *static_cast<short*>(target) = static_cast<short>(m_count);
      else
        *static_cast<int*>(target) = static_cast<int>(std::min<int64_t>(m_count, 0x7FFFFFFF));
      return;
    }
    default: return;
  }
}

void Formatter::ConvertInteger(char type) {
  bool isSigned = type == 'd' || type == 'i';
  uint64_t magnitude = 0;
  bool negative = false;
  int32_t precision = m_precision;
  uint32_t flags = m_flags;
  if (type == 'p') {
    magnitude = reinterpret_cast<uintptr_t>(va_arg(*m_args, void*));
    precision = 2 * static_cast<int32_t>(sizeof(void*));
    flags &= ~(kAlternate | kZeroPad);
  } else if (flags & kInt64) {
    int64_t value = va_arg(*m_args, long long);
    negative = isSigned && value < 0;
    magnitude = static_cast<uint64_t>(value);
  } else if (flags & kIntPtr) {
    intptr_t value = va_arg(*m_args, intptr_t);
    negative = isSigned && value < 0;
    magnitude = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(value))
                         : static_cast<uint64_t>(static_cast<uintptr_t>(value));
  } else {
    int value = va_arg(*m_args, int);
    if (flags & kShort) {
      negative = isSigned && static_cast<int16_t>(value) < 0;
      magnitude = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(value)))
                           : static_cast<uint16_t>(value);
    } else {
      negative = isSigned && value < 0;
      magnitude = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(value))
                           : static_cast<uint32_t>(value);
    }
  }
  if (negative) magnitude = 0 - magnitude;
  if (precision >= 0)
    flags &= ~kZeroPad;  // the precision fixes the zeros
  else
    precision = 1;
  precision = std::min(precision, kMaxPrecision);

  // Digits from the least significant end, right-aligned in the buffer.
  char buffer[kMaxPrecision + 2];
  char* end = buffer + sizeof buffer;
  char* text = end;
  unsigned base = type == 'o' ? 8 : (type == 'x' || type == 'X' || type == 'p') ? 16 : 10;
  const char* digits = type == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
  for (uint64_t rest = magnitude; rest != 0; rest /= base) *--text = digits[rest % base];
  while (end - text < precision) *--text = '0';
  if (type == 'o' && (flags & kAlternate) && (text == end || *text != '0')) *--text = '0';

  const char* prefix = "";
  if (negative)
    prefix = "-";
  else if (isSigned && (flags & kPlus))
    prefix = "+";
  else if (isSigned && (flags & kSpace))
    prefix = " ";
  else if ((type == 'x' || type == 'X') && (flags & kAlternate) && magnitude != 0)
    prefix = type == 'x' ? "0x" : "0X";
  uint32_t saved = m_flags;
  m_flags = flags;
  size_t length = static_cast<size_t>(end - text);
  Field(prefix, strlen(prefix), length, [&] { Emit(text, length); });
  m_flags = saved;
}

void Formatter::ConvertReal() {
  double value = va_arg(*m_args, double);
  char text[ombrel::kPdfRealMaxText];
  bool negative = false;
  bool dot = (m_flags & kAlternate) && m_precision == 0;
  size_t length = static_cast<size_t>(ombrel::FormatPdfReal(value, dot, text, &negative));
  const char* prefix = negative ? "-" : (m_flags & kPlus) ? "+" : (m_flags & kSpace) ? " " : "";
  Field(prefix, strlen(prefix), length, [&] { Emit(text, length); });
}

void Formatter::ConvertNarrow(const char* text, size_t length) {
  Field("", 0, length, [&] { Emit(text, length); });
}

// Writes the units of `text` up to `limit`, the first one without a byte in
// the code page, or (with stopAtNul) the terminating 0. The text may sit at
// an odd address (a name from a flattened parameter list).
void Formatter::ConvertWide(const char16_t* text, size_t limit, bool stopAtNul) {
  uint8_t byte = 0;
  size_t length = 0;
  while (length < limit && !(stopAtNul && ombrel::LoadUnit(text, length) == 0) &&
         ombrel::EncodeWindows1252(ombrel::LoadUnit(text, length), &byte))
    ++length;
  Field("", 0, length, [&] {
    char piece[kWidePiece];
    for (size_t done = 0; done < length;) {
      size_t n = std::min(length - done, kWidePiece);
      for (size_t i = 0; i < n; ++i) {
        ombrel::EncodeWindows1252(ombrel::LoadUnit(text, done + i), &byte);
        piece[i] = static_cast<char>(byte);
      }
      Emit(piece, n);
      done += n;
    }
  });
}

void Formatter::ConvertCounted() {
  const ombrel::CountedString* counted = va_arg(*m_args, const ombrel::CountedString*);
  if (counted == nullptr || counted->Buffer == nullptr) {
    ConvertNarrow(kNull, sizeof kNull - 1);
  } else if (m_flags & kWideW) {
    ConvertWide(static_cast<const char16_t*>(counted->Buffer), counted->Length / 2, false);
  } else {
    ConvertNarrow(static_cast<const char*>(counted->Buffer), counted->Length);
  }
}

template <typename EmitText>
void Formatter::Field(const char* prefix, size_t k, size_t t, EmitText emit) {
  int64_t pad = static_cast<int64_t>(m_width) - static_cast<int64_t>(k) - static_cast<int64_t>(t);
  bool left = (m_flags & kLeft) != 0;
  bool zeros = !left && (m_flags & kZeroPad) != 0;
  if (!left && !zeros) Pad(' ', pad);
  Emit(prefix, k);
  if (zeros) Pad('0', pad);
  emit();
  if (left) Pad(' ', pad);
}

void Formatter::Emit(const char* text, size_t n) {
  m_count += static_cast<int64_t>(n);
  while (n > 0) {
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n, 0x7FFFFFFF));
    m_out->Write(reinterpret_cast<const unsigned char*>(text), piece);
    text += piece;
    n -= piece;
  }
}

void Formatter::Pad(char c, int64_t n) {
  if (n <= 0) return;
  m_count += n;
  m_out->Write(c, static_cast<uint32_t>(n));  // n fits: a width is below 2^31
}

}  // namespace

int32_t DBuffer::ds_format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int32_t produced = Formatter(this, &copy).Run(format);
  va_end(copy);
  return produced;
}

int32_t DBuffer::Writef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t produced = ds_format(format, args);
  va_end(args);
  return produced;
}

int32_t DBuffer::WritefV(const char* format, va_list args) { return ds_format(format, args); }

DSResult DBuffer::WritefLn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ds_format(format, args);
  va_end(args);
  return WR_newline();
}

DSResult DBuffer::WritefLnV(const char* format, va_list args) {
  ds_format(format, args);
  return WR_newline();
}
