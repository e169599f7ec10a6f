// The MQ arithmetic encoder: the T.88 H.2 test sequence, bit stuffing after a
// 0xFF that precedes the coded data, the end marker, a carry check against a
// straightforward model of the coder, and the region loops' coder against
// the encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jbig2/coding/mq_encoder.h"
#include "jbig2/coding/mq_decoder_inline.h"
#include "jbig2/coding/mq_encoder_inline.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::MQEncoder;

namespace {

std::vector<uint8_t> Contents(const DJBig2Bytes& bytes) {
  return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

// The 256 decisions of T.88 H.2, packed most significant bit first.
const uint8_t kH2Decisions[32] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0,
                                  0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
                                  0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6,
                                  0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const std::vector<uint8_t> kH2Coded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                                       0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                                       0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

void EncodeH2(MQEncoder& encoder) {
  uint8_t context = 0;
  for (int i = 0; i < 256; ++i) encoder.Encode((kH2Decisions[i >> 3] >> (7 - (i & 7))) & 1, &context);
}

TEST(JBig2MQEncoder, H2TestSequenceGivesThePublishedBytes) {
  DJBig2Bytes out;
  MQEncoder encoder;
  encoder.Init(&out);
  EXPECT_EQ(encoder.ct, 12u);
  EncodeH2(encoder);
  ASSERT_TRUE(encoder.Flush());
  EXPECT_EQ(Contents(out), kH2Coded);
}

TEST(JBig2MQEncoder, StartsWithCt13AfterAPrecedingFF) {
  // A preceding 0xFF makes the first byte out a stuffed one (seven bits);
  // the thirteenth CT count balances it, so the coded bytes are the same as
  // without the 0xFF and a decoder starting at the first of them reads them.
  for (uint8_t before : {uint8_t{0x00}, uint8_t{0xFE}, uint8_t{0xFF}}) {
    DJBig2Bytes out;
    out.AppendByte(before);
    MQEncoder encoder;
    encoder.Init(&out);
    EXPECT_EQ(encoder.ct, before == 0xFF ? 13u : 12u);
    EncodeH2(encoder);
    ASSERT_TRUE(encoder.Flush());
    std::vector<uint8_t> coded = Contents(out);
    ASSERT_GE(coded.size(), 3u);
    EXPECT_EQ(coded[0], before);
    EXPECT_EQ(std::vector<uint8_t>(coded.begin() + 1, coded.end()), kH2Coded);
  }
}

// A direct transcription of T.88 Figures E.6-E.12 with the state table
// spelled out, used as the model the table-driven coder must match.
struct ModelCoder {
  struct Row {
    uint32_t qe, nmps, nlps, sw;
  };
  static const Row* Rows() {
    static const Row rows[47] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
        {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
        {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
        {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
        {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
        {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
        {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
        {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
        {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
        {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};
    return rows;
  }
  std::vector<uint8_t> out{0x00};  // B starts as the byte before the data
  uint32_t a = 0x8000, c = 0, ct = 12;
  void ByteOut() {
    uint8_t& b = out.back();
    if (b == 0xFF) {
      out.push_back(uint8_t(c >> 20)), c &= 0xFFFFF, ct = 7;
    } else if (c < 0x8000000) {
      out.push_back(uint8_t(c >> 19)), c &= 0x7FFFF, ct = 8;
    } else {
      ++b;
      if (b == 0xFF) {
        c &= 0x7FFFFFF;
        out.push_back(uint8_t(c >> 20)), c &= 0xFFFFF, ct = 7;
      } else {
        out.push_back(uint8_t(c >> 19)), c &= 0x7FFFF, ct = 8;
      }
    }
  }
  void Renorm() {
    do {
      a <<= 1, c <<= 1;
      if (--ct == 0) ByteOut();
    } while (a < 0x8000);
  }
  void Encode(int d, uint32_t& index, uint32_t& mps) {
    const Row& row = Rows()[index];
    if (uint32_t(d) == mps) {
      a -= row.qe;
      if (a & 0x8000) {
        c += row.qe;
        return;
      }
      if (a < row.qe) a = row.qe;
      else c += row.qe;
      index = row.nmps;
    } else {
      a -= row.qe;
      if (a < row.qe) c += row.qe;
      else a = row.qe;
      if (row.sw) mps = 1 - mps;
      index = row.nlps;
    }
    Renorm();
  }
  void Flush() {
    uint32_t temp = c + a;
    c |= 0xFFFF;
    if (c >= temp) c -= 0x8000;
    c <<= ct;
    ByteOut();
    c <<= ct;
    ByteOut();
    if (out.back() != 0xFF) out.push_back(0xFF);
    out.push_back(0xAC);
  }
};

TEST(JBig2MQEncoder, MatchesTheModelOnSkewedAndRandomDecisions) {
  // Many contexts, decisions drawn with several biases: this walks every
  // state, both exchanges, carries and stuffed bytes.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int bias : {1, 8, 64, 128, 250}) {
    DJBig2Bytes out;
    out.AppendByte(0x00);
    MQEncoder encoder;
    encoder.Init(&out);
    ModelCoder model;
    uint8_t contexts[16] = {};
    uint32_t index[16] = {}, mps[16] = {};
    for (int i = 0; i < 200000; ++i) {
      const uint32_t cx = next() & 15;
      const int d = (next() & 255) < uint32_t(bias) ? 1 : 0;
      encoder.Encode(d, &contexts[cx]);
      model.Encode(d, index[cx], mps[cx]);
    }
    ASSERT_TRUE(encoder.Flush());
    model.Flush();
    EXPECT_EQ(Contents(out), model.out) << "bias " << bias;
    for (int cx = 0; cx < 16; ++cx) {
      EXPECT_EQ(contexts[cx] & 0x7F, int(index[cx]));
      EXPECT_EQ(contexts[cx] >> 7, int(mps[cx]));
    }
  }
}

TEST(JBig2MQEncoder, RegionCoderMatchesTheEncoder) {
  // The register-held coder of the region loops against MQEncoder::Encode:
  // single decisions and runs of zeros, several biases, after no byte, a 0
  // and a 0xFF, with enough output to pass through the stage many times,
  // and handing the registers back in the middle.
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int before : {-1, 0x00, 0xFF}) {
    for (int bias : {1, 20, 128, 240}) {
      DJBig2Bytes plainOut, localOut;
      if (before >= 0) {
        plainOut.AppendByte(uint8_t(before));
        localOut.AppendByte(uint8_t(before));
      }
      MQEncoder plain, local;
      plain.Init(&plainOut);
      local.Init(&localOut);
      uint8_t plainContexts[16] = {}, localContexts[16] = {};
      for (int part = 0; part < 3; ++part) {
        ombrel::jbig2::MQStage stage(local);
        ombrel::jbig2::MQLocal m(&stage);
        for (int i = 0; i < 40000; ++i) {
          const uint32_t cx = next() & 15;
          if ((next() & 127) == 0) {
            // Runs long enough for several renormalisations at small Qe.
            const uint32_t count = next() % 40000;
            for (uint32_t n = 0; n < count; ++n) plain.Encode(0, &plainContexts[cx]);
            m.EncodeZeros(&localContexts[cx], count);
            continue;
          }
          const int d = (next() & 255) < uint32_t(bias) ? 1 : 0;
          plain.Encode(d, &plainContexts[cx]);
          m.Encode(uint32_t(d), &localContexts[cx]);
        }
        m.Store();
        ASSERT_EQ(local.a, plain.a);
        ASSERT_EQ(local.c, plain.c);
        ASSERT_EQ(local.ct, plain.ct);
        ASSERT_EQ(Contents(localOut), Contents(plainOut)) << "bias " << bias << " part " << part;
      }
      ASSERT_TRUE(plain.Flush());
      ASSERT_TRUE(local.Flush());
      if (bias == 128) {
        EXPECT_GT(localOut.size(), 2 * ombrel::jbig2::kMQStageSize);
      }
      EXPECT_EQ(Contents(localOut), Contents(plainOut)) << "before " << before << " bias " << bias;
      EXPECT_EQ(std::vector<uint8_t>(localContexts, localContexts + 16),
                std::vector<uint8_t>(plainContexts, plainContexts + 16));
    }
  }
}

TEST(JBig2MQEncoder, EveryStreamEndsWithTheMarker) {
  for (int count : {0, 1, 2, 7, 100, 5000}) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      DJBig2Bytes out;
      MQEncoder encoder;
      encoder.Init(&out);
      uint8_t context = 0;
      for (int i = 0; i < count; ++i)
        encoder.Encode(pattern == 0 ? 0 : pattern == 1 ? 1 : (i * 7 % 3 == 0), &context);
      ASSERT_TRUE(encoder.Flush());
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out.data()[out.size() - 2], 0xFF);
      EXPECT_EQ(out.data()[out.size() - 1], 0xAC);
    }
  }
}

TEST(JBig2MQEncoder, TransitionTableFollowsTableE1) {
  // The XOR transitions reproduce NMPS, NLPS and SWITCH of T.88 Table E.1.
  const ModelCoder::Row* rows = ModelCoder::Rows();
  for (uint32_t i = 0; i < 47; ++i) {
    const auto& state = ombrel::jbig2::kMQTable.states[i];
    EXPECT_EQ(state.qe, rows[i].qe);
    EXPECT_EQ(uint32_t(i ^ state.mpsXor), rows[i].nmps);
    EXPECT_EQ(uint32_t((i ^ state.lpsXor) & 0x7F), rows[i].nlps);
    EXPECT_EQ(uint32_t(state.lpsXor >> 7), rows[i].sw);
  }
}

TEST(JBig2MQEncoder, DecoderAndEncoderLayoutsAreOneTable) {
  // Every context byte (MPS in bit 7; state indexes 47..127 act as 0) in the
  // decoder's two lookup layouts and the encoder's step layout: the same Qe,
  // next bytes and renormalisation shift, all following Table E.1.
  const ModelCoder::Row* rows = ModelCoder::Rows();
  for (uint32_t byte = 0; byte < 256; ++byte) {
    const uint32_t index = (byte & 0x7F) < 47 ? (byte & 0x7F) : 0;
    const uint32_t mps = byte & 0x80;
    const uint32_t qe = rows[index].qe;
    const uint32_t mpsNext = rows[index].nmps | mps;
    const uint32_t lpsNext = rows[index].nlps | (rows[index].sw ? mps ^ 0x80 : mps);
    uint32_t shift = 0;
    while (!((qe << shift) & 0x8000)) ++shift;
    SCOPED_TRACE(byte);
    const auto& decoding = ombrel::jbig2::kQeTable.entries[byte];
    EXPECT_EQ(decoding.qe, qe);
    EXPECT_EQ(decoding.mpsNext, mpsNext);
    EXPECT_EQ(decoding.lpsNext, lpsNext);
    const auto& step = ombrel::jbig2::kQeSteps.steps[byte];
    EXPECT_EQ(step.qe, qe);
    EXPECT_EQ(ombrel::jbig2::kQeSteps.qeShift[byte], shift);
    const auto& encoding = ombrel::jbig2::kMQSteps.steps[byte];
    EXPECT_EQ(encoding.qe, qe);
    EXPECT_EQ(encoding.mpsNext, mpsNext);
    EXPECT_EQ(encoding.lpsNext, lpsNext);
    EXPECT_EQ(encoding.qeShift, shift);
  }
}

}  // namespace
