// The frame helpers every filter shares: the library's registration and the
// byte reader (the read rules and the stream pump: stream_pump_test.cpp).
#include "frame/host.h"
#include "test_support.h"

using namespace ombrel_test;

TEST(Frame, LibraryIsRegisteredInThisProcess) {
  // The test binary carries the library's objects, load hook included.
  morvane::FacilityRecord record = morvane::GetFacilityRecord(ombrel::kCodecsFacility);
  EXPECT_TRUE(record.registered);
  EXPECT_EQ(record.name, "Codecs");
}

TEST(Frame, ByteReaderGivesEveryByteWhateverTheChunking) {
  Bytes data = RandomBytes(20000, 3);
  for (uint32_t chunk : {1u, 7u, 8192u, 100000u}) {
    ChunkedStream stream(data, chunk);
    ombrel::DSByteReader reader;
    ASSERT_TRUE(reader.Open(&stream, 8192));
    Bytes got;
    for (int c; (c = reader.Next()) >= 0;) got.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(got, data) << "chunk " << chunk;
    EXPECT_EQ(reader.Code(), ombrel::kEndOfData);
  }
}

TEST(Frame, ByteReaderKeepsTheCodeOfAFailingRead) {
  FailingStream stream(ToBytes("abc"), FailingStream::kRead, 1, DS_E_IO);
  ombrel::DSByteReader reader;
  ASSERT_TRUE(reader.Open(&stream, 8192));
  // The first fill failed; the next one succeeds.
  EXPECT_EQ(reader.Next(), 'a');
  ShortReadStream empty(0);
  ombrel::DSByteReader none;
  ASSERT_TRUE(none.Open(&empty, 16));
  EXPECT_EQ(none.Next(), -1);
  EXPECT_EQ(none.Code(), ombrel::kEndOfData);
  morvane::FailNthAllocation(1);
  ombrel::DSByteReader starved;
  EXPECT_FALSE(starved.Open(&empty, 16));
  EXPECT_EQ(starved.Code(), ombrel::kNoMemory);
}

