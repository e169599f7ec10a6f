// Reading a piece of a host stream: the one read primitive of the library,
// with the end-of-data rules the stream functions keep, and the reader of a
// length of input in pieces that every stream function feeds its codec from.
// Public, so that hosts (the ombrel tool among them) read by the same rules.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

namespace ombrel {

// How a read treats a stream that has fewer bytes left than asked for (it
// answers with the end-of-data code and, in the low half, what remains).
enum class ReadRule {
  // One read of exactly the count asked for. The bytes asked for are what
  // counts, not what the read reports; a read past the end fails with the
  // stream's end-of-data code. The block codecs (Flate, LZW, CCITT) read
  // their chunks this way.
  kExact,
  // At the end of the data, read once more asking for exactly the bytes
  // that remain, and deliver those: the last partial piece is kept. The
  // byte reader, the image codecs' input hooks and JBIG2 read this way.
  kTakeRemaining,
  // Like kTakeRemaining, read after read, until the whole count is in or
  // a read brings nothing: for callers that need every byte of a record
  // from a stream that serves it in pieces.
  kFill,
};

// The outcome of one ReadPiece.
struct PieceRead {
  // 0 when all the bytes asked for came; otherwise the code of the read
  // that fell short or failed (kEndOfData at the end of the input).
  DSResult code;
  // Bytes in the buffer that the caller may use; never above the count.
  uint32_t got;
};

// Reads up to `count` bytes into `buffer` under `rule`. A count of 0 still
// makes one read of 0 bytes, except under kFill.
OMBREL_API PieceRead ReadPiece(DSIO* stream, void* buffer, uint32_t count, ReadRule rule);

// A length of input taken piece by piece: each piece is min(largest piece,
// what is left). The stream is read from where it stands.
class OMBREL_API PieceReader {
 public:
  PieceReader(DSIO* stream, int64_t length, uint32_t largestPiece, ReadRule rule)
      : m_stream(stream), m_left(length), m_largest(largestPiece), m_rule(rule) {}

  // True once the whole length has been taken.
  bool Done() const { return m_left <= 0; }
  int64_t Left() const { return m_left; }
  // The size of the next piece (0 once done).
  uint32_t NextSize() const {
    return m_left <= 0 ? 0 : m_left < m_largest ? static_cast<uint32_t>(m_left) : m_largest;
  }

  // Reads the next piece into `buffer` (NextSize() bytes of room) and counts
  // it as taken: under kExact the size asked for when the read succeeded,
  // under the other rules the bytes that came.
  PieceRead Next(void* buffer);

  // Counts `size` bytes as taken without reading them (a piece that came
  // through the stream's direct access instead).
  void CountTaken(uint32_t size) { m_left -= size; }

  DSIO* stream() const { return m_stream; }

 private:
  DSIO* m_stream;
  int64_t m_left;
  uint32_t m_largest;
  ReadRule m_rule;
};

}  // namespace ombrel
