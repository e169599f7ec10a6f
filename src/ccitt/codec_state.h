// The private side of DSCCITTCodec: the named row steps, encoder states and
// internal statuses behind its numbered fields and results, and the working
// parts (run lists, the fast path's changing elements, this port's
// bookkeeping) that live behind the codec's m_work pointer.
#pragma once

#include <cstdint>

#include "ccitt/run_list.h"
#include "ombrel/ccitt.h"

namespace ombrel {

// Where the row decoder stands inside a row (the row step field).
enum class RowStep : uint32_t {
  kCode = 0,         // at the start of a code
  kMakeUp = 1,       // a make-up code was read; its terminating code follows
  kRowFull = 3,      // the row's pixels are covered: close its list
  kInvalidCode = 4,  // an invalid code: drop its bits
  // A code reached (2 for a run code, 5 for a mode code) is handled in the
  // same step, so the field never holds those two values.
};

// Where the encoder stands (the encoder state field).
enum class EncoderState : uint32_t {
  kMeasure = 0,                // measure the row's runs from the input
  kCode1D = 1,                 // write a one-dimensional row
  kMode = 2,                   // choose the next mode (pass handled here)
  kVerticalOrHorizontal = 3,
  kHorizontalSetUp = 4,        // after the mode code, set up the run pair
  kHorizontalRuns = 5,         // write the run pair
  kRowHeader = 6,              // fill bits, EOL and tag bit before a row
  kRowStart = 8,               // set up the lists and the row header
  kRowEnd = 9,                 // align, count the row, decide what follows
  kEndOfBlock = 10,            // write the end-of-block EOLs
  kFinished = 11,
  kOutOfMemory = 12,           // sticky: memory ran out; nothing more is coded
};

// Results of the codec's steps. Decode and Encode return their numbers
// (DecodeResult, EncodeResult); out of memory has none of its own there.
enum class CodecStatus : uint32_t {
  kDone = 0,        // go on; from Decode: a row is complete (row by row); from Encode: all coded
  kNeedInput = 1,   // the input buffer is used up
  kOutputFull = 2,  // the output buffer is full
  kEndOfData = 3,   // RTC or EOFB was read
  kOutOfMemory = 4, // sticky: memory ran out
};

// Out of memory stops the caller's loop: Decode reports it as the end of
// the data, Encode as finished; OutOfMemory() tells the two apart.
inline uint32_t DecodeResult(CodecStatus status) {
  return status == CodecStatus::kOutOfMemory ? 3 : static_cast<uint32_t>(status);
}
inline uint32_t EncodeResult(CodecStatus status) {
  return status == CodecStatus::kOutOfMemory ? 0 : static_cast<uint32_t>(status);
}

struct CcittWork : morvane::HostAllocated {
  RunList listA{121};          // the first current list, reserved when the codec is built
  RunList listB{125};
  RunList refChanges{125};     // changing elements of the reference row (FastModeCodes)
  bool refChangesValid = false;
  uint32_t headerZeros = 0;    // row header still to write: fill zeros ...
  uint32_t headerBits = 0;     // ... then this many bits of headerValue
  uint32_t headerValue = 0;
  uint32_t inputSkipDue = 0;   // input row padding still to skip
  uint32_t outputBefore = 0;   // coded bytes in earlier output buffers
  uint32_t groupRows = 1;      // K > 0: every this many rows one is coded one-dimensionally
  bool encoding = false;       // Encode has run since PreEncode
  bool outOfMemory = false;
  uint32_t damage = 0;         // places of damaged data since PreDecode
  uint64_t lastDamageByte = 0; // coded-stream byte of the last one
  bool resyncAtEol = false;    // a damaged row was abandoned: the next row starts after an EOL
  bool eolDue = false;         // fEOL: a row is done, an EOL must come next
  bool eolsSeen = false;       // the data have shown an EOL since PreDecode
  bool rowEndedAtEol = false;  // the row just closed was closed by an EOL read inside it
};

}  // namespace ombrel

inline void DSCCITTCodec::Append(uint32_t run) {
  if (!m_current->Append(run)) m_work->outOfMemory = true;
}

inline uint32_t DSCCITTCodec::GetNextPos(uint32_t position, const ombrel::RunList* list,
                                         uint32_t index) const {
  return index < list->Size() ? (*list)[index] + position : m_columns;
}
