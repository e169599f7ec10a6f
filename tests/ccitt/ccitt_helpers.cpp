// Helpers of the CCITT tests.
#include "ccitt_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace ccitt_test {

namespace {

bool PnmNumber(const Bytes& d, size_t* pos, uint32_t* value) {
  while (*pos < d.size() && (d[*pos] == ' ' || d[*pos] == '\n' || d[*pos] == '\r' ||
                             d[*pos] == '\t' || d[*pos] == '#')) {
    if (d[*pos] == '#')
      while (*pos < d.size() && d[*pos] != '\n') ++*pos;
    else
      ++*pos;
  }
  if (*pos >= d.size() || d[*pos] < '0' || d[*pos] > '9') return false;
  *value = 0;
  while (*pos < d.size() && d[*pos] >= '0' && d[*pos] <= '9') *value = *value * 10 + (d[(*pos)++] - '0');
  return true;
}

}  // namespace

bool ReadPbm(const Bytes& file, Bitmap* out) {
  if (file.size() < 3 || file[0] != 'P' || file[1] != '4') return false;
  size_t pos = 2;
  if (!PnmNumber(file, &pos, &out->width) || !PnmNumber(file, &pos, &out->height)) return false;
  ++pos;  // one whitespace byte
  size_t bytes = static_cast<size_t>(out->Stride()) * out->height;
  if (file.size() < pos + bytes) return false;
  out->rows.assign(file.begin() + pos, file.begin() + pos + bytes);
  return true;
}

Bytes WritePbm(const Bitmap& image) {
  std::string header = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  Bytes file(header.begin(), header.end());
  file.insert(file.end(), image.rows.begin(), image.rows.end());
  return file;
}

Bitmap Dithered(uint32_t width, uint32_t height) {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bitmap image;
  image.width = width;
  image.height = height;
  image.rows.assign(static_cast<size_t>(image.Stride()) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      int level = static_cast<int>((static_cast<uint64_t>(x + y) * 17) / (width + height));  // 0..16
      bool black = level > kBayer[y % 4][x % 4];
      // A solid disc and a solid bar: long runs among the dither.
      int64_t dx = static_cast<int64_t>(x) - width / 3, dy = static_cast<int64_t>(y) - height / 2;
      if (dx * dx + dy * dy < static_cast<int64_t>(width) * width / 36) black = true;
      if (y % 97 < 9 && x > width / 2) black = false;
      if (black) image.rows[y * image.Stride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return image;
}

Bitmap TextPage(uint32_t width, uint32_t height, uint32_t seed) {
  Bitmap page;
  if (!ombrel_test::HaveOracle("pbmtext") || !ombrel_test::HaveOracle("pnmpad")) return page;
  ombrel_test::TempDir dir;
  static const char* kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                                 "fax", "group", "four", "page", "line", "run", "code", "Mode"};
  std::string text;
  uint32_t state = seed * 2654435761u + 1;
  for (int line = 0; line < 140; ++line) {
    state = state * 1103515245u + 12345u;
    int words = 4 + static_cast<int>((state >> 16) % 30);
    for (int w = 0; w < words; ++w) {
      state = state * 1103515245u + 12345u;
      text += kWords[(state >> 16) % 16];
      text += ' ';
    }
    text += '\n';
  }
  SaveFile(dir.Path("t.txt"), Bytes(text.begin(), text.end()));
  std::string cmd = "cd '" + dir.path() + "' && pbmtext -builtin bdf < t.txt | pnmenlarge 2 | pnmpad -white -width " +
                    std::to_string(width) + " -height " + std::to_string(height) +
                    " | pamcut -width " + std::to_string(width) + " -height " + std::to_string(height) +
                    " > page.pbm 2>/dev/null";
  Bytes file;
  if (!Shell(cmd) || !LoadFile(dir.Path("page.pbm"), &file) || !ReadPbm(file, &page))
    return Bitmap();
  return page;
}

Bytes Inverted(const Bytes& rows) {
  Bytes out(rows);
  for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
  return out;
}

Bytes MaskPadding(const Bytes& rows, uint32_t width) {
  Bytes out(rows);
  uint32_t stride = (width + 7) / 8;
  if (width % 8 == 0 || stride == 0) return out;
  uint8_t mask = static_cast<uint8_t>(0xFF << (8 - width % 8));
  for (size_t i = stride - 1; i < out.size(); i += stride) out[i] &= mask;
  return out;
}

DecodeResult DecodeWith(const Bytes& coded, const Job& run) {
  DecodeResult result;
  DSCCITTCodec codec;
  codec.SetFlags(run.flags, 0);
  codec.SetPDFnK(run.k);
  codec.SetSize(run.columns, run.rows);
  codec.PreDecode();
  size_t offset = 0;
  Bytes piece(std::min<size_t>(run.inChunk, coded.size()));
  std::copy(coded.begin(), coded.begin() + piece.size(), piece.begin());
  offset = piece.size();
  codec.SetSrcBuffer(piece.data(), static_cast<uint32_t>(piece.size()));
  Bytes out(run.outChunk, 0xA5);
  codec.SetDstBuffer(out.data(), run.outChunk);
  for (int guard = 0; guard < 100000000; ++guard) {
    uint32_t r = codec.Decode();
    result.last = r;
    result.trace.insert(result.trace.end(), {r, static_cast<uint32_t>(codec.GetState()), codec.GetDecPosWritten(),
                                             codec.GetDecPosReaded(), codec.GetEncPosWritten(),
                                         codec.DamageCount()});
    if (r == 2) {
      ++result.fullReturns;
      result.output.insert(result.output.end(), out.begin(), out.end());
      std::fill(out.begin(), out.end(), 0xA5);
      codec.SetDstBuffer(out.data(), run.outChunk);
    } else if (r == 1) {
      if (offset >= coded.size()) break;
      // A buffer of exactly the piece's size, so that reading past it is caught.
      piece.assign(coded.begin() + offset,
                   coded.begin() + offset + std::min<size_t>(run.inChunk, coded.size() - offset));
      offset += piece.size();
      codec.SetSrcBuffer(piece.data(), static_cast<uint32_t>(piece.size()));
    } else if (r == 0 && (run.flags & DSCCITTCodec::fRowByRow)) {
      continue;
    } else {
      break;
    }
  }
  result.output.insert(result.output.end(), out.begin(), out.begin() + codec.GetEncPosWritten());
  return result;
}

Bytes EncodeWith(const Bytes& rows, const Job& run, bool* finished) {
  Bytes result;
  DSCCITTCodec codec;
  codec.SetFlags(run.flags, 0);
  codec.SetPDFnK(run.k);
  codec.SetSize(run.columns, run.rows);
  codec.PreEncode();
  size_t offset = std::min<size_t>(run.inChunk, rows.size());
  Bytes piece(rows.begin(), rows.begin() + offset);
  codec.SetSrcBuffer(piece.data(), static_cast<uint32_t>(piece.size()));
  Bytes out(run.outChunk, 0x5A);
  codec.SetDstBuffer(out.data(), run.outChunk);
  if (finished) *finished = false;
  for (int guard = 0; guard < 100000000; ++guard) {
    uint32_t r = codec.Encode();
    if (r == 2) {
      result.insert(result.end(), out.begin(), out.end());
      std::fill(out.begin(), out.end(), 0x5A);
      codec.SetDstBuffer(out.data(), run.outChunk);
    } else if (r == 1) {
      if (offset >= rows.size()) break;
      piece.assign(rows.begin() + offset,
                   rows.begin() + offset + std::min<size_t>(run.inChunk, rows.size() - offset));
      offset += piece.size();
      codec.SetSrcBuffer(piece.data(), static_cast<uint32_t>(piece.size()));
    } else {
      if (finished) *finished = true;
      break;
    }
  }
  result.insert(result.end(), out.begin(), out.begin() + codec.GetEncPosWritten());
  return result;
}

namespace {

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

Bytes WriteTiff(const Tiff& tiff) {
  const Bytes& strip = tiff.strips.empty() ? Bytes() : tiff.strips[0];
  struct Tag {
    uint16_t id, type;
    uint32_t value;
  };
  std::vector<Tag> tags = {{256, 4, tiff.width},       {257, 4, tiff.height},
                           {258, 3, 1},                {259, 3, tiff.compression},
                           {262, 3, tiff.photometric}, {266, 3, tiff.fillOrder},
                           {273, 4, 8},                {277, 3, 1},
                           {278, 4, tiff.height},      {279, 4, static_cast<uint32_t>(strip.size())}};
  if (tiff.compression == 3) tags.push_back({292, 4, tiff.t4Options});
  if (tiff.compression == 4) tags.push_back({293, 4, 0});
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.id < b.id; });
  Bytes file = {'I', 'I', 42, 0};
  uint32_t ifd = static_cast<uint32_t>(8 + strip.size() + (strip.size() & 1));
  Put32(&file, ifd);
  file.insert(file.end(), strip.begin(), strip.end());
  if (strip.size() & 1) file.push_back(0);
  Put16(&file, static_cast<uint32_t>(tags.size()));
  for (const Tag& t : tags) {
    Put16(&file, t.id);
    Put16(&file, t.type);
    Put32(&file, 1);
    if (t.type == 3) {
      Put16(&file, t.value);
      Put16(&file, 0);
    } else {
      Put32(&file, t.value);
    }
  }
  Put32(&file, 0);
  return file;
}

bool ReadTiff(const Bytes& file, Tiff* out) {
  if (file.size() < 8) return false;
  const bool little = file[0] == 'I';
  auto u16 = [&](size_t p) -> uint32_t {
    if (p + 2 > file.size()) return 0;
    return little ? file[p] | (file[p + 1] << 8) : (file[p] << 8) | file[p + 1];
  };
  auto u32 = [&](size_t p) -> uint32_t {
    return little ? u16(p) | (u16(p + 2) << 16) : (u16(p) << 16) | u16(p + 2);
  };
  size_t ifd = u32(4);
  uint32_t count = u16(ifd);
  std::vector<uint32_t> offsets, sizes;
  out->rowsPerStrip = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = ifd + 2 + i * 12;
    uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
    uint32_t unit = type == 3 ? 2 : 4;
    size_t at = n * unit <= 4 ? e + 8 : u32(e + 8);
    std::vector<uint32_t> values;
    for (uint32_t j = 0; j < n; ++j) values.push_back(unit == 2 ? u16(at + j * 2) : u32(at + j * 4));
    if (values.empty()) continue;
    switch (tag) {
      case 256: out->width = values[0]; break;
      case 257: out->height = values[0]; break;
      case 259: out->compression = static_cast<uint16_t>(values[0]); break;
      case 262: out->photometric = static_cast<uint16_t>(values[0]); break;
      case 266: out->fillOrder = static_cast<uint16_t>(values[0]); break;
      case 273: offsets = values; break;
      case 278: out->rowsPerStrip = values[0]; break;
      case 279: sizes = values; break;
      case 292: out->t4Options = values[0]; break;
      default: break;
    }
  }
  if (offsets.empty() || offsets.size() != sizes.size()) return false;
  out->strips.clear();
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (static_cast<uint64_t>(offsets[i]) + sizes[i] > file.size()) return false;
    out->strips.emplace_back(file.begin() + offsets[i], file.begin() + offsets[i] + sizes[i]);
  }
  return true;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool LoadFile(const std::string& path, Bytes* data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  data->clear();
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data->insert(data->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

bool SaveFile(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace ccitt_test
