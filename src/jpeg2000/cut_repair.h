// Cut code streams: where the data end before the lengths they declare,
// and how they are made whole for OpenJPEG.
//
// A JPEG 2000 code stream cut part-way (a file cut short, a PDF stream
// truncated) still holds every packet up to the cut, and a decoder can make
// the image from them at the quality they carry. OpenJPEG does that only in
// its non-strict mode, which in the 2.5.0 release still reads outside its
// buffers on some damaged data (our fuzz target found such reads within a
// minute). The safe way round: keep the strict mode, and pad the data with
// zero bytes up to the end of the tile-part being cut, then close the code
// stream with EOC. Zero bytes read as empty packet headers, so the packets
// that did not arrive are empty and every packet that did is decoded. The
// packet the cut falls in decodes its code-blocks from filler bytes; the
// decoder finds what that spoils with a second filler (see Refill).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/host.h"

namespace ombrel {

struct CodeStreamCut {
  bool cut = false;       // the data end inside a tile-part or before EOC
  uint64_t present = 0;   // bytes of the data there are
  uint64_t kept = 0;      // of them, the bytes the repair keeps (a tile-part
                          // cut inside its header is dropped whole)
  uint64_t whole = 0;     // bytes the repaired data need (with EOC)
  // A tile-part claiming far more than the data can have been cut from is
  // shortened: its Psot field (at this offset, 0 for none) gets this value.
  uint64_t psotAt = 0;
  uint32_t psot = 0;
};

// The most filler bytes a repair adds: eight times the data present, and
// at least 64 KiB (a cut at an eighth of a file is still repaired whole;
// the bound keeps a damaged length from making the decoder walk millions
// of empty packets).
uint64_t RepairLimit(uint64_t present);

// Looks at a JP2 file's "jp2c" box or at a raw code stream: the main
// header's marker segments, then the tile-parts by their lengths (Psot).
// A cut inside the main header, a tile-part of unstated length (Psot 0) or
// data that are not a code stream give cut = false: nothing to repair.
CodeStreamCut FindCut(const uint8_t* data, size_t size);

// Makes the `*size` bytes of data in `block` cut.whole bytes long: the kept
// bytes, `filler` bytes, then EOC. False when memory runs out (the block is
// unchanged).
bool RepairCut(const CodeStreamCut& cut, HostBlock* block, size_t* size, uint8_t filler = 0);
// Fills the repaired part again (after RepairCut) with another byte.
void Refill(const CodeStreamCut& cut, HostBlock* block, uint8_t filler);

// Two fillers that both read as empty packet headers (a first bit of 0;
// the rest of the byte is alignment), but as different code-block data:
// only the packet cut part-way decodes differently with them.
constexpr uint8_t kFillerA = 0x00;
constexpr uint8_t kFillerB = 0x7F;

}  // namespace ombrel
