// The LZW filter on the command line.
#include <memory>

#include "cli.h"
#include "ombrel/lzw.h"
#include "predictor_options.h"

namespace {

using ombrel_cli::Invocation;

constexpr uint32_t kClear = 256;
constexpr uint32_t kEndOfData = 257;
constexpr uint32_t kFirstFree = 258;

// The width of the next code when the table's next free code plus the early
// change has reached `reach`.
uint32_t CodeWidth(uint32_t reach) {
  return reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
}

// The library's encoder widens its codes one code early (early change 1,
// PDF's default). For --early-change 0 the codes it writes are packed again
// on their way out, each as wide as the table's size itself asks: the codes
// and the table are the same, only the widths change. The table is followed
// as a decoder builds it: one entry for every code but the first after a
// Clear.
class LateWidthWriter : public DSIO {
 public:
  explicit LateWidthWriter(DSIO* out) : m_out(out) {}

  int64_t Write(const void* data, uint32_t count) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count && !m_ended; ++i) {
      m_in = m_in << 8 | bytes[i];
      m_inBits += 8;
      uint32_t width;
      while (!m_ended && m_inBits >= (width = CodeWidth(m_next + 1))) {
        m_inBits -= width;
        Repack(static_cast<uint32_t>(m_in >> m_inBits) & ((1u << width) - 1));
      }
      if (m_failed) return DSMakeResult(m_failed, 0);
    }
    m_taken += count;
    return DSValue(count);
  }
  // The last bits, padded with 0 to a whole byte; 0 or the failed write's code.
  DSResult Finish() {
    if (m_outBits) Put(static_cast<uint8_t>(m_outAcc << (8 - m_outBits)));
    m_outBits = 0;
    Flush();
    return m_failed;
  }
  int64_t Seek(int32_t origin, int64_t offset) override {
    return origin == DS_SEEK_CUR && offset == 0 ? 0 : DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  }
  int64_t Read(void*, uint32_t) override { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

 protected:
  int64_t CurrentPosition() override { return m_taken; }
  int64_t DataSize() override { return m_taken; }

 private:
  void Repack(uint32_t code) {
    const uint32_t width = CodeWidth(m_next);
    m_outAcc = m_outAcc << width | code;
    m_outBits += width;
    while (m_outBits >= 8) {
      m_outBits -= 8;
      Put(static_cast<uint8_t>(m_outAcc >> m_outBits));
    }
    if (code == kClear) {
      m_next = kFirstFree;
      m_first = true;
    } else if (code == kEndOfData) {
      m_ended = true;  // what follows only pushed the last bits out
    } else if (m_first) {
      m_first = false;
    } else if (m_next < 4096) {
      ++m_next;
    }
  }
  void Put(uint8_t byte) {
    m_buffer[m_held++] = byte;
    if (m_held == sizeof m_buffer) Flush();
  }
  void Flush() {
    if (m_held && !m_failed) {
      const int64_t r = m_out->Write(m_buffer, m_held);
      if (DSFailed(r)) m_failed = DSHighHalf(r);
    }
    m_held = 0;
  }

  DSIO* m_out;
  uint64_t m_in = 0;        // bits of the incoming bytes, the last m_inBits unread
  uint32_t m_inBits = 0;
  uint64_t m_outAcc = 0;    // repacked bits, the last m_outBits not yet out
  uint32_t m_outBits = 0;
  uint32_t m_next = kFirstFree;
  bool m_first = true;
  bool m_ended = false;
  DSResult m_failed = 0;
  int64_t m_taken = 0;
  uint8_t m_buffer[65536];
  uint32_t m_held = 0;
};

// --early-change 0|1 as PDF's EarlyChange (1 unless given).
bool EarlyChange(const ombrel_cli::Options& options, int64_t* early) {
  bool ok = true;
  *early = options.GetInt("early-change", 1, &ok);
  if (ok && *early != 0 && *early != 1) {
    ombrel_cli::ReportError("option --early-change takes 0 or 1");
    ok = false;
  }
  return ok;
}

int DecodeLzw(Invocation& call) {
  int64_t early;
  if (!EarlyChange(call.options, &early)) return ombrel_cli::kExitUsage;
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  return ombrel_cli::ReportResult(
      "LZWDecode", LZWDecodePredicted(call.out, call.in, 0, call.inputSize,
                                      static_cast<int32_t>(early), p.predictor, p.colors,
                                      p.bitsPerComponent, p.columns));
}

int EncodeLzw(Invocation& call) {
  int64_t early;
  if (!EarlyChange(call.options, &early)) return ombrel_cli::kExitUsage;
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  if (call.inputSize > 0x7FFFFFFF) {
    ombrel_cli::ReportError("LZW encoding: the input is larger than 2 GiB");
    return ombrel_cli::kExitFailure;
  }
  // Length 0 asks for the whole input, which is also right for an empty one.
  const int32_t length = static_cast<int32_t>(call.inputSize);
  const auto encode = [&](DSIO* out) {
    return LZWEncodePredicted(out, call.in, length, 0, p.predictor, p.colors, p.bitsPerComponent,
                              p.columns);
  };
  if (early == 1) return ombrel_cli::ReportResult("LZW encoding", encode(call.out));
  auto repack = std::make_unique<LateWidthWriter>(call.out);
  DSResult code = encode(repack.get());
  const DSResult finished = repack->Finish();
  if (code >= 0 && finished < 0) code = finished;
  return ombrel_cli::ReportResult("LZW encoding", code);
}

ombrel_cli::FilterRegistration lzw({"LZWDecode", "lzw", DecodeLzw, EncodeLzw,
                                    ombrel_cli::WithPredictorOptions({"early-change"}),
                                    ombrel_cli::WithPredictorOptions({"early-change"}),
                                    "LZW codes (PDF and TIFF)"});

}  // namespace
