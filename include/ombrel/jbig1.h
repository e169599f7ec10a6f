// JBIG1 (ITU-T T.82) bi-level image decoding: the decoder of JBIG-KIT's
// libjbig made into a class, and its holder class.
//
// The decoder is resumable: Decode_in may be given the bi-level image entity
// in pieces of any size (down to one byte at a time) and decodes the same
// image. Result codes of Decode_in use JBIG-KIT's 1.x numbering (see
// DJBIGDecoder::Result), whatever the numbering of the libjbig underneath.
#pragma once

// libjbig's header declares C functions without saying so.
extern "C" {
#include <jbig.h>
}

#include <cstdint>

#include "ombrel/frame.h"

namespace ombrel {
// Largest width x height x planes a JBIG1 image may declare; larger images
// are refused (kNoMemory) before anything is allocated. Default 2^31.
OMBREL_API uint64_t Jbig1PixelCeiling();
OMBREL_API void SetJbig1PixelCeiling(uint64_t pixels);
}  // namespace ombrel

class OMBREL_API DJBIGDecoder : public morvane::HostAllocated {
 public:
  // Decode_in results, JBIG-KIT 1.x numbering.
  enum Result : int32_t {
    kComplete = 0,        // JBG_EOK: the image entity is complete
    kInterrupted = 1,     // JBG_EOK_INTR: stopped at a layer within the limits
    kNeedMore = 2,        // JBG_EAGAIN: all bytes used, more are needed
    kNoMemory = 3,        // JBG_ENOMEM: reported by newer libjbig releases
    kAborted = 4,         // JBG_EABORT: abort marker
    kUnknownMarker = 5,   // JBG_EMARKER
    kNotContinued = 6,    // JBG_ENOCONT: data do not continue the entity
    kInvalid = 7,         // JBG_EINVAL
    kNotImplemented = 8,  // JBG_EIMPL
  };

  DJBIGDecoder();
  ~DJBIGDecoder();
  // Copies the whole decoder state; the plane and line buffers are shared,
  // not duplicated, and are freed once, by the last object sharing them.
  DJBIGDecoder(const DJBIGDecoder& other);
  DJBIGDecoder& operator=(const DJBIGDecoder& other);

  // A non-zero value replaces the corresponding limit; 0 leaves it unchanged.
  void SetMaxSize(uint32_t width, uint32_t height);
  // Consumes bytes of the image entity; *count receives the bytes used.
  // After a failure (3 and up) every later call answers it again. A failure
  // that damaged data cause (4 to 7) also sends a damage record
  // (ombrel/damage.h).
  int32_t Decode_in(unsigned char* data, uint32_t length, uint32_t* count);
  // Tells the decoder that no bytes follow. Returns the result the data came
  // to: kComplete, kInterrupted, a failure, or kNeedMore when they end before
  // the image is complete, which also sends a damage record. A cut image
  // then shows what was decoded: the last complete layer, or for a one-plane
  // single-layer image the full-size plane with the rows decoded so far (the
  // rest 0, white).
  int32_t EndOfData();
  // Plain words for a Decode_in result.
  static const char* Describe(int32_t result);
  // Bitmap of one plane at the highest resolution decoded so far (rows of
  // (width + 7) / 8 bytes, 1 = black), or null before any data.
  unsigned char* GetImage(int32_t plane);
  // The bitmaps of all planes of that same layer, or null.
  unsigned char** GetImage();
  // Size at the highest resolution decoded so far; -1 before any data.
  int32_t GetWidth();
  int32_t GetHeight();

 private:
  // Hands protected stripe coded data and marker segments to libjbig;
  // returns its result code and the bytes it used.
  int Decode_pscd(unsigned char* data, uint32_t length, uint32_t* used);
  // Leaves the ring of objects sharing this state's buffers; frees them
  // when this object was the last in it.
  void Release();
  bool HasImage() const;
  void ShowCutImage();
  // True when the planes the header in m_header announces can be had.
  bool PlanesFit() const;

  jbg_dec_state m_state;
  // The bi-level image header as it arrives, checked before libjbig sees
  // its last byte (libjbig aborts the process when its buffers cannot be
  // allocated).
  unsigned char m_header[20];
  // The first failure Decode_in reported; libjbig's state is not fit to go
  // on after one, so later calls answer it again.
  int32_t m_failure;
  // Objects sharing m_state's buffers form a ring (a lone object points at
  // itself); it takes no memory, so copying cannot fail.
  DJBIGDecoder* m_sharePrev;
  DJBIGDecoder* m_shareNext;
  // The result the data so far came to (kNeedMore before any), for
  // EndOfData.
  int32_t m_lastResult;
  // EndOfData found a cut single-layer image and shows its plane as it is.
  bool m_cutShown;
};

// Holder of one decoder, nothing more.
class OMBREL_API DJbigCodec : public DJBIGDecoder {
 public:
  DJbigCodec();
  ~DJbigCodec();
  DJbigCodec(const DJbigCodec& other) = default;
  DJbigCodec& operator=(const DJbigCodec& other) = default;
};
