// JPEG 2000 (JPXDecode) on the command line:
//   ombrel decode jpx [--format raw|pnm|png] [IN [OUT]]
//   ombrel encode jpx [--percent N] [--jp2] [--width W --height H --components 1|3] [IN [OUT]]
//   ombrel info jpx FILE
// Raw rows are the codec's own layout: one byte per pixel for grey, B, G, R
// triples for colour, bilevel rows packed with 1 = white.
#include <cstdio>

#include "cli.h"
#include "jpeg2000/jpeg2000_stream.h"
#include "ombrel/jpeg2000.h"

namespace {

using ombrel_cli::Invocation;

void SwapRedAndBlue(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i + 2 < count; i += 3) std::swap(pixels[i], pixels[i + 2]);
}

// ReadImage takes a PNM file by its magic number; so do we.
bool IsPortableAnymap(DSIO* in, int64_t size) {
  uint8_t magic[2] = {0, 0};
  if (size < 2 || DSFailed(in->Seek(DS_SEEK_SET, 0)) || DSFailed(in->Read(magic, 2))) return false;
  return magic[0] == 'P' && magic[1] >= '4' && magic[1] <= '6';
}

int Fail(const char* operation, DSResult code) {
  ombrel_cli::ReportFailure(operation, ombrel_cli::DescribeCode(code), code);
  return ombrel_cli::ExitStatusFor(code);
}

int DecodeJpx(Invocation& call) {
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  DSResult code = J2K_GetStreamInfo(call.in, 0, width, height, components, bits, space);
  if (code < 0) return Fail("JPXDecode", code);
  DSizedMemoryBlock rows;
  uint8_t written = 0;
  code = J2K_Decode(&rows, call.in, &width, &height, &written, 0);
  if (code < 0) return Fail("JPXDecode", code);
  ombrel_cli::ImageDesc desc;
  desc.width = width;
  desc.height = height;
  desc.components = components;
  desc.bitsPerComponent = bits;
  desc.whiteIsOne = true;
  uint64_t need = (static_cast<uint64_t>(width) * components * bits + 7) / 8 * height;
  if (rows.Size() < need) {
    ombrel_cli::ReportError("JPXDecode: the decoder wrote fewer rows than the header announces");
    return ombrel_cli::kExitFailure;
  }
  if (components == 3 && call.options.Get("format", "raw") != "raw")
    SwapRedAndBlue(rows.Data(), static_cast<size_t>(need));
  return ombrel_cli::WriteImage(call, desc, rows.Data());
}

int EncodeJpx(Invocation& call) {
  ombrel_cli::ImageDesc desc;
  std::vector<uint8_t> pixels;
  int status = ombrel_cli::ReadImage(call, &desc, &pixels);
  if (status != ombrel_cli::kExitOk) return status;
  bool ok = true;
  int64_t percent = call.options.GetInt("percent", 100, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (percent < 0 || percent > 1000 || desc.bitsPerComponent == 16 ||
      (desc.components != 1 && desc.components != 3) ||
      (desc.bitsPerComponent == 1 && desc.components != 1)) {
    ombrel_cli::ReportError("JPX encoding takes 1 or 3 components of 8 bits, or bilevel rows, "
                            "and --percent 0 to 1000");
    return ombrel_cli::kExitUsage;
  }
  bool portable = IsPortableAnymap(call.in, call.inputSize);
  if (desc.bitsPerComponent == 1) {
    // One byte per pixel, 1 = white; PBM marks black with 1.
    std::vector<uint8_t> samples(static_cast<size_t>(desc.width) * desc.height);
    size_t stride = (desc.width + 7) / 8;
    for (uint32_t y = 0; y < desc.height; ++y)
      for (uint32_t x = 0; x < desc.width; ++x) {
        uint8_t bit = (pixels[y * stride + x / 8] >> (7 - x % 8)) & 1;
        samples[static_cast<size_t>(y) * desc.width + x] = portable ? !bit : bit;
      }
    pixels.swap(samples);
  } else if (desc.components == 3 && portable) {
    SwapRedAndBlue(pixels.data(), pixels.size());  // PPM holds R, G, B
  }
  DSizedMemoryBlock coded;
  ombrel::JPEG2000_Stream codec(nullptr, &coded, 0, 0);
  DSResult code = codec.Encode(call.options.Has("jp2") ? JPEG2000_FMT_JP2 : JPEG2000_FMT_JPC,
                               desc.width, desc.height,
                               desc.bitsPerComponent == 1 ? 1 : 8 * desc.components,
                               desc.components, pixels.data(), static_cast<uint32_t>(percent));
  if (code < 0) return Fail("JPX encoding", code);
  if (coded.Size() && DSFailed(call.out->Write(coded.Data(), static_cast<uint32_t>(coded.Size())))) {
    ombrel_cli::ReportError("cannot write the coded image");
    return ombrel_cli::kExitFailure;
  }
  return ombrel_cli::kExitOk;
}

int InfoJpx(DSIO* in, const ombrel_cli::Options&) {
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  DSResult code = J2K_GetStreamInfo(in, 0, width, height, components, bits, space);
  if (code < 0) return Fail("JPX header", code);
  ombrel::JPEG2000_Stream codec(in, nullptr, 0, 0);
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

ombrel_cli::FilterRegistration jpx({"JPXDecode", "jpx", DecodeJpx, EncodeJpx, {"format"},
                                    {"percent", "jp2!", "width", "height", "components", "bits"},
                                    "JPEG 2000 (OpenJPEG)"});
ombrel_cli::InfoRegistration jpxInfo({"jpx", InfoJpx, "JPEG 2000 header: size, components, colour"});

}  // namespace
