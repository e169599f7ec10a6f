// The host runtime: memory accounting, memory and file streams, the frame
// buffer and the registry.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "test_support.h"

using namespace ombrel_test;

TEST(Memory, CountsBlocksAndFailsTheChosenAllocation) {
  int64_t live = morvane::LiveBlocks();
  void* a = MKallocI(10, 255);
  void* b = MKallocI(0, 255);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(morvane::LiveBlocks(), live + 2);
  a = MKreallocI(a, 100000, 255);
  ASSERT_TRUE(a);
  EXPECT_EQ(morvane::LiveBlocks(), live + 2);
  morvane::FailNthAllocation(2);
  void* c = MKallocI(1, 255);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(MKallocI(1, 255), nullptr);
  EXPECT_TRUE(morvane::AllocationFailureFired());
  void* d = MKallocI(1, 255);  // fires once only
  EXPECT_NE(d, nullptr);
  for (void* p : {a, b, c, d}) MKfree(p);
  MKfree(nullptr);
  EXPECT_EQ(morvane::LiveBlocks(), live);
}

TEST(Memory, PrimitivesWorkThroughTheirPointers) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  mki_MoveMemory(buf + 1, buf, 4);
  EXPECT_EQ(buf[1], 1);
  EXPECT_EQ(buf[4], 4);
  mki_FillMemory(buf, 3, 9);
  EXPECT_EQ(buf[2], 9);
  mki_ZeroMemory(buf, 8);
  uint8_t zero[8] = {};
  EXPECT_EQ(mki_CompareMemory(buf, zero, 8), 0);
  mki_CopyMemory(buf, "abc", 3);
  EXPECT_NE(mki_CompareMemory(buf, zero, 8), 0);
}

// Exact reads: a read past the end transfers nothing and tells what remains.
void CheckExactReads(DSIO* stream) {
  uint8_t buf[16];
  ASSERT_EQ(stream->Seek(DS_SEEK_SET, 0), 0);
  EXPECT_EQ(stream->Read(buf, 4), 4);
  int64_t r = stream->Read(buf, 16);
  EXPECT_EQ(DSHighHalf(r), DS_E_END_OF_DATA);
  EXPECT_EQ(DSLowHalf(r), 6u);
  EXPECT_EQ(stream->GetCurPos(), 4);
  EXPECT_EQ(stream->Read(buf, 6), 6);
  EXPECT_EQ(buf[5], 'j');
  EXPECT_EQ(stream->GetDataSize(), 10);
  EXPECT_TRUE(DSFailed(stream->Seek(DS_SEEK_CUR, -11)));
  ASSERT_EQ(stream->Seek(DS_SEEK_END, -3), 0);
  EXPECT_EQ(stream->GetCurPos(), 7);
  int64_t status = 0;
  const uint8_t* window = stream->DirectAccess(DS_SEEK_SET, 2, 5, &status);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(0, memcmp(window, "cdefg", 5));
  EXPECT_EQ(stream->GetCurPos(), 2);
  window = stream->DirectAccess(DS_SEEK_CUR, 5, 8, &status);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(DSHighHalf(status), DS_E_END_OF_DATA);
  EXPECT_EQ(DSLowHalf(status), 3u);
  EXPECT_GT(stream->DirectBlockSize(), 0u);
}

TEST(MemoryStream, ReadsWritesGrowsAndCopiesDeeply) {
  MemoryStream stream(std::string("abcdefghij"));
  CheckExactReads(&stream);
  ASSERT_EQ(stream.Seek(DS_SEEK_SET, 12), 0);
  EXPECT_EQ(stream.Write("XY", 2), 2);
  EXPECT_EQ(stream.Text(), std::string("abcdefghij\0\0XY", 14));
  DSizedMemoryBlock copy = stream;
  copy.Write("Z", 1);
  EXPECT_EQ(stream.Size(), 14u);
  EXPECT_EQ(copy.Size(), 15u);
  EXPECT_EQ(stream.SetSize(3), 0);
  EXPECT_EQ(stream.Text(), "abc");
  EXPECT_EQ(stream.Collapse(), 0);
  EXPECT_EQ(stream.m_capacity, 3u);
  DSizedMemoryBlock block;
  EXPECT_EQ(block.Create(0, 65536), 0);
  EXPECT_EQ(block.m_capacity, 65536u);
  EXPECT_EQ(block.GetDataSize(), 0);
}

TEST(MemoryStream, WriteFailsCleanlyWhenItCannotGrow) {
  MemoryStream stream;
  ASSERT_EQ(stream.Seek(DS_SEEK_SET, int64_t(1) << 40), 0);
  EXPECT_EQ(DSHighHalf(stream.Write("abc", 3)), DS_E_NO_MEMORY);
  EXPECT_EQ(stream.Size(), 0u);
  ASSERT_EQ(stream.Seek(DS_SEEK_SET, 0), 0);
  EXPECT_EQ(stream.Write("abc", 3), 3);
}

TEST(FileStream, BehavesLikeTheMemoryStream) {
  TempDir dir;
  std::string path = dir.Path("f");
  ASSERT_TRUE(WriteFile(path, ToBytes("abcdefghij")));
  DFileStream file;
  ASSERT_EQ(file.Open(path.c_str(), DFileStream::kReadWrite), 0);
  CheckExactReads(&file);
  // Buffered writes in the middle, then reads see them before any flush.
  ASSERT_EQ(file.Seek(DS_SEEK_SET, 3), 0);
  for (char c : std::string("XYZ")) file.Write(&c, 1);
  uint8_t buf[10];
  ASSERT_EQ(file.Seek(DS_SEEK_SET, 0), 0);
  ASSERT_EQ(file.Read(buf, 10), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "abcXYZghij");
  ASSERT_EQ(file.Seek(DS_SEEK_END, 0), 0);
  Bytes big = RandomBytes(300000, 1);
  EXPECT_EQ(file.Write(big.data(), static_cast<uint32_t>(big.size())), 300000);
  EXPECT_EQ(file.GetDataSize(), 300010);
  ASSERT_EQ(file.SetSize(5), 0);
  ASSERT_EQ(file.Close(), 0);
  Bytes back;
  ASSERT_TRUE(ReadFile(path, &back));
  EXPECT_EQ(ToString(back), "abcXY");
}

TEST(FileStream, ManySmallWritesMatchOneLargeWrite) {
  TempDir dir;
  Bytes data = RandomBytes(200003, 7);
  DFileStream file;
  ASSERT_EQ(file.Open(dir.Path("g").c_str(), DFileStream::kWrite), 0);
  for (size_t i = 0; i < data.size();) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(1 + i % 5000, data.size() - i));
    ASSERT_EQ(file.Write(&data[i], n), n);
    i += n;
  }
  ASSERT_EQ(file.Close(), 0);
  Bytes back;
  ASSERT_TRUE(ReadFile(dir.Path("g"), &back));
  EXPECT_EQ(back, data);
  EXPECT_NE(file.Open(dir.Path("missing/x").c_str(), DFileStream::kRead), 0);
}

TEST(FileStream, PipesAreWriteOnly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  DFileStream reader, writer;
  EXPECT_EQ(reader.Attach(fds[0], DFileStream::kRead, false), DS_E_NOT_SUPPORTED);
  ASSERT_EQ(writer.Attach(fds[1], DFileStream::kWrite, false), 0);
  EXPECT_EQ(writer.Write("hello", 5), 5);
  EXPECT_TRUE(DSFailed(writer.Seek(DS_SEEK_SET, 0)));
  EXPECT_EQ(writer.DirectBlockSize(), 0u);
  ASSERT_EQ(writer.Close(), 0);
  char buf[8] = {};
  EXPECT_EQ(read(fds[0], buf, 8), 5);
  close(fds[0]);
  close(fds[1]);
}

// An adopted descriptor (standard input or output redirected to a file)
// is used from where it stands, and left after what the stream wrote or
// read; one open for appending is written at its end; a failed write keeps
// the system's reason.
TEST(FileStream, AdoptedDescriptorsGoOnFromTheirOffset) {
  TempDir dir;
  const std::string path = dir.Path("f");
  ASSERT_TRUE(WriteFile(path, ToBytes("0123456789")));
  {
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    DFileStream in;
    ASSERT_EQ(in.Attach(fd, DFileStream::kRead, false), 0);
    EXPECT_EQ(in.GetDataSize(), 6);
    char buf[3];
    ASSERT_EQ(in.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "456");
    ASSERT_EQ(in.Close(), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
    // Writing from offset 7, with a seek back inside the stream's own bytes.
    DFileStream out;
    ASSERT_EQ(out.Attach(fd, DFileStream::kWrite, false), 0);
    ASSERT_EQ(out.Write("abcde", 5), 5);
    ASSERT_EQ(out.Seek(DS_SEEK_SET, 1), 0);
    ASSERT_EQ(out.Write("B", 1), 1);
    ASSERT_EQ(out.Close(), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 12);
    close(fd);
  }
  Bytes back;
  ASSERT_TRUE(ReadFile(path, &back));
  EXPECT_EQ(ToString(back), "0123456aBcde");
  {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    DFileStream out;
    ASSERT_EQ(out.Attach(fd, DFileStream::kWrite, false), 0);
    EXPECT_FALSE(out.IsSeekable());
    ASSERT_EQ(out.Write("!", 1), 1);
    ASSERT_EQ(out.Close(), 0);
    close(fd);
  }
  ASSERT_TRUE(ReadFile(path, &back));
  EXPECT_EQ(ToString(back), "0123456aBcde!");
  // A directory cannot be read as a stream, and says so.
  const int folder = open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(folder, 0);
  DFileStream reader;
  errno = 0;
  EXPECT_EQ(reader.Attach(folder, DFileStream::kRead, false), DS_E_NOT_SUPPORTED);
  EXPECT_EQ(errno, EISDIR);
  close(folder);
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) OMBREL_MISSING("/dev/full is not there");
  DFileStream writer;
  ASSERT_EQ(writer.Attach(full, DFileStream::kWrite, false), 0);
  writer.Write("x", 1);
  EXPECT_EQ(writer.Close(), DS_E_IO);
  EXPECT_EQ(writer.SystemError(), ENOSPC);
  close(full);
}

TEST(FrameBuffer, LocksRowsInsideTheImage) {
  DMemoryFrameBuffer fb;
  ASSERT_EQ(fb.Create(10, 3, 24), 0);
  EXPECT_EQ(fb.Stride(), 32u);
  DBitsData row;
  int64_t status = 0;
  uint8_t* p = fb.LockRow(2, 2, &row, &status);
  ASSERT_EQ(p, fb.Row(2));
  EXPECT_EQ(fb.m_locked, 1);
  EXPECT_EQ(fb.UnlockRow(&row), 0);
  EXPECT_EQ(fb.m_locked, 0);
  EXPECT_EQ(fb.LockRow(3, 2, &row, &status), nullptr);
  EXPECT_TRUE(DSFailed(status));
}

TEST(Runtime, StringAndRegistry) {
  DString text;
  EXPECT_EQ(text.m_growBy, 32u);
  EXPECT_EQ(text.Append("abc", 3), 0);
  DString copy = text;
  copy.Append("def", 3);
  EXPECT_STREQ(text.c_str(), "abc");
  EXPECT_STREQ(copy.c_str(), "abcdef");
  EXPECT_EQ(RegisterFacilityErrorInfo(77, nullptr, 0, "Test"), 0);
  EXPECT_EQ(morvane::GetFacilityRecord(77).name, "Test");
  EXPECT_EQ(UnRegisterFacilityErrorInfo(77), 0);
  EXPECT_FALSE(morvane::GetFacilityRecord(77).registered);
  EXPECT_EQ(os_ver.m_platformId, 2u);
}
