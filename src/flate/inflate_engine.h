// InflateEngine: the decoder behind every Flate stream function.
//
// It answers exactly as zlib's inflate() with a 15-bit window and zlib
// framing would: the same output bytes, the same result codes, the same
// input taken before it asks for more. Where the build has ISA-L, it
// decodes with isal_inflate, which is about twice as fast, and keeps zlib
// as the judge of every stream ISA-L does not finish cleanly:
//
//   kFast    ISA-L decodes the blocks one at a time; the engine reads the
//            zlib frame itself, checks every block header against
//            inflate()'s rules (flate/block_header.h) and keeps the input
//            of the current block, the output position, check value and
//            last 32 KiB of output where the block began.
//   kReplay  ISA-L failed, or stopped where zlib's answer could differ (a
//            header inflate() refuses or might, a stream that ends early,
//            a wrong check value). zlib starts raw at the beginning of the
//            current block with that window as its dictionary, throws away
//            what earlier output areas already hold, writes the current
//            area anew, goes on into the caller's input and reads the
//            check value as inflate() would.
//   kZlib    zlib alone from the first byte (ISA-L not built or not
//            chosen, or a header that zlib is left to judge at once).
//
// Valid prefixes decode to the same bytes in both decoders, so what was
// already delivered stands and zlib decides how the stream ends.
//
// The caller drives it like a z_stream: SetInput and SetOutput hand it
// buffers, Inflate(flush) runs it, AvailIn and AvailOut tell what is left.
// SetOutput always hands a new, empty area: what earlier areas hold counts
// as delivered.
#pragma once

#include <cstdint>

#include "frame/host.h"
#include "ombrel/flate.h"
#include "ombrel/flate_zip.h"

namespace ombrel {

class InflateEngine {
 public:
  // Uses ISA-L when the build has it and the process has not asked for zlib
  // (OmbrelSetInflateEngine, or OMBREL_INFLATE=zlib in the environment).
  InflateEngine();
  explicit InflateEngine(OmbrelInflateEngine choice);
  ~InflateEngine();
  InflateEngine(const InflateEngine&) = delete;
  InflateEngine& operator=(const InflateEngine&) = delete;

  void SetInput(const uint8_t* data, uint32_t size) {
    m_in = data;
    m_inSize = size;
  }
  void SetOutput(uint8_t* area, uint32_t size);
  // How much compressed input the caller means to give, if it knows: the
  // replay record is then taken in one piece (up to 64 MiB) instead of
  // grown.
  void ExpectInput(uint64_t size) { m_expected = size; }
  uint32_t AvailIn() const { return m_inSize; }
  uint32_t AvailOut() const { return m_outSize; }
  // True when the decoder cannot go on without more input. zlib needs input
  // exactly when its input is used up; ISA-L may have taken the last bytes
  // into its bit buffer while its output area filled, and then goes on
  // into the next area first.
  bool NeedsInput() const;

  // zlib's inflate(flush): Z_OK, Z_STREAM_END, or zlib's error.
  int32_t Inflate(int32_t flush);

  // What zlib alone would show after the same calls: the compressed bytes
  // it has taken (z_stream's total_in), and its message for the last
  // error (null when it has none). For a stream ISA-L finished these say
  // 0 and null.
  uint64_t TotalIn() const;
  const char* Message() const;

  // The decoder that serves the stream now.
  enum class Stage { kFast, kReplay, kZlib };
  Stage stage() const { return m_stage; }

 private:
  int32_t InflateFast(int32_t flush);
  int32_t InflateReplay(int32_t flush);
  int32_t ReadCheckValue(int32_t flush);
  int32_t InflateZlib(int32_t flush);
  // zlib from the first byte (kZlib), or raw from the start of the current
  // block (kReplay) once ISA-L has begun.
  void StartZlib();
  bool Record(uint32_t size);
  void TakeByte(uint8_t byte);
  // Runs ISA-L once on the current block: it stopped for input or output
  // space, the block ended, or zlib must decide.
  enum class BlockRun { kStopped, kEnded, kZlib };
  BlockRun RunBlock();
  bool StartNextBlock();
  // Where a block begins: the record keeps its input from there on, and
  // the output count, check value and window are noted.
  void SetCheckpoint();
  void KeepHistory(const uint8_t* bytes, uint32_t count);
  const uint8_t* CheckpointWindow() const;

  Stage m_stage = Stage::kZlib;
  DZip m_zip;  // kZlib

  // The caller's buffers, as they stand.
  const uint8_t* m_in = nullptr;
  uint32_t m_inSize = 0;
  uint8_t* m_out = nullptr;
  uint32_t m_outSize = 0;
  // The current output area, the bytes delivered in areas before it, and
  // all bytes made so far.
  uint8_t* m_area = nullptr;
  uint32_t m_areaSize = 0;
  uint64_t m_delivered = 0;
  uint64_t m_produced = 0;
  uint32_t m_adler = 1;  // of the bytes made so far

  // kFast. ISA-L decodes raw deflate data, every block marked as the last
  // so that ISA-L stops at its end, and starts on the next block with the
  // last 32 KiB of output as its history.
  enum class FastPhase { kZlibHeader, kBlocks, kTrailer };
  HostBlock m_fastState;  // ISA-L's state, the history, the saved window
  FastPhase m_phase = FastPhase::kZlibHeader;
  bool m_markPending = false;    // the next block's first bit is still to be set
  bool m_headerChecked = false;  // the current block's header passed
  bool m_lastBlock = false;      // the current block is truly the last
  uint64_t m_blockStart = 0;     // bit position of its header in the record
  uint32_t m_trailer = 0;        // the check value, as far as read
  int m_trailerBytes = 0;
  size_t m_historyFill = 0;
  bool m_stoppedOnFullArea = false;
  // The input from the start of the current block on, in order.
  HostBlock m_record;
  size_t m_recorded = 0;
  uint64_t m_dropped = 0;  // input bytes taken before the record's first
  uint64_t m_expected = 0;
  // Where the current block began.
  uint64_t m_checkpointOutput = 0;
  uint32_t m_checkpointAdler = 1;
  size_t m_windowStart = 0;   // in the history, while m_windowInHistory
  size_t m_windowLength = 0;
  bool m_windowInHistory = true;

  // kReplay: raw zlib over the record and then the caller's input (which
  // joins the record, so that the check value can be read back).
  z_stream m_raw;
  bool m_rawStarted = false;
  size_t m_replayed = 0;  // record bytes zlib has taken
  uint64_t m_skip = 0;    // output still to throw away (into the area)
  bool m_readingCheck = false;
  bool m_badCheck = false;
};

}  // namespace ombrel
