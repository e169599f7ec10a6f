// The Python module ombrel._ombrel: the one-call interface (ombrel/decode.h),
// the streaming decoder, images, JBIG2 encoding, digests and the PDF
// security handler. The package's Python files (python/ombrel/) put the
// names users call on top of it.
//
// Every codec call runs with the GIL released. Damage records met during a
// call are collected on the calling thread and given back to Python as one
// DamagedDataWarning once the GIL is held again.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "morvane/memory.h"
#include "ombrel/crypto.h"
#include "ombrel/damage.h"
#include "ombrel/decode.h"
#include "ombrel/flate.h"
#include "ombrel/jbig2.h"
#include "ombrel/lzw.h"
#if __has_include("ombrel/jbig2_pdf.h")
#include "ombrel/jbig2_pdf.h"
#define OMBREL_PYTHON_SHARED_JBIG2 1
#endif
#include "ombrel/pdf_encryption.h"
#include "ombrel/version.h"

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------
// Errors and damage.

py::object g_error;           // ombrel.Error, set by the package
py::object g_damageWarning;   // ombrel.DamagedDataWarning

constexpr size_t kMaxDamageTexts = 8;  // records quoted in one warning

// The damage records of the codec call running on this thread, if one is.
struct DamageCollector {
  std::vector<std::string> texts;
  size_t count = 0;
};
thread_local DamageCollector* t_collector = nullptr;

void CollectDamage(const ombrel::DamageRecord* record, void*) {
  DamageCollector* collector = t_collector;
  if (!collector) return;
  ++collector->count;
  if (collector->texts.size() >= kMaxDamageTexts) return;
  char text[256];
  FormatDamageRecord(record, text, sizeof text);
  collector->texts.emplace_back(text);
}

// Collects the damage of one scope on this thread.
class DamageScope {
 public:
  explicit DamageScope(DamageCollector* collector) : m_previous(t_collector) {
    t_collector = collector;
  }
  ~DamageScope() { t_collector = m_previous; }
  DamageScope(const DamageScope&) = delete;
  DamageScope& operator=(const DamageScope&) = delete;

 private:
  DamageCollector* m_previous;
};

[[noreturn]] void RaiseError(DSResult code, const std::string& reason) {
  py::object error = g_error(reason, static_cast<int64_t>(code));
  PyErr_SetObject(g_error.ptr(), error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void RaiseCode(DSResult code) { RaiseError(code, ombrel::DescribeResult(code)); }

// Warns when the call met damage or ended early; raises on a failure.
void CheckResult(DSResult code, const DamageCollector& damage, const char* what) {
  if (ombrel::IsFailure(code)) {
    std::string reason = ombrel::DescribeResult(code);
    if (!damage.texts.empty()) reason += " (" + damage.texts.front() + ")";
    RaiseError(code, reason);
  }
  if (!ombrel::IsWarning(code) && damage.count == 0) return;
  std::string message = std::string(what) + ": ";
  if (ombrel::IsWarning(code)) message += ombrel::DescribeResult(code);
  else message += "the data are damaged; what could be decoded was returned";
  if (damage.count) {
    message += "; " + std::to_string(damage.count) + " place(s) of damage";
    for (const std::string& text : damage.texts) message += "; " + text;
    if (damage.count > damage.texts.size()) message += "; ...";
  }
  if (PyErr_WarnEx(g_damageWarning.ptr(), message.c_str(), 2) < 0) throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Arguments.

// A read-only view of any object with the buffer protocol, held for the call.
class Bytes {
 public:
  explicit Bytes(const py::handle& object) {
    if (PyObject_GetBuffer(object.ptr(), &m_view, PyBUF_SIMPLE) < 0)
      throw py::error_already_set();
  }
  ~Bytes() { PyBuffer_Release(&m_view); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  const uint8_t* data() const { return static_cast<const uint8_t*>(m_view.buf); }
  size_t size() const { return static_cast<size_t>(m_view.len); }

 private:
  Py_buffer m_view{};
};

ombrel::Filter ParseFilterName(const std::string& name) {
  ombrel::Filter filter;
  if (!ombrel::ParseFilter(name, &filter))
    RaiseError(ombrel::kNotSupported, "unknown filter '" + name + "'");
  return filter;
}

int32_t IntArg(const py::handle& value, const char* key) {
  if (!py::isinstance<py::int_>(value))
    throw py::type_error(std::string(key) + " must be an integer");
  return value.cast<int32_t>();
}

bool BoolArg(const py::handle& value, const char* key) {
  if (!py::isinstance<py::bool_>(value) && !py::isinstance<py::int_>(value))
    throw py::type_error(std::string(key) + " must be a boolean");
  return value.cast<bool>();
}

// The decode parameters of PDF's /DecodeParms keys, plus Page for whole
// JBIG2 files. `globals` keeps the JBIG2Globals buffer for the call.
ombrel::DecodeParms ReadDecodeParms(ombrel::Filter filter, const py::kwargs& parms,
                                    std::unique_ptr<Bytes>* globals) {
  ombrel::DecodeParms out;
  // PDF's Columns default for CCITTFaxDecode.
  if (filter == ombrel::Filter::kCCITTFax) out.columns = 1728;
  for (const auto& item : parms) {
    const std::string key = py::str(item.first);
    const py::handle value = item.second;
    const char* k = key.c_str();
    if (key == "Predictor") out.predictor = IntArg(value, k);
    else if (key == "Colors") out.colors = IntArg(value, k);
    else if (key == "BitsPerComponent") out.bitsPerComponent = IntArg(value, k);
    else if (key == "Columns") out.columns = IntArg(value, k);
    else if (key == "EarlyChange") out.earlyChange = IntArg(value, k);
    else if (key == "K") out.k = IntArg(value, k);
    else if (key == "Rows") out.rows = IntArg(value, k);
    else if (key == "EndOfLine") out.endOfLine = BoolArg(value, k);
    else if (key == "EncodedByteAlign") out.encodedByteAlign = BoolArg(value, k);
    else if (key == "EndOfBlock") out.endOfBlock = BoolArg(value, k);
    else if (key == "BlackIs1") out.blackIs1 = BoolArg(value, k);
    else if (key == "DamagedRowsBeforeError") out.damagedRowsBeforeError = IntArg(value, k);
    else if (key == "ColorTransform") out.colorTransform = IntArg(value, k);
    else if (key == "Page") {
      const int32_t page = IntArg(value, k);
      if (page < 1) throw py::value_error("Page counts from 1");
      out.page = static_cast<uint32_t>(page);
    } else if (key == "JBIG2Globals") {
      if (value.is_none()) continue;
      // A pikepdf Stream gives its decoded data (the globals as stored).
      const py::object bytes = PyObject_CheckBuffer(value.ptr()) || !py::hasattr(value, "read_bytes")
                                   ? py::reinterpret_borrow<py::object>(value)
                                   : value.attr("read_bytes")();
      *globals = std::make_unique<Bytes>(bytes);
      out.jbig2Globals = (*globals)->data();
      out.jbig2GlobalsSize = (*globals)->size();
    } else {
      throw py::type_error("unknown parameter '" + key + "' for " +
                           ombrel::FilterName(filter));
    }
  }
  return out;
}

// The encoder's choices: the /DecodeParms keys the encoded stream will
// carry, the image size, and the encoders' own options.
struct EncodeRequest {
  ombrel::EncodeParms parms;  // the predictor's keys too (Flate and LZW)
  bool blackIs1 = false;  // CCITT input rows with 1 = black
};

EncodeRequest ReadEncodeParms(ombrel::Filter filter, const py::kwargs& parms) {
  EncodeRequest out;
  for (const auto& item : parms) {
    const std::string key = py::str(item.first);
    const py::handle value = item.second;
    const char* k = key.c_str();
    if (key == "K") out.parms.k = IntArg(value, k);
    else if (key == "Columns") out.parms.columns = out.parms.predictorColumns = IntArg(value, k);
    else if (key == "Rows") out.parms.rows = IntArg(value, k);
    else if (key == "EndOfLine") out.parms.endOfLine = BoolArg(value, k);
    else if (key == "EncodedByteAlign") out.parms.encodedByteAlign = BoolArg(value, k);
    else if (key == "EndOfBlock") out.parms.endOfBlock = BoolArg(value, k);
    else if (key == "BlackIs1") out.blackIs1 = BoolArg(value, k);
    else if (key == "Width") out.parms.width = static_cast<uint32_t>(IntArg(value, k));
    else if (key == "Height") out.parms.height = static_cast<uint32_t>(IntArg(value, k));
    else if (key == "Colors") {
      out.parms.colors = IntArg(value, k);
      out.parms.components = static_cast<uint32_t>(out.parms.colors);
    } else if (key == "BitsPerComponent") {
      out.parms.bitsPerComponent = IntArg(value, k);
      out.parms.bits = static_cast<uint32_t>(out.parms.bitsPerComponent);
    }
    else if (key == "level") out.parms.level = IntArg(value, k);
    else if (key == "quality") out.parms.quality = IntArg(value, k);
    else if (key == "percent") out.parms.percent = IntArg(value, k);
    else if (key == "Predictor") {
      out.parms.predictor = IntArg(value, k);
      if (out.parms.predictor != 1 && filter != ombrel::Filter::kFlate &&
          filter != ombrel::Filter::kLZW)
        throw py::type_error(std::string("Predictor is for FlateDecode and LZWDecode, not ") +
                             ombrel::FilterName(filter));
    } else if (key == "EarlyChange") {
      out.parms.earlyChange = IntArg(value, k);
    } else {
      throw py::type_error("unknown parameter '" + key + "' for " +
                           ombrel::FilterName(filter));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// One-call decoding and encoding.

struct DecodeOutcome {
  std::vector<uint8_t> bytes;
  ombrel::DecodeInfo info;
};

DecodeOutcome DecodeCall(const std::string& filterName, const py::handle& data,
                         const py::kwargs& parms) {
  const ombrel::Filter filter = ParseFilterName(filterName);
  std::unique_ptr<Bytes> globals;
  const ombrel::DecodeParms decodeParms = ReadDecodeParms(filter, parms, &globals);
  Bytes input(data);
  DecodeOutcome outcome;
  DamageCollector damage;
  DSResult code;
  {
    py::gil_scoped_release release;
    DamageScope scope(&damage);
    code = ombrel::Decode(filter, decodeParms, input.data(), input.size(), &outcome.bytes,
                          &outcome.info);
  }
  CheckResult(code, damage, ombrel::FilterName(filter));
  return outcome;
}

py::bytes AsBytes(const std::vector<uint8_t>& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::bytes DecodeBytes(const std::string& filter, const py::handle& data, const py::kwargs& parms) {
  return AsBytes(DecodeCall(filter, data, parms).bytes);
}

std::vector<uint8_t> EncodeVector(ombrel::Filter filter, const EncodeRequest& request,
                                  const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> inverted;
  if (request.blackIs1) {  // the encoder takes 0 = black
    inverted.assign(data, data + size);
    for (uint8_t& byte : inverted) byte = static_cast<uint8_t>(~byte);
    data = inverted.data();
  }
  DSResult code;
  {
    py::gil_scoped_release release;
    code = ombrel::Encode(filter, request.parms, data, size, &out);
  }
  if (ombrel::IsFailure(code)) RaiseCode(code);
  return out;
}

py::bytes EncodeBytes(const std::string& filterName, const py::handle& data,
                      const py::kwargs& parms) {
  const ombrel::Filter filter = ParseFilterName(filterName);
  const EncodeRequest request = ReadEncodeParms(filter, parms);
  Bytes input(data);
  return AsBytes(EncodeVector(filter, request, input.data(), input.size()));
}

// ---------------------------------------------------------------------------
// Images: the decoded samples, handed to Python without a copy.

class Image {
 public:
  Image(std::vector<uint8_t> bytes, const ombrel::DecodeInfo& info)
      : m_bytes(std::move(bytes)), m_info(info) {}
  uint32_t width() const { return m_info.width; }
  uint32_t height() const { return m_info.height; }
  uint32_t components() const { return m_info.components; }
  uint32_t bits() const { return m_info.bitsPerComponent; }
  size_t rowBytes() const { return m_info.rowBytes; }
  std::vector<uint8_t>& bytes() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  ombrel::DecodeInfo m_info;
};

Image DecodeImage(const std::string& filterName, const py::handle& data, const py::kwargs& parms) {
  DecodeOutcome outcome = DecodeCall(filterName, data, parms);
  if (outcome.info.width == 0)
    RaiseError(ombrel::kBadArgument, filterName + " is not an image filter");
  // A partial image holds the rows decoded.
  ombrel::DecodeInfo info = outcome.info;
  if (info.rowBytes && outcome.bytes.size() / info.rowBytes < info.height)
    info.height = static_cast<uint32_t>(outcome.bytes.size() / info.rowBytes);
  return Image(std::move(outcome.bytes), info);
}

// ---------------------------------------------------------------------------
// Streaming.

// One call at a time on a streaming object: its state is used with the GIL
// released, so a second thread's call is refused rather than let in.
class BusyScope {
 public:
  explicit BusyScope(bool* busy) : m_busy(busy) {
    if (*busy) throw std::runtime_error("the object is in use by another thread");
    *busy = true;
  }
  ~BusyScope() { *m_busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool* m_busy;
};

constexpr size_t kStreamChunk = 64 * 1024;  // output produced per Process call
constexpr int kMaxStalls = 16;  // Process calls without progress once the input has ended

// A Decoder or an Encoder fed from Python: each call takes what it is
// given (the input the coder did not take waits for the next call) and
// returns what was produced.
template <typename Coder>
class StreamObject {
 public:
  py::bytes Feed(const py::handle& data) { return Run(data, false); }
  py::bytes Finish() { return Run(py::bytes(), true); }
  bool Finished() const { return m_state != State::kOpen; }

 protected:
  StreamObject(const std::string& filterName, const char* finished)
      : m_filter(ParseFilterName(filterName)), m_finishedText(finished) {}

  ombrel::Filter m_filter;
  std::unique_ptr<Coder> m_coder;
  bool m_invertInput = false;  // CCITT rows with 1 = black, for an encoder of 0 = black

 private:
  enum class State { kOpen, kEnded, kFinished };

  py::bytes Run(const py::handle& data, bool inputEnds) {
    BusyScope busy(&m_busy);
    if (m_state == State::kFinished) RaiseError(ombrel::kBadArgument, m_finishedText);
    Bytes input(data);
    std::vector<uint8_t> out;
    DamageCollector damage;
    DSResult code = 0;
    {
      py::gil_scoped_release release;
      DamageScope scope(&damage);
      code = Pump(input.data(), input.size(), inputEnds, &out);
    }
    if (inputEnds) m_state = State::kFinished;
    if (code != 0 && code != 1) {
      m_state = State::kFinished;
      CheckResult(code, damage, ombrel::FilterName(m_filter));
    } else if (damage.count) {
      CheckResult(0, damage, ombrel::FilterName(m_filter));
    }
    return AsBytes(out);
  }

  // Feeds the held remainder and then `in`; keeps what the coder did not
  // take for the next call.
  DSResult Pump(const uint8_t* in, size_t size, bool inputEnds, std::vector<uint8_t>* out) {
    if (m_state == State::kEnded) return 1;  // data after the end are ignored
    if (!m_pending.empty() || (m_invertInput && size)) {
      const size_t held = m_pending.size();
      m_pending.insert(m_pending.end(), in, in + size);
      if (m_invertInput)
        for (size_t i = held; i < m_pending.size(); ++i) m_pending[i] = static_cast<uint8_t>(~m_pending[i]);
      in = m_pending.data();
      size = m_pending.size();
    }
    size_t offset = 0;
    DSResult code = 0;
    int stalls = 0;  // calls at the end of the input that moved nothing
    for (;;) {
      const size_t start = out->size();
      out->resize(start + kStreamChunk);
      size_t used = 0, written = 0;
      code = m_coder->Process(in + offset, size - offset, &used, out->data() + start,
                              kStreamChunk, &written, inputEnds);
      out->resize(start + written);
      offset += used;
      if (code != 0) break;
      if (used == 0 && written == 0) {
        if (!inputEnds) break;  // wants more input
        if (++stalls > kMaxStalls) {  // a coder that neither ends nor moves
          code = ombrel::kDecoderFailed;
          break;
        }
      } else {
        stalls = 0;
      }
      if (offset == size && written < kStreamChunk && !inputEnds) break;
    }
    std::vector<uint8_t> rest(in + offset, in + size);
    m_pending.swap(rest);
    if (code == 1) {
      m_state = State::kEnded;
      m_pending.clear();
    }
    return code;
  }

  const char* m_finishedText;
  std::vector<uint8_t> m_pending;
  State m_state = State::kOpen;
  bool m_busy = false;
};

class StreamDecoder : public StreamObject<ombrel::Decoder> {
 public:
  StreamDecoder(const std::string& filterName, const py::kwargs& parms)
      : StreamObject(filterName, "the decoder has finished") {
    m_parms = ReadDecodeParms(m_filter, parms, &m_globalsView);
    if (m_globalsView) {  // the decoder reads the globals until it ends: keep a copy
      m_globals.assign(m_globalsView->data(), m_globalsView->data() + m_globalsView->size());
      m_globalsView.reset();
      m_parms.jbig2Globals = m_globals.data();
    }
    DSResult code = 0;
    m_coder = ombrel::Decoder::Create(m_filter, m_parms, &code);
    if (!m_coder) RaiseCode(code);
  }
  const ombrel::DecodeInfo& Info() const { return m_coder->Info(); }

 private:
  ombrel::DecodeParms m_parms;
  std::unique_ptr<Bytes> m_globalsView;
  std::vector<uint8_t> m_globals;
};

// The library's Encoder: Flate, LZW (with or without a predictor), the text
// filters, RunLength and CCITT with Rows code as the input comes, in
// bounded memory; the image encoders keep the input until finish(). The
// bytes are encode()'s.
class StreamEncoder : public StreamObject<ombrel::Encoder> {
 public:
  StreamEncoder(const std::string& filterName, const py::kwargs& parms)
      : StreamObject(filterName, "the encoder has finished") {
    const EncodeRequest request = ReadEncodeParms(m_filter, parms);
    m_invertInput = request.blackIs1;  // the encoder takes 0 = black
    DSResult code = 0;
    m_coder = ombrel::Encoder::Create(m_filter, request.parms, &code);
    if (!m_coder) RaiseCode(code);
  }
};

// ---------------------------------------------------------------------------
// JBIG2 pages: one embedded stream per page.

uint32_t Jbig2Mode(const std::string& mode) {
  if (mode == "generic") return 0;
  if (mode == "cropped") return 1;
  if (mode == "symbols") return 2;
  throw py::value_error("mode is 'generic', 'cropped' or 'symbols'");
}

py::bytes Jbig2EncodeRows(uint32_t width, uint32_t height, const py::handle& data,
                          const std::string& mode) {
  Bytes input(data);
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  if (width == 0 || height == 0 || input.size() != rowBytes * height)
    RaiseError(ombrel::kBadArgument, "the page data are not height rows of (width + 7) / 8 bytes");
  EncodeRequest request;
  request.parms.width = width;
  request.parms.height = height;
  request.parms.jbig2Mode = Jbig2Mode(mode);
  return AsBytes(EncodeVector(ombrel::Filter::kJBIG2, request, input.data(), input.size()));
}

#ifdef OMBREL_PYTHON_SHARED_JBIG2
// Pages sharing one symbol dictionary: (globals, [page streams]). Each page
// is (width, height, rows of (width + 7) / 8 bytes with 1 = white).
py::tuple Jbig2EncodeSharedPages(const py::list& pages) {
  const size_t count = pages.size();
  if (count == 0) RaiseError(ombrel::kBadArgument, "no pages");
  std::vector<std::unique_ptr<DJBig2Image>> images;
  std::vector<const DJBig2Image*> pointers;
  for (const py::handle page : pages) {
    const py::tuple item = py::reinterpret_borrow<py::tuple>(page);
    const uint32_t width = item[0].cast<uint32_t>(), height = item[1].cast<uint32_t>();
    Bytes input(item[2]);
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    if (width == 0 || height == 0 || input.size() != rowBytes * height)
      RaiseError(ombrel::kBadArgument, "the page data are not height rows of (width + 7) / 8 bytes");
    std::unique_ptr<DJBig2Image> image(new DJBig2Image);
    if (!image || !image->Create(width, height)) RaiseCode(ombrel::kNoMemory);
    for (uint32_t y = 0; y < height; ++y) {  // the codec's pixels: 1 = black
      const uint8_t* from = input.data() + y * rowBytes;
      uint8_t* to = image->Row(y);
      for (size_t x = 0; x < rowBytes; ++x) to[x] = static_cast<uint8_t>(~from[x]);
      for (size_t x = rowBytes; x < image->stride; ++x) to[x] = 0;
    }
    pointers.push_back(image.get());
    images.push_back(std::move(image));
  }
  DJBig2Bytes globals;
  std::vector<DJBig2Bytes> streams(count);
  int32_t code;
  {
    py::gil_scoped_release release;
    code = JBig2EncodePdfPages(pointers.data(), count, &globals, streams.data());
  }
  if (code < 0) RaiseCode(code);
  py::list out;
  for (const DJBig2Bytes& stream : streams)
    out.append(py::bytes(reinterpret_cast<const char*>(stream.data()), stream.size()));
  return py::make_tuple(py::bytes(reinterpret_cast<const char*>(globals.data()), globals.size()),
                        out);
}
#endif

// ---------------------------------------------------------------------------
// Digests.

enum class DigestKind { kMd5, kSha1, kSha256, kSha384, kSha512 };

// Update takes 32-bit lengths: large data go in pieces.
template <typename Hash>
void FeedHash(Hash& hash, const uint8_t* data, size_t size) {
  constexpr size_t kPiece = size_t{1} << 30;
  while (size) {
    const size_t piece = size > kPiece ? kPiece : size;
    hash.Update(data, static_cast<uint32_t>(piece));
    data += piece;
    size -= piece;
  }
}

template <typename Hash>
size_t FinishedHash(const uint8_t* data, size_t size, unsigned char* digest, size_t length) {
  Hash hash;
  hash.Init();
  FeedHash(hash, data, size);
  hash.Finish(digest);
  return length;
}

py::bytes Digest(const std::string& name, const py::handle& data) {
  std::string plain;  // "SHA-256", "sha_256" and "sha256" are one name
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  DigestKind kind;
  if (plain == "md5") kind = DigestKind::kMd5;
  else if (plain == "sha1") kind = DigestKind::kSha1;
  else if (plain == "sha256") kind = DigestKind::kSha256;
  else if (plain == "sha384") kind = DigestKind::kSha384;
  else if (plain == "sha512") kind = DigestKind::kSha512;
  else throw py::value_error("unknown digest '" + name + "' (md5, sha1, sha256, sha384, sha512)");
  Bytes input(data);
  unsigned char digest[64];
  size_t length = 0;
  {
    py::gil_scoped_release release;
    switch (kind) {
      case DigestKind::kMd5: {
        AAD md5;
        FeedHash(md5, input.data(), input.size());
        std::memcpy(digest, md5.Get(), 16);
        length = 16;
        break;
      }
      case DigestKind::kSha1: length = FinishedHash<SHA1>(input.data(), input.size(), digest, 20); break;
      case DigestKind::kSha256: length = FinishedHash<SHA256>(input.data(), input.size(), digest, 32); break;
      case DigestKind::kSha384: length = FinishedHash<SHA384>(input.data(), input.size(), digest, 48); break;
      case DigestKind::kSha512: length = FinishedHash<SHA512>(input.data(), input.size(), digest, 64); break;
    }
  }
  return py::bytes(reinterpret_cast<const char*>(digest), length);
}

// ---------------------------------------------------------------------------
// The PDF security handler.

namespace pdf = ombrel::pdf;

const char* DictionaryStatusCode(pdf::DictionaryStatus status) {
  switch (status) {
    case pdf::DictionaryStatus::kOk: return "ok";
    case pdf::DictionaryStatus::kSyntax: return "syntax";
    case pdf::DictionaryStatus::kNotStandard: return "not standard";
    case pdf::DictionaryStatus::kMissingEntry: return "missing entry";
    case pdf::DictionaryStatus::kBadValue: return "bad value";
  }
  return "unknown";
}

std::shared_ptr<pdf::EncryptionDictionary> ReadDictionary(const std::string& text) {
  auto dictionary = std::make_shared<pdf::EncryptionDictionary>();
  std::string reason;
  const pdf::DictionaryStatus status =
      pdf::ReadEncryptionDictionary(text.data(), text.size(), dictionary.get(), &reason);
  if (status != pdf::DictionaryStatus::kOk)
    RaiseError(ombrel::kBadArgument, std::string("encryption dictionary (") +
                                         DictionaryStatusCode(status) + "): " + reason);
  return dictionary;
}

// A file key held by Python; FileKey wipes itself when it goes.
struct Key {
  pdf::FileKey key;
};

py::tuple FileKeyOf(const pdf::EncryptionDictionary& dictionary, const py::handle& id,
                    const py::handle& password) {
  Bytes idBytes(id);
  Bytes passwordBytes(password);
  auto key = std::make_shared<Key>();
  bool permsMatch = true;
  pdf::PasswordMatch match;
  {
    py::gil_scoped_release release;
    match = pdf::CheckPassword(dictionary, idBytes.data(), idBytes.size(),
                               reinterpret_cast<const char*>(passwordBytes.data()),
                               passwordBytes.size(), &key->key, &permsMatch);
  }
  if (match == pdf::PasswordMatch::kNone) RaiseError(ombrel::kBadArgument, "the password is not right");
  if (!permsMatch && PyErr_WarnEx(g_damageWarning.ptr(),
                                  "PDF security: /Perms disagree with /P or /EncryptMetadata",
                                  2) < 0)
    throw py::error_already_set();
  return py::make_tuple(key, match == pdf::PasswordMatch::kOwner ? "owner" : "user");
}

pdf::ObjectData ObjectKind(const std::string& kind) {
  if (kind == "string") return pdf::ObjectData::kString;
  if (kind == "stream") return pdf::ObjectData::kStream;
  if (kind == "embedded_file") return pdf::ObjectData::kEmbeddedFile;
  throw py::value_error("kind is 'string', 'stream' or 'embedded_file'");
}

py::bytes CryptCall(bool encrypt, const pdf::EncryptionDictionary& dictionary, const Key& key,
                    uint32_t number, uint32_t generation, const py::handle& data,
                    const std::string& kind) {
  const pdf::ObjectData objectKind = ObjectKind(kind);
  Bytes input(data);
  std::vector<unsigned char> out(input.size() + pdf::kCryptOverhead);
  size_t outLength = 0;
  DamageCollector damage;
  pdf::CryptStatus status;
  {
    py::gil_scoped_release release;
    DamageScope scope(&damage);
    status = encrypt ? pdf::EncryptObject(dictionary, key.key, number, generation, objectKind,
                                          input.data(), input.size(), out.data(), &outLength)
                     : pdf::DecryptObject(dictionary, key.key, number, generation, objectKind,
                                          input.data(), input.size(), out.data(), &outLength);
  }
  if (status == pdf::CryptStatus::kFailed)
    RaiseError(ombrel::kBadArgument,
               "no key of the right length, or no random bytes for the IV");
  if (status == pdf::CryptStatus::kDamaged && damage.count == 0) damage.count = 1;
  CheckResult(0, damage, "PDF security");
  out.resize(outLength);
  return AsBytes(out);
}

}  // namespace

PYBIND11_MODULE(_ombrel, m) {
  m.doc() = "ombrel's codecs (the package ombrel is the interface)";
  SetDamageSink(CollectDamage, nullptr);

  m.def("_set_types", [](py::object error, py::object warning) {
    g_error = std::move(error);
    g_damageWarning = std::move(warning);
  });
  // Release the Python objects before the interpreter goes.
  py::module_::import("atexit").attr("register")(py::cpp_function([]() {
    g_error = py::object();
    g_damageWarning = py::object();
  }));

  m.def("describe", [](int64_t code) { return ombrel::DescribeResult(static_cast<DSResult>(code)); });
  m.def("version", []() { return std::string(OmbrelVersion()); });
  m.def("component_versions", []() {
    py::dict out;
    out["zlib"] = OmbrelComponentVersion(OmbrelComponent::kZlib);
    out["libjpeg-turbo"] = OmbrelComponentVersion(OmbrelComponent::kLibjpegTurbo);
    out["OpenJPEG"] = OmbrelComponentVersion(OmbrelComponent::kOpenJpeg);
    out["Little CMS"] = OmbrelComponentVersion(OmbrelComponent::kLittleCms);
    out["JBIG-KIT"] = OmbrelComponentVersion(OmbrelComponent::kJbigKit);
    return out;
  });
  m.def("live_blocks", []() { return morvane::LiveBlocks(); });
  m.def("filter_name", [](const std::string& name) {
    return std::string(ombrel::FilterName(ParseFilterName(name)));
  });

  m.def("decode", &DecodeBytes, py::arg("filter"), py::arg("data"));
  m.def("encode", &EncodeBytes, py::arg("filter"), py::arg("data"));
  m.def("decode_image", &DecodeImage, py::arg("filter"), py::arg("data"));

  py::class_<Image>(m, "Image", py::buffer_protocol())
      .def_property_readonly("width", &Image::width)
      .def_property_readonly("height", &Image::height)
      .def_property_readonly("components", &Image::components)
      .def_property_readonly("bits_per_component", &Image::bits)
      .def_property_readonly("row_bytes", &Image::rowBytes)
      .def_property_readonly("data", [](py::object self) {
        return py::memoryview(self);  // a view of the image's own bytes
      })
      .def("__len__", [](Image& image) { return image.bytes().size(); })
      .def_buffer([](Image& image) {
        return py::buffer_info(image.bytes().data(), 1, py::format_descriptor<uint8_t>::format(), 1,
                               {image.bytes().size()}, {1}, /*readonly=*/true);
      })
      .def("__repr__", [](const Image& image) {
        return "<ombrel.Image " + std::to_string(image.width()) + "x" +
               std::to_string(image.height()) + ", " + std::to_string(image.components()) +
               " x " + std::to_string(image.bits()) + " bits>";
      });

  py::class_<StreamDecoder>(m, "Decoder")
      .def(py::init<const std::string&, const py::kwargs&>(), py::arg("filter"))
      .def("feed", &StreamDecoder::Feed, py::arg("data"))
      .def("finish", &StreamDecoder::Finish)
      .def_property_readonly("finished", &StreamDecoder::Finished)
      .def_property_readonly("width", [](const StreamDecoder& d) { return d.Info().width; })
      .def_property_readonly("height", [](const StreamDecoder& d) { return d.Info().height; })
      .def_property_readonly("components", [](const StreamDecoder& d) { return d.Info().components; })
      .def_property_readonly("bits_per_component",
                             [](const StreamDecoder& d) { return d.Info().bitsPerComponent; });

  py::class_<StreamEncoder>(m, "Encoder")
      .def(py::init<const std::string&, const py::kwargs&>(), py::arg("filter"))
      .def("feed", &StreamEncoder::Feed, py::arg("data"))
      .def("finish", &StreamEncoder::Finish);

  m.def("jbig2_encode_rows", &Jbig2EncodeRows, py::arg("width"), py::arg("height"),
        py::arg("data"), py::arg("mode"));

#ifdef OMBREL_PYTHON_SHARED_JBIG2
  m.def("jbig2_encode_shared_pages", &Jbig2EncodeSharedPages, py::arg("pages"));
#endif
  m.def("digest", &Digest, py::arg("name"), py::arg("data"));

  py::class_<pdf::EncryptionDictionary, std::shared_ptr<pdf::EncryptionDictionary>>(
      m, "EncryptionDictionary")
      .def_readonly("V", &pdf::EncryptionDictionary::V)
      .def_readonly("R", &pdf::EncryptionDictionary::R)
      .def_property_readonly("Length", [](const pdf::EncryptionDictionary& d) { return d.keyLength * 8; })
      .def_property_readonly("P", [](const pdf::EncryptionDictionary& d) {
        return static_cast<int32_t>(d.P);  // as the file writes it
      })
      .def_readonly("EncryptMetadata", &pdf::EncryptionDictionary::encryptMetadata)
      .def_property_readonly("O", [](const pdf::EncryptionDictionary& d) { return py::bytes(d.O); })
      .def_property_readonly("U", [](const pdf::EncryptionDictionary& d) { return py::bytes(d.U); })
      .def_property_readonly("OE", [](const pdf::EncryptionDictionary& d) { return py::bytes(d.OE); })
      .def_property_readonly("UE", [](const pdf::EncryptionDictionary& d) { return py::bytes(d.UE); })
      .def_property_readonly("Perms", [](const pdf::EncryptionDictionary& d) { return py::bytes(d.Perms); })
      .def("unparse", [](const pdf::EncryptionDictionary& d) {
        return pdf::WriteEncryptionDictionary(d);
      })
      .def("__str__", [](const pdf::EncryptionDictionary& d) {
        return pdf::WriteEncryptionDictionary(d);
      });
  py::class_<Key, std::shared_ptr<Key>>(m, "FileKey")
      .def("__len__", [](const Key& key) { return key.key.length; })
      .def("__repr__", [](const Key& key) {  // never the key itself
        return "<ombrel.security.FileKey of " + std::to_string(key.key.length) + " bytes>";
      })
      .def("reveal", [](const Key& key) {
        return py::bytes(reinterpret_cast<const char*>(key.key.bytes), key.key.length);
      });
  m.def("security_read", &ReadDictionary, py::arg("text"));
  m.def("security_file_key", &FileKeyOf, py::arg("dictionary"), py::arg("id"),
        py::arg("password"));
  m.def("security_crypt", &CryptCall, py::arg("encrypt"), py::arg("dictionary"), py::arg("key"),
        py::arg("number"), py::arg("generation"), py::arg("data"), py::arg("kind"));
  m.def(
      "security_new",
      [](const py::handle& id, const std::string& user, const std::string& owner,
         uint32_t revision, uint32_t keyBits, int64_t permissions, bool encryptMetadata) {
        Bytes idBytes(id);
        pdf::NewEncryptionRequest request;
        request.revision = revision;
        request.keyBits = keyBits;
        request.userPassword = user;
        request.ownerPassword = owner;
        request.permissions = static_cast<uint32_t>(permissions);
        request.encryptMetadata = encryptMetadata;
        auto dictionary = std::make_shared<pdf::EncryptionDictionary>();
        auto key = std::make_shared<Key>();
        std::string reason;
        bool made;
        {
          py::gil_scoped_release release;
          made = pdf::NewEncryption(request, idBytes.data(), idBytes.size(), dictionary.get(),
                                    &key->key, &reason);
        }
        if (!made) RaiseError(ombrel::kBadArgument, reason);
        return py::make_tuple(dictionary, key);
      },
      py::arg("id"), py::arg("user"), py::arg("owner"), py::arg("revision"), py::arg("key_bits"),
      py::arg("permissions"), py::arg("encrypt_metadata"));
}
