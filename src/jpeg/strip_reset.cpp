// Entropy-decoder reset between strips of one JPEG image.
//
// Old-style TIFF JPEG data comes in strips that each restart byte-aligned
// with zero DC predictions, but without restart markers between them. The
// decoder handles it by resetting the Huffman decoder after each strip, which
// libjpeg-turbo offers no call for: its decoder state lives in a private
// record of jdhuff.c. The record's leading fields are mirrored here for the
// library versions whose layout was checked; the build refuses any other
// version, because a wrong guess would corrupt memory instead of failing
// (the build picks strip_reset_absent.cpp for those versions instead).
#include "jpeg/strip_reset.h"

#include <cstdint>

#if !defined(LIBJPEG_TURBO_VERSION_NUMBER)
#error "the strip reset needs libjpeg-turbo"
#elif LIBJPEG_TURBO_VERSION_NUMBER != 3001003
// Checked against the Huffman decoder of libjpeg-turbo 3.1.3. For another
// version compare struct jpeg_entropy_decoder (jpegint.h) and the head of
// huff_entropy_decoder (jdhuff.c, bit buffer types in jdhuff.h) with the
// mirror below, then add the version here and to the checked list in
// CMakeLists.txt of this folder (which builds strip_reset_absent.cpp for
// every version not on it).
#error "libjpeg-turbo version not known to the strip reset (3.1.3 is)"
#endif

namespace ombrel {
namespace {

// struct jpeg_entropy_decoder of libjpeg-turbo 3.1.3.
struct EntropyDecoderMirror {
  void (*start_pass)(j_decompress_ptr);
  boolean (*decode_mcu)(j_decompress_ptr, JBLOCKROW*);
  void (*decode_mcus)();  // lossless only; never called through the mirror
  boolean (*process_restart)(j_decompress_ptr);
  boolean insufficient_data;
};

// The bit buffer type of jdhuff.h for this platform.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
typedef size_t BitBuffer;
#elif defined(__x86_64__) && defined(__ILP32__)
typedef unsigned long long BitBuffer;
#else
typedef unsigned long BitBuffer;
#endif

// bitread_perm_state of jdhuff.h. It stays a record of its own: its tail
// padding places the fields after it.
struct BitReaderMirror {
  BitBuffer get_buffer;
  int bits_left;
};

// The leading fields of huff_entropy_decoder: the public part, the bit
// reader state saved between MCUs, then the DC predictions.
struct HuffmanDecoderMirror {
  EntropyDecoderMirror pub;
  BitReaderMirror bitstate;
  int last_dc_val[MAX_COMPS_IN_SCAN];
};

}  // namespace

const char* WhyNoEntropyStripReset() { return nullptr; }

bool ResetEntropyAtStripEnd(j_decompress_ptr cinfo) {
  // Progressive images are entropy-decoded scan by scan into a coefficient
  // buffer before any row comes out, and non-interleaved sequential images
  // likewise, so there is no decoder position that corresponds to a row.
  // Arithmetic-coded data keeps an interval state, not a bit reader, and
  // lossless data (Ss holds its predictor) has its own decoder: strips of
  // those kinds do not exist in the files this serves.
  if (cinfo->progressive_mode || cinfo->arith_code) return false;
  if (cinfo->Ss != 0 || cinfo->comps_in_scan != cinfo->num_components) return false;
  if (cinfo->entropy == nullptr) return false;

  HuffmanDecoderMirror* huffman = reinterpret_cast<HuffmanDecoderMirror*>(cinfo->entropy);
  if (huffman->pub.decode_mcu == nullptr) return false;
  // The oldest unread bits sit at the top of the valid part of the buffer;
  // shortening the valid part by the odd bits drops exactly the rest of the
  // byte being read.
  huffman->bitstate.bits_left &= ~7;
  for (int ci = 0; ci < cinfo->comps_in_scan && ci < MAX_COMPS_IN_SCAN; ++ci)
    huffman->last_dc_val[ci] = 0;
  return true;
}

}  // namespace ombrel
