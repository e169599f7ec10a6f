// DecodingSink and EncodingSource: the predictor stage on a host stream.
#include "predictor/predictor_streams.h"

namespace ombrel {
namespace predictor {

namespace {
// The sink's output area and the source's read pieces.
constexpr uint32_t kArea = 65536;
}  // namespace

DSResult DecodingSink::Start(const Parameters& p) {
  if (DSResult code = m_stage.StartDecode(p.predictor, p.colors, p.bitsPerComponent, p.columns))
    return code;
  return m_area.Allocate(kArea) ? 0 : kNoMemory;
}

int64_t DecodingSink::Drive(bool finishing) {
  for (;;) {
    m_stage.SetOutBuffer(m_area.data() + m_held, kArea - m_held);
    const int32_t step = finishing ? m_stage.Finish() : m_stage.Run();
    m_held += m_stage.GetOutMade();
    if (step != DPredictor::kOutputFull) return 0;
    const int64_t written = m_out->Write(m_area.data(), m_held);
    m_held = 0;
    if (DSFailed(written)) {
      m_writeFailed = true;
      return written;
    }
  }
}

int64_t DecodingSink::Write(const void* data, uint32_t count) {
  m_stage.SetInBuffer(static_cast<const unsigned char*>(data), count);
  const int64_t result = Drive(false);
  if (DSFailed(result)) return result;
  m_taken += count;
  return DSValue(count);
}

DSResult DecodingSink::Finish(DSResult code, DSResult damaged) {
  if (IsFailure(code)) {
    // The whole rows decoded before the failure stay written, as the
    // codec's own output does; the row in the making is dropped.
    if (m_held && !m_writeFailed) m_out->Write(m_area.data(), m_held);
    m_held = 0;
    return code;
  }
  int64_t result = Drive(true);
  if (!DSFailed(result) && m_held) result = m_out->Write(m_area.data(), m_held);
  m_held = 0;
  if (DSFailed(result)) return DSHighHalf(result);
  return code == 0 && m_stage.DamagedRows() ? damaged : code;
}

int64_t DecodingSink::Seek(int32_t, int64_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }
int64_t DecodingSink::Read(void*, uint32_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

EncodingSource::EncodingSource(DSIO* in, int64_t length)
    : m_raw(in, length, kArea, ReadRule::kExact), m_rawLength(length) {}

DSResult EncodingSource::Start(const Parameters& p) {
  if (DSResult code = m_stage.StartEncode(p.predictor, p.colors, p.bitsPerComponent, p.columns))
    return code;
  if (!m_piece.Allocate(kArea)) return kNoMemory;
  m_encodedLength = static_cast<int64_t>(m_stage.EncodedLength(static_cast<uint64_t>(m_rawLength)));
  return 0;
}

int64_t EncodingSource::Read(void* buffer, uint32_t count) {
  const int64_t left = m_encodedLength - m_position;
  if (count > left) return DSMakeResult(kEndOfData, static_cast<uint32_t>(left));
  m_stage.SetOutBuffer(static_cast<unsigned char*>(buffer), count);
  // The output piece fits in what is left, so it fills before the stage
  // finishes.
  while (m_stage.GetOutMade() < count) {
    const bool lastTaken = m_raw.Done() && m_stage.GetInUsed() == m_pieceSize;
    const int32_t step = lastTaken ? m_stage.Finish() : m_stage.Run();
    if (step == DPredictor::kFinished && m_stage.GetOutMade() < count)
      return DSMakeResult(kEndOfData, 0);  // cannot happen: the length was counted
    if (step != DPredictor::kNeedInput || m_raw.Done()) continue;
    m_pieceSize = m_raw.NextSize();
    const PieceRead read = m_raw.Next(m_piece.data());
    if (read.code < 0) return DSMakeResult(read.code, 0);
    m_stage.SetInBuffer(m_piece.data(), m_pieceSize);
  }
  m_position += count;
  return DSValue(count);
}

int64_t EncodingSource::Seek(int32_t origin, int64_t offset) {
  // Only "where it stands": the stream functions position their input once.
  const int64_t target = origin == DS_SEEK_CUR ? m_position + offset : offset;
  if (origin == DS_SEEK_END || target != m_position) return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  return DSValue(0);
}

int64_t EncodingSource::Write(const void*, uint32_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

}  // namespace predictor
}  // namespace ombrel
