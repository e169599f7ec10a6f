// The read rules every stream function reads by, and the block-codec stream
// pump, driven with a copying codec whose output must equal its input.
#include <cstring>
#include <string>
#include <vector>

#include "frame/stream_pump.h"
#include "ombrel/jbig2.h"
#include "test_support.h"

namespace ombrel_test {
namespace {

using ombrel::CodecStep;
using ombrel::PieceRead;
using ombrel::ReadRule;
using ombrel::StreamPump;

// A memory stream that logs every read, write, seek and direct access it
// is asked for, in order.
class LoggingStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  int64_t Read(void* buffer, uint32_t count) override {
    log.push_back("read " + std::to_string(count));
    return MemoryStream::Read(buffer, count);
  }
  int64_t Write(const void* data, uint32_t count) override {
    log.push_back("write " + std::to_string(count));
    return MemoryStream::Write(data, count);
  }
  int64_t Seek(int32_t origin, int64_t offset) override {
    if (!m_inside) log.push_back("seek " + std::to_string(offset));
    return MemoryStream::Seek(origin, offset);
  }
  const uint8_t* DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                              int64_t* status) override {
    log.push_back("window " + std::to_string(count));
    m_inside = true;  // the memory stream seeks on its own behalf
    const uint8_t* window = MemoryStream::DirectAccess(origin, offset, count, status);
    m_inside = false;
    return window;
  }
  uint32_t DirectBlockSize() override { return direct ? MemoryStream::DirectBlockSize() : 0; }
  bool direct = false;
  std::vector<std::string> log;

 private:
  bool m_inside = false;
};

// Serves reads in pieces (ChunkedStream) and counts them.
class CountingStream : public ChunkedStream {
 public:
  using ChunkedStream::ChunkedStream;
  int64_t Read(void* buffer, uint32_t count) override {
    ++reads;
    return ChunkedStream::Read(buffer, count);
  }
  size_t reads = 0;
};

// Answers every read with one scripted result, filling what it was asked for.
class ScriptedStream : public MemoryStream {
 public:
  explicit ScriptedStream(int64_t answer) : m_answer(answer) {}
  int64_t Read(void* buffer, uint32_t count) override {
    asked.push_back(count);
    std::memset(buffer, 'x', count);
    return m_answer;
  }
  std::vector<uint32_t> asked;

 private:
  int64_t m_answer;
};

TEST(ReadRules, EachRuleAtTheEndOfTheData) {
  struct Case {
    ReadRule rule;
    uint32_t chunk;  // the stream serves at most this much a read
    uint32_t count;
    DSResult code;
    uint32_t got;
    size_t reads;
  };
  // Ten bytes in the stream.
  const Case cases[] = {
      {ReadRule::kExact, 100, 10, 0, 10, 1},
      {ReadRule::kExact, 100, 11, ombrel::kEndOfData, 0, 1},    // no retry
      {ReadRule::kExact, 100, 0, 0, 0, 1},                      // an empty read is made
      {ReadRule::kTakeRemaining, 100, 11, ombrel::kEndOfData, 10, 2},
      {ReadRule::kTakeRemaining, 4, 10, ombrel::kEndOfData, 4, 2},  // one retry only
      {ReadRule::kFill, 4, 10, 0, 10, 5},
      {ReadRule::kFill, 4, 12, ombrel::kEndOfData, 10, 7},
      {ReadRule::kFill, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t buffer[16] = {};
    CountingStream counted(ToBytes("0123456789"), c.chunk);
    const PieceRead read = ombrel::ReadPiece(&counted, buffer, c.count, c.rule);
    const std::string what = "rule " + std::to_string(static_cast<int>(c.rule)) + " count " +
                             std::to_string(c.count) + " chunk " + std::to_string(c.chunk);
    EXPECT_EQ(read.code, c.code) << what;
    EXPECT_EQ(read.got, c.got) << what;
    EXPECT_EQ(counted.reads, c.reads) << what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read.got),
              std::string("0123456789").substr(0, read.got))
        << what;
  }
}

TEST(ReadRules, StreamsThatMisreport) {
  uint8_t buffer[8];
  // Claims more bytes than it was asked for: only the asked ones are used.
  ScriptedStream boasting(DSMakeResult(0, 100));
  EXPECT_EQ(ombrel::ReadPiece(&boasting, buffer, 8, ReadRule::kTakeRemaining).got, 8u);
  // End of data with more remaining than asked: the retry asks no more
  // than the buffer holds.
  ScriptedStream confused(DSMakeResult(DS_E_END_OF_DATA, 100));
  EXPECT_EQ(ombrel::ReadPiece(&confused, buffer, 8, ReadRule::kTakeRemaining).got, 0u);
  EXPECT_EQ(confused.asked, (std::vector<uint32_t>{8, 8}));
  // End of data with nothing left: no second read.
  ScriptedStream exhausted(DSMakeResult(DS_E_END_OF_DATA, 0));
  EXPECT_EQ(ombrel::ReadPiece(&exhausted, buffer, 8, ReadRule::kTakeRemaining).code,
            ombrel::kEndOfData);
  EXPECT_EQ(exhausted.asked.size(), 1u);
  // Success with no bytes, forever: filling gives up instead of asking on.
  ScriptedStream silent(DSMakeResult(0, 0));
  const PieceRead read = ombrel::ReadPiece(&silent, buffer, 8, ReadRule::kFill);
  EXPECT_EQ(read.code, ombrel::kEndOfData);
  EXPECT_EQ(read.got, 0u);
  EXPECT_EQ(silent.asked.size(), 1u);
  // A failing read is the code, with nothing delivered, under every rule.
  for (ReadRule rule : {ReadRule::kExact, ReadRule::kTakeRemaining, ReadRule::kFill}) {
    FailingStream failing(ToBytes("abcdefgh"), FailingStream::kRead, 1, DS_E_IO);
    const PieceRead failed = ombrel::ReadPiece(&failing, buffer, 8, rule);
    EXPECT_EQ(failed.code, DS_E_IO);
    EXPECT_EQ(failed.got, 0u);
  }
}

TEST(ReadRules, RowsFromASilentStreamEndTheEncoder) {
  // A stream that answers every read with success and no bytes: the row
  // reads of JBIG2Encode give up instead of asking forever.
  ScriptedStream silent(DSMakeResult(0, 0));
  MemoryStream out;
  EXPECT_EQ(JBIG2Encode(&out, &silent, 64, 4, 0, 0), ombrel::kCodecFailedF4);
  EXPECT_EQ(silent.asked.size(), 1u);
  EXPECT_EQ(out.Size(), 0u);
}

TEST(ReadRules, PieceReaderCutsTheLength) {
  ChunkedStream stream(RandomBytes(40000, 1), 5000);
  ombrel::PieceReader exact(&stream, 40000, 16384, ReadRule::kExact);
  EXPECT_EQ(exact.NextSize(), 16384u);
  std::vector<uint8_t> buffer(16384);
  // The exact rule fails on a stream that serves less than a piece.
  EXPECT_EQ(exact.Next(buffer.data()).code, ombrel::kEndOfData);
  EXPECT_EQ(exact.Left(), 40000);

  stream.Seek(DS_SEEK_SET, 0);
  ombrel::PieceReader taking(&stream, 12000, 16384, ReadRule::kTakeRemaining);
  std::vector<uint32_t> pieces;
  while (!taking.Done()) {
    const PieceRead read = taking.Next(buffer.data());
    ASSERT_GT(read.got, 0u);
    pieces.push_back(read.got);
  }
  EXPECT_EQ(pieces, (std::vector<uint32_t>{5000, 5000, 2000}));
  EXPECT_EQ(taking.NextSize(), 0u);
}

// Copies its input to its output; after the input ends it adds `trailer`
// bytes of 'T' when it runs on, or ends or fails as told.
class CopyCodec : public ombrel::PumpCodec {
 public:
  explicit CopyCodec(CodecStep atEnd, uint32_t trailer = 0) : m_atEnd(atEnd), m_trailer(trailer) {}

  void TakeOutput(uint8_t* area, uint32_t size) override {
    m_out = area;
    m_room = size;
    m_held = 0;
  }
  void Feed(uint8_t* piece, uint32_t size, bool last) override {
    m_in = piece;
    m_left = size;
    pieces.push_back(size);
    lastFlags.push_back(last);
  }
  void Begin() override { ++begun; }
  CodecStep Run() override {
    for (;;) {
      if (m_room == 0) return CodecStep::kOutputFull;
      if (m_left > 0) {
        *m_out++ = *m_in++;
        --m_left;
      } else if (m_finishing && m_trailer > 0) {
        *m_out++ = 'T';
        --m_trailer;
      } else if (m_finishing) {
        return CodecStep::kEnd;
      } else {
        return CodecStep::kNeedInput;
      }
      --m_room;
      ++m_held;
    }
  }
  CodecStep InputEnded() override {
    ++inputEnded;
    if (m_atEnd != CodecStep::kRunOn) return m_atEnd;
    m_finishing = true;
    return CodecStep::kRunOn;
  }
  uint32_t OutputHeld() override { return m_held; }
  DSResult FailureCode() override { return ombrel::kCodecFailedF4; }

  std::vector<uint32_t> pieces;
  std::vector<bool> lastFlags;
  int begun = 0;
  int inputEnded = 0;

 private:
  CodecStep m_atEnd;
  uint32_t m_trailer;
  bool m_finishing = false;
  uint8_t* m_in = nullptr;
  uint32_t m_left = 0;
  uint8_t* m_out = nullptr;
  uint32_t m_room = 0;
  uint32_t m_held = 0;
};

std::vector<std::string> Repeat(const std::string& entry, int n) {
  return std::vector<std::string>(static_cast<size_t>(n), entry);
}

TEST(StreamPump, ReadsAndWritesInTheSameOrderForEveryLength) {
  struct Case {
    int64_t length;
    std::vector<std::string> reads, writes;
  };
  const Case cases[] = {
      {0, {}, {}},
      {1, {"read 1"}, {"write 1"}},
      {16384, {"read 16384"}, {"write 16384"}},
      {16385, {"read 16384", "read 1"}, {"write 16384", "write 1"}},
      {40000, {"read 16384", "read 16384", "read 7232"}, {"write 16384", "write 16384", "write 7232"}},
      {49152, Repeat("read 16384", 3), Repeat("write 16384", 3)},
  };
  for (const Case& c : cases) {
    const Bytes data = RandomBytes(static_cast<size_t>(c.length) + 100, 7);
    LoggingStream in(data), out;
    StreamPump pump(&out, &in);
    ASSERT_TRUE(pump.Allocate(c.length));
    CopyCodec codec(CodecStep::kEnd);
    EXPECT_EQ(pump.Run(codec), 0) << c.length;
    EXPECT_EQ(in.log, c.reads) << c.length;
    EXPECT_EQ(out.log, c.writes) << c.length;
    EXPECT_EQ(out.Contents(), Bytes(data.begin(), data.begin() + c.length)) << c.length;
    EXPECT_EQ(pump.Written(), c.length);
    EXPECT_EQ(codec.begun, 1);
    EXPECT_EQ(codec.inputEnded, 1);
    // Only the piece after which no input is left is the last.
    ASSERT_FALSE(codec.lastFlags.empty());
    EXPECT_TRUE(codec.lastFlags.back());
    for (size_t i = 0; i + 1 < codec.lastFlags.size(); ++i) EXPECT_FALSE(codec.lastFlags[i]);
  }
}

TEST(StreamPump, AnEmptyFirstPieceIsReadOnlyWhenAsked) {
  for (bool reads : {false, true}) {
    LoggingStream in(ToBytes("abc")), out;
    ombrel::PumpLayout layout;
    layout.readsEmptyFirstPiece = reads;
    StreamPump pump(&out, &in, layout);
    ASSERT_TRUE(pump.Allocate(0));
    CopyCodec codec(CodecStep::kEnd);
    EXPECT_EQ(pump.Run(codec), 0);
    EXPECT_EQ(in.log, reads ? std::vector<std::string>{"read 0"} : std::vector<std::string>{});
    EXPECT_TRUE(out.log.empty());
    // The codec still gets its (empty, never null) input area.
    EXPECT_EQ(codec.pieces, std::vector<uint32_t>{0});
  }
  // A negative length is no input at all.
  LoggingStream in(ToBytes("abc")), out;
  StreamPump pump(&out, &in);
  ASSERT_TRUE(pump.Allocate(-5));
  CopyCodec codec(CodecStep::kEnd);
  EXPECT_EQ(pump.Run(codec), 0);
  EXPECT_TRUE(in.log.empty());
}

TEST(StreamPump, HowTheCodecEnds) {
  const Bytes data = RandomBytes(20000, 9);
  // Running on after the input: the trailer fills one more area.
  {
    RecordingStream out;
    MemoryStream in(data);
    StreamPump pump(&out, &in);
    ASSERT_TRUE(pump.Allocate(20000));
    CopyCodec codec(CodecStep::kRunOn, 30000);
    EXPECT_EQ(pump.Run(codec), 0);
    EXPECT_EQ(out.writes, (std::vector<uint32_t>{16384, 16384, 16384, 848}));
    Bytes expected = data;
    expected.insert(expected.end(), 30000, 'T');
    EXPECT_EQ(out.Contents(), expected);
  }
  // Failing: the codec's code, and what the output area holds is not written.
  {
    RecordingStream out;
    MemoryStream in(data);
    StreamPump pump(&out, &in);
    ASSERT_TRUE(pump.Allocate(20000));
    CopyCodec codec(CodecStep::kFailed);
    EXPECT_EQ(pump.Run(codec), ombrel::kCodecFailedF4);
    EXPECT_EQ(out.writes, std::vector<uint32_t>{16384});
    EXPECT_FALSE(pump.HostFailed());
  }
}

TEST(StreamPump, AFailingHostCallEndsTheRunWithItsCode) {
  const Bytes data = RandomBytes(40000, 11);
  for (FailingStream::Kind kind : {FailingStream::kRead, FailingStream::kWrite}) {
    for (int n = 1; n <= 3; ++n) {
      FailingStream in(data, FailingStream::kRead, kind == FailingStream::kRead ? n : 0, DS_E_IO);
      FailingStream out({}, FailingStream::kWrite, kind == FailingStream::kWrite ? n : 0, DS_E_IO);
      StreamPump pump(&out, &in);
      ASSERT_TRUE(pump.Allocate(40000));
      CopyCodec codec(CodecStep::kEnd);
      EXPECT_EQ(pump.Run(codec), DS_E_IO) << kind << " " << n;
      EXPECT_TRUE(pump.HostFailed());
      // Nothing is called after the failing call.
      if (kind == FailingStream::kRead) EXPECT_EQ(out.calls[FailingStream::kWrite], n - 1);
      else EXPECT_EQ(in.calls[FailingStream::kRead], n);
      EXPECT_EQ(out.Contents(), Bytes(data.begin(), data.begin() + 16384 * (n - 1)));
    }
  }
  // A length past the end of the data fails on the read that runs past it.
  MemoryStream in(data), out;
  StreamPump pump(&out, &in);
  ASSERT_TRUE(pump.Allocate(50000));
  CopyCodec codec(CodecStep::kEnd);
  EXPECT_EQ(pump.Run(codec), ombrel::kEndOfData);
  EXPECT_EQ(out.Size(), 2u * 16384u);
}

TEST(StreamPump, DirectWindowsGiveTheSameOutputAndLeaveTheStreamPastThem) {
  const Bytes data = RandomBytes(40000, 13);
  for (bool direct : {false, true}) {
    LoggingStream in(data), out;
    in.direct = direct;
    ombrel::PumpLayout layout;
    layout.outputFirst = false;
    layout.source = ombrel::PieceSource::kDirectWhenOffered;
    StreamPump pump(&out, &in, layout);
    ASSERT_TRUE(pump.Allocate(35000));
    CopyCodec codec(CodecStep::kEnd);
    EXPECT_EQ(pump.Run(codec), 0);
    EXPECT_EQ(out.Contents(), Bytes(data.begin(), data.begin() + 35000));
    EXPECT_EQ(in.GetCurPos(), 35000);
    if (direct) {
      EXPECT_EQ(in.log, (std::vector<std::string>{"window 16384", "window 16384", "window 2232",
                                                  "seek 2232"}));
    } else {
      EXPECT_EQ(in.log, (std::vector<std::string>{"read 16384", "read 16384", "read 2232"}));
    }
  }
  // A write that fails after a window was taken still moves the stream past
  // it (the copy fills the output area from the first window).
  LoggingStream in(data);
  in.direct = true;
  FailingStream out({}, FailingStream::kWrite, 1, DS_E_IO);
  ombrel::PumpLayout layout;
  layout.source = ombrel::PieceSource::kDirectWhenOffered;
  StreamPump pump(&out, &in, layout);
  ASSERT_TRUE(pump.Allocate(35000));
  CopyCodec codec(CodecStep::kEnd);
  EXPECT_EQ(pump.Run(codec), DS_E_IO);
  EXPECT_EQ(in.GetCurPos(), 16384);
}

TEST(StreamPump, ScratchBlockThatCannotBeHad) {
  MemoryStream in(ToBytes("abc")), out;
  morvane::FailNthAllocation(1);
  StreamPump pump(&out, &in);
  EXPECT_FALSE(pump.Allocate(3));
}

}  // namespace
}  // namespace ombrel_test
