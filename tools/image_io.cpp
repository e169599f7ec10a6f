// Image output (raw rows, PNM, PNG) and input (PNM or raw rows) of the tool.
// Output goes row by row through ImageSink, so a decoder's rows leave as it
// writes them; input is read as far as the header, and the samples after it
// are read by the encoder through a SampleView.
#include <png.h>

#include <algorithm>
#include <new>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"

namespace ombrel_cli {

namespace {

constexpr uint32_t kReplayPiece = 1u << 20;

uint32_t PackedStride(const ImageDesc& d) {
  return static_cast<uint32_t>((static_cast<uint64_t>(d.width) * d.components * d.bitsPerComponent + 7) / 8);
}

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<DSIO*>(png_get_io_ptr(png));
  if (DSFailed(out->Write(data, static_cast<uint32_t>(size)))) png_error(png, "write failed");
}
void PngFlush(png_structp) {}

// 16-bit samples whose range is smaller than 16 bits (12-bit JPEG data),
// which a PNG must carry scaled to the whole range.
bool ScalesUp(const ImageDesc& d) {
  return d.bitsPerComponent == 16 && d.maxval != 0 && d.maxval < 65535;
}

uint32_t SignificantBits(uint32_t maxval) {
  uint32_t bits = 1;
  while (bits < 16 && (1u << bits) <= maxval) ++bits;
  return bits;
}

// Big-endian samples of 0..maxval scaled to 0..65535, rounded, in place.
void ScaleSamplesUp(uint8_t* row, uint32_t bytes, uint32_t maxval) {
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    uint32_t value = (static_cast<uint32_t>(row[i]) << 8) | row[i + 1];
    if (value > maxval) value = maxval;
    const uint32_t scaled = (value * 65535u + maxval / 2) / maxval;
    row[i] = static_cast<uint8_t>(scaled >> 8);
    row[i + 1] = static_cast<uint8_t>(scaled & 0xFF);
  }
}

std::string PnmHeader(const ImageDesc& d) {
  const unsigned maxval = d.bitsPerComponent == 16 ? (d.maxval ? d.maxval : 65535) : 255;
  const std::string size = std::to_string(d.width) + " " + std::to_string(d.height) + "\n";
  if (d.bitsPerComponent == 1) return "P4\n" + size;
  if (d.components == 1 || d.components == 3)
    return std::string(d.components == 1 ? "P5\n" : "P6\n") + size + std::to_string(maxval) + "\n";
  return "P7\nWIDTH " + std::to_string(d.width) + "\nHEIGHT " + std::to_string(d.height) +
         "\nDEPTH " + std::to_string(d.components) + "\nMAXVAL " + std::to_string(maxval) +
         "\nTUPLTYPE " + (d.components == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
}

// One byte of a PNM header; -1 at the end or on failure.
int NextByte(DSIO* in) {
  uint8_t c;
  return DSFailed(in->Read(&c, 1)) ? -1 : c;
}

// A header number after white space and comments; *next is the byte after it.
bool PnmNumber(DSIO* in, int* next, uint64_t* value) {
  int c = *next;
  for (;;) {
    if (c == '#') {
      while (c >= 0 && c != '\n') c = NextByte(in);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      c = NextByte(in);
    } else {
      break;
    }
  }
  if (c < '0' || c > '9') return false;
  *value = 0;
  while (c >= '0' && c <= '9') {
    *value = *value * 10 + static_cast<uint64_t>(c - '0');
    if (*value > 0xFFFFFFFFull) return false;
    c = NextByte(in);
  }
  *next = c;
  return true;
}

}  // namespace

bool ParseImageFormat(const Options& options, ImageFormat* format) {
  const std::string name = options.Get("format", "raw");
  if (name == "raw") *format = ImageFormat::kRaw;
  else if (name == "pnm") *format = ImageFormat::kPnm;
  else if (name == "png") *format = ImageFormat::kPng;
  else {
    ReportError("unknown --format " + name + " (raw, pnm or png)");
    return false;
  }
  return true;
}

ImageSink::ImageSink(DSIO* out, ImageFormat format, const ImageDesc& desc)
    : m_out(out), m_format(format), m_desc(desc), m_rowBytes(PackedStride(desc)) {}

ImageSink::~ImageSink() {
  if (m_png) {
    png_structp png = static_cast<png_structp>(m_png);
    png_infop info = static_cast<png_infop>(m_pngInfo);
    png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  if (m_row) MKfree(m_row);
  if (m_converted) MKfree(m_converted);
}

bool ImageSink::StartPng() {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  m_png = png;
  png_infop info = png_create_info_struct(png);
  if (!info) return false;
  m_pngInfo = info;
  if (setjmp(png_jmpbuf(png))) return false;
  static const int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_write_fn(png, m_out, PngWrite, PngFlush);
  png_set_IHDR(png, info, m_desc.width, m_desc.height, static_cast<int>(m_desc.bitsPerComponent),
               kTypes[m_desc.components], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (ScalesUp(m_desc)) {
    // Samples of fewer bits are scaled to the full 16-bit range, as PNG
    // wants; sBIT keeps their own precision.
    png_color_8 significant = {};
    const png_byte bits = static_cast<png_byte>(SignificantBits(m_desc.maxval));
    significant.red = significant.green = significant.blue = significant.gray = bits;
    significant.alpha = bits;
    png_set_sBIT(png, info, &significant);
  }
  png_write_info(png, info);
  return true;
}

bool ImageSink::PngRow(const uint8_t* row) {
  png_structp png = static_cast<png_structp>(m_png);
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool ImageSink::Start() {
  const ImageDesc& d = m_desc;
  const uint32_t padBits = (d.width * d.components * d.bitsPerComponent) % 8;
  if (m_format == ImageFormat::kRaw) {
    m_passThrough = true;
    return true;
  }
  const char* name = m_format == ImageFormat::kPng ? "png" : "pnm";
  if (d.components < 1 || d.components > 4 ||
      (d.bitsPerComponent != 1 && d.bitsPerComponent != 8 && d.bitsPerComponent != 16) ||
      (d.bitsPerComponent == 1 && d.components != 1)) {
    ReportError(std::string("this image layout cannot be written as ") + name);
    return false;
  }
  // PBM marks black with 1, PNG bilevel with 0.
  m_invert = d.bitsPerComponent == 1 && (m_format == ImageFormat::kPng ? !d.whiteIsOne : d.whiteIsOne);
  const bool swap = d.reversed && d.components == 3 && d.bitsPerComponent == 8;
  m_desc.reversed = swap;
  m_scaleUp = m_format == ImageFormat::kPng && ScalesUp(d);
  const bool convert = m_invert || swap || padBits || m_scaleUp;
  m_row = static_cast<uint8_t*>(MKallocI(m_rowBytes + 1, 255));
  m_converted = convert ? static_cast<uint8_t*>(MKallocI(m_rowBytes + 1, 255)) : nullptr;
  if (!m_row || (convert && !m_converted)) {
    ReportError("out of memory");
    return false;
  }
  m_passThrough = m_format == ImageFormat::kPnm && !convert;
  bool ok;
  if (m_format == ImageFormat::kPng) {
    ok = StartPng();
  } else {
    const std::string header = PnmHeader(d);
    ok = !DSFailed(m_out->Write(header.data(), static_cast<uint32_t>(header.size())));
  }
  if (!ok) {
    ReportError("cannot write the image");
    m_failed = true;
  }
  return ok;
}

bool ImageSink::EmitRow(const uint8_t* row) {
  const uint8_t* out = row;
  if (m_converted) {
    // Locals, so that the byte stores are not taken to change the fields.
    uint8_t* converted = m_converted;
    const uint32_t bytes = m_rowBytes;
    if (m_invert) {
      for (uint32_t i = 0; i < bytes; ++i) converted[i] = static_cast<uint8_t>(~row[i]);
    } else {
      memcpy(converted, row, bytes);
    }
    if (m_desc.reversed)
      for (uint32_t i = 0; i + 2 < bytes; i += 3) std::swap(converted[i], converted[i + 2]);
    if (m_scaleUp) ScaleSamplesUp(converted, bytes, m_desc.maxval);
    // Clear the padding bits past the last pixel.
    const uint32_t bits = m_desc.width * m_desc.components * m_desc.bitsPerComponent;
    if (bits % 8 && bytes) converted[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
    out = converted;
  }
  ++m_rowsDone;
  if (m_format == ImageFormat::kPng) return PngRow(out);
  return !DSFailed(m_out->Write(out, m_rowBytes));
}

int64_t ImageSink::Write(const void* data, uint32_t count) {
  if (m_failed) return DSMakeResult(DS_E_IO, 0);
  const uint64_t wanted = static_cast<uint64_t>(m_rowBytes) * m_desc.height;
  const uint64_t before = m_bytesIn;
  m_bytesIn += count;
  // Rows past the height are dropped.
  uint32_t take = before >= wanted ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, wanted - before));
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (m_passThrough) {
    if (take && DSFailed(m_out->Write(bytes, take))) m_failed = true;
    m_rowsDone = m_rowBytes ? static_cast<uint32_t>(std::min(m_bytesIn, wanted) / m_rowBytes) : 0;
    return m_failed ? DSMakeResult(DS_E_IO, 0) : DSValue(count);
  }
  if (m_pending) {
    const uint32_t part = std::min(take, m_rowBytes - m_pending);
    memcpy(m_row + m_pending, bytes, part);
    m_pending += part;
    bytes += part;
    take -= part;
    if (m_pending == m_rowBytes) {
      m_pending = 0;
      if (!EmitRow(m_row)) m_failed = true;
    }
  }
  while (!m_failed && take >= m_rowBytes && m_rowBytes) {
    if (!EmitRow(bytes)) m_failed = true;
    bytes += m_rowBytes;
    take -= m_rowBytes;
  }
  if (!m_failed && take) {
    memcpy(m_row + m_pending, bytes, take);
    m_pending += take;
  }
  return m_failed ? DSMakeResult(DS_E_IO, 0) : DSValue(count);
}

int64_t ImageSink::Seek(int32_t origin, int64_t offset) {
  // Decoders write forward; a seek to where the data stand is allowed.
  const int64_t here = static_cast<int64_t>(m_bytesIn);
  const int64_t target = origin == DS_SEEK_CUR ? here + offset : offset;
  return target == here ? 0 : DSMakeResult(DS_E_NOT_SUPPORTED, 0);
}

int64_t ImageSink::Read(void*, uint32_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

bool ImageSink::FillRemainingRows() {
  if (m_failed || m_rowsDone >= m_desc.height) return !m_failed;
  // A partial row first, then whole rows, all zero.
  std::vector<uint8_t> zeros(m_rowBytes ? m_rowBytes : 1, 0);
  if (m_pending && DSFailed(Write(zeros.data(), m_rowBytes - m_pending))) return false;
  while (!m_failed && m_rowsDone < m_desc.height)
    if (DSFailed(Write(zeros.data(), m_rowBytes))) return false;
  return !m_failed;
}

bool ImageSink::Finish() {
  if (!m_failed && m_rowsDone < m_desc.height) {
    ReportError("the decoder wrote " + std::to_string(m_rowsDone) + " of the " +
                std::to_string(m_desc.height) + " rows the header announces");
    return false;
  }
  if (!m_failed && m_format == ImageFormat::kPng) {
    png_structp png = static_cast<png_structp>(m_png);
    if (setjmp(png_jmpbuf(png))) {
      m_failed = true;
    } else {
      png_write_end(png, static_cast<png_infop>(m_pngInfo));
    }
  }
  if (m_failed) ReportError("cannot write the image");
  return !m_failed;
}

int WriteImage(Invocation& call, const ImageDesc& desc, const uint8_t* rows) {
  ImageFormat format;
  if (!ParseImageFormat(call.options, &format)) return kExitUsage;
  ImageSink sink(call.out, format, desc);
  if (!sink.Start()) return kExitFailure;
  const uint32_t bytes = PackedStride(desc);
  const uint64_t stride = desc.stride ? desc.stride : bytes;
  for (uint32_t y = 0; y < desc.height; ++y)
    if (DSFailed(sink.Write(rows + y * stride, bytes))) break;
  return sink.Finish() ? kExitOk : kExitFailure;
}

ImageDesc DecodedLayout(const ombrel::DecodeInfo& info) {
  ImageDesc desc;
  desc.width = info.width;
  desc.height = info.height;
  desc.components = info.components;
  desc.bitsPerComponent = info.bitsPerComponent;
  desc.whiteIsOne = true;
  return desc;
}

bool DecodedImage::Begin(const ombrel::DecodeInfo& layout) {
  m_sink = std::make_unique<ImageSink>(m_out, m_format, DecodedLayout(layout));
  m_startFailed = !m_sink->Start();
  return !m_startFailed;
}

bool DecodedImage::Take(const uint8_t* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const auto piece = static_cast<uint32_t>(std::min<size_t>(size - done, kReplayPiece));
    if (DSFailed(m_sink->Write(bytes + done, piece))) {
      m_writeFailed = true;
      return false;
    }
    done += piece;
  }
  return true;
}

bool ReadWhole(DSIO* in, const std::string& name, std::vector<uint8_t>* data) {
  data->clear();
  const int64_t seek = in->Seek(DS_SEEK_SET, 0);
  int64_t code = DSFailed(seek) ? DSHighHalf(seek) : 0;
  const int64_t size = code < 0 ? -1 : in->GetDataSize();
  try {
    // A file's size is known: its bytes in place, in reads of up to 1 GiB.
    if (size > 0) data->resize(static_cast<size_t>(size));
    for (size_t done = 0; code >= 0 && done < data->size();) {
      const auto piece = static_cast<uint32_t>(std::min<size_t>(data->size() - done, 1u << 30));
      code = ReadSome(in, data->data() + done, piece);
      if (code >= 0) done += static_cast<size_t>(code);
      if (code >= 0 && code < piece) data->resize(done);
    }
    // The rest (a pipe, or a file that grew): appended in pieces.
    constexpr uint32_t kPiece = 1u << 16;
    uint8_t piece[kPiece];
    while (code >= 0) {
      code = ReadSome(in, piece, kPiece);
      if (code < 0) break;
      data->insert(data->end(), piece, piece + code);
      if (code < kPiece) return true;
    }
  } catch (const std::bad_alloc&) {
    code = ombrel::kNoMemory;
  }
  ReportResult("reading " + name, static_cast<int32_t>(code));
  return false;
}

int WriteImageFrom(Invocation& call, const ImageDesc& desc, DSIO* rows) {
  ImageFormat format;
  if (!ParseImageFormat(call.options, &format)) return kExitUsage;
  ImageSink sink(call.out, format, desc);
  if (!sink.Start()) return kExitFailure;
  ToolBlock piece(kReplayPiece);
  if (!piece || DSFailed(rows->Seek(DS_SEEK_SET, 0))) {
    ReportError("cannot read the decoded rows back");
    return kExitFailure;
  }
  for (;;) {
    const int64_t got = ReadSome(rows, piece.data(), kReplayPiece);
    if (got < 0) {
      ReportError("cannot read the decoded rows back");
      return kExitFailure;
    }
    if (got && DSFailed(sink.Write(piece.data(), static_cast<uint32_t>(got)))) break;
    if (got < kReplayPiece) break;
  }
  return sink.Finish() ? kExitOk : kExitFailure;
}

uint64_t PackedImageSize(const ImageDesc& desc) {
  return static_cast<uint64_t>(PackedStride(desc)) * desc.height;
}

int ReadImageHeader(Invocation& call, ImageDesc* desc, int64_t* offset, const RawInput& raw) {
  *desc = ImageDesc();
  *offset = 0;
  uint8_t magic[2] = {0, 0};
  if (DSFailed(call.in->Seek(DS_SEEK_SET, 0))) {
    ReportError("cannot read " + call.inputName);
    return kExitFailure;
  }
  const bool twoBytes = ReadSome(call.in, magic, 2) == 2;
  if (twoBytes && magic[0] == 'P' && (magic[1] == '4' || magic[1] == '5' || magic[1] == '6')) {
    int next = NextByte(call.in);
    uint64_t width, height, maxval = 1;
    if (!PnmNumber(call.in, &next, &width) || !PnmNumber(call.in, &next, &height) ||
        (magic[1] != '4' && !PnmNumber(call.in, &next, &maxval)) || next < 0 || maxval == 0 ||
        maxval > 65535 || width == 0 || height == 0 || width > 0xFFFFFF || height > 0xFFFFFF) {
      ReportError("malformed PNM header in " + call.inputName);
      return kExitFailure;
    }
    if (raw.bilevel && magic[1] != '4') {
      ReportError(call.inputName + " is a PGM or PPM file; this encoder takes a PBM file");
      return kExitUsage;
    }
    // The header gives the layout: options for raw rows would be ignored.
    // (An encoder whose --bits is its own precision says so by rawBits.)
    for (const char* option : {raw.widthOption, raw.heightOption, "components", "bits"}) {
      if (raw.rawBits != 0 && std::strcmp(option, "bits") == 0) continue;
      if (call.options.Has(option)) {
        ReportError(std::string("--") + option + " is for raw rows; " + call.inputName +
                    " is a PNM file, whose header gives the image's layout");
        return kExitUsage;
      }
    }
    // One white-space byte (already read as `next`) ends the header.
    *offset = call.in->GetCurPos();
    desc->width = static_cast<uint32_t>(width);
    desc->height = static_cast<uint32_t>(height);
    desc->components = magic[1] == '6' ? 3 : 1;
    desc->bitsPerComponent = magic[1] == '4' ? 1 : (maxval > 255 ? 16 : 8);
    if (desc->bitsPerComponent == 16) desc->maxval = static_cast<uint32_t>(maxval);
    desc->whiteIsOne = false;  // PBM marks black with 1
    desc->reversed = false;    // PPM holds R, G, B
  } else {
    bool ok = true;
    const std::string w = raw.widthOption, h = raw.heightOption;
    int64_t width = call.options.GetInt(w, 0, &ok);
    int64_t height = call.options.GetInt(h, 0, &ok);
    int64_t components = raw.bilevel ? 1 : call.options.GetInt("components", 1, &ok);
    int64_t bits = raw.bilevel ? 1
                   : raw.rawBits ? raw.rawBits
                                 : call.options.GetInt("bits", 8, &ok);
    if (!ok) return kExitUsage;
    if (width <= 0 || height <= 0 || width > 0xFFFFFF || height > 0xFFFFFF || components < 1 ||
        components > 4 || (bits != 1 && bits != 8 && bits != 16)) {
      ReportError(raw.bilevel ? "raw rows need --" + w + " and --" + h + " (or give a PBM file)"
                              : "raw input needs --" + w + ", --" + h +
                                    " (and --components, --bits) or a PNM file");
      return kExitUsage;
    }
    desc->width = static_cast<uint32_t>(width);
    desc->height = static_cast<uint32_t>(height);
    desc->components = static_cast<uint32_t>(components);
    desc->bitsPerComponent = static_cast<uint32_t>(bits);
    desc->whiteIsOne = true;  // raw bilevel rows as the PDF filters store them
    desc->reversed = raw.reversed && components == 3;
  }
  const uint64_t need = PackedImageSize(*desc);
  // A pipe's length is unknown: a short one shows when the rows are read.
  if (call.inputSize >= 0) {
    const uint64_t held = static_cast<uint64_t>(std::max<int64_t>(call.inputSize - *offset, 0));
    if (need > held) {
      ReportError(call.inputName + " holds " + std::to_string(held) + " bytes of samples, " +
                  std::to_string(need) + " are needed for the image size");
      return kExitFailure;
    }
  }
  return kExitOk;
}

int ReadImage(Invocation& call, ImageDesc* desc, std::vector<uint8_t>* pixels,
              const RawInput& raw) {
  int64_t offset;
  const int status = ReadImageHeader(call, desc, &offset, raw);
  if (status != kExitOk) return status;
  const uint64_t need = PackedImageSize(*desc);
  if (need > 0xFFFFFFFFull) {
    ReportError("the image is too large");
    return kExitFailure;
  }
  pixels->resize(static_cast<size_t>(need));
  SampleView samples(call.in, offset, static_cast<int64_t>(need), false);
  bool ok = !DSFailed(samples.Seek(DS_SEEK_SET, 0));
  // In pieces, so that a pipe's buffer stays small.
  for (uint64_t done = 0; ok && done < need; done += kReplayPiece) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(need - done, kReplayPiece));
    ok = ReadSome(&samples, pixels->data() + done, piece) == piece;
  }
  if (!ok) {
    ReportError(call.inputName + " holds fewer sample bytes than the image size needs");
    return kExitFailure;
  }
  return kExitOk;
}

std::unique_ptr<SampleView> BilevelRows(Invocation& call, const ImageDesc& desc, int64_t offset,
                                        bool whiteIsOne) {
  return std::make_unique<SampleView>(call.in, offset, static_cast<int64_t>(PackedImageSize(desc)),
                                      desc.whiteIsOne != whiteIsOne);
}

void ConvertImage(ImageDesc* desc, const ImageDesc& wanted, std::vector<uint8_t>* pixels) {
  if (desc->bitsPerComponent == 1) {
    const bool invert = desc->whiteIsOne != wanted.whiteIsOne;
    if (wanted.bitsPerComponent == 8) {
      const size_t stride = (desc->width + 7) / 8;
      std::vector<uint8_t> bytes(static_cast<size_t>(desc->width) * desc->height);
      for (uint32_t y = 0; y < desc->height; ++y)
        for (uint32_t x = 0; x < desc->width; ++x) {
          const uint8_t bit = ((*pixels)[y * stride + x / 8] >> (7 - x % 8)) & 1;
          bytes[static_cast<size_t>(y) * desc->width + x] = static_cast<uint8_t>(bit ^ invert);
        }
      pixels->swap(bytes);
      desc->bitsPerComponent = 8;
    } else if (invert) {
      for (uint8_t& byte : *pixels) byte = static_cast<uint8_t>(~byte);
    }
    desc->whiteIsOne = wanted.whiteIsOne;
  }
  if (desc->components == 3 && desc->bitsPerComponent == 8 && desc->reversed != wanted.reversed) {
    for (size_t i = 0; i + 2 < pixels->size(); i += 3) std::swap((*pixels)[i], (*pixels)[i + 2]);
    desc->reversed = wanted.reversed;
  }
}

int64_t RescaledSamples::Seek(int32_t origin, int64_t offset) {
  if (origin != DS_SEEK_SET || offset < 0 || offset % 2) return DSMakeResult(DS_E_SEEK, 0);
  const int64_t r = m_inner->Seek(DS_SEEK_SET, offset / 2 * m_width);
  if (!DSFailed(r)) m_position = offset;
  return r;
}

int64_t RescaledSamples::Read(void* buffer, uint32_t count) {
  const uint32_t samples = count / 2;
  m_piece.resize(static_cast<size_t>(samples) * m_width);
  const int64_t got = ReadSome(m_inner, m_piece.data(), static_cast<uint32_t>(m_piece.size()));
  if (got < 0) return got;
  const uint32_t whole = static_cast<uint32_t>(got) / m_width;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < whole; ++i) {
    uint32_t value = m_width == 2 ? (static_cast<uint32_t>(m_piece[2 * i]) << 8) | m_piece[2 * i + 1]
                                  : m_piece[i];
    if (value > m_from) value = m_from;
    const uint32_t scaled = m_from == m_to ? value : (value * m_to + m_from / 2) / m_from;
    out[2 * i] = static_cast<uint8_t>(scaled >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(scaled & 0xFF);
  }
  m_position += 2 * static_cast<int64_t>(whole);
  if (whole < samples) return DSMakeResult(DS_E_END_OF_DATA, 2 * whole);
  return DSValue(2 * whole);
}

int64_t RescaledSamples::Write(const void*, uint32_t) {
  return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
}

void FramePixelsToRgb(const uint8_t* frame, uint32_t width, uint8_t* rgb) {
  for (uint32_t x = 0; x < width; ++x) {
    rgb[3 * x] = frame[4 * x + 2];
    rgb[3 * x + 1] = frame[4 * x + 1];
    rgb[3 * x + 2] = frame[4 * x];
  }
}

}  // namespace ombrel_cli
