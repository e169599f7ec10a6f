// The LZW codec's internal results. The exported functions return their
// numbers (Decompress, Compress, DecompNextCode, CompressNextChar); inside,
// the names are used.
#pragma once

#include <cstdint>

#include "ombrel/lzw.h"

namespace ombrel {
namespace lzw {

// One code decoded by the engine.
enum class CodeResult : int32_t {
  kNoCode = -1,  // no code could be read (or no tables)
  kString = 0,   // a string is ready, or Clear was read
  kEnd = 1,      // EOD
};

enum class DecodeStatus : int32_t {
  kNoOutputBuffer = -3,
  kNoInputBuffer = -2,
  kFailed = -1,  // no code could be read, or no tables
  kNeedInput = 1,
  kOutputFull = 2,
  kEnded = 3,            // EOD reached and everything delivered
  kEndedOutputFull = 5,  // EOD reached with the output full
};

enum class EncodeStatus : int32_t {
  kNoOutputBuffer = -3,
  kNoInputBuffer = -2,
  kFailed = -1,  // no tables
  kNeedInput = 1,
  kOutputFull = 2,
  kFinished = 6,             // everything delivered
  kFinishingOutputFull = 8,  // the output filled up while finishing
};

// CompressNextChar's results: a byte taken, or the input has ended and the
// last codes are made.
constexpr int32_t kCompressMore = 0;
constexpr int32_t kCompressEnded = 7;

}  // namespace lzw
}  // namespace ombrel
