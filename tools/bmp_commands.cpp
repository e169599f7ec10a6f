// `ombrel decode bmp`: a Windows bitmap file to RGB rows. The tool reads the
// file and info headers itself and decodes the pixel array with BMPDecodeEx
// into a 32-bit memory frame buffer, palettes applied.
#include <vector>

#include "cli.h"
#include "ombrel/bmp.h"
#include "ombrel/bmp_file.h"

namespace {

using ombrel_cli::Invocation;

// Header, masks and palette lie well within this many bytes of the start.
constexpr uint32_t kHeadBytes = 4096;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

int DecodeBmp(Invocation& call) {
  ombrel_cli::ImageFormat format;
  if (!ombrel_cli::ParseImageFormat(call.options, &format)) return ombrel_cli::kExitUsage;
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  uint32_t head = call.inputSize < kHeadBytes ? static_cast<uint32_t>(call.inputSize) : kHeadBytes;
  std::vector<uint8_t> header(head);
  const int64_t got = DSFailed(call.in->Seek(DS_SEEK_SET, 0))
                          ? -1
                          : ombrel_cli::ReadSome(call.in, header.data(), head);
  if (got < 0) {
    ombrel_cli::ReportError("bmp: cannot read " + call.inputName);
    return ombrel_cli::kExitFailure;
  }
  ombrel::bmp::BmpFile file;
  std::string reason;
  if (!ombrel::bmp::ParseBmpFile(header.data(), static_cast<size_t>(got), &file, &reason)) {
    return ombrel_cli::ReportResult("bmp decoding", ombrel::kNoImage, reason.c_str());
  }
  if (static_cast<uint64_t>(file.width) * file.height > kMaxPixels) {
    return ombrel_cli::ReportResult("bmp decoding", ombrel::kImageTooLarge);
  }
  if (file.pixelOffset > static_cast<uint64_t>(call.inputSize) ||
      DSFailed(call.in->Seek(DS_SEEK_SET, static_cast<int64_t>(file.pixelOffset)))) {
    return ombrel_cli::ReportResult("bmp decoding", ombrel::kEndOfData,
                                    "the pixel data are missing");
  }

  DMemoryFrameBuffer frame;
  if (frame.Create(file.width, file.height, 32) < 0) {
    return ombrel_cli::ReportResult("bmp decoding", ombrel::kNoMemory,
                                    "not enough memory for the image");
  }
  DCallback progress;
  const uint32_t options = 0xFF000000u | 1u;  // 32-bit pixels, opaque
  int32_t result = BMPDecodeEx(file.bitCount, file.width, file.height, call.in, file.stride, &frame,
                               file.compression, file.hasMasks ? file.masks : nullptr, progress,
                               options, file.palette);
  if (result < 0)
    return ombrel_cli::ReportResult("bmp decoding", result,
                                    "the bit depth or compression is not handled");

  // The frame is the codec's; rows leave one at a time as R, G, B.
  ombrel_cli::ImageDesc desc;
  desc.width = file.width;
  desc.height = file.height;
  desc.components = 3;
  ombrel_cli::ImageSink sink(call.out, format, desc);
  std::vector<uint8_t> row(static_cast<size_t>(file.width) * 3);
  if (!sink.Start()) return ombrel_cli::kExitFailure;
  for (uint32_t y = 0; y < file.height; ++y) {
    ombrel_cli::FramePixelsToRgb(frame.Row(y), file.width, row.data());
    if (DSFailed(sink.Write(row.data(), static_cast<uint32_t>(row.size())))) break;
  }
  if (!sink.Finish()) return ombrel_cli::kExitFailure;
  // Pixel data cut short: the rows there are written, the warning says so.
  return ombrel_cli::ReportResult("bmp decoding", result);
}

ombrel_cli::FilterRegistration bmp({"bmp", "bmp", DecodeBmp, nullptr, {"format"}, {},
                                    "Windows bitmap files (every depth, RLE, bit fields)"});

}  // namespace
