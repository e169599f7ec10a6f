// The PDF names of the filters, full and abbreviated.
#include <cctype>

#include "ombrel/decode.h"

namespace ombrel {

namespace {
struct FilterNames {
  Filter filter;
  const char* full;
  const char* abbreviation;  // as inline images spell it
};
constexpr FilterNames kFilterNames[] = {
    {Filter::kASCIIHex, "ASCIIHexDecode", "AHx"}, {Filter::kASCII85, "ASCII85Decode", "A85"},
    {Filter::kRunLength, "RunLengthDecode", "RL"}, {Filter::kLZW, "LZWDecode", "LZW"},
    {Filter::kFlate, "FlateDecode", "Fl"},         {Filter::kCCITTFax, "CCITTFaxDecode", "CCF"},
    {Filter::kDCT, "DCTDecode", "DCT"},            {Filter::kJPX, "JPXDecode", nullptr},
    {Filter::kJBIG2, "JBIG2Decode", nullptr},
};

bool SameIgnoringCase(std::string_view a, const char* b) {
  if (!b) return false;
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}
}  // namespace

bool ParseFilter(std::string_view pdfName, Filter* out) {
  // A name as it stands in the file, with its slash, is taken too.
  if (!pdfName.empty() && pdfName.front() == '/') pdfName.remove_prefix(1);
  for (const FilterNames& names : kFilterNames) {
    if (SameIgnoringCase(pdfName, names.full) || SameIgnoringCase(pdfName, names.abbreviation)) {
      if (out) *out = names.filter;
      return true;
    }
  }
  return false;
}

const char* FilterName(Filter filter) {
  for (const FilterNames& names : kFilterNames)
    if (names.filter == filter) return names.full;
  return "unknown";
}

}  // namespace ombrel
