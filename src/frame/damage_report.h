// How a decoder reports a place of damaged data: one DamageRecord
// (ombrel/damage.h) to the host's damage sink, and its text to the debug
// channel.
#pragma once

#include <cstdint>

#include "ombrel/damage.h"

namespace ombrel {

// Sends `record` to the damage sink, if one is installed, and the text
// "damage: " + FormatDamageRecord(record) to the debug channel.
void ReportDamage(const DamageRecord& record);
// The same, but `debugText` goes to the debug channel instead of the
// record's own text (a codec whose messages hosts already read keeps them
// unchanged); nullptr sends nothing to the debug channel.
void ReportDamage(const DamageRecord& record, const char* debugText);

// Records reported on the calling thread since it started. A caller that
// wants the damage of one call on its thread takes the difference around
// the call; other threads decoding at the same time do not change it.
uint64_t DamageReportsOnThisThread();

// Short forms for the usual places.
inline void ReportDamageAtByte(const char* codec, DamageSeverity severity, uint64_t byte,
                               const char* reason) {
  ReportDamage(DamageRecord{codec, severity, DamagePlace::kByte, byte, reason});
}
inline void ReportDamageAtRow(const char* codec, DamageSeverity severity, uint64_t row,
                              const char* reason) {
  ReportDamage(DamageRecord{codec, severity, DamagePlace::kRow, row, reason});
}

}  // namespace ombrel
