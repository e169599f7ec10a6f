// Decode and Decoder against the stream functions they run, on the same
// data: the stream function between a memory stream holding a copy of the
// input (what a caller had to write before) and an output memory stream;
// Decode into a vector; Decoder fed 64 KiB pieces into a 64 KiB area.
// Flate, LZW, CCITT Group 4 and DCT (against DCT_DecodeEx with the engine's
// layout, which Decode ran before the row-wise decoder). And encoding: the
// stream functions (memory stream to memory stream) against Encoder fed
// 64 KiB pieces into a 64 KiB area, for Flate, LZW, the text filters,
// RunLength and CCITT Group 4. The ratios are printed at the end.
//
//   build/release/bench/engine/engine_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ombrel/ccitt.h"
#include "ombrel/decode.h"
#include "ombrel/filters.h"
#include "ombrel/flate.h"
#include "ombrel/jpeg.h"
#include "ombrel/lzw.h"
#include "ratio_reporter.h"

namespace {

using ombrel::Filter;

// Text-like data with some noise.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> d(size);
  std::mt19937 random(3);
  const char* words[] = {"stream ", "filter ", "object ", "/Length ", "endobj\n", "0 0 R "};
  for (size_t i = 0; i < size;) {
    if (random() % 5 == 0) {
      d[i++] = static_cast<uint8_t>(random());
      continue;
    }
    for (const char* w = words[random() % 6]; *w && i < size; ++w) d[i++] = static_cast<uint8_t>(*w);
  }
  return d;
}

// A 2480 x 3508 page of bars and blocks (1 = white), and a grey-and-colour
// picture.
std::vector<uint8_t> Page() {
  std::vector<uint8_t> rows(310 * 3508, 0xFF);
  for (size_t y = 0; y < 3508; ++y)
    for (size_t x = 0; x < 310; ++x)
      if ((y / 40) % 3 == 0 && (x * 7 + y / 40) % 11 < 5) rows[y * 310 + x] = static_cast<uint8_t>(0x0F << (y % 4));
  return rows;
}
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> rgb(1600 * 1200 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 13 / 3 + i / 4800) & 0xFF);
  return rgb;
}

struct Job {
  Filter filter;
  ombrel::DecodeParms parms;
  std::vector<uint8_t> coded;
  size_t decodedSize = 0;
};

const Job& GetJob(Filter filter) {
  static const std::vector<Job> jobs = [] {
    std::vector<Job> j(4);
    const std::vector<uint8_t> text = Text(20 << 20);
    ombrel::EncodeParms e;
    j[0].filter = Filter::kFlate;
    ombrel::Encode(Filter::kFlate, e, text.data(), text.size(), &j[0].coded);
    j[1].filter = Filter::kLZW;
    ombrel::Encode(Filter::kLZW, e, text.data(), text.size(), &j[1].coded);
    const std::vector<uint8_t> page = Page();
    e.k = -1;
    e.columns = 2480;
    e.rows = 3508;
    j[2].filter = Filter::kCCITTFax;
    ombrel::Encode(Filter::kCCITTFax, e, page.data(), page.size(), &j[2].coded);
    j[2].parms.k = -1;
    j[2].parms.columns = 2480;
    j[2].parms.rows = 3508;
    const std::vector<uint8_t> picture = Picture();
    ombrel::EncodeParms jpeg;
    jpeg.width = 1600;
    jpeg.height = 1200;
    jpeg.components = 3;
    j[3].filter = Filter::kDCT;
    ombrel::Encode(Filter::kDCT, jpeg, picture.data(), picture.size(), &j[3].coded);
    for (Job& job : j) {
      std::vector<uint8_t> out;
      ombrel::Decode(job.filter, job.parms, job.coded.data(), job.coded.size(), &out);
      job.decodedSize = out.size();
    }
    return j;
  }();
  for (const Job& job : jobs)
    if (job.filter == filter) return job;
  return jobs[0];
}

void Bytes(benchmark::State& state, const Job& job) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.decodedSize));
}

DSResult StreamFunction(const Job& job, DSIO* out, DSIO* in) {
  const int64_t size = static_cast<int64_t>(job.coded.size());
  switch (job.filter) {
    case Filter::kFlate: return InflateBuff(out, in, static_cast<int32_t>(size), 0);
    case Filter::kLZW: return LZWDecode(out, in, 0, size, 1);
    case Filter::kCCITTFax:
      return Decompress_CCITT_2(out, in, 0, size, -1, 0, 0, 2480, 3508, 1, 0);
    default: {
      // What Decode ran before the row-wise decoder: DCT_DecodeEx with the
      // engine's layout.
      DCTDecodeOptions options;
      options.colorSpace = JPEG_CS_RGB;
      options.colourSpaceOrder = true;
      options.fullPrecision = true;
      return DCT_DecodeEx(out, in, 0, options);
    }
  }
}

void BM_StreamFunction(benchmark::State& state, Filter filter) {
  const Job& job = GetJob(filter);
  for (auto _ : state) {
    DSizedMemoryBlock in, out;
    in.Assign(job.coded.data(), job.coded.size());
    if (StreamFunction(job, &out, &in) < 0) state.SkipWithError("stream function");
    benchmark::DoNotOptimize(out.Data());
  }
  Bytes(state, job);
}

void BM_Decode(benchmark::State& state, Filter filter) {
  const Job& job = GetJob(filter);
  for (auto _ : state) {
    std::vector<uint8_t> out;
    if (ombrel::Decode(job.filter, job.parms, job.coded.data(), job.coded.size(), &out) < 0)
      state.SkipWithError("Decode");
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, job);
}

void BM_Decoder(benchmark::State& state, Filter filter) {
  const Job& job = GetJob(filter);
  std::vector<uint8_t> area(65536);
  for (auto _ : state) {
    DSResult r = 0;
    auto decoder = ombrel::Decoder::Create(job.filter, job.parms, &r);
    size_t position = 0, total = 0;
    while (r == 0) {
      const size_t piece = std::min<size_t>(65536, job.coded.size() - position);
      size_t used = 0, written = 0;
      r = decoder->Process(job.coded.data() + position, piece, &used, area.data(), area.size(),
                           &written, position + piece == job.coded.size());
      position += used;
      total += written;
    }
    if (r != 1 || total != job.decodedSize) state.SkipWithError("Decoder");
  }
  Bytes(state, job);
}

// Encoding: the raw input and the stream function that codes it.
struct EncodeJob {
  Filter filter;
  ombrel::EncodeParms parms;
  std::vector<uint8_t> raw;
};

const EncodeJob& GetEncodeJob(Filter filter, uint32_t bits = 8) {
  static const std::vector<EncodeJob> jobs = [] {
    std::vector<EncodeJob> j;
    const std::vector<uint8_t> text = Text(20 << 20);
    for (Filter f : {Filter::kFlate, Filter::kLZW, Filter::kASCIIHex, Filter::kASCII85,
                     Filter::kRunLength})
      j.push_back({f, ombrel::EncodeParms(), text});
    ombrel::EncodeParms g4;
    g4.k = -1;
    g4.columns = 2480;
    g4.rows = 3508;
    j.push_back({Filter::kCCITTFax, g4, Page()});
    // A 1600x1200 RGB picture at 8 bits, and as 12-bit samples (16-bit
    // big-endian, the 8-bit value times 16).
    ombrel::EncodeParms jpeg;
    jpeg.width = 1600;
    jpeg.height = 1200;
    jpeg.components = 3;
    const std::vector<uint8_t> picture = Picture();
    j.push_back({Filter::kDCT, jpeg, picture});
    std::vector<uint8_t> wide(picture.size() * 2);
    for (size_t i = 0; i < picture.size(); ++i) {
      wide[2 * i] = static_cast<uint8_t>(picture[i] >> 4);
      wide[2 * i + 1] = static_cast<uint8_t>(picture[i] << 4);
    }
    jpeg.bits = 12;
    j.push_back({Filter::kDCT, jpeg, wide});
    return j;
  }();
  for (const EncodeJob& job : jobs)
    if (job.filter == filter && (filter != Filter::kDCT || job.parms.bits == bits)) return job;
  return jobs[0];
}

DSResult EncodeStreamFunction(const EncodeJob& job, DSIO* out, DSIO* in) {
  const auto size = static_cast<int32_t>(job.raw.size());
  switch (job.filter) {
    case Filter::kFlate: return DeflateBuff(out, in, -1, size, 0);
    case Filter::kLZW: return LZWEncode(out, in, size, 0);
    case Filter::kASCIIHex: return asciihex_encode(out, in, size, 0);
    case Filter::kASCII85: return ascii85_encode(out, in, size, 0);
    case Filter::kRunLength: return rle_encode(out, in, size, 0);
    case Filter::kDCT:
      return DCT_EncodeSamples(out, in, job.parms.width, job.parms.height,
                               static_cast<uint8_t>(job.parms.components),
                               static_cast<uint8_t>(job.parms.quality), job.parms.bits);
    default: return Compress_CCITT(out, in, 2480, 3508, -1, 0, 0, 1);
  }
}

void BM_EncodeStreamFunction(benchmark::State& state, Filter filter, uint32_t bits) {
  const EncodeJob& job = GetEncodeJob(filter, bits);
  for (auto _ : state) {
    DSizedMemoryBlock in, out;
    in.Assign(job.raw.data(), job.raw.size());
    if (EncodeStreamFunction(job, &out, &in) < 0) state.SkipWithError("stream function");
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.raw.size()));
}

void BM_Encoder(benchmark::State& state, Filter filter, uint32_t bits) {
  const EncodeJob& job = GetEncodeJob(filter, bits);
  std::vector<uint8_t> area(65536);
  for (auto _ : state) {
    DSResult r = 0;
    auto encoder = ombrel::Encoder::Create(job.filter, job.parms, &r);
    size_t position = 0, total = 0;
    while (r == 0) {
      const size_t piece = std::min<size_t>(65536, job.raw.size() - position);
      size_t used = 0, written = 0;
      r = encoder->Process(job.raw.data() + position, piece, &used, area.data(), area.size(),
                           &written, position + piece == job.raw.size());
      position += used;
      total += written;
    }
    if (r != 1 || total == 0) state.SkipWithError("Encoder");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.raw.size()));
}

}  // namespace

#define OMBREL_ENCODER_BENCH_BITS(name, filter, bits)                                          \
  BENCHMARK_CAPTURE(BM_EncodeStreamFunction, name, filter, bits)->Unit(benchmark::kMillisecond)->MinTime(1); \
  BENCHMARK_CAPTURE(BM_Encoder, name, filter, bits)->Unit(benchmark::kMillisecond)->MinTime(1)
#define OMBREL_ENCODER_BENCH(name, filter) OMBREL_ENCODER_BENCH_BITS(name, filter, 8)

OMBREL_ENCODER_BENCH(flate, Filter::kFlate);
OMBREL_ENCODER_BENCH(lzw, Filter::kLZW);
OMBREL_ENCODER_BENCH(ahx, Filter::kASCIIHex);
OMBREL_ENCODER_BENCH(a85, Filter::kASCII85);
OMBREL_ENCODER_BENCH(rl, Filter::kRunLength);
OMBREL_ENCODER_BENCH(ccitt_g4, Filter::kCCITTFax);
OMBREL_ENCODER_BENCH_BITS(dct, Filter::kDCT, 8);
OMBREL_ENCODER_BENCH_BITS(dct12, Filter::kDCT, 12);

#define OMBREL_ENGINE_BENCH(name, filter)                                                    \
  BENCHMARK_CAPTURE(BM_StreamFunction, name, filter)->Unit(benchmark::kMillisecond)->MinTime(1); \
  BENCHMARK_CAPTURE(BM_Decode, name, filter)->Unit(benchmark::kMillisecond)->MinTime(1);         \
  BENCHMARK_CAPTURE(BM_Decoder, name, filter)->Unit(benchmark::kMillisecond)->MinTime(1)

OMBREL_ENGINE_BENCH(flate, Filter::kFlate);
OMBREL_ENGINE_BENCH(lzw, Filter::kLZW);
OMBREL_ENGINE_BENCH(ccitt_g4, Filter::kCCITTFax);
OMBREL_ENGINE_BENCH(dct, Filter::kDCT);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ombrel_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<ombrel_bench::RatioReporter::Ratio> rows;
  for (const char* name : {"flate", "lzw", "ccitt_g4", "dct"}) {
    const std::string stream = std::string("BM_StreamFunction/") + name;
    rows.push_back({std::string(name) + ": Decode", std::string("BM_Decode/") + name, stream});
    rows.push_back({std::string(name) + ": Decoder", std::string("BM_Decoder/") + name, stream});
  }
  for (const char* name : {"flate", "lzw", "ahx", "a85", "rl", "ccitt_g4", "dct", "dct12"})
    rows.push_back({std::string(name) + ": Encoder", std::string("BM_Encoder/") + name,
                    std::string("BM_EncodeStreamFunction/") + name});
  reporter.PrintRatios("stream function", rows);
  benchmark::Shutdown();
  return 0;
}
