// LZWDecode and LZWEncode side by side with libtiff's LZW codec, on the
// same 20 MB image strip (one strip, so both codecs see one code stream).
//
//   build/bench/lzw/lzw_bench
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <random>
#include <vector>

#include "ombrel/lzw.h"

namespace {

constexpr uint32_t kWidth = 2560, kHeight = 2731, kChannels = 3;  // 20 MB of RGB

// A synthetic photograph: smooth gradients, flat areas and noisy texture.
const std::vector<uint8_t>& Pixels() {
  static std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t{kWidth} * kHeight * kChannels);
    std::mt19937 random(1);
    size_t i = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        for (uint32_t c = 0; c < kChannels; ++c) {
          uint32_t value = (x / 4 + y / 3 + c * 50) & 0xFF;
          if (((x / 128) + (y / 128)) % 3 == 0) value = (c * 80) & 0xFF;
          if (((x / 96) ^ (y / 96)) % 4 == 1) value = (value + random() % 16) & 0xFF;
          p[i++] = static_cast<uint8_t>(value);
        }
    return p;
  }();
  return pixels;
}

// A TIFF file in memory for libtiff's client I/O.
struct MemoryFile {
  std::vector<uint8_t> data;
  toff_t position = 0;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  tmsize_t left = static_cast<tmsize_t>(f->data.size() - f->position);
  if (n > left) n = left;
  memcpy(buffer, f->data.data() + f->position, static_cast<size_t>(n));
  f->position += static_cast<toff_t>(n);
  return n;
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  if (f->position + static_cast<toff_t>(n) > f->data.size()) f->data.resize(f->position + n);
  memcpy(f->data.data() + f->position, buffer, static_cast<size_t>(n));
  f->position += static_cast<toff_t>(n);
  return n;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  if (whence == SEEK_SET) f->position = offset;
  if (whence == SEEK_CUR) f->position += offset;
  if (whence == SEEK_END) f->position = f->data.size() + offset;
  return f->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

TIFF* Open(MemoryFile* f, const char* mode) {
  return TIFFClientOpen("memory", mode, f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                        MapProc, UnmapProc);
}

// libtiff writes the picture as one LZW strip; returns the file.
void WriteWithLibtiff(MemoryFile* file) {
  file->data.clear();
  file->position = 0;
  TIFF* tif = Open(file, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, kChannels);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  const std::vector<uint8_t>& pixels = Pixels();
  TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(pixels.data()),
                        static_cast<tmsize_t>(pixels.size()));
  TIFFClose(tif);
}

// The libtiff-made strip's bytes.
const std::vector<uint8_t>& LibtiffStrip() {
  static std::vector<uint8_t> strip = [] {
    MemoryFile file;
    WriteWithLibtiff(&file);
    file.position = 0;
    TIFF* tif = Open(&file, "r");
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::vector<uint8_t> s(file.data.begin() + static_cast<std::ptrdiff_t>(offsets[0]),
                           file.data.begin() + static_cast<std::ptrdiff_t>(offsets[0] + counts[0]));
    TIFFClose(tif);
    return s;
  }();
  return strip;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Pixels().size()));
}

void BM_LibtiffDecode(benchmark::State& state) {
  MemoryFile file;
  WriteWithLibtiff(&file);
  std::vector<uint8_t> out(Pixels().size());
  for (auto _ : state) {
    file.position = 0;
    TIFF* tif = Open(&file, "r");
    tmsize_t n = TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(tif);
    if (n != static_cast<tmsize_t>(out.size()) || out != Pixels()) state.SkipWithError("libtiff");
  }
  SetBytes(state);
}

void BM_LZWDecode(benchmark::State& state) {
  const std::vector<uint8_t>& strip = LibtiffStrip();
  DSizedMemoryBlock in, out;
  in.Assign(strip.data(), strip.size());
  out.Create(0, static_cast<int32_t>(Pixels().size() + 65536));
  for (auto _ : state) {
    out.Seek(DS_SEEK_SET, 0);
    DSResult code = LZWDecode(&out, &in, 0, static_cast<int64_t>(strip.size()), 1);
    if (code != 0 || out.Size() != Pixels().size()) state.SkipWithError("LZWDecode");
  }
  if (memcmp(out.Data(), Pixels().data(), Pixels().size()) != 0) state.SkipWithError("mismatch");
  SetBytes(state);
}

// The control alone, one input and one output buffer: what the stream
// function adds is the difference.
void BM_LZWControlDecode(benchmark::State& state) {
  std::vector<uint8_t> strip = LibtiffStrip();
  std::vector<uint8_t> out(Pixels().size());
  for (auto _ : state) {
    LZWControl control;
    control.StartDecompress(1);
    control.SetInBuffer(strip.data(), static_cast<uint32_t>(strip.size()));
    control.SetOutBuffer(out.data(), static_cast<uint32_t>(out.size()));
    int32_t status = control.Decompress();
    if ((status != 3 && status != 5) || out != Pixels()) state.SkipWithError("LZWControl");
  }
  SetBytes(state);
}

void BM_LibtiffEncode(benchmark::State& state) {
  MemoryFile file;
  file.data.reserve(Pixels().size() * 2);
  for (auto _ : state) WriteWithLibtiff(&file);
  state.counters["encoded"] = static_cast<double>(LibtiffStrip().size());
  SetBytes(state);
}

void BM_LZWEncode(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Pixels();
  DSizedMemoryBlock in, out;
  in.Assign(pixels.data(), pixels.size());
  out.Create(0, static_cast<int32_t>(pixels.size() * 2));
  for (auto _ : state) {
    out.SetSize(0);
    out.Seek(DS_SEEK_SET, 0);
    if (LZWEncode(&out, &in, static_cast<int32_t>(pixels.size()), 0) != 0)
      state.SkipWithError("LZWEncode");
  }
  state.counters["encoded"] = static_cast<double>(out.Size());
  SetBytes(state);
}

}  // namespace

BENCHMARK(BM_LibtiffDecode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LZWDecode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LZWControlDecode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibtiffEncode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LZWEncode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_MAIN();
