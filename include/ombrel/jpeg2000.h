// JPEG 2000 (JPX): the codec object over OpenJPEG and the J2K stream
// functions.
//
// JPEG2000 moves data only through its four virtual hooks; the base class's
// hooks do nothing. GetPageInfo reads the JP2 boxes or the code stream's SIZ
// segment itself, without decoding. Decode writes rows of one byte per pixel
// (grey; bilevel images as packed bits, first pixel in the top bit) or of
// B, G, R triples. Encode takes rows in the same layout.
#pragma once

#include <cstdint>

#include "ombrel/color_space.h"
#include "ombrel/frame.h"

// Container formats: a JP2 file or a raw code stream. GetFormat answers 2
// for anything else.
enum JPEG2000_Fmt : int32_t {
  JPEG2000_FMT_JP2 = 0,
  JPEG2000_FMT_JPC = 1,
  JPEG2000_FMT_UNKNOWN = 2,
};

class OMBREL_API JPEG2000 : public morvane::HostAllocated {
 public:
  JPEG2000() = default;
  JPEG2000(const JPEG2000&) = default;
  JPEG2000& operator=(const JPEG2000&) = default;

  // Data hooks. Input_Read returns the bytes read (0 at the end or on a
  // failure); the seeks take origin 0 (start), 1 (current) or 2 (end) and
  // return 0 on success, non-zero on failure; Output_Write returns the bytes
  // written. The base class's hooks all return 0.
  virtual int32_t Input_Read(char* buffer, int32_t count);
  virtual int32_t Input_Seek(int32_t offset, int32_t origin);
  virtual int32_t Output_Write(char* buffer, int32_t count);
  virtual int32_t Output_Seek(int32_t offset, int32_t origin);
  virtual ~JPEG2000();

  // 0 for a JP2 file, 1 for a raw code stream, 2 for anything else. Reads
  // the first bytes from where the input stands.
  JPEG2000_Fmt GetFormat();
  // Image information from the header, without decoding: 0x02050000, or
  // 0x82050002 when the header cannot be read. The components and depth are
  // those Decode writes: 1 (grey or bilevel) or 3 (B, G, R).
  int32_t GetPageInfo(uint16_t* components, uint32_t* height, uint32_t* width,
                      uint8_t* storedBitDepth, uint32_t* colourSpace, int32_t* codeStream);
  // Decodes the whole input and writes the rows from output position 0.
  int32_t Decode();
  // Encodes width x height pixels (bits per pixel 1, 8 or 24; components 1
  // or 3, rows of B, G, R triples or of one byte per pixel) as a JP2 file or
  // code stream aiming at `percentage` % of the raw size.
  int32_t Encode(JPEG2000_Fmt format, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                 uint32_t components, uint8_t* pixels, uint32_t percentage);

  // Additions beside the fixed interface; each keeps the behaviour above
  // while left at its default.
  //
  // True: three-component rows in the colour space's own order (R, G, B)
  // where Decode writes and Encode takes B, G, R.
  void SetColourSpaceOrder(bool colourSpaceOrder) { m_colourSpaceOrder = colourSpaceOrder; }
  // True: an image with a palette decodes to its index values, one byte
  // per pixel (the palette, channel map and channel definitions are not
  // applied), as PDF wants under an Indexed colour space.
  void SetPaletteIndices(bool paletteIndices) { m_paletteIndices = paletteIndices; }
  // Places of damage OpenJPEG reported in the last Decode (a cut code
  // stream decodes at the layers and resolutions present; Decode then
  // returns kCodecWarning, 0x42050017).
  uint32_t DamageCount() const { return m_damageCount; }
  // Components per pixel of the rows the last Decode wrote (1 or 3), 0 when
  // it wrote none.
  uint32_t WrittenComponents() const { return m_writtenComponents; }

 private:
  bool m_colourSpaceOrder = false;
  bool m_paletteIndices = false;
  uint32_t m_damageCount = 0;
  uint32_t m_writtenComponents = 0;
};

// Decodes the JPEG 2000 data that starts at `position` in `input` into
// `output` (from its position 0); reports the size and the components of
// the written rows (0 when the header cannot be read). Damaged or cut data
// give kCodecWarning (0x42050017) with the image written whole.
OMBREL_API int32_t J2K_Decode(DSIO* output, DSIO* input, uint32_t* width, uint32_t* height,
                              uint8_t* components, int64_t position);
// Additions beside J2K_Decode: the JPEG2000 additions for one call.
struct J2KDecodeOptions {
  bool colourSpaceOrder = false;  // R, G, B rows rather than B, G, R
  bool paletteIndices = false;    // palette images as their index values
};
// J2K_Decode with options. `components` receives the components per pixel
// of the rows written (J2K_Decode's header count when nothing was written).
OMBREL_API int32_t J2K_DecodeEx(DSIO* output, DSIO* input, uint32_t* width, uint32_t* height,
                                uint8_t* components, int64_t position,
                                const J2KDecodeOptions& options);
// Encodes width x height rows of `components` (1 or 3) bytes per pixel read
// from the start of `input` as a raw code stream at the output's position.
OMBREL_API int32_t J2K_Encode(DSIO* output, DSIO* input, uint32_t width, uint32_t height,
                              uint8_t components, uint8_t percentage);
// Worker threads OpenJPEG may use in each decode or encode call, for the
// whole process: 0 leaves OpenJPEG's default (one thread, or what the
// OPJ_NUM_THREADS environment variable asks for), -1 means every processor,
// other values that many threads. The output does not depend on it.
OMBREL_API void SetJpeg2000Threads(int32_t threads);
// Reports the layout J2K_Decode writes for the data at `position`: 0, or a
// failure code.
OMBREL_API int32_t J2K_GetStreamInfo(DSIO* input, int64_t position, uint32_t& width,
                                     uint32_t& height, uint32_t& components,
                                     uint32_t& bitsPerComponent, JPEG_COLOR_SPACE& colourSpace);
