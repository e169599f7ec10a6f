// Messages of the JBIG2 decoder: a severity tag and the text, written to the
// library's debug-output channel; damage in a segment also goes out as a
// damage record (ombrel/damage.h).
#pragma once

#include <cstdint>

#include "ombrel/damage.h"

class DJBig2Image;

namespace ombrel {
namespace jbig2 {

enum class Severity : int32_t { kDebug = 0, kInfo = 1, kWarning = 2, kFatal = 3 };

// Formats the message, puts the 9-character tag of its severity in front
// ("DEBUG:   ", "INFO:    ", "WARNING: ", "FATAL:   ") and hands it to the
// debug sink. Returns -1 for a fatal message, 0 otherwise.
int32_t Report(Severity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Damage in segment `segment`: one damage record whose reason is the
// formatted message, and the same message as a warning on the debug
// channel ("WARNING: " and the text, as Report writes it).
void ReportSegmentDamage(DamageSeverity severity, uint32_t segment, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Why the segment being decoded is damaged, noted where the damage is seen
// (deep in a procedure, which knows no segment) for the record DecodePage
// makes of the segment. The first note since ClearDamageNote stays; later
// ones are dropped, since they mostly follow from the first. One note per
// thread: a codec decodes on one thread at a time.
void NoteDamage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where an arithmetic region procedure stops on exhausted data (see
// ArithDecoder::Exhausted): rows from `row` on are cleared (white), and the
// damage is noted. Defined with the generic procedure.
void StopAtRow(DJBig2Image* image, uint32_t row);
void ClearDamageNote();
// The note, or an empty string.
const char* DamageNote();

}  // namespace jbig2
}  // namespace ombrel
