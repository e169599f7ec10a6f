// JPEG 2000 (JPXDecode) on the command line:
//   ombrel decode jpx [--format raw|pnm|png] [--indices] [--threads N] [IN [OUT]]
//   ombrel encode jpx [--percent N] [--jp2] [--threads N]
//                     [--width W --height H --components 1|3] [IN [OUT]]
//   ombrel info jpx FILE
// Raw rows are in the colour space's order: one byte per pixel for grey,
// R, G, B triples for colour, bilevel rows packed with 1 = white; with
// --indices a palette image gives its index values. A cut or damaged code
// stream decodes whole at the quality present, exit status 3.
#include <sched.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "cli.h"
#include "ombrel/decode.h"
#include "ombrel/jpeg2000.h"

namespace {

using ombrel_cli::Invocation;

// The codec object over the tool's streams, through its data hooks: the
// encoder writes to `out`, the header reader reads `in`.
class StreamCodec : public JPEG2000 {
 public:
  StreamCodec(DSIO* in, DSIO* out) : m_in(in), m_out(out) {}
  int32_t Input_Read(char* buffer, int32_t count) override {
    if (!m_in || count <= 0) return 0;
    const int64_t got = ombrel_cli::ReadSome(m_in, buffer, static_cast<uint32_t>(count));
    return got < 0 ? 0 : static_cast<int32_t>(got);
  }
  int32_t Input_Seek(int32_t offset, int32_t origin) override {
    return !m_in || DSFailed(m_in->Seek(origin, offset)) ? 1 : 0;
  }
  int32_t Output_Write(char* buffer, int32_t count) override {
    if (!m_out || count <= 0) return 0;
    const int64_t result = m_out->Write(buffer, static_cast<uint32_t>(count));
    return DSFailed(result) ? 0 : static_cast<int32_t>(DSLowHalf(result));
  }
  int32_t Output_Seek(int32_t offset, int32_t origin) override {
    return !m_out || DSFailed(m_out->Seek(origin, offset)) ? 1 : 0;
  }

 private:
  DSIO* m_in;
  DSIO* m_out;
};

// --threads N, by default every processor this process may run on.
bool ApplyThreads(const ombrel_cli::Options& options) {
  cpu_set_t set;
  int64_t cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
  bool ok = true;
  const int64_t threads = options.GetInt("threads", cores, &ok);
  if (!ok) return false;
  if (threads < 1 || threads > 1024) {
    ombrel_cli::ReportError("--threads takes 1 to 1024");
    return false;
  }
  SetJpeg2000Threads(static_cast<int32_t>(threads));
  return true;
}

// Through the library's one decoding call, which hands on the rows in R, G,
// B order (palette indices as asked) as the codec writes them; the writer
// makes the file.
int DecodeJpx(Invocation& call) {
  ombrel_cli::ImageFormat format;
  if (!ombrel_cli::ParseImageFormat(call.options, &format) || !ApplyThreads(call.options))
    return ombrel_cli::kExitUsage;
  // OpenJPEG reads the data whole.
  std::vector<uint8_t> input;
  if (!ombrel_cli::ReadWhole(call.in, call.inputName, &input)) return ombrel_cli::kExitFailure;
  ombrel::DecodeChoices choices;
  choices.jpxPaletteIndices = call.options.Has("indices");
  ombrel_cli::DecodedImage image(call.out, format);
  ombrel::DecodeInfo info;
  ombrel::DecodeDetail detail;
  ombrel::Decode(ombrel::Filter::kJPX, ombrel::DecodeParms(), choices, input.data(), input.size(),
                 &image, &info, &detail);
  if (image.StartFailed()) return ombrel_cli::kExitFailure;
  // The codec's own result: a cut or damaged code stream gives the whole
  // image at the quality present, and its warning.
  const DSResult code = detail.codecResult;
  if (code < 0) return ombrel_cli::ReportResult("JPXDecode", code);
  if (image.RowsDone() < info.height) {
    ombrel_cli::ReportError("JPXDecode: the decoder wrote fewer rows than the header announces");
    return ombrel_cli::kExitFailure;
  }
  if (!image.Finish()) return ombrel_cli::kExitFailure;
  return ombrel_cli::ReportResult("JPXDecode", code);
}

int EncodeJpx(Invocation& call) {
  if (!ApplyThreads(call.options)) return ombrel_cli::kExitUsage;
  // The codec takes the image whole.
  ombrel_cli::ImageDesc desc;
  std::vector<uint8_t> pixels;
  ombrel_cli::RawInput raw;  // raw rows in R, G, B order
  int status = ombrel_cli::ReadImage(call, &desc, &pixels, raw);
  if (status != ombrel_cli::kExitOk) return status;
  bool ok = true;
  int64_t percent = call.options.GetInt("percent", 100, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (percent < 1 || percent > 100 || desc.bitsPerComponent == 16 ||
      (desc.components != 1 && desc.components != 3) ||
      (desc.bitsPerComponent == 1 && desc.components != 1)) {
    ombrel_cli::ReportError("JPX encoding takes 1 or 3 components of 8 bits, or bilevel rows, "
                            "and --percent 1 to 100");
    return ombrel_cli::kExitUsage;
  }
  // Encode takes grey or R, G, B bytes, or packed bilevel rows with 1 = white.
  const bool bilevel = desc.bitsPerComponent == 1;
  ombrel_cli::ImageDesc layout;
  layout.bitsPerComponent = bilevel ? 1 : 8;
  layout.whiteIsOne = true;
  layout.reversed = false;
  ombrel_cli::ConvertImage(&desc, layout, &pixels);
  ombrel::EncodeParms parms;
  parms.width = desc.width;
  parms.height = desc.height;
  parms.components = desc.components;
  parms.bits = bilevel ? 1 : 8;
  parms.percent = static_cast<int32_t>(percent);
  parms.jpxFile = call.options.Has("jp2");
  // The coded data go to the output once complete (the codec builds them
  // in memory), so a JP2 file can go to a pipe.
  std::vector<uint8_t> coded;
  DSResult code = ombrel::Encode(ombrel::Filter::kJPX, parms, pixels.data(), pixels.size(), &coded);
  if (code >= 0 && !coded.empty()) {
    const int64_t put = call.out->Write(coded.data(), static_cast<uint32_t>(coded.size()));
    if (DSFailed(put)) code = DSHighHalf(put);
  }
  if (code < 0) return ombrel_cli::ReportResult("JPX encoding", code);
  return ombrel_cli::kExitOk;
}

int InfoJpx(DSIO* in, const ombrel_cli::Options&) {
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  DSResult code = J2K_GetStreamInfo(in, 0, width, height, components, bits, space);
  if (code < 0) return ombrel_cli::ReportResult("JPX header", code);
  StreamCodec codec(in, nullptr);
  in->Seek(0, 0);
  JPEG2000_Fmt format = codec.GetFormat();
  uint16_t count = 0;
  uint8_t depth = 0;
  uint32_t enumerated = 0;
  int32_t codeStream = 0;
  codec.GetPageInfo(&count, &height, &width, &depth, &enumerated, &codeStream);
  std::printf("format: %s\nwidth: %u\nheight: %u\ncomponents: %u\nbits per component: %u\n"
              "colour space: %s\nstated colour space: %u\n",
              format == JPEG2000_FMT_JP2 ? "JP2" : "code stream", width, height, components, bits,
              space == JPEG_CS_GRAYSCALE ? "grayscale" : "RGB", enumerated);
  return ombrel_cli::kExitOk;
}

ombrel_cli::FilterRegistration jpx({"JPXDecode", "jpx", DecodeJpx, EncodeJpx,
                                    {"format", "threads", "indices!"},
                                    {"percent", "jp2!", "width", "height", "components", "bits",
                                     "threads"},
                                    "JPEG 2000 (OpenJPEG)"});
ombrel_cli::InfoRegistration jpxInfo({"jpx", InfoJpx, "JPEG 2000 header: size, components, colour"});

}  // namespace
