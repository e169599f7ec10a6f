// The command-line tool's plug-in interface. Each subsystem adds one file in
// tools/ that registers its filters, info formats and extra verbs with static
// Registration objects; main.cpp dispatches.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "morvane/morvane.h"
#include "ombrel/damage.h"
#include "ombrel/decode.h"

namespace ombrel_cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWarning = 3;

// Parsed "--name value" options and "--flag" switches, plus positionals.
class Options {
 public:
  bool Has(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  // Integer option; on a malformed value prints a usage error and sets *ok false.
  int64_t GetInt(const std::string& name, int64_t fallback, bool* ok) const;
  // An option that takes one of a few named values: the word (any case) or
  // its number. On anything else prints a usage error naming both forms and
  // sets *ok false.
  struct Choice {
    const char* word;
    int64_t number;
  };
  int64_t GetChoice(const std::string& name, const std::vector<Choice>& choices,
                    int64_t fallback, bool* ok) const;

  std::map<std::string, std::string> values;  // "--k -1" -> values["k"] = "-1"
  std::vector<std::string> positional;
};

// What a filter handler gets. `in` is the input file, or standard input: a
// file when the shell redirects one, otherwise a pipe read forward only
// (seeks go to the current or a later position, or back within the bytes it
// still holds). `out` is the output file or stdout.
struct Invocation {
  const Options& options;
  DSIO* in;
  DSIO* out;
  int64_t inputSize;         // bytes in `in`; -1 while `in` is a pipe
  std::string inputName;     // file name or "-"
  std::unique_ptr<DSIO> spool = nullptr;  // owns `in` once SizeInput copied a pipe
};

// IN: "-" or /dev/stdin is standard input (a file is read from where it
// stands), any other name a readable path. Files and block devices give
// random access; a pipe, FIFO, process substitution (/dev/fd/N) or
// character device is read forward (see Invocation). Null after reporting
// the system's reason.
std::unique_ptr<DSIO> OpenInput(const std::string& name);

// OUT: "-" or /dev/stdout is standard output (a file is written from where
// it stands). A regular file named here, or a name not there yet, is
// written to a temporary file in the same folder, which replaces the target
// only when the run succeeds (exit 0 or 3): a failed run leaves the target
// as it was, and an absent one absent. The new file keeps the target's
// permission bits (a new one gets 0666 less the umask); a symbolic link is
// followed, and the file it names is replaced. Devices, FIFOs, /dev/stderr,
// /dev/fd/N and /proc names are written directly. A writable file in a
// folder that is not writable is written at the end from a temporary file
// in $TMPDIR.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an unfinished temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False after reporting why the output cannot be written.
  bool Open(const std::string& name);
  DFileStream* stream() { return m_spool ? m_spool.get() : &m_stream; }
  // "standard output" or the name.
  const std::string& Describe() const { return m_description; }
  // Ends the output of a run that exits with `status`: flushes, and on 0 or
  // 3 puts the file in place. A write that failed anywhere is reported with
  // the system's reason and turns the status into 1 (the target is then
  // left as it was). Returns the status to exit with.
  int Finish(int status);

 private:
  int FinishCopy(int status);

  DFileStream m_stream;
  // Where the target's folder cannot take a temporary file (the file
  // itself being writable): the output, copied over the target at the end.
  std::unique_ptr<DFileStream> m_spool;
  std::string m_description;
  std::string m_target;     // replaced by m_temporary at the end; empty: direct
  std::string m_temporary;
};

// Ends a command whose output went to standard output through stdio
// (digests, info): a write that failed (a full disk, /dev/full) is reported
// and turns the status into 1.
int FinishStandardOutput(int status);

// Handlers whose stream function needs the input's length, or random access,
// call this first: a pipe is copied to an unlinked temporary file (in pieces,
// so memory stays bounded), which becomes `in`. False after reporting.
bool SizeInput(Invocation& call);

// A forward-only stream over a pipe (see Invocation). Reads are exact, as
// for every DSIO: at the end it answers end-of-data with what remains.
class ForwardStream : public DSIO {
 public:
  // Closes `fd` at the end when `own`.
  ForwardStream(int fd, bool own) : m_fd(fd), m_own(own) {}
  ~ForwardStream() override;
  ForwardStream(const ForwardStream&) = delete;
  ForwardStream& operator=(const ForwardStream&) = delete;

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;

 protected:
  int64_t CurrentPosition() override { return m_position; }
  // Known once the end has been seen; "not supported" before.
  int64_t DataSize() override;

 private:
  // Makes `count` bytes from the position buffered unless the pipe ends
  // first; false on a read error.
  bool Fill(uint64_t count);

  int m_fd;
  bool m_own;
  uint8_t* m_data = nullptr;  // bytes [m_base, m_base + m_length) of the pipe
  uint64_t m_capacity = 0;
  uint64_t m_length = 0;
  uint64_t m_base = 0;
  uint64_t m_position = 0;
  bool m_ended = false;
};

// A view of `length` bytes of another stream from `offset` on (the samples
// after a PNM header), optionally inverting every byte (PBM's 1 = black to
// the filters' 1 = white). Encoders read their rows through it as they go.
class SampleView : public DSIO {
 public:
  SampleView(DSIO* inner, int64_t offset, int64_t length, bool invert)
      : m_inner(inner), m_offset(offset), m_length(length), m_invert(invert) {}
  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;
  // Whether a read fell short of the rows the header promised.
  bool ShortRead() const { return m_short; }

 protected:
  int64_t CurrentPosition() override { return m_position; }
  int64_t DataSize() override { return m_length; }

 private:
  DSIO* m_inner;
  int64_t m_offset;
  int64_t m_length;
  int64_t m_position = 0;
  bool m_invert;
  bool m_short = false;
};

// Reads up to `count` bytes, fewer only at the end of the data (the
// end-of-data retry); the stream's (negative) result code when it fails.
int64_t ReadSome(DSIO* in, void* buffer, uint32_t count);

// Decodes `in` to `out` through the library's streaming Decoder for
// `filter` (the byte filters: those that stream), in pieces, and reports
// the filter's own result under `operation`. The exit status.
int DecodeThrough(Invocation& call, ombrel::Filter filter, const ombrel::DecodeParms& parms,
                  const char* operation);
// The loop of DecodeThrough: `in` through `decoder` to `out`. The filter's
// own result (Decoder::CodecResult), or the failure of a read or write.
DSResult PumpDecoder(Invocation& call, ombrel::Decoder& decoder, DSIO* out);
// Counts a place of damage the tool itself finds as the decoders' records
// are counted (and, with OMBREL_DEBUG=1, shows it as the library does).
void CountDamageRecord(const ombrel::DamageRecord& record);

// Encodes `in` (call.in, or a view of its rows) to call.out through the
// library's streaming Encoder, in pieces: 0, or the failure (the encoder's,
// or the read's or write's).
DSResult RunEncoder(Invocation& call, DSIO* in, ombrel::Filter filter,
                    const ombrel::EncodeParms& parms);
// RunEncoder, reporting a failure under `operation`. The exit status.
int EncodeThrough(Invocation& call, DSIO* in, ombrel::Filter filter,
                  const ombrel::EncodeParms& parms, const char* operation);

// An unlinked temporary file for spooling, open for reading and writing.
std::unique_ptr<DFileStream> OpenTemporary();

// One block of host memory owned by the tool.
class ToolBlock {
 public:
  explicit ToolBlock(size_t size);
  ~ToolBlock();
  ToolBlock(const ToolBlock&) = delete;
  ToolBlock& operator=(const ToolBlock&) = delete;
  uint8_t* data() { return m_data; }
  size_t size() const { return m_size; }
  explicit operator bool() const { return m_data != nullptr; }

 private:
  uint8_t* m_data;
  size_t m_size;
};

typedef int (*FilterHandler)(Invocation& call);
typedef int (*VerbHandler)(const Options& options);

struct FilterEntry {
  const char* name;           // PDF filter name, e.g. "FlateDecode"
  const char* alias;          // short alias, e.g. "flate"
  FilterHandler decode;       // may be null
  FilterHandler encode;       // may be null
  // Options each direction accepts: "name" takes a value, "name!" is a switch.
  std::vector<std::string> decodeOptions;
  std::vector<std::string> encodeOptions;
  const char* summary;
};

struct InfoEntry {
  const char* format;         // e.g. "dct"
  // Gets the input opened by the tool (a file, or standard input in memory).
  int (*handler)(DSIO* in, const Options& options);
  const char* summary;
};

struct VerbEntry {
  const char* verb;           // e.g. "digest"
  VerbHandler handler;        // gets every argument after the verb, parsed
  std::vector<std::string> options;  // accepted options, as for filters
  const char* usage;          // one line, shown by --help
};

// Registering a filter name twice merges the entries: each fills in the
// direction (handler and options) the other left null.
struct FilterRegistration { explicit FilterRegistration(FilterEntry entry); };
// `options`: what the format's info accepts, as for filters.
struct InfoRegistration {
  explicit InfoRegistration(InfoEntry entry, std::vector<std::string> options = {});
};
struct VerbRegistration { explicit VerbRegistration(VerbEntry entry); };

// The one reporter of results (tools/report.cpp). Success prints nothing; a
// failure prints "ombrel: OPERATION failed: REASON (result 0xXXXXXXXX)" and
// a warning "ombrel: warning: OPERATION: REASON (result 0x...)" on stderr,
// REASON being `reason` or else the library's text for the code
// (ombrel::DescribeResult). Returns the exit status for the code.
int ReportResult(const std::string& operation, int32_t code, const char* reason = nullptr);
// Prints "ombrel: MESSAGE" on stderr.
void ReportError(const std::string& message);
// Exit status for a result code: 0, 3 for a warning (0x42......), 1 for failure.
int ExitStatusFor(int32_t code);

// Damage records the decoders send to the library's damage sink: main()
// starts counting before it dispatches and, after the command, prints
// "ombrel: warning: damaged data (N places; first: ...)" when there was any.
// Other debug messages still go to stderr when OMBREL_DEBUG=1.
void StartCountingDamage();
void ReportCountedDamage();
// The segments (JBIG2) that damage records say were not decoded whole
// (severity kIncomplete), counted since StartCountingDamage, and the first
// one's reason.
struct LostSegments {
  uint64_t count = 0;
  std::string firstReason;
};
LostSegments CountedLostSegments();

// Image output of the decoders: raw rows by default; "pnm" or "png" with
// --format. Samples are 8-bit (components 1, 3 or 4) or bilevel (bits 1,
// rows packed MSB first, 1 = black as in PDF unless whiteIsOne).
struct ImageDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t components = 1;
  uint32_t bitsPerComponent = 8;  // 1, 8 or 16 (16: big-endian samples)
  bool whiteIsOne = false;        // bilevel: 1 bits are white
  uint32_t stride = 0;            // bytes per row in `rows`; 0 = packed
  bool reversed = false;          // 3 components in B, G, R order (PNM, PNG swap)
  uint32_t maxval = 0;            // 16-bit samples: their largest value (0: 65535)
};

enum class ImageFormat { kRaw, kPnm, kPng };
// The --format option (raw by default); false after a usage message.
bool ParseImageFormat(const Options& options, ImageFormat* format);

// A stream that takes a decoder's packed rows as they are written and sends
// each one out at once: raw rows unchanged, PNM or PNG rows converted
// (polarity, channel order, padding bits). Rows past the height are dropped.
class ImageSink : public DSIO {
 public:
  ImageSink(DSIO* out, ImageFormat format, const ImageDesc& desc);
  ~ImageSink() override;
  ImageSink(const ImageSink&) = delete;
  ImageSink& operator=(const ImageSink&) = delete;

  // Checks the layout against the format and writes the header; false
  // after reporting.
  bool Start();
  // Ends the image; false (after reporting) when a write failed or fewer
  // rows than the height arrived.
  bool Finish();
  uint32_t RowsDone() const { return m_rowsDone; }
  // Completes a short image with zero rows (a decoder that stopped part-way
  // on damaged data); false when a write failed.
  bool FillRemainingRows();
  uint64_t BytesIn() const { return m_bytesIn; }  // including dropped rows

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;

 protected:
  int64_t CurrentPosition() override { return static_cast<int64_t>(m_bytesIn); }
  int64_t DataSize() override { return static_cast<int64_t>(m_bytesIn); }

 private:
  bool EmitRow(const uint8_t* row);
  bool StartPng();
  bool PngRow(const uint8_t* row);

  DSIO* m_out;
  ImageFormat m_format;
  ImageDesc m_desc;
  uint32_t m_rowBytes;
  bool m_passThrough = false;  // rows leave exactly as they come
  bool m_invert = false;
  bool m_scaleUp = false;      // PNG: 16-bit samples of a smaller range scaled up
  bool m_failed = false;
  uint64_t m_bytesIn = 0;
  uint32_t m_rowsDone = 0;
  uint32_t m_pending = 0;      // bytes of a partial row in m_row
  uint8_t* m_row = nullptr;    // one incoming row
  uint8_t* m_converted = nullptr;
  void* m_png = nullptr;       // png_structp
  void* m_pngInfo = nullptr;   // png_infop
};

// Writes an image the codec holds whole, in the format chosen by --format.
int WriteImage(Invocation& call, const ImageDesc& desc, const uint8_t* rows);
// The layout of the rows ombrel::Decode gives (see ombrel/decode.h): packed,
// colour in R, G, B order, bilevel 1 = white as JBIG2Decode and JPXDecode
// give them. The writer turns them into the file --format asks for.
ImageDesc DecodedLayout(const ombrel::DecodeInfo& info);

// The rows of ombrel::Decode, as they come, into the image file --format
// asks for (through an ImageSink made when the layout is known).
class DecodedImage : public ombrel::RowSink {
 public:
  DecodedImage(DSIO* out, ImageFormat format) : m_out(out), m_format(format) {}
  bool Begin(const ombrel::DecodeInfo& layout) override;
  bool Take(const uint8_t* bytes, size_t size) override;
  // The file could not be started (reported).
  bool StartFailed() const { return m_startFailed; }
  uint32_t RowsDone() const { return m_sink ? m_sink->RowsDone() : 0; }
  // A write of the rows failed (the output's own failure is reported when
  // it is closed).
  bool WriteFailed() const { return m_writeFailed; }
  // Ends the file (see ImageSink::Finish); false after reporting.
  bool Finish() { return m_sink && m_sink->Finish(); }

 private:
  DSIO* m_out;
  ImageFormat m_format;
  std::unique_ptr<ImageSink> m_sink;
  bool m_startFailed = false;
  bool m_writeFailed = false;
};
// Reads all of `in` (a file or a pipe, in pieces) into *data, for decoders
// that take their input whole. False after reporting "reading NAME failed".
bool ReadWhole(DSIO* in, const std::string& name, std::vector<uint8_t>* data);
// Writes packed rows held in a stream (a spool), read back in pieces.
int WriteImageFrom(Invocation& call, const ImageDesc& desc, DSIO* rows);

// How an encoder takes raw rows (input without a PNM header): the options
// that give their size, and their layout.
struct RawInput {
  const char* widthOption = "width";
  const char* heightOption = "height";
  // Bilevel encoders: one bit per pixel, 1 = white as the PDF filters store
  // them; no --components or --bits, and a PNM file must be a PBM.
  bool bilevel = false;
  bool reversed = false;  // 3 components in B, G, R order
  // Nonzero: raw samples have this many bits (8 or 16) whatever --bits says,
  // for an encoder whose --bits is its own precision.
  uint32_t rawBits = 0;
};

// Samples of 1 or 2 bytes (big-endian) and range 0..from, read from `inner`
// and given as 16-bit big-endian samples of range 0..to, rounded. Reads
// and seeks count output bytes.
class RescaledSamples : public DSIO {
 public:
  RescaledSamples(DSIO* inner, uint32_t bytesPerSample, uint32_t from, uint32_t to)
      : m_inner(inner), m_width(bytesPerSample), m_from(from ? from : 1), m_to(to) {}
  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;

 protected:
  int64_t CurrentPosition() override { return m_position; }
  int64_t DataSize() override { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

 private:
  DSIO* m_inner;
  uint32_t m_width;
  uint32_t m_from;
  uint32_t m_to;
  int64_t m_position = 0;
  std::vector<uint8_t> m_piece;
};

// An encoder's input image: a PNM file (P4, P5, P6) when the input starts
// with "P4"/"P5"/"P6" (the one place that tells), otherwise raw rows as
// `raw` says, with --components (and --bits, default 8) unless bilevel.
// Reads only the header: *offset is where the samples start, and *desc
// tells the samples' layout (PBM: 1 = black; PPM: R, G, B). kExitOk or the
// status to exit with.
int ReadImageHeader(Invocation& call, ImageDesc* desc, int64_t* offset,
                    const RawInput& raw = RawInput());
// Bytes of packed rows the image needs.
uint64_t PackedImageSize(const ImageDesc& desc);
// Reads the header and every sample into `pixels` (for codecs that take the
// image whole).
int ReadImage(Invocation& call, ImageDesc* desc, std::vector<uint8_t>* pixels,
              const RawInput& raw = RawInput());

// The rows of a bilevel input image as an encoder reads them, 1 = white
// when `whiteIsOne`, else 1 = black, whatever the input file marks.
std::unique_ptr<SampleView> BilevelRows(Invocation& call, const ImageDesc& desc, int64_t offset,
                                        bool whiteIsOne);
// Rearranges a whole image from the layout `desc` tells into `wanted`'s
// polarity and channel order; bilevel rows become one byte (0 or 1) per
// pixel when `wanted` has 8 bits. *desc then tells the new layout.
void ConvertImage(ImageDesc* desc, const ImageDesc& wanted, std::vector<uint8_t>* pixels);
// A row of 32-bit frame-buffer pixels (B, G, R, unused) as R, G, B.
void FramePixelsToRgb(const uint8_t* frame, uint32_t width, uint8_t* rgb);

}  // namespace ombrel_cli
