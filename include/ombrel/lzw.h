// LZW: the code engine, its buffer-driven control and the LZW stream
// functions.
//
// LZW_base turns a sequence of 9- to 12-bit codes (256 = Clear, 257 = EOD,
// 258 = first free code) into strings and bytes into codes. It takes input
// bytes through GetNextByte and gives output bytes through PutByte, so a
// derived class decides where they come from and go to. Decoding reads codes
// most significant bit first (PDF, new-style TIFF) or least significant bit
// first (old-style TIFF); encoding always writes them most significant bit
// first, with the width changes of early change 1.
//
// LZWControl binds the engine to caller buffers and can stop after any byte:
// Decompress and Compress work until the input is used up, the output is
// full or the data ends, and say which with a status number.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

namespace ombrel {
namespace lzw {
// The codec's internal results (src/lzw/status.h).
enum class CodeResult : int32_t;
enum class DecodeStatus : int32_t;
enum class EncodeStatus : int32_t;
}  // namespace lzw
}  // namespace ombrel

class OMBREL_API LZW_base : public morvane::HostAllocated {
 public:
  // Enumerators rather than static data members: nothing here becomes a
  // symbol of the library (which would keep it from unloading).
  enum : uint32_t {
    kClear = 256,
    kEOD = 257,
    kFirstFree = 258,
    kTableSize = 4098,   // codes 0..4097
    kStringSize = 4097,  // longest string the decoder holds
    kNoNode = 0xFFFF,
    kNotFound = 0xFFFFFFFF
  };

  // One entry of the decoder's table (its layout is the decoder's own).
  struct Entry;

  LZW_base();
  virtual ~LZW_base();
  LZW_base(const LZW_base&) = delete;
  LZW_base& operator=(const LZW_base&) = delete;

  // Next input byte, or null when there is none. The base has none.
  virtual unsigned char* GetNextByte();
  // Takes one output byte. The base drops it.
  virtual void PutByte(unsigned char byte);

  // Decoding. StartDecompress returns 0, or -1 when the engine's tables
  // could not be allocated. DecompNextCode: 0 a string is ready in the
  // string buffer (or Clear was read), 1 EOD, -1 no code could be read.
  int32_t StartDecompress(int32_t earlyChange);
  int32_t DecompNextCode();
  // Bytes still needed to complete the next code.
  uint32_t NeedBytesForNextCode() const {
    int32_t missing = static_cast<int32_t>(m_codeWidth) - static_cast<int32_t>(m_bitCount);
    return missing < 1 ? 0 : ((static_cast<uint32_t>(missing) - 1) >> 3) + 1;
  }
  // Nonzero: codes are read least significant bit first.
  void SetAldusType(int32_t aldus);
  // The code in the decoder's table whose string equals the first len bytes
  // of the string buffer, or kNotFound.
  uint32_t IsInTable(uint32_t len);

  // Encoding. StartCompress returns 0, or -1 without tables. CompressNextChar
  // returns 0, or 7 once the input has ended and the last codes are out
  // (-1 without tables: a failure is never taken for the end).
  int32_t StartCompress();
  int32_t CompressNextChar();
  void PutByteForCompressor(unsigned char byte);

  // The string decoded last.
  const uint8_t* DecodedString() const { return m_string; }
  uint32_t DecodedLength() const { return m_stringLength; }
  bool HasTables() const { return m_table != nullptr && m_string != nullptr; }
  // Codes the decoder tolerated as damage since StartDecompress (a code
  // beyond the next free code, a string code as the first after Clear).
  uint32_t InvalidCodes() const { return m_invalidCodes; }

 protected:
  typedef int32_t (LZW_base::*CodeReader)();

  int32_t GetNextCode();
  int32_t GetNextCodeAldus();
  void WriteCode(uint32_t code);
  void InitTree_enc();
  void InsertNode_enc(uint32_t prefix, uint8_t byte);
  uint32_t IsInTable_enc(uint32_t prefix, uint8_t byte);

  bool LsbFirst() const { return m_codeReader == &LZW_base::GetNextCodeAldus; }
  // Decodes a code already read (steps after the read of DecompNextCode).
  ombrel::lzw::CodeResult DecodeCode(uint32_t code);
  // Encodes one byte, or finishes the data when byte is null.
  int32_t CompressByte(const unsigned char* byte);

  // Fields, in the engine's order.
  CodeReader m_codeReader;
  int32_t m_detect;            // bit order still to be chosen from the data
  uint32_t m_freeHead;         // encoder: next node to take (kNoNode = none left)
  uint32_t m_prefix;           // encoder: code of the string matched so far
  Entry* m_table;              // kTableSize entries
  uint32_t m_bitCount;         // valid bits in m_bits
  uint32_t m_bits;             // bit accumulator
  uint32_t m_codeWidth;        // 9..12
  uint8_t* m_string;           // kStringSize bytes
  uint32_t m_stringLength;
  int32_t m_firstCode;         // after Clear: the next code only starts a string
  uint32_t m_nextCode;         // next free code
  uint32_t m_previousCode;     // decoder
  uint8_t m_firstByte;         // first byte of the current string
  int32_t m_earlyChange;       // 0 or 1
  uint32_t m_searchResult;     // encoder: result of the last search
  uint8_t m_pending[8];        // encoder: packed code bytes not yet delivered
  uint32_t m_pendingCount;
  uint32_t m_invalidCodes;     // decoder: damaged codes tolerated

 private:
  void ClearTable();
};

class OMBREL_API LZWControl : public LZW_base {
 public:
  // The state field (GetStatus gives its number).
  enum class State : int32_t {
    kFailed = -1,        // no tables: every call fails
    kReady = 0,
    kDelivering = 1,     // a decoded string is partly delivered
    kNeedInput = 2,      // bytes of an unfinished code are carried
    kDecodeEnded = 3,    // EOD seen and delivered: nothing more is decoded
    kCompressing = 4,
    kCompressEnding = 5  // last codes made, being delivered
  };

  LZWControl();
  ~LZWControl() override;

  unsigned char* GetNextByte() override;
  void PutByte(unsigned char byte) override;

  void Init();
  void SetInBuffer(unsigned char* p, uint32_t n);
  void SetOutBuffer(unsigned char* p, uint32_t n);
  uint32_t GetAvailIn() const { return m_inPos; }    // bytes consumed
  uint32_t GetAvailOut() const { return m_outPos; }  // bytes produced
  int32_t GetStatus() const { return static_cast<int32_t>(m_state); }

  // Decompress: -2 no input buffer, -3 no output buffer, -1 no code could be
  // read, 1 more input needed, 2 output full, 3 EOD reached and everything
  // delivered, 5 EOD reached with the output full.
  int32_t StartDecompress(int32_t earlyChange);
  int32_t Decompress();
  // Compress: -2, -3 as above, 1 more input needed (or FinishCompress),
  // 2 output full, 6 finished and delivered, 8 output full while finishing.
  int32_t StartCompress();
  int32_t Compress();
  int32_t FinishCompress();

 protected:
  // Whether the loops may read the input buffer and write the output buffer
  // themselves instead of calling GetNextByte and PutByte for every byte.
  // A class that overrides either hook gives its constructor kThroughHooks,
  // or its hooks are bypassed.
  enum class ByteHooks { kBuffers, kThroughHooks };
  explicit LZWControl(ByteHooks hooks);

  int32_t PocessOut();
  int32_t ProccesCompressOut();
  void FillIntBuf();

 private:
  uint32_t Available();
  enum class RunOutcome { kNeedsInput, kEnded, kNoRoom };
  ombrel::lzw::DecodeStatus Decode();
  ombrel::lzw::EncodeStatus Encode();
  ombrel::lzw::CodeResult DecodeNext(bool direct);
  // Reports a damaged code that starts `bitsBack` bits before the end of
  // the first `fedBytes` input bytes.
  void ReportInvalidCode(int64_t fedBytes, uint32_t bitsBack);
  RunOutcome DecodeRun();
  template <bool lsbFirst>
  RunOutcome DecodeRunIn();
  void CompressRun();
  // True when everything is delivered.
  bool DeliverPending(bool direct);
  bool DeliverString(bool direct);
  bool DirectHooks();

  unsigned char* m_in;
  unsigned char* m_out;
  uint32_t m_inSize;
  uint32_t m_outSize;
  uint32_t m_inPos;
  uint32_t m_outPos;
  State m_state;
  unsigned char m_carry[4];
  uint32_t m_carryCount;
  uint32_t m_delivered;
  int32_t m_finish;
  // Working state of the loops beyond the fields above, laid out in
  // src/lzw/control_work.h.
  struct Work;
  Work& work();
  alignas(8) unsigned char m_work[24];
};

// Arguments: (out, in, start, length, earlyChange) - start before length,
// unlike LZWEncode. Decodes `length` bytes of `in` from `start` (-1 = the
// rest of the input) into `out`. Result 0 or a failure code (facility 4 for the codec's own).
OMBREL_API DSResult LZWDecode(DSIO* out, DSIO* in, int64_t start, int64_t length,
                              int32_t earlyChange);
// Arguments: (out, in, length, start). Encodes `length` bytes of `in` from
// `start` (0 = the rest of the input).
OMBREL_API DSResult LZWEncode(DSIO* out, DSIO* in, int32_t length, int64_t start);

// LZWDecode and LZWEncode with a predictor between the codec and the
// samples (ombrel/predictor.h): PDF's /Predictor, /Colors,
// /BitsPerComponent and /Columns. Predictor 1 is LZWDecode or LZWEncode
// itself. Values the predictor refuses give 0x82050001 before anything is
// read. Decoding that met damaged rows (an unknown PNG row tag, a short last
// row) writes every row and ends with the warning 0x42040017.
OMBREL_API DSResult LZWDecodePredicted(DSIO* out, DSIO* in, int64_t start, int64_t length,
                                       int32_t earlyChange, int32_t predictor, int32_t colors,
                                       int32_t bitsPerComponent, int32_t columns);
// `length` bytes of samples (0 = the rest of the input); their predicted
// form must stay below 2 GiB.
OMBREL_API DSResult LZWEncodePredicted(DSIO* out, DSIO* in, int32_t length, int64_t start,
                                       int32_t predictor, int32_t colors,
                                       int32_t bitsPerComponent, int32_t columns);
