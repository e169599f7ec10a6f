// Shared test support: stream doubles, oracles (external programs), fixtures.
// Every test binary links tests/support/test_main.cpp, which fails any test
// after which host memory blocks are still live.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morvane/morvane.h"

namespace ombrel_test {

typedef std::vector<uint8_t> Bytes;

Bytes ToBytes(const std::string& text);
std::string ToString(const Bytes& bytes);
Bytes RandomBytes(size_t size, uint32_t seed);
// JPEG data with 16 bytes in the middle overwritten by stuffed 0xFF bytes
// (FF 00: runs of 1 bits, which no Huffman code is).
Bytes WithStuffedOnes(const Bytes& jpeg);

// A memory stream holding `data`, positioned at 0.
class MemoryStream : public DSizedMemoryBlock {
 public:
  MemoryStream() = default;
  explicit MemoryStream(const Bytes& data) { Assign(data.data(), data.size()); }
  explicit MemoryStream(const std::string& data) { Assign(data.data(), data.size()); }
  Bytes Contents() const { return Bytes(Data(), Data() + Size()); }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(Data()), Size()); }
};

// Serves reads in pieces of at most `chunk` bytes: a read asking for more is
// answered with end-of-data and min(chunk, remaining) as the bytes that
// remain, so callers that retry get the data in pieces. Direct access is
// limited the same way.
class ChunkedStream : public MemoryStream {
 public:
  ChunkedStream(const Bytes& data, uint32_t chunk) : MemoryStream(data), m_chunk(chunk) {}
  int64_t Read(void* buffer, uint32_t count) override;
  const uint8_t* DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                              int64_t* status) override;
  uint32_t m_chunk;
};

// Fails the n-th call (1-based) of one kind with `code`; other calls behave
// as a memory stream. n = 0 never fails.
class FailingStream : public MemoryStream {
 public:
  enum Kind { kSeek, kRead, kWrite };
  FailingStream(const Bytes& data, Kind kind, int n, DSResult code = DS_E_IO)
      : MemoryStream(data), m_kind(kind), m_n(n), m_code(code) {}
  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;
  int calls[3] = {0, 0, 0};

 private:
  bool Fails(Kind kind) { return ++calls[kind] == m_n && m_kind == kind; }
  Kind m_kind;
  int m_n;
  DSResult m_code;
};

// Records the size of every write, so tests can check how output is cut.
class RecordingStream : public MemoryStream {
 public:
  int64_t Write(const void* data, uint32_t count) override {
    writes.push_back(count);
    return MemoryStream::Write(data, count);
  }
  std::vector<uint32_t> writes;
};

// Answers every read with end-of-data and `remaining` bytes left, and
// transfers nothing. Counts the reads.
class ShortReadStream : public MemoryStream {
 public:
  explicit ShortReadStream(uint32_t remaining) : m_remaining(remaining) {}
  int64_t Read(void* buffer, uint32_t count) override;
  uint32_t m_remaining;
  int reads = 0;
};

// Runs `command` through /bin/sh with `input` on its standard input;
// collects standard output. Returns the exit status (-1 if it could not run).
int RunCommand(const std::string& command, const Bytes& input, Bytes* output);
// True when the program is on PATH.
bool HaveProgram(const std::string& name);
// A fresh temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};
bool ReadFile(const std::string& path, Bytes* data);
bool WriteFile(const std::string& path, const Bytes& data);

// The test fixtures folder: OMBREL_FIXTURES in the environment, else the
// build's default (tests/fixtures of the source tree); empty when it does
// not exist.
std::string FixturesDir();

// True when the environment variable CI is set. A test that cannot run for
// want of an oracle program, a fixture or the tool skips on a developer's
// machine but fails in CI, where a skipped oracle must not look green.
bool InCI();
// HaveProgram for an oracle that a test uses only where it is present (a
// comparison inside a loop, say): a missing one adds a failure in CI.
bool HaveOracle(const std::string& name);
// Ends the current test: skipped, or failed in CI (see InCI).
#define OMBREL_MISSING(why)                                                 \
  do {                                                                      \
    const std::string ombrel_missing_why = (why);                           \
    if (::ombrel_test::InCI())                                              \
      FAIL() << ombrel_missing_why << " (required when CI is set; "         \
             << "scripts/setup.sh installs the oracles)";                   \
    GTEST_SKIP() << ombrel_missing_why;                                     \
  } while (0)
// Ends the current test when a fixture or a program is missing (as above).
#define OMBREL_REQUIRE_FIXTURE(relative, var)                                       \
  std::string var = ::ombrel_test::FixturesDir();                                   \
  if (var.empty()) OMBREL_MISSING("fixtures folder not found (OMBREL_FIXTURES)");   \
  var += "/" relative;                                                              \
  if (!::ombrel_test::ReadFile(var, nullptr)) OMBREL_MISSING("missing fixture " + var)
#define OMBREL_REQUIRE_PROGRAM(name) \
  if (!::ombrel_test::HaveProgram(name)) OMBREL_MISSING(std::string(name) + " not installed")

// A minimal PDF (catalog, empty page tree) whose object 3 holds `stream`
// with the /Filter value given (e.g. "/LZWDecode"), for qpdf to read.
Bytes PdfWithStream(const Bytes& stream, const std::string& filter);

// The ombrel tool of this build (OMBREL_TOOL, which CTest sets), or an
// empty string when it is not there.
std::string ToolPath();
#define OMBREL_REQUIRE_TOOL(var)                     \
  const std::string var = ::ombrel_test::ToolPath(); \
  if (var.empty()) OMBREL_MISSING("the ombrel tool is not built (OMBREL_TOOL)")

// The python3 of the system (Debian's, with Pillow), for oracles.
const char* Python();

}  // namespace ombrel_test
