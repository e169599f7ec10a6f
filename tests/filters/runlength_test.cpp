/*
 * Checks the run-length encoder and decoder on hand-made packets, on round trips and on failures.
 * The expected bytes fix how the encoder splits its input, while the round trips only require that
 * the decoder restores it.
 */
#include "filter_helpers.h"

using namespace ombrel_test;

TEST(RunLength, EncodesTheDocumentedCases) {
  Bytes run128(128, 7), run129(129, 7);
  // A length byte L below 128 is followed by L + 1 literal bytes, one above 128 by a byte to
  // repeat 257 - L times, and 0x80 ends the data. So 0xFF means 2 copies and 0x81 means 128; the
  // 129th equal byte becomes a literal of its own.
  struct Case {
    Bytes input;
    Bytes output;
  } cases[] = {
      {{0x41}, {0x00, 0x41, 0x80}},
      {{0x41, 0x41}, {0xFF, 0x41, 0x80}},
      {run128, {0x81, 7, 0x80}},
      {run129, {0x81, 7, 0x00, 7, 0x80}},
      {{0x41, 0x42, 0x43, 0x43}, {0x01, 0x41, 0x42, 0xFF, 0x43, 0x80}},
      {{1, 2, 2, 3}, {0x00, 1, 0xFF, 2, 0x00, 3, 0x80}},
  };
  for (const Case& c : cases) {
    FilterRun run = RunFilter(rle_encode, c.input);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, c.output) << c.input.size();
  }
}

Bytes NoEqualNeighbours(size_t n, uint8_t first) {
  Bytes b(n);
  // After 200 values the sequence jumps from first + 199 back to first, which still differ.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i % 200);
  return b;
}

TEST(RunLength, LiteralsSplitAtOneHundredTwentyEightAndAcrossTheRing) {
  Bytes output = RunFilter(rle_encode, NoEqualNeighbours(600, 1)).output;
  // 600 = 4 * 128 + 88: four packets of 129 bytes, one of 89 whose length byte is 87, and the end
  // marker.
  ASSERT_EQ(output.size(), 4 * 129 + 89 + 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(output[i * 129], 0x7F);
  EXPECT_EQ(output[4 * 129], 87);
  // Three equal bytes, then literals that wrap the ring's end.
  Bytes tricky = {9, 9, 9};
  Bytes tail = NoEqualNeighbours(600, 10);
  tricky.insert(tricky.end(), tail.begin(), tail.end());
  EXPECT_EQ(RunFilter(rle_decode, RunFilter(rle_encode, tricky).output).output, tricky);
}

TEST(RunLength, DecodesTheDocumentedCases) {
  FilterRun run = RunFilter(rle_decode, Bytes{0x02, 0x61, 0x62, 0x63, 0xFE, 0x64, 0x80});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(ToString(run.output), "abcddd");
  run = RunFilter(rle_decode, Bytes{0x80, 0x00, 0x41});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.output.empty());
  // 0xFD repeats 'c' four times. The output is complete, but the missing end marker still gives
  // kEndOfData.
  run = RunFilter(rle_decode, Bytes{0x01, 0x61, 0x62, 0xFD, 0x63});
  EXPECT_EQ(run.code, ombrel::kEndOfData);
  EXPECT_EQ(ToString(run.output), "abcccc");
  // Length byte 5 announces six bytes; the one present is written before the failure.
  run = RunFilter(rle_decode, Bytes{0x05, 0x61});
  EXPECT_EQ(run.code, ombrel::kEndOfData);
  EXPECT_EQ(ToString(run.output), "a");
}

TEST(RunLength, RoundTripsMixedData) {
  for (size_t length : RoundTripLengths()) {
    // The encoder refuses a count of 0 with kBadArgument.
    if (length == 0) continue;
    Bytes data = RandomBytes(length, static_cast<uint32_t>(length));
    for (size_t i = 0; i < length; ++i)
      if ((i / 37) % 3 == 0) data[i] = static_cast<uint8_t>(i / 300);  // runs of all lengths
    FilterRun encoded = RunFilter(rle_encode, data);
    ASSERT_EQ(encoded.code, 0);
    for (uint32_t chunk : {1u, 7u, 8192u}) {
      ChunkedStream in(encoded.output, chunk);
      MemoryStream out;
      EXPECT_EQ(rle_decode(&out, &in, 0, 0), 0);
      EXPECT_EQ(out.Contents(), data) << length << " in chunks of " << chunk;
    }
  }
}

TEST(RunLength, FailuresReturnTheirCodes) {
  Bytes data = RandomBytes(1500, 4);
  for (size_t i = 0; i < 300; ++i) data[i] = 5;
  CheckHostFailures(rle_decode, RunFilter(rle_encode, data).output);
  CheckHostFailures(rle_encode, data);
  MemoryStream in(data), out;
  EXPECT_EQ(rle_encode(&out, &in, 0, 0), ombrel::kBadArgument);
  // Asking for 2000 of 1500 bytes fails, whereas the ASCII85 encoder fills up with zeros.
  EXPECT_EQ(rle_encode(&out, &in, 2000, 0), ombrel::kEndOfData);
  morvane::FailNthAllocation(1);
  EXPECT_EQ(rle_decode(&out, &in, 0, 0), ombrel::kNoMemory);
}
