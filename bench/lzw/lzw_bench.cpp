// LZWDecode and LZWEncode side by side with libtiff's LZW codec, on four
// 16 MB inputs: random bytes, rendered text bitmap rows (1 bit per pixel),
// a smooth 8-bit grey picture like a photograph, and zeros. Each is one
// strip of 8-bit samples to libtiff, so both codecs see one code stream of
// the same bytes. The ratios are printed at the end.
//
//   build/release/bench/lzw/lzw_bench
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ombrel/lzw.h"
#include "ratio_reporter.h"

namespace {

constexpr uint32_t kInputs = 4;
const char* const kInputNames[kInputs] = {"random", "text", "photo", "zeros"};

// width counts bytes even for the 1-bit text page, so width * height is the size of bytes and
// libtiff can be told 8-bit samples for all inputs.
struct Input {
  uint32_t width = 0, height = 0;  // in bytes and rows
  std::vector<uint8_t> bytes;
};

// Rows of a page of text at 300 dpi, 2480 pixels (310 bytes) wide: lines of
// words made of glyphs drawn from a small random font.
void RenderText(Input* input) {
  // 16,777,216 / 310 rounds down to 54,120 rows, so this input is 16 bytes short of the 16 MB of
  // the others.
  input->width = 310;
  input->height = (16u << 20) / input->width;
  input->bytes.assign(size_t{input->width} * input->height, 0);
  // The fixed seed makes the page the same on each run, which keeps timings and coded sizes
  // comparable.
  std::mt19937 random(7);
  constexpr int kGlyphs = 64, kGlyphW = 18, kGlyphH = 26;
  std::vector<std::vector<bool>> font(kGlyphs, std::vector<bool>(kGlyphW * kGlyphH));
  for (auto& glyph : font) {
    // A few strokes per glyph: vertical, horizontal and round strokes.
    for (int stroke = 0; stroke < 3; ++stroke) {
      const int kind = random() % 3, a = random() % kGlyphW, b = random() % kGlyphH;
      for (int y = 0; y < kGlyphH; ++y)
        for (int x = 0; x < kGlyphW; ++x) {
          bool on = false;
          if (kind == 0) on = std::abs(x - a) < 2;
          if (kind == 1) on = std::abs(y - b) < 2;
          if (kind == 2) {
            // Squared distance from the cell's centre (9, 13): the band from 41 to 63 is a ring
            // about 6.4 to 8 pixels out, which fits inside the 18 x 26 cell.
            const int r = (x - 9) * (x - 9) + (y - 13) * (y - 13);
            on = r > 40 && r < 64;
          }
          if (on) glyph[y * kGlyphW + x] = true;
        }
    }
  }
  const uint32_t pixelsWide = input->width * 8;
  // The bound on top keeps a glyph's 26 rows inside the bitmap, as the writes below are unchecked.
  for (uint32_t top = 150; top + kGlyphH < input->height; top += 50) {
    // Pages are 3300 rows apart. Line tops fall on multiples of 50, so 3150, 3200 and 3250 are
    // skipped and the next line starts at 3300.
    if (top % 3300 > 3100) continue;  // page margins
    uint32_t x = 150;
    while (x + kGlyphW < pixelsWide - 150) {
      // Words have 2 to 10 letters, each advancing 20 pixels. The right margin is tested per
      // letter too, so a word is cut short there instead of running over.
      const int letters = 2 + random() % 9;
      for (int l = 0; l < letters && x + kGlyphW < pixelsWide - 150; ++l, x += kGlyphW + 2) {
        const auto& glyph = font[random() % kGlyphs];
        for (int y = 0; y < kGlyphH; ++y)
          for (int gx = 0; gx < kGlyphW; ++gx)
            if (glyph[y * kGlyphW + gx]) {
              const uint32_t px = x + gx;
              // The leftmost pixel is the high bit. For px = 150 this is byte 18 of the row and
              // mask 0x80 >> 6 = 0x02. OR keeps the neighbouring pixels already drawn in that
              // byte.
              input->bytes[size_t{top + y} * input->width + px / 8] |=
                  static_cast<uint8_t>(0x80 >> (px % 8));
            }
      }
      x += 20;
    }
  }
}

const Input& GetInput(uint32_t which) {
  // Inputs are built on first use and kept, so the returned reference stays valid for the whole
  // run. Empty bytes mark one not built yet. Callers fetch their input before the timed loop,
  // which keeps generation out of the measurements.
  static Input inputs[kInputs];
  Input& input = inputs[which];
  if (!input.bytes.empty()) return input;
  if (which == 1) {
    RenderText(&input);
    return input;
  }
  input.width = 4096;
  input.height = 4096;
  // The zeros input (index 3) is finished here, as neither branch below applies to it.
  input.bytes.assign(size_t{input.width} * input.height, 0);
  std::mt19937 random(1);
  if (which == 0) {
    for (auto& b : input.bytes) b = static_cast<uint8_t>(random());
  } else if (which == 2) {
    // Slow shading with fine sensor noise of about one level.
    for (uint32_t y = 0; y < input.height; ++y)
      for (uint32_t x = 0; x < input.width; ++x) {
        // The shading stays between 48 and 238, and the noise is -1, 0 or 1, so the clamp only
        // guards against changed constants.
        const double v = 128 + 60 * std::sin(x / 300.0) * std::cos(y / 410.0) + 30.0 * y / input.height +
                         20 * std::sin((x + 2 * y) / 90.0);
        const int noise = static_cast<int>(random() % 3) - 1;
        input.bytes[size_t{y} * input.width + x] =
            static_cast<uint8_t>(std::min(255.0, std::max(0.0, v + noise)));
      }
  }
  return input;
}

// A TIFF file in memory for libtiff's client I/O.
struct MemoryFile {
  std::vector<uint8_t> data;
  toff_t position = 0;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  // A read that crosses the end is shortened: with 100 bytes stored and the position at 90, a
  // request for 20 returns 10.
  tmsize_t left = static_cast<tmsize_t>(f->data.size() - f->position);
  if (n > left) n = left;
  memcpy(buffer, f->data.data() + f->position, static_cast<size_t>(n));
  f->position += static_cast<toff_t>(n);
  return n;
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  // Grows only when the write passes the end. libtiff seeks back to patch offsets it wrote
  // earlier, and those writes must overwrite without changing the size.
  if (f->position + static_cast<toff_t>(n) > f->data.size()) f->data.resize(f->position + n);
  memcpy(f->data.data() + f->position, buffer, static_cast<size_t>(n));
  f->position += static_cast<toff_t>(n);
  return n;
}
// Only the position moves; the data grows on the next write, and resize zero-fills a gap left by
// seeking past the end.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  MemoryFile* f = static_cast<MemoryFile*>(h);
  if (whence == SEEK_SET) f->position = offset;
  if (whence == SEEK_CUR) f->position += offset;
  if (whence == SEEK_END) f->position = f->data.size() + offset;
  return f->position;
}
// Nothing is released: the caller owns the MemoryFile, whose bytes are still needed after
// TIFFClose.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
// Returning 0 tells libtiff that mapping is unavailable, so it reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// The position is not reset here. Callers set it to 0 first, since a file just written is left
// positioned elsewhere.
TIFF* Open(MemoryFile* f, const char* mode) {
  return TIFFClientOpen("memory", mode, f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                        MapProc, UnmapProc);
}

// libtiff writes the input as one LZW strip; returns the file.
void WriteWithLibtiff(const Input& input, MemoryFile* file) {
  // clear keeps the vector's capacity, so repeated encodes into the same file reuse its memory.
  file->data.clear();
  file->position = 0;
  TIFF* tif = Open(file, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, input.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, input.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // As many rows per strip as the image has makes strip 0 the whole picture, hence one LZW code
  // stream.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, input.height);
  const std::vector<uint8_t>& pixels = input.bytes;
  TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(pixels.data()),
                        static_cast<tmsize_t>(pixels.size()));
  // Closing writes out the directory; the file can't be read back before this.
  TIFFClose(tif);
}

// The libtiff-made strip's bytes.
const std::vector<uint8_t>& LibtiffStrip(uint32_t which) {
  static std::vector<uint8_t> strips[kInputs];
  std::vector<uint8_t>& strip = strips[which];
  if (strip.empty()) {
    MemoryFile file;
    WriteWithLibtiff(GetInput(which), &file);
    file.position = 0;
    TIFF* tif = Open(&file, "r");
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    // The offset and count arrays belong to the TIFF handle, so the strip is copied out before
    // TIFFClose frees them.
    std::vector<uint8_t> s(file.data.begin() + static_cast<std::ptrdiff_t>(offsets[0]),
                           file.data.begin() + static_cast<std::ptrdiff_t>(offsets[0] + counts[0]));
    TIFFClose(tif);
    strip = s;
  }
  return strip;
}

// Encoders and decoders alike are rated by uncompressed bytes, so rates compare across codecs
// whatever size each produces.
void SetBytes(benchmark::State& state, const Input& input) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes.size()));
}

void LibtiffDecode(benchmark::State& state, uint32_t which) {
  const Input& input = GetInput(which);
  MemoryFile file;
  WriteWithLibtiff(input, &file);
  std::vector<uint8_t> out(input.bytes.size());
  for (auto _ : state) {
    // Each pass reopens the file from the start, so parsing the header and directory is part of
    // libtiff's time.
    file.position = 0;
    TIFF* tif = Open(&file, "r");
    tmsize_t n = TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(tif);
    if (n != static_cast<tmsize_t>(out.size())) state.SkipWithError("libtiff");
  }
  // Contents are compared once, after timing, so the check costs the measurement nothing; inside
  // the loop only the byte count is tested.
  if (out != input.bytes) state.SkipWithError("libtiff mismatch");
  SetBytes(state, input);
}

void OursDecode(benchmark::State& state, uint32_t which) {
  const Input& input = GetInput(which);
  // Decoding libtiff's own strip gives both decoders identical codes to work through.
  const std::vector<uint8_t>& strip = LibtiffStrip(which);
  DSizedMemoryBlock in, out;
  in.Assign(strip.data(), strip.size());
  // The output block is set up once, with 65,536 bytes beyond the decoded size, and rewound for
  // each pass rather than created anew.
  out.Create(0, static_cast<int32_t>(input.bytes.size() + 65536));
  for (auto _ : state) {
    out.Seek(DS_SEEK_SET, 0);
    DSResult code = LZWDecode(&out, &in, 0, static_cast<int64_t>(strip.size()), 1);
    if (code != 0 || out.Size() != input.bytes.size()) state.SkipWithError("LZWDecode");
  }
  if (memcmp(out.Data(), input.bytes.data(), input.bytes.size()) != 0)
    state.SkipWithError("mismatch");
  SetBytes(state, input);
}

// The control alone, one input and one output buffer: what the stream
// function adds is the difference.
void OursControlDecode(benchmark::State& state, uint32_t which) {
  const Input& input = GetInput(which);
  std::vector<uint8_t> strip = LibtiffStrip(which);
  std::vector<uint8_t> out(input.bytes.size());
  for (auto _ : state) {
    // A new control per pass, started before its buffers are set. The output buffer is exactly the
    // decoded size, so a single Decompress call is expected to finish the strip; the comparison
    // after the loop confirms the bytes.
    LZWControl control;
    control.StartDecompress(1);
    control.SetInBuffer(strip.data(), static_cast<uint32_t>(strip.size()));
    control.SetOutBuffer(out.data(), static_cast<uint32_t>(out.size()));
    int32_t status = control.Decompress();
    if (status != 3 && status != 5) state.SkipWithError("LZWControl");
  }
  if (out != input.bytes) state.SkipWithError("LZWControl mismatch");
  SetBytes(state, input);
}

void LibtiffEncode(benchmark::State& state, uint32_t which) {
  const Input& input = GetInput(which);
  MemoryFile file;
  // Random bytes grow under LZW, whose codes take 9 to 12 bits; room for twice the input keeps
  // reallocation out of the timing.
  file.data.reserve(input.bytes.size() * 2);
  for (auto _ : state) WriteWithLibtiff(input, &file);
  // Counts the strip alone, without the TIFF header and directory, to match what OursEncode
  // reports.
  state.counters["encoded"] = static_cast<double>(LibtiffStrip(which).size());
  SetBytes(state, input);
}

void OursEncode(benchmark::State& state, uint32_t which) {
  const Input& input = GetInput(which);
  const std::vector<uint8_t>& pixels = input.bytes;
  DSizedMemoryBlock in, out;
  in.Assign(pixels.data(), pixels.size());
  out.Create(0, static_cast<int32_t>(pixels.size() * 2));
  for (auto _ : state) {
    // Emptied as well as rewound, so that the size reported after the loop is that of one
    // encoding.
    out.SetSize(0);
    out.Seek(DS_SEEK_SET, 0);
    if (LZWEncode(&out, &in, static_cast<int32_t>(pixels.size()), 0) != 0)
      state.SkipWithError("LZWEncode");
  }
  state.counters["encoded"] = static_cast<double>(out.Size());
  SetBytes(state, input);
}

}  // namespace

int main(int argc, char** argv) {
  typedef void (*Bench)(benchmark::State&, uint32_t);
  const struct {
    const char* name;
    Bench bench;
  } benches[] = {{"decode/libtiff/", LibtiffDecode}, {"decode/ours/", OursDecode},
                 {"decode/control/", OursControlDecode}, {"encode/libtiff/", LibtiffEncode},
                 {"encode/ours/", OursEncode}};
  // The registered names, such as decode/ours/text, are the keys the ratio rows below look up, so
  // both must be changed together.
  for (uint32_t which = 0; which < kInputs; ++which)
    for (const auto& b : benches)
      benchmark::RegisterBenchmark((std::string(b.name) + kInputNames[which]).c_str(), b.bench,
                                   which)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1);
  // Silences libtiff's warnings, which would otherwise be mixed into the results; its errors still
  // appear.
  TIFFSetWarningHandler(nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ombrel_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<ombrel_bench::RatioReporter::Ratio> rows;
  for (const char* op : {"decode", "encode"})
    for (uint32_t which = 0; which < kInputs; ++which) {
      const std::string tail = std::string("/") + kInputNames[which];
      // A row is a label, our benchmark's name and libtiff's. Decoding adds a second row per
      // input, setting the bare control against the same libtiff run, so 12 rows are printed for 4
      // inputs.
      rows.push_back({op + tail, op + std::string("/ours") + tail, op + std::string("/libtiff") + tail});
      if (std::string(op) == "decode")
        rows.push_back({"decode (control)" + tail, "decode/control" + tail, "decode/libtiff" + tail});
    }
  reporter.PrintRatios("libtiff", rows);
  benchmark::Shutdown();
  return 0;
}
