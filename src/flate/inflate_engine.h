// InflateEngine: the decoder behind every Flate stream function.
//
// It answers exactly as zlib's inflate() with a 15-bit window and zlib
// framing would: the same output bytes, the same result codes, the same
// input taken before it asks for more. Where the build has ISA-L, it
// decodes with isal_inflate, which is about twice as fast, and keeps zlib
// as the judge of every stream ISA-L does not finish cleanly:
//
//   kFast    ISA-L decodes; every byte it takes is kept in a replay record.
//   kReplay  ISA-L failed (or stopped where zlib's answer could differ: a
//            stream that ends early, a wrong checksum, a preset dictionary,
//            a header zlib refuses). zlib runs over the record from the
//            first byte, throws away what was delivered in earlier output
//            areas, rewrites the current area, and goes on into the
//            caller's input.
//   kZlib    zlib alone, on the caller's buffers.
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

  // The decoder that serves the stream now.
  enum class Stage { kFast, kReplay, kZlib };
  Stage stage() const { return m_stage; }

 private:
  int32_t InflateFast(int32_t flush);
  int32_t InflateReplay(int32_t flush);
  int32_t InflateZlib(int32_t flush);
  // Starts zlib over the record (kReplay), or over the caller's buffers
  // when the record is empty (kZlib).
  void StartZlib();
  bool Record(uint32_t size);
  void TakeByte(uint8_t byte);
  // Runs ISA-L once on the current block: it stopped for input or output
  // space, the block ended, or zlib must decide.
  enum class BlockRun { kStopped, kEnded, kZlib };
  BlockRun RunBlock();
  bool StartNextBlock();
  void KeepHistory(const uint8_t* bytes, uint32_t count);

  Stage m_stage = Stage::kZlib;
  DZip m_zip;

  // The caller's buffers, as they stand.
  const uint8_t* m_in = nullptr;
  uint32_t m_inSize = 0;
  uint8_t* m_out = nullptr;
  uint32_t m_outSize = 0;
  // The current output area and the bytes delivered in areas before it.
  uint8_t* m_area = nullptr;
  uint32_t m_areaSize = 0;
  uint64_t m_delivered = 0;

  // kFast. ISA-L decodes raw deflate data one block per call: the engine
  // reads the zlib header and trailer itself, marks every block as the last
  // so that ISA-L stops at its end, checks the block's header against
  // inflate()'s rules (flate/block_header.h), and starts ISA-L on the next
  // block with the last 32 KiB of output as its history.
  enum class FastPhase { kZlibHeader, kBlocks, kTrailer };
  HostBlock m_fastState;  // ISA-L's state, then the history
  FastPhase m_phase = FastPhase::kZlibHeader;
  bool m_markPending = false;   // the next block's first bit is still to be set
  bool m_headerChecked = false;  // the current block's header passed
  bool m_lastBlock = false;     // the current block is truly the last
  uint64_t m_blockStart = 0;    // bit position of its header in the record
  uint32_t m_adler = 1;         // of the output so far
  uint32_t m_trailer = 0;
  int m_trailerBytes = 0;
  size_t m_historyFill = 0;
  bool m_stoppedOnFullArea = false;
  // Every input byte taken, in order.
  HostBlock m_record;
  size_t m_recorded = 0;
  uint64_t m_expected = 0;

  // kReplay: record bytes zlib has taken, output bytes still to throw away
  // (thrown into the current area, which zlib then writes over).
  size_t m_replayed = 0;
  uint64_t m_skip = 0;
};

}  // namespace ombrel
