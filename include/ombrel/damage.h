// Damage records: one structured report per place of damaged data that a
// decoder meets, for every codec of the library.
//
// A decoder that meets damaged or cut data and carries on (resynchronises,
// skips a code, keeps the rows it has) sends one DamageRecord through the
// damage sink a host installs with SetDamageSink. The record says which codec
// met it, how bad it is, where it is (a byte offset in the coded data, a row
// of the image, or a JBIG2 segment number) and why, in a short English phrase.
//
// A host that installs no damage sink sees nothing new: the library renders
// each record as one text message on the debug channel (SetDebugSink in
// ombrel/frame.h), as it always has, e.g. "damage: CCITT at byte 912: invalid
// code". With a damage sink installed the text still goes to the debug
// channel as well; the two sinks are independent.
//
// The sink is called on the thread that decodes, possibly from several
// threads at once (one per decoder running); it must be safe for that. The
// record and its strings live only for the call: copy what you keep. The
// sink must not call back into the decoder that reports.
//
// For decoder authors inside the library: call ombrel::ReportDamage with a
// record (src/frame/debug_output.h), never the sink directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/frame.h"

namespace ombrel {

// How much of the output a place of damage costs.
enum class DamageSeverity : int32_t {
  // The decoder went on past the damage (resynchronised, took a stand-in
  // for an invalid code); the output is complete in size, but may be wrong
  // near this place.
  kRecovered = 1,
  // The decoder stopped here or dropped a part (data cut short, a row or a
  // segment abandoned); the output from here on is missing or filled.
  kIncomplete = 2,
};

// What DamageRecord::position counts.
enum class DamagePlace : int32_t {
  kNone = 0,     // no position is known; position is 0
  kByte = 1,     // byte offset in the coded data the decoder was given (0 = its first byte)
  kRow = 2,      // image row, 0 = the first row decoded (the top row; BMP: the bottom stored row)
  kSegment = 3,  // JBIG2 segment number
};

// The codec names a record carries, one per decoder family. Compare them
// with strcmp; the pointers need not be these.
namespace damage_codec {
constexpr char kLzw[] = "LZW";
constexpr char kFlate[] = "Flate";
constexpr char kCcitt[] = "CCITT";
constexpr char kDct[] = "DCT";
constexpr char kJpx[] = "JPX";
constexpr char kJbig1[] = "JBIG1";
constexpr char kJbig2[] = "JBIG2";
constexpr char kBmp[] = "BMP";
constexpr char kPredictor[] = "Predictor";  // the PNG and TIFF predictors of Flate and LZW
constexpr char kPdfSecurity[] = "PDF security";  // AES data of encrypted objects, /Perms
}  // namespace damage_codec

// One place of damaged data. The layout is fixed: fields are only ever added
// at the end.
struct DamageRecord {
  const char* codec;        // one of damage_codec, never null
  DamageSeverity severity;  // what the damage cost
  DamagePlace place;        // what position counts
  uint64_t position;        // byte, row or segment number (0 with kNone)
  const char* reason;       // short phrase without a line end, never null
};

}  // namespace ombrel

// Receives each damage record; `user` is the pointer given to SetDamageSink.
typedef void (*DamageSink)(const ombrel::DamageRecord* record, void* user);

// Installs the damage sink (nullptr removes it). Takes effect for records
// reported after the call; safe to call while other threads decode.
OMBREL_API void SetDamageSink(DamageSink sink, void* user);

// Writes the record as the library's one-line text, without the debug
// channel's "damage: " prefix and without a line end ("CCITT at byte 912:
// invalid code", "BMP at row 17: ...", "JBIG2 in segment 4: ...", "Flate:
// ..." for kNone), cut to fit `size` and always terminated when size > 0.
// Returns the length the whole text needs, like snprintf.
OMBREL_API size_t FormatDamageRecord(const ombrel::DamageRecord* record, char* text, size_t size);
