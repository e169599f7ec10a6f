// JPEG (DCT) on the command line: decode, encode and header information.
//
//   ombrel decode dct [--convert 0|1] [--colorspace gray|rgb|cmyk] [--format raw|pnm|png]
//   ombrel encode dct [--quality N] [--width W --height H --components 1|3]
//   ombrel info dct FILE
//
// Without --colorspace, decoding runs DCDDecode with the convert mode (1 by
// default); with it, DCT_DecodeImage with that output colour space. Raw
// output is the filter's own rows (B, G, R where the filter gives that
// order); PNM and PNG output shows the picture, so such rows are put back in
// R, G, B order there.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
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

// Components and order of the rows a decode will write.
struct RowLayout {
  uint32_t components;
  bool reversed;  // B, G, R
};

RowLayout LayoutFor(bool byColorSpace, JPEG_COLOR_SPACE requested, int convert,
                    JPEG_COLOR_SPACE file, uint32_t fileComponents) {
  if (byColorSpace) {
    if (requested == JPEG_CS_GRAYSCALE) return {1, false};
    if (requested == JPEG_CS_CMYK) return {4, false};
    return {3, true};
  }
  if (file == JPEG_CS_GRAYSCALE) return {1, false};
  if (convert != 0) return {3, false};  // CMYK and YCCK become three bytes
  if (fileComponents == 4) return {4, false};
  return {3, true};
}

int Decode(Invocation& call) {
  bool ok = true;
  int64_t convert = call.options.GetInt("convert", 1, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (convert != 0 && convert != 1) {
    ombrel_cli::ReportError("--convert takes 0 or 1");
    return ombrel_cli::kExitUsage;
  }
  const auto requested = static_cast<JPEG_COLOR_SPACE>(call.options.GetChoice(
      "colorspace",
      {{"gray", JPEG_CS_GRAYSCALE}, {"rgb", JPEG_CS_RGB}, {"cmyk", JPEG_CS_CMYK}},
      JPEG_CS_UNKNOWN, &ok));
  if (!ok) return ombrel_cli::kExitUsage;
  ombrel_cli::ImageFormat format;
  if (!ombrel_cli::ParseImageFormat(call.options, &format)) return ombrel_cli::kExitUsage;

  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE file = JPEG_CS_UNKNOWN;
  int32_t code = DCT_GetStreamInfo(call.in, 0, width, height, components, bits, file);
  if (code < 0) return ombrel_cli::ReportResult("DCTDecode", code);
  // The header is still in a pipe's buffer, so this seek back is served.
  if (DSFailed(call.in->Seek(DS_SEEK_SET, 0))) {
    ombrel_cli::ReportError("cannot reread the JPEG header of " + call.inputName);
    return ombrel_cli::kExitFailure;
  }

  // Rows leave through the sink as the decoder delivers them.
  RowLayout layout = LayoutFor(requested != JPEG_CS_UNKNOWN, requested,
                               static_cast<int>(convert), file, components);
  ombrel_cli::ImageDesc desc;
  desc.width = width;
  desc.height = height;
  desc.components = layout.components;
  desc.reversed = layout.reversed;
  ombrel_cli::ImageSink sink(call.out, format, desc);
  if (!sink.Start()) return ombrel_cli::kExitFailure;
  // Raw rows are whatever the decoder writes, unchecked.
  DSIO* target = format == ombrel_cli::ImageFormat::kRaw ? call.out : &sink;
  if (requested != JPEG_CS_UNKNOWN) {
    code = DCT_DecodeImage(target, call.in, 0, requested);
  } else {
    // The header was readable, so a failure here is the decoder's.
    code = DCDDecode(target, call.in, static_cast<int>(convert)) ? ombrel::kImageSuccess
                                                                  : ombrel::kDecoderFailed;
  }
  if (code < 0) return ombrel_cli::ReportResult("DCTDecode", code);
  if (format != ombrel_cli::ImageFormat::kRaw &&
      sink.BytesIn() != static_cast<uint64_t>(width) * height * layout.components) {
    return ombrel_cli::ReportResult("DCTDecode", ombrel::kDecoderFailed,
                                    "the image could not be decoded in this mode");
  }
  if (format == ombrel_cli::ImageFormat::kRaw) return ombrel_cli::kExitOk;
  return sink.Finish() ? ombrel_cli::kExitOk : ombrel_cli::kExitFailure;
}

int Encode(Invocation& call) {
  bool ok = true;
  int64_t quality = call.options.GetInt("quality", 75, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (quality < 0 || quality > 100) {
    ombrel_cli::ReportError("--quality takes 0 to 100");
    return ombrel_cli::kExitUsage;
  }
  ombrel_cli::ImageDesc desc;
  int64_t offset;
  int status = ombrel_cli::ReadImageHeader(call, &desc, &offset);
  if (status != ombrel_cli::kExitOk) return status;
  if (desc.bitsPerComponent != 8 || (desc.components != 1 && desc.components != 3)) {
    ombrel_cli::ReportError("DCT encoding takes 8-bit gray or RGB input");
    return ombrel_cli::kExitUsage;
  }
  // The encoder takes its rows from the input as it needs them.
  ombrel_cli::SampleView samples(call.in, offset,
                                 static_cast<int64_t>(ombrel_cli::PackedImageSize(desc)), false);
  int32_t code = DCT_Encode(call.out, &samples, desc.width, desc.height,
                            static_cast<uint8_t>(desc.components), static_cast<uint8_t>(quality));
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
                                    {"convert", "colorspace", "format"},
                                    {"quality", "width", "height", "components", "bits"},
                                    "JPEG baseline and extended, 8 and 12 bits"});
ombrel_cli::InfoRegistration dctInfo({"dct", Info, "JPEG frame: size, components, bits, colour space"});

}  // namespace
