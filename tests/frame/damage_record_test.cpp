// Damage records: the sink gets each record as sent, the debug channel gets
// the same place as the one-line text it always had, and a host without a
// damage sink sees only that text.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "damage_recorder.h"
#include "frame/damage_report.h"
#include "gtest/gtest.h"
#include "ombrel/damage.h"

namespace {

using ombrel::DamagePlace;
using ombrel::DamageRecord;
using ombrel::DamageSeverity;

struct DebugTexts {
  DebugTexts() {
    SetDebugSink([](const char* text, void* user) { static_cast<DebugTexts*>(user)->texts.push_back(text); },
                 this);
  }
  ~DebugTexts() { SetDebugSink(nullptr, nullptr); }
  std::vector<std::string> texts;
};

TEST(DamageRecord, TextOfEachKindOfPlace) {
  const struct {
    DamageRecord record;
    const char* text;
  } cases[] = {
      {{ombrel::damage_codec::kCcitt, DamageSeverity::kRecovered, DamagePlace::kByte, 912, "invalid code"},
       "CCITT at byte 912: invalid code"},
      {{ombrel::damage_codec::kBmp, DamageSeverity::kIncomplete, DamagePlace::kRow, 17, "pixel data cut short"},
       "BMP at row 17: pixel data cut short"},
      {{ombrel::damage_codec::kJbig2, DamageSeverity::kIncomplete, DamagePlace::kSegment, 4, "no such segment"},
       "JBIG2 in segment 4: no such segment"},
      {{ombrel::damage_codec::kFlate, DamageSeverity::kIncomplete, DamagePlace::kNone, 0, "data cut short"},
       "Flate: data cut short"},
      {{ombrel::damage_codec::kLzw, DamageSeverity::kRecovered, DamagePlace::kByte, UINT64_MAX, "x"},
       "LZW at byte 18446744073709551615: x"},
  };
  for (const auto& c : cases) {
    const size_t length = std::strlen(c.text);
    EXPECT_EQ(FormatDamageRecord(&c.record, nullptr, 0), length);
    char text[64];
    EXPECT_EQ(FormatDamageRecord(&c.record, text, sizeof text), length);
    EXPECT_STREQ(text, c.text);
    // A short buffer gets the start of the text, terminated.
    char shortText[6];
    EXPECT_EQ(FormatDamageRecord(&c.record, shortText, sizeof shortText), length);
    EXPECT_EQ(std::string(shortText), std::string(c.text, 5));
  }
}

TEST(DamageRecord, SinkGetsTheRecordAndDebugChannelItsText) {
  DebugTexts debug;
  {
    ombrel_test::DamageRecorder recorder;
    ombrel::ReportDamageAtByte(ombrel::damage_codec::kLzw, DamageSeverity::kRecovered, 3, "bad code");
    ombrel::ReportDamageAtRow(ombrel::damage_codec::kCcitt, DamageSeverity::kIncomplete, 40, "rows missing");
    // A codec with messages of its own keeps them on the debug channel.
    ombrel::ReportDamage({ombrel::damage_codec::kJbig2, DamageSeverity::kIncomplete, DamagePlace::kSegment, 2,
                          "region cut short"},
                         "WARNING: region cut short");
    const auto records = recorder.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].codec, "LZW");
    EXPECT_EQ(records[0].severity, DamageSeverity::kRecovered);
    EXPECT_EQ(records[0].place, DamagePlace::kByte);
    EXPECT_EQ(records[0].position, 3u);
    EXPECT_EQ(records[0].reason, "bad code");
    EXPECT_EQ(records[1].text, "CCITT at row 40: rows missing");
    EXPECT_EQ(records[1].severity, DamageSeverity::kIncomplete);
    EXPECT_EQ(records[2].place, DamagePlace::kSegment);
  }
  EXPECT_EQ(debug.texts, (std::vector<std::string>{"damage: LZW at byte 3: bad code",
                                                   "damage: CCITT at row 40: rows missing",
                                                   "WARNING: region cut short"}));
}

TEST(DamageRecord, WithoutASinkOnlyTheTextIsSent) {
  DebugTexts debug;
  SetDamageSink(nullptr, nullptr);
  ombrel::ReportDamageAtByte(ombrel::damage_codec::kCcitt, DamageSeverity::kRecovered, 7, "invalid code");
  EXPECT_EQ(debug.texts, std::vector<std::string>{"damage: CCITT at byte 7: invalid code"});
  // A removed sink is not called again, and its user pointer is dropped.
  int calls = 0;
  SetDamageSink([](const DamageRecord*, void* user) { ++*static_cast<int*>(user); }, &calls);
  ombrel::ReportDamageAtByte(ombrel::damage_codec::kCcitt, DamageSeverity::kRecovered, 8, "invalid code");
  SetDamageSink(nullptr, &calls);
  ombrel::ReportDamageAtByte(ombrel::damage_codec::kCcitt, DamageSeverity::kRecovered, 9, "invalid code");
  EXPECT_EQ(calls, 1);
}

TEST(DamageRecord, ReportsFromManyThreadsAllArrive) {
  ombrel_test::DamageRecorder recorder;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (uint64_t i = 0; i < 250; ++i)
        ombrel::ReportDamageAtRow(ombrel::damage_codec::kBmp, DamageSeverity::kIncomplete, i * 4 + t, "row");
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(recorder.Count(), 1000u);
}

}  // namespace
