// Image output (raw rows, PNM, PNG) and input (PNM or raw rows) of the tool.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cli.h"

namespace ombrel_cli {

namespace {

bool Put(DSIO* out, const void* data, size_t size) {
  return !DSFailed(out->Write(data, static_cast<uint32_t>(size)));
}

uint32_t PackedStride(const ImageDesc& d) {
  return static_cast<uint32_t>((static_cast<uint64_t>(d.width) * d.components * d.bitsPerComponent + 7) / 8);
}

// Rows for PNM/PNG: bilevel rows with the polarity the format wants.
void CopyRow(const ImageDesc& d, const uint8_t* row, uint32_t bytes, bool invert, uint8_t* to) {
  memcpy(to, row, bytes);
  if (invert)
    for (uint32_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~to[i]);
  // Clear the padding bits past the last pixel.
  uint32_t bits = d.width * d.components * d.bitsPerComponent;
  if (bits % 8 && bytes) to[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
}

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<DSIO*>(png_get_io_ptr(png));
  if (!Put(out, data, size)) png_error(png, "write failed");
}
void PngFlush(png_structp) {}

// Only plain locals live across setjmp here; the row buffer is the caller's.
bool WritePngRows(DSIO* out, const ImageDesc& d, const uint8_t* rows, uint32_t stride,
                  uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  static const int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_write_fn(png, out, PngWrite, PngFlush);
  png_set_IHDR(png, info, d.width, d.height, static_cast<int>(d.bitsPerComponent),
               kTypes[d.components], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG bilevel: 0 is black.
  const bool invert = d.bitsPerComponent == 1 && !d.whiteIsOne;
  const uint32_t bytes = PackedStride(d);
  for (uint32_t y = 0; y < d.height; ++y) {
    CopyRow(d, rows + static_cast<uint64_t>(y) * stride, bytes, invert, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePng(DSIO* out, const ImageDesc& d, const uint8_t* rows, uint32_t stride) {
  std::vector<uint8_t> row(PackedStride(d) + 1);
  return WritePngRows(out, d, rows, stride, row.data());
}

bool WritePnm(DSIO* out, const ImageDesc& d, const uint8_t* rows, uint32_t stride) {
  std::string header;
  unsigned maxval = d.bitsPerComponent == 16 ? 65535 : 255;
  if (d.bitsPerComponent == 1) {
    header = "P4\n" + std::to_string(d.width) + " " + std::to_string(d.height) + "\n";
  } else if (d.components == 1 || d.components == 3) {
    header = std::string(d.components == 1 ? "P5\n" : "P6\n") + std::to_string(d.width) + " " +
             std::to_string(d.height) + "\n" + std::to_string(maxval) + "\n";
  } else {
    header = "P7\nWIDTH " + std::to_string(d.width) + "\nHEIGHT " + std::to_string(d.height) +
             "\nDEPTH " + std::to_string(d.components) + "\nMAXVAL " + std::to_string(maxval) +
             "\nTUPLTYPE " + (d.components == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
  }
  if (!Put(out, header.data(), header.size())) return false;
  uint32_t bytes = PackedStride(d);
  std::vector<uint8_t> row(bytes ? bytes : 1);
  // PBM bilevel: 1 is black.
  bool invert = d.bitsPerComponent == 1 && d.whiteIsOne;
  for (uint32_t y = 0; y < d.height; ++y) {
    CopyRow(d, rows + static_cast<uint64_t>(y) * stride, bytes, invert, row.data());
    if (!Put(out, row.data(), bytes)) return false;
  }
  return true;
}

// PNM header parsing: whitespace and comments between fields.
bool PnmNumber(const uint8_t* data, size_t size, size_t* pos, uint64_t* value) {
  while (*pos < size) {
    uint8_t c = data[*pos];
    if (c == '#') {
      while (*pos < size && data[*pos] != '\n') ++*pos;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++*pos;
    } else {
      break;
    }
  }
  if (*pos >= size || data[*pos] < '0' || data[*pos] > '9') return false;
  *value = 0;
  while (*pos < size && data[*pos] >= '0' && data[*pos] <= '9') {
    *value = *value * 10 + (data[*pos] - '0');
    if (*value > 0xFFFFFFFFull) return false;
    ++*pos;
  }
  return true;
}

}  // namespace

int WriteImage(Invocation& call, const ImageDesc& desc, const uint8_t* rows) {
  std::string format = call.options.Get("format", "raw");
  ImageDesc d = desc;
  uint32_t stride = d.stride ? d.stride : PackedStride(d);
  bool ok;
  if (format == "raw") {
    uint32_t bytes = PackedStride(d);
    ok = true;
    for (uint32_t y = 0; y < d.height && ok; ++y)
      ok = Put(call.out, rows + static_cast<uint64_t>(y) * stride, bytes);
  } else if (format == "pnm" || format == "png") {
    if (d.components < 1 || d.components > 4 ||
        (d.bitsPerComponent != 1 && d.bitsPerComponent != 8 && d.bitsPerComponent != 16) ||
        (d.bitsPerComponent == 1 && d.components != 1)) {
      ReportError("this image layout cannot be written as " + format);
      return kExitFailure;
    }
    ok = format == "png" ? WritePng(call.out, d, rows, stride) : WritePnm(call.out, d, rows, stride);
  } else {
    ReportError("unknown --format " + format + " (raw, pnm or png)");
    return kExitUsage;
  }
  if (!ok) {
    ReportError("cannot write the image");
    return kExitFailure;
  }
  return kExitOk;
}

int ReadImage(Invocation& call, ImageDesc* desc, std::vector<uint8_t>* pixels) {
  if (call.inputSize < 0 || call.inputSize > 0x7FFFFFFF) {
    ReportError("the input is too large");
    return kExitFailure;
  }
  std::vector<uint8_t> data(static_cast<size_t>(call.inputSize));
  uint32_t size = static_cast<uint32_t>(data.size());
  if (size && (DSFailed(call.in->Seek(DS_SEEK_SET, 0)) || DSFailed(call.in->Read(data.data(), size)))) {
    ReportError("cannot read " + call.inputName);
    return kExitFailure;
  }
  *desc = ImageDesc();
  size_t offset = 0;  // where the samples start
  if (size >= 2 && data[0] == 'P' && (data[1] == '4' || data[1] == '5' || data[1] == '6')) {
    size_t pos = 2;
    uint64_t width, height, maxval = 1;
    if (!PnmNumber(data.data(), size, &pos, &width) || !PnmNumber(data.data(), size, &pos, &height) ||
        (data[1] != '4' && !PnmNumber(data.data(), size, &pos, &maxval)) || pos >= size ||
        maxval == 0 || maxval > 65535 || width == 0 || height == 0 || width > 0xFFFFFF ||
        height > 0xFFFFFF) {
      ReportError("malformed PNM header in " + call.inputName);
      return kExitFailure;
    }
    offset = pos + 1;  // one white-space byte ends the header
    desc->width = static_cast<uint32_t>(width);
    desc->height = static_cast<uint32_t>(height);
    desc->components = data[1] == '6' ? 3 : 1;
    desc->bitsPerComponent = data[1] == '4' ? 1 : (maxval > 255 ? 16 : 8);
  } else {
    bool ok = true;
    int64_t width = call.options.GetInt("width", 0, &ok);
    int64_t height = call.options.GetInt("height", 0, &ok);
    int64_t components = call.options.GetInt("components", 1, &ok);
    int64_t bits = call.options.GetInt("bits", 8, &ok);
    if (!ok) return kExitUsage;
    if (width <= 0 || height <= 0 || width > 0xFFFFFF || height > 0xFFFFFF || components < 1 ||
        components > 4 || (bits != 1 && bits != 8 && bits != 16)) {
      ReportError("raw input needs --width, --height (and --components, --bits) or a PNM file");
      return kExitUsage;
    }
    desc->width = static_cast<uint32_t>(width);
    desc->height = static_cast<uint32_t>(height);
    desc->components = static_cast<uint32_t>(components);
    desc->bitsPerComponent = static_cast<uint32_t>(bits);
  }
  uint64_t need = static_cast<uint64_t>(PackedStride(*desc)) * desc->height;
  if (offset > size || need > size - offset) {
    ReportError(call.inputName + " holds " + std::to_string(size - std::min<size_t>(offset, size)) +
                " bytes of samples, " + std::to_string(need) + " are needed for the image size");
    return kExitFailure;
  }
  pixels->assign(data.begin() + static_cast<ptrdiff_t>(offset),
                 data.begin() + static_cast<ptrdiff_t>(offset + need));
  return kExitOk;
}

}  // namespace ombrel_cli
