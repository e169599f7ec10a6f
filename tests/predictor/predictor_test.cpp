// The predictor stage: the vector row loops against the plain ones, the
// stage in pieces of every size, the stream functions, damaged rows and
// refused parameters.
#include <algorithm>
#include <cstring>

#include "damage_recorder.h"
#include "frame/cpu_features.h"
#include "ombrel/flate.h"
#include "ombrel/lzw.h"
#include "ombrel/predictor.h"
#include "predictor/row_filters.h"
#include "stage_driver.h"
#include "test_support.h"

using namespace ombrel_test;
using ombrel::predictor::PngFilter;
using ombrel::predictor::UnfilterLoops;
using ombrel_predictor_test::RunStage;

namespace {

struct Params {
  int32_t predictor, colors, bits, columns;
};

uint32_t RowBytes(const Params& p) {
  return static_cast<uint32_t>(
      (uint64_t{static_cast<uint32_t>(p.colors)} * p.bits * p.columns + 7) / 8);
}

// Samples with smooth runs and noise, so every filter has work.
Bytes Samples(size_t n, uint32_t seed) {
  Bytes data = RandomBytes(n, seed);
  for (size_t i = 0; i < n; ++i)
    if ((i / 37) % 3) data[i] = static_cast<uint8_t>(i / 5 + (data[i] & 3));
  return data;
}

Bytes EncodeWith(const Params& p, const Bytes& raw, size_t inCut, size_t outCut) {
  DPredictor stage;
  EXPECT_EQ(stage.StartEncode(p.predictor, p.colors, p.bits, p.columns), 0);
  return RunStage(stage, raw, inCut, outCut);
}

Bytes DecodeWith(const Params& p, const Bytes& coded, size_t inCut, size_t outCut,
                 uint32_t* damaged = nullptr) {
  DPredictor stage;
  EXPECT_EQ(stage.StartDecode(p.predictor, p.colors, p.bits, p.columns), 0);
  Bytes out = RunStage(stage, coded, inCut, outCut);
  if (damaged) *damaged = stage.DamagedRows();
  return out;
}

// Every loop set this build and processor have, plain first.
std::vector<std::pair<const char*, const UnfilterLoops*>> LoopSets() {
  std::vector<std::pair<const char*, const UnfilterLoops*>> sets = {
      {"plain", &ombrel::predictor::PlainUnfilterLoops()}};
  if (const UnfilterLoops* loops = ombrel::predictor::Sse2UnfilterLoops())
    sets.push_back({"sse2", loops});
  if (const UnfilterLoops* loops = ombrel::predictor::Avx2UnfilterLoops())
    sets.push_back({"avx2", loops});
  return sets;
}

}  // namespace

TEST(PredictorLoops, VectorLoopsMatchThePlainOnesInAndOutOfPlace) {
  const auto sets = LoopSets();
  ASSERT_GE(sets.size(), 2u) << "no vector loops in this build";
  const uint32_t sizes[] = {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 999, 4099};
  uint32_t seed = 1;
  for (uint32_t pixel = 1; pixel <= 12; ++pixel) {
    for (uint32_t size : sizes) {
      const Bytes in = RandomBytes(size, ++seed), prev = RandomBytes(size, ++seed);
      for (uint32_t f = 0; f < ombrel::predictor::kPngFilters; ++f) {
        Bytes expected(size);
        sets[0].second->loop[f](in.data(), prev.data(), expected.data(), size, pixel);
        for (size_t s = 1; s < sets.size(); ++s) {
          Bytes out(size), inPlace = in;
          sets[s].second->loop[f](in.data(), prev.data(), out.data(), size, pixel);
          sets[s].second->loop[f](inPlace.data(), prev.data(), inPlace.data(), size, pixel);
          EXPECT_EQ(out, expected)
              << sets[s].first << " filter " << f << " pixel " << pixel << " size " << size;
          EXPECT_EQ(inPlace, expected)
              << sets[s].first << " in place, filter " << f << " pixel " << pixel;
        }
      }
    }
  }
}

TEST(PredictorLoops, ForwardFiltersAreUndoneByEveryLoopSet) {
  const Bytes raw = Samples(3 * 333, 5), prev = Samples(3 * 333, 6);
  for (uint32_t pixel : {1u, 3u, 4u, 6u, 8u}) {
    for (uint32_t f = 0; f < ombrel::predictor::kPngFilters; ++f) {
      Bytes coded(raw.size());
      ombrel::predictor::FilterRow(static_cast<PngFilter>(f), raw.data(), prev.data(), coded.data(),
                                   static_cast<uint32_t>(raw.size()), pixel);
      for (const auto& set : LoopSets()) {
        Bytes back(raw.size());
        set.second->loop[f](coded.data(), prev.data(), back.data(),
                            static_cast<uint32_t>(raw.size()), pixel);
        EXPECT_EQ(back, raw) << set.first << " filter " << f << " pixel " << pixel;
      }
    }
  }
}

TEST(PredictorLoops, TheFastChoiceFollowsTheProcessorMask) {
  ombrel::SetCpuFeaturesForTesting(0);
  const UnfilterLoops* narrowed = &ombrel::predictor::FastUnfilterLoops();
  ombrel::SetCpuFeaturesForTesting(ombrel::kAllCpuFeatures);
  EXPECT_EQ(ombrel::predictor::Avx2UnfilterLoops() ? ombrel::predictor::Avx2UnfilterLoops()
                                                   : ombrel::predictor::Sse2UnfilterLoops(),
            &ombrel::predictor::FastUnfilterLoops());
  if (ombrel::predictor::Sse2UnfilterLoops()) {
    EXPECT_EQ(narrowed, ombrel::predictor::Sse2UnfilterLoops());
  }
}

// Each predictor x bit depth x colours, with rows that end in padding bits;
// the stage in pieces that cut rows anywhere, and whole.
TEST(Predictor, RoundTripsEveryPredictorDepthAndColourCountInAnyPieces) {
  uint32_t seed = 100;
  for (int32_t predictor : {1, 2, 10, 11, 12, 13, 14, 15}) {
    for (int32_t bits : {1, 2, 4, 8, 16}) {
      for (int32_t colors : {1, 2, 3, 4, 5, 32}) {
        const Params p{predictor, colors, bits, 7 + static_cast<int32_t>(seed % 5)};
        const uint32_t row = RowBytes(p);
        const Bytes raw = Samples(size_t{row} * 9, ++seed);
        const Bytes whole = EncodeWith(p, raw, raw.size(), raw.size() + 64);
        const uint32_t tag = predictor >= 10 ? 1 : 0;
        ASSERT_EQ(whole.size(), raw.size() + 9 * tag);
        for (auto cuts :
             {std::make_pair<size_t, size_t>(1, 1), {3, 5}, {row + 1, row}, {4096, 4096}}) {
          EXPECT_EQ(EncodeWith(p, raw, cuts.first, cuts.second), whole)
              << predictor << " " << bits << " " << colors << " cuts " << cuts.first;
          uint32_t damaged = 0;
          EXPECT_EQ(DecodeWith(p, whole, cuts.first, cuts.second, &damaged), raw)
              << predictor << " " << bits << " " << colors << " cuts " << cuts.first;
          EXPECT_EQ(damaged, 0u);
        }
        if (predictor >= 10 && predictor < 15) {
          for (uint32_t r = 0; r < 9; ++r) EXPECT_EQ(whole[r * (row + 1)], predictor - 10);
        }
      }
    }
  }
}

// TIFF differencing by hand: sub-byte samples are differenced as samples,
// the padding bits of a row stay as they came, 16-bit samples big-endian.
TEST(Predictor, TiffDifferencingWorksOnSamplesAndKeepsPaddingBits) {
  struct Case {
    Params p;
    Bytes coded, raw;
  };
  const Case cases[] = {
      // 2-bit, 1 colour, 3 columns: samples 1, 1, 1 -> differences 1, 0, 0;
      // the low two bits are padding (set, and left set).
      {{2, 1, 2, 3}, {0x43}, {0x57}},
      // 4-bit, 2 colours, 2 columns: (3, 5), (4, 7) -> 3 5 1 2.
      {{2, 2, 4, 2}, {0x35, 0x12}, {0x35, 0x47}},
      // 1-bit: 1 0 1 1 0 and three padding bits 101.
      {{2, 1, 1, 5}, {0xED}, {0xB5}},
      // 16-bit, 1 colour: 0x1234, 0x0001 (+) -> 0x1235; wraps at 0x10000.
      {{2, 1, 16, 3}, {0x12, 0x34, 0x00, 0x01, 0xED, 0xCC}, {0x12, 0x34, 0x12, 0x35, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeWith(c.p, c.coded, 1, 1), c.raw) << c.p.bits;
    EXPECT_EQ(EncodeWith(c.p, c.raw, 1, 1), c.coded) << c.p.bits;
  }
}

TEST(Predictor, DecodesAnyRowTagWhateverThePngNumberSays) {
  const Params p{15, 3, 8, 11};
  const Bytes raw = Samples(33 * 12, 7);
  const Bytes coded = EncodeWith({15, 3, 8, 11}, raw, raw.size(), raw.size() * 2);
  for (int32_t predictor = 10; predictor <= 15; ++predictor)
    EXPECT_EQ(DecodeWith({predictor, p.colors, p.bits, p.columns}, coded, 50, 70), raw)
        << predictor;
}

TEST(Predictor, DamagedRowsPassOnAndAreReported) {
  const Params p{12, 1, 8, 4};
  // Rows: Up [1 2 3 4]; tag 9 (unknown) [5 6 7 8] passed on as it came;
  // Up [1 1 1 1] against it; a short last row of Up [1 1].
  const Bytes coded = {2, 1, 2, 3, 4, 9, 5, 6, 7, 8, 2, 1, 1, 1, 1, 2, 1, 1};
  const Bytes expected = {1, 2, 3, 4, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8};
  DamageRecorder recorder;
  uint32_t damaged = 0;
  EXPECT_EQ(DecodeWith(p, coded, 3, 5, &damaged), expected);
  EXPECT_EQ(damaged, 2u);
  const auto records = recorder.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].codec, "Predictor");
  EXPECT_EQ(records[0].place, ombrel::DamagePlace::kRow);
  EXPECT_EQ(records[0].position, 1u);
  EXPECT_EQ(records[0].severity, ombrel::DamageSeverity::kRecovered);
  EXPECT_EQ(records[1].position, 3u);
  EXPECT_EQ(records[1].severity, ombrel::DamageSeverity::kIncomplete);

  // Through the stream functions: every row written, then the warning of
  // each filter's facility.
  recorder.Clear();
  MemoryStream deflated, lzwed;
  {
    MemoryStream in(coded);
    ASSERT_EQ(DeflateBuff(&deflated, &in, 6, static_cast<int32_t>(coded.size()), 0), 0);
    MemoryStream again(coded);
    ASSERT_EQ(LZWEncode(&lzwed, &again, static_cast<int32_t>(coded.size()), 0), 0);
  }
  MemoryStream fromFlate, fromLzw;
  deflated.Seek(DS_SEEK_SET, 0);
  EXPECT_EQ(InflateBuffPredicted(&fromFlate, &deflated, static_cast<int32_t>(deflated.Size()), 0,
                                 p.predictor, p.colors, p.bits, p.columns),
            ombrel::kCodecWarning);
  EXPECT_EQ(fromFlate.Contents(), expected);
  lzwed.Seek(DS_SEEK_SET, 0);
  EXPECT_EQ(
      LZWDecodePredicted(&fromLzw, &lzwed, 0, -1, 1, p.predictor, p.colors, p.bits, p.columns),
      ombrel::kDamagedDataF4);
  EXPECT_EQ(fromLzw.Contents(), expected);
  EXPECT_EQ(recorder.Count(), 4u);
}

TEST(Predictor, StreamFunctionsRoundTripAcrossPiecesAndMatchTheStage) {
  for (const Params& p : {Params{15, 3, 8, 6000}, Params{2, 3, 16, 1001}, Params{11, 1, 1, 77},
                          Params{13, 4, 8, 5}, Params{2, 1, 8, 100000}}) {
    const uint32_t row = RowBytes(p);
    const Bytes raw = Samples(size_t{row} * 5 + row / 2, row);  // a short last row
    const Bytes staged = EncodeWith(p, raw, 1 << 20, 1 << 20);
    MemoryStream in(raw), deflated;
    ASSERT_EQ(DeflateBuffPredicted(&deflated, &in, 6, static_cast<int32_t>(raw.size()), 0,
                                   p.predictor, p.colors, p.bits, p.columns),
              0)
        << row;
    MemoryStream plain;
    deflated.Seek(DS_SEEK_SET, 0);
    ASSERT_EQ(InflateBuff(&plain, &deflated, static_cast<int32_t>(deflated.Size()), 0), 0);
    EXPECT_EQ(plain.Contents(), staged) << row;

    // Back, with the short last row reported.
    DamageRecorder recorder;
    for (auto* decode : {+[](DSIO*o, DSIO*i, const Params&q) {
           return InflateBuffPredicted(o, i, static_cast<int32_t>(i->GetDataSize()), 0, q.predictor,
                                       q.colors, q.bits, q.columns);
         }}) {
      MemoryStream back;
      deflated.Seek(DS_SEEK_SET, 0);
      EXPECT_EQ(decode(&back, &deflated, p), ombrel::kCodecWarning);
      EXPECT_EQ(back.Contents(), raw);
    }
    MemoryStream again(raw), lzwed, lzwBack;
    ASSERT_EQ(LZWEncodePredicted(&lzwed, &again, 0, 0, p.predictor, p.colors, p.bits, p.columns),
              0);
    lzwed.Seek(DS_SEEK_SET, 0);
    EXPECT_EQ(
        LZWDecodePredicted(&lzwBack, &lzwed, 0, -1, 1, p.predictor, p.colors, p.bits, p.columns),
        ombrel::kDamagedDataF4);
    EXPECT_EQ(lzwBack.Contents(), raw);
    EXPECT_EQ(recorder.Count(), 2u);
  }
}

TEST(Predictor, PredictorOneIsThePlainStreamFunction) {
  const Bytes raw = Samples(40000, 3);
  MemoryStream in(raw), ours, theirs;
  ASSERT_EQ(DeflateBuffPredicted(&ours, &in, 6, static_cast<int32_t>(raw.size()), 0, 1, 1, 8, 1),
            0);
  MemoryStream again(raw);
  ASSERT_EQ(DeflateBuff(&theirs, &again, 6, static_cast<int32_t>(raw.size()), 0), 0);
  EXPECT_EQ(ours.Contents(), theirs.Contents());
}

TEST(Predictor, RefusesParametersOutsideTheFormatBeforeReading) {
  const Params refused[] = {{0, 1, 8, 1},
                            {3, 1, 8, 1},
                            {9, 1, 8, 1},
                            {16, 1, 8, 1},
                            {15, 0, 8, 1},
                            {15, 33, 8, 1},
                            {15, 1, 3, 1},
                            {15, 1, 32, 1},
                            {15, 1, 8, 0},
                            {2, 1, 8, -5},
                            {15, 32, 16, 0x7FFFFFFF}};
  for (const Params& p : refused) {
    EXPECT_FALSE(DPredictor::ParametersValid(p.predictor, p.colors, p.bits, p.columns));
    DPredictor stage;
    EXPECT_EQ(stage.StartDecode(p.predictor, p.colors, p.bits, p.columns), ombrel::kBadArgument);
    EXPECT_LT(stage.Run(), 0);
    FailingStream in(Bytes(10), FailingStream::kSeek, 1);
    MemoryStream out;
    EXPECT_EQ(InflateBuffPredicted(&out, &in, 10, 0, p.predictor, p.colors, p.bits, p.columns),
              ombrel::kBadArgument);
    EXPECT_EQ(LZWEncodePredicted(&out, &in, 10, 0, p.predictor, p.colors, p.bits, p.columns),
              ombrel::kBadArgument);
    EXPECT_EQ(in.calls[FailingStream::kSeek] + in.calls[FailingStream::kRead], 0);
  }
  // The largest row taken: 2^31 bytes.
  EXPECT_TRUE(DPredictor::ParametersValid(15, 32, 16, 1 << 25));
  EXPECT_FALSE(DPredictor::ParametersValid(15, 32, 16, (1 << 25) + 1));
}

TEST(Predictor, HostFailuresAndAllocationFailuresComeThrough) {
  const Params p{15, 3, 8, 50};
  const Bytes raw = Samples(150 * 3000, 9);  // several writes and reads
  MemoryStream in(raw), deflated;
  ASSERT_EQ(DeflateBuffPredicted(&deflated, &in, 6, static_cast<int32_t>(raw.size()), 0,
                                 p.predictor, p.colors, p.bits, p.columns),
            0);
  for (int n = 1; n <= 2; ++n) {
    FailingStream out(Bytes(), FailingStream::kWrite, n);
    deflated.Seek(DS_SEEK_SET, 0);
    EXPECT_EQ(InflateBuffPredicted(&out, &deflated, static_cast<int32_t>(deflated.Size()), 0,
                                   p.predictor, p.colors, p.bits, p.columns),
              DS_E_IO);
    FailingStream source(raw, FailingStream::kRead, n);
    MemoryStream sink;
    EXPECT_EQ(DeflateBuffPredicted(&sink, &source, 6, static_cast<int32_t>(raw.size()), 0,
                                   p.predictor, p.colors, p.bits, p.columns),
              DS_E_IO);
  }
  // A read that fails part way: the whole rows decoded before it are
  // written, as InflateBuff writes what it decoded.
  {
    // Read, not taken through direct access.
    struct ReadOnly : FailingStream {
      explicit ReadOnly(const Bytes& data) : FailingStream(data, FailingStream::kRead, 3) {}
      uint32_t DirectBlockSize() override { return 0; }
    };
    const Bytes packed = deflated.Contents();
    ASSERT_GT(packed.size(), 3u * 16384);
    ReadOnly theirsIn(packed), oursIn(packed);
    MemoryStream theirs, ours;
    EXPECT_EQ(InflateBuff(&theirs, &theirsIn, static_cast<int32_t>(packed.size()), 0), DS_E_IO);
    EXPECT_EQ(InflateBuffPredicted(&ours, &oursIn, static_cast<int32_t>(packed.size()), 0,
                                   p.predictor, p.colors, p.bits, p.columns),
              DS_E_IO);
    const uint32_t row = RowBytes({p.predictor, p.colors, p.bits, p.columns});
    ASSERT_GT(theirs.Size(), 0u);
    EXPECT_EQ(ours.Size(), theirs.Size() / (row + 1) * row);
    const Bytes written = ours.Contents();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), raw.begin()));
  }
  // The stage's state, its rows and the sink's area, then InflateBuff's
  // scratch block, then zlib's blocks.
  for (int n = 1; n <= 6; ++n) {
    MemoryStream out;
    deflated.Seek(DS_SEEK_SET, 0);
    morvane::FailNthAllocation(n);
    const DSResult code =
        InflateBuffPredicted(&out, &deflated, static_cast<int32_t>(deflated.Size()), 0, p.predictor,
                             p.colors, p.bits, p.columns);
    EXPECT_TRUE(morvane::AllocationFailureFired()) << n;
    morvane::FailNthAllocation(0);
    if (n <= 4)
      EXPECT_EQ(code, ombrel::kNoMemory) << n;
    else
      EXPECT_TRUE(code == ombrel::kCodecFailed || code == ombrel::kCodecWarning)
          << std::hex << code;
  }
}
