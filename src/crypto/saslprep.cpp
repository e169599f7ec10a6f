// SaslPrep: the SASLprep profile of stringprep (RFC 4013 over RFC 3454),
// through libidn's stringprep with its "SASLprep" profile, which carries the
// profile's tables (B.1 and C.1.2 mapping, NFKC of Unicode 3.2, the
// prohibited and bidirectional tables).
//
// The text is checked to be UTF-8 here first, so that libidn only ever sees
// well-formed input. Working copies are wiped: the strings are passwords.
#include <stringprep.h>

#include <cstdlib>
#include <cstring>

#include "crypto/wipe.h"
#include "ombrel/pdf_encryption.h"

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no NUL (stringprep takes terminated strings).
bool IsUtf8(const std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t k = 0; k < n;) {
    const unsigned c = p[k];
    if (c == 0) return false;
    if (c < 0x80) {
      ++k;
      continue;
    }
    size_t extra;
    unsigned value, minimum;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, value = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, value = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, value = c & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (n - k <= extra) return false;
    for (size_t j = 1; j <= extra; ++j) {
      if ((p[k + j] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[k + j] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    k += extra + 1;
  }
  return true;
}

}  // namespace

namespace ombrel {
namespace pdf {

bool SaslPrep(const std::string& text, bool storedString, std::string* prepared,
              std::string* reason) {
  if (!IsUtf8(text)) {
    *reason = "the text is not UTF-8";
    return false;
  }
  char* out = nullptr;
  const int result =
      stringprep_profile(text.c_str(), &out, "SASLprep",
                         storedString ? STRINGPREP_NO_UNASSIGNED : static_cast<Stringprep_profile_flags>(0));
  if (result != STRINGPREP_OK || out == nullptr) {
    if (out) free(out);
    switch (result) {
      case STRINGPREP_CONTAINS_UNASSIGNED:
        *reason = "the text holds a code point that Unicode 3.2 does not assign";
        break;
      case STRINGPREP_CONTAINS_PROHIBITED:
        *reason = "the text holds a character that SASLprep prohibits";
        break;
      case STRINGPREP_BIDI_BOTH_L_AND_RAL:
      case STRINGPREP_BIDI_LEADTRAIL_NOT_RAL:
      case STRINGPREP_BIDI_CONTAINS_PROHIBITED:
        *reason = "the text breaks SASLprep's rule for right-to-left characters";
        break;
      default:
        *reason = "SASLprep failed";
        break;
    }
    return false;
  }
  const size_t length = strlen(out);
  prepared->assign(out, length);
  WipeSecret(out, length);
  free(out);
  return true;
}

}  // namespace pdf
}  // namespace ombrel
