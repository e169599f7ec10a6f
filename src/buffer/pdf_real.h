// PDF real numbers as the output buffer's formatter writes them.
#pragma once

#include <cstdint>

namespace ombrel {

// Longest text FormatPdfReal produces: "32767." and six digits.
constexpr int kPdfRealMaxText = 16;

// Writes the digits of `value` as a PDF real number into `text` (no sign;
// *negative tells whether a "-" belongs in front) and returns their count.
// Values are held to -32767..32767 (-32768 itself stays), magnitudes below
// 2^-16 and NaN become 0, and at most three significant fraction digits are
// kept, truncated. `alternateDot` adds a "." to a number without fraction.
int FormatPdfReal(double value, bool alternateDot, char* text, bool* negative);

}  // namespace ombrel
