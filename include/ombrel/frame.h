// The library frame: export macro, result codes and their helpers.
#pragma once

#include <cstdint>

#include "morvane/morvane.h"

#define OMBREL_API __attribute__((visibility("default")))

namespace ombrel {

// Codes the library makes itself (facility 5, "Codecs", unless noted).
constexpr DSResult kNoMemory = DSCode(0x820503E8);         // scratch or output block
constexpr DSResult kNoMemoryF4 = DSCode(0x820403E8);       // the same under facility 4
constexpr DSResult kCodecFailed = DSCode(0x82050017);      // codec rejected the data
constexpr DSResult kCodecWarning = DSCode(0x42050017);     // ... after some output
constexpr DSResult kCodecFailedF4 = DSCode(0x82040017);    // facility 4 codec failure
// Facility 4 warning: the data were damaged; the decoder resynchronised or
// skipped codes and wrote what it could decode.
constexpr DSResult kDamagedDataF4 = DSCode(0x42040017);
constexpr DSResult kBadArgument = DSCode(0x82050001);
constexpr DSResult kNoDirectAccess = DSCode(0x82050009);
constexpr DSResult kNotSupported = DSCode(0x820504B0);
constexpr DSResult kNoImage = DSCode(0x82050002);          // header unreadable / no image
constexpr DSResult kUnsupportedParameters = DSCode(0x82050003);
constexpr DSResult kNoSuchPage = DSCode(0x82050004);
constexpr DSResult kDecoderFailed = DSCode(0x82050005);
constexpr DSResult kConversionFailed = DSCode(0x82050013);
constexpr DSResult kImageTooLarge = DSCode(0x820503EA);
constexpr DSResult kImageSuccess = DSCode(0x02050000);
// The host's end-of-data code, recognised by value.
constexpr DSResult kEndOfData = DS_E_END_OF_DATA;

constexpr int32_t kCodecsFacility = 5;
constexpr int32_t kAllocationTag = 255;

// Success is 0 or a code 0x02FFNNNN (the image codecs answer 0x02050000);
// a warning 0x42FFNNNN means output was written but is partial or damaged;
// a failure is negative (0x82FFNNNN).
constexpr bool IsFailure(DSResult code) { return code < 0; }
constexpr bool IsWarning(DSResult code) { return (static_cast<uint32_t>(code) >> 24) == 0x42; }

// Plain words for the codes above and for the host stream codes that pass
// through the library, for callers that show a result to a person.
struct ResultText {
  DSResult code;
  const char* text;
};
constexpr ResultText kResultTexts[] = {
    {kNoMemory, "out of memory"},
    {kNoMemoryF4, "out of memory"},
    {kCodecFailed, "the data are damaged or the codec failed"},
    {kCodecWarning, "the data are damaged after some output (the output is partial)"},
    {kCodecFailedF4, "the data are damaged or the codec failed"},
    {kDamagedDataF4, "the data are damaged; what could be decoded was written"},
    {kBadArgument, "an argument is not acceptable"},
    {kNoDirectAccess, "the stream offers no direct access"},
    {kNotSupported, "operation not supported"},
    {kNoImage, "the image header could not be read, or there is no image"},
    {kUnsupportedParameters, "unsupported parameters"},
    {kNoSuchPage, "the requested page does not exist"},
    {kDecoderFailed, "the codec library failed while decoding"},
    {kConversionFailed, "out of memory or colour conversion failure"},
    {kImageTooLarge, "the image is too large"},
    {kImageSuccess, "success"},
    {DS_E_END_OF_DATA, "the input ended too early"},
    {DS_E_IO, "a read or write failed"},
    {DS_E_SEEK, "position out of range"},
    {DS_E_NOT_SUPPORTED, "the stream cannot do this"},
    {DS_E_NO_MEMORY, "out of memory in the stream"},
    {DS_E_CLOSED, "the stream is not open"},
};
// The text for `code`: from the table, else by kind (0 is success).
constexpr const char* DescribeResult(DSResult code) {
  for (const ResultText& entry : kResultTexts)
    if (entry.code == code) return entry.text;
  if (code == 0) return "success";
  if (IsFailure(code)) return "the operation failed";
  return IsWarning(code) ? "the operation ended early (the output is partial)" : "success";
}

}  // namespace ombrel

// The debug-output channel. Diagnostic text of the library goes to the
// sink; each call carries one message without a line end. A decoder that
// meets damaged data sends one message per place that begins with
// kDamagePrefix; a caller that wants to count or sort damage installs the
// damage sink of ombrel/damage.h instead, which gets the same places as
// structured records. Without a sink, or after SetDebugSink(nullptr,
// nullptr), text goes to standard error when OMBREL_DEBUG=1 and nowhere
// otherwise. The sink may be called from any thread that decodes.
typedef void (*DebugSink)(const char* text, void* user);
namespace ombrel {
constexpr char kDamagePrefix[] = "damage: ";
}  // namespace ombrel
OMBREL_API void SetDebugSink(DebugSink sink, void* user);
