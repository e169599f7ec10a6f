// PDF real numbers: fixed notation with a short, truncated fraction.
//
// The integer part is clamped to what 16-bit PDF readers accept. The
// fraction is taken to six places and truncated, not rounded, then cut to
// three significant digits, where the leading zeros of a number below 1 do
// not count (0.000123 keeps its digits). Truncation works on the exact
// value of the double: the double nearest 0.3 lies just below it, so 0.3 is
// written as 0.299.
#include "buffer/pdf_real.h"

#include <cmath>
#include <cstdint>

namespace ombrel {

int FormatPdfReal(double value, bool alternateDot, char* text, bool* negative) {
  if (value > 32767.0) value = 32767.0;
  if (value < -32768.0) value = -32767.0;
  // NaN compares false with everything: it would pass every test above and
  // leave the integer conversion undefined.
  if (std::isnan(value) || std::fabs(value) < 1.52587890625e-5) value = 0.0;
  *negative = value < 0.0;
  if (*negative) value = -value;

  int32_t integer = static_cast<int32_t>(value);
  // The fraction (exact: value and its integer part are close) times 10^6,
  // truncated as an exact product would be. A rounded product can land on
  // the integer just above: 0.3 is slightly below 3/10, but the double
  // product is 300000 exactly; the error term tells.
  double part = value - integer;
  double product = part * 1000000.0;
  double truncated = std::trunc(product);
  if (truncated == product && std::fma(part, 1000000.0, -product) < 0.0) truncated -= 1.0;
  int32_t fraction = static_cast<int32_t>(truncated);

  int length = 0;
  char digits[12];
  int count = 0;
  uint32_t rest = static_cast<uint32_t>(integer);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) text[length++] = digits[--count];
  int dot = length;
  text[length++] = '.';

  char six[6];
  for (int i = 5; i >= 0; --i) {
    six[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  int keep = 3;
  if (integer == 0)
    for (int i = 0; i < 3 && six[i] == '0'; ++i) ++keep;
  for (int i = 0; i < keep; ++i) text[length++] = six[i];

  while (length > dot + 1 && text[length - 1] == '0') --length;
  if (length == dot + 1) --length;
  if (alternateDot && length == dot) text[length++] = '.';
  return length;
}

}  // namespace ombrel
