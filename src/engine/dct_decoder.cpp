// The row-wise DCT Decoder.
//
// libjpeg reads from a source that suspends: when the bytes held run out
// before the caller has said the input ends, fill_input_buffer answers
// FALSE and the library call returns "suspended" (jpeg_read_header gives
// JPEG_SUSPENDED, jpeg_start_decompress and jpeg_finish_decompress FALSE,
// jpeg_read_scanlines no row), having backed up to the start of the marker
// or MCU it was reading. The bytes from there on stay held, the caller's
// next piece is appended behind them and the call is made again.
//
// The library sees the data exactly as JPEG_Core's source hands them out
// (DCT_DecodeEx, and so Decode): in blocks of 4096 bytes from the start of
// the data, the last one short. libjpeg's Huffman decoder takes a faster
// path when many bytes are buffered, which decodes damaged data otherwise
// and warns otherwise, so the same blocks give the same rows and the same
// warnings. A block is handed over only once it is held whole (or the input
// has ended); once the input has ended, a missing end is met as JPEG_Core
// meets it (libjpeg's "Premature end of JPEG file" and an inserted
// end-of-image marker).
//
// Two things of libjpeg's suspension are dealt with here:
// - The library backs up to what its source fields say; when a block was
//   handed over in the middle of an MCU or a marker, those fields point to
//   the new block, not to where the unit began. The source remembers that
//   place (m_unitRestart) and resumes there.
// - A unit decoded again after a suspension warns again. Warnings wait in
//   a queue until the unit that raised them is done; those of the unit
//   backed out of are dropped, so each place of damage is reported once.
//
// Multi-scan (progressive) files: jpeg_start_decompress takes in every scan
// (libjpeg keeps the coefficients), the rows follow. Arithmetic-coded data
// cannot suspend in libjpeg: the rest of such a file is held until the
// input ends.
//
// Library errors leave through error_exit, which jumps back into Call; the
// frames between are libjpeg's and this file's callbacks, none of which owns
// anything, and everything to release lives in members.
#include "engine/dct_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "engine/engine.h"
#include "frame/damage_report.h"
#include "jpeg/decoding_shared.h"
#include "jpeg/row_convert.h"

namespace ombrel {
namespace engine {
namespace {

// Caller bytes appended to the held ones at a time.
constexpr size_t kPieceBytes = size_t(64) << 10;
// The blocks JPEG_Core's source reads.
constexpr uint64_t kBlockBytes = 4096;
// Warnings of the unit in progress kept at most (a damaged MCU can raise
// one per coefficient); beyond it the oldest is reported at once.
constexpr size_t kHeldWarnings = 256;
// What an input that ends without its end-of-image marker reads as.
constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

uint64_t BlockEndAfter(uint64_t offset) {
  return (offset + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

enum class Stage { kHeader, kStart, kRows, kFinish, kEnded };
enum class Step { kCreate, kReadHeader, kStart, kReadRow, kFinish };

uint32_t SpaceComponents(J_COLOR_SPACE space) {
  if (space == JCS_GRAYSCALE) return 1;
  if (space == JCS_CMYK || space == JCS_YCCK) return 4;
  return 3;
}

class DctDecoder final : public Decoder {
 public:
  DctDecoder(DctLayout layout, const DCTDecodeOptions& options)
      : m_layout(layout), m_options(options) {
    std::memset(&m_cinfo, 0, sizeof m_cinfo);
    std::memset(&m_errors, 0, sizeof m_errors);
    std::memset(&m_source, 0, sizeof m_source);
    const int32_t transform = options.colorTransform;
    m_colorTransform = transform < 0 ? -1 : (transform != 0 ? 1 : 0);
  }
  ~DctDecoder() override { Release(); }
  DctDecoder(const DctDecoder&) = delete;
  DctDecoder& operator=(const DctDecoder&) = delete;

  // Creates the library's decompressor: 0 or kNoMemory.
  DSResult Start();

  DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                   size_t* outWritten, bool inputEnds) override;
  const DecodeInfo& Info() const override { return m_info; }
  DSResult CodecResult() const override { return m_final ? m_streamCode : 0; }

  // libjpeg's callbacks.
  static boolean FillInput(j_decompress_ptr cinfo);
  static void SkipInput(j_decompress_ptr cinfo, long count);
  static void NoSourceAction(j_decompress_ptr) {}
  static void OnError(j_common_ptr cinfo);
  static void OnMessage(j_common_ptr cinfo, int level);
  static void ResetErrors(j_common_ptr cinfo);
  static void NoOutput(j_common_ptr) {}
  static void NoFormat(j_common_ptr, char*) {}

 private:
  bool Call(Step step);
  DSResult Run(uint8_t* out, size_t outSize, size_t* outWritten);
  // Appends caller bytes behind the held ones until the library can go
  // on; false when this call has no more to give.
  bool Feed();
  bool CanGoOn() const;
  void HandOver();
  void Suspended();
  uint64_t HeldEnd() const { return m_heldBase + m_held.size(); }
  uint64_t OffsetOf(const JOCTET* at) const {
    return m_heldBase + static_cast<uint64_t>(at - m_held.data());
  }
  boolean NextBlock();
  uint64_t Position() const;
  void SendWarnings(uint64_t before);
  void Advance();
  void ReadHeader();
  void StartRows();
  void ReadRow();
  void FinishImage();
  void Failed(DSResult beforeRows, DSResult afterRows);
  void ShapeRow();
  void Warn();
  void Release();
  DSResult Conclusion();

  DctLayout m_layout;
  DCTDecodeOptions m_options;
  int32_t m_colorTransform = -1;

  jpeg_decompress_struct m_cinfo;
  jpeg_error_mgr m_errors;
  jpeg_source_mgr m_source;  // the suspending source; its callbacks find the decoder by client_data
  std::jmp_buf m_escape;
  int m_status = 0;      // what the last library call returned

  // Input: m_held holds the data from stream offset m_heldBase on; the
  // library goes on at offset m_restart (after a suspension, where it backed
  // up to; beyond the held bytes while it skips).
  std::vector<uint8_t> m_held;
  uint64_t m_heldBase = 0;
  uint64_t m_restart = 0;
  uint64_t m_skipLeft = 0;          // bytes a skip still passes over past the block handed out
  uint64_t m_skipEnd = 0;           // ... from this offset, where the held data stopped
  size_t m_skipBlock = 0;           // the bytes of the block handed out there
  uint64_t m_unplaced = 0;          // bytes before the held end still handed out (see HandOver)
  const JOCTET* m_switchedTo = nullptr;  // the block handed over last, while no unit has ended
  uint64_t m_unitRestart = 0;       // where the unit in progress then began
  uint64_t m_needed = 0;            // the held data must reach this far for the library to go on
  bool m_inSkip = false;
  bool m_ended = false;             // the caller's input has ended and is all held
  bool m_suspended = true;          // the library waits for more input
  bool m_atEnd = false;             // the library reads the inserted end marker
  bool m_wholeRest = false;         // arithmetic coding: the rest is needed whole
  // Warnings of the unit in progress, not reported yet.
  struct Warning {
    jpeg_error_mgr message;
    uint64_t position;
  };
  std::unique_ptr<Warning[]> m_warnings;
  size_t m_warningCount = 0;
  // The call in progress.
  const uint8_t* m_in = nullptr;
  size_t m_inSize = 0, m_inUsed = 0;
  bool m_ends = false;

  // Output.
  Stage m_stage = Stage::kHeader;
  J_COLOR_SPACE m_outputSpace = JCS_UNKNOWN;
  bool m_byColorSpace = false;  // DCT_DecodeImage's way, else DCDDecode's convert mode
  bool m_twelve = false, m_wide = false, m_cmykToThree = false, m_reverse = false;
  std::vector<uint8_t> m_samples;  // a row as the library gives it (8 bits)
  std::vector<J12SAMPLE> m_wideSamples;  // ... (12 bits)
  std::vector<uint8_t> m_row;      // the output row
  size_t m_rowGiven = 0;           // bytes of m_row handed out
  bool m_rowPending = false;
  uint32_t m_rowsDelivered = 0;
  uint64_t m_delivered = 0;  // bytes handed out

  DecodeInfo m_info;
  uint32_t m_libraryWarnings = 0;  // JPEG_Core's damage count
  uint64_t m_damage = 0;           // damage records raised in the calls before this one
  uint64_t m_callRecords = 0;      // the thread's record count when this call began
  DSResult m_streamCode = 0;       // DCT_DecodeEx's result, once ended
  DSResult m_final = 0;
};

DctDecoder* OwnerOf(j_common_ptr cinfo) { return static_cast<DctDecoder*>(cinfo->client_data); }

// --- library calls ----------------------------------------------------------

bool DctDecoder::Call(Step step) {
  if (setjmp(m_escape)) return false;
  switch (step) {
    case Step::kCreate:
      jpeg_create_decompress(&m_cinfo);
      break;
    case Step::kReadHeader:
      m_status = jpeg_read_header(&m_cinfo, TRUE);
      break;
    case Step::kStart:
      m_status = jpeg_start_decompress(&m_cinfo);
      break;
    case Step::kReadRow:
      if (m_twelve) {
        J12SAMPROW row = m_wideSamples.data();
        m_status = static_cast<int>(jpeg12_read_scanlines(&m_cinfo, &row, 1));
      } else {
        JSAMPROW row = m_samples.empty() ? m_row.data() : m_samples.data();
        m_status = static_cast<int>(jpeg_read_scanlines(&m_cinfo, &row, 1));
      }
      break;
    case Step::kFinish:
      m_status = jpeg_finish_decompress(&m_cinfo);
      break;
  }
  return true;
}

DSResult DctDecoder::Start() {
  m_errors.error_exit = OnError;
  m_errors.emit_message = OnMessage;
  m_errors.output_message = NoOutput;
  m_errors.format_message = NoFormat;
  m_errors.reset_error_mgr = ResetErrors;
  m_cinfo.err = &m_errors;
  m_cinfo.client_data = this;
  if (!Call(Step::kCreate)) {
    Release();
    return kNoMemory;
  }
  // The precision a fresh decompressor starts from; the frame header sets
  // the file's own.
  m_cinfo.data_precision = 8;
  m_source.init_source = NoSourceAction;
  m_source.fill_input_buffer = FillInput;
  m_source.skip_input_data = SkipInput;
  m_source.resync_to_restart = jpeg_resync_to_restart;
  m_source.term_source = NoSourceAction;
  m_cinfo.src = &m_source;
  try {
    m_held.reserve(kPieceBytes + kBlockBytes);
    m_warnings = std::make_unique<Warning[]>(kHeldWarnings);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return 0;
}

void DctDecoder::Release() {
  // A create that failed part-way may have left the memory manager.
  if (m_cinfo.mem != nullptr) jpeg_destroy_decompress(&m_cinfo);
  m_cinfo.mem = nullptr;
}

// --- the source ---------------------------------------------------------------

// The next block of the data, as JPEG_Core's source reads it: TRUE when
// handed over, FALSE when it is not held whole yet.
boolean DctDecoder::NextBlock() {
  jpeg_source_mgr& src = m_source;
  if (m_atEnd) {
    // Read past the inserted marker: inserted again, with the warning again.
    WARNMS(&m_cinfo, JWRN_JPEG_EOF);
    src.next_input_byte = kEndOfImage;
    src.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  const uint64_t end = OffsetOf(src.next_input_byte) + src.bytes_in_buffer;
  if (end == HeldEnd()) {
    if (!m_ended) {
      m_needed = end + kBlockBytes;
      return FALSE;
    }
    // No more data: an end-of-image marker ends the image instead of
    // waiting, with the warning libjpeg's own file source gives.
    WARNMS(&m_cinfo, JWRN_JPEG_EOF);
    m_atEnd = true;
    src.next_input_byte = kEndOfImage;
    src.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  const uint64_t blockEnd = std::min(end + kBlockBytes, HeldEnd());
  if (blockEnd - end < kBlockBytes && !m_ended) {
    m_needed = end + kBlockBytes;
    return FALSE;
  }
  if (!m_inSkip) {
    // The library's fields still say where the unit in progress began,
    // unless a block was handed over earlier in the same unit.
    if (src.next_input_byte != m_switchedTo) m_unitRestart = OffsetOf(src.next_input_byte);
    m_switchedTo = m_held.data() + (end - m_heldBase);
  }
  src.next_input_byte = m_held.data() + (end - m_heldBase);
  src.bytes_in_buffer = static_cast<size_t>(blockEnd - end);
  return TRUE;
}

boolean DctDecoder::FillInput(j_decompress_ptr cinfo) {
  return OwnerOf(reinterpret_cast<j_common_ptr>(cinfo))->NextBlock();
}

// As JPEG_Core's skip: block after block; where the data stop coming for
// now, the rest is passed over when they come.
void DctDecoder::SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  DctDecoder& self = *OwnerOf(reinterpret_cast<j_common_ptr>(cinfo));
  jpeg_source_mgr& src = self.m_source;
  auto remaining = static_cast<uint64_t>(count);
  self.m_inSkip = true;
  while (remaining > src.bytes_in_buffer) {
    // The block is counted off but stays handed out until the next one
    // replaces it (damage met on the way is placed there).
    remaining -= src.bytes_in_buffer;
    if (!self.NextBlock()) {
      self.m_skipLeft = remaining;
      self.m_skipBlock = src.bytes_in_buffer;
      src.next_input_byte += src.bytes_in_buffer;
      src.bytes_in_buffer = 0;
      remaining = 0;
      break;
    }
  }
  self.m_inSkip = false;
  self.m_switchedTo = nullptr;  // the skip ends a unit
  src.next_input_byte += remaining;
  src.bytes_in_buffer -= static_cast<size_t>(remaining);
}

// Hands the library the data from m_restart on, as JPEG_Core's source held
// them there: up to the end of that block.
void DctDecoder::HandOver() {
  m_switchedTo = nullptr;
  if (m_atEnd) return;
  if (m_restart > HeldEnd()) {
    // The data ended inside a skip: passed over block after block as
    // JPEG_Core's skip passes over them, its last block still handed out
    // when the end is met (each inserted marker warns).
    const uint64_t left = m_restart - HeldEnd();
    const uint64_t end = HeldEnd();
    m_unplaced = end > m_skipEnd ? end - (end - 1) / kBlockBytes * kBlockBytes : m_skipBlock;
    m_restart = end;
    HandOver();
    SkipInput(&m_cinfo, static_cast<long>(left));
    m_unplaced = 0;
    return;
  }
  const uint64_t end = std::min(BlockEndAfter(m_restart), HeldEnd());
  m_source.next_input_byte = m_held.data() + (m_restart - m_heldBase);
  m_source.bytes_in_buffer = static_cast<size_t>(end - m_restart);
}

// Whether the held data let the library go on: the block it is in and,
// where it stands at a block's end, the next one, whole.
bool DctDecoder::CanGoOn() const {
  if (m_ended || m_atEnd) return true;
  if (m_wholeRest) return false;
  const uint64_t blockEnd = BlockEndAfter(m_restart);
  const uint64_t needed = blockEnd == m_restart ? m_restart + kBlockBytes : blockEnd;
  return HeldEnd() >= std::max(needed, m_needed);
}

// After a library call that suspended: where it goes on, and the warnings
// of the unit it backed out of dropped.
void DctDecoder::Suspended() {
  m_suspended = true;
  if (m_atEnd) return;  // not reached: the inserted marker never runs out
  const JOCTET* at = m_source.next_input_byte;
  m_restart = at == m_switchedTo ? m_unitRestart : OffsetOf(at) + m_skipLeft;
  if (m_skipLeft) m_skipEnd = OffsetOf(at);
  m_skipLeft = 0;
  size_t kept = 0;
  while (kept < m_warningCount && m_warnings[kept].position < m_restart) ++kept;
  m_warningCount = kept;
}

bool DctDecoder::Feed() {
  // What the library has passed is not needed again.
  const uint64_t passed = std::min(m_restart, HeldEnd()) - m_heldBase;
  if (passed) {
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(passed));
    m_heldBase += passed;
  }
  while (!CanGoOn()) {
    if (m_inUsed == m_inSize) {
      if (!m_ends) return false;
      m_ended = true;
      break;
    }
    const size_t left = m_inSize - m_inUsed;
    if (HeldEnd() < m_restart) {
      // Skipped by the library: dropped (nothing is held then).
      const auto dropped = static_cast<size_t>(std::min<uint64_t>(m_restart - HeldEnd(), left));
      m_inUsed += dropped;
      m_heldBase += dropped;
      continue;
    }
    const size_t n = std::min(left, kPieceBytes);
    m_held.insert(m_held.end(), m_in + m_inUsed, m_in + m_inUsed + n);
    m_inUsed += n;
  }
  if (m_ends && m_inUsed == m_inSize) m_ended = true;
  return true;
}

// --- damage -----------------------------------------------------------------

// The byte the library had reached, counted as JPEG_Core counts it.
uint64_t DctDecoder::Position() const {
  const uint64_t buffered = m_source.bytes_in_buffer;
  if (m_atEnd) return HeldEnd() > buffered ? HeldEnd() - buffered : 0;
  return OffsetOf(m_source.next_input_byte) - m_unplaced;
}

// Reports the waiting warnings raised before stream offset `before`.
void DctDecoder::SendWarnings(uint64_t before) {
  size_t sent = 0;
  while (sent < m_warningCount && m_warnings[sent].position < before) {
    SendJpegDamage(m_warnings[sent].message, false, true, m_warnings[sent].position);
    ++m_libraryWarnings;
    ++sent;
  }
  if (!sent) return;
  std::copy(m_warnings.get() + sent, m_warnings.get() + m_warningCount, m_warnings.get());
  m_warningCount -= sent;
}

void DctDecoder::Warn() {
  ++m_errors.num_warnings;
  // The units before the one in progress are done: their warnings stand.
  const JOCTET* at = m_source.next_input_byte;
  if (!m_atEnd) SendWarnings(at == m_switchedTo && at ? m_unitRestart : OffsetOf(at));
  if (m_warningCount == kHeldWarnings) SendWarnings(UINT64_MAX);
  Warning& w = m_warnings[m_warningCount++];
  w.message.msg_code = m_errors.msg_code;
  std::memcpy(&w.message.msg_parm, &m_errors.msg_parm, sizeof w.message.msg_parm);
  w.position = Position();
  // Past the data's end nothing is decoded again.
  if (m_atEnd) SendWarnings(UINT64_MAX);
}

void DctDecoder::OnError(j_common_ptr cinfo) {
  DctDecoder& self = *OwnerOf(cinfo);
  self.SendWarnings(UINT64_MAX);
  // A decode that fails after rows went out keeps them: the failure is a
  // place of damage as well.
  if (self.m_rowsDelivered > 0) {
    ++self.m_libraryWarnings;
    ReportJpegDamage(cinfo, true, true, self.Position());
  }
  std::longjmp(self.m_escape, 1);
}

void DctDecoder::OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // traces
  OwnerOf(cinfo)->Warn();
}

void DctDecoder::ResetErrors(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

// --- the stages -------------------------------------------------------------

void DctDecoder::Failed(DSResult beforeRows, DSResult afterRows) {
  SendWarnings(UINT64_MAX);
  m_streamCode = m_rowsDelivered == 0 ? beforeRows : afterRows;
  Release();
  m_stage = Stage::kEnded;
}

void DctDecoder::ReadHeader() {
  if (!Call(Step::kReadHeader)) return Failed(kNoImage, kNoImage);
  if (m_status == JPEG_SUSPENDED) return Suspended();
  // PDF's rule for the colour transform: an Adobe marker's flag wins, else
  // /ColorTransform, else 1 for three components and 0 for others.
  if (!m_cinfo.saw_Adobe_marker) {
    if (m_cinfo.num_components == 3)
      m_cinfo.jpeg_color_space = m_colorTransform == 0 ? JCS_RGB : JCS_YCbCr;
    else if (m_cinfo.num_components == 4)
      m_cinfo.jpeg_color_space = m_colorTransform == 1 ? JCS_YCCK : JCS_CMYK;
  }
  const uint32_t components = static_cast<uint32_t>(m_cinfo.num_components);
  bool reversed = false;
  if (m_layout == DctLayout::kEngine) {
    m_byColorSpace = true;
    m_outputSpace = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  } else if (m_options.colorSpace != JPEG_CS_UNKNOWN) {
    m_byColorSpace = true;
    m_outputSpace = static_cast<J_COLOR_SPACE>(m_options.colorSpace);
    reversed = !m_options.colourSpaceOrder;
  } else {
    m_outputSpace = ConvertModeSpace(m_options.convert, m_cinfo.jpeg_color_space);
    m_cmykToThree = m_options.convert != 0 && m_outputSpace == JCS_CMYK;
    reversed = m_options.convert == 0 && !m_options.colourSpaceOrder;
  }
  m_reverse = reversed && m_outputSpace == JCS_RGB;
  m_twelve = m_cinfo.data_precision == 12;
  m_wide = m_twelve && (m_layout == DctLayout::kEngine || m_options.fullPrecision);
  const uint32_t outComponents = m_cmykToThree ? 3 : SpaceComponents(m_outputSpace);
  m_info.width = m_cinfo.image_width;
  m_info.height = m_cinfo.image_height;
  m_info.components = outComponents;
  m_info.bitsPerComponent = m_wide ? 16 : 8;
  m_info.rowBytes = PackedRowBytes(m_info.width, outComponents, m_info.bitsPerComponent);
  m_stage = Stage::kStart;
  if (m_cinfo.arith_code && !m_atEnd) {
    // The library goes on from here once the input has ended.
    m_wholeRest = true;
    m_restart = OffsetOf(m_source.next_input_byte);
    m_suspended = true;
  }
}

void DctDecoder::StartRows() {
  m_cinfo.out_color_space = m_outputSpace;
  if (!Call(Step::kStart)) return Failed(kDecoderFailed, kDecoderFailed);
  if (!m_status) return Suspended();
  const size_t samples =
      static_cast<size_t>(m_cinfo.output_width) * static_cast<size_t>(m_cinfo.output_components);
  const size_t pixels = m_cinfo.output_width;
  const bool cmyk = m_cmykToThree && m_cinfo.output_components == 4;
  m_cmykToThree = cmyk;
  const size_t outSamples = cmyk ? 3 * pixels : samples;
  m_reverse = m_reverse && m_cinfo.output_components == 3;
  try {
    m_row.resize(m_wide ? 2 * outSamples : outSamples);
    if (m_twelve)
      m_wideSamples.resize(samples);
    else if (cmyk)
      m_samples.resize(samples);
  } catch (const std::bad_alloc&) {
    return Failed(kNoMemory, kNoMemory);
  }
  m_stage = Stage::kRows;
}

// The library's row in m_samples / m_wideSamples (or already in m_row)
// becomes the output row.
void DctDecoder::ShapeRow() {
  const size_t pixels = m_cinfo.output_width;
  const size_t samples = pixels * static_cast<size_t>(m_cinfo.output_components);
  if (m_wide) {
    J12SAMPLE* row = m_wideSamples.data();
    if (m_cmykToThree) CmykToThreeTwelveBit(row, pixels);
    if (m_reverse) ReverseTripleSamples(row, pixels);
    SamplesToBigEndian(row, m_row.data(), m_cmykToThree ? 3 * pixels : samples);
    return;
  }
  const uint8_t* bytes = m_samples.empty() ? m_row.data() : m_samples.data();
  if (m_twelve) {
    uint8_t* narrow = reinterpret_cast<uint8_t*>(m_wideSamples.data());
    NarrowTwelveBit(m_wideSamples.data(), narrow, samples);
    bytes = narrow;
  }
  if (m_cmykToThree)
    CmykToThreeBytes(bytes, m_row.data(), pixels);
  else if (bytes != m_row.data())
    std::memcpy(m_row.data(), bytes, samples);
  if (m_reverse) ReverseTriples(m_row.data(), pixels);
}

void DctDecoder::ReadRow() {
  // DCDDecode's way keeps the rows already out after a failure (a
  // warning); DCT_DecodeImage's way fails.
  const DSResult afterRows = m_byColorSpace ? kDecoderFailed : kCodecWarning;
  if (!Call(Step::kReadRow)) return Failed(kDecoderFailed, afterRows);
  if (m_status != 1) return Suspended();
  ShapeRow();
  ++m_rowsDelivered;
  m_rowGiven = 0;
  m_rowPending = true;
}

void DctDecoder::FinishImage() {
  const DSResult afterRows = m_byColorSpace ? kDecoderFailed : kCodecWarning;
  if (!Call(Step::kFinish)) return Failed(kDecoderFailed, afterRows);
  if (!m_status) return Suspended();
  SendWarnings(UINT64_MAX);
  Release();
  m_streamCode = m_libraryWarnings > 0 ? kCodecWarning : kImageSuccess;
  m_stage = Stage::kEnded;
}

void DctDecoder::Advance() {
  switch (m_stage) {
    case Stage::kHeader: ReadHeader(); break;
    case Stage::kStart: StartRows(); break;
    case Stage::kRows:
      if (m_cinfo.output_scanline < m_cinfo.output_height)
        ReadRow();
      else
        m_stage = Stage::kFinish;
      break;
    case Stage::kFinish: FinishImage(); break;
    case Stage::kEnded: break;
  }
  // Done units' warnings stand.
  if (!m_suspended) SendWarnings(UINT64_MAX);
}

DSResult DctDecoder::Conclusion() {
  DSResult code = m_streamCode;
  // As Decode: an image that came out short is damaged.
  if (!IsFailure(code) && m_delivered < uint64_t{m_info.rowBytes} * m_info.height)
    code = kCodecWarning;
  const uint64_t damage = m_damage + DamageReportsOnThisThread() - m_callRecords;
  return FinalResult(Conclude(code, damage, static_cast<size_t>(m_delivered), &m_info));
}

DSResult DctDecoder::Run(uint8_t* out, size_t outSize, size_t* outWritten) {
  for (;;) {
    if (m_rowPending) {
      const size_t n = std::min(outSize - *outWritten, m_row.size() - m_rowGiven);
      if (n) std::memcpy(out + *outWritten, m_row.data() + m_rowGiven, n);
      *outWritten += n;
      m_rowGiven += n;
      m_delivered += n;
      if (m_rowGiven < m_row.size()) return 0;  // no room left
      m_rowPending = false;
      continue;
    }
    if (m_stage == Stage::kEnded) return Conclusion();
    // A row is read only where there is room for it.
    if (m_stage == Stage::kRows && *outWritten == outSize &&
        m_cinfo.output_scanline < m_cinfo.output_height)
      return 0;
    if (m_suspended) {
      if (!Feed()) return 0;
      m_suspended = false;
      HandOver();
    }
    Advance();
  }
}

DSResult DctDecoder::Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out,
                             size_t outSize, size_t* outWritten, bool inputEnds) {
  if (inUsed) *inUsed = 0;
  if (outWritten) *outWritten = 0;
  if (m_final) return m_final;
  if (!inUsed || !outWritten || (!in && inSize) || (!out && outSize)) return kBadArgument;
  m_in = in;
  m_inSize = inSize;
  m_inUsed = 0;
  m_ends = inputEnds;
  m_callRecords = DamageReportsOnThisThread();
  DSResult code = 0;
  try {
    code = Run(out, outSize, outWritten);
  } catch (const std::bad_alloc&) {
    Release();
    m_stage = Stage::kEnded;
    m_streamCode = kNoMemory;
    code = Conclusion();
  }
  m_damage += DamageReportsOnThisThread() - m_callRecords;
  *inUsed = m_inUsed;
  m_in = nullptr;
  if (code == 0) {
    if (m_info.rowBytes)
      m_info.rowsDecoded = static_cast<uint32_t>(m_delivered / m_info.rowBytes);
    m_info.damaged = static_cast<uint32_t>(std::min<uint64_t>(m_damage, UINT32_MAX));
  } else {
    m_final = code;
    std::vector<uint8_t>().swap(m_held);
    std::vector<uint8_t>().swap(m_row);
    std::vector<uint8_t>().swap(m_samples);
    std::vector<J12SAMPLE>().swap(m_wideSamples);
  }
  return code;
}

}  // namespace

std::unique_ptr<Decoder> MakeDctDecoder(DctLayout layout, const DCTDecodeOptions& options,
                                        DSResult* result) {
  DSResult local = 0;
  DSResult& code = result ? *result : local;
  try {
    auto decoder = std::make_unique<DctDecoder>(layout, options);
    code = decoder->Start();
    if (code < 0) return nullptr;
    return decoder;
  } catch (const std::bad_alloc&) {
    code = kNoMemory;
    return nullptr;
  }
}

DSResult DecodeDctWhole(const DecodeParms& parms, const uint8_t* in, size_t inSize,
                        std::vector<uint8_t>* out, DecodeInfo* info) {
  DCTDecodeOptions options;
  options.colorTransform = parms.colorTransform;
  DSResult code = 0;
  std::unique_ptr<Decoder> decoder = MakeDctDecoder(DctLayout::kEngine, options, &code);
  if (!decoder) return code;
  size_t taken = 0, given = 0, used = 0, written = 0;
  // The header first (no room for rows yet), then room for the rows it
  // announces, more as they come.
  code = decoder->Process(in, inSize, &used, nullptr, 0, &written, true);
  taken += used;
  ReserveOutput(decoder->Info(), out);
  while (code == 0) {
    try {
      out->resize(std::max(out->capacity(), given + kPieceBytes));
    } catch (const std::bad_alloc&) {
      out->resize(given);
      return kNoMemory;
    }
    code = decoder->Process(in + taken, inSize - taken, &used, out->data() + given,
                            out->size() - given, &written, true);
    taken += used;
    given += written;
  }
  out->resize(given);
  *info = decoder->Info();
  // Decode concludes itself: its counts start afresh.
  info->rowsDecoded = info->damaged = 0;
  return decoder->CodecResult();
}

}  // namespace engine
}  // namespace ombrel
