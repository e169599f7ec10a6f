// JPEG (DCT) on the command line: decode, encode and header information.
//
//   ombrel decode dct [--convert 0|1] [--colorspace gray|rgb|cmyk] [--color-transform 0|1]
//                     [--format raw|pnm|png]
//   ombrel encode dct [--quality N] [--bits 8|12] [--width W --height H --components 1|3]
//   ombrel info dct FILE
//
// Encoding runs the library's row-wise DCT Encoder (the bytes of
// DCT_EncodeSamples): rows are read as the encoder takes them, a pipe
// directly, and the coded data are written as they come.
// Decoding runs the library's row-wise DCT Decoder with DCT_DecodeEx's
// choices (ombrel::CreateDctDecoder): the convert mode (1 by default) as
// DCDDecode has it, or with --colorspace that output colour space as
// DCT_DecodeImage has it, and PDF's /ColorTransform when given. It reads
// the input in pieces (a pipe directly) and writes rows as they come. Rows are in the colour
// space's order (R, G, B; C, M, Y, K; Y, Cb, Cr unconverted); 12-bit data
// give 16-bit samples (big-endian raw, PNM maxval 4095, PNG scaled). Damaged
// data decode as far as libjpeg gets, exit status 3.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "ombrel/decode.h"
#include "ombrel/jpeg.h"

namespace {

using ombrel_cli::Invocation;

const char* SpaceName(JPEG_COLOR_SPACE space) {
  switch (space) {
    case JPEG_CS_GRAYSCALE: return "grayscale";
    case JPEG_CS_RGB: return "RGB";
    case JPEG_CS_YCBCR: return "YCbCr";
    case JPEG_CS_CMYK: return "CMYK";
    case JPEG_CS_YCCK: return "YCCK";
    default: return "unknown";
  }
}

// A 0-or-1 option; -1 when absent, -2 after a usage message.
int64_t BinaryOption(const ombrel_cli::Options& options, const char* name, int64_t absent) {
  bool ok = true;
  const int64_t value = options.GetInt(name, absent, &ok);
  if (!ok) return -2;
  if (value != absent && value != 0 && value != 1) {
    ombrel_cli::ReportError(std::string("--") + name + " takes 0 or 1");
    return -2;
  }
  return value;
}

constexpr uint32_t kPiece = 1u << 16;  // bytes read, and bytes decoded, at a time

int Decode(Invocation& call) {
  const int64_t convert = BinaryOption(call.options, "convert", 1);
  const int64_t transform = BinaryOption(call.options, "color-transform", -1);
  if (convert < -1 || transform < -1) return ombrel_cli::kExitUsage;
  bool ok = true;
  const auto requested = static_cast<JPEG_COLOR_SPACE>(call.options.GetChoice(
      "colorspace",
      {{"gray", JPEG_CS_GRAYSCALE}, {"rgb", JPEG_CS_RGB}, {"cmyk", JPEG_CS_CMYK}},
      JPEG_CS_UNKNOWN, &ok));
  if (!ok) return ombrel_cli::kExitUsage;
  ombrel_cli::ImageFormat format;
  if (!ombrel_cli::ParseImageFormat(call.options, &format)) return ombrel_cli::kExitUsage;

  // Rows in the colour space's own order (R, G, B), 12-bit samples whole
  // as 16-bit big-endian values.
  DCTDecodeOptions options;
  options.convert = static_cast<int32_t>(convert);
  options.colorSpace = requested;
  options.colorTransform = static_cast<int32_t>(transform);
  options.colourSpaceOrder = true;
  options.fullPrecision = true;
  DSResult code = 0;
  const std::unique_ptr<ombrel::Decoder> decoder = ombrel::CreateDctDecoder(options, &code);
  if (!decoder) return ombrel_cli::ReportResult("DCTDecode", code);
  ombrel_cli::ToolBlock input(kPiece), output(kPiece);
  if (!input || !output) return ombrel_cli::ReportResult("DCTDecode", ombrel::kNoMemory);

  // The input is read and the rows leave through the sink in pieces, as
  // the decoder takes and gives them; the sink starts once the header has
  // been read.
  std::unique_ptr<ombrel_cli::ImageSink> sink;
  ombrel_cli::ImageDesc desc;
  size_t held = 0, taken = 0;
  bool inputEnds = false;
  DSResult step = 0;
  while (step == 0) {
    if (taken == held && !inputEnds) {
      const int64_t got = ombrel_cli::ReadSome(call.in, input.data(), kPiece);
      if (got < 0) return ombrel_cli::ReportResult("DCTDecode", static_cast<DSResult>(got));
      held = static_cast<size_t>(got);
      taken = 0;
      inputEnds = held < kPiece;
    }
    size_t used = 0, written = 0;
    step = decoder->Process(input.data() + taken, held - taken, &used, output.data(), kPiece,
                            &written, inputEnds);
    taken += used;
    const ombrel::DecodeInfo& info = decoder->Info();
    if (!sink && info.width) {
      desc.width = info.width;
      desc.height = info.height;
      desc.components = info.components;
      if (info.bitsPerComponent == 16) {
        desc.bitsPerComponent = 16;
        desc.maxval = 4095;
      }
      sink = std::make_unique<ombrel_cli::ImageSink>(call.out, format, desc);
      if (!sink->Start()) return ombrel_cli::kExitFailure;
    }
    if (written && sink) sink->Write(output.data(), static_cast<uint32_t>(written));
  }
  // DCT_DecodeEx's result: an unreadable header before anything was
  // written, a failure, or the image (damaged or not).
  code = decoder->CodecResult();
  if (code < 0 || !sink) return ombrel_cli::ReportResult("DCTDecode", code);
  // Decoding that stopped part-way on damaged data leaves the image short:
  // the missing rows are written as zero.
  if (ombrel::IsWarning(code) && !sink->FillRemainingRows()) return ombrel_cli::kExitFailure;
  if (sink->BytesIn() != ombrel_cli::PackedImageSize(desc)) {
    return ombrel_cli::ReportResult("DCTDecode", ombrel::kDecoderFailed,
                                    "the image could not be decoded in this mode");
  }
  if (!sink->Finish()) return ombrel_cli::kExitFailure;
  return ombrel_cli::ReportResult("DCTDecode", code);
}

// libjpeg's largest image side (JPEG_MAX_DIMENSION).
constexpr uint32_t kLargestSide = 65500;

// The image's rows for the Encoder, read from the samples one row at a time
// into a row that keeps what it held, as the stream function reads them:
// where the input ends early, the rest of that row and the rows after it
// are what the row held then (zero before the first), so the coded bytes
// are the same as before, and the message follows (SampleView::ShortRead).
class ImageRows : public DSIO {
 public:
  ImageRows(DSIO* samples, uint64_t rowBytes, uint32_t height)
      : m_samples(samples), m_rowBytes(rowBytes), m_length(rowBytes * height) {}
  ~ImageRows() { MKfree(m_row); }
  ImageRows(const ImageRows&) = delete;
  ImageRows& operator=(const ImageRows&) = delete;

  int64_t Seek(int32_t, int64_t) override { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }
  int64_t Read(void* buffer, uint32_t count) override {
    if (m_length - m_position < count)
      return DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(m_length - m_position));
    auto* to = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done < count;) {
      if (m_given == m_rowBytes || !m_row) {
        if (!m_row) {
          // The rows start where DCT_EncodeSamples starts them.
          m_samples->Seek(DS_SEEK_SET, 0);
          m_row = static_cast<uint8_t*>(MKallocI(m_rowBytes, ombrel::kAllocationTag));
          if (!m_row) return DSMakeResult(DS_E_NO_MEMORY, 0);
          std::memset(m_row, 0, m_rowBytes);
        }
        // A short read leaves the row as it was: its result is not looked at.
        m_samples->Read(m_row, static_cast<uint32_t>(m_rowBytes));
        m_given = 0;
      }
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(m_rowBytes - m_given, count - done));
      std::memcpy(to + done, m_row + m_given, n);
      m_given += n;
      done += n;
    }
    m_position += count;
    return count;
  }
  int64_t Write(const void*, uint32_t) override { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

 protected:
  int64_t CurrentPosition() override { return static_cast<int64_t>(m_position); }
  int64_t DataSize() override { return static_cast<int64_t>(m_length); }

 private:
  DSIO* m_samples;
  uint64_t m_rowBytes;
  uint64_t m_length;
  uint64_t m_position = 0;
  uint8_t* m_row = nullptr;
  uint64_t m_given = 0;  // bytes of the row handed out
};

int Encode(Invocation& call) {
  bool ok = true;
  int64_t quality = call.options.GetInt("quality", 75, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (quality < 0 || quality > 100) {
    ombrel_cli::ReportError("--quality takes 0 to 100");
    return ombrel_cli::kExitUsage;
  }
  // --bits 12 writes a 12-bit JPEG; raw rows are then 16-bit big-endian
  // samples. Without it, 16-bit PNM input makes a 12-bit JPEG as well.
  const int64_t precision = call.options.GetInt("bits", 0, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (precision != 0 && precision != 8 && precision != 12) {
    ombrel_cli::ReportError("--bits takes 8 or 12");
    return ombrel_cli::kExitUsage;
  }
  ombrel_cli::ImageDesc desc;
  int64_t offset;
  ombrel_cli::RawInput raw;
  raw.rawBits = precision == 12 ? 16 : 8;
  int status = ombrel_cli::ReadImageHeader(call, &desc, &offset, raw);
  if (status != ombrel_cli::kExitOk) return status;
  if ((desc.bitsPerComponent != 8 && desc.bitsPerComponent != 16) ||
      (desc.components != 1 && desc.components != 3) ||
      (desc.bitsPerComponent == 16 && precision == 8)) {
    ombrel_cli::ReportError("DCT encoding takes gray or RGB input of 8 bits, or of 16 bits "
                            "(up to 4095) for --bits 12");
    return ombrel_cli::kExitUsage;
  }
  const uint32_t bits = precision == 12 || desc.bitsPerComponent == 16 ? 12 : 8;
  // libjpeg takes no side longer than this; it refuses the image before any
  // sample is read.
  if (desc.width > kLargestSide || desc.height > kLargestSide)
    return ombrel_cli::ReportResult("DCT encoding", ombrel::kDecoderFailed);
  // The encoder takes its rows from the input as they come: 16-bit
  // samples as they stand (a PNM whose maxval is not 4095 is scaled to it),
  // 8-bit ones widened for a 12-bit JPEG.
  // Raw 16-bit rows (only with --bits 12) hold 12-bit values already.
  const uint32_t maxval = desc.bitsPerComponent == 16 ? (desc.maxval ? desc.maxval : 4095) : 255;
  ombrel_cli::SampleView samples(call.in, offset,
                                 static_cast<int64_t>(ombrel_cli::PackedImageSize(desc)), false);
  ombrel_cli::RescaledSamples twelve(&samples, desc.bitsPerComponent == 16 ? 2 : 1, maxval,
                                     bits == 12 ? 4095 : 255);
  DSIO* source = bits == 12 ? static_cast<DSIO*>(&twelve) : &samples;
  const uint64_t rowBytes =
      uint64_t{desc.width} * desc.components * (bits == 12 ? 2 : 1);
  ImageRows rows(source, rowBytes, desc.height);
  ombrel::EncodeParms parms;
  parms.width = desc.width;
  parms.height = desc.height;
  parms.components = desc.components;
  parms.bits = bits;
  parms.quality = static_cast<int32_t>(quality);
  const DSResult code = ombrel_cli::RunEncoder(call, &rows, ombrel::Filter::kDCT, parms);
  if (code >= 0 && samples.ShortRead()) {
    ombrel_cli::ReportError(call.inputName + " ended before the last row of the image");
    return ombrel_cli::kExitFailure;
  }
  return ombrel_cli::ReportResult("DCT encoding", code);
}

int Info(DSIO* file, const ombrel_cli::Options&) {
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  int32_t code = DCT_GetStreamInfo(file, 0, width, height, components, bits, space);
  if (code < 0) return ombrel_cli::ReportResult("DCT information", code);
  printf("width: %u\nheight: %u\ncomponents: %u\nbits: %u\ncolour space: %s\n", width, height,
         components, bits, SpaceName(space));
  return ombrel_cli::kExitOk;
}

ombrel_cli::FilterRegistration dct({"DCTDecode", "dct", Decode, Encode,
                                    {"convert", "colorspace", "color-transform", "format"},
                                    {"quality", "width", "height", "components", "bits"},
                                    "JPEG baseline and extended, 8 and 12 bits"});
ombrel_cli::InfoRegistration dctInfo({"dct", Info, "JPEG frame: size, components, bits, colour space"});

}  // namespace
