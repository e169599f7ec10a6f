// See j2k_helpers.h.
#include "j2k_helpers.h"

#include <algorithm>
#include <cstring>

namespace ombrel_test {
namespace {

// OpenJPEG seeks back to patch box lengths; the vector grows as needed.
struct VectorSink {
  Bytes data;
  size_t position = 0;
};
OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  VectorSink* sink = static_cast<VectorSink*>(user);
  if (sink->data.size() < sink->position + count) sink->data.resize(sink->position + count);
  std::memcpy(sink->data.data() + sink->position, buffer, count);
  sink->position += count;
  return count;
}
OPJ_OFF_T SinkSkip(OPJ_OFF_T offset, void* user) {
  VectorSink* sink = static_cast<VectorSink*>(user);
  sink->position += offset;
  return offset;
}
OPJ_BOOL SinkSeek(OPJ_OFF_T offset, void* user) {
  static_cast<VectorSink*>(user)->position = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

}  // namespace

Bytes OpjEncode(const std::vector<TestComponent>& components, OPJ_COLOR_SPACE space,
                OPJ_CODEC_FORMAT format) {
  std::vector<opj_image_cmptparm_t> parts(components.size());
  uint32_t gridWidth = 0, gridHeight = 0;
  for (size_t i = 0; i < components.size(); ++i) {
    opj_image_cmptparm_t& p = parts[i];
    std::memset(&p, 0, sizeof p);
    p.dx = components[i].dx;
    p.dy = components[i].dy;
    p.w = components[i].width;
    p.h = components[i].height;
    p.prec = components[i].precision;
    if (i == 0) {
      gridWidth = p.w * p.dx;
      gridHeight = p.h * p.dy;
    }
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(parts.size()), parts.data(), space);
  if (!image) return {};
  image->x1 = gridWidth;
  image->y1 = gridHeight;
  for (size_t i = 0; i < components.size(); ++i)
    std::memcpy(image->comps[i].data, components[i].samples.data(),
                components[i].samples.size() * sizeof(int32_t));
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  uint32_t side = std::min(components[0].width, components[0].height);
  parameters.numresolution = 1;
  while (parameters.numresolution < 6 && (side >> parameters.numresolution) >= 4)
    ++parameters.numresolution;
  opj_codec_t* codec = opj_create_compress(format);
  VectorSink sink;
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, SinkWrite);
  opj_stream_set_skip_function(stream, SinkSkip);
  opj_stream_set_seek_function(stream, SinkSeek);
  bool ok = opj_setup_encoder(codec, &parameters, image) &&
            opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
            opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok ? sink.data : Bytes();
}

bool SetEnumeratedColourSpace(Bytes* jp2, uint32_t space) {
  static const char kColr[] = "colr";
  auto at = std::search(jp2->begin(), jp2->end(), kColr, kColr + 4);
  if (at == jp2->end() || jp2->end() - at < 11 || at[4] != 1) return false;
  for (int i = 0; i < 4; ++i) at[7 + i] = static_cast<uint8_t>(space >> (24 - 8 * i));
  return true;
}

bool EmbedProfile(Bytes* jp2, const Bytes& profile) {
  static const char kHeader[] = "jp2h", kColr[] = "colr";
  auto header = std::search(jp2->begin(), jp2->end(), kHeader, kHeader + 4);
  auto colour = std::search(jp2->begin(), jp2->end(), kColr, kColr + 4);
  if (header == jp2->end() || colour == jp2->end() || header < jp2->begin() + 4) return false;
  size_t headerStart = static_cast<size_t>(header - jp2->begin()) - 4;
  size_t colourStart = static_cast<size_t>(colour - jp2->begin()) - 4;
  auto be32 = [](const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; };
  size_t headerEnd = headerStart + be32(&(*jp2)[headerStart]);
  if (colourStart + be32(&(*jp2)[colourStart]) != headerEnd) return false;
  Bytes box = {0, 0, 0, 0, 'c', 'o', 'l', 'r', 2, 0, 0};
  box.insert(box.end(), profile.begin(), profile.end());
  auto put32 = [](uint8_t* p, size_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i)); };
  put32(box.data(), box.size());
  Bytes out(jp2->begin(), jp2->begin() + static_cast<long>(colourStart));
  out.insert(out.end(), box.begin(), box.end());
  out.insert(out.end(), jp2->begin() + static_cast<long>(headerEnd), jp2->end());
  put32(&out[headerStart], colourStart - headerStart + box.size());
  jp2->swap(out);
  return true;
}

DecodeRun RunJ2kDecode(const Bytes& data, int64_t position) {
  MemoryStream in(data), out;
  DecodeRun run;
  run.code = J2K_Decode(&out, &in, &run.width, &run.height, &run.components, position);
  run.output = out.Contents();
  return run;
}

StreamInfo RunStreamInfo(const Bytes& data, int64_t position) {
  MemoryStream in(data);
  StreamInfo info;
  info.code = J2K_GetStreamInfo(&in, position, info.width, info.height, info.components,
                                info.bits, info.space);
  return info;
}

size_t ExpectedOutputSize(const StreamInfo& info) {
  size_t row = info.bits == 1 ? (info.width + 7) / 8 : size_t{info.width} * info.components;
  return row * info.height;
}

}  // namespace ombrel_test
