// CCITT fax coding: the bit stream, the resumable Group 3 / Group 4 codec
// and the CCITTFaxDecode stream functions.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

// Reads and writes a caller-owned buffer bit by bit, most significant bit of
// each byte first. The buffer is never allocated or freed by the stream.
class OMBREL_API DSBitStream : public morvane::HostAllocated {
 public:
  DSBitStream() = default;
  DSBitStream(const DSBitStream&) = default;
  DSBitStream& operator=(const DSBitStream&) = default;

  void SetBuffer(uint8_t* buffer, uint32_t size);
  // Origin 0 = start, 1 = current position, 2 = end. 0, or 0xFFFFFFFF when the
  // target byte would lie outside the buffer (the position is then unchanged).
  uint32_t Seek(uint32_t origin, int32_t bitOffset, int32_t byteOffset);

  uint32_t ReadOneBit();  // 0xFFFFFFFF at the end
  uint32_t PeakOneBit();
  uint32_t ReadBits(uint32_t& value, uint32_t count);  // bits delivered
  uint32_t PeakBits(uint32_t& value, uint32_t count);
  uint32_t SkipBits(uint32_t count);
  // Skips the run of bits equal to `bit` at the position, at most `limit`
  // bits (0xFFFFFFFF = no limit); returns its length.
  uint32_t SkipSpecBits(int32_t bit, uint32_t limit);

  uint32_t WriteOneBit(uint32_t bit);  // ORs the bit in; 0 at the end
  uint32_t WriteBits(uint32_t value, uint32_t count) {
    // The common case inline: the bits fit and some of them complete a byte
    // or stay in it; the general case (and the end of the buffer) out of line.
    if (count - 1 < 24 && m_bytePos + 4 <= m_size) {  // 1 to 24 bits
      const uint32_t bits = m_bitOffset + count;  // at most 31
      const uint32_t word = (value & ((1u << count) - 1)) << (32 - bits);
      uint8_t* p = m_buffer + m_bytePos;
      p[0] = static_cast<uint8_t>(m_bitOffset ? p[0] | (word >> 24) : word >> 24);
      if (bits > 8) p[1] = static_cast<uint8_t>(word >> 16);
      if (bits > 16) p[2] = static_cast<uint8_t>(word >> 8);
      if (bits > 24) p[3] = static_cast<uint8_t>(word);
      m_bytePos += bits >> 3;
      m_bitOffset = bits & 7;
      return count;
    }
    return WriteBitsSlow(value, count);
  }
  uint32_t WriteBitsSlow(uint32_t value, uint32_t count);
  uint32_t WriteMultiBits(uint32_t bit, int32_t count);

  void AlignBitsMax();  // round up to the next byte boundary
  void AlignBitsMin();

  uint32_t BitPos() const { return m_bitOffset; }
  uint32_t BytePos() const { return m_bytePos; }
  uint32_t BitPosFromBegin() const { return m_bytePos * 8 + m_bitOffset; }
  int32_t IsEmpty() const { return m_bytePos + m_bitOffset / 8 >= m_size ? 1 : 0; }
  int32_t operator-(const DSBitStream& other) const;

  // Bits between the position and the end of the buffer.
  uint32_t BitsLeft() const { return (m_size - m_bytePos) * 8 - m_bitOffset; }

  // The four fields, in this order; public for the codec's fast paths.
  uint32_t m_bitOffset = 0;  // 0 = most significant bit of the current byte
  uint32_t m_bytePos = 0;
  uint8_t* m_buffer = nullptr;
  uint32_t m_size = 0;
};

// Reverses the bit order of every byte (fill order 2 to fill order 1).
OMBREL_API void ReverseBuffer(uint8_t* destination, const uint8_t* source, uint32_t length);
OMBREL_API void ReverseBuffer(uint8_t* buffer, uint32_t length);

// Where the block decoder stands.
enum StateDecCCITT : uint32_t {
  sdDecodeRow = 0,
  sdNeedInput = 1,
  sdRowTag = 2,  // mixed coding: read the tag bit of the row (and any EOL before it)
  sdLeadingAlign = 3,  // aligned coding with EOLs: skip the fill before the first EOL
  sdEOL = 4,
  sdRowComplete = 5,
  sdRowWritten = 6,
  sdWriteRow = 7,
  sdInputAligned = 8,
  sdBetweenRows = 9,
  sdEOLFound = 10,
  sdStartRow = 11,
  sdOutOfMemory = 12,  // sticky: memory ran out; nothing more is decoded
};

// An interrupted bit operation, finished first on the next call.
enum tpComm : uint32_t { cmNone = 0, cmWriteBits = 1, cmWriteMultiBits = 2, cmSkipBits = 3 };

namespace ombrel {
// The codec's working parts, private to the library (src/ccitt/).
class RunList;
struct CodeNode;
struct CcittWork;
enum class RowStep : uint32_t;
enum class EncoderState : uint32_t;
enum class CodecStatus : uint32_t;
}  // namespace ombrel

// CCITT fax codec between caller buffers: bitmap rows on one side, T.4 / T.6
// coded data on the other. Decode and Encode return whenever a buffer runs
// out and resume exactly where they stopped.
//
// Decoding as CCITTFaxDecode does: SetFlags(fDecAlign8 | fNoEOLSearch, plus
// fEOL, fEncAlign8, fEndOfBlock and fBlackIs1 as /DecodeParms say), then
// SetPDFnK(K), SetSize(Columns, Rows), SetSrcBuffer, SetDstBuffer and
// PreDecode, and Decode until it returns 3. Without fDecAlign8 the rows are
// not padded to whole bytes; without fNoEOLSearch the decoder first looks
// for an EOL and, for data without one, decodes nothing. The codec keeps
// reading the source buffer where it stopped, so a new one may be given only
// after Decode returned 1; the output buffer's bytes are final only once
// Decode returned 2 (full) or 3 (GetEncPosWritten bytes). Rows, as for
// Decompress_CCITT_2, is not a limit.
class OMBREL_API DSCCITTCodec : public morvane::HostAllocated {
 public:
  enum Flags : uint32_t {
    fEncAlign8 = 0x0001,
    fEncAlign16 = 0x0002,
    fEncAlign32 = 0x0004,
    fDecAlign8 = 0x0008,
    fDecAlign16 = 0x0010,
    fDecAlign32 = 0x0020,
    fBlackIs1 = 0x0040,
    fEOL = 0x0080,
    fEndOfBlock = 0x0100,
    fMixed2D = 0x0200,
    f2D = 0x0400,
    fNoEOLSearch = 0x0800,
    fRowByRow = 0x2000,
  };

  // Largest column count the codec accepts: rows and runs must stay
  // representable as positive 32-bit numbers.
  static constexpr uint32_t kMaxColumns = 0x7FFFFFE0;

  DSCCITTCodec();
  ~DSCCITTCodec();
  DSCCITTCodec(const DSCCITTCodec&) = delete;
  // Copies every setting and the whole coding state; the copy gets run lists
  // of its own (with the same contents) and shares the caller's buffers.
  DSCCITTCodec& operator=(const DSCCITTCodec& other);

  void SetFlags(uint32_t set, uint32_t clear) { m_flags = (m_flags & ~clear) | set; }
  uint32_t IsFlag(uint32_t mask) const { return m_flags & mask; }
  void SetPDFnK(int32_t k);
  int32_t GetPDFnK() const;
  // 0x02050000; 0x82050001 (nothing changed) when columns > kMaxColumns.
  int32_t SetSize(uint32_t columns, uint32_t rows);
  void SetSrcBuffer(uint8_t* buffer, uint32_t size) { m_in.SetBuffer(buffer, size); }
  void SetDstBuffer(uint8_t* buffer, uint32_t size);

  int32_t PreDecode();
  // 0 row complete (fRowByRow), 1 input used up, 2 output full, 3 end of data.
  uint32_t Decode();
  uint32_t FinishBlock(int32_t alignInput);
  StateDecCCITT GetState() const { return m_state; }
  uint32_t GetDecPosWritten() const { return m_position; }
  uint32_t GetDecPosReaded() const { return m_in.BitPosFromBegin(); }

  int32_t PreEncode();
  // 0 finished, 1 input used up (or a row done with fRowByRow), 2 output full.
  uint32_t Encode();
  uint32_t GetEncPosWritten() const { return (m_out.BitPosFromBegin() + 7) / 8; }

  // Rows the encoder has coded since SetSize / PreEncode.
  uint32_t RowsCoded() const { return m_rowsCoded; }
  // True once the codec could not get memory it needed (a run list that
  // cannot grow); the codec then stops for good (Decode returns 3, Encode
  // returns 0, GetState gives sdOutOfMemory) and its output is incomplete.
  bool OutOfMemory() const;
  // Places of damaged data the decoder has met since PreDecode: invalid
  // codes dropped and rows resynchronised (cut at the row end, or padded
  // up to it at an EOL).
  uint32_t DamageCount() const;

 protected:
  ombrel::CodecStatus RestoreCommand();
  void SetCommandContinue(tpComm command, uint32_t count, uint32_t value);
  uint32_t DecodeFax3_1D();
  uint32_t DecodeFax3_2D();
  ombrel::CodecStatus LookupCode();
  StateDecCCITT Decode1DRow();
  StateDecCCITT Decode2DRow();
  uint32_t GetNextPos(uint32_t position, const ombrel::RunList* list, uint32_t index) const;
  void StartRow1D();
  void StartRow2D();
  ombrel::CodecStatus FlushRowRun();
  static uint32_t GetAlignedGap(uint32_t align8, uint32_t align16, uint32_t align32,
                                uint32_t bitPosition, uint32_t eolFollows);
  ombrel::CodecStatus AlignEncodedStreamDecoding();
  ombrel::CodecStatus AlignDecodedStreamDecoding();

  uint32_t EncodeFax();
  ombrel::CodecStatus BuildRowRun();
  ombrel::CodecStatus PutHorizCode();
  ombrel::CodecStatus PutVertCode();

 private:
  ombrel::CodecStatus DecodeBlock(bool twoD);
  bool FastModeCodes(StateDecCCITT* result);
  bool FastRunCodes(StateDecCCITT* result);
  const uint32_t* ReferenceChanges();
  ombrel::CodecStatus NeedInput();
  ombrel::CodecStatus RunOutOfMemory();
  uint32_t StopEncoding();
  void Append(uint32_t run);
  void CountDamage(const char* reason);
  bool ResyncAtNextEol();
  void PadRowWhite();
  StateDecCCITT AbandonRow();
  void CloseRowAtEol();
  StateDecCCITT CloseFullRow();
  void DropInvalidCode();
  void AdvanceReference();
  void FindB1(bool forPass);
  ombrel::CodecStatus ReadRowTag();
  void RestartRow();
  ombrel::CodecStatus FindEOL();
  uint32_t DecodeAlignUnit() const;
  uint32_t NextCoding(uint32_t element);
  uint32_t NextReference(uint32_t element);
  void MoveReferenceToA0();
  ombrel::CodecStatus WriteRowHeader();
  uint32_t CodedBitPosition() const;

  // The codec's fields, in their documented order.
  uint32_t m_flags = 0;
  ombrel::RowStep m_rowStep;       // where the row decoder stands inside a row
  StateDecCCITT m_state = sdDecodeRow;
  uint32_t m_columns = 0;
  uint32_t m_rows = 0;
  uint32_t m_rowsCoded = 0;
  tpComm m_command = cmNone;       // pending bit operation
  uint32_t m_commandCount = 0;
  uint32_t m_commandValue = 0;
  uint32_t m_rowBytes = 0;
  ombrel::RunList* m_current;      // runs of the row being coded
  uint32_t m_runIndex = 0;
  uint32_t m_position = 0;         // a0 while decoding; a1 while encoding
  ombrel::RunList* m_reference;    // runs of the previous row
  uint32_t m_refIndex = 0;
  uint32_t m_refPosition = 0;      // changing element m_refIndex of the reference (b1)
  uint32_t m_horizRunsDue = 0;
  uint32_t m_nextRow1D = 1;
  uint32_t m_zeroCount = 0;
  uint32_t m_inputBefore = 0;      // bytes of earlier input buffers
  uint32_t m_colour = 1;
  uint32_t m_eolCount = 0;
  uint32_t m_pendingRun = 0;
  const ombrel::CodeNode* m_tree = nullptr;
  const ombrel::CodeNode* m_node = nullptr;
  DSBitStream m_in;
  DSBitStream m_out;
  // Encoder fields.
  ombrel::EncoderState m_encState;
  uint32_t m_a0 = 0;
  uint32_t m_a2 = 0;
  uint32_t m_b0 = 0;
  uint32_t m_b2 = 0;
  uint32_t m_codeToWrite = 0xFFFFFFFF;
  uint32_t m_secondRun = 0xFFFFFFFF;

  // Everything else this port keeps (the run lists themselves and the
  // working fields no member above covers), in host memory; null when it
  // could not be allocated, which makes the codec out of memory from the
  // start.
  ombrel::CcittWork* m_work;
};

namespace ombrel {
// Largest decoded image, in pixels (Columns x rows), that the CCITTFaxDecode
// stream functions give. Above it they fail with kImageTooLarge: at once
// when Columns x Rows passes it, else when the data hold more rows than fit
// (the rows up to the ceiling stay written). Default 2^31; the setting is
// process-wide and may be changed while other threads decode.
constexpr uint64_t kDefaultCcittPixelCeiling = uint64_t{1} << 31;
OMBREL_API uint64_t CcittPixelCeiling();
OMBREL_API void SetCcittPixelCeiling(uint64_t pixels);
}  // namespace ombrel

// The CCITTFaxDecode filter between host streams.
//
// Decompress_CCITT_2(out, in, start, length, K, EndOfLine, EncodedByteAlign,
// Columns, Rows, EndOfBlock, BlackIs1) decodes `length` bytes of `in` from
// `start`; the other arguments are the stream's /DecodeParms entries (the
// flags 0 or 1):
//   K                 < 0 Group 4 (T.6), 0 Group 3 one-dimensional, > 0
//                     Group 3 mixed one- and two-dimensional (T.4);
//   EndOfLine         the rows are preceded by EOL codes;
//   EncodedByteAlign  each row (Group 3 with EOLs: each EOL) starts on a
//                     byte boundary of the coded data;
//   Columns           pixels a row, 1 to DSCCITTCodec::kMaxColumns; PDF's
//                     default is 1728 (a value out of range is the failure
//                     0x82040017, as damaged data would be);
//   Rows              the image's height as the dictionary gives it, or 0.
//                     It is not a limit: decoding runs to the end of the
//                     coded data (or the EOFB / RTC with EndOfBlock), so the
//                     output may hold more rows than Rows; fewer is the
//                     warning below (ombrel::Decode in ombrel/decode.h keeps
//                     at most Rows rows);
//   EndOfBlock        the data end with EOFB (Group 4) or RTC (Group 3);
//   BlackIs1          1 bits black in the output.
// The output: rows of (Columns + 7) / 8 bytes, most significant bit first,
// 1 bits white (0 = black, as PDF's filter gives them) unless BlackIs1.
// Result 0; the warning kDamagedDataF4 (0x42040017) when the data were
// damaged (each place is a damage record, ombrel/damage.h) or, with Rows >
// 0, hold fewer rows than Rows (the rows there are written); kImageTooLarge
// above the pixel ceiling; or a failure code.
OMBREL_API int32_t Decompress_CCITT_2(DSIO* out, DSIO* in, int64_t start, int64_t length, int32_t K,
                                      int32_t EndOfLine, int32_t EncodedByteAlign, int32_t Columns,
                                      int32_t Rows, int32_t EndOfBlock, int32_t BlackIs1);
// Decompress_CCITT_2 over the whole of `in` from its position 0: the
// arguments (out, in, K, EndOfLine, EncodedByteAlign, Columns, Rows,
// EndOfBlock, BlackIs1) as above.
OMBREL_API int32_t Decompress_CCITT(DSIO* out, DSIO* in, int32_t K, int32_t EndOfLine,
                                    int32_t EncodedByteAlign, int32_t Columns, int32_t Rows,
                                    int32_t EndOfBlock, int32_t BlackIs1);
// Compress_CCITT(out, in, Columns, Rows, K, EndOfLine, EncodedByteAlign,
// EndOfBlock) codes Rows rows of (Columns + 7) / 8 bytes (1 bits white)
// read from the start of `in`, with the parameters a decoder then takes.
OMBREL_API int32_t Compress_CCITT(DSIO* out, DSIO* in, uint32_t Columns, uint32_t Rows, int32_t K,
                                  int32_t EndOfLine, int32_t EncodedByteAlign, int32_t EndOfBlock);
