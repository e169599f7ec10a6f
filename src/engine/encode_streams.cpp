// Flate, LZW and CCITT encoding as step functions over caller buffers, and
// the predictor and EarlyChange 0 stages around them.
//
// Each gives the bytes of its stream function. zlib's stored blocks (level
// 0) depend on the pieces it is given, so the Flate encoder hands zlib what
// DeflateBuff hands it: input in 16384-byte pieces (the last one marked
// with Z_FINISH), output into a 16384-byte area. The CCITT coder likewise
// gets Compress_CCITT's pieces. LZW and the predictor work straight in the
// caller's buffers: their bytes do not depend on the pieces.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/encode_streams.h"
#include "engine/engine.h"
#include "frame/host.h"
#include "ombrel/ccitt.h"
#include "ombrel/flate_zip.h"
#include "ombrel/lzw.h"
#include "ombrel/predictor.h"

namespace ombrel {
namespace engine {

namespace {

// The pieces the stream functions' pump hands their codecs.
constexpr uint32_t kArea = 16384;
// The most handed to a codec at once: its counts are 32-bit.
constexpr size_t kLargestPiece = size_t(1) << 30;
// Stands in for a null buffer of no bytes.
uint8_t g_nothing = 0;

uint32_t Piece(size_t n) { return static_cast<uint32_t>(std::min(n, kLargestPiece)); }
uint8_t* Pointer(const uint8_t* p) { return p ? const_cast<uint8_t*>(p) : &g_nothing; }

// An output area the codec fills and the caller empties: `held` bytes are
// ready, `given` of them handed out.
struct OutputArea {
  HostBlock block;
  size_t held = 0, given = 0;

  // Copies what is ready into out[*written...]; true when all of it went.
  bool HandOut(uint8_t* out, size_t outSize, size_t* written) {
    const size_t n = std::min(outSize - *written, held - given);
    if (n) std::memcpy(out + *written, block.data() + given, n);
    *written += n;
    given += n;
    return given == held;
  }
};

// Input gathered into the pieces a stream function reads.
struct InputPiece {
  HostBlock block;
  size_t gathered = 0;

  // Takes from in[*used...] until the piece is full.
  void Gather(const uint8_t* in, size_t inSize, size_t* used) {
    const size_t n = std::min(inSize - *used, kArea - gathered);
    if (n) std::memcpy(block.data() + gathered, in + *used, n);
    *used += n;
    gathered += n;
  }
};

class DeflateStream : public StreamingCodec {
 public:
  DSResult Start(int32_t level, int32_t strategy) {
    if (!m_input.block.Allocate(kArea) || !m_output.block.Allocate(kArea)) return kNoMemory;
    if (m_zip.InitCompress(level, Z_DEFLATED, 15, 9, strategy) != Z_OK) return kNoMemory;
    m_zip.SetOutBuffer(m_output.block.data(), kArea);
    return 0;
  }
  ~DeflateStream() override { m_zip.End(); }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    for (;;) {
      if (!m_output.HandOut(out, outSize, outWritten)) return StreamStep::kGoesOn;
      if (m_ended) return StreamStep::kEnded;
      if (m_areaFull) {
        m_zip.SetOutBuffer(m_output.block.data(), kArea);
        m_output.held = m_output.given = 0;
        m_areaFull = false;
      }
      if (!m_fed) {
        m_input.Gather(in, inSize, inUsed);
        const bool rest = *inUsed < inSize;  // input beyond this piece
        // A piece goes to zlib once it is full and more follows, or the
        // input has ended: the last piece is marked as such.
        if (!inputEnds && !rest) return StreamStep::kGoesOn;
        m_flush = inputEnds && !rest ? Z_FINISH : Z_NO_FLUSH;
        m_zip.SetInBuffer(m_input.block.data(), static_cast<uint32_t>(m_input.gathered));
        m_fed = true;
      }
      Deflate();
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  // As DeflateBuff's codec: input first, then room, while zlib says Z_OK.
  void Deflate() {
    for (;;) {
      if (m_zip.GetAvailIn() == 0 && m_flush != Z_FINISH) {
        m_fed = false;
        m_input.gathered = 0;
        return;
      }
      if (m_zip.GetAvailOut() == 0) {
        m_output.held = kArea;
        m_areaFull = true;
        return;
      }
      const int32_t z = m_zip.Compress(m_flush);
      if (z == Z_OK) continue;
      m_ended = true;
      if (z == Z_STREAM_END) {
        m_output.held = kArea - m_zip.GetAvailOut();
      } else {
        m_output.held = m_output.given = 0;
        m_result = kCodecFailed;
      }
      return;
    }
  }

  DZip m_zip;
  InputPiece m_input;
  OutputArea m_output;
  int32_t m_flush = Z_NO_FLUSH;
  bool m_fed = false;       // zlib holds a piece
  bool m_areaFull = false;  // the area is full and being handed out
  bool m_ended = false;
  DSResult m_result = 0;
};

class LzwEncodeStream : public StreamingCodec {
 public:
  DSResult Start() {
    if (!m_control.HasTables()) return kNoMemoryF4;
    return m_control.StartCompress() == 0 ? 0 : kCodecFailedF4;
  }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    if (outSize == 0) return StreamStep::kGoesOn;
    m_control.SetInBuffer(Pointer(in), Piece(inSize));
    m_control.SetOutBuffer(out, Piece(outSize));
    for (;;) {
      const int32_t status = m_control.Compress();
      *inUsed = m_control.GetAvailIn();
      *outWritten = m_control.GetAvailOut();
      switch (status) {
        case 1:  // the input is used up
          if (!inputEnds || *inUsed < inSize) return StreamStep::kGoesOn;
          if (m_finishing) return Fail();
          m_control.FinishCompress();
          m_finishing = true;
          continue;
        case 2:  // output full
        case 8:  // output full while finishing
          return StreamStep::kGoesOn;
        case 6:  // finished and delivered
          return StreamStep::kEnded;
        default:
          return Fail();
      }
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  StreamStep Fail() {
    m_result = kCodecFailedF4;
    return StreamStep::kEnded;
  }

  LZWControl m_control;
  bool m_finishing = false;
  DSResult m_result = 0;
};

// EarlyChange 0: the codes the LZW encoder writes (widened one code early)
// packed again, each as wide as the table's size itself asks. The codes
// and the table are the same, only the widths change; the table is
// followed as a decoder builds it: one entry for every code but the first
// after a Clear.
class LateWidthStream : public StreamingCodec {
 public:
  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    size_t used = 0, written = 0;
    StreamStep step = StreamStep::kGoesOn;
    for (;;) {
      // Whole bytes go out first; a byte is taken only when none waits.
      while (m_outBits >= 8 && written < outSize) {
        m_outBits -= 8;
        out[written++] = static_cast<uint8_t>(m_outAcc >> m_outBits);
      }
      if (m_outBits >= 8) break;  // no room
      if (used < inSize) {
        // What follows EOD only pushed the last bits out.
        if (m_ended) used = inSize;
        else Take(in[used++]);
        continue;
      }
      if (!inputEnds) break;
      if (m_outBits == 0) {
        step = StreamStep::kEnded;
        break;
      }
      // The last bits, padded with 0 to a whole byte.
      m_outAcc <<= 8 - m_outBits;
      m_outBits = 8;
    }
    *inUsed = used;
    *outWritten = written;
    return step;
  }
  DSResult Result() const override { return 0; }

 private:
  static constexpr uint32_t kClear = 256, kEndOfData = 257, kFirstFree = 258;

  // The width of the next code when the table's next free code plus the
  // early change has reached `reach`.
  static uint32_t Width(uint32_t reach) {
    return reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
  }
  void Take(uint8_t byte) {
    m_in = m_in << 8 | byte;
    m_inBits += 8;
    uint32_t width;
    while (!m_ended && m_inBits >= (width = Width(m_next + 1))) {
      m_inBits -= width;
      Repack(static_cast<uint32_t>(m_in >> m_inBits) & ((1u << width) - 1));
    }
  }
  void Repack(uint32_t code) {
    const uint32_t width = Width(m_next);
    m_outAcc = m_outAcc << width | code;
    m_outBits += width;
    if (code == kClear) {
      m_next = kFirstFree;
      m_first = true;
    } else if (code == kEndOfData) {
      m_ended = true;
    } else if (m_first) {
      m_first = false;
    } else if (m_next < 4096) {
      ++m_next;
    }
  }

  uint64_t m_in = 0;  // bits of the incoming bytes, the last m_inBits unread
  uint32_t m_inBits = 0;
  uint64_t m_outAcc = 0;  // repacked bits, the last m_outBits not yet out
  uint32_t m_outBits = 0;
  uint32_t m_next = kFirstFree;
  bool m_first = true;
  bool m_ended = false;
};

class PredictEncodeStream : public StreamingCodec {
 public:
  DSResult Start(const EncodeParms& parms) {
    return m_stage.StartEncode(parms.predictor, parms.colors, parms.bitsPerComponent,
                               parms.predictorColumns);
  }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    for (;;) {
      m_stage.SetInBuffer(in + *inUsed, Piece(inSize - *inUsed));
      m_stage.SetOutBuffer(out + *outWritten, Piece(outSize - *outWritten));
      const bool finishing = inputEnds && *inUsed == inSize;
      const int32_t step = finishing ? m_stage.Finish() : m_stage.Run();
      *inUsed += m_stage.GetInUsed();
      *outWritten += m_stage.GetOutMade();
      if (step == DPredictor::kFinished) return StreamStep::kEnded;
      if (step < 0) {
        m_result = kBadArgument;
        return StreamStep::kEnded;
      }
      if (step == DPredictor::kOutputFull || *outWritten == outSize) return StreamStep::kGoesOn;
      // The piece is used up: more comes, or the end is next.
      if (!inputEnds && *inUsed == inSize) return StreamStep::kGoesOn;
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  DPredictor m_stage;
  DSResult m_result = 0;
};

// Two stages with a 16384-byte area between them: the first's bytes are
// the second's input, and the second's input ends once the first has ended
// and everything it made has been taken.
class ChainedStream : public StreamingCodec {
 public:
  ChainedStream(std::unique_ptr<StreamingCodec> first, std::unique_ptr<StreamingCodec> second)
      : m_first(std::move(first)), m_second(std::move(second)) {}
  bool Start() { return m_area.Allocate(kArea); }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    for (;;) {
      if (m_given < m_held || m_firstEnded) {
        size_t used = 0, written = 0;
        const StreamStep step =
            m_second->Run(m_area.data() + m_given, m_held - m_given, &used, out + *outWritten,
                          outSize - *outWritten, &written, m_firstEnded);
        m_given += used;
        *outWritten += written;
        if (step == StreamStep::kEnded) {
          m_result = m_second->Result();
          return StreamStep::kEnded;
        }
        if (m_given < m_held || m_firstEnded) return StreamStep::kGoesOn;  // room is wanted
      }
      m_held = m_given = 0;
      size_t used = 0, made = 0;
      const StreamStep step = m_first->Run(in + *inUsed, inSize - *inUsed, &used, m_area.data(),
                                           kArea, &made, inputEnds);
      *inUsed += used;
      m_held = made;
      if (step == StreamStep::kEnded) {
        m_result = m_first->Result();
        if (IsFailure(m_result)) return StreamStep::kEnded;
        m_firstEnded = true;
      } else if (made == 0) {
        return StreamStep::kGoesOn;  // the first stage wants input
      }
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  std::unique_ptr<StreamingCodec> m_first, m_second;
  HostBlock m_area;
  size_t m_held = 0, m_given = 0;
  bool m_firstEnded = false;
  DSResult m_result = 0;
};

// Compress_CCITT's coder: rows in, with `rows` known (so that the coder
// ends the block itself after the last one).
class CcittEncodeStream : public StreamingCodec {
 public:
  DSResult Start(const EncodeParms& parms) {
    if (m_codec.OutOfMemory() || !m_input.block.Allocate(kArea) ||
        !m_output.block.Allocate(kArea))
      return kNoMemoryF4;
    uint32_t flags = DSCCITTCodec::fDecAlign8;  // the rows are padded to whole bytes
    if (parms.endOfLine) flags |= DSCCITTCodec::fEOL;
    if (parms.encodedByteAlign) flags |= DSCCITTCodec::fEncAlign8;
    if (parms.endOfBlock) flags |= DSCCITTCodec::fEndOfBlock;
    m_codec.SetFlags(flags, 0);
    m_codec.SetPDFnK(parms.k);
    m_rows = static_cast<uint32_t>(parms.rows);
    m_endsByItself = parms.endOfBlock;
    m_needed = PackedRowBytes(static_cast<uint32_t>(parms.columns), 1, 1) * uint64_t{m_rows};
    return m_codec.SetSize(static_cast<uint32_t>(parms.columns), m_rows) >= 0 ? 0
                                                                              : kCodecFailedF4;
  }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    for (;;) {
      if (!m_output.HandOut(out, outSize, outWritten)) return StreamStep::kGoesOn;
      if (m_ended) return StreamStep::kEnded;
      if (m_areaFull) {
        m_codec.SetDstBuffer(m_output.block.data(), kArea);
        m_output.held = m_output.given = 0;
        m_areaFull = false;
      }
      if (!m_fed) {
        const size_t before = *inUsed;
        m_input.Gather(in, inSize, inUsed);
        m_taken += *inUsed - before;
        if (m_input.gathered < kArea && !inputEnds) return StreamStep::kGoesOn;
        if (m_input.gathered == 0 && m_begun) {
          // The coder wants rows and the input has ended.
          if (m_taken < m_needed) End(kEndOfData, false);
          else if (m_endsByItself || m_codec.RowsCoded() < m_rows) End(kCodecFailedF4, false);
          else End(0, true);
          continue;  // to hand out what is left
        }
        m_codec.SetSrcBuffer(m_input.block.data(), static_cast<uint32_t>(m_input.gathered));
        if (!m_begun) {
          m_codec.SetDstBuffer(m_output.block.data(), kArea);
          m_codec.PreEncode();
          m_begun = true;
        }
        m_fed = true;
      }
      const uint32_t status = m_codec.Encode();
      if (status == 1) {
        m_fed = false;
        m_input.gathered = 0;
      } else if (status == 2) {
        m_output.held = kArea;
        m_areaFull = true;
      } else {
        End(0, true);
      }
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  void End(DSResult result, bool keepOutput) {
    m_ended = true;
    if (keepOutput && m_codec.OutOfMemory()) {
      result = kNoMemoryF4;
      keepOutput = false;
    }
    m_result = result;
    m_output.held = keepOutput ? m_codec.GetEncPosWritten() : 0;
    m_output.given = 0;
  }

  DSCCITTCodec m_codec;
  InputPiece m_input;
  OutputArea m_output;
  uint32_t m_rows = 0;
  bool m_endsByItself = true;
  uint64_t m_needed = 0;   // bytes of the rows
  uint64_t m_taken = 0;    // input bytes taken
  bool m_begun = false, m_fed = false, m_areaFull = false, m_ended = false;
  DSResult m_result = 0;
};

template <typename Stage, typename... Args>
std::unique_ptr<StreamingCodec> Started(DSResult* result, Args&&... args) {
  auto stage = std::make_unique<Stage>();
  *result = stage->Start(std::forward<Args>(args)...);
  if (*result < 0) return nullptr;
  return stage;
}

std::unique_ptr<StreamingCodec> Chain(std::unique_ptr<StreamingCodec> first,
                                      std::unique_ptr<StreamingCodec> second, DSResult* result) {
  if (!first || !second) return nullptr;
  auto chained = std::make_unique<ChainedStream>(std::move(first), std::move(second));
  if (chained->Start()) return chained;
  *result = kNoMemory;
  return nullptr;
}

}  // namespace

std::unique_ptr<StreamingCodec> MakeStreamingEncoder(Filter filter, const EncodeParms& parms,
                                                     DSResult* result) {
  *result = 0;
  const bool predicted = parms.predictor != 1;
  switch (filter) {
    case Filter::kFlate: {
      // Differenced samples take zlib's filtered strategy, as DeflateBuffPredicted does.
      auto deflate = Started<DeflateStream>(result, parms.level,
                                            predicted ? Z_FILTERED : Z_DEFAULT_STRATEGY);
      if (!deflate || !predicted) return deflate;
      auto stage = Started<PredictEncodeStream>(result, parms);
      return stage ? Chain(std::move(stage), std::move(deflate), result) : nullptr;
    }
    case Filter::kLZW: {
      auto lzw = Started<LzwEncodeStream>(result);
      if (!lzw) return nullptr;
      if (parms.earlyChange == 0)
        lzw = Chain(std::move(lzw), std::make_unique<LateWidthStream>(), result);
      if (!lzw || !predicted) return lzw;
      auto stage = Started<PredictEncodeStream>(result, parms);
      return stage ? Chain(std::move(stage), std::move(lzw), result) : nullptr;
    }
    case Filter::kCCITTFax:
      if (parms.rows == 0) return nullptr;  // the rows are counted at the end
      return Started<CcittEncodeStream>(result, parms);
    default:
      return MakeTextEncoder(filter);
  }
}

}  // namespace engine
}  // namespace ombrel
