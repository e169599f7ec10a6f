#include "jpeg_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace ombrel_test {

namespace {

bool PnmNumber(const Bytes& data, size_t* pos, uint32_t* value) {
  while (*pos < data.size()) {
    if (data[*pos] == '#') {
      while (*pos < data.size() && data[*pos] != '\n') ++*pos;
    } else if (std::isspace(data[*pos])) {
      ++*pos;
    } else {
      break;
    }
  }
  if (*pos >= data.size() || !std::isdigit(data[*pos])) return false;
  uint64_t v = 0;
  while (*pos < data.size() && std::isdigit(data[*pos])) v = v * 10 + (data[(*pos)++] - '0');
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool ParsePnm(const Bytes& data, Image* image) {
  if (data.size() < 3 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return false;
  size_t pos = 2;
  Image out;
  out.components = data[1] == '6' ? 3 : 1;
  if (!PnmNumber(data, &pos, &out.width) || !PnmNumber(data, &pos, &out.height) ||
      !PnmNumber(data, &pos, &out.maxval))
    return false;
  ++pos;
  size_t bytes = static_cast<size_t>(out.width) * out.height * out.components *
                 (out.maxval > 255 ? 2 : 1);
  if (data.size() - pos < bytes) return false;
  out.pixels.assign(data.begin() + pos, data.begin() + pos + bytes);
  *image = std::move(out);
  return true;
}

Bytes MakePnm(const Image& image) {
  std::ostringstream header;
  header << (image.components == 3 ? "P6" : "P5") << "\n"
         << image.width << " " << image.height << "\n" << image.maxval << "\n";
  Bytes out = ToBytes(header.str());
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  return out;
}

Image TestPicture(uint32_t width, uint32_t height, uint32_t components, uint32_t seed) {
  Image image;
  image.width = width;
  image.height = height;
  image.components = components;
  image.pixels.resize(static_cast<size_t>(width) * height * components);
  uint32_t state = seed * 2654435761u + 1;
  size_t i = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < components; ++c) {
        state = state * 1664525u + 1013904223u;
        int smooth = static_cast<int>((x * (3 + c) + y * (5 - c)) * 255 / (width + height + 1) / 2);
        int ring = ((x / 7 + y / 5 + c) % 4) * 20;
        int noise = static_cast<int>(state >> 28);
        image.pixels[i++] = static_cast<uint8_t>(std::min(255, smooth + ring + noise));
      }
    }
  }
  return image;
}

std::string JpegTool(const std::string& name) {
  std::string own = std::string(OMBREL_JPEG_TOOLS) + "/" + name;
  if (!std::string(OMBREL_JPEG_TOOLS).empty() && ReadFile(own, nullptr)) return own;
  return name;
}

bool Djpeg(const std::string& options, const Bytes& jpeg, Image* out) {
  Bytes pnm;
  if (RunCommand(JpegTool("djpeg") + " -pnm " + options + " 2>/dev/null", jpeg, &pnm) != 0)
    return false;
  return ParsePnm(pnm, out);
}

bool DjpegWarned(const std::string& options, const Bytes& jpeg, Image* out) {
  Bytes pnm;
  if (RunCommand(JpegTool("djpeg") + " -pnm " + options + " 2>/dev/null", jpeg, &pnm) != 2)
    return false;
  return ParsePnm(pnm, out);
}

bool Cjpeg(const std::string& options, const Image& image, Bytes* jpeg) {
  return RunCommand(JpegTool("cjpeg") + " " + options + " 2>/dev/null", MakePnm(image), jpeg) == 0 &&
         !jpeg->empty();
}

Bytes ReadFixture(const std::string& path) {
  Bytes data;
  ReadFile(path, &data);
  return data;
}

uint32_t MemoryCore::DecoderFillData(uint8_t* data, uint32_t length) {
  ++m_fills;
  size_t left = m_position < m_input.size() ? m_input.size() - m_position : 0;
  size_t n = std::min<size_t>({length, m_chunk, left});
  if (n) std::memcpy(data, m_input.data() + m_position, n);
  m_position += n;
  return static_cast<uint32_t>(n);
}

void MemoryCore::DecoderGetData(uint8_t* data, uint32_t length) {
  m_rowLengths.push_back(length);
  m_rows.insert(m_rows.end(), data, data + length);
}

void MemoryCore::EncoderGetData(uint8_t* data, uint32_t length) {
  m_requests.push_back(length);
  size_t n = std::min<size_t>(length, m_source.size() - m_sourcePosition);
  if (n) std::memcpy(data, m_source.data() + m_sourcePosition, n);
  m_sourcePosition += n;
}

void MemoryCore::EncoderWriteData(uint8_t* data, uint32_t length) {
  m_blocks.push_back(length);
  m_encoded.insert(m_encoded.end(), data, data + length);
}

bool SweepAllocationFailures(const std::function<DSResult()>& run,
                             const std::function<void(DSResult)>& check,
                             const std::function<void(DSResult)>& clean) {
  for (int n = 1; n < 1000; ++n) {
    morvane::FailNthAllocation(n);
    DSResult code = run();
    bool fired = morvane::AllocationFailureFired();
    morvane::FailNthAllocation(0);
    if (!fired) {
      clean(code);
      return n > 1;
    }
    check(code);
  }
  return true;
}

DSResult DecodeAll(const Bytes& jpeg, int convert, Bytes* rows, uint32_t* rowLength) {
  MemoryCore core(jpeg);
  DSResult code = core.Decode(convert, 0);
  *rows = core.m_rows;
  if (rowLength) *rowLength = core.m_rowLengths.empty() ? 0 : core.m_rowLengths[0];
  return code;
}

}  // namespace ombrel_test
