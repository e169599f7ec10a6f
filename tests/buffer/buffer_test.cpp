// Storage, positioning, copying and lifetime of DBuffer and DMemBuffer.
#include <gtest/gtest.h>

#include "buffer_test_util.h"
#include "ombrel/buffer.h"
#include "test_support.h"

using buffer_test::Contents;
using buffer_test::SteppedStream;
using ombrel_test::Bytes;
using ombrel_test::MemoryStream;

namespace {

// A stream that reports chosen position and size results.
class ReportingStream : public MemoryStream {
 public:
  int64_t position = 0;
  int64_t size = 0;

 protected:
  int64_t CurrentPosition() override { return position; }
  int64_t DataSize() override { return size; }
};

TEST(DBuffer, PositionsAndSizesAreClampedTo32Bits) {
  struct Case {
    int64_t reported;
    uint32_t expected;
  } cases[] = {
      {0, 0},
      {12345, 12345},
      {0xFFFFFFFFLL, 0xFFFFFFFFu},
      {0x100000000LL, 0xFFFFFFFFu},
      {0x7FFFFFFFFFFFLL, 0xFFFFFFFFu},
      {DSMakeResult(DS_E_IO, 0), 0},
  };
  ReportingStream stream;
  DBuffer buffer(&stream, 0);
  for (const Case& c : cases) {
    stream.position = c.reported;
    stream.size = c.reported;
    EXPECT_EQ(buffer.GetPos(), c.expected) << c.reported;
    EXPECT_EQ(buffer.GetTotalSize(), c.expected) << c.reported;
  }
}

TEST(DBuffer, SetPosEnsureSizeCollapseAndFree) {
  DMemBuffer buffer(16);
  ASSERT_EQ(buffer.Write("0123456789", -1), 0);
  EXPECT_EQ(buffer.SetPos(4), 0);
  EXPECT_EQ(buffer.GetPos(), 4u);
  EXPECT_EQ(buffer.SetPos(1000), 0);  // beyond the end: at the end
  EXPECT_EQ(buffer.GetPos(), 10u);
  EXPECT_EQ(buffer.GetPos(), buffer.GetTotalSize());

  EXPECT_EQ(buffer.SetPos(8), 0);
  EXPECT_EQ(buffer.EnsureSize(2), 0);  // fits: nothing changes
  EXPECT_EQ(buffer.GetTotalSize(), 10u);
  EXPECT_EQ(buffer.EnsureSize(100), 0);
  EXPECT_EQ(buffer.GetTotalSize(), 108u);
  EXPECT_EQ(buffer.GetPos(), 8u);

  EXPECT_EQ(buffer.Collapse(), 0);
  EXPECT_EQ(buffer.Free(), ombrel::kNotSupported);
  EXPECT_EQ(buffer.GetTotalSize(), 108u);
  EXPECT_EQ(Contents(buffer).substr(0, 10), "0123456789");
}

TEST(DBuffer, CopyToCopiesUpToThePositionAndKeepsIt) {
  Bytes data = ombrel_test::RandomBytes(100000, 7);
  // The memory buffer itself, and a stream with small direct-access windows
  // (the last window is partial).
  DMemBuffer memory;
  ASSERT_EQ(memory.Write(data.data(), 100000), 0);
  SteppedStream stepped(data, 4096);
  DBuffer overStepped(&stepped, 0);
  for (DBuffer* source : {static_cast<DBuffer*>(&memory), &overStepped}) {
    ASSERT_EQ(source->SetPos(70000), 0);
    DMemBuffer target(16);
    ASSERT_EQ(target.Write("head", -1), 0);
    EXPECT_EQ(source->CopyTo(&target), 0);
    EXPECT_EQ(source->GetPos(), 70000u);
    EXPECT_EQ(source->GetTotalSize(), 100000u);
    EXPECT_EQ(Contents(target), "head" + std::string(data.begin(), data.begin() + 70000));
  }
}

TEST(DBuffer, CopyToFailures) {
  Bytes data = ombrel_test::RandomBytes(1000, 3);
  MemoryStream out;
  DBuffer target(&out, 0);

  SteppedStream noAccess(data, 0);
  DBuffer plain(&noAccess, 0);
  ASSERT_EQ(plain.SetPos(500), 0);
  EXPECT_EQ(plain.CopyTo(&target), ombrel::kNoDirectAccess);
  EXPECT_EQ(out.Size(), 0u);

  // A failing write of the target ends the copy; the position is restored.
  SteppedStream stepped(data, 100);
  DBuffer source(&stepped, 0);
  ombrel_test::FailingStream failing(Bytes(), ombrel_test::FailingStream::kWrite, 3);
  DBuffer failingTarget(&failing, 0);
  ASSERT_EQ(source.SetPos(700), 0);
  EXPECT_EQ(source.CopyTo(&failingTarget), DS_E_IO);
  EXPECT_EQ(failing.calls[ombrel_test::FailingStream::kWrite], 3);
  EXPECT_EQ(failing.Contents(), Bytes(data.begin(), data.begin() + 200));
  EXPECT_EQ(source.GetPos(), 700u);

  // Nothing to copy at position 0.
  ASSERT_EQ(source.SetPos(0), 0);
  EXPECT_EQ(source.CopyTo(&target), 0);
  EXPECT_EQ(out.Size(), 0u);
}

TEST(DBuffer, OwnershipAndCopies) {
  // An owning buffer deletes its stream once, however often it was copied
  // (the leak check and the sanitizers watch both directions).
  {
    DBuffer owner(new MemoryStream, 1);
    DBuffer copy(owner);
    DBuffer assigned;
    assigned = owner;
    EXPECT_EQ(copy.Write("x", 1), 0);
    EXPECT_EQ(owner.GetPos(), 1u);
  }
  {
    DBuffer first(new MemoryStream, 1);
    DBuffer second(new MemoryStream, 1);
    second = first;  // second's own stream is deleted, first's is shared
    EXPECT_EQ(second.Write("ab", 2), 0);
    EXPECT_EQ(first.GetPos(), 2u);
  }
  // Array construction: no stream; nothing is touched.
  DBuffer* array = new DBuffer[3];
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[1].GetPos(), 0u);
  EXPECT_EQ(array[1].Write("x", 1), DS_E_CLOSED);
  EXPECT_EQ(array[1].CopyTo(&array[2]), ombrel::kNoDirectAccess);
  delete[] array;

  DMemBuffer* memories = new DMemBuffer[2];
  ASSERT_NE(memories, nullptr);
  EXPECT_EQ(memories[0].Write("abc", 3), 0);
  EXPECT_EQ(Contents(memories[0]), "abc");
  delete[] memories;
}

TEST(DMemBuffer, CopiesAreIndependent) {
  DMemBuffer* original = new DMemBuffer(8);
  ASSERT_EQ(original->Write("abc", 3), 0);
  DMemBuffer copy(*original);
  DMemBuffer assigned(4);
  assigned = *original;
  delete original;
  EXPECT_EQ(copy.Write("d", 1), 0);
  EXPECT_EQ(Contents(copy), "abcd");
  EXPECT_EQ(assigned.Write("e", 1), 0);
  EXPECT_EQ(Contents(assigned), "abce");
  EXPECT_EQ(assigned.GetPos(), 4u);
}

}  // namespace
