// ReadPiece and PieceReader: the read rules of the stream functions.
#include "frame/stream_read.h"

#include "frame/host.h"

namespace ombrel {
namespace {

// One read, then, at the end of the data with bytes left, one read of
// exactly those.
PieceRead TakeRemaining(DSIO* stream, uint8_t* buffer, uint32_t count) {
  const int64_t first = stream->Read(buffer, count);
  const DSResult code = DSHighHalf(first);
  if (code >= 0) {
    // A stream that claims more bytes than it was asked for is believed up
    // to the count only, so that no caller reads past its buffer.
    const uint32_t got = DSLowHalf(first);
    return {0, got < count ? got : count};
  }
  if (code != kEndOfData || DSLowHalf(first) == 0) return {code, 0};
  const uint32_t remaining = DSLowHalf(first) < count ? DSLowHalf(first) : count;
  const int64_t again = stream->Read(buffer, remaining);
  if (DSHighHalf(again) < 0) return {DSHighHalf(again), 0};
  const uint32_t got = DSLowHalf(again) < remaining ? DSLowHalf(again) : remaining;
  return {got == count ? 0 : kEndOfData, got};
}

}  // namespace

PieceRead ReadPiece(DSIO* stream, void* buffer, uint32_t count, ReadRule rule) {
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  switch (rule) {
    case ReadRule::kExact: {
      const DSResult code = HostCode(stream->Read(bytes, count));
      return {code, code < 0 ? 0 : count};
    }
    case ReadRule::kTakeRemaining:
      return TakeRemaining(stream, bytes, count);
    case ReadRule::kFill:
      break;
  }
  uint32_t got = 0;
  while (got < count) {
    const PieceRead piece = TakeRemaining(stream, bytes + got, count - got);
    got += piece.got;
    if (piece.code < 0 && (piece.code != kEndOfData || piece.got == 0)) return {piece.code, got};
    // A stream that answers with nothing and no reason would be asked
    // forever: nothing more is coming.
    if (piece.got == 0) return {kEndOfData, got};
  }
  return {0, got};
}

PieceRead PieceReader::Next(void* buffer) {
  const uint32_t size = NextSize();
  const PieceRead read = ReadPiece(m_stream, buffer, size, m_rule);
  m_left -= read.got;
  return read;
}

}  // namespace ombrel
