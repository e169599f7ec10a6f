// InflateEngine: ISA-L's inflate with zlib as the judge (see the header),
// and the process-wide choice of decoder.
#include "flate/inflate_engine.h"

#include "flate/block_header.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#if OMBREL_HAVE_ISAL
#include <isa-l.h>
#endif

namespace {

std::atomic<int32_t> g_choice{static_cast<int32_t>(OmbrelInflateEngine::kDefault)};

#if OMBREL_HAVE_ISAL
bool EnvironmentAsksForZlib() {
  static const bool asks = [] {
    const char* value = std::getenv("OMBREL_INFLATE");
    return value != nullptr && std::strcmp(value, "zlib") == 0;
  }();
  return asks;
}

// The two header bytes pass every check inflate() makes with a 15-bit
// window (check bits, method, window size) and ask for no preset
// dictionary. Any other header goes to zlib, which gives its own answer.
bool ZlibTakesHeader(const uint8_t* header) {
  const unsigned method = header[0], flags = header[1];
  return (method * 256 + flags) % 31 == 0 && (method & 0x0f) == Z_DEFLATED &&
         (method >> 4) + 8 <= 15 && (flags & 0x20) == 0;
}

// How far a decoder moved a pointer, never outside the buffer it was given.
uint32_t Moved(const uint8_t* from, const uint8_t* to, uint32_t size) {
  if (to <= from) return 0;
  return static_cast<uint32_t>(std::min<uintptr_t>(static_cast<uintptr_t>(to - from), size));
}

constexpr size_t kFirstRecord = 65536;
// The record holds one block's input; a stream of one large block grows it.
constexpr uint64_t kLargestFirstRecord = uint64_t{1} << 20;
constexpr size_t kWindow = 32768;
// ISA-L's state, the output history (room for the window and more) and the
// window where the current block began, once the history has moved on.
constexpr size_t kHistoryOffset = (sizeof(inflate_state) + 63) & ~size_t{63};
constexpr size_t kHistorySize = 2 * kWindow + 16384;
constexpr size_t kSavedWindowOffset = kHistoryOffset + kHistorySize;
constexpr size_t kFastBlockSize = kSavedWindowOffset + kWindow;
#endif

}  // namespace

void OmbrelSetInflateEngine(OmbrelInflateEngine choice) {
  const OmbrelInflateEngine stored =
      choice == OmbrelInflateEngine::kZlib ? choice : OmbrelInflateEngine::kDefault;
  g_choice.store(static_cast<int32_t>(stored));
}

namespace ombrel {
// ISA-L's version for OmbrelComponentVersion, "none" without it.
const char* IsaLVersion() {
#if OMBREL_HAVE_ISAL
#define OMBREL_ISAL_TEXT2(x) #x
#define OMBREL_ISAL_TEXT(x) OMBREL_ISAL_TEXT2(x)
  return OMBREL_ISAL_TEXT(ISAL_MAJOR_VERSION) "." OMBREL_ISAL_TEXT(
      ISAL_MINOR_VERSION) "." OMBREL_ISAL_TEXT(ISAL_PATCH_VERSION);
#else
  return "none";
#endif
}
}  // namespace ombrel

OmbrelInflateEngine OmbrelInflateEngineInUse() {
#if OMBREL_HAVE_ISAL
  if (g_choice.load() == static_cast<int32_t>(OmbrelInflateEngine::kDefault) &&
      !EnvironmentAsksForZlib())
    return OmbrelInflateEngine::kIsaL;
#endif
  return OmbrelInflateEngine::kZlib;
}

namespace ombrel {

InflateEngine::InflateEngine() : InflateEngine(OmbrelInflateEngineInUse()) {}

InflateEngine::InflateEngine(OmbrelInflateEngine choice) {
  std::memset(&m_raw, 0, sizeof m_raw);
  m_raw.zalloc = &DZip::zalloc;
  m_raw.zfree = &DZip::zfree;
#if OMBREL_HAVE_ISAL
  if (choice == OmbrelInflateEngine::kIsaL) {
    m_stage = Stage::kFast;
    // Without its state the engine answers Z_MEM_ERROR, as zlib does
    // when its own blocks cannot be had.
    if (m_fastState.Allocate(kFastBlockSize)) {
      inflate_state* state = m_fastState.as<inflate_state>();
      isal_inflate_init(state);
      state->crc_flag = ISAL_DEFLATE;
    }
    return;
  }
#endif
  (void)choice;
  StartZlib();
}

InflateEngine::~InflateEngine() {
  if (m_rawStarted) inflateEnd(&m_raw);
}

void InflateEngine::SetOutput(uint8_t* area, uint32_t size) {
  m_delivered += m_areaSize - m_outSize;
  m_area = area;
  m_areaSize = size;
  m_out = area;
  m_outSize = size;
}

bool InflateEngine::NeedsInput() const {
  switch (m_stage) {
    case Stage::kFast: return m_inSize == 0 && !m_stoppedOnFullArea;
    case Stage::kReplay: return m_replayed >= m_recorded && m_inSize == 0;
    case Stage::kZlib: return m_inSize == 0;
  }
  return true;
}

int32_t InflateEngine::Inflate(int32_t flush) {
  switch (m_stage) {
    case Stage::kFast: return InflateFast(flush);
    case Stage::kReplay: return InflateReplay(flush);
    case Stage::kZlib: return InflateZlib(flush);
  }
  return Z_STREAM_ERROR;
}

void InflateEngine::StartZlib() {
  if (m_phase == FastPhase::kZlibHeader) {
    // Nothing taken yet: zlib alone, header and all.
    m_fastState.Free();
    m_zip.InitDecompress(15);  // a failed set-up answers Z_STREAM_ERROR
    m_stage = Stage::kZlib;
    return;
  }
  // Raw from the start of the current block, with the window it had.
  m_stage = Stage::kReplay;
  if (inflateInit2(&m_raw, -15) == Z_OK) {
    m_rawStarted = true;
    if (m_windowLength)
      inflateSetDictionary(&m_raw, CheckpointWindow(), static_cast<uInt>(m_windowLength));
  }
  m_fastState.Free();
  // The block's first bits may start inside a byte.
  m_replayed = 0;
  const int skipBits = static_cast<int>(m_blockStart % 8);
  if (skipBits && m_recorded) {
    inflatePrime(&m_raw, 8 - skipBits, m_record.data()[0] >> skipBits);
    m_replayed = 1;
  }
  m_adler = m_checkpointAdler;
  m_produced = m_checkpointOutput;
  m_trailer = 0;
  m_trailerBytes = 0;
  m_readingCheck = false;
  if (m_checkpointOutput >= m_delivered) {
    // The block began in the current area: what comes before it stands.
    const uint32_t kept = static_cast<uint32_t>(m_checkpointOutput - m_delivered);
    m_out = m_area + kept;
    m_outSize = m_areaSize - kept;
    m_skip = 0;
  } else {
    m_out = m_area;
    m_outSize = m_areaSize;
    m_skip = m_delivered - m_checkpointOutput;
  }
}

bool InflateEngine::Record(uint32_t size) {
  const size_t needed = m_recorded + size;
  if (needed <= m_record.size()) return true;
#if OMBREL_HAVE_ISAL
  const size_t expected = static_cast<size_t>(std::min<uint64_t>(m_expected, kLargestFirstRecord));
  const size_t grown = std::max({needed, m_record.size() * 2, m_record ? 0 : expected, kFirstRecord});
#else
  const size_t grown = needed;
#endif
  return m_record ? m_record.Resize(grown) : m_record.Allocate(grown);
}

void InflateEngine::TakeByte(uint8_t byte) {
  m_record.data()[m_recorded++] = byte;
  ++m_in;
  --m_inSize;
}

#if OMBREL_HAVE_ISAL
const uint8_t* InflateEngine::CheckpointWindow() const {
  const size_t offset = m_windowInHistory ? kHistoryOffset + m_windowStart : kSavedWindowOffset;
  return m_fastState.data() + offset;
}

void InflateEngine::SetCheckpoint() {
  // The record keeps the input from the byte the block starts in.
  const size_t first = static_cast<size_t>(m_blockStart / 8);
  std::memmove(m_record.data(), m_record.data() + first, m_recorded - first);
  m_recorded -= first;
  m_dropped += first;
  m_blockStart %= 8;
  m_checkpointOutput = m_produced;
  m_checkpointAdler = m_adler;
  m_windowLength = std::min(m_historyFill, kWindow);
  m_windowStart = m_historyFill - m_windowLength;
  m_windowInHistory = true;
}

void InflateEngine::KeepHistory(const uint8_t* bytes, uint32_t count) {
  uint8_t* history = m_fastState.data() + kHistoryOffset;
  // Bytes leaving the history may be the current block's window: it is
  // saved first.
  const size_t keep = count >= kWindow ? 0 : std::min(m_historyFill, kWindow - count);
  const size_t dropped = m_historyFill - keep;
  if (m_historyFill + count > kHistorySize || count >= kWindow) {
    if (m_windowInHistory && m_windowStart < dropped) {
      std::memcpy(m_fastState.data() + kSavedWindowOffset, history + m_windowStart, m_windowLength);
      m_windowInHistory = false;
    }
    if (count >= kWindow) {
      std::memcpy(history, bytes + count - kWindow, kWindow);
      m_historyFill = kWindow;
      return;
    }
    std::memmove(history, history + dropped, keep);
    m_historyFill = keep;
    if (m_windowInHistory) m_windowStart -= dropped;
  }
  std::memcpy(history + m_historyFill, bytes, count);
  m_historyFill += count;
}

InflateEngine::BlockRun InflateEngine::RunBlock() {
  inflate_state* state = m_fastState.as<inflate_state>();
  if (m_markPending) {
    if (state->read_in_length == 0) {
      if (m_inSize == 0) return BlockRun::kStopped;  // the next block is still to come
      const uint8_t first = *m_in;
      TakeByte(first);
      state->read_in = first;
      state->read_in_length = 8;
    }
    // Every block ends the stream as far as ISA-L knows: it stops at the
    // block's end, where the next header can be checked.
    m_lastBlock = (state->read_in & 1) != 0;
    state->read_in |= 1;
    m_markPending = false;
    m_headerChecked = false;
  }
  state->next_in = const_cast<uint8_t*>(m_in);
  state->avail_in = m_inSize;
  state->next_out = m_out;
  state->avail_out = m_outSize;
  const int result = isal_inflate(state);
  // Taken and made as the pointers moved, within the buffers given: on an
  // error ISA-L 2.30 can leave its counts out of step (avail_in one past
  // zero after a distance too far back, found by the fuzz target).
  const uint32_t taken = Moved(m_in, state->next_in, m_inSize);
  const uint32_t made = Moved(m_out, state->next_out, m_outSize);
  std::memcpy(m_record.data() + m_recorded, m_in, taken);
  m_recorded += taken;
  m_in += taken;
  m_inSize -= taken;
  m_adler = isal_adler32(m_adler, m_out, made);
  m_produced += made;
  KeepHistory(m_out, made);
  m_out += made;
  m_outSize -= made;
  if (!m_headerChecked) {
    // Output of a block counts only once its header has passed; the
    // header is complete before ISA-L makes any output of the block.
    switch (CheckBlockHeader(m_record.data(), m_recorded, m_blockStart)) {
      case BlockHeaderVerdict::kTaken: m_headerChecked = true; break;
      case BlockHeaderVerdict::kRefused: return BlockRun::kZlib;
      case BlockHeaderVerdict::kIncomplete:
        if (made > 0 || state->block_state == ISAL_BLOCK_FINISH) return BlockRun::kZlib;
        break;
    }
  }
  if (result != ISAL_DECOMP_OK) return BlockRun::kZlib;
  if (state->block_state == ISAL_BLOCK_FINISH) {
    if (m_lastBlock) {
      // The check value starts at the next byte.
      const int loose = state->read_in_length % 8;
      state->read_in >>= loose;
      state->read_in_length -= loose;
      m_phase = FastPhase::kTrailer;
      return BlockRun::kEnded;
    }
    return StartNextBlock() ? BlockRun::kEnded : BlockRun::kZlib;
  }
  // ISA-L stopped for input or for output space; having room both ways
  // and moving nothing is not a stop zlib would make.
  if (taken == 0 && made == 0 && m_inSize > 0 && m_outSize > 0) return BlockRun::kZlib;
  return BlockRun::kStopped;
}

bool InflateEngine::StartNextBlock() {
  inflate_state* state = m_fastState.as<inflate_state>();
  const uint64_t bits = state->read_in;
  const int32_t bitCount = state->read_in_length;
  m_blockStart = static_cast<uint64_t>(m_recorded) * 8 - static_cast<uint64_t>(bitCount);
  isal_inflate_reset(state);
  state->crc_flag = ISAL_DEFLATE;
  const size_t window = std::min(m_historyFill, kWindow);
  if (window &&
      isal_inflate_set_dict(state, m_fastState.data() + kHistoryOffset + m_historyFill - window,
                            static_cast<uint32_t>(window)) != COMP_OK)
    return false;
  state->read_in = bits;
  state->read_in_length = bitCount;
  m_markPending = true;
  SetCheckpoint();
  return true;
}
#else
const uint8_t* InflateEngine::CheckpointWindow() const { return nullptr; }
void InflateEngine::SetCheckpoint() {}
void InflateEngine::KeepHistory(const uint8_t*, uint32_t) {}
InflateEngine::BlockRun InflateEngine::RunBlock() { return BlockRun::kZlib; }
bool InflateEngine::StartNextBlock() { return false; }
#endif

int32_t InflateEngine::InflateFast(int32_t flush) {
#if OMBREL_HAVE_ISAL
  // The record has room for all of this call's input (and the two header
  // bytes or the check value, which come out of it).
  if (!m_fastState || !Record(m_inSize)) {
    m_fastState.Free();
    return Z_MEM_ERROR;
  }
  if (m_phase == FastPhase::kZlibHeader) {
    if (m_inSize < 2 || !ZlibTakesHeader(m_in)) {
      StartZlib();
      return Inflate(flush);
    }
    TakeByte(m_in[0]);
    TakeByte(m_in[0]);
    m_blockStart = 16;
    m_markPending = true;
    m_phase = FastPhase::kBlocks;
    SetCheckpoint();
  }
  bool needsZlib = false;
  for (;;) {
    if (m_phase == FastPhase::kBlocks) {
      const BlockRun run = RunBlock();
      if (run == BlockRun::kZlib) needsZlib = true;
      // Another block starts, or the check value follows: go on at once.
      if (run == BlockRun::kEnded) continue;
      break;
    }
    // The check value: the Adler-32 of the output, most significant byte
    // first, partly in ISA-L's bit buffer, partly still in the input.
    inflate_state* state = m_fastState.as<inflate_state>();
    while (m_trailerBytes < 4 && state->read_in_length >= 8) {
      m_trailer = m_trailer << 8 | static_cast<uint32_t>(state->read_in & 0xff);
      state->read_in >>= 8;
      state->read_in_length -= 8;
      ++m_trailerBytes;
    }
    while (m_trailerBytes < 4 && m_inSize > 0) {
      m_trailer = m_trailer << 8 | *m_in;
      TakeByte(*m_in);
      ++m_trailerBytes;
    }
    if (m_trailerBytes == 4) {
      if (m_trailer == m_adler) return Z_STREAM_END;
      needsZlib = true;
    }
    break;
  }
  // zlib also judges a stream that has not ended when the input has.
  if (needsZlib || flush == Z_FINISH) {
    StartZlib();
    return Inflate(flush);
  }
  m_stoppedOnFullArea = m_outSize == 0;
  return Z_OK;
#else
  StartZlib();
  return Inflate(flush);
#endif
}

int32_t InflateEngine::InflateReplay(int32_t flush) {
  if (!m_rawStarted) return Z_MEM_ERROR;
  for (;;) {
    if (m_readingCheck) return ReadCheckValue(flush);
    const bool fromRecord = m_replayed < m_recorded;
    if (m_skip == 0 && m_outSize == 0) return Z_OK;  // the caller writes the area
    if (!fromRecord && m_inSize == 0 && flush != Z_FINISH) return Z_OK;  // input first
    // The caller's input joins the record as zlib takes it.
    if (!fromRecord && !Record(m_inSize)) return Z_MEM_ERROR;
    const uint8_t* in = fromRecord ? m_record.data() + m_replayed : m_in;
    const uint32_t inSize =
        fromRecord ? static_cast<uint32_t>(std::min<size_t>(m_recorded - m_replayed, UINT32_MAX))
                   : m_inSize;
    uint8_t* out = m_skip ? m_area : m_out;
    const uint32_t outSize =
        m_skip ? static_cast<uint32_t>(std::min<uint64_t>(m_skip, m_areaSize)) : m_outSize;
    m_raw.next_in = const_cast<uint8_t*>(in);
    m_raw.avail_in = inSize;
    m_raw.next_out = out;
    m_raw.avail_out = outSize;
    const int result = inflate(&m_raw, fromRecord ? Z_NO_FLUSH : flush);
    const uint32_t taken = inSize - m_raw.avail_in;
    const uint32_t made = outSize - m_raw.avail_out;
    m_adler = static_cast<uint32_t>(adler32(m_adler, out, made));
    m_produced += made;
    if (!fromRecord) {
      std::memcpy(m_record.data() + m_recorded, m_in, taken);
      m_recorded += taken;
      m_in += taken;
      m_inSize -= taken;
    }
    m_replayed += taken;
    const bool skipping = m_skip != 0;
    if (skipping) {
      m_skip -= made;
    } else {
      m_out += made;
      m_outSize -= made;
    }
    if (result == Z_STREAM_END) {
      // The deflate data ended: the check value starts at the next whole
      // byte, which may already be in zlib's bit buffer.
      const size_t held = static_cast<size_t>(m_raw.data_type & 63) / 8;
      m_replayed -= std::min(held, m_replayed);
      m_readingCheck = true;
      continue;
    }
    // With Z_FINISH zlib says Z_BUF_ERROR for every stop short of the end:
    // a stop for room to throw output away in is not the caller's.
    if (result == Z_BUF_ERROR && skipping && m_raw.avail_out == 0) continue;
    if (result != Z_OK) return result;
    // The record ran out with the caller's input empty too: the caller
    // decides whether input follows, as it would after zlib alone.
    if (fromRecord && m_replayed == m_recorded && m_inSize == 0 && m_skip == 0) return Z_OK;
  }
}

// The check value after the last block, read as inflate() reads it: the
// Adler-32 of all output, most significant byte first.
int32_t InflateEngine::ReadCheckValue(int32_t flush) {
  while (m_trailerBytes < 4) {
    uint8_t byte;
    if (m_replayed < m_recorded) {
      byte = m_record.data()[m_replayed];
    } else if (m_inSize > 0) {
      if (!Record(1)) return Z_MEM_ERROR;
      byte = *m_in;
      TakeByte(byte);
    } else {
      // inflate() with Z_FINISH and the input used up answers Z_BUF_ERROR.
      return flush == Z_FINISH ? Z_BUF_ERROR : Z_OK;
    }
    ++m_replayed;
    m_trailer = m_trailer << 8 | byte;
    ++m_trailerBytes;
  }
  if (m_trailer == m_adler) return Z_STREAM_END;
  m_badCheck = true;
  return Z_DATA_ERROR;
}

uint64_t InflateEngine::TotalIn() const {
  switch (m_stage) {
    case Stage::kZlib: return m_zip.Stream().total_in;
    case Stage::kReplay: return m_dropped + m_replayed;
    case Stage::kFast: break;
  }
  return 0;
}

const char* InflateEngine::Message() const {
  switch (m_stage) {
    case Stage::kZlib: return m_zip.Stream().msg;
    case Stage::kReplay: return m_badCheck ? "incorrect data check" : m_raw.msg;
    case Stage::kFast: break;
  }
  return nullptr;
}

int32_t InflateEngine::InflateZlib(int32_t flush) {
  m_zip.SetInBuffer(const_cast<uint8_t*>(m_in), m_inSize);
  m_zip.SetOutBuffer(m_out, m_outSize);
  const int32_t result = m_zip.Decompress(flush);
  const uint32_t taken = m_inSize - m_zip.GetAvailIn();
  m_in += taken;
  m_inSize -= taken;
  m_outSize = m_zip.GetAvailOut();
  m_out = m_zip.Stream().next_out;
  return result;
}

}  // namespace ombrel
