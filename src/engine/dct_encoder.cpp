// The row-wise DCT Encoder.
//
// The compressor is set up as JPEG_Core sets it up for DCT_EncodeSamples
// (libjpeg's defaults at the chosen precision, the quality with baseline
// tables, all tables written), so the bytes are the same. Caller bytes are
// gathered into one row (or taken where they are when a piece holds the
// whole row); each whole row goes to jpeg_write_scanlines at once. 12-bit
// rows come as 16-bit big-endian samples, values above 4095 taken as 4095,
// as DCT_EncodeSamples takes them.
//
// The library writes into a block of its destination; a full block (and
// the last, part-filled one) is handed to the caller's output area, and
// what does not fit waits here, in order, for the next calls. No row is
// taken while bytes wait, so what waits is at most what one row set the
// library writing (a band of MCUs; at 12 bits the defaults optimise the
// Huffman tables, and the library keeps the image's coefficients and
// writes everything at the end).
//
// Library errors leave through error_exit, which jumps back into Call; the
// frames between are libjpeg's and this file's callbacks, none of which owns
// anything, and everything to release lives in members.
#include "engine/dct_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "engine/encode_streams.h"
#include "jpeg/row_convert.h"

namespace ombrel {
namespace engine {
namespace {

// The library's destination block.
constexpr size_t kBlockBytes = 4096;
constexpr J12SAMPLE kTwelveBitTop = 4095;

enum class Stage { kRows, kHandOut, kEnded };
enum class Step { kCreate, kStart, kWriteRow, kFinish };

class DctEncoder final : public Encoder {
 public:
  explicit DctEncoder(const EncodeParms& parms) : m_parms(parms) {
    std::memset(&m_cinfo, 0, sizeof m_cinfo);
    std::memset(&m_errors, 0, sizeof m_errors);
    std::memset(&m_destination, 0, sizeof m_destination);
  }
  ~DctEncoder() override { Release(); }
  DctEncoder(const DctEncoder&) = delete;
  DctEncoder& operator=(const DctEncoder&) = delete;

  // Creates the library's compressor: 0 or kNoMemory.
  DSResult Start();

  DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                   size_t* outWritten, bool inputEnds) override;

  // libjpeg's callbacks.
  static void StartBlock(j_compress_ptr cinfo);
  static boolean BlockFull(j_compress_ptr cinfo);
  static void LastBlock(j_compress_ptr cinfo);
  static void OnError(j_common_ptr cinfo);
  static void OnMessage(j_common_ptr, int) {}
  static void NoOutput(j_common_ptr) {}
  static void NoFormat(j_common_ptr, char*) {}
  static void ResetErrors(j_common_ptr cinfo);

 private:
  bool Call(Step step);
  void SetUp();
  void WriteRow();
  // Where the next row's bytes are: the caller's input when the whole row
  // is there (no copy), else the gathered row.
  const uint8_t* m_rowSource = nullptr;
  // Bytes the library wrote: into the caller's area while there is room
  // and nothing waits, the rest behind what waits. False when there is no
  // memory for them.
  bool Deliver(const JOCTET* data, size_t size);
  void HandOutWaiting();
  bool Waiting() const { return !m_waiting.empty(); }
  DSResult Fail(DSResult code);
  void Release();

  EncodeParms m_parms;
  jpeg_compress_struct m_cinfo;
  jpeg_error_mgr m_errors;
  jpeg_destination_mgr m_destination;
  std::jmp_buf m_escape;
  bool m_outOfMemory = false;  // Deliver could not keep bytes

  JOCTET m_block[kBlockBytes];
  std::vector<uint8_t> m_row;         // the row being gathered
  size_t m_rowHeld = 0;
  std::vector<J12SAMPLE> m_samples;   // a 12-bit row as the library takes it
  // Coded bytes the caller has had no room for yet, in pieces of at most
  // a block (so that a long wait, as at 12 bits, never copies what waits).
  std::deque<std::vector<uint8_t>> m_waiting;
  size_t m_waitingGiven = 0;  // bytes of the first piece handed out

  // The caller's output area during Process.
  uint8_t* m_out = nullptr;
  size_t m_outSize = 0;
  size_t m_outPut = 0;

  bool m_started = false;
  Stage m_stage = Stage::kRows;
  DSResult m_final = 0;
};

bool DctEncoder::Call(Step step) {
  if (setjmp(m_escape)) return false;
  switch (step) {
    case Step::kCreate: jpeg_create_compress(&m_cinfo); break;
    case Step::kStart: SetUp(); break;
    case Step::kWriteRow: WriteRow(); break;
    case Step::kFinish: jpeg_finish_compress(&m_cinfo); break;
  }
  return true;
}

DSResult DctEncoder::Start() {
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
  m_destination.init_destination = StartBlock;
  m_destination.empty_output_buffer = BlockFull;
  m_destination.term_destination = LastBlock;
  m_cinfo.dest = &m_destination;
  return 0;
}

// Inside Call: the compressor's settings, and the start of the image.
void DctEncoder::SetUp() {
  const bool rgb = m_parms.components == 3;
  m_cinfo.data_precision = m_parms.bits == 12 ? 12 : 8;
  m_cinfo.image_width = m_parms.width ? m_parms.width : static_cast<JDIMENSION>(m_parms.columns);
  m_cinfo.image_height = m_parms.height ? m_parms.height : static_cast<JDIMENSION>(m_parms.rows);
  m_cinfo.input_components = rgb ? 3 : 1;
  m_cinfo.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&m_cinfo);
  jpeg_set_quality(&m_cinfo, m_parms.quality, TRUE);
  jpeg_start_compress(&m_cinfo, TRUE);
}

// Inside Call: the gathered row to the library.
void DctEncoder::WriteRow() {
  if (m_cinfo.data_precision == 12) {
    BigEndianToSamples(m_rowSource, m_samples.data(), m_samples.size());
    // Read as signed, a set top bit is negative: both ends go to the top.
    for (J12SAMPLE& sample : m_samples)
      if (sample < 0 || sample > kTwelveBitTop) sample = kTwelveBitTop;
    J12SAMPROW row = m_samples.data();
    jpeg12_write_scanlines(&m_cinfo, &row, 1);
  } else {
    // libjpeg reads the rows it is given and never writes them.
    JSAMPROW row = const_cast<JSAMPLE*>(m_rowSource);
    jpeg_write_scanlines(&m_cinfo, &row, 1);
  }
}

void DctEncoder::StartBlock(j_compress_ptr cinfo) {
  DctEncoder* self = static_cast<DctEncoder*>(cinfo->client_data);
  cinfo->dest->next_output_byte = self->m_block;
  cinfo->dest->free_in_buffer = kBlockBytes;
}

boolean DctEncoder::BlockFull(j_compress_ptr cinfo) {
  DctEncoder* self = static_cast<DctEncoder*>(cinfo->client_data);
  if (!self->Deliver(self->m_block, kBlockBytes)) {
    self->m_outOfMemory = true;
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  }
  StartBlock(cinfo);
  return TRUE;
}

void DctEncoder::LastBlock(j_compress_ptr cinfo) {
  DctEncoder* self = static_cast<DctEncoder*>(cinfo->client_data);
  const size_t used = kBlockBytes - cinfo->dest->free_in_buffer;
  if (!self->Deliver(self->m_block, used)) {
    self->m_outOfMemory = true;
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  }
  StartBlock(cinfo);
}

void DctEncoder::OnError(j_common_ptr cinfo) {
  std::longjmp(static_cast<DctEncoder*>(cinfo->client_data)->m_escape, 1);
}

void DctEncoder::ResetErrors(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

bool DctEncoder::Deliver(const JOCTET* data, size_t size) {
  if (!size) return true;
  if (!Waiting()) {
    const size_t n = std::min(size, m_outSize - m_outPut);
    if (n) std::memcpy(m_out + m_outPut, data, n);
    m_outPut += n;
    data += n;
    size -= n;
    if (!size) return true;
    m_waitingGiven = 0;
  }
  try {
    m_waiting.emplace_back(data, data + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void DctEncoder::HandOutWaiting() {
  while (!m_waiting.empty() && m_outPut < m_outSize) {
    const std::vector<uint8_t>& piece = m_waiting.front();
    const size_t n = std::min(piece.size() - m_waitingGiven, m_outSize - m_outPut);
    std::memcpy(m_out + m_outPut, piece.data() + m_waitingGiven, n);
    m_outPut += n;
    m_waitingGiven += n;
    if (m_waitingGiven == piece.size()) {
      m_waiting.pop_front();
      m_waitingGiven = 0;
    }
  }
}

DSResult DctEncoder::Fail(DSResult code) {
  Release();
  std::deque<std::vector<uint8_t>>().swap(m_waiting);
  m_waitingGiven = 0;
  m_stage = Stage::kEnded;
  return m_final = code;
}

void DctEncoder::Release() {
  if (m_cinfo.mem) jpeg_destroy_compress(&m_cinfo);
  std::vector<uint8_t>().swap(m_row);
  std::vector<J12SAMPLE>().swap(m_samples);
}

DSResult DctEncoder::Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out,
                             size_t outSize, size_t* outWritten, bool inputEnds) {
  DSResult result;
  if (!BeginEncoderCall(in, inSize, inUsed, out, outSize, outWritten, m_final, &result))
    return result;
  m_out = out;
  m_outSize = outSize;
  m_outPut = 0;
  HandOutWaiting();
  // What the library failed on: DCT_EncodeSamples' result, or no memory
  // for the bytes waiting here. The bytes already in the area count.
  const auto failed = [&] {
    *outWritten = m_outPut;
    return Fail(m_outOfMemory ? kNoMemory : kDecoderFailed);
  };
  if (m_stage == Stage::kRows && !m_started) {
    if (!Call(Step::kStart)) return failed();
    m_started = true;
    const size_t samples =
        static_cast<size_t>(m_cinfo.image_width) * static_cast<size_t>(m_cinfo.input_components);
    try {
      if (m_cinfo.data_precision == 12) {
        m_samples.resize(samples);
        m_row.resize(2 * samples);
      } else {
        m_row.resize(samples);
      }
    } catch (const std::bad_alloc&) {
      *outWritten = m_outPut;
      return Fail(kNoMemory);
    }
  }
  while (m_stage == Stage::kRows && !Waiting()) {
    if (m_cinfo.next_scanline >= m_cinfo.image_height) {
      if (!Call(Step::kFinish)) return failed();
      Release();  // the library's memory goes at once
      m_stage = Stage::kHandOut;
      break;
    }
    if (m_rowHeld == 0 && inSize - *inUsed >= m_row.size()) {
      m_rowSource = in + *inUsed;
      *inUsed += m_row.size();
      if (!Call(Step::kWriteRow)) return failed();
      continue;
    }
    const size_t take = std::min(m_row.size() - m_rowHeld, inSize - *inUsed);
    if (take) std::memcpy(m_row.data() + m_rowHeld, in + *inUsed, take);
    m_rowHeld += take;
    *inUsed += take;
    if (m_rowHeld < m_row.size()) {
      // Encode's answer to an input short of the image.
      if (inputEnds) {
        *outWritten = m_outPut;
        return Fail(kEndOfData);
      }
      break;
    }
    m_rowSource = m_row.data();
    if (!Call(Step::kWriteRow)) return failed();
    m_rowHeld = 0;
  }
  *outWritten = m_outPut;
  if (m_stage == Stage::kHandOut && !Waiting()) {
    m_stage = Stage::kEnded;
    return m_final = 1;
  }
  return 0;
}

}  // namespace

std::unique_ptr<Encoder> MakeDctEncoder(const EncodeParms& parms, DSResult* result) {
  auto encoder = std::make_unique<DctEncoder>(parms);  // bad_alloc: Create's kNoMemory
  *result = encoder->Start();
  if (*result < 0) return nullptr;
  return encoder;
}

}  // namespace engine
}  // namespace ombrel
