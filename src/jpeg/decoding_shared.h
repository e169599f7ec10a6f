// What JPEG_Core's decoding and the engine's row-wise DCT decoder share, so
// that both decode and report alike: the damage record of a libjpeg message
// and the colour space of DCDDecode's convert mode.
#pragma once

#include <cstdint>

#include <jpeglib.h>

namespace ombrel {

// The colour space rows come in for a convert mode: 1 (converted) gives
// grey, RGB or CMYK (YCCK too); 0 the file's own components (Y, Cb, Cr as
// they stand; YCCK still as CMYK).
J_COLOR_SPACE ConvertModeSpace(int32_t convert, J_COLOR_SPACE file);

// Sends one DCT damage record for the message now in cinfo->err: libjpeg's
// own text, severity "incomplete" for the end of the data, a marker hit in
// the scan or a `fatal` error, else "recovered"; placed at byte `position`
// when `placed`. Counts it in cinfo->err->num_warnings.
void ReportJpegDamage(j_common_ptr cinfo, bool fatal, bool placed, uint64_t position);
// The same record for a message kept from earlier (its msg_code and
// msg_parm; nothing else of `message` is read), without the count.
void SendJpegDamage(const jpeg_error_mgr& message, bool fatal, bool placed, uint64_t position);

}  // namespace ombrel
