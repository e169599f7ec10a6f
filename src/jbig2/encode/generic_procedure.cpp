// The generic region encoding procedure: T.88 6.2.5 run backwards. Pixels are
// coded in raster order, each with the context of already coded neighbours;
// with TPGDON a row equal to the one above is announced by the SLTP pseudo
// pixel and not coded. MMR regions go through the CCITT codec (T.6).
//
// Fast path (AT pixels at their nominal places): for each template the
// context is three bit strings, one per row, laid side by side -
//   row y-2: pixels x-L2 .. x+R2, row y-1: x-L1 .. x+R1, row y: x-W0 .. x-1,
// each with its leftmost pixel in its highest bit, cut out of byte windows
// of the rows. The coder (MQLocal) keeps its registers and write position
// in machine registers for the whole region. White pixels whose context is
// 0 - most of a text page - are not coded one by one: they are counted, and
// the run goes to the coder as one step before the next other decision
// (several steps when A must be renormalised on the way); white stretches
// in all three rows are crossed seven bytes a step.
#include <cstring>

#include "jbig2/coding/mq_encoder_inline.h"
#include "jbig2/encode/generic_paths.h"
#include "jbig2/encode/generic_procedure.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/ccitt.h"

namespace ombrel {
namespace jbig2 {

namespace {

// Where each row's pixels sit in the context of a template (nominal AT).
struct Layout {
  int r2, w2, b2;  // row y-2: rightmost pixel x+r2, w2 pixels from bit b2 up
  int r1, w1, b1;  // row y-1
  int w0;          // row y: w0 pixels ending at x-1, from bit 0 up
};
constexpr Layout kLayouts[4] = {
    {2, 5, 11, 3, 7, 4, 4},
    {2, 4, 9, 3, 6, 3, 3},
    {1, 3, 7, 2, 5, 2, 2},
    {0, 0, 0, 2, 6, 4, 4},
};

constexpr uint32_t FieldMask(int width) { return width ? (1u << width) - 1 : 0; }

// Row windows: while the pixels of byte k of a row are coded, a window holds
// bytes k-1, k and k+1 of a row above in bits 23..0 (pixel 8k+j at bit
// 15-j); the windows of rows y-1 and y-2 share a 64-bit register, y-2 in the
// upper half. The current row's window holds bytes k-1 and k in bits 23..8.
// A row above at pixel j of the byte gives (window >> (15 - j - R)) masked
// to its width; the current row gives (window >> (16 - j)).

// The window bits that the eight pixels of a byte read: when all are 0, and
// so are the byte's own pixels, each of them is a 0 in context 0.
constexpr uint32_t ByteReads(int shiftAtPixel0, int width) {
  uint32_t all = 0;
  for (int j = 0; j < 8; ++j) all |= FieldMask(width) << (shiftAtPixel0 - j);
  return all;
}
template <uint32_t kTemplate>
constexpr uint64_t AboveReads() {
  constexpr Layout l = kLayouts[kTemplate];
  return ByteReads(15 - l.r1, l.w1) | uint64_t{l.w2 ? ByteReads(15 - l.r2, l.w2) : 0} << 32;
}
template <uint32_t kTemplate>
constexpr uint32_t CurrentReads() {
  return ByteReads(16, kLayouts[kTemplate].w0) | 0xFF00;
}

template <uint32_t kTemplate>
inline uint32_t ContextAt(uint64_t above, uint32_t current, uint32_t j) {
  constexpr Layout l = kLayouts[kTemplate];
  uint32_t cx = ((static_cast<uint32_t>(above) >> (15 - j - l.r1)) & FieldMask(l.w1)) << l.b1;
  if (l.w2)
    cx |= ((static_cast<uint32_t>(above >> 32) >> (15 - j - l.r2)) & FieldMask(l.w2)) << l.b2;
  return cx | ((current >> (16 - j)) & FieldMask(l.w0));
}

template <uint32_t kTemplate>
inline bool WhiteByte(uint64_t above, uint32_t current) {
  return !(above & AboveReads<kTemplate>()) && !(current & CurrentReads<kTemplate>());
}

// Codes the first `pixels` pixels of a byte that is not white. Pixels that
// are 0 in context 0 (white bytes) are not coded at once but counted in
// `zeros`, to go as one run before the next decision in another context.
template <uint32_t kTemplate>
inline void CodeByte(MQLocal& m, uint8_t* contexts, uint64_t above, uint32_t current,
                     uint32_t pixels, uint64_t& zeros) {
  if (zeros) {
    m.EncodeZeros(contexts, zeros);
    zeros = 0;
  }
#pragma GCC unroll 8
  for (uint32_t j = 0; j < pixels; ++j)
    m.Encode((current >> (15 - j)) & 1, &contexts[ContextAt<kTemplate>(above, current, j)]);
}

// Byte i of a row, 0 beyond the row and with the padding bits of its last
// byte cleared (they carry no meaning and must read as 0).
struct RowReader {
  const uint8_t* row;  // null: the row lies above the image
  uint32_t bytes;
  uint8_t lastMask;
  uint32_t operator()(uint32_t i) const {
    if (!row || i >= bytes) return 0;
    return i + 1 == bytes ? row[i] & lastMask : row[i];
  }
};

inline uint64_t Load64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

constexpr uint64_t kKeptAbove = 0x00FFFF0000FFFF00ull;  // bytes k and k+1, moved up a byte

// Codes row y (AT pixels nominal). A function of its own, on a copy of the
// coder, so that the coder's state alone competes for the registers.
template <uint32_t kTemplate>
__attribute__((noinline)) void CodeRow(MQLocal* state, const DJBig2Image& image, uint32_t y,
                                       uint8_t* contexts, uint64_t* zeroRun) {
  constexpr Layout l = kLayouts[kTemplate];
  MQLocal m = *state;
  uint64_t zeros = *zeroRun;
  const uint32_t width = image.width;
  const uint32_t rowBytes = (width + 7) / 8;
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (rowBytes * 8 - width));
  const RowReader row0{image.Row(y), rowBytes, lastMask};
  const RowReader row1{y >= 1 ? image.Row(y - 1) : nullptr, rowBytes, lastMask};
  const RowReader row2{l.w2 && y >= 2 ? image.Row(y - 2) : nullptr, rowBytes, lastMask};
  uint64_t above = row1(0) | uint64_t{row2(0)} << 32;
  uint32_t current = 0;
  uint32_t k = 0;
  // Whole bytes whose next bytes above are not the rows' last: read directly.
  if (row1.row && (row2.row || !l.w2) && rowBytes > 2) {
    const uint8_t* cur = row0.row;
    const uint8_t* up1 = row1.row;
    const uint8_t* up2 = l.w2 ? row2.row : nullptr;
    for (; k + 2 < rowBytes; ++k) {
      above = ((above << 8) & kKeptAbove) | up1[k + 1] | (l.w2 ? uint64_t{up2[k + 1]} << 32 : 0);
      current = ((current << 8) | uint32_t{cur[k]} << 8) & 0xFFFF00;
      if (!WhiteByte<kTemplate>(above, current)) {
        CodeByte<kTemplate>(m, contexts, above, current, 8, zeros);
        continue;
      }
      zeros += 8;
      // Every template reads all of byte k in the rows above, so after a
      // white byte k, bytes k+1 .. k+8 all 0 in the three rows make bytes
      // k+1 .. k+7 white too: white stretches go 56 pixels a step.
      while (k + 10 < rowBytes && !(Load64(cur + k + 1) | Load64(up1 + k + 1) |
                                    (l.w2 ? Load64(up2 + k + 1) : 0))) {
        zeros += 56;
        k += 7;
        above = 0;
        current = 0;
      }
    }
  }
  for (; k < rowBytes; ++k) {
    above = ((above << 8) & kKeptAbove) | row1(k + 1) | uint64_t{row2(k + 1)} << 32;
    current = ((current << 8) | row0(k) << 8) & 0xFFFF00;
    const uint32_t pixels = k + 1 < rowBytes ? 8 : width - 8 * k;
    if (WhiteByte<kTemplate>(above, current))
      zeros += pixels;
    else
      CodeByte<kTemplate>(m, contexts, above, current, pixels, zeros);
  }
  *state = m;
  *zeroRun = zeros;
}

// Where a coding that stopped at a row boundary goes on: the next row and
// the run of white pixels not yet handed to the coder.
struct NominalPosition {
  uint32_t row = 0;
  uint64_t zeros = 0;
};

// Codes the rows from `position` on. False when the coded bytes passed
// `limit` (checked before each row); the coding then stops there, its
// registers stored in `encoder` and its place in `position`, so that a
// later call goes on with the same bytes as one call would have given.
template <uint32_t kTemplate>
bool EncodeNominal(bool tpgdon, const DJBig2Image& image, MQEncoder& encoder,
                   uint8_t* contexts, size_t limit = SIZE_MAX,
                   NominalPosition* position = nullptr) {
  MQStage stage(encoder);
  MQLocal m(&stage);
  uint64_t zeros = position ? position->zeros : 0;
  bool ltp = false;  // resuming is only asked for without TPGDON
  for (uint32_t y = position ? position->row : 0; y < image.height; ++y) {
    if (limit != SIZE_MAX &&
        encoder.out->size() + static_cast<size_t>(m.p - stage.bytes) > limit) {
      m.Store();
      if (position) *position = {y, zeros};
      return false;
    }
    if (tpgdon) {
      m.EncodeZeros(contexts, zeros);
      zeros = 0;
      const bool same = image.CompareRows(y, int64_t{y} - 1);
      m.Encode(same != ltp, &contexts[kSltpContext[kTemplate]]);
      ltp = same;
      if (ltp) continue;
    }
    CodeRow<kTemplate>(&m, image, y, contexts, &zeros);
  }
  m.EncodeZeros(contexts, zeros);
  m.Store();
  if (position) *position = {image.height, 0};
  return true;
}

}  // namespace

size_t GenericEncodeContextSize(uint32_t templateId) {
  return kGenericContextSizes[templateId < 3 ? templateId : 3];
}

bool GenericAtIsNominal(const GenericEncodeParams& params) {
  return std::memcmp(params.at, kNominalAt[params.templateId & 3],
                     GenericAtBytes(params.templateId)) == 0;
}

uint32_t GenericContextPlain(const GenericEncodeParams& params, const DJBig2Image& image,
                             int64_t x, int64_t y) {
  auto p = [&](int64_t dx, int64_t dy) -> uint32_t {
    return static_cast<uint32_t>(image.GetPixel(x + dx, y + dy));
  };
  auto at = [&](int n) { return p(params.at[2 * n], params.at[2 * n + 1]); };
  switch (params.templateId) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 |
             p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
             at(1) << 10 | at(2) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 |
             at(3) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | at(0) << 3 | p(2, -1) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 |
             p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | at(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 |
             p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

void EncodeGenericPlain(const GenericEncodeParams& params, const DJBig2Image& image,
                        MQEncoder& encoder, uint8_t* contexts) {
  bool ltp = false;
  for (uint32_t y = 0; y < image.height; ++y) {
    if (params.tpgdon) {
      const bool same = image.CompareRows(y, int64_t{y} - 1);
      encoder.Encode(same != ltp, &contexts[kSltpContext[params.templateId & 3]]);
      ltp = same;
      if (ltp) continue;
    }
    for (uint32_t x = 0; x < image.width; ++x)
      encoder.Encode(image.GetPixel(x, y), &contexts[GenericContextPlain(params, image, x, y)]);
  }
}

void EncodeGeneric(const GenericEncodeParams& params, const DJBig2Image& image,
                   MQEncoder& encoder, uint8_t* contexts) {
  if (image.width == 0 || image.height == 0 || !image.bits) return;
  if (params.templateId > 3 || !GenericAtIsNominal(params)) {
    GenericEncodeParams plain = params;
    plain.templateId &= 3;
    EncodeGenericPlain(plain, image, encoder, contexts);
    return;
  }
  switch (params.templateId) {
    case 0: EncodeNominal<0>(params.tpgdon, image, encoder, contexts); break;
    case 1: EncodeNominal<1>(params.tpgdon, image, encoder, contexts); break;
    case 2: EncodeNominal<2>(params.tpgdon, image, encoder, contexts); break;
    default: EncodeNominal<3>(params.tpgdon, image, encoder, contexts); break;
  }
}

void EncodeGenericRowTemplate0(const DJBig2Image& image, uint32_t y, MQEncoder& encoder,
                               uint8_t* contexts) {
  if (y >= image.height || image.width == 0) return;
  MQStage stage(encoder);
  MQLocal m(&stage);
  uint64_t zeros = 0;
  CodeRow<0>(&m, image, y, contexts, &zeros);
  m.EncodeZeros(contexts, zeros);
  m.Store();
}

bool EncodeGenericMmr(const DJBig2Image& image, DJBig2Bytes* out) {
  if (image.width == 0 || image.height == 0 || !image.bits) return true;
  constexpr uint32_t kPiece = 8192;
  DSCCITTCodec codec;
  // T.6 two-dimensional coding, one row per input buffer, 1 = black.
  codec.SetFlags(DSCCITTCodec::fRowByRow | DSCCITTCodec::fNoEOLSearch | DSCCITTCodec::f2D |
                     DSCCITTCodec::fBlackIs1,
                 0);
  if (codec.SetSize(image.width, image.height) < 0) return false;
  codec.PreEncode();
  uint8_t piece[kPiece];
  std::memset(piece, 0, kPiece);  // the bit writer ORs bits into the buffer
  codec.SetDstBuffer(piece, kPiece);
  const uint32_t rowBytes = (image.width + 7) / 8;
  for (uint32_t y = 0; y < image.height; ++y) {
    codec.SetSrcBuffer(const_cast<uint8_t*>(image.Row(y)), rowBytes);
    for (;;) {
      const uint32_t status = codec.Encode();
      if (status != 2) break;  // 1: the row is coded
      if (!out->Append(piece, kPiece)) return false;
      std::memset(piece, 0, kPiece);
      codec.SetDstBuffer(piece, kPiece);
    }
    if (codec.OutOfMemory()) return false;
  }
  return out->Append(piece, codec.GetEncPosWritten());
}

bool EncodeGenericWithin(const DJBig2Image& image, MQEncoder& encoder, uint8_t* contexts,
                         size_t limit) {
  if (image.width == 0 || image.height == 0 || !image.bits) return true;
  return EncodeNominal<0>(false, image, encoder, contexts, limit);
}

GenericPageCoder::GenericPageCoder(const DJBig2Image& image)
    : m_image(image), m_contexts(GenericEncodeContextSize(0)) {
  m_failed = !m_contexts;
  if (!m_failed) std::memset(m_contexts.data(), 0, m_contexts.size());
  m_encoder.Init(&m_bytes);
}

GenericPageCoder::~GenericPageCoder() = default;

bool GenericPageCoder::CodeWithin(size_t limit) {
  if (m_failed) return false;
  if (!m_done) {
    // Rows are handed over in the encoder's own step, so the stops fall on
    // row boundaries and the bytes do not depend on where they fell.
    if (m_image.width && m_image.height && m_image.bits) {
      NominalPosition position = {m_row, m_zeros};
      const bool finished =
          EncodeNominal<0>(false, m_image, m_encoder, m_contexts.data(), limit, &position);
      m_row = position.row;
      m_zeros = position.zeros;
      if (!finished) return false;
    }
    m_done = true;
    if (!m_encoder.Flush()) m_failed = true;
  }
  return !m_failed && m_bytes.size() <= limit;
}

}  // namespace jbig2
}  // namespace ombrel
