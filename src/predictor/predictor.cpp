// DPredictor: the predictor stage between a codec and its caller, on pieces
// of any size.
//
// The stage works on whole rows. Decoding, a row is gathered from the input
// (its PNG tag byte first), undone against the row decoded before it and
// delivered; encoding, a row of samples is gathered, predicted against the
// row of samples before it and delivered with its tag. Where a piece holds
// a whole row and the output piece has room for it, the row is worked
// straight from the input to the output, and the row before it is read
// where it was written; only the last row of such a run is copied into the
// stage, for the next piece. Rows split between pieces are gathered in the
// stage first and delivered from there.
//
// Work layout: three row buffers of the input row's size (the PNG tag byte
// first, then the samples): `current` gathers, `previous` holds the row
// before (all zeros before the first row, as both formats want), `coded`
// holds an encoded row being delivered.
#include <cstring>
#include <memory>

#include "frame/damage_report.h"
#include "frame/host.h"
#include "ombrel/predictor.h"
#include "predictor/row_filters.h"

namespace ombrel {
namespace predictor {

enum class Mode { kIdle, kDecode, kEncode };

struct Work : public morvane::HostAllocated {
  Mode mode = Mode::kIdle;
  bool png = false;  // PNG filters (10..15), else TIFF (2) or none (1)
  PngFilter encoderFilter = PngFilter::kNone;
  bool chooseFilter = false;  // encoder, 15: each row's filter by the heuristic
  uint32_t predictor = 1;
  uint32_t colors = 1, bits = 8, columns = 1;
  uint32_t rowBytes = 0;           // samples of one row
  uint32_t pixel = 1;              // PNG's bytes per pixel
  uint32_t tag = 0;                // 1 with PNG tag bytes, else 0
  uint32_t inRow = 0, outRow = 0;  // one row as taken and as given
  const UnfilterLoops* loops = nullptr;

  HostBlock rows;
  uint8_t* current = nullptr;
  uint8_t* previous = nullptr;
  uint8_t* coded = nullptr;
  uint32_t gathered = 0;             // bytes of the input row in `current`
  const uint8_t* pending = nullptr;  // a finished row being delivered
  uint32_t pendingLeft = 0;

  const uint8_t* in = nullptr;
  uint32_t inSize = 0, inUsed = 0;
  uint8_t* out = nullptr;
  uint32_t outSize = 0, outMade = 0;

  uint64_t row = 0;  // rows finished
  uint32_t damaged = 0;
  bool finished = false;
};

namespace {

// Bytes of one row of samples, 64-bit so no parameter can wrap it.
uint64_t RowSize(uint32_t colors, uint32_t bits, uint32_t columns) {
  return (uint64_t{colors} * bits * columns + 7) / 8;
}

constexpr uint64_t kLargestRow = uint64_t{1} << 31;

bool IsPng(int32_t predictor) { return predictor >= 10 && predictor <= 15; }

void ReportRowDamage(Work& w, DamageSeverity severity, const char* reason) {
  ++w.damaged;
  ReportDamageAtRow(damage_codec::kPredictor, severity, w.row, reason);
}

// Undoes one row of `size` bytes (`size` < rowBytes for a short last row):
// the tag at row[0] for PNG, the samples after it. Samples land in place.
void DecodeRow(Work& w, uint8_t* row, const uint8_t* previous, uint32_t size, uint8_t* out) {
  const uint8_t* samples = row + w.tag;
  if (w.png) {
    const uint8_t tag = row[0];
    if (tag < kPngFilters) {
      w.loops->loop[tag](samples, previous, out, size, w.pixel);
    } else {
      // Passed on as it came; the next row is undone against it.
      if (out != samples) std::memmove(out, samples, size);
      ReportRowDamage(w, DamageSeverity::kRecovered,
                      "unknown PNG row tag (the row is passed on as it came)");
    }
  } else {
    if (out != samples) std::memmove(out, samples, size);
    if (w.predictor == 2) {
      if (w.bits == 8)
        TiffUndoRow8(out, size, w.colors, *w.loops);
      else
        TiffUndoRow(out, size, w.colors, w.bits, w.columns);
    }
  }
}

// Predicts one row of `size` samples into out (tag first for PNG).
void EncodeRow(Work& w, const uint8_t* samples, const uint8_t* previous, uint32_t size,
               uint8_t* out) {
  if (w.png) {
    const PngFilter filter =
        w.chooseFilter ? ChooseFilter(samples, previous, size, w.pixel) : w.encoderFilter;
    out[0] = static_cast<uint8_t>(filter);
    FilterRow(filter, samples, previous, out + 1, size, w.pixel);
  } else {
    std::memcpy(out, samples, size);
    if (w.predictor == 2) TiffDoRow(out, size, w.colors, w.bits, w.columns);
  }
}

// Delivers what is left of the pending row; false when the output is full.
bool DeliverPending(Work& w) {
  const uint32_t room = w.outSize - w.outMade;
  const uint32_t n = w.pendingLeft < room ? w.pendingLeft : room;
  std::memcpy(w.out + w.outMade, w.pending, n);
  w.outMade += n;
  w.pending += n;
  w.pendingLeft -= n;
  return w.pendingLeft == 0;
}

// Rows straight from the input piece to the output piece while both hold
// whole rows. The row before is the previous buffer for the first of them,
// then the row just made (decoding: in the output; encoding: in the input).
void DirectRows(Work& w) {
  const uint8_t* before = w.previous + w.tag;
  bool ran = false;
  while (w.inSize - w.inUsed >= w.inRow && w.outSize - w.outMade >= w.outRow) {
    const uint8_t* in = w.in + w.inUsed;
    uint8_t* out = w.out + w.outMade;
    if (w.mode == Mode::kDecode) {
      // The input piece is read-only to us: the row is undone into the output.
      if (w.png && in[0] < kPngFilters) {
        w.loops->loop[in[0]](in + 1, before, out, w.rowBytes, w.pixel);
      } else {
        DecodeRow(w, const_cast<uint8_t*>(in), before, w.rowBytes, out);
      }
      before = out;
    } else {
      EncodeRow(w, in, before, w.rowBytes, out);
      before = in;
    }
    w.inUsed += w.inRow;
    w.outMade += w.outRow;
    ++w.row;
    ran = true;
  }
  if (ran) std::memcpy(w.previous + w.tag, before, w.rowBytes);
}

// Finishes the gathered row of `size` sample bytes and makes it pending.
void FinishGatheredRow(Work& w, uint32_t size) {
  if (w.mode == Mode::kDecode) {
    DecodeRow(w, w.current, w.previous + w.tag, size, w.current + w.tag);
    std::swap(w.current, w.previous);
    w.pending = w.previous + w.tag;
    w.pendingLeft = size;
  } else {
    EncodeRow(w, w.current + w.tag, w.previous + w.tag, size, w.coded);
    std::swap(w.current, w.previous);
    w.pending = w.coded;
    w.pendingLeft = size + w.tag;
  }
  w.gathered = 0;
  ++w.row;
}

DSResult Start(std::unique_ptr<Work>& work, Mode mode, int32_t predictor, int32_t colors,
               int32_t bits, int32_t columns) {
  if (!DPredictor::ParametersValid(predictor, colors, bits, columns)) return kBadArgument;
  work.reset(new Work);
  if (!work) return kNoMemory;
  Work& w = *work;
  w.mode = mode;
  w.predictor = static_cast<uint32_t>(predictor);
  w.png = IsPng(predictor);
  w.colors = static_cast<uint32_t>(colors);
  w.bits = static_cast<uint32_t>(bits);
  w.columns = static_cast<uint32_t>(columns);
  w.rowBytes = static_cast<uint32_t>(RowSize(w.colors, w.bits, w.columns));
  const uint32_t pixel = (w.colors * w.bits + 7) / 8;
  w.pixel = pixel ? pixel : 1;
  w.tag = w.png ? 1 : 0;
  w.inRow = w.rowBytes + (mode == Mode::kDecode ? w.tag : 0);
  w.outRow = w.rowBytes + (mode == Mode::kEncode ? w.tag : 0);
  if (w.png && predictor < 15) w.encoderFilter = static_cast<PngFilter>(predictor - 10);
  w.chooseFilter = predictor == 15;
  w.loops = &FastUnfilterLoops();
  const size_t stride = size_t{w.rowBytes} + 1;
  if (!w.rows.Allocate(3 * stride)) {
    work.reset();
    return kNoMemory;
  }
  std::memset(w.rows.data(), 0, 3 * stride);
  w.current = w.rows.data();
  w.previous = w.current + stride;
  w.coded = w.previous + stride;
  return 0;
}

}  // namespace
}  // namespace predictor
}  // namespace ombrel

using ombrel::predictor::Mode;
using ombrel::predictor::Work;

DPredictor::DPredictor() : m_work(nullptr) {}

DPredictor::~DPredictor() { delete m_work; }

bool DPredictor::ParametersValid(int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                                 int32_t columns) {
  if (predictor != 1 && predictor != 2 && !ombrel::predictor::IsPng(predictor)) return false;
  if (colors < 1 || colors > 32 || columns < 1) return false;
  if (bitsPerComponent != 1 && bitsPerComponent != 2 && bitsPerComponent != 4 &&
      bitsPerComponent != 8 && bitsPerComponent != 16)
    return false;
  return ombrel::predictor::RowSize(
             static_cast<uint32_t>(colors), static_cast<uint32_t>(bitsPerComponent),
             static_cast<uint32_t>(columns)) <= ombrel::predictor::kLargestRow;
}

namespace {
// The stage's state lives behind one pointer; Start replaces it whole.
DSResult Restart(Work*& slot, Mode mode, int32_t p, int32_t c, int32_t b, int32_t n) {
  std::unique_ptr<Work> work(slot);
  slot = nullptr;
  const DSResult code = ombrel::predictor::Start(work, mode, p, c, b, n);
  slot = work.release();
  return code;
}
}  // namespace

DSResult DPredictor::StartDecode(int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                                 int32_t columns) {
  return Restart(m_work, Mode::kDecode, predictor, colors, bitsPerComponent, columns);
}

DSResult DPredictor::StartEncode(int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                                 int32_t columns) {
  return Restart(m_work, Mode::kEncode, predictor, colors, bitsPerComponent, columns);
}

void DPredictor::SetInBuffer(const unsigned char* p, uint32_t n) {
  if (!m_work) return;
  m_work->in = p;
  m_work->inSize = p ? n : 0;
  m_work->inUsed = 0;
}

void DPredictor::SetOutBuffer(unsigned char* p, uint32_t n) {
  if (!m_work) return;
  m_work->out = p;
  m_work->outSize = p ? n : 0;
  m_work->outMade = 0;
}

uint32_t DPredictor::GetInUsed() const { return m_work ? m_work->inUsed : 0; }
uint32_t DPredictor::GetOutMade() const { return m_work ? m_work->outMade : 0; }
uint32_t DPredictor::DamagedRows() const { return m_work ? m_work->damaged : 0; }
uint32_t DPredictor::RowBytes() const { return m_work ? m_work->rowBytes : 0; }

uint64_t DPredictor::EncodedLength(uint64_t rawLength) const {
  if (!m_work || !m_work->tag) return rawLength;
  const uint64_t rows = (rawLength + m_work->rowBytes - 1) / m_work->rowBytes;
  return rawLength + rows;
}

int32_t DPredictor::Run() {
  if (!m_work || m_work->mode == Mode::kIdle) return -1;
  Work& w = *m_work;
  for (;;) {
    if (w.pendingLeft && !ombrel::predictor::DeliverPending(w)) return kOutputFull;
    if (w.gathered == 0) ombrel::predictor::DirectRows(w);
    if (w.inUsed == w.inSize) return kNeedInput;
    if (w.gathered == 0 && w.outMade == w.outSize && w.inSize - w.inUsed >= w.inRow)
      return kOutputFull;
    // Gather the rest of the row (or as much of it as the piece holds).
    const uint32_t want = w.inRow - w.gathered;
    const uint32_t have = w.inSize - w.inUsed;
    const uint32_t n = want < have ? want : have;
    std::memcpy(w.current + w.gathered + (w.mode == Mode::kEncode ? w.tag : 0), w.in + w.inUsed, n);
    w.gathered += n;
    w.inUsed += n;
    if (w.gathered < w.inRow) return kNeedInput;
    ombrel::predictor::FinishGatheredRow(w, w.rowBytes);
  }
}

int32_t DPredictor::Finish() {
  if (!m_work || m_work->mode == Mode::kIdle) return -1;
  Work& w = *m_work;
  if (w.pendingLeft && !ombrel::predictor::DeliverPending(w)) return kOutputFull;
  if (!w.finished && w.gathered > 0) {
    w.finished = true;
    const uint32_t samples = w.mode == Mode::kDecode ? w.gathered - w.tag : w.gathered;
    if (w.mode == Mode::kDecode)
      ombrel::predictor::ReportRowDamage(w, ombrel::DamageSeverity::kIncomplete, "short last row");
    ombrel::predictor::FinishGatheredRow(w, samples);
    if (w.pendingLeft && !ombrel::predictor::DeliverPending(w)) return kOutputFull;
  }
  w.finished = true;
  return kFinished;
}
