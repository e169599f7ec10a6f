// The formatter behind Writef: conversions, padding, sizes, wide text and
// PDF real numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "buffer_test_util.h"
#include "ombrel/buffer.h"

using buffer_test::Contents;

namespace {

// Formats through a memory buffer; the result must count what was written.
std::string Format(const char* format, ...) {
  DMemBuffer buffer(64);
  va_list args;
  va_start(args, format);
  int32_t produced = buffer.WritefV(format, args);
  va_end(args);
  std::string text = Contents(buffer);
  // EXPECT is used because gtest's ASSERT macros need a function that returns void. The comparison
  // runs on each call, so the tests below check the returned count along with the text.
  EXPECT_EQ(produced, static_cast<int32_t>(text.size())) << format;
  return text;
}

// Renders the arguments with the C library's vsnprintf. Callers pass the C spelling of a size,
// such as ll where Format takes I64, and text beyond 1023 characters would be cut.
std::string Oracle(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

TEST(DBufferFormat, IntegersAgreeWithTheCLibrary) {
  const char* flags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "# ", "+ ", "#0", "-+#"};
  const char* widths[] = {"", "1", "8", "15"};
  const char* precisions[] = {"", ".", ".0", ".3", ".12"};
  const char* sizes[] = {"", "h"};  // l: the C library would read a long
  const char types[] = "diuoxX";
  // With h the value is narrowed to 16 bits: under %hd, 0x8000 prints as -32768 and 70000 as 4464.
  // Zero is here for precision 0, where %.0d writes no digit.
  const int values[] = {0, 1, -1, 7, 255, 0x8000, 70000, INT_MIN, INT_MAX, 123456789};
  for (const char* flag : flags)
    for (const char* width : widths)
      for (const char* precision : precisions)
        for (const char* size : sizes)
          for (const char* type = types; *type; ++type) {
            std::string format = std::string("[%") + flag + width + precision + size + *type + "]";
            // ASSERT leaves the test at the first mismatch; otherwise one wrong flag could be
            // reported for thousands of the 28800 combinations.
            for (int value : values)
              ASSERT_EQ(Format(format.c_str(), value), Oracle(format.c_str(), value))
                  << format << " " << value;
          }
  // 64-bit arguments with I64, pointer-sized ones with I.
  const long long wide[] = {0, -1, LLONG_MIN, LLONG_MAX, 0x123456789ALL};
  for (long long value : wide) {
    EXPECT_EQ(Format("%I64d|%-+25I64i|%I64u|%#I64x|%020I64X|%I64o", value, value, value, value,
                     value, value),
              Oracle("%lld|%-+25lli|%llu|%#llx|%020llX|%llo", value, value, value, value, value,
                     value));
    // The C library gets the full 64-bit value, so the two sides agree for 0x123456789A only where
    // intptr_t has 64 bits.
    EXPECT_EQ(Format("%Id %Ix", static_cast<intptr_t>(value), static_cast<intptr_t>(value)),
              Oracle("%lld %llx", value, value));
  }
  // I32, F, N and L change nothing; l means 32 bits.
  EXPECT_EQ(Format("%I32d %Fd %Nx %Lu %ld", -5, 6, 255, 7u, 8), "-5 6 ff 7 8");
  // Width and precision from the arguments; a negative width left-adjusts,
  // a negative precision counts as absent.
  EXPECT_EQ(Format("[%*d][%*d][%.*d][%0*.*d][%0.*d]", 5, 42, -5, 42, 4, 42, 6, -1, 3, -3, 9),
            Oracle("[%*d][%*d][%.*d][%0*.*d][%0.*d]", 5, 42, -5, 42, 4, 42, 6, -1, 3, -3, 9));
  // The digits stop at 512.
  EXPECT_EQ(Format("%.600d", 1), std::string(511, '0') + "1");
}

TEST(DBufferFormat, Examples) {
  EXPECT_EQ(Format("%+d", 5), "+5");
  // A precision switches off zero padding for integers: three digits, then blanks up to the width
  // of 8.
  EXPECT_EQ(Format("%08.3d", 7), "     007");
  EXPECT_EQ(Format("%-4s|", "ab"), "ab  |");
  // Real numbers leave the C library's rules here: it would print " 1.50", while this formatter
  // drops the trailing zero and pads to 5.
  EXPECT_EQ(Format("%5.2f", 1.5), "  1.5");
  EXPECT_EQ(Format(""), "");
  EXPECT_EQ(Format("no conversions"), "no conversions");
  char pointer[40];
  // Pointers are expected as 16 upper-case digits without "0x", which presumes 8-byte pointers;
  // the null case below derives its length from sizeof.
  snprintf(pointer, sizeof pointer, "%016llX",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&pointer)));
  EXPECT_EQ(Format("%p", static_cast<void*>(&pointer)), pointer);
  EXPECT_EQ(Format("%p", nullptr), std::string(2 * sizeof(void*), '0'));
}

// A conversion is read in the order flags, width, precision, size, type. The first character that
// does not fit ends it and is written as text, and the rest follows literally: in "%5-d" the "-"
// comes after the width, so "-d" is written without padding.
TEST(DBufferFormat, CharactersThatEndAConversionAreWritten) {
  struct Case {
    const char* format;
    const char* out;
  } cases[] = {
      {"%%", "%"},       {"100%%", "100%"}, {"50%", "50"},     {"%y", "y"},
      {"%5%", "%"},      {"%-5%", "%"},     {"%Iz", "Iz"},     {"%I6x", "I6x"},
      {"%.5*d", "*d"},   {"%5*d", "*d"},    {"%5-d", "-d"},    {"%.2.3d", ".3d"},
      {"%hz", "z"},      {"%l", ""},        {"a%.b", "ab"},    {"%#-5 d", " d"},
  };
  // None of these formats may consume an argument; if one did, a 1, 2 or 3 would show up in the
  // text.
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, 1, 2, 3), c.out) << c.format;
}

TEST(DBufferFormat, NarrowStringsAndCharacters) {
  const char* formats[] = {"[%s]", "[%10s]", "[%-10s]", "[%.2s]", "[%8.3s]", "[%-8.0s]",
                           "[%c]", "[%5c]", "[%-3c]"};
  for (const char* format : formats) {
    // The type letter stands just before the closing bracket. It decides whether an int or a
    // pointer is passed, which a variadic call cannot check.
    if (format[strlen(format) - 2] == 'c')
      EXPECT_EQ(Format(format, 'q'), Oracle(format, 'q')) << format;
    else
      EXPECT_EQ(Format(format, "hello"), Oracle(format, "hello")) << format;
  }
  // The replacement text for a null pointer obeys the precision like any string, hence "(nu". The
  // h turns S, otherwise wide, into a narrow string.
  EXPECT_EQ(Format("[%s][%.3s][%hS]", static_cast<char*>(nullptr), static_cast<char*>(nullptr),
                   "narrow"),
            "[(null)][(nu][narrow]");
  // The precision bounds the bytes read: no terminator is needed.
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(Format("%.3s", unterminated), "abc");
  // The int argument is reduced to its low byte: 0x141 becomes 0x41, "A".
  EXPECT_EQ(Format("%c%hc%hC", 0x141, 'x', 'y'), "Axy");
}

TEST(DBufferFormat, WideTextInTheAnsiCodePage) {
  const char16_t* text = u"A\u00E9\u20AC\u0178z";
  // The five characters become one byte each, so width 6 adds a single blank. Precision 2 keeps
  // two characters and leaves four blanks.
  EXPECT_EQ(Format("%ls|%ws|%S|%6S|%-6.2S|", text, text, text, text, text),
            "A\xE9\x80\x9Fz|A\xE9\x80\x9Fz|A\xE9\x80\x9Fz| A\xE9\x80\x9Fz|A\xE9    |");
  // A string ends at its first character without a byte.
  EXPECT_EQ(Format("[%ls]", u"ab\u4E00cd"), "[ab]");
  EXPECT_EQ(Format("[%ls]", static_cast<char16_t*>(nullptr)), "[(null)]");
  // Single characters: no byte, no text (the padding stays).
  EXPECT_EQ(Format("[%C][%lc][%wc][%3C][%C]", u'\u00E9', u'\u2122', u'a', u'\u4E00', u'\u0081'),
            "[\xE9][\x99][a][   ][\x81]");
}

TEST(DBufferFormat, CountedStrings) {
  char narrow[] = "counted text";
  // The first field limits the text: 7 of the 12 characters are written, and no terminator is
  // looked for.
  ombrel::CountedString a = {7, 12, narrow};
  char16_t wideText[] = u"wide\u00FCtext";
  // The length counts bytes, also for wide text: 10 bytes are five UTF-16 units, "wide" and the
  // u-umlaut.
  ombrel::CountedString w = {10, 20, wideText};
  // A null text pointer gives "(null)" although the length says 5, just as a null structure
  // pointer does.
  ombrel::CountedString empty = {5, 5, nullptr};
  EXPECT_EQ(Format("[%Z][%wZ][%Z][%8Z][%Z]", &a, &w, &empty, &a,
                   static_cast<ombrel::CountedString*>(nullptr)),
            "[counted][wide\xFC][(null)][ counted][(null)]");
}

TEST(DBufferFormat, CountSoFar) {
  int count = -1;
  short small = -1;
  int late = -1;
  // The count includes padding: 2 after "ab", then 2 for "cd" and 5 for the padded 7 make 9, and
  // "xyz" makes 12. The h matters, since the target is a short and a full int would overrun it.
  EXPECT_EQ(Format("ab%ncd%5d%hn%s%n", &count, 7, &small, "xyz", &late), "abcd    7xyz");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(small, 9);
  EXPECT_EQ(late, 12);
  // A null target is skipped, and the text after it is still written.
  EXPECT_EQ(Format("%n|", static_cast<int*>(nullptr)), "|");
}

// Values outside -32768 to 32767 become 32767 with their sign, and NaN becomes 0. Digits are cut,
// not rounded: the double nearest to 0.3 lies just below it and gives 0.299. Small values keep
// more places, yet 0.00001 is already 0 while 1/65536 still gives 0.000015. A result of zero has
// no minus sign.
TEST(DBufferFormat, PdfRealNumbers) {
  struct Case {
    double value;
    const char* out;
  } cases[] = {
      {1.5, "1.5"},          {2.0, "2"},          {-0.25, "-0.25"},      {0.1, "0.1"},
      {1.0005, "1"},         {100000.0, "32767"}, {0.00001, "0"},        {0.000123, "0.000123"},
      {0.3, "0.299"},        {-40000.0, "-32767"}, {-32768.0, "-32768"}, {-32767.5, "-32767.5"},
      {32767.0, "32767"},    {32766.9999, "32766.999"}, {0.123456, "0.123"}, {12.345678, "12.345"},
      {0.0123, "0.0123"},    {0.00002, "0.00002"}, {1.52587890625e-5, "0.000015"},
      {-1e-6, "0"},          {0.0, "0"},          {-0.0, "0"},           {1e300, "32767"},
      {-1e300, "-32767"},    {1.0 / 0.0, "32767"}, {-1.0 / 0.0, "-32767"}, {0.0 / 0.0, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format("%f", c.value), c.out) << c.value;
    // Every real type writes the same, whatever the precision.
    EXPECT_EQ(Format("%.9e%E%g%.1G", c.value, c.value, c.value, c.value),
              std::string(c.out) + c.out + c.out + c.out)
        << c.value;
  }
  // Unlike with integers, a precision does not stop zero padding here, and the zeros go after the
  // sign. The # keeps a bare point only together with precision 0, and "-" overrides "0".
  struct Padded {
    const char* format;
    double value;
    const char* out;
  } padded[] = {
      {"%+f", 1.5, "+1.5"},       {"% f", 2.0, " 2"},        {"%08.2f", -1.5, "-00001.5"},
      {"%-6f|", 1.5, "1.5   |"},  {"%#.0f", 2.0, "2."},      {"%#.0f", 2.5, "2.5"},
      {"%#f", 2.0, "2"},          {"%#.1f", 2.0, "2"},       {"%+08f", 0.00001, "+0000000"},
      {"%-08f|", -3.0, "-3      |"}, {"%Lf", 1.25, "1.25"},
  };
  for (const Padded& p : padded) EXPECT_EQ(Format(p.format, p.value), p.out) << p.format;
}

TEST(DBufferFormat, WritefVariants) {
  DMemBuffer buffer(16);
  EXPECT_EQ(buffer.Writef("%d-%s", 12, "ab"), 5);
  // WritefLn returns a result code, 0 for success, where Writef returns the number of bytes
  // produced.
  EXPECT_EQ(buffer.WritefLn("[%x]", 255), 0);
  EXPECT_EQ(buffer.Writef(nullptr), 0);
  EXPECT_EQ(Contents(buffer), "12-ab[ff]\n");
  // The result counts what was produced, even when the stream refuses it.
  ombrel_test::FailingStream failing(ombrel_test::Bytes(), ombrel_test::FailingStream::kWrite, 1);
  DBuffer refused(&failing, 0);
  EXPECT_EQ(refused.Writef("%5d", 1), 5);
}

}  // namespace
