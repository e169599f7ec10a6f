// The C functions' own behaviour: defaults, names, results, misuse.
#include <gtest/gtest.h>

#include "engine_helpers.h"
#include "ombrel/ombrel_c.h"

namespace {

TEST(EngineC, DefaultsNamesAndResultTexts) {
  ombrel_parms p;
  ombrel_parms_init(&p);
  EXPECT_EQ(p.predictor, 1);
  EXPECT_EQ(p.early_change, 1);
  EXPECT_EQ(p.end_of_block, 1);
  EXPECT_EQ(p.black_is_1, 0);
  EXPECT_EQ(p.color_transform, -1);
  EXPECT_EQ(p.page, 1u);
  EXPECT_EQ(ombrel_filter_from_name("FlateDecode"), OMBREL_FLATE);
  EXPECT_EQ(ombrel_filter_from_name("ccf"), OMBREL_CCITT_FAX);
  EXPECT_EQ(ombrel_filter_from_name("JBIG2Decode"), OMBREL_JBIG2);
  EXPECT_EQ(ombrel_filter_from_name("Crypt"), -1);
  EXPECT_EQ(ombrel_filter_from_name(nullptr), -1);
  EXPECT_STREQ(ombrel_result_text(0), "success");
  EXPECT_STREQ(ombrel_result_text(OMBREL_FEWER_ROWS), "the data hold fewer rows than asked for");
  EXPECT_STREQ(ombrel_result_text(static_cast<int32_t>(0x82050001)), "an argument is not acceptable");
  EXPECT_STREQ(ombrel_result_text(static_cast<int32_t>(0x02FF0001)), "success");
}

TEST(EngineC, EncodeDecodeAndMisuse) {
  const ombrel_test::Bytes plain = ombrel_test::ToBytes("From a PDF engine, with love. From a PDF engine.");
  ombrel_encode_parms ep;
  ombrel_encode_parms_init(&ep);
  EXPECT_EQ(ep.level, -1);
  EXPECT_EQ(ep.quality, 75);
  uint8_t* coded = nullptr;
  size_t codedSize = 0;
  ASSERT_EQ(ombrel_encode(OMBREL_FLATE, &ep, plain.data(), plain.size(), &coded, &codedSize), 0);
  uint8_t* out = nullptr;
  size_t outSize = 0;
  ASSERT_EQ(ombrel_decode(OMBREL_FLATE, nullptr, coded, codedSize, &out, &outSize, nullptr), 0);
  EXPECT_EQ(ombrel_test::Bytes(out, out + outSize), plain);
  ombrel_free(out);
  ombrel_free(coded);
  // Empty output is a block too; failures leave none.
  ASSERT_EQ(ombrel_decode(OMBREL_ASCII_HEX, nullptr, reinterpret_cast<const uint8_t*>(">"), 1, &out, &outSize, nullptr), 0);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(outSize, 0u);
  ombrel_free(out);
  EXPECT_EQ(ombrel_decode(99, nullptr, plain.data(), plain.size(), &out, &outSize, nullptr),
            static_cast<int32_t>(0x82050001));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ombrel_decode(OMBREL_FLATE, nullptr, plain.data(), plain.size(), nullptr, &outSize, nullptr),
            static_cast<int32_t>(0x82050001));
  int32_t result = 0;
  EXPECT_EQ(ombrel_decoder_new(-1, nullptr, &result), nullptr);
  EXPECT_EQ(result, static_cast<int32_t>(0x82050001));
  size_t used = 7, written = 7;
  EXPECT_EQ(ombrel_decoder_process(nullptr, nullptr, 0, &used, nullptr, 0, &written, 1),
            static_cast<int32_t>(0x82050001));
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(written, 0u);
  ombrel_decoder_free(nullptr);
}

}  // namespace
