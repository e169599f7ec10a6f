// Whether inflate() takes the header of one deflate block.
//
// ISA-L builds its decoding tables from code lengths that inflate()
// refuses (an incomplete or over-subscribed code, a missing end-of-block
// code) and decodes on as long as no missing code turns up. The engine
// therefore reads every block header itself before ISA-L's output of that
// block counts, and hands the stream to zlib when inflate() might refuse
// the header. The check may refuse more than inflate() does (then zlib
// simply decides), never less.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

enum class BlockHeaderVerdict {
  kTaken,       // inflate() takes this header
  kRefused,     // inflate() refuses it, or might: let zlib decide
  kIncomplete,  // the bytes given end inside the header
};

// Reads the block header that starts `startBit` bits into `data` (bits in
// deflate order, least significant first), with `size` bytes present.
BlockHeaderVerdict CheckBlockHeader(const uint8_t* data, size_t size, uint64_t startBit);

}  // namespace ombrel
